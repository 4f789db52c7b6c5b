#include "platform/host/keyboard_interception.h"

namespace indenter::platform::host {

namespace {

constexpr Key ctrlPrtSc{0x00, 0x72};
constexpr uint8_t scanC = 0x2E, scanS = 0x1F, scanP = 0x19;

bool isInsertKey(Key key) { return key.scan == 0x52 || key.scan == 0x92 || key.scan == 0xA2; }

}  // namespace

Interception intercept(const DecodedKey& decoded, bool paused) {
  const Key key = decoded.key;
  const bool breakKey = decoded.ctrl && key.scan == scanC && !decoded.pause;
  const bool pauseKey = decoded.pause || (decoded.ctrl && key.scan == scanS);
  const bool printerKey = decoded.ctrl && key.scan == scanP && !decoded.pause;
  if (printerKey) {
    if (paused) return {eventBit(KeyboardEvent::printerEchoToggle) | eventBit(KeyboardEvent::pauseToggle)};
    // The line editor receives it as Ctrl+PrtSc.
    return {eventBit(KeyboardEvent::printerEchoToggle), true, ctrlPrtSc};
  }
  // With Alt, the break and pause keys are swallowed and do nothing.
  if (breakKey) {
    if (decoded.alt) return {};
    return {eventBit(paused ? KeyboardEvent::pauseToggle : KeyboardEvent::breakKey)};
  }
  if (pauseKey) return {decoded.alt || paused ? 0u : eventBit(KeyboardEvent::pauseToggle)};
  if (paused) {
    // Any other key resumes and is swallowed; Insert is a lock key and does nothing.
    return {isInsertKey(key) ? 0u : eventBit(KeyboardEvent::pauseToggle)};
  }
  return {0, true, key};
}

}  // namespace indenter::platform::host
