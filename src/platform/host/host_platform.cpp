#include "platform/host/host_platform.h"

namespace indenter::platform::host {

HostPlatform::HostPlatform()
    : keyboard_(terminal_.fd()),
      display_(&terminal_),
      signals_({
          .interrupt = [this] { keyboard_.postBreak(); },
          .termination = [this](int signal) { keyboard_.postTermination(signal); },
          .resize = [this] { display_.terminalResized(); },
          .suspend = [this] { display_.stopProcess(); },
          .resume = [this] { display_.continueProcess(); },
      }) {
  // A break or a termination must also reach a program that waits for redirected input, a
  // named pipe, a full pipe on standard output or a terminal that has stopped reading.
  handles_.setBells(&keyboard_.eventBell(), &keyboard_.endBell());
  files_.setWaitBell(&keyboard_.breakBell());
  files_.setEndBell(&keyboard_.endBell());
  terminal_.setEndBell(&keyboard_.endBell());
  files_.setConsole(&keyboard_, &terminal_);
  // Keys typed while the terminal is too small to show the screen would be replies unseen.
  display_.setNoteListener([this](bool shows) { keyboard_.holdKeys(shows); });
  // The handlers before raw mode: from the first moment the terminal is raw, a signal takes
  // the program's own way to its end, which restores it.
  signals_.start();
  terminal_.enterRawMode();
  keyboard_.holdKeys(display_.showsNote());
  keyboard_.start();
}

HostPlatform::~HostPlatform() { finish(); }

void HostPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  display_.finish();
  keyboard_.stop();
  terminal_.restore();
  // After the restore: a terminal on standard output gets its line ends back first.
  handles_.flushOutput();
  // Last, below what the program showed and after the transcript.
  handles_.writeErrorLines(terminal_.isThe(2));
  // Only now: until here a signal may still cut a wait short (the transcript's last block
  // on a pipe that is not read), and from here on it is dropped.
  signals_.stop();
}

}  // namespace indenter::platform::host
