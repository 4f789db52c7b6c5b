// Whole runs of the built program with standard input and output redirected, compared
// byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace indenter::testing {
namespace {

const std::string askIn = "IN FILENAME.EXT : \r\n";
const std::string askOut = "OUT FILENAME.EXT : \r\n";
const std::string askCount = "LEADING # SPACEs : \r\n";
const std::string redo = "\r\nRedo from start\r\n";

std::string location(const std::string& address) {
  return " in line No line number in module INDENTER at address " + address + "\r\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramRun run(const std::string& input) { return runProgram(dir.path(), input); }
  ScratchDirectory dir;
};

TEST_F(ProgramTest, EmptyFirstReplyEndsAtOnce) {
  ProgramRun r = run("\r\n");
  EXPECT_EQ(r.output, head + askIn);
  EXPECT_EQ(r.status, 0);
}

TEST_F(ProgramTest, LinuxLineEndsInTheReplyFileWorkAsWell) {
  dir.write("a.txt", "one\r\ntwo\r\n");
  ProgramRun r = run("a.txt\nb.txt\n3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, head + askIn + askOut + askCount + "   one\r\n   two\r\n\r\na.txt converted to b.txt\r\n");
  EXPECT_EQ(dir.read("b.txt"), "   one\r\n   two\r\n");
}

TEST_F(ProgramTest, ConvertsTheReadingEdgeCasesByteForByte) {
  std::string long255(255, 'x');
  std::string long256(256, 'y');
  std::string longest(32766, 'z');
  struct Case {
    const char* name;
    std::string input;
    std::string converted;
  } cases[] = {
      {"LF inside a CR LF file is data", "a\nb\r\nc\r\n", " a\nb\r\n c\r\n"},
      {"CR after LF is data", "a\n\rb\r\nc\r\n", " a\n\rb\r\n c\r\n"},
      {"CR only", "a\rb\r", " a\r\n b\r\n"},
      {"CR CR LF", "a\r\r\nb", " a\r\n \r\n b\r\n"},
      {"Ctrl-Z ends the data",
       "a\r\n\x1A"
       "b\r\n",
       " a\r\n"},
      {"NUL bytes are left out", std::string("a\0b\r\n", 5), " ab\r\n"},
      {"high bytes", "\x80\xFF\xE1\r\n", " \x80\xFF\xE1\r\n"},
      {"no last line end", "a\r\nb", " a\r\n b\r\n"},
      {"empty line", "\r\n", " \r\n"},
      {"255 bytes", long255 + "\r\n", " " + long255 + "\r\n"},
      {"256 bytes", long256 + "\r\n", " " + long256 + "\r\n"},
      {"32,766 bytes", longest + "\r\n", " " + longest + "\r\n"},
  };
  for (const Case& c : cases) {
    dir.write("in.txt", c.input);
    ProgramRun r = run("in.txt\r\nout.txt\r\n1\r\n");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(dir.read("out.txt"), c.converted) << c.name;
  }
}

// A file written on Linux ends its lines with LF alone, and one edited on both systems mixes
// LF and CR LF: with a bare LF, and no fewer of them than CR LF pairs, it converts line by line
// and its lines are written back with LF. Any other file keeps the DOS rules and CR LF.
TEST_F(ProgramTest, HostTextFilesConvertLineByLineAndKeepTheirLineEnds) {
  std::string manyA;
  std::string manyAConverted;
  for (int i = 0; i < 40000; ++i) {
    manyA += "a\n";
    manyAConverted += "  a\n";
  }
  std::string big;
  std::string bigConverted;
  for (int i = 0; big.size() < 150000; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 80), '.');
    big += line + "\n";
    bigConverted += "  " + line + "\n";
  }
  struct Case {
    const char* name;
    std::string input;
    std::string count;
    std::string converted;
  } cases[] = {
      {"mostly LF with one CR LF", "line1\nline2\r\nline3\nline4\n", "4",
       "    line1\n    line2\n    line3\n    line4\n"},
      {"a first line with CR LF, the rest LF", "one\r\ntwo\nthree\n", "2", "  one\n  two\n  three\n"},
      {"as many bare LFs as CR LFs", "a\r\nb\nc\r\nd\n", "2", "  a\n  b\n  c\n  d\n"},
      {"a CR LF file with one LF inside a line", "a\r\nb\nc\r\nd\r\n", "2", "  a\r\n  b\nc\r\n  d\r\n"},
      {"CR only", "a\rb\r", "2", "  a\r\n  b\r\n"},
      {"an LF file with 0 blanks", "#!/bin/sh\ncd /tmp\n\n\tls\n", "0", "#!/bin/sh\ncd /tmp\n\n\tls\n"},
      {"a last line without its LF gets one", "x\ny", "0", "x\ny\n"},
      {"LF ends the line, NUL is left out", std::string("one\n\ntwo\0x\nthree", 17), "2",
       "  one\n  \n  twox\n  three\n"},
      {"a late CR LF is one line end", manyA + "b\r\nc\rd", "2", manyAConverted + "  b\n  c\n  d\n"},
      {"a CR ends a line in a host text file", "A\rB\nC\n", "2", "  A\n  B\n  C\n"},
      {"150 KB of LF lines", big, "2", bigConverted},
  };
  for (const Case& c : cases) {
    dir.write("in.txt", c.input);
    ProgramRun r = run("in.txt\nout.txt\n" + c.count + "\n");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(dir.read("out.txt") == c.converted) << c.name;
  }
  // The echo on redirected standard output keeps CR LF.
  dir.write("in.txt", "one\ntwo\n");
  ProgramRun r = run("in.txt\nout.txt\n1\n");
  EXPECT_EQ(r.output, head + askIn + askOut + askCount + " one\r\n two\r\n\r\nin.txt converted to out.txt\r\n");
}

