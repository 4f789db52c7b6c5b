// The key decoder on any byte stream with quiet spells anywhere: at most two keys a byte or
// a quiet spell, nothing left waiting after a quiet spell, a printable ASCII byte between keys is that
// character, and an Esc alone before a quiet spell is the Esc key.

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/host/key_decoder.h"

// The stream as the terminal sends it; 0xFE 0x00 stands for a quiet spell (the timeout),
// and 0xFE before any other byte for that byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using indenter::fuzz::check;
  using indenter::platform::host::DecodedKey;
  indenter::platform::host::KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  bool loneEscape = false;  // the last byte was an Esc fed between keys
  for (std::size_t i = 0; i < size; ++i) {
    uint8_t byte = data[i];
    if (byte == 0xFE && i + 1 < size) {
      byte = data[++i];
      if (byte == 0) {
        keys.clear();
        decoder.timeout(keys);
        check(!decoder.pending(), "a key still waits after the quiet");
        check(keys.size() <= 2, "a quiet spell gave more than two keys");
        if (loneEscape) {
          check(keys.size() == 1 && keys[0].key.character == 0x1B && keys[0].key.scan == 0x01 && !keys[0].alt &&
                    !keys[0].ctrl,
                "an Esc alone is not the Esc key");
        }
        loneEscape = false;
        continue;
      }
    }
    bool between = !decoder.pending();
    keys.clear();
    decoder.feed(byte, keys);
    check(keys.size() <= 2, "one byte gave more than two keys");
    if (between && byte >= 0x20 && byte <= 0x7E) {
      check(keys.size() == 1 && keys[0].key.character == byte && !keys[0].alt && !keys[0].ctrl && !keys[0].pause,
            "a printable byte between keys is not its own character");
    }
    loneEscape = between && byte == 0x1B;
  }
  keys.clear();
  decoder.timeout(keys);
  check(!decoder.pending(), "a key still waits at the end");
  return 0;
}
