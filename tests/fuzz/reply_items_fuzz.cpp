// The number and string reply parsers on any reply and any start position: they stay inside
// the reply, report the byte they stopped at, raise only their own errors, and read a plain
// decimal integer as itself.

#include <cmath>
#include <cstdint>
#include <span>

#include "base/errors.h"
#include "console/reply_items.h"
#include "fuzz_check.h"

namespace indenter::fuzz {
namespace {

int terminatorAt(std::span<const uint8_t> reply, std::size_t at) {
  if (at >= reply.size()) return console::endOfReply;
  uint8_t byte = reply[at];
  return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
}

void checkStringItem(std::span<const uint8_t> reply, std::size_t position) {
  console::StringItem item = console::scanStringItem(reply, position);
  check(item.next <= reply.size(), "string item: next past the reply");
  check(item.next >= position, "string item: next before the start");
  if (!item.bytes.empty()) {
    check(item.bytes.data() >= reply.data() && item.bytes.data() + item.bytes.size() <= reply.data() + reply.size(),
          "string item: bytes outside the reply");
    check(item.bytes.data() + item.bytes.size() <= reply.data() + item.next, "string item: bytes past next");
  }
  check(item.terminator == terminatorAt(reply, item.next), "string item: terminator is not the byte at next");
}

// A reply of 1 to 7 decimal digits and nothing else, as a number; -1 for any other reply.
long plainInteger(std::span<const uint8_t> reply) {
  if (reply.empty() || reply.size() > 7) return -1;
  long value = 0;
  for (uint8_t byte : reply) {
    if (byte < '0' || byte > '9') return -1;
    value = value * 10 + (byte - '0');
  }
  return value;
}

void checkNumberItem(std::span<const uint8_t> reply, std::size_t position) {
  console::NumberItem item;
  try {
    item = console::convertNumberItem(reply, position);
  } catch (const base::ErrorSignal& signal) {
    check(signal.code == base::error::overflow || signal.code == base::error::typeMismatch,
          "number item: raised an error other than 6 or 13");
    return;
  }
  check(std::isfinite(item.value), "number item: not finite without an overflow");
  check(item.next <= reply.size(), "number item: next past the reply");
  check(item.next >= position, "number item: next before the start");
  check(item.terminator == terminatorAt(reply, item.next), "number item: terminator is not the byte at next");
  if (position == 0) {
    long whole = plainInteger(reply);
    if (whole >= 0) {
      check(item.value == static_cast<float>(whole), "number item: a plain integer read as another value");
      check(item.next == reply.size(), "number item: a plain integer not read whole");
    }
  }
}

}  // namespace
}  // namespace indenter::fuzz

// The first byte chooses the start position; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> reply(data + 1, size - 1);
  std::size_t position = data[0] % (reply.size() + 1);
  indenter::fuzz::checkStringItem(reply, position);
  indenter::fuzz::checkNumberItem(reply, position);
  // Where the prompted-input service starts each first item.
  indenter::fuzz::checkStringItem(reply, 0);
  indenter::fuzz::checkNumberItem(reply, 0);
  return 0;
}
