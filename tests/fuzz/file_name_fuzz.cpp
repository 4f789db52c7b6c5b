// parseFileName on any typed name: it raises only its own errors, and a path it gives back is
// a full DOS path of 8.3 components within the length limit that parses again to itself. Only
// where a directory of it is missing may host names stay in it as typed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "files/file_name.h"
#include "fuzz_check.h"
#include "platform/dos_names.h"
#include "platform/fake/fake_file_system.h"

namespace indenter::fuzz {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

void checkComponents(const files::ParsedPath& parsed) {
  const std::string& path = parsed.path;
  std::size_t start = 3;  // past the drive and the root
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::string_view component(path.data() + start, end - start);
    check(component != "." && component != "..", "a . or .. component is left in the path");
    std::size_t dot = component.find('.');
    check(dot == std::string_view::npos || component.find('.', dot + 1) == std::string_view::npos,
          "a component has two dots");
    std::size_t nameLength = dot == std::string_view::npos ? component.size() : dot;
    check(nameLength <= 8, "a component's name is longer than 8");
    check(dot == std::string_view::npos || component.size() - dot - 1 <= 3, "a component's extension is longer than 3");
    bool last = end == path.size();
    if (last) {
      check(parsed.nameStart == start, "nameStart is not the last component");
      // A wildcard typed past the extension's third character is dropped but still counts.
      check(parsed.wildcard || component.find_first_of("*?") == std::string_view::npos,
            "a wildcard in the last component is not flagged");
      check(parsed.extension == (dot != std::string_view::npos), "extension does not match the last component");
    }
    start = end + 1;
  }
}

void checkPath(const files::ParsedPath& parsed) {
  const std::string& path = parsed.path;
  check(path.size() <= files::maxPathLength, "the path is longer than 129");
  check(path.size() >= 3 && path[1] == ':' && isSeparator(path[2]), "the path is not drive, colon, root");
  for (std::size_t i = 2; i < path.size(); ++i) {
    auto c = static_cast<uint8_t>(path[i]);
    check(c >= 32 && std::string_view("\"+,:;<=>[]|").find(path[i]) == std::string_view::npos,
          "a refused character is in the path");
    check(c < 'a' || c > 'z', "a lower-case letter is in the path");
  }
  checkComponents(parsed);
}

}  // namespace
}  // namespace indenter::fuzz

// The first byte chooses the current directory; the rest is the typed name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace indenter;
  if (size == 0) return 0;
  static const char* const directories[] = {"\\", "\\DOCS", "\\DOCS\\NOTES.OLD", "\\A\\B\\C\\D\\E\\F\\G\\H"};
  platform::fake::FakeFileSystem drive;
  drive.setCurrentDirectory(directories[data[0] % 4]);
  std::span<const uint8_t> name(data + 1, size - 1);

  files::ParsedPath parsed;
  try {
    parsed = files::parseFileName(drive, name);
  } catch (const base::ErrorSignal& signal) {
    fuzz::check(signal.code == base::error::badFileName || signal.code == base::error::deviceUnavailable,
                "an error other than 64 or 68");
    return 0;
  }
  const std::string& path = parsed.path;
  std::string named;
  if (drive.dosPath(path, named).ok()) {
    fuzz::checkPath(parsed);
  } else {
    fuzz::check(path.size() <= files::maxPathLength, "the path is longer than 129");
    for (std::size_t i = 2; i < path.size(); ++i)
      fuzz::check(static_cast<uint8_t>(path[i]) >= 32, "a control character is in the path");
  }

  // A wildcard pattern can leave a component of bytes above 127 without its wildcard, which
  // reads as a host name when parsed again; any other path parses to itself.
  bool hostNames = false;
  for (const std::string& c : platform::dosNames::splitPath(path.substr(2)).components)
    hostNames = hostNames || !platform::dosNames::readByDosRules(c);
  if (hostNames && !named.empty()) return 0;
  files::ParsedPath again = files::parseFileName(drive, {reinterpret_cast<const uint8_t*>(path.data()), path.size()});
  fuzz::check(again.path == path && again.nameStart == parsed.nameStart && again.extension == parsed.extension &&
                  (parsed.wildcard || !again.wildcard),
              "a parsed path parses to something else");
  return 0;
}
