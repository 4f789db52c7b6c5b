// The main flow on the fake platform: typed replies in, screen rows and file bytes out.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/main_flow.h"
#include "platform/fake/fake_platform.h"

namespace indenter::app {
namespace {

using platform::fake::FakePlatform;

// Drives the main flow from the first question to the closing message with scripted replies, then
// checks the status it returns, the screen rows, the files on the fake disk and the line on
// standard error. Files and replies are put into the fake platform first, because the run takes
// them from there and control comes back to the test only when the flow has ended. Tests that
// share one simple setup use the fixture, while the table tests build a platform for each case, so
// no file, key or screen row carries over. Most replies are typed as keys; some tests redirect the
// standard handles or hand replies over as arguments instead.
class MainFlowTest : public ::testing::Test {
 protected:
  // The Runtime lives only inside this call, so its destructor has finished before a test looks at
  // the screen or the files. The result is 0 for a normal end, otherwise the status of the
  // failure, such as 53 for a missing file.
  int run() {
    runtime::Runtime rt(fake.services());
    return rt.run(mainFlow);
  }
  // Adds the reply and then Enter (character 0x0D, scan code 0x1C) to the key script, so several
  // calls before run() answer the questions in that order. An empty reply is Enter alone.
  void type(const std::string& reply) {
    fake.keyboard.typeText(reply);
    fake.keyboard.typeKey(0x0D, 0x1C);
  }
  // Rows count from 1. Blanks at the end are cut, so a prompt still waiting for its reply compares
  // as "IN FILENAME.EXT :" without the blank after the colon.
  std::string row(int r) const { return fake.display.trimmedRow(r); }

  // GoogleTest builds a new fixture object for each test, so each one starts with an empty script
  // and its own disk and screen.
  FakePlatform fake;
};

TEST_F(MainFlowTest, HeadQuestionsAndSummaryOnTheScreen) {
  fake.files.addFile("C:\\IN.TXT", "one\r\n\r\ntwo\r\n");
  type("in.txt");
  type("out.txt");
  type("3");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row(1), "\xFE INDENTER \xFE Leading-space tool \xFE Copyright (C) 2026 INDENTER authors.");
  EXPECT_EQ(row(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "IN FILENAME.EXT : in.txt");
  EXPECT_EQ(row(5), "OUT FILENAME.EXT : out.txt");
  EXPECT_EQ(row(6), "LEADING # SPACEs : 3");
  EXPECT_EQ(row(7), "   one");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), "   two");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), "in.txt converted to out.txt");
  // The empty second line is padded too and becomes three blanks in the file. Row 8 cannot show
  // this, since row() trims it to nothing; only the file's bytes tell.
  EXPECT_EQ(fake.files.contents("C:\\OUT.TXT"), "   one\r\n   \r\n   two\r\n");
  // The summary on row 11 ends with a line end, which leaves the cursor at the start of the next
  // row.
  EXPECT_EQ(fake.display.cursorRow, 12);
  EXPECT_EQ(fake.display.cursorColumn, 1);
}

TEST_F(MainFlowTest, WindowScrollsBelowTheFixedHead) {
  std::string lines;
  // With the first output line on row 7, as in the test above, 30 lines would reach row 36, so the
  // window has to scroll.
  for (int i = 1; i <= 30; ++i) lines += "L" + std::to_string(i) + "\r\n";
  fake.files.addFile("C:\\IN.TXT", lines);
  type("in.txt");
  type("out.txt");
  type("0");
  EXPECT_EQ(run(), 0);
  // The first three rows must survive the scrolling, while the questions from row 4 on may move
  // out of sight.
  EXPECT_EQ(row(1).substr(0, 11), "\xFE INDENTER ");
  EXPECT_EQ(row(2), "Version 1.0.0 Release 1");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(22), "L30");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(24), "in.txt converted to out.txt");
}

