/*
 * Copies bytes through, putting a CR before each bare LF.
 */
#include "platform/host/line_end_translator.h"

namespace indenter::platform::host {

void LineEndTranslator::translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == '\n' && !afterCr_) out.push_back('\r');
    out.push_back(byte);
    // Kept across calls, so a CR LF split between buffers gains no second CR.
    afterCr_ = byte == '\r';
  }
}

}  // namespace indenter::platform::host
