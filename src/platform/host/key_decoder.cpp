#include "platform/host/key_decoder.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/host/cp437.h"

namespace indenter::platform::host {

namespace {

constexpr uint8_t escapeByte = 0x1B;
constexpr uint8_t greyKey = 0xE0;  // what AL holds for the grey keys of a 101-key keyboard
constexpr Key escKey{0x1B, 0x01};
constexpr Key enterKey{0x0D, 0x1C};
constexpr Key backspaceKey{0x08, 0x0E};
constexpr Key tabKey{0x09, 0x0F};
constexpr int kittyPauseKey = 57362;  // the Pause key in the CSI u key numbering

// The scan codes of the US layout for the printable ASCII characters.
constexpr std::array<uint8_t, 128> asciiScanCodes = [] {
  std::array<uint8_t, 128> scans{};
  auto row = [&](std::string_view plain, std::string_view shifted, uint8_t first) {
    for (std::size_t i = 0; i < plain.size(); ++i) {
      scans[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
      scans[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  scans[' '] = 0x39;
  return scans;
}();

uint8_t letterScan(uint8_t letter) { return asciiScanCodes[letter | 0x20]; }

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The xterm modifier parameter: 1 plus a bit set of Shift 1, Alt 2, Ctrl 4, Meta 8.
Modifiers modifiersOf(int parameter, bool alt) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, alt || (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

enum class Nav : uint8_t { home, up, pageUp, left, right, end, down, pageDown, insert, del };

struct NavScans {
  uint8_t plain, ctrl, alt;
};
constexpr NavScans navScans[] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0}, {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

DecodedKey navKey(Nav nav, Modifiers m) {
  const NavScans& s = navScans[static_cast<int>(nav)];
  // The BIOS gives Alt with a grey key a zero character.
  if (m.alt) return {{0, s.alt}, m.ctrl, true};
  return {{greyKey, m.ctrl ? s.ctrl : s.plain}, m.ctrl, false};
}

DecodedKey functionKey(int n, Modifiers m) {
  auto scan = [n](uint8_t first, uint8_t eleventh) {
    return static_cast<uint8_t>(n <= 10 ? first + n - 1 : eleventh + n - 11);
  };
  uint8_t code = m.alt ? scan(0x68, 0x8B) : m.ctrl ? scan(0x5E, 0x89) : m.shift ? scan(0x54, 0x87) : scan(0x3B, 0x85);
  return {{0, code}, m.ctrl, m.alt};
}

// The numbers of the `~` sequences: 0 for none.
struct TildeKey {
  bool function;
  int number;  // Nav value + 1, or the function key
  bool shift = false;
};
TildeKey tildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return {false, static_cast<int>(Nav::home) + 1};
    case 2:
      return {false, static_cast<int>(Nav::insert) + 1};
    case 3:
      return {false, static_cast<int>(Nav::del) + 1};
    case 4:
    case 8:
      return {false, static_cast<int>(Nav::end) + 1};
    case 5:
      return {false, static_cast<int>(Nav::pageUp) + 1};
    case 6:
      return {false, static_cast<int>(Nav::pageDown) + 1};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return {true, code - 10};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return {true, code - 11};
    case 23:
    case 24:
      return {true, code - 12};
    // rxvt's Shift with F3 to F10
    case 25:
    case 26:
      return {true, code - 22, true};
    case 28:
    case 29:
      return {true, code - 23, true};
    case 31:
    case 32:
    case 33:
    case 34:
      return {true, code - 24, true};
    default:
      return {false, 0};
  }
}

DecodedKey plainKey(uint8_t b) {
  switch (b) {
    case 0x0D:
      return {enterKey};
    case 0x08:
    case 0x7F:
      return {backspaceKey};
    case 0x09:
      return {tabKey};
    case 0x00:
      return {{0, 0x03}, true};  // Ctrl+2, the zero character
    case 0x1C:
      return {{b, 0x2B}, true};
    case 0x1D:
      return {{b, 0x1B}, true};
    case 0x1E:
      return {{b, 0x07}, true};
    case 0x1F:
      return {{b, 0x0C}, true};
    default:
      break;
  }
  if (b <= 0x1A) return {{b, letterScan(static_cast<uint8_t>('a' + b - 1))}, true};
  return {{b, asciiScanCodes[b & 0x7F]}};
}

// Esc in front of a key: Alt with that key, as the BIOS reports it.
DecodedKey altKey(uint8_t b) {
  DecodedKey k = plainKey(b);
  k.alt = true;
  if (b == 0x0D) {
    k.key = {0, 0x1C};
  } else if (b == 0x08 || b == 0x7F) {
    k.key = {0, 0x0E};
  } else if (b == 0x09) {
    k.key = {0, 0xA5};
  } else if (b >= 0x01 && b <= 0x1A) {
    k.key = {0, k.key.scan};
  } else if (b >= '1' && b <= '9') {
    k.key = {0, static_cast<uint8_t>(0x78 + b - '1')};
  } else if (b == '0' || b == '-' || b == '=') {
    k.key = {0, static_cast<uint8_t>(b == '0' ? 0x81 : b == '-' ? 0x82 : 0x83)};
  } else if (b > ' ' && b < 0x7F) {
    k.key = {0, k.key.scan};
  }
  return k;
}

constexpr char32_t decodeGlyph(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code page 437 byte whose glyph is this code point; 0 where none is.
uint8_t cp437Byte(char32_t codePoint) {
  if (codePoint == 0xA0) return 0xFF;  // the no-break space, which the glyph table draws blank
  for (int c = 0x7F; c <= 0xFE; ++c)
    if (decodeGlyph(cp437Glyphs[static_cast<std::size_t>(c)]) == codePoint) return static_cast<uint8_t>(c);
  return 0;
}

}  // namespace

void KeyDecoder::startSequence(State state, bool alt) {
  state_ = state;
  alt_ = alt;
  malformed_ = false;
  collected_ = false;
  count_ = 0;
  for (int& p : parameters_) p = 0;
}

int KeyDecoder::parameter(int index, int otherwise) const {
  return index < count_ && parameters_[index] != 0 ? parameters_[index] : otherwise;
}

bool KeyDecoder::collectParameter(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    collected_ = true;
    if (count_ == 0) count_ = 1;
    int& p = parameters_[count_ - 1];
    if (p > 99999)
      malformed_ = true;
    else
      p = p * 10 + (byte - '0');
    return true;
  }
  if (byte == ';') {
    collected_ = true;
    if (count_ == 0) count_ = 1;
    if (count_ == maxParameters)
      malformed_ = true;
    else
      ++count_;
    return true;
  }
  if (byte == ':' || byte == '<' || byte == '=' || byte == '>' || byte == '?') {
    // Sub-parameters and private forms are nothing a key of ours sends.
    collected_ = true;
    malformed_ = true;
    return true;
  }
  return false;
}

void KeyDecoder::feed(uint8_t byte, std::vector<DecodedKey>& keys) {
  // Only CR is Enter; a terminal in newline mode, or a paste, sends it as CR LF: one Enter.
  bool afterEnter = std::exchange(afterEnter_, state_ == State::ground && byte == 0x0D);
  if (afterEnter && byte == 0x0A) return;
  switch (state_) {
    case State::ground:
      ground(byte, keys);
      return;

    case State::escape:
      if (byte == '[') {
        startSequence(State::csi, false);
      } else if (byte == 'O') {
        startSequence(State::ss3, false);
      } else if (byte == escapeByte) {
        state_ = State::escapeEscape;
      } else if (byte >= 0x80) {
        // Alt with a character beyond ASCII: the character alone.
        state_ = State::ground;
        ground(byte, keys);
      } else {
        state_ = State::ground;
        keys.push_back(altKey(byte));
      }
      return;

    case State::escapeEscape:
      if (byte == '[') {
        startSequence(State::csi, true);
      } else if (byte == 'O') {
        startSequence(State::ss3, true);
      } else {
        keys.push_back({escKey});
        state_ = State::escape;
        feed(byte, keys);
      }
      return;

    case State::csi:
      if (collectParameter(byte)) return;
      if (byte == '[' && !collected_) {
        state_ = State::linuxFunction;
        return;
      }
      if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {  // rxvt ends Shift forms with $
        state_ = State::ground;
        finishCsi(byte, keys);
        return;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        collected_ = true;
        malformed_ = true;
        return;
      }
      // Anything else cannot be inside a sequence: the sequence is dropped, the byte counts.
      state_ = State::ground;
      ground(byte, keys);
      return;

    case State::linuxFunction:
      state_ = State::ground;
      if (byte >= 'A' && byte <= 'E') {
        keys.push_back(functionKey(byte - 'A' + 1, modifiersOf(1, alt_)));
      } else if (byte < 0x20 || byte >= 0x7F) {
        ground(byte, keys);
      }
      return;

    case State::ss3:
      if (collectParameter(byte)) return;
      state_ = State::ground;
      if (byte >= 0x40 && byte <= 0x7E) {
        finishSs3(byte, keys);
      } else {
        ground(byte, keys);
      }
      return;

    case State::utf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::ground;
        ground(byte, keys);
        return;
      }
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuationBytes_ > 0) return;
      state_ = State::ground;
      if (codePoint_ < minimum_ || (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)) return;
      if (uint8_t c = cp437Byte(codePoint_); c != 0) keys.push_back({{c, 0}});
      return;
  }
}

void KeyDecoder::ground(uint8_t byte, std::vector<DecodedKey>& keys) {
  if (byte == escapeByte) {
    state_ = State::escape;
    return;
  }
  if (byte < 0x80) {
    keys.push_back(plainKey(byte));
    return;
  }
  // The lead byte of a UTF-8 character; stray continuation bytes and invalid leads drop.
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuationBytes_ = 1;
    codePoint_ = byte & 0x1F;
    minimum_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuationBytes_ = 2;
    codePoint_ = byte & 0x0F;
    minimum_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuationBytes_ = 3;
    codePoint_ = byte & 0x07;
    minimum_ = 0x10000;
  } else {
    return;
  }
  state_ = State::utf8;
}

namespace {

// The finals that CSI and SS3 share: the cursor keys, Home, End and F1 to F4.
bool sharedFinal(uint8_t final, Modifiers m, std::vector<DecodedKey>& keys) {
  constexpr std::string_view navigation = "ABCDHF";
  constexpr Nav keysOf[] = {Nav::up, Nav::down, Nav::right, Nav::left, Nav::home, Nav::end};
  if (std::size_t at = navigation.find(static_cast<char>(final)); at != std::string_view::npos) {
    keys.push_back(navKey(keysOf[at], m));
    return true;
  }
  if (final >= 'P' && final <= 'S') {
    keys.push_back(functionKey(final - 'P' + 1, m));
    return true;
  }
  return false;
}

}  // namespace

void KeyDecoder::finishCsi(uint8_t final, std::vector<DecodedKey>& keys) {
  if (malformed_) return;
  Modifiers m = modifiersOf(parameter(1, 1), alt_);
  if (sharedFinal(final, m, keys)) return;
  switch (final) {
    case 'Z':
      keys.push_back({{0, 0x0F}, false, m.alt});
      return;
    case 'u':
      if (parameter(0, 0) == kittyPauseKey) keys.push_back({{}, m.ctrl, m.alt, true});
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      if (collected_) return;
      constexpr Nav arrows[] = {Nav::up, Nav::down, Nav::right, Nav::left};
      m.shift = true;
      keys.push_back(navKey(arrows[final - 'a'], m));
      return;
    }
    case '~':
    case '$':
    case '^':
    case '@': {
      TildeKey t = tildeKey(parameter(0, 0));
      if (t.number == 0) return;
      // rxvt's endings: $ Shift, ^ Ctrl, @ both
      if (final == '$' || final == '@') m.shift = true;
      if (final == '^' || final == '@') m.ctrl = true;
      m.shift = m.shift || t.shift;
      keys.push_back(t.function ? functionKey(t.number, m) : navKey(static_cast<Nav>(t.number - 1), m));
      return;
    }
    default:
      return;
  }
}

