// The program's command line: up to three replies, --help and --version, and the GNU
// conventions for what it refuses.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace indenter::testing {
namespace {

// Runs the built program in a scratch directory and compares its exit status and output with the
// expected text. runWith covers options, refusals and failed writes: it forks a child without a
// terminal or input, points its standard output at a file, a full device or a broken pipe, waits
// for it and collects the results here. A status of -1 means that the pipe could not be made or
// the child did not exit normally. The replies test uses runProgram instead, because it also needs
// typed input.
struct ArgumentsRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `output` is where standard output goes: a file of the directory, or "full" (/dev/full), or
// "closed" (a pipe nobody reads).
ArgumentsRun runWith(const ScratchDirectory& dir, std::vector<std::string> arguments,
                     const std::string& output = "out") {
  std::string outPath = (dir.path() / "out").string();
  std::string errPath = (dir.path() / "err").string();
  std::vector<char*> argv{const_cast<char*>(INDENTER_BINARY)};
  // The pointers lead into the strings of `arguments`, which is taken by value, so the vector must
  // stay unchanged until execv has used them.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int closed[2];
  if (pipe(closed) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    // No terminal and no input.
    int in = open("/dev/null", O_RDONLY);
    int out =
        output == "full" ? open("/dev/full", O_WRONLY) : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pipe's write end replaces the file just opened, so a "closed" run still leaves an empty
    // or truncated "out" behind.
    if (output == "closed") out = closed[1];
    // The child inherits the read end as well. A write fails with a broken pipe only when no
    // process holds that end, so the child closes it here and the parent closes its own copy after
    // the fork.
    close(closed[0]);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // 120 and 121 tell a failed chdir or execv apart from the statuses the tests expect. _exit
    // leaves the test process's inherited buffers and exit handlers alone.
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    // A new session has no controlling terminal, so the program cannot reach the tester's through
    // /dev/tty.
    setsid();
    execv(INDENTER_BINARY, argv.data());
    _exit(121);
  }
  close(closed[0]);
  close(closed[1]);
  int status = 0;
  // The files are read only after the child has ended, when their contents are complete.
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output == "out" ? dir.read("out") : "", dir.read("err")};
}

const std::string version = "indenter " INDENTER_VERSION "\n";
const std::string usageLine = "Usage: indenter [OPTION]... [IN [OUT [COUNT]]]\n";

