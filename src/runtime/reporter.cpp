#include "runtime/reporter.h"

namespace indenter::runtime {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

Reporter::Reporter(platform::StandardHandles& handles, platform::Keyboard& keyboard, console::Console& console)
    : handles_(handles), keyboard_(keyboard), console_(console) {}

bool Reporter::toConsole() const {
  // Every report is preceded by initConsole, which told whether standard output is the console.
  return !console_.state().outputRedirected;
}

void Reporter::writeReportText(std::string_view text) {
  if (toConsole()) {
    for (char c : text) console_.teletype(static_cast<uint8_t>(c));
    return;
  }
  flushConsole();
  handles_.writeOutput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  handles_.flushOutput();
}

void Reporter::writeReportMessage(base::MessageId id) {
  auto text = base::lookupMessage(base::widenMessageId(id));
  if (!text) text = base::lookupMessage(base::message::unprintableError);
  writeReportText(*text);
}

void Reporter::fatalReport(base::RuntimeError code, CallSiteAddress address) {
  writeReportText("\r\n");
  writeReportMessage(code);
  if (code < 0x9800) {
    if (code < 0x9400) {
      writeReportMessage(base::message::in);
      // The main routine's line table is present and empty: it never gives a line.
      writeReportMessage(base::message::line);
      writeReportMessage(base::message::noLineNumber);
    }
    writeReportMessage(base::message::module);
    writeReportText(moduleName);
    writeReportMessage(base::message::atAddress);
    char digits[9];
    for (int i = 0; i < 4; ++i) {
      digits[i] = hexDigits[(address.segment >> (12 - 4 * i)) & 0xF];
      digits[5 + i] = hexDigits[(address.offset >> (12 - 4 * i)) & 0xF];
    }
    digits[4] = ':';
    writeReportText(std::string_view(digits, 9));
  }
  writeReportText("\r\n");
  flushConsole();
}

void Reporter::flushConsole() {
  try {
    console_.flush();
  } catch (const base::ErrorSignal&) {
  }
}

void Reporter::hitAnyKeyPause() {
  const console::ScreenState& s = console_.state();
  if (s.inputRedirected || s.outputRedirected) return;
  writeReportText("\r\n");
  writeReportMessage(base::message::hitAnyKey);
  console_.showCursor();
  flushConsole();
  // A moment for a key that was already on its way to be caught by the discard.
  keyboard_.letKeysArrive(100);
  keyboard_.discardTypedAhead();
  keyboard_.takeKey();
  console_.hideCursor();
  // SIGTERM or SIGHUP end the wait, and the program with their own status.
  if (int signal = keyboard_.terminationSignal(); signal != 0) throw base::EndSignal{base::EndKind::terminated, signal};
  writeReportText("\r\n");
  flushConsole();
}

void Reporter::lowLevelFailureReport(uint8_t n) {
  writeReportMessage(base::message::lowLevelHeading);
  writeReportMessage(static_cast<base::MessageId>(base::message::lowLevelBase + n));
  flushConsole();
}

}  // namespace indenter::runtime
