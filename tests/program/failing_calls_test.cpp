// Whole runs of the built program with some of its calls made to fail, as a signal, a
// non-blocking descriptor or a failing device makes them fail (support/failing_calls.cpp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace indenter::testing {
namespace {

const std::string transcriptHead = head +
                                   "IN FILENAME.EXT : \r\n"
                                   "OUT FILENAME.EXT : \r\n"
                                   "LEADING # SPACEs : \r\n";

struct Failure {
  std::string call;
  std::string error;
  std::string match;
  int size = 0;   // 0: calls of any size
  int times = 1;  // 0: every matching call
};

std::vector<std::string> environmentFor(const Failure& f, const std::filesystem::path& log) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {
      "FAIL_LOG=" + log.string(),
      "LD_PRELOAD=" FAILING_CALLS,
      "FAIL_CALL=" + f.call,
      "FAIL_ERRNO=" + f.error,
      "FAIL_MATCH=" + f.match,
      "FAIL_SIZE=" + std::to_string(f.size),
      "FAIL_TIMES=" + std::to_string(f.times),
      // The preloaded library comes before the sanitizer's run time.
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
  };
}

class FailingCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enough for several blocks of every buffer on the way.
    for (int i = 0; i < 30000; ++i) {
      std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), '.');
      input += line + "\r\n";
      converted += "  " + line + "\r\n";
    }
    dir.write("in.txt", input);
  }

  // A conversion of the file `name` with `f`'s calls made to fail; `failed` tells how many were.
  ProgramRun convert(const Failure& f, int& failed, const std::string& name = "in.txt") {
    std::filesystem::remove(dir.path() / "out.txt");
    std::filesystem::path log = dir.path().string() + ".failed";
    std::filesystem::remove(log);
    ProgramRun run = runProgramWithEnvironment(dir.path(), name + "\nout.txt\n2\n", environmentFor(f, log));
    std::ifstream notes(log);
    failed = 0;
    for (std::string line; std::getline(notes, line);) ++failed;
    std::filesystem::remove(log);
    return run;
  }

  ScratchDirectory dir;
  std::string input;
  std::string converted;
};

// A call that a signal cut short, or one on a descriptor that would have blocked, is made
// again: the run goes on as if nothing had happened.
TEST_F(FailingCalls, InterruptedAndWouldBlockCallsAreMadeAgain) {
  const std::string transcript = transcriptHead + converted + "\r\nin.txt converted to out.txt\r\n";
  struct Call {
    const char* call;
    const char* match;
  } calls[] = {
      {"open", "in.txt"},   {"open", "out.txt"},   {"unlink", "out.txt"}, {"read", ".stdin"},  {"pread", "in.txt"},
      {"write", ".stdout"}, {"pwrite", "out.txt"}, {"close", "out.txt"},  {"close", "in.txt"},
  };
  for (const Call& c : calls) {
    for (const char* error : {"EINTR", "EAGAIN"}) {
      int failed = 0;
      ProgramRun r = convert({c.call, error, c.match}, failed);
      std::string what = std::string(c.call) + " " + c.match + " " + error;
      EXPECT_EQ(failed, 1) << what;
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_TRUE(dir.read("out.txt") == converted) << what;
      EXPECT_TRUE(r.output == transcript) << what;
      EXPECT_EQ(dir.read("in.txt"), input) << what;
    }
  }
}

// A block written behind that the disk does not take is a short write: 61 "Disk full" at the
// next write of the output file, or at its close when no write comes after it, as the last
// flush would have met it; what is on the disk is a prefix of the conversion.
TEST_F(FailingCalls, AFullDiskMetBehindTheWritesIsADiskFull) {
  std::string few;
  for (int i = 0; i < 30; ++i) few += "line " + std::to_string(i) + "\r\n";
  dir.write("few.txt", few);
  const struct {
    const char* input;
    const char* address;
  } cases[] = {{"in.txt", "1A2F:01A0"}, {"few.txt", "1A2F:01C4"}};
  for (const auto& c : cases) {
    int failed = 0;
    ProgramRun r = convert({"pwrite", "ENOSPC", "out.txt"}, failed, c.input);
    EXPECT_EQ(failed, 1) << c.input;
    EXPECT_EQ(r.status, 61) << c.input;
    EXPECT_NE(r.output.find("Disk full in line No line number in module INDENTER at address " + std::string(c.address)),
              std::string::npos)
        << c.input << ": " << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    EXPECT_EQ(r.errors, "indenter: out.txt: Disk full (error 61)\n") << c.input;
    EXPECT_TRUE(converted.starts_with(dir.read("out.txt"))) << c.input;
  }
}

// A failing read of the replies is a device error, not their end.
TEST_F(FailingCalls, AFailedReadOfStandardInputIsADeviceIoError) {
  int failed = 0;
  ProgramRun r = convert({"read", "EIO", ".stdin"}, failed);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(r.status, 57);
  EXPECT_NE(r.output.find("Device I/O error in line No line number in module INDENTER"), std::string::npos) << r.output;
}

// A create whose new file cannot be looked at fails as a device would, and leaves no file.
TEST_F(FailingCalls, ACreateThatCannotLookAtItsFileFailsAndLeavesNone) {
  int failed = 0;
  ProgramRun r = convert({"fstat", "EIO", "out.txt"}, failed);
  // A sanitizer's run time makes the call itself, where no preloaded library reaches it.
  if (failed == 0) GTEST_SKIP() << "fstat cannot be made to fail in this build";
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(r.status, 57);
  EXPECT_EQ(r.errors, "indenter: out.txt: Device I/O error (error 57)\n");
  EXPECT_FALSE(dir.exists("out.txt"));
}

// The signal watcher and the keyboard reader are stopped in a way that cannot be lost: the
// program ends even when no one-byte write into a pipe succeeds.
TEST_F(FailingCalls, TheEndDoesNotWaitForAStopByteThatWasNotWritten) {
  for (const char* error : {"EIO", "EAGAIN"}) {
    int failed = 0;
    ProgramRun r = convert({"write", error, "pipe:", 1, 0}, failed);
    EXPECT_EQ(r.status, 0) << error;
    EXPECT_TRUE(dir.read("out.txt") == converted) << error;
  }
}

}  // namespace
}  // namespace indenter::testing
