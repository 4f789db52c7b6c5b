// The program: its options, the host platform, the run time and the main flow.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_flow.h"
#include "platform/host/host_platform.h"

namespace {

// Turns the command line into a list of replies and runs the main flow with them on the host
// platform. One pass over the arguments either collects replies or ends early: a request for help
// or the version returns through answer, a bad option through refuse. The number of replies is
// checked after that pass and before the platform is constructed, so no early exit has a platform
// to finish. Otherwise the exit status is the one the run time hands back.
constexpr std::string_view usage =
    "Usage: indenter [OPTION]... [IN [OUT [COUNT]]]\n"
    "\n"
    "Puts a fixed number of blanks in front of every line of a text file. It clears\n"
    "the screen, shows its title and asks three questions:\n"
    "\n"
    "  IN FILENAME.EXT :    the file to read; \"?\" lists the current directory\n"
    "  OUT FILENAME.EXT :   the file to write; an existing one is replaced\n"
    "  LEADING # SPACEs :   how many blanks to put in front of each line\n"
    "\n"
    "The arguments IN, OUT and COUNT answer the questions in order, each as a reply\n"
    "typed at the keyboard: it shows after its prompt and is checked as one (\"?\"\n"
    "lists and asks again, a bad count is asked again). Questions left over are\n"
    "asked as usual. An empty reply to either name ends the program. It then copies\n"
    "the file line by line, echoes each padded line and ends with a summary; a run\n"
    "that ends before it has written a line leaves an existing output file as it\n"
    "was and one that it made not at all. A run holds the file it writes: another\n"
    "one that meets it ends with 70 \"Permission denied\".\n"
    "\n"
    "File names: a component that is a valid 8.3 name (notes.txt, SUB), holds * or ?,\n"
    "or is . or .. is read as DOS reads it, in any letter case, and an alias that the\n"
    "listing shows (MYNOTE~1.MAR) reaches its file. Any other component is the Linux\n"
    "name exactly as typed (My Notes.txt, CMakeLists.txt, caf\xc3\xa9.txt), else the one\n"
    "that differs only in case; an output file is made under exactly that name:\n"
    "  indenter in.txt paper.text 4    writes paper.text, leaves paper.tex alone\n"
    "Drive C: is the host's root, the working directory its current directory. NUL,\n"
    "CON, PRN, AUX, LPT1-3 and COM1-4 are devices only without an extension: nul.txt\n"
    "and aux.h are files.\n"
    "\n"
    "Keys: Ctrl+C breaks; Ctrl+S or Pause holds the program until the next key;\n"
    "Ctrl+P echoes the console to the printer. A reply is edited with Left, Right,\n"
    "Home, End, Ins, Del, Backspace and Tab; Esc erases it and Enter gives it.\n"
    "\n"
    "Redirected: each line of standard input is one reply (CR LF or LF line ends;\n"
    "the last needs none), and what the program shows goes to standard output.\n"
    "  printf 'notes.txt\\nnotes.ind\\n4\\n' | indenter > transcript.txt\n"
    "  indenter notes.txt notes.ind 4 < /dev/null > transcript.txt\n"
    "\n"
    "Exit status: 0 after a normal end; 130 after a break (Ctrl+C, SIGINT); the\n"
    "error's number after a run-time error (53 \"File not found\", 62 \"Input past\n"
    "end of file\"); 255 after other failures; 128 + the signal after SIGTERM or\n"
    "SIGHUP; 1 when the transcript on standard output could not be written; 2 for\n"
    "an unrecognized option or too many arguments. A run that does not end\n"
    "normally says how on standard error, unless that is the screen's terminal:\n"
    "  indenter: notes.txt: File not found (error 53)\n"
    "  indenter: OUT = IN: Input past end of file (error 62)\n"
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
    "  --          end the options: what follows are replies, even one such as -x\n"
    "A long option may be cut to any start that names it alone: --he, --v.\n"
    "\n"
    "More in the manual page: man indenter\n";

// INDENTER_VERSION has to be a string literal, since it is joined to its neighbours by adjacency
// at compile time.
constexpr std::string_view versionLine = "indenter " INDENTER_VERSION "\n";

// The answer to --help or --version. One that cannot be written (a full disk, a closed pipe)
// is a failure, and says so.
int answer(std::string_view text) {
  // By default a write to a closed pipe kills the process with SIGPIPE; ignored, the write fails
  // with EPIPE instead and the message and status 1 below are reached.
  std::signal(SIGPIPE, SIG_IGN);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // A full count from fwrite may only mean the text sits in the stdio buffer, so the flush
  // decides. It stands left of && to run even after a short write.
  written = std::fflush(stdout) == 0 && written;
  if (written) return 0;
  std::fprintf(stderr, "indenter: write error: %s\n", std::strerror(errno));
  return 1;
}

// A wrong command line, in the GNU form.
int refuse(const std::string& complaint) {
  // The complaint is an argument for %s rather than the format itself, so a % typed by the user
  // prints as it is.
  std::fprintf(stderr, "indenter: %s\nTry 'indenter --help' for more information.\n", complaint.c_str());
  return 2;
}

// A long option as getopt_long reads it: its name, or any start of it that no other name
// shares. Neither takes an argument. Returns the name, or empty with the complaint.
std::string_view longOption(std::string_view option, std::string& complaint) {
  static constexpr std::string_view names[] = {"--help", "--version"};
  // Without a '=' find gives npos and substr keeps the whole option; "--help=x" gives "--help".
  const std::string_view given = option.substr(0, option.find('='));
  std::vector<std::string_view> matches;
  for (std::string_view name : names) {
    // An exact name beats longer names that begin with it and replaces the matches gathered so
    // far.
    if (name == given) {
      matches = {name};
      break;
    }
    // "--he" leaves one match, while "--=x" is cut to "--", which starts both names and ends up
    // ambiguous.
    if (name.starts_with(given)) matches.push_back(name);
  }
  const std::string quoted = "'" + std::string(option) + "'";
  if (matches.empty()) {
    complaint = "unrecognized option " + quoted;
  } else if (matches.size() > 1) {
    complaint = "option " + quoted + " is ambiguous; possibilities:";
    for (std::string_view name : matches) complaint.append(" '").append(name).append("'");
  } else if (given != option) {
    // Only a '=' makes the two differ here. The message gives the full name, so "--he=x" complains
    // about '--help'.
    complaint = "option '" + std::string(matches.front()) + "' doesn't allow an argument";
  } else {
    // The view points at a string literal, so it stays valid after the vector is gone.
    return matches.front();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Options may stand anywhere before "--"; each acts as it is met.
  indenter::app::GivenReplies replies;
  // Once set it stays set, so a second "--" is itself a reply.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Tested before the general dash case, which would otherwise pass "--" to longOption as a
    // start of both names.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      // Only the first letter is named: "-xyz" reports 'x'.
      if (!argument.starts_with("--")) return refuse("invalid option -- '" + std::string(1, argument[1]) + "'");
      std::string complaint;
      std::string_view option = longOption(argument, complaint);
      if (option == "--help") return answer(usage);
      if (option == "--version") return answer(versionLine);
      // An empty name means longOption has filled in the complaint.
      return refuse(complaint);
    } else {
      // A lone "-" and an empty argument also land here, kept out of the option branch by its size
      // test.
      replies.emplace_back(argument);
    }
  }
  // Checked after the loop, so four names followed by --help still print the help.
  if (replies.size() > 3) return refuse("too many arguments");

  // Declared outside the inner block because the run time works on its services and must be
  // destroyed first.
  indenter::platform::host::HostPlatform host;
  int status;
  {
    indenter::runtime::Runtime runtime(host.services());
    status = runtime.run([&replies](indenter::runtime::Runtime& rt) { indenter::app::mainFlowWith(rt, replies); });
  }
  // The closing brace above has already destroyed the run time, so nothing in its destructor runs
  // after this call.
  host.finish();
  return status;
}
