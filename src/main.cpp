// The program: the host platform, the run time and the main flow.

#include <cstdio>
#include <string_view>

#include "app/main_flow.h"
#include "platform/host/host_platform.h"

namespace {

constexpr std::string_view usage =
    "Usage: indenter [--help | --version]\n"
    "\n"
    "Puts a fixed number of blanks in front of every line of a text file. Run without\n"
    "arguments, it clears the screen, shows its title and asks three questions:\n"
    "\n"
    "  IN FILENAME.EXT :    the file to read; \"?\" lists the current directory\n"
    "  OUT FILENAME.EXT :   the file to write; an existing one is replaced\n"
    "  LEADING # SPACEs :   how many blanks to put in front of each line\n"
    "\n"
    "An empty reply to either name ends the program. It then copies the file line by\n"
    "line, echoes each padded line and ends with a summary. File names are DOS names:\n"
    "drive C: is the host's root, the working directory its current directory, and a\n"
    "host name that is no 8.3 name is reached by the alias that the listing shows.\n"
    "\n"
    "Keys: Ctrl+C breaks; Ctrl+S or Pause holds the program until the next key;\n"
    "Ctrl+P echoes the console to the printer. A reply is edited with Left, Right,\n"
    "Home, End, Ins, Del, Backspace and Tab; Esc erases it and Enter gives it.\n"
    "\n"
    "Redirected: each line of standard input is one reply (CR LF or LF line ends),\n"
    "and what the program shows goes to standard output.\n"
    "  printf 'notes.txt\\nnotes.ind\\n4\\n' | indenter > transcript.txt\n"
    "\n"
    "Exit status: 0 after a normal end or a break; the error's number after a\n"
    "run-time error (53 \"File not found\", 62 \"Input past end of file\"); 255 after\n"
    "other failures; 128 + the signal after SIGTERM or SIGHUP; 2 for an unknown\n"
    "argument or an answer that could not be written.\n"
    "\n"
    "Environment:\n"
    "  INDENTER_LPT1, INDENTER_LPT2, INDENTER_LPT3\n"
    "      where LPT1: to LPT3: print: a file or device, or |command to pipe each\n"
    "      print job to (default /dev/usb/lp0 or /dev/lp0, lp1, lp2)\n"
    "  INDENTER_COM1, INDENTER_COM2\n"
    "      the serial devices of COM1: and COM2: (default /dev/ttyS0, /dev/ttyS1)\n"
    "\n"
    "Options:\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "More in the manual page: man indenter\n";

constexpr std::string_view versionLine = "indenter " INDENTER_VERSION "\n";

// A write that fails (a full disk, a closed pipe) must not end the run as a success.
int writeOut(std::FILE* stream, std::string_view text, int status) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) != 0 || !written) return 2;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") return writeOut(stdout, usage, 0);
    if (argc == 2 && argument == "--version") return writeOut(stdout, versionLine, 0);
    bool known = argument == "--help" || argument == "--version";
    std::fprintf(stderr, "indenter: unknown argument: %s\n", known ? argv[2] : argv[1]);
    return writeOut(stderr, usage, 2);
  }

  indenter::platform::host::HostPlatform host;
  int status;
  {
    indenter::runtime::Runtime runtime(host.services());
    status = runtime.run(indenter::app::mainFlow);
  }
  host.finish();
  return status;
}
