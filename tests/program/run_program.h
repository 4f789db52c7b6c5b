#pragma once

// Runs the built program in a directory of its own with standard input and output
// redirected to files, as a script would.

#include <filesystem>
#include <string>

namespace indenter::testing {

struct ProgramRun {
  int status = -1;
  std::string output;
};

// A fresh directory under the system's temporary directory, removed by the destructor.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Runs the program in `directory` with `input` as standard input.
ProgramRun runProgram(const std::filesystem::path& directory, const std::string& input);

// Runs the program with standard input a pipe that stays open after `input`, and sends it
// `signal` once standard output holds `awaited`.
ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input, const std::string& awaited,
                           int signal);

}  // namespace indenter::testing
