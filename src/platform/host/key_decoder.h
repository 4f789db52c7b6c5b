#pragma once

// Turns what a terminal sends for its keys into PC keys: character code and scan code as
// the keyboard BIOS of a 101-key keyboard reports them. One table of our own, whatever
// TERM says: the xterm, rxvt and Linux console forms of the special keys, UTF-8 text
// mapped onto code page 437, and Esc in front of a key as Alt with that key.

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace indenter::platform::host {

struct DecodedKey {
  Key key;
  bool ctrl = false;
  bool alt = false;
  // The terminal's Pause key: it has no code in the key buffer, only the interception
  // acts on it.
  bool pause = false;
  bool operator==(const DecodedKey&) const = default;
};

class KeyDecoder {
 public:
  // How long the rest of a sequence may take behind an Esc before the Esc counts alone.
  static constexpr int escapeTimeoutMs = 40;

  // Appends the keys that this byte completes (none, one, or two when it ends a
  // sequence that turned out not to be one).
  void feed(uint8_t byte, std::vector<DecodedKey>& keys);
  // Nothing came for escapeTimeoutMs: a waiting Esc becomes the Esc key, an unfinished
  // sequence or character is dropped, and an LF from now on is Ctrl+J.
  void timeout(std::vector<DecodedKey>& keys);
  // Whether an unfinished key waits for more bytes (then call timeout after the quiet).
  // An Enter waits too: an LF within the quiet is its own, as newline mode sends it.
  bool pending() const { return state_ != State::ground || afterEnter_; }

 private:
  enum class State : uint8_t { ground, escape, escapeEscape, csi, linuxFunction, ss3, utf8 };
  static constexpr int maxParameters = 4;

  void ground(uint8_t byte, std::vector<DecodedKey>& keys);
  void startSequence(State state, bool alt);
  // Digits and separators of a CSI or SS3 sequence; false for any other byte.
  bool collectParameter(uint8_t byte);
  void finishCsi(uint8_t final, std::vector<DecodedKey>& keys);
  void finishSs3(uint8_t final, std::vector<DecodedKey>& keys);
  int parameter(int index, int otherwise) const;

  State state_ = State::ground;
  bool alt_ = false;         // an Esc came in front of the sequence
  bool malformed_ = false;   // the sequence is dropped when it ends
  bool collected_ = false;   // the sequence has bytes beyond its introducer
  bool afterEnter_ = false;  // the last byte was a CR in the ground state
  int parameters_[maxParameters] = {};
  int count_ = 0;
  char32_t codePoint_ = 0;
  int continuationBytes_ = 0;
  char32_t minimum_ = 0;
};

}  // namespace indenter::platform::host
