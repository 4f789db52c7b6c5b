// Start-up, the end sequence and the break, with small main routines on the fake platform.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake/fake_platform.h"
#include "runtime/runtime.h"

namespace indenter::runtime {
namespace {

using platform::fake::FakePlatform;

// What a redirected run leaves behind: the value run() returned and all that reached the output
// handle.
struct Outcome {
  int status;
  std::string output;
};

// Redirects both streams before the Runtime is built, so that start-up already sees them, and an
// error's report is not followed by a wait for a key. The Runtime is gone when this returns, so a
// test that needs its state must copy it inside the routine; the fake belongs to the caller and
// can still be examined.
Outcome runRedirected(FakePlatform& fake, const std::function<void(Runtime&)>& routine) {
  fake.handles.inputIsConsole = false;
  fake.handles.outputIsConsole = false;
  Runtime rt(fake.services(), 16384);
  int status = rt.run(routine);
  return {status, fake.handles.written()};
}

// Its line in the output is the sign that start-up got as far as the main routine.
void printHello(Runtime& rt) {
  rt.statementCheck();
  rt.console.printLine(values::StringValue::literal("hello"));
}

// The minor number is compared as a number, not as a decimal fraction: 2.9 is older than 2.10 and
// is refused. Version 1.0 ends without a word and with status 0, yet the missing hello shows that
// the routine did not run there either.
TEST(StartUp, DosVersionDecidesHowFarTheProgramGets) {
  struct Case {
    platform::Version version;
    int status;
    std::string output;
  } cases[] = {
      {{1, 0}, 0, ""},
      {{2, 0}, 255, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 9}, 255, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 10}, 0, "hello\r\n"},
      {{5, 0}, 0, "hello\r\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.process.version = c.version;
    Outcome out = runRedirected(fake, printHello);
    EXPECT_EQ(out.status, c.status) << int{c.version.major} << "." << int{c.version.minor};
    EXPECT_EQ(out.output, c.output) << int{c.version.major} << "." << int{c.version.minor};
  }
}

// Each fault is set before the Runtime exists, and the exact output shows that hello was not
// printed. The first two end with 255 and a report without a location; the failed set-up of the
// store ends as a numbered error, with status 7 and an address.
TEST(StartUp, FailuresOfTheSetUpAreReportedInTheirForms) {
  struct Case {
    std::function<void(platform::fake::FakeProcess&)> fault;
    int status;
    std::string output;
  } cases[] = {
      {[](auto& p) { p.floatingPoint = false; }, 255, "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
      {[](auto& p) { p.storeRoom = false; }, 255, "\r\nOut of memory\r\n"},
      {[](auto& p) { p.storeSetUp = false; }, 7,
       "\r\nOut of memory in line No line number in module INDENTER at address 1A2F:0000\r\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    c.fault(fake.process);
    Outcome out = runRedirected(fake, printHello);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.output, c.output);
  }
}

TEST(StartUp, CtrlCCheckingIsSwitchedOffAndPutBack) {
  FakePlatform fake;
  // Starts as true so that a routine that did not run at all would fail the check below.
  bool during = true;
  runRedirected(fake, [&](Runtime& rt) { during = rt.services.process.ctrlCChecking(); });
  EXPECT_FALSE(during);
  EXPECT_TRUE(fake.process.ctrlC);
}

TEST(EndSequence, NumberedErrorReportsItsNumberAsTheStatus) {
  FakePlatform fake;
  Outcome out = runRedirected(fake, [](Runtime& rt) {
    rt.statementCheck();
    // Sets the offset that the report prints after the segment, here 0104; the tests that make no
    // such call get 0000.
    rt.callSite(0x0104);
    base::raiseError(base::error::fileNotFound);
  });
  EXPECT_EQ(out.status, 53);
  EXPECT_EQ(out.output, "\r\nFile not found in line No line number in module INDENTER at address 1A2F:0104\r\n");
}

TEST(EndSequence, ReportOnTheConsoleIsFollowedByThePause) {
  FakePlatform fake;
  // A late key, because the pause throws away what was typed ahead. Output and input both stay
  // consoles in this test, so the pause does wait.
  fake.keyboard.typeLateKey('q');
  Runtime rt(fake.services(), 16384);
  int status = rt.run([](Runtime& r) {
    r.statementCheck();
    base::raiseError(base::error::illegalFunctionCall);
  });
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(fake.keyboard.script.empty());
  // The report's row wraps once; the pause starts on a row of its own.
  EXPECT_EQ(fake.display.trimmedRow(3), "0000");
  // The report starts on row 2, where its text up to 1A2F: takes all 80 columns, and the offset
  // goes to row 3. Its line end leads to row 4, and the pause goes down one more before it writes.
  EXPECT_EQ(fake.display.trimmedRow(5), "Hit any key to return to system");
  EXPECT_TRUE(fake.handles.written().empty());
}

// The routine has no exit of its own, so only the break can end it. The count stays 0 because the
// first check does not return, and two queued breaks still give one message and one discard of the
// keyboard. The status is 128 + 2, as a shell gives for SIGINT.
TEST(Break, EndsAtTheNextStatementCheckWithTheStatusOfAnInterruptedCommand) {
  FakePlatform fake;
  fake.keyboard.queueEvent(platform::KeyboardEvent::breakKey);
  fake.keyboard.queueEvent(platform::KeyboardEvent::breakKey);
  int statements = 0;
  Outcome out = runRedirected(fake, [&](Runtime& rt) {
    for (;;) {
      rt.statementCheck();
      ++statements;
    }
  });
  EXPECT_EQ(out.status, 130);
  EXPECT_EQ(out.output, "*Break*");
  EXPECT_EQ(statements, 0);
  EXPECT_EQ(fake.keyboard.discards, 1);
}

TEST(Break, PauseHoldsTheProgramAndAKeyResumesIt) {
  FakePlatform fake;
  fake.keyboard.queueEvent(platform::KeyboardEvent::pauseToggle);
  fake.keyboard.typeText("a");  // resumes and is swallowed
  fake.keyboard.typeText("b");
  std::string seen;
  runRedirected(fake, [&](Runtime& rt) {
    rt.statementCheck();
    // Takes the first key that the pause left over. Had the resuming key stayed in the queue, this
    // would be the a.
    seen += static_cast<char>(rt.services.keyboard.takeKey().character);
  });
  EXPECT_EQ(seen, "b");
}

TEST(Break, BreakWhilePausedResumesWithoutEnding) {
  FakePlatform fake;
  fake.keyboard.queueEvent(platform::KeyboardEvent::pauseToggle);
  // The interception turns Ctrl+Break while paused into a pause toggle.
  fake.keyboard.queueEvent(platform::KeyboardEvent::pauseToggle);
  // Set only after the check returns, which tells a resumed program from one that was ended at the
  // check.
  bool finished = false;
  Outcome out = runRedirected(fake, [&](Runtime& rt) {
    rt.statementCheck();
    finished = true;
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(out.status, 0);
}

TEST(Break, PrinterEchoKeyFlipsTheEcho) {
  FakePlatform fake;
  fake.keyboard.queueEvent(platform::KeyboardEvent::printerEchoToggle);
  bool echo = false;
  runRedirected(fake, [&](Runtime& rt) {
    rt.statementCheck();
    // Copied here because the console goes away with the Runtime before the expectations run.
    echo = rt.console.state().printerEcho;
    rt.console.setPrinterEcho(false);
  });
  EXPECT_TRUE(echo);
}

// The run is on the console with no key in the script, so a pause at the end would find nothing to
// take. The Runtime is still alive at the last check: it is run() that takes the interception
// down, not the destructor.
TEST(Termination, EndsWithTheSignalsStatusAndNoPause) {
  FakePlatform fake;
  fake.keyboard.queueEvent(platform::KeyboardEvent::terminate);
  Runtime rt(fake.services(), 16384);
  int status = rt.run([](Runtime& r) {
    r.console.printLine(values::StringValue::literal("x"));
    r.statementCheck();
  });
  EXPECT_EQ(status, 128 + 15);
  EXPECT_FALSE(fake.keyboard.interceptionInstalled);
}

TEST(Termination, EndsTheHitAnyKeyPauseWithTheSignalsStatus) {
  FakePlatform fake;
  // The status follows the signal that the keyboard names: 1 gives 129 here, while the tests that
  // leave it alone expect 143.
  fake.keyboard.signal = 1;  // SIGHUP
  // Arrives while the pause waits for its key.
  fake.keyboard.script.push_back({{}, platform::KeyboardEvent::terminate, true});
  Runtime rt(fake.services(), 16384);
  int status = rt.run([](Runtime& r) {
    r.channels.openChannel(values::StringValue::literal("OUT.TXT"), 2, -1, 2);
    // From here on printed lines go to the file and not to the display, so the report still starts
    // on row 2 and the pause on row 5.
    r.channels.selectOutputChannel(2);
    r.console.printLine(values::StringValue::literal("kept"));
    base::raiseError(base::error::illegalFunctionCall);
  });
  // The termination replaces the error's own status, which would have been 5.
  EXPECT_EQ(status, 128 + 1);
  EXPECT_EQ(fake.display.trimmedRow(5), "Hit any key to return to system");
  // The file holds its whole line although the run was cut short in the pause, so ending this way
  // still brings output files up to date.
  EXPECT_EQ(fake.files.contents("C:\\OUT.TXT"), "kept\r\n");
  EXPECT_FALSE(fake.keyboard.interceptionInstalled);
}

// An event that arrives just as the program starts to wait for redirected input, after the
// last statement check, acts there: a break or a termination ends the wait and the program,
// a pause is taken and the wait goes on.
TEST(RedirectedInputWait, AnEventArrivingAsTheWaitBeginsIsActedOn) {
  using platform::KeyboardEvent;
  struct Case {
    KeyboardEvent event;
    int status;
    std::string output;
  } cases[] = {
      {KeyboardEvent::breakKey, 130, "*Break*"},
      {KeyboardEvent::terminate, 128 + 15, ""},
  };
  auto readReply = [](Runtime& rt) {
    // Passes before the event exists, so that only the wait inside readReplyLine can act on it.
    rt.statementCheck();
    rt.editor.readReplyLine();
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    // Two bytes without a line end: the reply is still incomplete when the stalled input makes the
    // program wait.
    fake.handles.input = "ab";
    fake.handles.stalled = true;
    fake.handles.arrivingAtTheWait.push_back(c.event);
    Outcome out = runRedirected(fake, readReply);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.output, c.output);
  }
  FakePlatform fake;
  fake.handles.stalled = true;
  fake.handles.arrivingAtTheWait.push_back(KeyboardEvent::pauseToggle);
  fake.keyboard.typeText("r");  // resumes
  // The exception is the proof that the wait went on: after the pause is over the fake has nothing
  // more to deliver and throws, where an ended wait would have let the run return. The two checks
  // after it show that the r was used to resume.
  EXPECT_THROW(runRedirected(fake, readReply), platform::fake::ScriptExhausted);
  EXPECT_FALSE(fake.keyboard.paused);
  EXPECT_TRUE(fake.keyboard.script.empty());
}

// How the run ended, on standard error for a script or a log; a normal end says nothing.
TEST(EndLine, TellsHowTheRunEndedOnStandardError) {
  // A numbered error's line carries its number, and the file's name in front when one is known. A
  // fatal error ends with 255 and has no number in its line. In the last case the status stays 5
  // but no line is written, since standard error is the screen.
  struct Case {
    const char* what;
    std::function<void(Runtime&)> routine;
    // Left empty where the fake needs no preparation; the loop tests for that, because calling an
    // empty std::function throws.
    std::function<void(FakePlatform&)> setUp;
    int status;
    std::string lines;
  } cases[] = {
      {"normal end", printHello, {}, 0, ""},
      {"numbered error",
       [](Runtime&) { base::raiseError(base::error::illegalFunctionCall); },
       {},
       5,
       "indenter: Illegal function call (error 5)\n"},
      {"error of a named file",
       [](Runtime& rt) { rt.channels.openChannel(values::StringValue::literal("nosuch.txt"), 1, -1, 1); },
       {},
       53,
       "indenter: nosuch.txt: File not found (error 53)\n"},
      {"number without a text",
       [](Runtime&) { base::raiseError(200); },
       {},
       200,
       "indenter: Unprintable error (error 200)\n"},
      {"fatal error",
       [](Runtime&) { base::raiseError(base::error::stringSpaceCorrupt); },
       {},
       255,
       "indenter: String space corrupt\n"},
      {"break", [](Runtime& rt) { rt.statementCheck(); },
       [](FakePlatform& f) { f.keyboard.queueEvent(platform::KeyboardEvent::breakKey); }, 130,
       "indenter: interrupted\n"},
      {"termination", [](Runtime& rt) { rt.statementCheck(); },
       [](FakePlatform& f) { f.keyboard.queueEvent(platform::KeyboardEvent::terminate); }, 143,
       "indenter: ended by SIGTERM\n"},
      {"low-level failure", printHello, [](FakePlatform& f) { f.process.floatingPoint = false; }, 255,
       "indenter: run-time error R6002: floating point not loaded\n"},
      {"standard error on the screen", [](Runtime&) { base::raiseError(base::error::illegalFunctionCall); },
       [](FakePlatform& f) { f.handles.errorIsTheScreen = true; }, 5, ""},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.setUp) c.setUp(fake);
    // The routine runs only after setUp, so queued events and faults are in place from start-up
    // on.
    Outcome out = runRedirected(fake, c.routine);
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_EQ(fake.handles.errorLines, c.lines) << c.what;
  }
}

// A transcript that could not be written fails a run that would have succeeded; any other end
// keeps its status. Its line goes out even where standard error shows the screen.
TEST(EndLine, ATranscriptThatCouldNotBeWrittenIsAFailure) {
  struct Case {
    std::function<void(Runtime&)> routine;
    bool errorIsTheScreen;
    int status;
    std::string lines;
  } cases[] = {
      {printHello, false, 1, "indenter: standard output: No space left on device\n"},
      {printHello, true, 1, "indenter: standard output: No space left on device\n"},
      {[](Runtime&) { base::raiseError(base::error::fileNotFound); }, false, 53,
       "indenter: File not found (error 53)\nindenter: standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    // This text is what the line must end with, after the name of the stream. In the error case
    // the error's line comes first and the transcript's second.
    fake.handles.failure = "No space left on device";
    fake.handles.errorIsTheScreen = c.errorIsTheScreen;
    Outcome out = runRedirected(fake, c.routine);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(fake.handles.errorLines, c.lines);
  }
}

// LPT1 faults while echoed bytes still wait for it: whatever ends the run then meets the
// fault as the console is flushed. The report completes, and nothing escapes the end.
TEST(EndSequence, APrinterFaultMetWhileEndingIsTakenIn) {
  struct Case {
    // Shown with a failed expectation, to tell which way of ending went wrong.
    const char* name;
    std::function<void(Runtime&, FakePlatform&)> end;
    int status;
    std::string reportRow;
  } cases[] = {
      {"an open error",
       [](Runtime& rt, FakePlatform& fake) {
         fake.keyboard.typeLateKey('q');  // for the pause after the report
         rt.callSite(0x012E);
         rt.channels.openChannel(values::StringValue::literal("NOTHERE.TXT"), 1, -1, 1);
       },
       53, "File not found in line No line number in module INDENTER at address 1A2F:012E"},
      {"a termination with an output file that cannot take its last bytes",
       [](Runtime& rt, FakePlatform& fake) {
         rt.channels.openChannel(values::StringValue::literal("OUT.TXT"), 2, -1, 2);
         rt.channels.selectOutputChannel(2);
         rt.console.printLine(values::StringValue::literal("more than ten bytes"));
         // Queued after the line is printed, so the check below ends the run while both the
         // printer and the file have yet to take their bytes.
         fake.keyboard.queueEvent(platform::KeyboardEvent::terminate);
         rt.statementCheck();
       },
       128 + 15, ""},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files.devices["LPT1"].fault = platform::criticalError::outOfPaper;
    // Less than the 19 characters and the line end of the text the second case prints to its file.
    fake.files.room = 10;
    fake.keyboard.queueEvent(platform::KeyboardEvent::printerEchoToggle);
    Runtime rt(fake.services(), 16384);
    int status = rt.run([&](Runtime& r) {
      // Takes the queued toggle and so turns the echo on. It has to come before the text, or
      // waiting would not be meant for the printer at all.
      r.statementCheck();
      r.console.writeText("waiting");
      c.end(r, fake);
    });
    // Reaching this line already shows that run() returned and let no error through. The first
    // case's report is 77 characters long and fits on row 2 without wrapping.
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(fake.display.trimmedRow(1), "waiting") << c.name;
    EXPECT_EQ(fake.display.trimmedRow(2), c.reportRow) << c.name;
  }
}

// The status and the line on standard error stay the first error's: it is what ended the run.
TEST(EndSequence, ErrorWhileClosingIsReportedAndTheSequenceRunsAgain) {
  FakePlatform fake;
  fake.files.room = 10;
  Outcome out = runRedirected(fake, [](Runtime& rt) {
    rt.channels.openChannel(values::StringValue::literal("OUT.TXT"), 2, -1, 2);
    rt.channels.selectOutputChannel(2);
    rt.console.printLine(values::StringValue::literal("more than ten bytes"));
    // Raised while the file's line is still held back: printing 21 bytes into room for 10 gave no
    // error yet, or Disk full would be the first report. It appears only when the end sequence
    // closes the channel, and the second report follows.
    base::raiseError(base::error::illegalFunctionCall);
  });
  EXPECT_EQ(out.status, 5);
  EXPECT_EQ(out.output,
            "\r\nIllegal function call in line No line number in module INDENTER at address 1A2F:0000\r\n"
            "\r\nDisk full in line No line number in module INDENTER at address 1A2F:0000\r\n");
  EXPECT_EQ(fake.handles.errorLines, "indenter: Illegal function call (error 5)\n");
}

}  // namespace
}  // namespace indenter::runtime