TEST_F(ProgramTest, ALicenseTextOfThisMachineConvertsLineByLine) {
  std::filesystem::path license = "/usr/share/common-licenses/GPL-3";
  if (!std::filesystem::exists(license)) GTEST_SKIP() << license << " is not on this machine";
  std::ifstream in(license, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(text.find('\r'), std::string::npos);
  std::string converted;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    converted += "    " + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  dir.write("license", text);
  ProgramRun r = run("license\nout.txt\n4\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("out.txt") == converted);
}

TEST_F(ProgramTest, LongLinesConvertWholeInAnyOrder) {
  std::string line32000(32000, 'w');
  std::string many;
  for (int i = 0; i < 300; ++i) many += line32000 + "\r\n";
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"two of 32,766 in a row", std::string(32766, 'a') + "\r\n" + std::string(32766, 'b') + "\r\n"},
      {"5,000 then 32,766", std::string(5000, 'a') + "\r\n" + std::string(32766, 'b') + "\r\n"},
      {"300 of 32,000", many},
  };
  for (const Case& c : cases) {
    dir.write("in.txt", c.input);
    ProgramRun r = run("in.txt\nout.txt\n0\n");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(dir.read("out.txt") == c.input) << c.name;
  }
}

TEST_F(ProgramTest, LineOfTheLongestLengthPlusOneIsAnIllegalCall) {
  dir.write("in.txt", std::string(32767, 'z') + "\r\n");
  ProgramRun r = run("in.txt\r\nout.txt\r\n0\r\n");
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.output.find("Illegal function call" + location("1A2F:016C")), std::string::npos);
}

TEST_F(ProgramTest, EmptyInputFileGivesAnEmptyOutputFileAndTheSummary) {
  dir.write("in.txt", "");
  ProgramRun r = run("in.txt\r\nout.txt\r\n-4\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, head + askIn + askOut + askCount + "\r\nin.txt converted to out.txt\r\n");
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST_F(ProgramTest, FailuresEndWithTheReportAndTheErrorsNumber) {
  dir.write("in.txt", "a\r\n");
  struct Case {
    const char* name;
    std::string replies;
    int status;
    std::string text;
  } cases[] = {
      {"missing input file", "nothere.txt\r\nout.txt\r\n1\r\n", 53, "File not found"},
      {"missing directory", "nodir\\x.txt\r\nout.txt\r\n1\r\n", 76, "Path not found"},
      {"negative count", "in.txt\r\nout.txt\r\n-1\r\n", 5, "Illegal function call"},
      {"count beyond 32,767", "in.txt\r\nout.txt\r\n40000\r\n", 6, "Overflow"},
      {"wildcard in the output name", "in.txt\r\nout*.txt\r\n1\r\n", 64, "Bad file name"},
      {"an output name of dots only", "in.txt\r\n...\r\n1\r\n", 64, "Bad file name"},
      {"input ends inside the replies", "in.txt\r\nout", 62, "Input past end of file"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run(c.replies);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.output.find("\r\n" + std::string(c.text) + " in line No line number in module INDENTER at address "),
              std::string::npos)
        << c.name << ": " << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - 2), "\r\n") << c.name;
  }
  EXPECT_EQ(dir.read("in.txt"), "a\r\n");
}

