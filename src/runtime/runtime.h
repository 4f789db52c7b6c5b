#pragma once

// The life of the process around the main routine: start-up, the check before every
// statement, and the one end sequence that a normal end, a report and a break share.

#include <cstdint>
#include <functional>
#include <string>

#include "base/errors.h"
#include "base/events.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/prompted_input.h"
#include "files/channel_table.h"
#include "files/directory.h"
#include "platform/platform.h"
#include "runtime/reporter.h"
#include "values/string_store.h"

namespace indenter::runtime {

// The paragraph at which the main routine's code stands; the offset names the call site.
inline constexpr uint16_t mainRoutineSegment = 0x1A2F;

class Runtime {
 public:
  explicit Runtime(platform::Services services, uint32_t storeCapacity = values::programStoreCapacity);
  ~Runtime() { services.files.setBeforeWait({}); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Start-up, the main routine, the end sequence. Returns the exit status: 0 after a normal
  // end, 130 after a break, the error's number (255 for the other classes), 128 + the signal
  // after a termination, 1 after a normal end whose transcript could not be written. How a run
  // that did not end normally ended goes to standard error as well.
  int run(const std::function<void(Runtime&)>& mainRoutine);

  // Before every statement; does not return when the user has stopped the program. Tells
  // whether an event was pending, and so whether the check in full ran.
  // The check in full is a call of its own, so that the usual one loads only the word.
  bool statementCheck() {
    if (base::nothingPending(events)) return false;
    statementCheckInFull();
    return true;
  }
  // A statement of the main routine begins: the check before it, then the service calls it
  // makes are at `site` for the report's address. Tells what statementCheck tells.
  bool beginStatement(uint16_t site) {
    const bool acted = statementCheck();
    callSite(site);
    return acted;
  }
  [[noreturn]] void endProgram();
  // The main flow names the service call it makes next, for the report's address.
  void callSite(uint16_t offset) { callSite_ = offset; }

  platform::Services services;
  values::StringStore store;
  console::Console console;
  base::EventState events;
  console::LineEditor editor;
  console::PromptedInput input;
  files::ChannelTable channels;
  files::Directory directory;
  Reporter reporter;

 private:
  // What ended the program, as the end sequence needs it.
  struct Ending {
    enum class Kind : uint8_t { none, normal, error, breakKey, terminated } kind = Kind::none;
    base::RuntimeError code = 0;
    int signal = 0;
    std::string file{};  // the named file an error came from
  };
  [[gnu::noinline]] void statementCheckInFull();
  Ending runGuarded(const std::function<void()>& body);
  void startUp();
  void actOn(const Ending& ending);
  void ensureConsole();
  void endSequence();
  // What start-up changed in the console and the keyboard, put back.
  void restoreConsoleAndKeyboard();
  // DOS's Ctrl-C checking as found, and the last output written out.
  void leaveToSystem();
  int exitStatus() const;
  // The line on standard error for an end other than the normal one, and for a transcript
  // that could not be written.
  void tellTheEnd(const Ending& ending);

  uint16_t callSite_ = 0;
  base::RuntimeError currentErrorCode_ = 0;
  base::RuntimeError firstError_ = 0;  // the first one reported, which the exit status tells
  bool ctrlCSaved_ = false;
  bool savedCtrlC_ = false;
  bool consoleReady_ = false;
};

}  // namespace indenter::runtime
