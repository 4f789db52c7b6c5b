#pragma once

// The report that ends the program: texts written straight to standard output (teletype
// onto the screen when standard output is the console), the three forms of the fatal
// report, the pause before the return to the system, and the low-level failure report.

#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "console/console.h"
#include "platform/platform.h"

namespace indenter::runtime {

// Where the main flow was when a service failed: the load segment of the main routine and
// an offset that tells its call sites apart.
struct CallSiteAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

inline constexpr std::string_view moduleName = "INDENTER";

class Reporter {
 public:
  Reporter(platform::StandardHandles& handles, platform::Keyboard& keyboard, console::Console& console);

  // Writes the message's text, or "Unprintable error" for an id without one. Raises nothing:
  // a failed write to standard output is ignored.
  void writeReportMessage(base::MessageId id);
  void writeReportText(std::string_view text);

  // Raises nothing, as the whole report: a printer echo that fails meanwhile is let go.
  void fatalReport(base::RuntimeError code, CallSiteAddress address);
  // Only when neither standard input nor standard output is redirected. A termination
  // signal during the wait ends it and the program (EndSignal).
  void hitAnyKeyPause();
  // The heading and the text of low-level failure n; the caller ends with status 255.
  void lowLevelFailureReport(uint8_t n);
  // The console's flush, with what the echo printer raises let go: the end has no way left
  // to report it.
  void flushConsole();

 private:
  bool toConsole() const;

  platform::StandardHandles& handles_;
  platform::Keyboard& keyboard_;
  console::Console& console_;
};

}  // namespace indenter::runtime