TEST_F(MainFlowTest, EmptyRepliesEndWithoutTouchingTheDisk) {
  struct Case {
    // The first case ends at the input question, the second at the output question after a valid
    // input name.
    std::vector<std::string> replies;
  } cases[] = {{{""}}, {{"in.txt", ""}}};
  for (const Case& c : cases) {
    FakePlatform local;
    local.files.addFile("C:\\IN.TXT", "x\r\n");
    for (const std::string& reply : c.replies) {
      local.keyboard.typeText(reply);
      local.keyboard.typeKey(0x0D, 0x1C);
    }
    runtime::Runtime rt(local.services());
    EXPECT_EQ(rt.run(mainFlow), 0);
    EXPECT_FALSE(local.files.exists("C:\\OUT.TXT"));
    EXPECT_EQ(local.files.contents("C:\\IN.TXT"), "x\r\n");
    // An empty script proves that the flow got as far as the last reply and did not end before it.
    EXPECT_TRUE(local.keyboard.script.empty());
  }
}

TEST_F(MainFlowTest, OnlyASingleQuestionMarkLists) {
  fake.files.addFile("C:\\A.TXT", "");
  type("??");
  type("out.txt");
  type("1");
  // The key for the pause after an error report; without an error the flow does not ask for it.
  fake.keyboard.typeLateKey(' ');
  // "??" is taken as a name, and as a wildcard it cannot be opened.
  EXPECT_NE(run(), 0);
  // The output question directly below the first one shows that no listing was printed between
  // them. A listing would have taken row 5 and the rows after it, as in the next test.
  EXPECT_EQ(row(5), "OUT FILENAME.EXT : out.txt");
}

TEST_F(MainFlowTest, QuestionMarkListsTheCurrentDirectory) {
  fake.files.addFile("C:\\A.TXT", "");
  type("?");
  type("");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row(4), "IN FILENAME.EXT : ?");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "C:\\");
  // The name is filled up to eight columns before the extension: "A", seven blanks, then ".TXT".
  EXPECT_EQ(row(7), "A       .TXT");
  // Only the wording is compared, so the test does not depend on the number of free bytes.
  EXPECT_NE(row(8).find(" Bytes free"), std::string::npos);
  EXPECT_EQ(row(9), "");
  // After a listing the same question comes again, and the second, empty reply ends the run.
  EXPECT_EQ(row(10), "IN FILENAME.EXT :");
}

TEST_F(MainFlowTest, OutputNameReachingTheInputIsRefused) {
  fake.files.addFile("C:\\DOCS\\A.TXT", "keep\r\n");
  fake.files.setCurrentDirectory("C:\\DOCS");
  type("a.txt");
  type("a.txt");
  // The four names differ as text but reach the same file: the same spelling, other case, a path
  // up to the root and back into DOCS, and a full path with its drive. A comparison of the typed
  // strings alone would let the last two through.
  type("A.TXT");
  type("..\\docs\\a.txt");
  type("c:\\docs\\A.txt");
  type("");
  EXPECT_EQ(run(), 0);
  // Each refusal takes two rows, the question and the message, so the messages stand on rows 6, 8,
  // 10 and 12 and the fifth question on row 13.
  EXPECT_EQ(row(6), "OUT = IN");
  EXPECT_EQ(row(8), "OUT = IN");
  EXPECT_EQ(row(10), "OUT = IN");
  EXPECT_EQ(row(12), "OUT = IN");
  EXPECT_EQ(row(13), "OUT FILENAME.EXT :");
  EXPECT_EQ(fake.files.contents("C:\\DOCS\\A.TXT"), "keep\r\n");
}

