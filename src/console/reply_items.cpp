#include "console/reply_items.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "platform/dos_characters.h"

namespace indenter::console {

namespace {

using base::raiseError;
namespace error = base::error;

constexpr int noByte = -1;

// The byte at `at`, or noByte past the end, so that scanners never index out of range.
int byteAt(std::span<const uint8_t> reply, std::size_t at) { return at < reply.size() ? reply[at] : noByte; }

int upperCase(int byte) { return byte == noByte ? byte : platform::upperCase(static_cast<uint8_t>(byte)); }

bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }

bool isBlank(int byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

// Inside a decimal number a carriage return is skipped as well.
bool isSkippedInNumber(int byte) { return isBlank(byte) || byte == '\r'; }

std::size_t skipBlanks(std::span<const uint8_t> reply, std::size_t at) {
  while (isBlank(byteAt(reply, at))) {
    ++at;
  }
  return at;
}

std::size_t skipInsideNumber(std::span<const uint8_t> reply, std::size_t at) {
  while (isSkippedInNumber(byteAt(reply, at))) {
    ++at;
  }
  return at;
}

int terminatorAt(std::span<const uint8_t> reply, std::size_t at) {
  const int byte = byteAt(reply, at);
  return byte == noByte ? endOfReply : upperCase(byte);
}

int radixDigit(int byte, unsigned radix) {
  int digit = 99;
  if (isDigit(byte)) {
    digit = byte - '0';
  } else if (upperCase(byte) >= 'A' && upperCase(byte) <= 'F') {
    digit = upperCase(byte) - 'A' + 10;
  }
  return digit < static_cast<int>(radix) ? digit : -1;
}

// What the number's text says, before the suffix and the rounding to single precision.
struct ScannedNumber {
  double value = 0;
  std::size_t next = 0;  // the byte right after the number: the place of a suffix
  bool integral = false;
  bool radixForm = false;
};

ScannedNumber scanRadixForm(std::span<const uint8_t> reply, std::size_t at) {
  ++at;  // the "&"
  unsigned radix = 8;
  if (upperCase(byteAt(reply, at)) == 'H') {
    radix = 16;
    ++at;
  } else if (upperCase(byteAt(reply, at)) == 'O') {
    ++at;
  }
  const bool negative = byteAt(reply, at) == '-';
  if (negative || byteAt(reply, at) == '+') {
    ++at;
  }
  uint64_t magnitude = 0;
  bool anyDigit = false;
  for (int digit = radixDigit(byteAt(reply, at), radix); digit >= 0; digit = radixDigit(byteAt(reply, at), radix)) {
    magnitude = magnitude * radix + static_cast<unsigned>(digit);
    if (magnitude > std::numeric_limits<uint32_t>::max()) {
      raiseError(error::overflow);
    }
    anyDigit = true;
    ++at;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) {
    bits = 0u - bits;
  }
  int32_t value = static_cast<int32_t>(bits);
  // A following "&" asks for the full 32 bits; otherwise a value that fits in 16 bits is a
  // 16-bit pattern, so &HFFFF is -1.
  if ((bits >> 16) == 0 && byteAt(reply, at) != '&') {
    value = static_cast<int16_t>(static_cast<uint16_t>(bits));
  }
  return {static_cast<double>(value), at, anyDigit, true};
}

// The nearest double to digits * 10^exponent, where digits holds 1 to 18 decimal digits without
// leading zeros. Raises "Overflow" (6) beyond double range; too small a magnitude gives 0.
double decimalValue(const std::string& digits, long exponent) {
  const long order = exponent + static_cast<long>(digits.size()) - 1;
  if (order > 400) {
    raiseError(error::overflow);
  }
  if (order < -400) {
    return 0;
  }
  // from_chars rather than strtod: it ignores the locale.
  const std::string text = digits + "e" + std::to_string(exponent);
  double value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (status == std::errc::result_out_of_range) {
    if (order > 0) {
      raiseError(error::overflow);
    }
    return 0;
  }
  return value;
}

ScannedNumber scanDecimalForm(std::span<const uint8_t> reply, std::size_t at) {
  constexpr std::size_t significantLimit = 18;
  // Beyond any double; keeps the sum with the point's shift from overflowing.
  constexpr long exponentCap = 100000;

  at = skipInsideNumber(reply, at);
  const bool negative = byteAt(reply, at) == '-';
  if (negative || byteAt(reply, at) == '+') {
    at = skipInsideNumber(reply, at + 1);
  }

  std::string significant;
  long exponent = 0;  // of the last digit kept in `significant`
  bool anyDigit = false;
  bool point = false;
  bool secondPoint = false;
  for (;;) {
    const int byte = byteAt(reply, at);
    if (isDigit(byte)) {
      anyDigit = true;
      if (significant.empty() && byte == '0') {
        exponent -= point ? 1 : 0;
      } else if (significant.size() < significantLimit) {
        significant.push_back(static_cast<char>(byte));
        exponent -= point ? 1 : 0;
      } else {
        exponent += point ? 0 : 1;
      }
    } else if (byte == '.' && !point) {
      point = true;
    } else if (byte == '.') {
      // A second point ends the number; after a digit it belongs to what follows.
      secondPoint = true;
      if (!anyDigit) {
        at = skipInsideNumber(reply, at + 1);
      }
      break;
    } else {
      break;
    }
    at = skipInsideNumber(reply, at + 1);
  }

  bool exponentLetter = false;
  if (secondPoint) {
    // The number ended at a second point; no exponent can follow.
  } else if (upperCase(byteAt(reply, at)) == 'E' || upperCase(byteAt(reply, at)) == 'D') {
    exponentLetter = true;
    at = skipInsideNumber(reply, at + 1);
    const bool negativeExponent = byteAt(reply, at) == '-';
    if (negativeExponent || byteAt(reply, at) == '+') {
      at = skipInsideNumber(reply, at + 1);
    }
    long written = 0;
    while (isDigit(byteAt(reply, at))) {
      written = std::min(written * 10 + (byteAt(reply, at) - '0'), exponentCap);
      at = skipInsideNumber(reply, at + 1);
    }
    exponent += negativeExponent ? -written : written;
  }

  double value = 0;
  if (!significant.empty()) {
    value = decimalValue(significant, exponent);
  }
  if (negative && value != 0) {
    value = -value;
  }
  return {value, at, anyDigit && !point && !exponentLetter, false};
}

float toSingle(double value) {
  // The largest double that still rounds to a finite float: FLT_MAX plus half its last step.
  const double singleLimit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(value) >= singleLimit) {
    raiseError(error::overflow);
  }
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(value < 0 ? -1 : 1));
  }
  return static_cast<float>(value);
}

}  // namespace