// A working directory removed under the program: the first name it resolves raises "Device
// unavailable" (68), and nothing happens anywhere else: the root does not stand in for it.
TEST_F(ProgramTest, ARemovedWorkingDirectoryIsDeviceUnavailable) {
  std::filesystem::create_directories(dir.path() / "gone");
  dir.write("replies", "?\n\n");
  dir.write("convert", "/in.txt\nindenter-removed-cwd.txt\n1\n");
  for (const char* replies : {"replies", "convert"}) {
    std::string command = "cd '" + (dir.path() / "gone").string() +
                          "' && rmdir ../gone && exec '" INDENTER_BINARY "' < ../" + replies +
                          " > ../output 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 68) << replies;
    EXPECT_NE(dir.read("output").find("Device unavailable in line No line number"), std::string::npos)
        << dir.read("output");
    EXPECT_EQ(dir.read("output").find("Bytes free"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("/indenter-removed-cwd.txt"));
    std::filesystem::create_directories(dir.path() / "gone");
  }
}

TEST_F(ProgramTest, MissingInputLeavesNoOutputFile) {
  ProgramRun r = run("nothere.txt\r\nout.txt\r\n1\r\n");
  EXPECT_EQ(r.status, 53);
  EXPECT_FALSE(dir.exists("out.txt"));
}

// How an output name can reach an existing host file: as typed, by its alias, in another
// letter case, through a symbolic link. `host` is the entry that holds the bytes.
struct OutputReach {
  const char* what;
  std::string typed;
  std::string host;
  std::string link;  // the name typed, where it is a link to `host`
};

const OutputReach outputReaches[] = {
    {"as typed", "k.txt", "k.txt", ""},
    {"by its alias", "MYNOTE~1.MAR", "my notes.markdown", ""},
    {"in another case", "notes.txt", "Notes.TXT", ""},
    {"through a link", "link.txt", "target.txt", "link.txt"},
};

void placeOutput(const ScratchDirectory& dir, const OutputReach& reach, const std::string& bytes) {
  dir.write(reach.host, bytes);
  if (!reach.link.empty()) std::filesystem::create_symlink(reach.host, dir.path() / reach.link);
}

std::set<std::string> entries(const ScratchDirectory& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  return names;
}

// A run that ends before it has written a line leaves the user's file as it was, however the
// name reaches it: the trial neither empties nor deletes it.
TEST_F(ProgramTest, ARunEndingBeforeItWritesLeavesAnExistingOutputFileAsItWas) {
  struct Case {
    const char* what;
    std::string in;
    std::string count;
    int status;
    bool readOnly = false;
  } cases[] = {
      {"missing input", "nosuch.txt", "4", 53},
      {"missing directory", "nodir\\x.txt", "4", 76},
      {"bad input name", "...", "4", 64},
      {"another drive", "d:in.txt", "4", 68},
      {"negative count", "in.txt", "-1", 5},
      {"count beyond 32,767", "in.txt", "1e9", 6},
      {"read-only output", "in.txt", "4", 75, true},
  };
  for (const OutputReach& reach : outputReaches) {
    for (const Case& c : cases) {
      ScratchDirectory local;
      local.write("in.txt", "a\n");
      placeOutput(local, reach, "keep\n");
      if (c.readOnly) std::filesystem::permissions(local.path() / reach.host, std::filesystem::perms::owner_read);
      std::set<std::string> before = entries(local);
      ProgramRun r = runProgram(local.path(), c.in + "\n" + reach.typed + "\n" + c.count + "\n");
      EXPECT_EQ(r.status, c.status) << reach.what << ", " << c.what;
      EXPECT_EQ(local.read(reach.host), "keep\n") << reach.what << ", " << c.what;
      EXPECT_EQ(entries(local), before) << reach.what << ", " << c.what;
    }
  }
}

// Runs started together onto one output file never write it at once: a run holds the file it
// writes, and one that meets another's hold ends with "Permission denied" (70), leaving it as it
// was. The file is always one run's whole output, and no run fails otherwise, whether the
// file is there before or the runs make it.
TEST_F(ProgramTest, RunsStartedTogetherOntoOneFileNeverMixIt) {
  const std::string small = "one\ntwo\nthree\n";
  std::string large;
  for (int i = 0; i < 40000; ++i) large += "line " + std::to_string(i) + " of the large input\n";
  dir.write("small.txt", small);
  dir.write("large.txt", large);
  auto padded = [](const std::string& text, int count) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at) + 1;
      out += std::string(static_cast<std::size_t>(count), ' ') + text.substr(at, end - at);
      at = end;
    }
    return out;
  };
  constexpr int runsPerRound = 6;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round the runs also race to make the file.
    if (round % 2 == 0) std::filesystem::remove(dir.path() / "out.txt");
    std::vector<std::vector<std::string>> arguments;
    std::vector<std::string> expected;
    for (int i = 0; i < runsPerRound; ++i) {
      const bool big = (i + round) % 2 == 0;
      arguments.push_back({big ? "large.txt" : "small.txt", "out.txt", std::to_string(i + 1)});
      expected.push_back(padded(big ? large : small, i + 1));
    }
    std::vector<ProgramRun> runs = runProgramsTogether(dir.path(), arguments);
    const std::string result = dir.read("out.txt");
    int succeeded = 0;
    bool oneRunsWhole = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string& shown = runs[i].output;
      EXPECT_TRUE(runs[i].status == 0 || runs[i].status == 70)
          << i << ": " << runs[i].status << " " << runs[i].errors
          << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 80));
      if (runs[i].status != 0) {
        if (runs[i].status == 70) {
          EXPECT_EQ(runs[i].errors, "indenter: out.txt: Permission denied (error 70)\n") << i;
        }
        continue;
      }
      ++succeeded;
      oneRunsWhole = oneRunsWhole || result == expected[i];
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_TRUE(oneRunsWhole) << "the file is no run's whole output: " << result.size() << " bytes";
    EXPECT_EQ(entries(dir), (std::set<std::string>{"large.txt", "out.txt", "small.txt"}));
  }
}

