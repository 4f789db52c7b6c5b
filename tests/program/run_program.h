#pragma once

// Runs the built program in a directory of its own with standard input and output
// redirected to files, as a script would.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace indenter::testing {

// The three rows the program's redirected output begins with.
inline const std::string head =
    "\xFE INDENTER \xFE Leading-space tool \xFE Copyright (C) 2026 INDENTER authors.\r\n"
    "Version 1.0.0 Release 1\r\n"
    "\r\n";

struct ProgramRun {
  int status = -1;
  std::string output;
  std::string errors;  // what standard error received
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

// Runs the program in `directory` with `input` as standard input, and the arguments.
ProgramRun runProgram(const std::filesystem::path& directory, const std::string& input,
                      const std::vector<std::string>& arguments = {});
// Starts one run in `directory` for each list of arguments, all at once (each waits at a gate
// until every one is started), with standard input empty. The runs, in that order.
std::vector<ProgramRun> runProgramsTogether(const std::filesystem::path& directory,
                                            const std::vector<std::vector<std::string>>& argumentsOfEach);
// The same without arguments and with `environment` (NAME=value each) added, and killed after
// a minute (status -1).
ProgramRun runProgramWithEnvironment(const std::filesystem::path& directory, const std::string& input,
                                     const std::vector<std::string>& environment);

// Runs the program with standard input a pipe that stays open after `input`, and sends it
// `signal` `settle` after standard output holds `awaited`. A program that has not ended ten
// seconds after the signal is killed, and the status is -1.
ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input, const std::string& awaited,
                           int signal, std::chrono::microseconds settle = std::chrono::milliseconds(100));
// The same, with the signal sent `settle` after `ready` holds (it is given standard output).
ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input,
                           const std::function<bool(const std::string&)>& ready, int signal,
                           std::chrono::microseconds settle = std::chrono::milliseconds(100));

// Runs the program with standard output a pipe. With a `signal`, nobody reads the pipe and the
// signal is sent once it is full; with 0 the pipe is read to its end. The output is what the
// pipe held; the status is -1 as above.
ProgramRun runProgramIntoPipe(const std::filesystem::path& directory, const std::string& input, int signal);

}  // namespace indenter::testing