TEST_F(MainFlowTest, ErrorEndsTheRunWithItsReportAndThePause) {
  type("missing.txt");
  type("out.txt");
  type("1");
  fake.keyboard.typeLateKey(' ');
  // The status of a run ended by an error is the error's number.
  EXPECT_EQ(run(), 53);
  EXPECT_EQ(row(8), "File not found in line No line number in module INDENTER at address 1A2F:012E");
  EXPECT_EQ(row(10), "Hit any key to return to system");
  EXPECT_FALSE(fake.files.exists("C:\\OUT.TXT"));
  // The late key is gone from the script, so the pause really waited for it and took it.
  EXPECT_TRUE(fake.keyboard.script.empty());
}

// The trial of the output name and an end before the first line is written destroy nothing:
// an existing output file keeps its bytes and attributes, whatever ends the run.
TEST(MainFlowOutputFile, ARunEndingBeforeItWritesLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    int status;
    // Cases that leave out the last two fields get an ordinary file on a writable disk, so the
    // failure comes from their replies.
    uint8_t attributes = 0;
    bool writeProtected = false;
  } cases[] = {
      {"missing input", {"missing.txt", "keep.txt", "4"}, 53},
      {"missing directory", {"nodir\\x.txt", "keep.txt", "4"}, 76},
      {"bad input name", {"...", "keep.txt", "4"}, 64},
      {"another drive", {"d:in.txt", "keep.txt", "4"}, 68},
      {"negative count", {"in.txt", "keep.txt", "-1"}, 5},
      {"count beyond 32,767", {"in.txt", "keep.txt", "1e9"}, 6},
      {"keyboard as the input", {"kybd:", "keep.txt", "4"}, 5},
      {"read-only output", {"in.txt", "keep.txt", "4"}, 75, platform::attribute::readOnly},
      // The trial delete's check finds no ordinary file of that name.
      {"hidden output", {"in.txt", "keep.txt", "4"}, 53, platform::attribute::hidden},
      {"write-protected disk", {"in.txt", "keep.txt", "4"}, 70, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    // The input exists in every case; a case about a missing input types another name.
    fake.files.addFile("C:\\IN.TXT", "a\r\n");
    fake.files.addFile("C:\\KEEP.TXT", "keep\r\n", c.attributes);
    fake.files.writeProtected = c.writeProtected;
    for (const std::string& reply : c.replies) {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
    fake.keyboard.typeLateKey(' ');
    runtime::Runtime rt(fake.services());
    EXPECT_EQ(rt.run(mainFlow), c.status);
    EXPECT_EQ(fake.files.contents("C:\\KEEP.TXT"), "keep\r\n");
    // The attributes are compared as well, since a file deleted and made again with the same bytes
    // could have lost them.
    EXPECT_EQ(fake.files.attributesOf("C:\\KEEP.TXT"), c.attributes);
  }
}

TEST(MainFlowOutputFile, ASuccessfulRunReplacesTheFileAnEmptyInputToo) {
  // The padded text has 9 bytes and the old file 19, so a file overwritten without being cut would
  // show its old tail. The empty input must leave an empty file, not the old one.
  for (const std::string& input : {std::string("a\r\n\r\n"), std::string()}) {
    FakePlatform fake;
    fake.files.addFile("C:\\IN.TXT", input);
    fake.files.addFile("C:\\OLD.TXT", "a longer old text\r\n");
    for (const char* reply : {"in.txt", "old.txt", "2"}) {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
    runtime::Runtime rt(fake.services());
    EXPECT_EQ(rt.run(mainFlow), 0);
    EXPECT_EQ(fake.files.contents("C:\\OLD.TXT"), input.empty() ? "" : "  a\r\n  \r\n");
  }
}

// The line on standard error names the file, as typed, whose open, reading, writing, closing
// or deletion failed, wherever in the flow that was.
TEST(MainFlowEndLine, NamesTheFileAnErrorCameFrom) {
  std::string many;
  // With one blank each, the 200 lines need 1,400 bytes in the output, more than the 600 bytes of
  // room in the "writing" case, so the disk fills during the conversion.
  for (int i = 0; i < 200; ++i) many += "line\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::string input;
    std::string line;
    uint8_t outAttributes = 0;
    std::size_t room = 1u << 20;
  } cases[] = {
      {"opening the input", {"nosuch.txt", "out.txt", "1"}, "a\r\n", "nosuch.txt: File not found (error 53)"},
      {"the trial open",
       {"in.txt", "Keep.Txt", "1"},
       "a\r\n",
       "Keep.Txt: Path/File access error (error 75)",
       platform::attribute::readOnly},
      {"the trial delete",
       {"in.txt", "keep.txt", "1"},
       "a\r\n",
       "keep.txt: File not found (error 53)",
       platform::attribute::hidden},
      {"the end test", {"kybd:", "out.txt", "1"}, "", "kybd:: Illegal function call (error 5)"},
      {"reading a line",
       {"in.txt", "out.txt", "1"},
       std::string(40000, 'x'),
       "in.txt: Illegal function call (error 5)"},
      {"writing", {"in.txt", "out.txt", "1"}, many, "out.txt: Disk full (error 61)", 0, 600},
      {"no file", {"in.txt", "out.txt", "-1"}, "a\r\n", "Illegal function call (error 5)"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files.addFile("C:\\IN.TXT", c.input);
    fake.files.addFile("C:\\KEEP.TXT", "keep\r\n", c.outAttributes);
    fake.files.room = c.room;
    // With both handles redirected, the replies come from the input handle, each ended by CR LF,
    // and the key script stays empty.
    fake.handles.inputIsConsole = false;
    fake.handles.outputIsConsole = false;
    for (const std::string& reply : c.replies) fake.handles.input += reply + "\r\n";
    runtime::Runtime rt(fake.services());
    EXPECT_NE(rt.run(mainFlow), 0) << c.what;
    // The whole text is compared, so a second line would fail the test. The name keeps the case it
    // was typed in, "kybd:" keeps its own colon before the separating one, and an error tied to no
    // file has no name in front.
    EXPECT_EQ(fake.handles.errorLines, "indenter: " + c.line + "\n") << c.what;
  }
}

// Replies given as arguments answer the first asking of their questions as typed replies
// would: shown after the prompt, and checked the same; what is asked again, and what is left
// over, comes from the keyboard.
TEST(MainFlowGivenReplies, AnswerTheirQuestionsAsTypedRepliesWould) {
  // A given reply belongs to its question, not to a queue. In "the input name again" the second
  // given name is refused, the repeated question takes "out.txt" from the keyboard, and the count
  // still takes the given "1".
  struct Case {
    const char* what;
    GivenReplies given;
    std::vector<std::string> typed;
    int status;
    std::vector<std::string> rows;  // from row 4
  } cases[] = {
      {"all three",
       {"in.txt", "out.txt", "2"},
       {},
       0,
       {"IN FILENAME.EXT : in.txt", "OUT FILENAME.EXT : out.txt", "LEADING # SPACEs : 2", "  a", "",
        "in.txt converted to out.txt"}},
      {"the rest typed",
       {"in.txt"},
       {"out.txt", "2"},
       0,
       {"IN FILENAME.EXT : in.txt", "OUT FILENAME.EXT : out.txt", "LEADING # SPACEs : 2", "  a"}},
      {"a listing, then asked again",
       {"?", "out.txt", "1"},
       {"in.txt"},
       0,
       {"IN FILENAME.EXT : ?", "", "C:\\", "IN      .TXT"}},
      {"the input name again",
       {"in.txt", "in.txt", "1"},
       {"out.txt"},
       0,
       {"IN FILENAME.EXT : in.txt", "OUT FILENAME.EXT : in.txt", "OUT = IN", "OUT FILENAME.EXT : out.txt",
        "LEADING # SPACEs : 1", " a"}},
      {"a bad count",
       {"in.txt", "out.txt", "abc"},
       {"3"},
       0,
       {"IN FILENAME.EXT : in.txt", "OUT FILENAME.EXT : out.txt", "LEADING # SPACEs : abc", "", "Redo from start",
        "LEADING # SPACEs : 3", "   a"}},
      {"an empty name", {""}, {}, 0, {"IN FILENAME.EXT :", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.files.addFile("C:\\IN.TXT", "a\r\n");
    for (const std::string& reply : c.typed) {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
    runtime::Runtime rt(fake.services());
    EXPECT_EQ(rt.run([&](runtime::Runtime& r) { mainFlowWith(r, c.given); }), c.status);
    // Only the rows listed are compared. The listing case stops before the row with the free
    // bytes, whose number is not fixed here.
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(fake.display.trimmedRow(static_cast<int>(4 + i)), c.rows[i]);
    // Every case ends with 0 and needs no key for a pause, so the script must hold exactly the
    // replies that were asked for again or never given.
    EXPECT_TRUE(fake.keyboard.script.empty());
  }
}

// With both standard handles redirected, a given reply shows in the transcript after its
// prompt, where a reply read from standard input does not.
TEST(MainFlowGivenReplies, ShowInARedirectedTranscript) {
  FakePlatform fake;
  fake.files.addFile("C:\\IN.TXT", "a\r\n");
  fake.handles.inputIsConsole = false;
  fake.handles.outputIsConsole = false;
  fake.handles.input = "out.txt\r\n1\r\n";
  runtime::Runtime rt(fake.services());
  EXPECT_EQ(rt.run([](runtime::Runtime& r) { mainFlowWith(r, {"in.txt"}); }), 0);
  std::string transcript = fake.handles.written();
  // Only the end of the transcript is compared, which leaves the head out. The output name and the
  // count come from standard input, so nothing follows their prompts.
  EXPECT_TRUE(transcript.ends_with(
      "\r\n\r\nIN FILENAME.EXT : in.txt\r\nOUT FILENAME.EXT : \r\nLEADING # SPACEs : \r\n a\r\n\r\n"
      "in.txt converted to out.txt\r\n"))
      << transcript;
}

// Every file whose padded lines are at most 32,767 bytes converts whole in the program's own
// store, whatever came before; a padded line beyond that is 5, never 14.
TEST(MainFlowLongLines, ConvertWholeInAnyOrderAndTooLongIsAnIllegalCall) {
  auto line = [](std::size_t n, char c) { return std::string(n, c) + "\r\n"; };
  auto lines = [&](int count, std::size_t n) {
    std::string text;
    // The letter changes from line to line, so bytes left over from the line before would show in
    // the output.
    for (int i = 0; i < count; ++i) text += line(n, static_cast<char>('a' + i % 26));
    return text;
  };
  // The limits meet in these cases: 32,766 bytes and 1 blank give 32,767 and pass, 2 blanks give
  // 32,768 and fail. A line of 32,767 bytes fails even with a count of 0, so a line as read may be
  // one byte shorter than a padded one.
  struct Case {
    const char* what;
    std::string input;
    const char* count;
    int status;
  } cases[] = {
      {"two of 32,766 in a row", lines(2, 32766), "0", 0},
      {"5,000 then 32,766", line(5000, 'a') + line(32766, 'b'), "0", 0},
      {"32,766 then 5,000 then 32,766", line(32766, 'a') + line(5000, 'b') + line(32766, 'c'), "0", 0},
      {"padded to 32,767, each after the last", lines(3, 32766), "1", 0},
      {"odd lengths padded to 32,767", lines(3, 32765), "2", 0},
      {"20 of 32,000 padded to 32,767", lines(20, 32000), "767", 0},
      {"short lines between long ones", line(32766, 'a') + line(1, 'b') + line(0, 'c') + line(32766, 'd'), "0", 0},
      {"padded to 32,768", line(10, 'a') + line(32766, 'b'), "2", 5},
      {"the most blanks beside the longest line", line(32766, 'a'), "32767", 5},
      {"a line of 32,767 after one of 32,766", line(32766, 'a') + line(32767, 'b'), "0", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.files.addFile("C:\\IN.TXT", c.input);
    for (const char* reply : {"in.txt", "out.txt", c.count}) {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
    fake.keyboard.typeLateKey(' ');
    runtime::Runtime rt(fake.services());
    EXPECT_EQ(rt.run(mainFlow), c.status);
    // For a failing case the status is all that is checked; lines before the failing one may
    // already be written.
    if (c.status != 0) continue;
    std::string blanks(static_cast<std::size_t>(std::stoi(c.count)), ' ');
    std::string expected;
    // Rebuilds the expected output line by line. Every input here ends with CR LF, so find always
    // succeeds, and stepping over those two bytes ends the loop exactly at the input's size.
    for (std::size_t at = 0; at < c.input.size();) {
      std::size_t end = c.input.find("\r\n", at);
      expected += blanks + c.input.substr(at, end - at) + "\r\n";
      at = end + 2;
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print both texts, which reach 655,380
    // bytes in the case of 20 lines.
    EXPECT_TRUE(fake.files.contents("C:\\OUT.TXT") == expected);
  }
}

// The keyboard of a host with no key pressed: a word of pending events that stays zero, so
// that every statement check finds nothing to do and the loop's shortcuts are taken.
class QuietKeyboard final : public platform::Keyboard {
 public:
  // Keeps a reference only, so the wrapped keyboard must outlive this object.
  explicit QuietKeyboard(platform::Keyboard& keys) : keys_(keys) {}
  bool keyWaiting() override { return keys_.keyWaiting(); }
  platform::Key takeKey() override { return keys_.takeKey(); }
  void discardTypedAhead() override { keys_.discardTypedAhead(); }
  void letKeysArrive(int milliseconds) override { keys_.letKeysArrive(milliseconds); }
  void waitForKeyOrEvent() override { keys_.waitForKeyOrEvent(); }
  void installInterception() override { keys_.installInterception(); }
  void removeInterception() override { keys_.removeInterception(); }
  platform::KeyboardEvent takeEvent() override { return keys_.takeEvent(); }
  // The one call that is not passed on. The caller gets the address of this object's own word, so
  // the object must also outlive the Runtime that reads it.
  const std::atomic<unsigned>* pendingEvents() const override { return &word_; }
  int terminationSignal() override { return keys_.terminationSignal(); }
  void setPaused(bool paused) override { keys_.setPaused(paused); }

 private:
  platform::Keyboard& keys_;
  std::atomic<unsigned> word_{0};
};

// A conversion whose statement checks find nothing pending writes what one whose every check
// runs in full writes: the same files, screen and status, for files that end in every way.
TEST(MainFlowQuietChecks, ConvertAsEveryCheckInFullDoes) {
  // The cases cover files that end in different ways and runs that fail. The Ctrl-Z text is split
  // into two literals because a "c" directly after \x1a would be read as another hex digit.
  struct Case {
    const char* what;
    std::string input;
    const char* count;
  } cases[] = {
      {"short and empty lines", "one\r\n\r\ntwo three\r\n\r\n\r\nfour\r\n", "3"},
      {"no line end at the end", "a\r\nb", "2"},
      {"a Ctrl-Z in the middle",
       "a\r\nb\r\n\x1a"
       "c\r\n",
       "1"},
      {"a host text file", "a\nb\n\nc\n", "4"},
      {"an empty file", "", "3"},
      {"a long line among short ones", "a\r\n" + std::string(20000, 'x') + "\r\nb\r\n", "5"},
      {"a count rounded at every pad", "a\r\nb\r\n", "2.5"},
      {"a count that overflows at the first pad", "a\r\nb\r\n", "40000"},
      {"a count that overflows, an empty file", "", "40000"},
      {"a line too long", "a\r\n" + std::string(32766, 'x') + "\r\n", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Run {
      int status;
      std::string output;
      std::vector<std::string> rows;
    };
    // Builds everything anew for each run, so the two runs differ in the keyboard alone.
    auto convert = [&](bool quiet) {
      FakePlatform fake;
      QuietKeyboard keys(fake.keyboard);
      fake.files.addFile("C:\\IN.TXT", c.input);
      for (const char* reply : {"in.txt", "out.txt", c.count}) {
        fake.keyboard.typeText(reply);
        fake.keyboard.typeKey(0x0D, 0x1C);
      }
      fake.keyboard.typeLateKey(' ');
      // The cast gives both arms a common type; the wrapper and the fake keyboard are related only
      // through platform::Keyboard.
      platform::Keyboard& keyboard = quiet ? static_cast<platform::Keyboard&>(keys) : fake.keyboard;
      const platform::Services services{fake.process, fake.handles, fake.display,
                                        keyboard,     fake.files,   fake.serialPorts};
      Run run;
      {
        // The inner block ends the Runtime before the results are read and before the keyboard
        // wrapper goes.
        runtime::Runtime rt(services);
        run.status = rt.run(mainFlow);
      }
      // A missing file is recorded as "(none)", so it cannot be taken for an empty one.
      run.output = fake.files.exists("C:\\OUT.TXT") ? fake.files.contents("C:\\OUT.TXT") : "(none)";
      for (int r = 1; r <= 25; ++r) run.rows.push_back(fake.display.trimmedRow(r));
      return run;
    };
    const Run plain = convert(false);
    const Run quiet = convert(true);
    // No status is written down in the table: the plain run is the measure, for failing cases too.
    EXPECT_EQ(quiet.status, plain.status);
    EXPECT_TRUE(quiet.output == plain.output);
    EXPECT_EQ(quiet.rows, plain.rows);
  }
}

TEST_F(MainFlowTest, BreakWhileTypingEndsAtOnce) {
  // No Enter follows, so only the break event can end the question. The typed "abc" stays on its
  // row with the break mark behind it.
  fake.keyboard.typeText("abc");
  fake.keyboard.queueEvent(platform::KeyboardEvent::breakKey);
  fake.keyboard.typeLateKey(' ');
  EXPECT_EQ(run(), 130);
  EXPECT_EQ(row(4), "IN FILENAME.EXT : abc*Break*");
  EXPECT_EQ(row(5), "Hit any key to return to system");
}

TEST(MainFlowAddressTest, TheBlanksAndTheJoinReportAddressesOfTheirOwn) {
  // Both cases end with error 5, so the address is the only part of the report that tells them
  // apart. The count -1 fails while the blanks are made; 2 blanks and 32,766 bytes fail at the
  // join, one byte over the limit.
  struct Case {
    std::string count;
    std::string line;
    std::string address;
  } cases[] = {
      {"-1", "x", "1A2F:0180"},                     // spaces of a negative count
      {"2", std::string(32766, 'x'), "1A2F:018A"},  // concat over 32,767 bytes
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.files.addFile("C:\\IN.TXT", c.line + "\r\n");
    for (const std::string& reply : {std::string("in.txt"), std::string("out.txt"), c.count}) {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
    fake.keyboard.typeLateKey(' ');
    runtime::Runtime rt(fake.services());
    EXPECT_EQ(rt.run(mainFlow), 5) << c.count;
    std::string screen;
    // The report is 84 characters long and can break within the address. Joining the untrimmed
    // rows brings the two parts together again and keeps blanks at the end of a row, so one search
    // finds it.
    for (int r = 1; r <= 25; ++r) screen += fake.display.rowText(r);  // the report wraps
    EXPECT_NE(screen.find("Illegal function call in line No line number in module INDENTER at address " + c.address),
              std::string::npos)
        << screen;
  }
}

}  // namespace
}  // namespace indenter::app