// A run that succeeds writes the host file the name reaches, in place: it keeps its long name,
// its letter case and its links.
TEST_F(ProgramTest, OutputIntoAnExistingFileWritesThatHostFile) {
  for (const OutputReach& reach : outputReaches) {
    ScratchDirectory local;
    local.write("in.txt", "a\n");
    placeOutput(local, reach, "an older and longer text\n");
    std::set<std::string> before = entries(local);
    struct stat was {};
    ASSERT_EQ(stat((local.path() / reach.host).c_str(), &was), 0);
    ProgramRun r = runProgram(local.path(), "in.txt\n" + reach.typed + "\n2\n");
    EXPECT_EQ(r.status, 0) << reach.what;
    EXPECT_EQ(local.read(reach.host), "  a\n") << reach.what;
    EXPECT_EQ(entries(local), before) << reach.what;
    struct stat is {};
    ASSERT_EQ(stat((local.path() / reach.host).c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino) << reach.what;
    if (!reach.link.empty()) {
      EXPECT_TRUE(std::filesystem::is_symlink(local.path() / reach.link));
    }
  }
}

// An existing output file past 4 GiB (a sparse one) is kept by a run that ends before it
// writes and replaced by a conversion, which ends with its summary.
TEST_F(ProgramTest, AnExistingOutputFilePast4GiBIsKeptOrReplacedAsAnyOther) {
  constexpr std::uintmax_t past = (std::uintmax_t{5} << 30) + 7;
  dir.write("in.txt", "one\r\ntwo\r\n");
  dir.write("big.out", "");
  std::filesystem::resize_file(dir.path() / "big.out", past);
  ProgramRun kept = run("in.txt\r\nbig.out\r\n-1\r\n");
  EXPECT_EQ(kept.status, 5);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "big.out"), past);
  ProgramRun replaced = run("in.txt\r\nbig.out\r\n3\r\n");
  EXPECT_EQ(replaced.status, 0) << replaced.errors;
  EXPECT_EQ(replaced.output,
            head + askIn + askOut + askCount + "   one\r\n   two\r\n\r\nin.txt converted to big.out\r\n");
  EXPECT_EQ(dir.read("big.out"), "   one\r\n   two\r\n");
}