StringItem scanStringItem(std::span<const uint8_t> reply, std::size_t position) {
  std::size_t at = skipBlanks(reply, position);
  StringItem item;
  if (byteAt(reply, at) == '"') {
    const std::size_t first = at + 1;
    std::size_t last = first;
    while (last < reply.size() && reply[last] != '"') {
      ++last;
    }
    item.bytes = reply.subspan(first, last - first);
    at = last < reply.size() ? last + 1 : last;
  } else {
    const std::size_t first = std::min(at, reply.size());
    std::size_t comma = first;
    while (comma < reply.size() && reply[comma] != ',') {
      ++comma;
    }
    std::size_t last = comma;
    while (last > first && reply[last - 1] == ' ') {
      --last;
    }
    item.bytes = reply.subspan(first, last - first);
    at = comma;
  }
  item.next = skipBlanks(reply, at);
  item.terminator = terminatorAt(reply, item.next);
  return item;
}

NumberItem convertNumberItem(std::span<const uint8_t> reply, std::size_t position) {
  const std::size_t start = skipBlanks(reply, position);
  ScannedNumber number = byteAt(reply, start) == '&' ? scanRadixForm(reply, start) : scanDecimalForm(reply, start);

  std::size_t at = number.next;
  switch (byteAt(reply, at)) {
    case '!':
    case '#':
      ++at;
      break;
    case '%':
      ++at;
      if (!number.integral || number.value < -32768 || number.value > 32767) {
        raiseError(error::typeMismatch);
      }
      break;
    case '&':
      ++at;
      // A radix form followed by "&" always holds a 32-bit value.
      if (!number.integral || number.value < -2147483648.0 || number.value > 2147483647.0) {
        raiseError(error::typeMismatch);
      }
      break;
    default:
      break;
  }

  NumberItem item;
  item.value = toSingle(number.value);
  item.next = skipBlanks(reply, at);
  item.terminator = terminatorAt(reply, item.next);
  return item;
}

}  // namespace indenter::console