TEST(Arguments, HelpAndVersionAnswerOnStandardOutputWhereverTheyStand) {
  ScratchDirectory dir;
  ArgumentsRun help = runWith(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(usageLine)) << help.out;
  for (const char* part :
       {"IN FILENAME.EXT", "OUT FILENAME.EXT", "LEADING # SPACEs", "IN, OUT and COUNT", "Ctrl+C", "Exit status",
        "130 after a break", "standard error", "INDENTER_LPT1", "INDENTER_COM1", "--", "paper.text", "nul.txt"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.err, "");

  // The first option decides when both are given, an operand before it does not matter, and any
  // unambiguous beginning will do: "--v" can only be --version.
  const std::vector<std::vector<std::string>> versions = {
      {"--version"}, {"--version", "--help"}, {"in.txt", "--version"}, {"--ver"}, {"--v"}};
  for (const auto& arguments : versions) {
    ArgumentsRun shown = runWith(dir, arguments);
    EXPECT_EQ(shown.status, 0) << arguments.back();
    EXPECT_EQ(shown.out, version) << arguments.back();
    EXPECT_EQ(shown.err, "") << arguments.back();
  }
  EXPECT_EQ(runWith(dir, {"--help", "x"}).out, help.out);
  for (const char* start : {"--he", "--h", "--hel"}) EXPECT_EQ(runWith(dir, {start}).out, help.out) << start;
}

TEST(Arguments, TheVersionIsTheOneTheTitleShows) {
  ScratchDirectory dir;
  ArgumentsRun run = runWith(dir, {});
  // The space after the number closes the match: a title with 1.25 would not pass for version 1.2.
  EXPECT_NE(run.out.find("Version " INDENTER_VERSION " "), std::string::npos) << run.out;
}

TEST(Arguments, WrongOptionsAndAFourthArgumentAreRefusedAsGnuToolsDo) {
  ScratchDirectory dir;
  const std::string hint = "Try 'indenter --help' for more information.\n";
  // "--=1" has an empty name before the sign, which begins both options and is therefore
  // ambiguous. "--he=all" is completed first, so the complaint names --help. An option is still
  // seen between operands, as "-x" shows, but after "--" even "-d" is an operand, here the fourth.
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  } cases[] = {
      {{"--helpx"}, "unrecognized option '--helpx'"},
      {{"--HELP"}, "unrecognized option '--HELP'"},
      {{"--x=1"}, "unrecognized option '--x=1'"},
      {{"--=1"}, "option '--=1' is ambiguous; possibilities: '--help' '--version'"},
      {{"--he=all"}, "option '--help' doesn't allow an argument"},
      {{"-h"}, "invalid option -- 'h'"},
      {{"in.txt", "-x", "out.txt"}, "invalid option -- 'x'"},
      {{"--version="}, "option '--version' doesn't allow an argument"},
      {{"--help=all"}, "option '--help' doesn't allow an argument"},
      {{"a", "b", "c", "d"}, "too many arguments"},
      {{"--", "a", "b", "c", "-d"}, "too many arguments"},
  };
  for (const Case& c : cases) {
    ArgumentsRun run = runWith(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.complaint;
    EXPECT_EQ(run.out, "") << c.complaint;
    EXPECT_EQ(run.err, "indenter: " + c.complaint + "\n" + hint);
  }
}

// An answer that cannot be written is a failure, and says why.
TEST(Arguments, AnAnswerThatCannotBeWrittenSaysSoAndEndsWithOne) {
  ScratchDirectory dir;
  // Writes to /dev/full fail for lack of space. The broken pipe must come back as a write error
  // too: a child killed by SIGPIPE would give status -1, not 1.
  struct Case {
    const char* output;
    const char* option;
    std::string err;
  } cases[] = {
      {"full", "--version", "indenter: write error: No space left on device\n"},
      {"full", "--help", "indenter: write error: No space left on device\n"},
      {"closed", "--version", "indenter: write error: Broken pipe\n"},
      {"closed", "--help", "indenter: write error: Broken pipe\n"},
  };
  for (const Case& c : cases) {
    // Only the "full" cases depend on this device; the "closed" ones run everywhere.
    if (std::string(c.output) == "full" && access("/dev/full", W_OK) != 0) continue;
    ArgumentsRun run = runWith(dir, {c.option}, c.output);
    EXPECT_EQ(run.status, 1) << c.output << " " << c.option;
    EXPECT_EQ(run.err, c.err) << c.output << " " << c.option;
  }
}

// Each argument answers its question as a typed reply does: it shows after its prompt in the
// transcript, and goes through the same checks; the questions left over read standard input.
TEST(Arguments, RepliesOnTheCommandLineAnswerTheQuestions) {
  const std::string askIn = "IN FILENAME.EXT : ";
  const std::string askOut = "OUT FILENAME.EXT : ";
  const std::string askCount = "LEADING # SPACEs : ";
  // A reply from the command line appears after its prompt, a typed one does not, since input is
  // not echoed. In "the input name again" the refused second argument is used up: the repeated
  // question reads "out.txt" from standard input, yet the count still comes from the third
  // argument, and 1 gives " a".
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string transcript;  // after the head
  } cases[] = {
      {"all three",
       {"in.txt", "out.txt", "3"},
       "",
       0,
       askIn + "in.txt\r\n" + askOut + "out.txt\r\n" + askCount + "3\r\n   a\r\n\r\nin.txt converted to out.txt\r\n"},
      {"the count read",
       {"in.txt", "out.txt"},
       "1\n",
       0,
       askIn + "in.txt\r\n" + askOut + "out.txt\r\n" + askCount + "\r\n a\r\n\r\nin.txt converted to out.txt\r\n"},
      {"the input name again",
       {"in.txt", "in.txt", "1"},
       "out.txt\n",
       0,
       askIn + "in.txt\r\n" + askOut + "in.txt\r\nOUT = IN\r\n" + askOut + "\r\n" + askCount +
           "1\r\n a\r\n\r\nin.txt converted to out.txt\r\n"},
      {"a bad count",
       {"in.txt", "out.txt", "x"},
       "0\n",
       0,
       askIn + "in.txt\r\n" + askOut + "out.txt\r\n" + askCount + "x\r\n\r\nRedo from start\r\n" + askCount +
           "\r\na\r\n\r\nin.txt converted to out.txt\r\n"},
      {"an empty name", {""}, "", 0, askIn + "\r\n"},
      {"a name after --", {"--", "-in.txt"}, "", 62, askIn + "-in.txt\r\n" + askOut},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps one run's out.txt from affecting the next.
    ScratchDirectory dir;
    dir.write("in.txt", "a\n");
    ProgramRun run = runProgram(dir.path(), c.input, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_TRUE(run.output.starts_with(head + c.transcript)) << c.what << ": " << run.output;
    // Runs with status 0 must match to the last byte. The run that ends with 62 finds no input at
    // the second question, and only its transcript up to that prompt is checked.
    if (c.status == 0) {
      EXPECT_EQ(run.output, head + c.transcript) << c.what;
    }
  }
}

}  // namespace
}  // namespace indenter::testing
