#include "app/main_flow.h"

#include <array>
#include <string_view>

#include "files/file_name.h"

namespace indenter::app {

namespace {

using values::StringValue;

constexpr std::string_view titleText =
    "\xFE INDENTER \xFE Leading-space tool \xFE Copyright (C) 2026 INDENTER authors.";
static_assert(titleText.size() == 70);

constexpr std::array<uint8_t, 4> stringRequest{2, 0, 1, 3};
constexpr std::array<uint8_t, 4> numberRequest{2, 0, 1, 4};

constexpr int16_t inputFile = 1;
constexpr int16_t outputFile = 2;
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

void askString(runtime::Runtime& rt, const StringValue& prompt, values::VariableId target) {
  rt.input.beginPromptedInput(prompt, console::InputRequest{stringRequest});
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
  } catch (const runtime::ErrorSignal&) {
    return false;
  }
}

void mainFlow(runtime::Runtime& rt) {
  values::StringStore& store = rt.store;
  console::Console& screen = rt.console;
  files::Files& files = rt.files;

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

  auto at = [&rt](uint16_t offset) { rt.callSite(offset); };

  rt.statementCheck();  // 1
  at(site::clearScreen);
  screen.clearScreen(-1);
  rt.statementCheck();  // 2
  at(site::title);
  screen.printLine(title);
  rt.statementCheck();  // 3
  at(site::version);
  screen.printLine(version);
  rt.statementCheck();  // 4
  at(site::blankHead);
  screen.printLine(empty);
  rt.statementCheck();  // 5
  at(site::window);
  screen.setTextWindow(4, 25);

  for (;;) {
    rt.statementCheck();  // 6
    at(site::askInput);
    askString(rt, inPrompt, inName);
    rt.statementCheck();  // 7
    at(site::listing);
    if (!equal(rt, store.variable(inName), question)) break;
    rt.statementCheck();  // 7a
    screen.printLine(empty);
    rt.statementCheck();  // 7b
    files.listDirectory(everything);
    rt.statementCheck();  // 7c
    screen.printLine(empty);
    rt.statementCheck();  // 7d
  }
  rt.statementCheck();  // 8
  if (equal(rt, store.variable(inName), empty)) rt.endProgram();

  for (;;) {
    rt.statementCheck();  // 9
    at(site::askOutput);
    askString(rt, outPrompt, outName);
    rt.statementCheck();  // 10
    at(site::sameName);
    // Beyond the byte-for-byte test, a name that reaches the input file another way is
    // refused too: converting a file onto itself would empty and delete it.
    if (!equal(rt, store.variable(outName), store.variable(inName)) &&
        !sameFile(rt, store.variable(outName), store.variable(inName)))
      break;
    rt.statementCheck();  // 10a
    screen.printLine(outIsIn);
    rt.statementCheck();  // 10b
  }
  rt.statementCheck();  // 11
  if (equal(rt, store.variable(outName), empty)) rt.endProgram();

  rt.statementCheck();  // 12
  at(site::askCount);
  rt.input.beginPromptedInput(countPrompt, console::InputRequest{numberRequest});
  rt.input.storeInputNumber(padCount);
  rt.input.endPromptedInput();

  rt.statementCheck();  // 13
  at(site::trialOpen);
  files.openChannel(store.variable(outName), inputFile, defaultRecordLength, modeOutput);
  rt.statementCheck();  // 14
  at(site::trialClose);
  const int16_t trial[] = {inputFile};
  files.closeChannels(trial);
  rt.statementCheck();  // 15
  at(site::trialDelete);
  files.deleteFiles(store.variable(outName));
  rt.statementCheck();  // 16
  at(site::openInput);
  files.openChannel(store.variable(inName), inputFile, defaultRecordLength, modeInput);
  rt.statementCheck();  // 17
  at(site::openOutput);
  files.openChannel(store.variable(outName), outputFile, defaultRecordLength, modeOutput);

  rt.statementCheck();  // 18, the first time; later the check of 23 stands for it
  for (;;) {
    at(site::loopTest);
    if (files.endOfFile(inputFile) == -1) break;
    rt.statementCheck();  // 19
    at(site::readTest);
    if (files.endOfFile(inputFile) == 0) {
      at(site::readLine);
      files.selectInputChannel(inputFile);
      files.readLine(lineText);
    }
    rt.statementCheck();  // 20
    at(site::spaces);
    StringValue blanks = values::spaces(store, values::roundToInteger(padCount));
    at(site::concat);
    StringValue padded = values::concat(store, blanks, store.variable(lineText));
    at(site::assign);
    values::assignString(store, padded, lineText);
    rt.statementCheck();  // 21
    at(site::writeLine);
    files.selectOutputChannel(outputFile);
    screen.printLine(store.variable(lineText));
    rt.statementCheck();  // 22
    at(site::echoLine);
    screen.printLine(store.variable(lineText));
    rt.statementCheck();  // 23
  }

  rt.statementCheck();  // 24
  at(site::closeBoth);
  const int16_t both[] = {inputFile, outputFile};
  files.closeChannels(both);
  rt.statementCheck();  // 25
  at(site::blankSummary);
  screen.printLine(empty);
  rt.statementCheck();  // 26
  at(site::summary);
  screen.printText(store.variable(inName));
  screen.printText(convertedTo);
  screen.printLine(store.variable(outName));
  rt.statementCheck();  // 27
  rt.endProgram();
}

}  // namespace indenter::app
