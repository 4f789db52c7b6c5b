/*
 * Each run follows one path: input goes into a file or pipe, a child is forked whose descriptors
 * are redirected before it becomes the tested binary, and the parent waits with a deadline and
 * then gathers status and output into a ProgramRun. Most runs share spawnProgram to start and
 * finish to collect; the run into a pipe forks for itself, because its standard output is not a
 * file. Capture files are named after the directory with a suffix, so they lie beside it and the
 * program does not find them in its working directory. Two runs in the same directory would
 * therefore share these files, unless they go through runProgramsTogether, which numbers them.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  // The random number and the process id together keep test processes running side by side in
  // separate directories.
  path_ = std::filesystem::temp_directory_path() / ("indenter-" + std::to_string(random()) + std::to_string(getpid()));
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Gives the owner full access again, since a directory made read-only during a test could not be
  // emptied. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

std::string ScratchDirectory::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty string; exists() tells the two cases apart.
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ScratchDirectory::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

namespace {

std::filesystem::path stderrPathOf(const std::filesystem::path& stdoutPath) { return stdoutPath.string() + ".stderr"; }

// Starts the program in `directory` with `inputFd` as standard input and standard output in
// a file, standard error in a file beside it; there is no terminal at all, as in CI.
// With a `gate` (a pipe's ends), the program starts once its writing end is closed everywhere.
pid_t spawnProgram(const std::filesystem::path& directory, int inputFd, int unusedFd,
                   const std::filesystem::path& stdoutPath, const std::vector<std::string>& arguments = {},
                   const std::vector<std::string>& environment = {}, const int* gate = nullptr) {
  // Made before the fork: the child only calls what is safe there. A setting replaces one
  // of the same name.
  std::vector<std::string> settings = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string inherited = *entry;
    // For "HOME=/root" the name is "HOME".
    std::string name = inherited.substr(0, inherited.find('='));
    bool replaced = false;
    // The "=" is part of the comparison so that a setting "HOMEPAGE=x" does not displace an
    // inherited "HOME".
    for (const std::string& setting : environment) replaced = replaced || setting.starts_with(name + "=");
    if (!replaced) settings.push_back(inherited);
  }
  // These pointers refer into the strings of settings, which must not grow or change from here
  // until execve. The closing null pointer marks the end of the list.
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> kept = arguments;
  std::vector<char*> argv{const_cast<char*>(INDENTER_BINARY)};
  for (std::string& argument : kept) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Opened before chdir, so a relative path still means the parent's working directory.
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(stderrPathOf(stdoutPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the parent's exit handlers or flushing its copied stream
    // buffers. Status 120 means the setup failed, 121 below that the binary could not be executed.
    if (inputFd < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(120);
    dup2(inputFd, 0);
    // If the child kept the writing end of its own input pipe, it would never see the end of its
    // input.
    if (unusedFd >= 0) close(unusedFd);
    dup2(out, 1);
    dup2(err, 2);
    // A new session has no controlling terminal, so opening /dev/tty fails too.
    setsid();
    if (gate != nullptr) {
      // The child's own copy counts as a writer and would hold the gate shut forever.
      close(gate[1]);
      char byte;
      // No byte is ever sent: read returns 0 once the last writing end is closed. Only an
      // interrupted call is repeated.
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
    }
    execve(INDENTER_BINARY, argv.data(), envp.data());
    _exit(121);
  }
  return child;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exit status; -1 for a program that had to be killed after `deadline`.
int waitForStatus(pid_t child, std::chrono::seconds deadline) {
  int status = 0;
  auto end = std::chrono::steady_clock::now() + deadline;
  // With WNOHANG, waitpid returns 0 while the child is still running.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      // Collects the killed child, so that no zombie is left.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for the program and collects what it wrote.
ProgramRun finish(pid_t child, const std::filesystem::path& stdoutPath,
                  std::chrono::seconds deadline = std::chrono::seconds(600)) {
  ProgramRun run;
  // Must come before the files are read, as they are complete only when the program has ended.
  run.status = waitForStatus(child, deadline);
  run.output = contents(stdoutPath);
  run.errors = contents(stderrPathOf(stdoutPath));
  std::filesystem::remove(stdoutPath);
  std::filesystem::remove(stderrPathOf(stdoutPath));
  return run;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& directory, const std::string& input,
                      const std::vector<std::string>& arguments) {
  std::filesystem::path stdinPath = directory.string() + ".stdin";
  std::filesystem::path stdoutPath = directory.string() + ".stdout";
  {
    // The inner block closes the stream, which flushes the input to disk before the child's
    // descriptor is opened.
    std::ofstream in(stdinPath, std::ios::binary);
    in << input;
  }
  int in = open(stdinPath.c_str(), O_RDONLY);
  pid_t child = spawnProgram(directory, in, -1, stdoutPath, arguments);
  if (in >= 0) close(in);
  ProgramRun run = finish(child, stdoutPath);
  std::filesystem::remove(stdinPath);
  return run;
}

std::vector<ProgramRun> runProgramsTogether(const std::filesystem::path& directory,
                                            const std::vector<std::vector<std::string>>& argumentsOfEach) {
  int gate[2];
  if (pipe(gate) != 0) throw std::runtime_error("pipe failed");
  int in = open("/dev/null", O_RDONLY);
  std::vector<std::pair<pid_t, std::filesystem::path>> started;
  for (std::size_t i = 0; i < argumentsOfEach.size(); ++i) {
    std::filesystem::path stdoutPath = directory.string() + ".stdout" + std::to_string(i);
    started.emplace_back(spawnProgram(directory, in, -1, stdoutPath, argumentsOfEach[i], {}, gate), stdoutPath);
  }
  close(in);
  close(gate[0]);
  close(gate[1]);  // every run starts now
  std::vector<ProgramRun> runs;
  // Waiting in starting order holds no run up, since their output goes to files. Each deadline
  // counts from the moment its turn comes.
  for (const auto& [child, stdoutPath] : started) runs.push_back(finish(child, stdoutPath));
  return runs;
}

ProgramRun runProgramWithEnvironment(const std::filesystem::path& directory, const std::string& input,
                                     const std::vector<std::string>& environment) {
  std::filesystem::path stdinPath = directory.string() + ".stdin";
  std::filesystem::path stdoutPath = directory.string() + ".stdout";
  {
    std::ofstream in(stdinPath, std::ios::binary);
    in << input;
  }
  int in = open(stdinPath.c_str(), O_RDONLY);
  pid_t child = spawnProgram(directory, in, -1, stdoutPath, {}, environment);
  if (in >= 0) close(in);
  ProgramRun run = finish(child, stdoutPath, std::chrono::seconds(60));
  std::filesystem::remove(stdinPath);
  return run;
}

ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input, const std::string& awaited,
                           int signal, std::chrono::microseconds settle) {
  return runProgramUntil(
      directory, input, [&](const std::string& output) { return output.find(awaited) != std::string::npos; }, signal,
      settle);
}

ProgramRun runProgramUntil(const std::filesystem::path& directory, const std::string& input,
                           const std::function<bool(const std::string&)>& ready, int signal,
                           std::chrono::microseconds settle) {
  std::filesystem::path stdoutPath = directory.string() + ".stdout";
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = spawnProgram(directory, pipeEnds[0], pipeEnds[1], stdoutPath);
  close(pipeEnds[0]);
  if (!input.empty() && write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write to the program failed");
  // Polls for about five seconds (500 times 10 ms); after that the signal is sent even if ready
  // never held.
  for (int i = 0; i < 500 && !ready(contents(stdoutPath)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The program now waits for more input on the open pipe.
  std::this_thread::sleep_for(settle);
  kill(child, signal);
  ProgramRun run = finish(child, stdoutPath, std::chrono::seconds(10));
  // Closed only after the program has ended, as an earlier close would end its input and could let
  // it finish by itself instead of by the signal.
  close(pipeEnds[1]);
  return run;
}

ProgramRun runProgramIntoPipe(const std::filesystem::path& directory, const std::string& input, int signal) {
  std::filesystem::path stdinPath = directory.string() + ".stdin";
  {
    std::ofstream in(stdinPath, std::ios::binary);
    in << input;
  }
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(stdinPath.c_str(), O_RDONLY);
    if (in < 0 || chdir(directory.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out[1], 1);
    close(out[0]);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    setsid();
    execl(INDENTER_BINARY, INDENTER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  // While the parent held this writing end, its reads would never reach the end of the pipe.
  close(out[1]);
  ProgramRun run;
  char buffer[65536];
  if (signal == 0) {
    // Drained before waiting, because a program blocked on a full pipe would not exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
      run.output.append(buffer, static_cast<std::size_t>(n));
  }
  if (signal != 0) {
    // Wait until the pipe has filled and stopped growing: the program's writer is then held by
    // the full pipe (it may leave less than a block of room unused).
    int capacity = fcntl(out[0], F_GETPIPE_SZ);
    int held = 0, before = -1;
    for (int i = 0; i < 200 && ioctl(out[0], FIONREAD, &held) == 0; ++i) {
      // Two equal readings 50 ms apart count as full, but only above half the capacity, so a pause
      // early in the output is not mistaken for it. With a capacity of 65536, readings of 61440
      // and 61440 stop the loop, 4096 and 4096 do not.
      if (held > capacity / 2 && held == before) break;
      before = held;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, signal);
  }
  run.status = waitForStatus(child, std::chrono::seconds(10));
  // What the pipe held outlives the program and is read here; after a run with signal 0 nothing is
  // left.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  std::filesystem::remove(stdinPath);
  return run;
}

}  // namespace indenter::testing
