#include "platform/host/host_platform.h"

namespace indenter::platform::host {

HostPlatform::HostPlatform()
    : display_(&terminal_),
      keyboard_(terminal_.fd()),
      signals_({
          .interrupt = [this] { keyboard_.postBreak(); },
          .termination =
              [this](int signal) {
                // Posted first, so that the event is there when the woken read returns.
                keyboard_.postTermination(signal);
                handles_.wakeForTermination();
              },
          .resize = [this] { display_.terminalResized(); },
          .resume =
              [this] {
                terminal_.resumeRawMode();
                display_.terminalResized();
              },
      }) {
  // A break must also reach a program that waits for redirected input.
  keyboard_.setEventListener([this] { handles_.wakeForEvent(); });
  terminal_.enterRawMode();
  signals_.start();
  keyboard_.start();
}

HostPlatform::~HostPlatform() { finish(); }

void HostPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  display_.finish();
  keyboard_.stop();
  signals_.stop();
  terminal_.restore();
  // After the restore: a terminal on standard output gets its line ends back first.
  handles_.flushOutput();
}

}  // namespace indenter::platform::host
