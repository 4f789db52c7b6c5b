// The serial port's option parser on any text: what it accepts is a port set-up the adapter can
// make, letters count in either case, and the options written out in full read back the same.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "files/device_options.h"
#include "fuzz_check.h"

namespace indenter::fuzz {
namespace {

using files::SerialOptions;
using files::SerialTransfer;

std::optional<SerialOptions> parse(const std::string& text) {
  // The span views the string's own bytes for the length of the call and takes its size, so a NUL
  // inside the text, or an empty text, reaches the parser as it is.
  return files::parseSerialOptions(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Only the fields listed here count: a field added to SerialOptions must join this comparison and
// written(), or a difference in it goes unnoticed.
bool same(const SerialOptions& a, const SerialOptions& b) {
  return a.speed == b.speed && a.parity == b.parity && a.dataBits == b.dataBits && a.stopBits == b.stopBits &&
         a.cdTimeoutMs == b.cdTimeoutMs && a.csTimeoutMs == b.csTimeoutMs && a.dsTimeoutMs == b.dsTimeoutMs &&
         a.openTimeoutMs == b.openTimeoutMs && a.receiveQueueBytes == b.receiveQueueBytes &&
         a.transmitQueueBytes == b.transmitQueueBytes && a.noRts == b.noRts && a.lineFeed == b.lineFeed &&
         a.parityErrors == b.parityErrors && a.transfer == b.transfer;
}

bool sameOutcome(const std::optional<SerialOptions>& a, const std::optional<SerialOptions>& b) {
  // Once has_value() agrees, an empty a means both are empty, so neither is dereferenced without a
  // value.
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Every field and option written out, so that no default stands in for any of them.
std::string written(const SerialOptions& o) {
  // One and a half stop bits are held as 15, while 1 and 2 are held as themselves.
  std::string stop = o.stopBits == 15 ? "1.5" : std::to_string(o.stopBits);
  std::string text = std::to_string(o.speed) + "," + o.parity + "," + std::to_string(o.dataBits) + "," + stop;
  text += ",CD" + std::to_string(o.cdTimeoutMs) + ",CS" + std::to_string(o.csTimeoutMs);
  text += ",DS" + std::to_string(o.dsTimeoutMs) + ",OP" + std::to_string(o.openTimeoutMs);
  text += ",RB" + std::to_string(o.receiveQueueBytes) + ",TB" + std::to_string(o.transmitQueueBytes);
  // These switches have no written form for off: one left out must read back as false, and a
  // transfer that is neither ASC nor BIN must come back from naming neither.
  if (o.noRts) text += ",RS";
  if (o.lineFeed) text += ",LF";
  if (o.parityErrors) text += ",PE";
  if (o.transfer == SerialTransfer::ascii) text += ",ASC";
  if (o.transfer == SerialTransfer::binary) text += ",BIN";
  return text;
}

void checkOptions(const std::string& text) {
  std::optional<SerialOptions> options = parse(text);

  std::string lower = text;
  std::string upper = text;
  // Plain ASCII ranges leave every other byte alone whatever the locale: 'A' (65) becomes 'a'
  // (97), and a byte above 0x7F stays.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  // Both case checks come before the return below, so that a text refused in one case must be
  // refused in the others too.
  check(sameOutcome(options, parse(lower)), "lower case reads differently");
  check(sameOutcome(options, parse(upper)), "upper case reads differently");
  if (!options) return;

  const SerialOptions& o = *options;
  static constexpr std::array<uint16_t, 11> speeds{75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200};
  check(std::find(speeds.begin(), speeds.end(), o.speed) != speeds.end(), "a speed outside the table");
  check(std::string("NOEMS").find(o.parity) != std::string::npos, "an unknown parity");
  check(o.dataBits >= 5 && o.dataBits <= 8, "data bits outside 5 to 8");
  // Eight data bits go with N alone: E with 7 passes, E with 8 fails.
  check(o.parity == 'N' || o.dataBits != 8, "parity with 8 data bits");
  check(o.stopBits == 1 || o.stopBits == 2 || o.stopBits == 15, "stop bits other than 1, 2 or 1.5");
  check(o.receiveQueueBytes != 0 && o.transmitQueueBytes != 0, "a queue of no bytes");

  // The options are compared, not the texts, since the input may have left fields out or ordered
  // them differently.
  std::optional<SerialOptions> again = parse(written(o));
  check(again.has_value() && same(o, *again), "the options written out read back differently");
}

}  // namespace
}  // namespace indenter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  indenter::fuzz::checkOptions(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
