// The line reader on the fake drive, against a model of the reading rules: every file gives
// the model's lines, in order, through any buffer size, and a line past 32,766 bytes raises 5.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "console/console.h"
#include "files/channel_table.h"
#include "fuzz_check.h"
#include "platform/fake/fake_platform.h"
#include "support/reading_model.h"
#include "values/string_store.h"
#include "values/string_value.h"

namespace indenter::fuzz {
namespace {

using testing::isHostTextFile;
using testing::ModelResult;
using testing::readByTheRules;

struct Reader {
  platform::fake::FakePlatform platform;
  values::StringStore store{200000};
  console::Console console{platform.display, platform.handles, store};
  files::ChannelTable channels{platform.files, console, store, {5, 0}};
  values::VariableId line = store.newVariable();

  Reader() { console.initConsole(); }
};

void checkReading(const std::string& contents, int16_t recordLength) {
  ModelResult expected = readByTheRules(contents, isHostTextFile(contents));

  Reader reader;
  reader.platform.files.addFile("\\IN.TXT", contents);
  static const std::string name = "IN.TXT";
  reader.channels.openChannel(
      values::StringValue::literal(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint16_t>(name.size())),
      1, recordLength, files::mode::input);
  std::vector<std::string> lines;
  std::optional<base::RuntimeError> raised;
  while (reader.channels.endOfFile(1) == files::FileEnd::notReached) {
    check(lines.size() < expected.lines.size() + 1, "more lines than the rules give");
    try {
      reader.channels.selectInputChannel(1);
      reader.channels.readLine(reader.line);
    } catch (const base::ErrorSignal& signal) {
      raised = signal.code;
      break;
    }
    auto bytes = reader.store.bytes(reader.store.variable(reader.line));
    lines.emplace_back(bytes.begin(), bytes.end());
    check(lines.back() == expected.lines[lines.size() - 1], "a line differs from the rules");
  }
  check(lines.size() == expected.lines.size(), "fewer lines than the rules give");
  if (expected.tooLong)
    check(raised == base::error::illegalFunctionCall, "a line past 32,766 bytes did not raise 5");
  else
    check(!raised.has_value(), "reading raised an error");
}

}  // namespace
}  // namespace indenter::fuzz

// The first byte chooses the buffer size (low three bits) and how often the rest is repeated
// to make the file (the other five, 1 to 32 times), so that short inputs reach long lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr int16_t recordLengths[] = {-1, 1, 2, 3, 7, 255, 256, 4096};
  int16_t recordLength = recordLengths[data[0] & 7];
  int repeats = 1 + (data[0] >> 3);
  std::string piece(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string contents;
  for (int i = 0; i < repeats; ++i) contents += piece;
  indenter::fuzz::checkReading(contents, recordLength);
  return 0;
}