// A run that ends by an error before it writes a line removes the output file it made
// itself, so that nothing is left behind; the replies given as arguments or read.
TEST_F(ProgramTest, ARunEndingBeforeItWritesLeavesNoOutputFileItMade) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string replies;
    int status;
  } cases[] = {
      {"negative count", {}, "in.txt\nnew.out\n-1\n", 5},
      {"count beyond 32,767", {"in.txt", "new.out", "40000"}, "", 6},
      {"missing input", {}, "nosuch.txt\nnew.out\n4\n", 53},
  };
  for (const Case& c : cases) {
    ScratchDirectory local;
    local.write("in.txt", "a\n");
    std::set<std::string> before = entries(local);
    ProgramRun r = runProgram(local.path(), c.replies, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(entries(local), before) << c.what;
  }
}

// A script's last reply often lacks its newline: it is a reply all the same. Only an end right
// after a line end is the end of the replies.
TEST_F(ProgramTest, ALastReplyWithoutItsNewlineIsAReply) {
  dir.write("in.txt", "a\n");
  for (const char* replies : {"in.txt\nout.txt\n4", "in.txt\r\nout.txt\r\n4", "in.txt\nout.txt\n4\n"}) {
    ProgramRun r = run(replies);
    EXPECT_EQ(r.status, 0) << replies;
    EXPECT_EQ(r.output, head + askIn + askOut + askCount + "    a\r\n\r\nin.txt converted to out.txt\r\n") << replies;
    EXPECT_EQ(dir.read("out.txt"), "    a\n") << replies;
    EXPECT_EQ(r.errors, "") << replies;
  }
  ProgramRun cut = run("in.txt\nout");
  EXPECT_EQ(cut.status, 62);
  EXPECT_EQ(cut.output.rfind(head + askIn + askOut + askCount + "Input past end of file in line", 0), 0u) << cut.output;
}

TEST_F(ProgramTest, RefusedNumberReplyIsAskedAgain) {
  dir.write("in.txt", "a\r\n");
  ProgramRun r = run("in.txt\r\nout.txt\r\nabc\r\n1e99\r\n1\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, head + askIn + askOut + askCount + redo + askCount + "\r\nOverflow" + redo + askCount +
                          " a\r\n\r\nin.txt converted to out.txt\r\n");
}

TEST_F(ProgramTest, OutputNameThatIsTheInputIsRefused) {
  dir.write("a.txt", "keep\r\n");
  for (const char* same : {"a.txt", "A.TXT", ".\\a.txt", "C:a.txt"}) {
    ProgramRun r = run(std::string("a.txt\r\n") + same + "\r\n\r\n");
    EXPECT_EQ(r.status, 0) << same;
    EXPECT_EQ(r.output, head + askIn + askOut + "OUT = IN\r\n" + askOut) << same;
    EXPECT_EQ(dir.read("a.txt"), "keep\r\n") << same;
  }
}

