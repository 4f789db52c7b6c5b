// Names as a Linux user types them, in whole runs with standard input and output redirected
// and as arguments: a name that is no 8.3 name reaches the host file of exactly that name.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace indenter::testing {
namespace {

namespace fs = std::filesystem;

// The output of a conversion; replies given as arguments show after their questions.
std::string converted(const std::string& in, const std::string& out, const std::string& lines,
                      const std::string& count = "") {
  const bool arguments = !count.empty();
  return head + "IN FILENAME.EXT : " + (arguments ? in : "") + "\r\nOUT FILENAME.EXT : " + (arguments ? out : "") +
         "\r\nLEADING # SPACEs : " + count + "\r\n" + lines + "\r\n" + in + " converted to " + out + "\r\n";
}

class HostNames : public ::testing::Test {
 protected:
  void put(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((dir.path() / relative).parent_path());
    dir.write(relative.string(), bytes);
  }
  ScratchDirectory dir;
};

TEST_F(HostNames, AnOutputNameLongerThanEightThreeIsMadeBesideTheFileDosWouldCutItTo) {
  put("in.txt", "a\r\nb\r\n");
  put("paper.tex", "the paper\n");
  ProgramRun r = runProgram(dir.path(), "", {"in.txt", "paper.text", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, converted("in.txt", "paper.text", "    a\r\n    b\r\n", "4"));
  EXPECT_EQ(dir.read("paper.tex"), "the paper\n");
  EXPECT_EQ(dir.read("paper.text"), "    a\r\n    b\r\n");
  // Typed as a reply, and again onto the file it made.
  r = runProgram(dir.path(), "in.txt\r\npaper.text\r\n1\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("paper.text"), " a\r\n b\r\n");
  EXPECT_EQ(dir.read("paper.tex"), "the paper\n");
  r = runProgram(dir.path(), "", {"in.txt", "transcript", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.exists("transcript"));
  EXPECT_FALSE(dir.exists("transcri.pt"));
}

// Each name as input and as output, in the working directory, in a directory of a long name
// and as an absolute path; as replies and as arguments.
TEST_F(HostNames, LongDottedSpacedRefusedAndNonAsciiNamesAreInputAndOutput) {
  const std::vector<std::string> names = {
      "CMakeLists.txt", "README.md.indented", "My Notes.txt",     "a+b.txt", ".bashrc",
      "x.y.z",          "caf\xc3\xa9.txt",    "[draft]; v2=final"};
  const std::vector<std::string> places = {"", "My Long Directory Name/", dir.path().string() + "/Another Dir/"};
  int round = 0;
  for (const std::string& place : places) {
    for (const std::string& name : names) {
      SCOPED_TRACE(place + name);
      fs::path relative =
          place.empty() || place[0] != '/' ? fs::path(place + name) : fs::relative(fs::path(place + name), dir.path());
      put(relative, "one\r\ntwo\r\n");
      const std::string in = place + name;
      const std::string out = place + "out of " + name;
      const bool replies = ++round % 2 == 0;
      ProgramRun r =
          replies ? runProgram(dir.path(), in + "\n" + out + "\n2\n") : runProgram(dir.path(), "", {in, out, "2"});
      EXPECT_EQ(r.status, 0) << r.output;
      // A summary past 80 columns goes on on the next row.
      if (in.size() + out.size() < 60) {
        EXPECT_EQ(r.output, converted(in, out, "  one\r\n  two\r\n", replies ? "" : "2"));
      }
      EXPECT_NE(r.output.find(in + " converted to "), std::string::npos);
      fs::path written = relative.parent_path() / ("out of " + name);
      EXPECT_EQ(dir.read(written.string()), "  one\r\n  two\r\n");
      EXPECT_EQ(dir.read(relative.string()), "one\r\ntwo\r\n");
    }
  }
}

TEST_F(HostNames, ALongNameIsFoundWhateverItsCaseAndByItsAlias) {
  put("Long Name.txt", "x\r\n");
  put("My Long Directory Name/inner file.txt", "y\r\n");
  struct Case {
    std::string in;
    std::string out;
    std::string outHost;
  } cases[] = {
      {"LONG NAME.TXT", "Other Name.TXT", "Other Name.TXT"},
      {"LONGNA~1.TXT", "outname.txt", "outname.txt"},
      {"my long directory name\\INNER FILE.txt", "MYLONG~1/new file", "My Long Directory Name/new file"},
      {"MYLONG~1\\INNERF~1.TXT", "mylong~1\\short.txt", "My Long Directory Name/short.txt"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgram(dir.path(), c.in + "\n" + c.out + "\n1\n");
    EXPECT_EQ(r.status, 0) << c.in << " " << r.output;
    EXPECT_NE(dir.read(c.outHost), "") << c.in;
  }
  EXPECT_EQ(dir.read("Long Name.txt"), "x\r\n");
}

// The output name is refused while it names the input file, in any of its spellings.
TEST_F(HostNames, OutIsInBetweenALongNameItsAliasAndItsOtherSpellings) {
  put("Long Name.txt", "x\r\n");
  put("short.txt", "s\r\n");
  const std::string outIsIn = "OUT FILENAME.EXT : \r\nOUT = IN\r\n";
  struct Case {
    std::string in;
    std::string same;
  } cases[] = {
      {"Long Name.txt", "LONGNA~1.TXT"},     {"LONGNA~1.TXT", "long name.txt"}, {"long NAME.txt", "Long Name.txt"},
      {"Long Name.txt", ".\\LONG NAME.TXT"}, {"short.txt", "SHORT.TXT"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgram(dir.path(), c.in + "\n" + c.same + "\nfresh.txt\n1\n");
    EXPECT_EQ(r.status, 0) << c.in << " / " << c.same;
    EXPECT_EQ(r.output, head + "IN FILENAME.EXT : \r\n" + outIsIn + "OUT FILENAME.EXT : \r\nLEADING # SPACEs : \r\n" +
                            " " + dir.read(c.in == "short.txt" ? "short.txt" : "Long Name.txt") + "\r\n" + c.in +
                            " converted to fresh.txt\r\n")
        << c.in << " / " << c.same;
  }
  EXPECT_EQ(dir.read("Long Name.txt"), "x\r\n");
}

TEST_F(HostNames, ADeviceNameIsTheDeviceOnlyWithoutAnExtension) {
  put("in.txt", "line\r\n");
  // With an extension: ordinary files, as input and as output.
  for (const char* name : {"nul.txt", "aux.h", "con.c", "com1.log", "prn.txt", "lpt1.cfg", "Nul.Text"}) {
    ProgramRun r = runProgram(dir.path(), "", {"in.txt", name, "1"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(dir.read(name), " line\r\n") << name;
    r = runProgram(dir.path(), "", {name, "back.txt", "1"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(dir.read("back.txt"), "  line\r\n") << name;
  }
  // Without one, in any case and any directory, the device: empty as input, and output
  // swallowed.
  fs::create_directories(dir.path() / "My Long Directory Name");
  for (const char* name : {"NUL", "nul", "My Long Directory Name/Nul", "nul."}) {
    ProgramRun r = runProgram(dir.path(), "", {"in.txt", name, "1"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.output, converted("in.txt", name, " line\r\n", "1")) << name;
    EXPECT_FALSE(dir.exists(name)) << name;
    r = runProgram(dir.path(), "", {name, "empty.txt", "1"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(dir.read("empty.txt"), "") << name;
  }
}

// What a DOS program always reached: 8.3 names in any case, aliases of long names, names cut
// by their wildcards.
TEST_F(HostNames, EightThreeNamesAndAliasesReachWhatTheyReachedBefore) {
  put("readme.txt", "r\r\n");
  put("a long file.markdown", "m\r\n");
  put("sub/data.dat", "d\r\n");
  ProgramRun r = runProgram(dir.path(), "README.TXT\nSUB\\OUT.TXT\n1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("sub/out.txt"), " r\r\n");
  r = runProgram(dir.path(), "ALONGF~1.MAR\nsub/Data.Dat\n1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("sub/data.dat"), " m\r\n");
  EXPECT_EQ(dir.read("a long file.markdown"), "m\r\n");
  // The listing still shows 8.3 names and aliases.
  r = runProgram(dir.path(), "?\n\n");
  EXPECT_NE(r.output.find("ALONGF~1.MAR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("README  .TXT"), std::string::npos) << r.output;
}

TEST_F(HostNames, AMissingOrRefusedNameIsReportedAsTyped) {
  put("in.txt", "x\r\n");
  struct Case {
    std::string in;
    std::string out;
    int status;
    std::string errors;
  } cases[] = {
      {"No Such File.txt", "out.txt", 53, "indenter: No Such File.txt: File not found (error 53)\n"},
      {"No Such Dir/in.txt", "out.txt", 76, "indenter: No Such Dir/in.txt: Path not found (error 76)\n"},
      {"in.txt", "No Such Dir/Out File.txt", 76, "indenter: No Such Dir/Out File.txt: Path not found (error 76)\n"},
      {"in.txt", "...", 64, "indenter: ...: Bad file name (error 64)\n"},
      {"in.txt", "a" + std::string(253, '.'), 0, ""},  // a reply holds 255 characters at most
      {"in.txt", "x/" + std::string(253, '.'), 64,
       "indenter: x/" + std::string(253, '.') + ": Bad file name (error 64)\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runProgram(dir.path(), "", {c.in, c.out, "1"});
    EXPECT_EQ(r.status, c.status) << c.in << " / " << c.out;
    EXPECT_EQ(r.errors, c.errors);
  }
  // As typed, past 129 characters, while the DOS path is short.
  const std::string longName(200, 'l');
  ProgramRun r = runProgram(dir.path(), "", {"in.txt", longName, "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(longName), " x\r\n");
}

}  // namespace
}  // namespace indenter::testing
