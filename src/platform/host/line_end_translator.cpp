#include "platform/host/line_end_translator.h"

namespace indenter::platform::host {

void LineEndTranslator::translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == '\n' && !afterCr_) out.push_back('\r');
    out.push_back(byte);
    afterCr_ = byte == '\r';
  }
  if (count > 0) lineOpen_ = bytes[count - 1] != '\r' && bytes[count - 1] != '\n';
}

void LineEndTranslator::finish(std::vector<uint8_t>& out) {
  if (!lineOpen_) return;
  lineOpen_ = false;
  afterCr_ = true;
  out.push_back('\r');
}

}  // namespace indenter::platform::host