TEST_F(ProgramTest, QuestionMarkListsTheDirectoryAndAsksAgain) {
  dir.write("a.txt", "");
  ProgramRun r = run("?\r\n\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind(head + askIn + "\r\n", 0), 0u);
  EXPECT_NE(r.output.find("A       .TXT"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" Bytes free\r\n\r\n" + askIn), std::string::npos);
}

TEST_F(ProgramTest, SignalsReachAProgramThatWaitsForRedirectedInput) {
  struct Case {
    int signal;
    int status;
    std::string tail;
    std::string errors;
  } cases[] = {
      {SIGINT, 130, askOut.substr(0, askOut.size() - 2) + "*Break*", "indenter: interrupted\n"},
      {SIGTERM, 128 + SIGTERM, askOut.substr(0, askOut.size() - 2), "indenter: ended by SIGTERM\n"},
      {SIGHUP, 128 + SIGHUP, askOut.substr(0, askOut.size() - 2), "indenter: ended by SIGHUP\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgramUntil(dir.path(), "in.txt\n", "OUT FILENAME", c.signal);
    EXPECT_EQ(r.status, c.status) << c.signal;
    EXPECT_EQ(r.output, head + askIn + c.tail) << c.signal;
    EXPECT_EQ(r.errors, c.errors) << c.signal;
  }
}

// A script sees how a run ended on standard error; standard output is the transcript alone.
TEST_F(ProgramTest, StandardErrorTellsHowARunEnded) {
  dir.write("in.txt", "a\n");
  struct Case {
    std::string replies;
    int status;
    std::string errors;
  } cases[] = {
      {"in.txt\nout.txt\n1\n", 0, ""},
      {"nosuch.txt\nout.txt\n1\n", 53, "indenter: nosuch.txt: File not found (error 53)\n"},
      {"in.txt\nout*.txt\n1\n", 64, "indenter: out*.txt: Bad file name (error 64)\n"},
      {"in.txt\nout.txt\n-1\n", 5, "indenter: Illegal function call (error 5)\n"},
      {"in.txt\nout", 62, "indenter: Input past end of file (error 62)\n"},
      // A question asked again after a refused reply tells the refusal when the replies end.
      {"in.txt\nin.txt\n", 62, "indenter: OUT = IN: Input past end of file (error 62)\n"},
      {"in.txt\nout.txt\nabc\n", 62, "indenter: Redo from start: Input past end of file (error 62)\n"},
      {"in.txt\nout.txt\n1e99\n", 62, "indenter: Redo from start: Input past end of file (error 62)\n"},
      {"in.txt\nin.txt\nout.txt\n", 62, "indenter: Input past end of file (error 62)\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run(c.replies);
    EXPECT_EQ(r.status, c.status) << c.replies;
    EXPECT_EQ(r.errors, c.errors) << c.replies;
    EXPECT_EQ(r.output.find("indenter: "), std::string::npos) << c.replies;
  }
  // The same after a reply given as an argument.
  ProgramRun given = runProgram(dir.path(), "", {"in.txt", "in.txt", "4"});
  EXPECT_EQ(given.status, 62);
  EXPECT_EQ(given.errors, "indenter: OUT = IN: Input past end of file (error 62)\n");
}

// A break or a termination while the conversion waits, before a line is written, leaves the
// output file as it was.
TEST_F(ProgramTest, AnEndBySignalBeforeTheFirstLineLeavesTheOutputFile) {
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    dir.write("k.txt", "keep\n");
    ProgramRun r = runProgramUntil(dir.path(), "fifo\nk.txt\n0\n", askCount, signal);
    EXPECT_EQ(r.status, signal == SIGINT ? 130 : 128 + signal) << signal;
    EXPECT_EQ(dir.read("k.txt"), "keep\n") << signal;
  }
}

// Standard output that cannot be written: the echo stops, the conversion goes to its end, and
// the run fails with status 1 and the reason on standard error, unless an error ended it. A
// reader that has gone away (a closed pipe) only stops the echo.
TEST_F(ProgramTest, ATranscriptThatCannotBeWrittenFailsTheRunButNotTheConversion) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  std::string lines, converted;
  for (int i = 0; i < 30000; ++i) {
    lines += "line " + std::to_string(i) + "\n";
    converted += "  line " + std::to_string(i) + "\n";
  }
  dir.write("in.txt", lines);
  dir.write("convert", "in.txt\nout.txt\n2\n");
  dir.write("missing", "nosuch.txt\nout.txt\n2\n");
  const std::string full = "indenter: standard output: No space left on device\n";
  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string errors;
  } cases[] = {
      {"a full device", "'" INDENTER_BINARY "' < convert > /dev/full 2> err", 1, full},
      {"a full device and an error", "'" INDENTER_BINARY "' < missing > /dev/full 2> err", 53,
       "indenter: nosuch.txt: File not found (error 53)\n" + full},
      {"a closed pipe", "'" INDENTER_BINARY "' < convert 2> err | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}", 0,
       ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.path() / "out.txt");
    // The command's own quotes, inside bash -c '...'.
    std::string quoted;
    for (char ch : c.command) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    std::string command = "cd '" + dir.path().string() + "' && bash -c '" + quoted + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    EXPECT_EQ(dir.read("err"), c.errors) << c.what;
    if (c.status != 53) {
      EXPECT_TRUE(dir.read("out.txt") == converted) << c.what;
    }
  }
}

