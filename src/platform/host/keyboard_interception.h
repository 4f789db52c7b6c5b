#pragma once

// The keyboard interception: what the break, pause and printer-echo keys become, as a pure
// function of the key and whether the program is paused.

#include "platform/host/key_decoder.h"
#include "platform/platform.h"

namespace indenter::platform::host {

constexpr unsigned eventBit(KeyboardEvent event) { return 1u << -static_cast<int>(event); }

// What the keyboard interception makes of one key: the events it raises, and whether the
// key goes on into the key buffer, as which key.
struct Interception {
  unsigned events = 0;  // eventBit of each
  bool passOn = false;
  Key key{};
  bool operator==(const Interception&) const = default;
};
Interception intercept(const DecodedKey& key, bool paused);

}  // namespace indenter::platform::host
