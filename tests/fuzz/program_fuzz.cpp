// The whole program on the fake platform: replies typed or redirected, with the break, pause,
// printer-echo and termination keys among them; an input file of CR and LF mixes, long lines,
// Ctrl-Z and NUL; file and device names with options; a full disk and a printer that faults.
// The oracle: a run that ends normally leaves the output file equal to the input's lines with
// the blanks in front, by a model of the reading rules; any other run leaves a prefix of that;
// the input file and every file not named as the output are unchanged; nothing escapes the run.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_flow.h"
#include "fuzz_check.h"
#include "platform/fake/fake_platform.h"
#include "support/reading_model.h"

namespace indenter::fuzz {
namespace {

using testing::isHostTextFile;
using testing::ModelResult;
using testing::readByTheRules;

using platform::KeyboardEvent;

constexpr std::size_t longestValue = 32767;

// What the conversion writes: every line with `count` blanks in front and its line end behind
// (LF after a host text file, else CR LF), up to the line that fails, and the error that ends
// it there (0 when none does).
struct Conversion {
  std::string output;
  int error = 0;
};

Conversion convert(std::string_view contents, int count) {
  const bool hostText = isHostTextFile(contents);
  const ModelResult read = readByTheRules(contents, hostText);
  const char* lineEnd = hostText ? "\n" : "\r\n";
  Conversion c;
  for (const std::string& line : read.lines) {
    if (count < -32768 || count > 32767) return {c.output, 6};
    if (count < 0 || line.size() + static_cast<std::size_t>(count) > longestValue) return {c.output, 5};
    c.output += std::string(static_cast<std::size_t>(count), ' ') + line + lineEnd;
  }
  if (read.tooLong) return {c.output, 5};
  return c;
}

// ---- The drive and the replies ----

// What a reply names on the drive.
enum class Reaches : uint8_t { inFile, otherFile, subFile, outFile, subOutFile, missing, nothing, device, list, empty };

bool aFile(Reaches r) { return r == Reaches::inFile || r == Reaches::otherFile || r == Reaches::subFile; }
// A name that reaches no file yet, which the output makes.
bool aFreshFile(Reaches r) { return r == Reaches::outFile || r == Reaches::subOutFile || r == Reaches::missing; }

struct Name {
  const char* reply;  // as typed
  Reaches reaches;
  const char* path;  // the fake's path of a file
};

const Name names[] = {
    {"IN.TXT", Reaches::inFile, "C:\\IN.TXT"},
    {"in.txt", Reaches::inFile, "C:\\IN.TXT"},
    {"C:\\IN.TXT", Reaches::inFile, "C:\\IN.TXT"},
    {".\\in.txt", Reaches::inFile, "C:\\IN.TXT"},
    {"SUB\\..\\IN.TXT", Reaches::inFile, "C:\\IN.TXT"},
    {"OUT.TXT", Reaches::outFile, "C:\\OUT.TXT"},
    {"out.txt", Reaches::outFile, "C:\\OUT.TXT"},
    {"SUB\\OUT.TXT", Reaches::subOutFile, "C:\\SUB\\OUT.TXT"},
    {"OTHER.TXT", Reaches::otherFile, "C:\\OTHER.TXT"},
    {"sub\\b.txt", Reaches::subFile, "C:\\SUB\\B.TXT"},
    {"NOTHERE.TXT", Reaches::missing, "C:\\NOTHERE.TXT"},
    {"NODIR\\X.TXT", Reaches::nothing, ""},
    {"SUB", Reaches::nothing, ""},
    {"O*.TXT", Reaches::nothing, ""},
    {"A+B.TXT", Reaches::nothing, ""},
    {"KYBD:", Reaches::device, ""},
    {"SCRN:", Reaches::device, ""},
    {"CONS:", Reaches::device, ""},
    {"LPT1:", Reaches::device, ""},
    {"LPT1:BIN", Reaches::device, ""},
    {"LPT1:X", Reaches::device, ""},
    {"COM1:", Reaches::device, ""},
    {"\"COM1:,,,,ASC\"", Reaches::device, ""},
    {"\"COM2:9600,N,8,1\"", Reaches::device, ""},
    {"PIPE:", Reaches::device, ""},
    {"NUL", Reaches::device, ""},
    {"CON", Reaches::device, ""},
    {"?", Reaches::list, ""},
    {"", Reaches::empty, ""},
};
constexpr std::size_t nameCount = std::size(names);

struct Count {
  const char* reply;
  bool accepted;
  int value;  // rounded, ties to even
};

const Count counts[] = {
    {"0", true, 0},         {"1", true, 1},     {"2", true, 2},         {"4", true, 4},
    {"2.5", true, 2},       {"3.5", true, 4},   {"-0.4", true, 0},      {"", true, 0},
    {"80", true, 80},       {"255", true, 255}, {"32767", true, 32767}, {"-1", true, -1},
    {"40000", true, 40000}, {"abc", false, 0},  {"1,2", false, 0},      {"1e99", false, 0},
};
constexpr std::size_t countChoices = std::size(counts);

// The bytes of the fuzzer's input, one at a time; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The replies the main flow takes, as it takes them: "?" lists and asks again, a name of
// the input file asks again for the output name, a refused count asks again.
struct Replies {
  std::vector<std::string> typed;
  const Name* input = nullptr;  // the accepted names
  const Name* output = nullptr;
  std::optional<int> count;
  bool endsEarly = false;  // an empty name ends the run before anything is written
};

bool refusedAsTheInput(const Name& in, const Name& out) {
  std::string_view a = in.reply;
  std::string_view b = out.reply;
  if (a == b) return true;
  // Other spellings of one file, or one missing name, are the same name to the main flow.
  return in.reaches == out.reaches && (aFile(in.reaches) || aFreshFile(in.reaches)) &&
         std::string_view(in.path) == std::string_view(out.path);
}

Replies chooseReplies(Bytes& bytes) {
  Replies r;
  const Name* in = nullptr;
  for (int asked = 0; asked < 3 && in == nullptr; ++asked) {
    const Name& n = names[bytes.next() % nameCount];
    r.typed.push_back(n.reply);
    if (n.reaches != Reaches::list) in = &n;
  }
  if (in == nullptr) return r;
  if (in->reaches == Reaches::empty) {
    r.endsEarly = true;
    return r;
  }
  for (int asked = 0; asked < 3 && r.output == nullptr; ++asked) {
    const Name& n = names[bytes.next() % nameCount];
    r.typed.push_back(n.reply);
    if (!refusedAsTheInput(*in, n)) r.output = &n;
  }
  if (r.output == nullptr) return r;
  if (r.output->reaches == Reaches::empty) {
    r.endsEarly = true;
    return r;
  }
  r.input = in;
  for (int asked = 0; asked < 3 && !r.count; ++asked) {
    const Count& c = counts[bytes.next() % countChoices];
    r.typed.push_back(c.reply);
    if (c.accepted) r.count = c.value;
  }
  return r;
}

// The input file: each byte stands for itself, but 0xFF and the next three make a run (a
// count of two bytes, up to 40,000, and the byte), so that short inputs reach long lines.
std::string fileFrom(Bytes& bytes, std::size_t limit) {
  std::string contents;
  while (!bytes.empty() && contents.size() < limit) {
    uint8_t b = bytes.next();
    if (b != 0xFF) {
      contents += static_cast<char>(b);
      continue;
    }
    std::size_t run = (bytes.next() | (std::size_t{bytes.next()} << 8)) % 40001;
    contents.append(run, static_cast<char>(bytes.next()));
  }
  if (contents.size() > limit) contents.resize(limit);
  return contents;
}

struct Event {
  std::size_t beforeReply;  // the reply it comes before; past the last, after all of them
  KeyboardEvent kind;
};

// The files on the drive before the run, and what they hold.
struct Existing {
  const char* path;
  std::string bytes;
};

void run(const uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const uint8_t flags = bytes.next();
  const bool inputRedirected = (flags & 0x01) != 0;
  const bool outputRedirected = (flags & 0x02) != 0;
  const bool printerFaults = (flags & 0x04) != 0;
  const bool noPrinter = (flags & 0x08) != 0;
  const bool diskFills = (flags & 0x10) != 0;
  const bool lastLineEndMissing = (flags & 0x20) != 0;
  const bool writeProtected = (flags & 0x40) != 0;
  const bool inputFails = (flags & 0x80) != 0;  // an I/O error after the last reply
  const uint8_t printer = bytes.next();
  const std::size_t room = bytes.next() | (std::size_t{bytes.next()} << 8);

  Replies replies = chooseReplies(bytes);
  std::vector<Event> events;
  const uint8_t eventByte = bytes.next();
  for (int i = 0; i < (eventByte & 3); ++i) {
    static constexpr KeyboardEvent kinds[] = {KeyboardEvent::printerEchoToggle, KeyboardEvent::pauseToggle,
                                              KeyboardEvent::breakKey, KeyboardEvent::terminate};
    uint8_t e = bytes.next();
    events.push_back({static_cast<std::size_t>(e >> 2) % (replies.typed.size() + 1), kinds[e & 3]});
  }
  // The screen of the fake is slow to scroll; redirected output takes more.
  const std::string contents = fileFrom(bytes, outputRedirected ? 256 * 1024 : 48 * 1024);

  const Existing existing[] = {
      {"C:\\IN.TXT", contents},
      {"C:\\OTHER.TXT", "other\r\n"},
      {"C:\\SUB\\B.TXT", "b\r\n"},
  };
  const Existing* source = nullptr;
  for (const Existing& e : existing)
    if (replies.input != nullptr && std::string_view(replies.input->path) == e.path) source = &e;

  // A count that would make the output too large for a quick run is 0.
  const std::string inputBytes = source != nullptr ? source->bytes : std::string();
  if (replies.count && *replies.count > 0) {
    std::size_t total = 0;
    for (const std::string& line : readByTheRules(inputBytes, isHostTextFile(inputBytes)).lines)
      total += line.size() + static_cast<std::size_t>(*replies.count) + 2;
    if (total > (outputRedirected ? 4u << 20 : 256u << 10)) {
      replies.typed.back() = "0";
      replies.count = 0;
    }
  }

  platform::fake::FakePlatform fake;
  for (const Existing& e : existing) fake.files.addFile(e.path, e.bytes);
  if (printerFaults) {
    static constexpr int faults[] = {platform::criticalError::outOfPaper, platform::criticalError::writeFault,
                                     platform::criticalError::notReady, platform::criticalError::generalFailure};
    fake.files.devices["LPT1"].fault = faults[printer & 3];
    fake.files.devices["LPT1"].takesBeforeFault = static_cast<std::size_t>(printer >> 2) * 16;
  }
  if (noPrinter) fake.files.devices["LPT1"].available = false;
  if (diskFills) fake.files.room = room;
  fake.files.writeProtected = writeProtected;
  fake.serialPorts.arrive(0, "one\r\ntwo\r\x1Athree", 0, platform::lineCondition::hangUp);
  fake.handles.failsAtTheEnd = inputFails;
  fake.handles.inputIsConsole = !inputRedirected;
  fake.handles.outputIsConsole = !outputRedirected;

  auto queue = [&](const Event& e) {
    fake.keyboard.queueEvent(e.kind);
    // The key that resumes from the pause is swallowed; the printer-echo key also reaches
    // the editor, which refuses it.
    if (e.kind == KeyboardEvent::pauseToggle) fake.keyboard.typeKey('R');
    if (e.kind == KeyboardEvent::printerEchoToggle) fake.keyboard.typeKey(0x00, 0x72);
  };
  for (std::size_t i = 0; i <= replies.typed.size(); ++i) {
    // Redirected replies are read without a wait for keys: the events are all there at once.
    for (const Event& e : events)
      if (inputRedirected ? i == 0 : e.beforeReply == i) queue(e);
    if (i == replies.typed.size()) break;
    const std::string& reply = replies.typed[i];
    bool last = i + 1 == replies.typed.size();
    if (inputRedirected) {
      fake.handles.input += reply;
      if (!last || !lastLineEndMissing) fake.handles.input += "\r\n";
    } else {
      fake.keyboard.typeText(reply);
      fake.keyboard.typeKey(0x0D, 0x1C);
    }
  }
  // For the pause after a report.
  fake.keyboard.typeLateKey('q');

  int status = -1;
  bool exhausted = false;
  try {
    runtime::Runtime rt(fake.services());
    status = rt.run(app::mainFlow);
  } catch (const platform::fake::ScriptExhausted&) {
    exhausted = true;
  }

  // Nothing but the output file changes.
  const Name* out = replies.output;
  const Existing* target = nullptr;
  for (const Existing& e : existing) {
    if (out != nullptr && std::string_view(out->path) == e.path)
      target = &e;
    else
      check(fake.files.contents(e.path) == e.bytes, "a file not named as the output changed");
  }
  if (replies.endsEarly || out == nullptr || !replies.count) {
    for (const Name& n : names)
      check(!aFreshFile(n.reaches) || !fake.files.exists(n.path), "an output file was made before its name was taken");
    return;
  }

  // The run ended normally: neither a report nor the break (whose keys were discarded), nor
  // a termination, nor a wait that the script did not feed.
  const bool normalEnd = !exhausted && status == 0 && fake.keyboard.discards == 0;
  const bool fromFile = source != nullptr;
  Conversion expected = convert(inputBytes, *replies.count);
  if (fromFile && (aFreshFile(out->reaches) || target != nullptr)) {
    std::string written = fake.files.contents(out->path);
    if (normalEnd) {
      check(expected.error == 0, "the run ended normally where the rules give an error");
      check(written == expected.output, "the output file is not the input with its blanks");
    } else {
      bool untouched = target != nullptr && written == target->bytes;
      check(untouched || expected.output.starts_with(written), "the output file is not a prefix of the result");
    }
  }
  // With nothing to get in its way, the run ends as the rules say.
  const bool undisturbed = events.empty() && !diskFills && !writeProtected && !lastLineEndMissing && !inputFails;
  if (undisturbed && fromFile && aFreshFile(out->reaches))
    check(expected.error == 0 ? normalEnd : status == expected.error, "the run did not end as the rules say");
}

}  // namespace
}  // namespace indenter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  indenter::fuzz::run(data, size);
  return 0;
}
