#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace indenter::testing {

ScratchDirectory::ScratchDirectory() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("indenter-" + std::to_string(random()) + std::to_string(getpid()));
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

std::string ScratchDirectory::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ScratchDirectory::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

ProgramRun runProgram(const std::filesystem::path& directory, const std::string& input) {
  std::filesystem::path stdinPath = directory.string() + ".stdin";
  std::filesystem::path stdoutPath = directory.string() + ".stdout";
  {
    std::ofstream in(stdinPath, std::ios::binary);
    in << input;
  }
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(stdinPath.c_str(), O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(directory.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    // No terminal at all, as in CI.
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    setsid();
    execl(INDENTER_BINARY, INDENTER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream out(stdoutPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  std::filesystem::remove(stdinPath);
  std::filesystem::remove(stdoutPath);
  return run;
}

ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input, const std::string& awaited,
                           int signal) {
  std::filesystem::path stdoutPath = directory.string() + ".stdout";
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || chdir(directory.c_str()) != 0) _exit(120);
    dup2(pipeEnds[0], 0);
    close(pipeEnds[1]);
    dup2(out, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    setsid();
    execl(INDENTER_BINARY, INDENTER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  close(pipeEnds[0]);
  if (!input.empty() && write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write to the program failed");
  auto read = [&] {
    std::ifstream out(stdoutPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  };
  for (int i = 0; i < 500 && read().find(awaited) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The program now waits for more input on the open pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeEnds[1]);
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = read();
  std::filesystem::remove(stdoutPath);
  return run;
}

}  // namespace indenter::testing