void KeyDecoder::finishSs3(uint8_t final, std::vector<DecodedKey>& keys) {
  if (malformed_) return;
  // Some terminals put the modifier right behind the O.
  Modifiers m = modifiersOf(count_ >= 2 ? parameter(1, 1) : parameter(0, 1), alt_);
  if (sharedFinal(final, m, keys)) return;
  switch (final) {
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt's Ctrl with the arrows
      constexpr Nav arrows[] = {Nav::up, Nav::down, Nav::right, Nav::left};
      m.ctrl = true;
      keys.push_back(navKey(arrows[final - 'a'], m));
      return;
    }
    case 'M':
      keys.push_back({enterKey});
      return;  // the keypad in application mode
    case 'X':
      keys.push_back(plainKey('='));
      return;
    default:
      break;
  }
  if (final >= 'j' && final <= 'y') {
    constexpr std::string_view keypad = "*+,-./0123456789";
    keys.push_back(plainKey(static_cast<uint8_t>(keypad[static_cast<std::size_t>(final - 'j')])));
  }
}

void KeyDecoder::timeout(std::vector<DecodedKey>& keys) {
  State was = state_;
  state_ = State::ground;
  afterEnter_ = false;
  switch (was) {
    case State::escape:
      keys.push_back({escKey});
      return;
    case State::escapeEscape:
      keys.push_back({escKey});
      keys.push_back({escKey});
      return;
    case State::csi:
    case State::ss3:
      // Alt with [ or O, which look like the start of a sequence.
      if (collected_) return;
      if (alt_) keys.push_back({escKey});
      keys.push_back(altKey(was == State::csi ? '[' : 'O'));
      return;
    default:
      return;
  }
}

}  // namespace indenter::platform::host
