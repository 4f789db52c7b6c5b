/*
 * Reads the option text after a device name into a plain record, or gives nullopt when a part is
 * wrong, so a caller never gets half-read options. The printer text is only an optional BIN. The
 * serial text is cut at its commas into trimmed fields: the first four count by place, the rest
 * are matched by name. Defaults that depend on other options, and the checks across options, come
 * after the loop because the named options may stand in any order.
 */
#include "files/device_options.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/dos_characters.h"

namespace indenter::files {

namespace {

using Text = std::span<const uint8_t>;

bool blank(uint8_t byte) { return byte == ' ' || byte == '\t'; }

Text trimmed(Text text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.subspan(first, last - first);
}

bool equalsUpper(Text text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                  [](uint8_t a, char b) { return platform::upperCase(a) == b; });
}

// Digits only, at most 65535; none for anything else (a blank inside the number too).
std::optional<uint16_t> number(Text text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (uint8_t byte : text) {
    if (byte < '0' || byte > '9') return std::nullopt;
    value = value * 10 + (byte - '0');
    // Tested at each digit, so the value is at most 65535 before it is multiplied and cannot
    // overflow 32 bits however long the text is.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::vector<Text> fields(Text text) {
  std::vector<Text> result;
  std::size_t start = 0;
  // Runs one step past the text so that the last field is stored too: "9600,,8" gives three
  // fields, the middle one empty, and an empty text gives one empty field.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      result.push_back(trimmed(text.subspan(start, i - start)));
      start = i + 1;
    }
  }
  return result;
}

constexpr std::array<uint16_t, 11> speeds{75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200};

}  // namespace

std::optional<PrinterOptions> parsePrinterOptions(Text text) {
  Text rest = text;
  while (!rest.empty() && rest.front() == ' ') rest = rest.subspan(1);
  PrinterOptions options;
  if (rest.size() >= 3 && equalsUpper(rest.first(3), "BIN")) {
    options.binary = true;
    rest = rest.subspan(3);
  }
  if (!std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == ' '; })) return std::nullopt;
  return options;
}

std::optional<SerialOptions> parseSerialOptions(Text text) {
  SerialOptions o;
  std::vector<Text> parts = fields(text);
  // A place past the last field reads as empty, so "9600" alone leaves parity and data bits at
  // their defaults.
  auto field = [&](std::size_t i) { return i < parts.size() ? parts[i] : Text{}; };

  bool speedGiven = !field(0).empty();
  if (speedGiven) {
    std::optional<uint16_t> speed = number(field(0));
    if (!speed) return std::nullopt;
    o.speed = *speed;
  }
  if (Text parity = field(1); !parity.empty()) {
    if (parity.size() != 1) return std::nullopt;
    char letter = static_cast<char>(platform::upperCase(parity[0]));
    if (std::string_view("NOEMS").find(letter) == std::string_view::npos) return std::nullopt;
    o.parity = letter;
  }
  if (Text bits = field(2); !bits.empty()) {
    std::optional<uint16_t> count = number(bits);
    if (!count || *count < 5 || *count > 8) return std::nullopt;
    o.dataBits = static_cast<uint8_t>(*count);
  }
  bool stopGiven = false;
  if (Text stop = field(3); !stop.empty()) {
    stopGiven = true;
    if (equalsUpper(stop, "1"))
      o.stopBits = 1;
    else if (equalsUpper(stop, "2"))
      o.stopBits = 2;
    else if (equalsUpper(stop, "1.5"))
      o.stopBits = 15;
    else
      return std::nullopt;
  }

  bool csGiven = false, opGiven = false;
  bool transferGiven = false;
  for (std::size_t i = 4; i < parts.size(); ++i) {
    Text option = parts[i];
    if (option.empty()) break;  // what follows an empty option field is not looked at
    std::size_t letters = 0;
    while (letters < option.size() && platform::upperCase(option[letters]) >= 'A' &&
           platform::upperCase(option[letters]) <= 'Z')
      ++letters;
    // "CS500" and "cs 500" both split into a name and the argument 500.
    Text name = option.first(letters);
    Text argument = trimmed(option.subspan(letters));
    // An option without a number gets `unset`; a malformed number gives nullopt, which rejects the
    // whole text.
    auto value = [&](uint16_t unset) -> std::optional<uint16_t> {
      if (argument.empty()) return unset;
      return number(argument);
    };
    auto flag = [&](bool& target) {
      target = true;
      return argument.empty();
    };
    std::optional<uint16_t> n;
    bool ok = true;
    if (equalsUpper(name, "CD")) {
      ok = (n = value(0)).has_value();
      if (ok) o.cdTimeoutMs = *n;
    } else if (equalsUpper(name, "CS")) {
      ok = (n = value(0)).has_value();
      if (ok) o.csTimeoutMs = *n, csGiven = true;
    } else if (equalsUpper(name, "DS")) {
      ok = (n = value(0)).has_value();
      if (ok) o.dsTimeoutMs = *n;
    } else if (equalsUpper(name, "OP")) {
      ok = (n = value(10000)).has_value();
      if (ok) o.openTimeoutMs = *n, opGiven = true;
    } else if (equalsUpper(name, "RB")) {
      ok = (n = value(0)).has_value();
      if (ok) o.receiveQueueBytes = *n == 0 ? 512 : *n;
    } else if (equalsUpper(name, "TB")) {
      ok = (n = value(0)).has_value();
      if (ok) o.transmitQueueBytes = *n == 0 ? 512 : *n;
    } else if (equalsUpper(name, "RS")) {
      ok = flag(o.noRts);
    } else if (equalsUpper(name, "LF")) {
      ok = flag(o.lineFeed);
    } else if (equalsUpper(name, "PE")) {
      ok = flag(o.parityErrors);
    } else if (equalsUpper(name, "ASC") || equalsUpper(name, "BIN")) {
      if (transferGiven || !argument.empty()) return std::nullopt;
      transferGiven = true;
      o.transfer = equalsUpper(name, "ASC") ? SerialTransfer::ascii : SerialTransfer::binary;
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
  }

  // Without a stop field, speed 110 gives 2 stop bits, or 15 with 5 data bits; speed 300 gives 1.
  if (!stopGiven) o.stopBits = o.speed <= 110 ? (o.dataBits == 5 ? 15 : 2) : 1;
  // A timeout of 0 means the line is not waited for; an explicit CS keeps its own value even with
  // RS.
  if (o.noRts && !csGiven) o.csTimeoutMs = 0;
  // Ten times the longer of the two timeouts: the defaults 0 and 1000 give 10000, while DS7000
  // would give 70000 and is cut to 65535 to fit the field.
  if (!opGiven) o.openTimeoutMs = static_cast<uint16_t>(std::min(10u * std::max(o.cdTimeoutMs, o.dsTimeoutMs), 65535u));

  // The default parity E counts too: "9600,,8" is refused and "9600,N,8" accepted.
  if (o.parity != 'N' && o.dataBits == 8) return std::nullopt;
  if (std::find(speeds.begin(), speeds.end(), o.speed) == speeds.end()) return std::nullopt;
  return o;
}

}  // namespace indenter::files