// A small file system that fills: the transcript is a prefix of what it would have been.
TEST_F(ProgramTest, ATranscriptOnAFullDiskIsAPrefixAndTheRunFails) {
  std::filesystem::path point = dir.path() / "small";
  std::filesystem::create_directories(point);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + point.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // An LF file comes back with LF; the transcript keeps CR LF.
  std::string lines, converted, echoed;
  for (int i = 0; i < 20000; ++i) {
    lines += "line " + std::to_string(i) + "\n";
    converted += " line " + std::to_string(i) + "\n";
    echoed += " line " + std::to_string(i) + "\r\n";
  }
  dir.write("in.txt", lines);
  dir.write("convert", "in.txt\nout.txt\n1\n");
  std::string command = "cd '" + dir.path().string() + "' && '" INDENTER_BINARY "' < convert > small/transcript 2> err";
  int status = std::system(command.c_str());
  std::string transcript = dir.read("small/transcript");
  std::system(("umount '" + point.string() + "'").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(dir.read("err"), "indenter: standard output: No space left on device\n");
  EXPECT_TRUE(dir.read("out.txt") == converted);
  std::string whole = head + askIn + askOut + askCount + echoed + "\r\nin.txt converted to out.txt\r\n";
  EXPECT_LT(transcript.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(transcript));
}

// A named pipe as the input file waits for its writer, however late it comes.
TEST_F(ProgramTest, NamedPipeAsInputWaitsForItsWriter) {
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // long after the open
    int fd = -1;
    // Opening for writing succeeds once the program holds the reading end.
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      fd = open((dir.path() / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "one\r\n", 5), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(fd, "two\r\n", 5), 5);
    close(fd);
  });
  ProgramRun r = run("fifo\nout.txt\n1\n");
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("out.txt"), " one\r\n two\r\n");
  EXPECT_EQ(r.output, head + askIn + askOut + askCount + " one\r\n two\r\n\r\nfifo converted to out.txt\r\n");
}

TEST_F(ProgramTest, BreakAndTerminationEndTheWaitForANamedPipesWriter) {
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    int signal;
    int status;
    std::string tail;
  } cases[] = {
      {SIGINT, 130, "*Break*"},
      {SIGTERM, 128 + SIGTERM, ""},
      {SIGHUP, 128 + SIGHUP, ""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgramUntil(dir.path(), "fifo\nout.txt\n0\n", askCount, c.signal);
    EXPECT_EQ(r.status, c.status) << c.signal;
    EXPECT_EQ(r.output, head + askIn + askOut + askCount + c.tail) << c.signal;
    // The output file that the run made and wrote nothing to goes with it.
    EXPECT_FALSE(dir.exists("out.txt")) << c.signal;
  }
}

