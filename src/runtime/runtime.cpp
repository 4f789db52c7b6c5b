#include "runtime/runtime.h"

#include <optional>
#include <utility>

#include "runtime/end_line.h"

namespace indenter::runtime {

Runtime::Runtime(platform::Services platformServices, uint32_t storeCapacity)
    : services(platformServices),
      store(storeCapacity),
      console(services.display, services.handles, store),
      editor(console, services.keyboard, services.handles, events),
      input(console, editor, store),
      channels(services.files, console, store, services.process.dosVersion()),
      directory(services.files, console, store, services.process.dosVersion(), channels),
      reporter(services.handles, services.keyboard, console) {
  // What was written must be on show while the program is held by the pause key.
  events.beforeWait = [this] { console.flush(); };
  // And while a named pipe or a device keeps it waiting for data.
  services.files.setBeforeWait([this] { console.flush(); });
  // A device wait shows what was written, and lets the break, pause, echo and termination act
  // between its slices.
  channels.attachDevices(services.keyboard, services.serialPorts, [this] {
    console.flush();
    statementCheck();
  });
}

void Runtime::statementCheckInFull() { base::keyboardEventCheckInFull(events, services.keyboard, console); }

void Runtime::endProgram() { throw base::EndSignal{base::EndKind::normal}; }

Runtime::Ending Runtime::runGuarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const base::ErrorSignal& signal) {
    return {Ending::Kind::error, signal.code, 0, signal.file};
  } catch (const base::EndSignal& signal) {
    switch (signal.kind) {
      case base::EndKind::normal:
        return {Ending::Kind::normal, 0, 0};
      case base::EndKind::breakKey:
        return {Ending::Kind::breakKey, 0, 0};
      case base::EndKind::terminated:
        return {Ending::Kind::terminated, 0, signal.signal};
    }
  }
  return {};
}

void Runtime::startUp() {
  platform::Version version = services.process.dosVersion();
  if (version.major == 2 && version.minor < 10) base::raiseError(base::error::requiresDos210);
  ensureConsole();
  if (!services.process.stringStoreRoom()) base::raiseError(base::error::startUpOutOfMemory);
  savedCtrlC_ = services.process.ctrlCChecking();
  ctrlCSaved_ = true;
  services.process.setCtrlCChecking(false);
  events.pollHookInstalled = true;
  if (!services.process.setUpStringStore()) base::raiseError(base::error::outOfMemory);
}

void Runtime::ensureConsole() {
  // A report before the console was set up still starts from the real cursor.
  if (consoleReady_) return;
  console.initConsole();
  consoleReady_ = true;
}

void Runtime::actOn(const Ending& ending) {
  ensureConsole();
  switch (ending.kind) {
    case Ending::Kind::error:
      currentErrorCode_ = ending.code;
      if (firstError_ == 0) firstError_ = ending.code;
      // The statement that failed is abandoned: its channel and temporaries go.
      console.setPrintTarget(nullptr);
      store.releaseAllTemporaries();
      reporter.fatalReport(ending.code, {mainRoutineSegment, callSite_});
      break;
    case Ending::Kind::breakKey:
      currentErrorCode_ = base::message::breakText;
      reporter.writeReportMessage(base::message::breakText);
      break;
    default:
      currentErrorCode_ = 0;
  }
}

void Runtime::endSequence() {
  // A run that ends by an error or a break leaves an output file it has written nothing to as
  // it was, or removes it when it made it.
  const files::Unwritten unwritten =
      currentErrorCode_ == 0 ? files::Unwritten::emptied : files::Unwritten::removedIfMade;
  channels.closeAllChannels(unwritten);
  if (currentErrorCode_ < base::error::requiresDos210) {
    // Again on the way out: a close that failed above was reported and the sequence began anew.
    channels.closeAllChannels(unwritten);
    if (currentErrorCode_ != 0) reporter.hitAnyKeyPause();
    restoreConsoleAndKeyboard();
  }
  leaveToSystem();
}

void Runtime::restoreConsoleAndKeyboard() {
  console.restoreConsole();
  if (events.interceptionInstalled) {
    services.keyboard.removeInterception();
    events.interceptionInstalled = false;
    events.pendingEvents = &base::detail::alwaysAsk;
  }
}

void Runtime::leaveToSystem() {
  if (ctrlCSaved_) services.process.setCtrlCChecking(savedCtrlC_);
  reporter.flushConsole();
}

int Runtime::exitStatus() const {
  // A report tells a calling script what failed: a numbered error gives its number, the
  // other classes 255; a second report from the end sequence does not change it. A break is
  // an interrupted command, as shells report one.
  base::RuntimeError code = firstError_ != 0 ? firstError_ : currentErrorCode_;
  if (code == base::message::breakText) return 130;
  if (code == 0) return services.handles.outputFailure().empty() ? 0 : 1;
  return code <= 255 ? code : 255;
}

void Runtime::tellTheEnd(const Ending& ending) {
  platform::StandardHandles& handles = services.handles;
  switch (ending.kind) {
    case Ending::Kind::error:
      handles.writeErrorLine(errorEndLine(ending.code, ending.file), platform::ErrorLine::ending);
      break;
    case Ending::Kind::breakKey:
      handles.writeErrorLine(breakEndLine, platform::ErrorLine::ending);
      break;
    case Ending::Kind::terminated:
      handles.writeErrorLine(signalEndLine(services.process.signalName(ending.signal)), platform::ErrorLine::ending);
      break;
    default:
      break;
  }
  if (std::string reason = handles.outputFailure(); !reason.empty())
    handles.writeErrorLine(transcriptLine(reason), platform::ErrorLine::transcript);
}

int Runtime::run(const std::function<void(Runtime&)>& mainRoutine) {
  if (services.process.dosVersion().major < 2) return 0;
  if (!services.process.initialiseFloatingPoint()) {
    ensureConsole();
    reporter.lowLevelFailureReport(2);
    services.handles.writeErrorLine(lowLevelEndLine(2), platform::ErrorLine::ending);
    return 255;
  }
  Ending ending = runGuarded([&] {
    startUp();
    mainRoutine(*this);
    endProgram();
  });
  std::optional<Ending> told;
  for (;;) {
    if (ending.kind == Ending::Kind::terminated) {
      // Nothing written is lost, nothing unwritten is emptied or left behind, and there is nobody
      // to wait for; what fails or ends on the way out has nowhere to be reported. A close that
      // raises has released its channel, so the next round goes on with the rest.
      while (runGuarded([&] { channels.closeAllChannels(files::Unwritten::removedIfMade); }).kind !=
             Ending::Kind::none) {
      }
      runGuarded([&] { restoreConsoleAndKeyboard(); });
      leaveToSystem();
      tellTheEnd(ending);
      return 128 + ending.signal;
    }
    // The report and the break message raise nothing; should anything else in them, it is
    // taken in and the end goes on.
    runGuarded([&] { actOn(ending); });
    // The line on standard error tells what the status tells: the first error reported, else
    // how the run first ended.
    if (!told || (told->kind != Ending::Kind::error && ending.kind == Ending::Kind::error)) told = ending;
    // An error while the sequence itself runs is reported too, and the sequence runs again;
    // a channel whose transfer failed is already released, so this ends.
    ending = runGuarded([&] { endSequence(); });
    if (ending.kind == Ending::Kind::none) {
      tellTheEnd(*told);
      break;
    }
  }
  return exitStatus();
}

}  // namespace indenter::runtime
