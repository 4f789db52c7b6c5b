// The program's arguments: --help and --version answer on standard output and end at once;
// anything else is refused on standard error with status 2.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace indenter::testing {
namespace {

struct ArgumentsRun {
  int status = -1;
  std::string out;
  std::string err;
};

ArgumentsRun runWith(const ScratchDirectory& dir, std::vector<std::string> arguments) {
  std::string outPath = (dir.path() / "out").string();
  std::string errPath = (dir.path() / "err").string();
  std::vector<char*> argv{const_cast<char*>(INDENTER_BINARY)};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // No terminal and no input: an argument must never reach the dialogue.
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid();
    execv(INDENTER_BINARY, argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("out"), dir.read("err")};
}

const std::string version = "indenter " INDENTER_VERSION "\n";

TEST(Arguments, HelpAndVersionAnswerOnStandardOutput) {
  ScratchDirectory dir;
  ArgumentsRun help = runWith(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: indenter [--help | --version]\n", 0), 0u) << help.out;
  for (const char* part : {"IN FILENAME.EXT", "OUT FILENAME.EXT", "LEADING # SPACEs", "Ctrl+C", "Exit status",
                           "INDENTER_LPT1", "INDENTER_COM1"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.err, "");

  ArgumentsRun shown = runWith(dir, {"--version"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, version);
  EXPECT_EQ(shown.err, "");
}

TEST(Arguments, TheVersionIsTheOneTheTitleShows) {
  ScratchDirectory dir;
  ArgumentsRun run = runWith(dir, {});
  EXPECT_NE(run.out.find("Version " INDENTER_VERSION " "), std::string::npos) << run.out;
}

TEST(Arguments, AnythingElseIsRefusedWithTheUsageOnStandardError) {
  ScratchDirectory dir;
  std::string usage = runWith(dir, {"--help"}).out;
  const std::vector<std::vector<std::string>> refused = {
      {"-h"}, {"--HELP"}, {"in.txt"}, {""}, {"--help", "x"}, {"--version", "--help"}, {"--version="}};
  for (const auto& arguments : refused) {
    ArgumentsRun run = runWith(dir, arguments);
    std::string shown = arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : "");
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_NE(run.err.find("indenter: unknown argument: "), std::string::npos) << shown;
    EXPECT_NE(run.err.find(usage), std::string::npos) << shown;
  }
}

TEST(Arguments, AnAnswerThatCannotBeWrittenIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  pid_t child = fork();
  if (child == 0) {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    execl(INDENTER_BINARY, INDENTER_BINARY, "--version", static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace indenter::testing