// Feeds the named pipe `fifo` with `block` again and again until its reader goes.
class EndlessWriter {
 public:
  EndlessWriter(std::filesystem::path fifo, std::string block)
      : thread_([fifo = std::move(fifo), block = std::move(block)] {
          // The reader's going shows as EPIPE, not as a signal that ends the tests.
          sigset_t pipeSignal;
          sigemptyset(&pipeSignal);
          sigaddset(&pipeSignal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
          int fd = -1;
          for (int i = 0; i < 1000 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (fd < 0) return;
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          while (write(fd, block.data(), block.size()) > 0) {
          }
          close(fd);
        }) {}
  ~EndlessWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

// Inputs that never end: a device whose NULs the reading rules leave out, so that its one
// line never ends, and a named pipe fed without end, with NULs or with lines. A termination
// or a break ends the run at once, and the output file holds whole lines only.
TEST_F(ProgramTest, EndlessInputEndsAtATerminationOrABreak) {
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Input {
    const char* name;
    std::string fed;  // what the named pipe is fed with, again and again; empty for the device
    std::string line;
  } inputs[] = {
      {"/dev/zero", "", ""},
      {"fifo", std::string(65536, '\0'), ""},
      {"fifo", "line\r\n", "  line\r\n"},
  };
  for (const Input& input : inputs) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
      std::filesystem::remove(dir.path() / "out.txt");
      std::optional<EndlessWriter> writer;
      if (!input.fed.empty()) writer.emplace(dir.path() / "fifo", input.fed);
      std::string replies = std::string(input.name) + "\nout.txt\n2\n";
      // Once the output file is open the program reads its input for good.
      ProgramRun r = runProgramUntil(
          dir.path(), replies, [&](const std::string&) { return dir.exists("out.txt"); }, signal,
          std::chrono::milliseconds(200));
      std::string what = std::string(input.name) + " " + input.fed.substr(0, 4) + " signal " + std::to_string(signal);
      if (signal == SIGINT)
        EXPECT_TRUE(r.output.ends_with("*Break*")) << what;
      else
        EXPECT_EQ(r.status, 128 + signal) << what;
      // A signal that came before the output file was opened leaves none.
      std::string out = dir.read("out.txt");
      if (input.line.empty()) {
        EXPECT_EQ(out, "") << what;
      } else {
        std::string whole;
        while (whole.size() < out.size()) whole += input.line;
        EXPECT_TRUE(out == whole) << what;
      }
    }
  }
}

// /dev/urandom reads by the same rules as any file: the first Ctrl-Z ends its data, so the run
// ends by itself, its NULs left out.
TEST_F(ProgramTest, RandomBytesEndAtTheirFirstCtrlZ) {
  ProgramRun r = run("/dev/urandom\nout.txt\n2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.output.ends_with("\r\n/dev/urandom converted to out.txt\r\n"));
  std::string out = dir.read("out.txt");
  EXPECT_EQ(out.find('\x1A'), std::string::npos);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  // Its line ends are CR LF or, when its first 64 KiB read as host text, LF.
  EXPECT_TRUE(out.empty() || (out.starts_with("  ") && out.ends_with("\n")));
}

// A break that comes just as the program starts to wait for its next reply is acted on,
// wherever it falls: before the last statement check, between it and the wait, or in it.
TEST_F(ProgramTest, BreakAtAnyMomentOfAReplyWaitIsNotLost) {
  std::mt19937 random(8);
  for (int i = 0; i < 40; ++i) {
    auto settle = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
    // The first reply is there already: the program goes on to the wait for the second.
    ProgramRun r = runProgramUntil(dir.path(), "in.txt\n", "IN FILENAME", SIGINT, settle);
    EXPECT_EQ(r.status, 130) << "settle " << settle.count();
    EXPECT_TRUE(r.output.ends_with("*Break*")) << r.output;
  }
}

// Standard output a pipe that nobody reads: a termination still ends the run at once, with
// every line written to the output file whole.
TEST_F(ProgramTest, TerminationWhileStandardOutputIsAFullPipe) {
  std::string lines, expected;
  for (int i = 0; i < 200000; ++i) {
    lines += "line " + std::to_string(i) + "\r\n";
    expected += "  line " + std::to_string(i) + "\r\n";
  }
  dir.write("in.txt", lines);
  for (int signal : {SIGTERM, SIGHUP}) {
    ProgramRun r = runProgramIntoPipe(dir.path(), "in.txt\nout.txt\n2\n", signal);
    EXPECT_EQ(r.status, 128 + signal);
    std::string out = dir.read("out.txt");
    ASSERT_LT(out.size(), expected.size());
    EXPECT_EQ(out, expected.substr(0, out.size()));
    if (!out.empty()) {
      EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    }
  }
}

// Standard error that nobody reads holds the run's last line only until a termination: the
// run then ends with the status it had.
TEST_F(ProgramTest, TerminationWhileStandardErrorIsAFullPipe) {
  dir.write("replies.txt", "missing.txt\nout.txt\n1\n");
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  fcntl(errors[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(errors[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(errors[1], F_SETFL, 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int in = open((dir.path() / "replies.txt").c_str(), O_RDONLY);
    int out = open((dir.path() / "transcript.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errors[1], 2);
    close(errors[0]);
    setsid();
    execl(INDENTER_BINARY, INDENTER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  close(errors[1]);
  // Until the run is over but for its line on standard error, which comes after the transcript.
  for (int i = 0; i < 1000 && !dir.exists("transcript.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 1000 && dir.read("transcript.txt").find("File not found") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(errors[0]);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 53) << status;
}

// A file-size limit (ulimit -f) is a full disk: 61 and its report, not a killed process.
TEST_F(ProgramTest, FileSizeLimitIsADiskFull) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  dir.write("in.txt", lines);
  rlimit found{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &found), 0);
  rlimit limited = found;
  limited.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Standard output is a pipe here, so only the output file meets the limit.
  ProgramRun r = runProgramIntoPipe(dir.path(), "in.txt\nout.txt\n0\n", 0);
  setrlimit(RLIMIT_FSIZE, &found);
  EXPECT_EQ(r.status, 61);
  EXPECT_NE(r.output.find("Disk full" + location("1A2F:01A0")), std::string::npos) << r.output.substr(0, 200);
  std::string out = dir.read("out.txt");
  EXPECT_LE(out.size(), limited.rlim_cur);
  EXPECT_EQ(out, lines.substr(0, out.size()));
}

}  // namespace
}  // namespace indenter::testing
