#include "platform/host/host_platform.h"

namespace indenter::platform::host {

HostPlatform::HostPlatform()
    : keyboard_(terminal_.fd()),
      display_(&terminal_),
      signals_({
          .interrupt = [this] { keyboard_.postBreak(); },
          .termination = [this](int signal) { keyboard_.postTermination(signal); },
          .resize =
              [this] {
                display_.terminalResized();
                keyboard_.holdKeys(display_.showsNote());
              },
          .suspend =
              [this] {
                display_.suspend();
                terminal_.suspendRawMode();
              },
          .resume =
              [this] {
                terminal_.resumeRawMode();
                display_.terminalResized();
                keyboard_.holdKeys(display_.showsNote());
              },
      }) {
  // A break or a termination must also reach a program that waits for redirected input, a
  // named pipe or a full pipe on standard output.
  handles_.setBells(&keyboard_.eventBell(), &keyboard_.endBell());
  files_.setWaitBell(&keyboard_.breakBell());
  files_.setEndBell(&keyboard_.endBell());
  terminal_.enterRawMode();
  // Keys typed while the terminal is too small to show the screen would be replies unseen.
  keyboard_.holdKeys(display_.showsNote());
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
  // Last, below what the program showed and after the transcript.
  handles_.writeErrorLines(terminal_.isThe(2));
}

}  // namespace indenter::platform::host
