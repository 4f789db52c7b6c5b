#include "app/main_flow.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "files/file_name.h"
#include "values/pad_line.h"
#include "values/string_operations.h"

namespace indenter::app {

namespace {

using values::StringValue;

constexpr std::string_view titleText =
    "\xFE INDENTER \xFE Leading-space tool \xFE Copyright (C) 2026 INDENTER authors.";
static_assert(titleText.size() == 70);

// Channel 1 serves the trial open of the output name, then the input file.
constexpr int16_t trialAndInputChannel = 1;
constexpr int16_t outputChannel = 2;
constexpr int16_t defaultRecordLength = -1;
constexpr uint16_t modeInput = 1;
constexpr uint16_t modeOutput = 2;

// Offsets of the main routine's service calls, as the report's address shows them.
namespace site {
constexpr uint16_t clearScreen = 0x0012;
constexpr uint16_t title = 0x001E;
constexpr uint16_t version = 0x002A;
constexpr uint16_t blankHead = 0x0036;
constexpr uint16_t window = 0x0044;
constexpr uint16_t askInput = 0x0056;
constexpr uint16_t listing = 0x0078;
constexpr uint16_t askOutput = 0x00A2;
constexpr uint16_t sameName = 0x00C4;
constexpr uint16_t askCount = 0x00E6;
constexpr uint16_t trialOpen = 0x0104;
constexpr uint16_t trialClose = 0x0112;
constexpr uint16_t trialDelete = 0x011C;
constexpr uint16_t openInput = 0x012E;
constexpr uint16_t openOutput = 0x0140;
constexpr uint16_t loopTest = 0x014E;
constexpr uint16_t readTest = 0x015C;
constexpr uint16_t readLine = 0x016C;
constexpr uint16_t spaces = 0x0180;
constexpr uint16_t concat = 0x018A;
constexpr uint16_t assign = 0x0194;
constexpr uint16_t writeLine = 0x01A0;
constexpr uint16_t echoLine = 0x01AE;
constexpr uint16_t closeBoth = 0x01C4;
constexpr uint16_t blankSummary = 0x01D0;
constexpr uint16_t summary = 0x01DC;
}  // namespace site

bool equal(runtime::Runtime& rt, const StringValue& a, const StringValue& b) {
  return values::compareStrings(rt.store, a, b) == 0;
}

using Given = std::optional<std::span<const uint8_t>>;

void askString(runtime::Runtime& rt, const StringValue& prompt, values::VariableId target, Given given) {
  rt.input.beginPromptedInput(prompt, console::InputRequest::oneString(), given);
  rt.input.storeInputString(target);
  rt.input.endPromptedInput();
}

}  // namespace

bool sameFile(runtime::Runtime& rt, const StringValue& a, const StringValue& b) {
  try {
    files::ParsedPath first = files::parseFileName(rt.services.files, rt.store.bytes(a));
    files::ParsedPath second = files::parseFileName(rt.services.files, rt.store.bytes(b));
    // Parsed paths are in upper case, so the same full path compares equal byte for byte.
    if (first.path == second.path) return true;
    return rt.services.files.sameFile(first.path, second.path);
  } catch (const base::ErrorSignal&) {
    return false;
  }
}

void mainFlow(runtime::Runtime& rt) { mainFlowWith(rt, {}); }

void mainFlowWith(runtime::Runtime& rt, const GivenReplies& given) {
  values::StringStore& store = rt.store;
  console::Console& screen = rt.console;
  files::ChannelTable& channels = rt.channels;
  files::Directory& directory = rt.directory;

  const values::VariableId inName = store.newVariable();
  const values::VariableId outName = store.newVariable();
  const values::VariableId lineText = store.newVariable();
  float padCount = 0;

  const StringValue title = StringValue::literal(titleText);
  const StringValue version = StringValue::literal("Version 1.0.0 Release 1");
  const StringValue empty = StringValue::literal("");
  const StringValue inPrompt = StringValue::literal("IN FILENAME.EXT : ");
  const StringValue question = StringValue::literal("?");
  const StringValue everything = StringValue::literal("*.*");
  const StringValue outPrompt = StringValue::literal("OUT FILENAME.EXT : ");
  const StringValue outIsIn = StringValue::literal("OUT = IN");
  const StringValue countPrompt = StringValue::literal("LEADING # SPACEs : ");
  const StringValue convertedTo = StringValue::literal(" converted to ");

  // Every statement starts with the statement check, the only place where the break, pause
  // and printer-echo keys act; beginStatement also names the service call under way for the
  // report's address, and `at` names one within a statement.
  auto at = [&rt](uint16_t offset) { rt.callSite(offset); };
  // A given reply answers its question once; a question asked again waits for the keyboard.
  std::array<bool, 3> answered{};
  auto givenFor = [&](std::size_t which) -> Given {
    if (which >= given.size() || std::exchange(answered[which], true)) return std::nullopt;
    return std::span(reinterpret_cast<const uint8_t*>(given[which].data()), given[which].size());
  };

  // The head: title and version stay on rows 1 to 3 while rows 4 to 25 scroll.
  rt.beginStatement(site::clearScreen);
  screen.clearScreen(-1);
  rt.beginStatement(site::title);
  screen.printLine(title);
  rt.beginStatement(site::version);
  screen.printLine(version);
  rt.beginStatement(site::blankHead);
  screen.printLine(empty);
  rt.beginStatement(site::window);
  screen.setTextWindow(4, 25);

  // "?" lists the current directory and asks again; an empty name ends the run.
  for (;;) {
    rt.beginStatement(site::askInput);
    askString(rt, inPrompt, inName, givenFor(0));
    rt.beginStatement(site::listing);
    if (!equal(rt, store.variable(inName), question)) break;
    rt.statementCheck();
    screen.printLine(empty);
    rt.statementCheck();
    directory.listDirectory(everything);
    rt.statementCheck();
    screen.printLine(empty);
    rt.statementCheck();
  }
  rt.statementCheck();
  if (equal(rt, store.variable(inName), empty)) rt.endProgram();

  // The output name is asked again as long as it names the input file.
  for (;;) {
    rt.beginStatement(site::askOutput);
    askString(rt, outPrompt, outName, givenFor(1));
    rt.beginStatement(site::sameName);
    // Beyond the byte-for-byte test, a name that reaches the input file another way is
    // refused too: converting a file onto itself would empty and delete it.
    if (!equal(rt, store.variable(outName), store.variable(inName)) &&
        !sameFile(rt, store.variable(outName), store.variable(inName)))
      break;
    rt.statementCheck();
    screen.printLine(outIsIn);
    rt.input.askingAgainAfter(store.bytes(outIsIn));
    rt.statementCheck();
  }
  rt.statementCheck();
  if (equal(rt, store.variable(outName), empty)) rt.endProgram();

  rt.beginStatement(site::askCount);
  rt.input.beginPromptedInput(countPrompt, console::InputRequest::oneNumber(), givenFor(2));
  rt.input.storeInputNumber(padCount);
  rt.input.endPromptedInput();

  // A trial create, close and delete: a name that cannot be created or written fails here, before
  // the input is touched. It destroys nothing: an existing file is neither emptied nor deleted,
  // only checked as the delete would check it, and a file the trial made goes again. A file that
  // is gone by the delete (another run's trial took it) has nothing left to check.
  rt.beginStatement(site::trialOpen);
  channels.openChannel(store.variable(outName), trialAndInputChannel, defaultRecordLength, modeOutput);
  const bool trialMadeIt = channels.madeByItsOpen(trialAndInputChannel);
  rt.beginStatement(site::trialClose);
  const int16_t trial[] = {trialAndInputChannel};
  channels.closeChannels(trial, files::Unwritten::kept);
  rt.beginStatement(site::trialDelete);
  directory.deleteFiles(store.variable(outName), trialMadeIt ? files::Removal::removed : files::Removal::checked,
                        files::Gone::passes);
  rt.beginStatement(site::openInput);
  channels.openChannel(store.variable(inName), trialAndInputChannel, defaultRecordLength, modeInput);
  rt.beginStatement(site::openOutput);
  channels.openChannel(store.variable(outName), outputChannel, defaultRecordLength, modeOutput);

  // The count is the same for every line: one that rounds without an error is rounded once,
  // any other at every pad, where its error belongs.
  const bool countRounds = values::roundsWithoutError(padCount);
  const int16_t roundedCount = countRounds ? values::roundToInteger(padCount) : 0;

  // The loop test has one check each time: its own the first time, then the one that ends the
  // loop body.
  rt.statementCheck();
  for (;;) {
    at(site::loopTest);
    const bool byteWaits = channels.nextByteWaits(trialAndInputChannel);
    if (!byteWaits && channels.endOfFile(trialAndInputChannel) == files::FileEnd::reached) break;
    // Tested again: should the data end between the two tests, no line is read and the previous
    // one is padded and written once more. When the next byte waited and the check between
    // found nothing to do, nothing has touched the channel: the answer stands.
    const bool checkActed = rt.beginStatement(site::readTest);
    if ((byteWaits && !checkActed) || channels.endOfFile(trialAndInputChannel) == files::FileEnd::notReached) {
      at(site::readLine);
      channels.selectInputChannel(trialAndInputChannel);
      channels.readLine(lineText);
    }
    // The blanks, their join and the assignment are three service calls, each at its own site.
    rt.beginStatement(site::spaces);
    values::padLine(store, lineText, countRounds ? roundedCount : values::roundToInteger(padCount),
                    [&](values::PadStep step) { at(step == values::PadStep::join ? site::concat : site::assign); });
    rt.beginStatement(site::writeLine);
    channels.printLine(outputChannel, store.variable(lineText));
    // The same padded line, echoed on the screen.
    rt.beginStatement(site::echoLine);
    screen.printLine(store.variable(lineText));
    rt.statementCheck();
  }

  rt.beginStatement(site::closeBoth);
  const int16_t both[] = {trialAndInputChannel, outputChannel};
  channels.closeChannels(both);
  rt.beginStatement(site::blankSummary);
  screen.printLine(empty);
  // The summary: the names as typed.
  rt.beginStatement(site::summary);
  screen.printText(store.variable(inName));
  screen.printText(convertedTo);
  screen.printLine(store.variable(outName));
  rt.statementCheck();
  rt.endProgram();
}

}  // namespace indenter::app
