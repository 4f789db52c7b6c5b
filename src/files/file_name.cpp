#include "files/file_name.h"

#include <string_view>

#include "base/errors.h"
#include "platform/dos_names.h"

namespace indenter::files {
namespace {

using base::raiseError;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

class PathBuilder {
 public:
  explicit PathBuilder(ParsedPath& out) : out_(out) {}

  void put(char c) {
    out_.path.push_back(c);
    // With a host name in it the path is measured once it is in DOS names.
    if (!hostNames_ && out_.path.size() > maxPathLength) raiseError(base::error::badFileName);
  }

  // A component read as a host name goes in exactly as typed.
  void hostName(std::span<const uint8_t> component) {
    std::string_view text(reinterpret_cast<const char*>(component.data()), component.size());
    if (platform::dosNames::refusedHostName(text)) raiseError(base::error::badFileName);
    hostNames_ = true;
    out_.path += text;
    componentLength_ = static_cast<int>(text.size());
  }

  bool holdsHostNames() const { return hostNames_; }

  // The root is the first separator after the drive; nothing above it may be removed.
  void setRoot() { rootEnd_ = out_.path.size(); }

  void character(uint8_t raw) {
    char c = static_cast<char>(upperCase(raw));
    if (isSeparator(c)) {
      separator(c);
      return;
    }
    if (platform::refusedInName(raw)) raiseError(base::error::badFileName);

    // Equal counts mean nothing but dots so far. They stay out of the path, which therefore still
    // ends in a separator when dotComponent runs.
    if (componentLength_ == leadingDots_ && c == '.') {
      // Still only dots: the component may yet be "." or "..".
      ++leadingDots_;
      ++componentLength_;
      if (leadingDots_ > 2) raiseError(base::error::badFileName);
      return;
    }
    if (leadingDots_ > 0) raiseError(base::error::badFileName);  // ".x", "..x"
    ++componentLength_;

    if (c == '.') {
      if (inExtension_) raiseError(base::error::badFileName);
      inExtension_ = true;
      out_.extension = true;
      put(c);
      return;
    }
    if (c == '*' || c == '?') out_.wildcard = true;
    // A ninth name character starts the extension by itself: "longfilename" becomes LONGFILE.NAM.
    // The dot counts as given, so a typed one after it is a second dot and raises.
    if (!inExtension_) {
      if (nameLength_ < 8) {
        ++nameLength_;
        put(c);
        return;
      }
      inExtension_ = true;
      out_.extension = true;
      put('.');
    }
    // Characters past the third are dropped without an error: "a.text" gives A.TEX.
    if (extensionLength_ < 3) {
      ++extensionLength_;
      put(c);
    }
  }

  // The end of the name counts as a separator that is not kept.
  void finish() {
    if (leadingDots_ > 0) dotComponent();
    std::size_t last = out_.path.find_last_of("\\/");
    out_.nameStart = last == std::string::npos ? out_.path.size() : last + 1;
  }

 private:
  void separator(char c) {
    if (leadingDots_ > 0) {
      // "." and ".." take the separator after them with them.
      dotComponent();
    } else {
      put(c);
    }
    newComponent();
  }

  void dotComponent() {
    if (leadingDots_ == 2) {
      // The path ends in the separator before "..": drop the component before that.
      std::string& p = out_.path;
      if (p.size() <= rootEnd_) raiseError(base::error::badFileName);
      std::size_t before = p.find_last_of("\\/", p.size() - 2);
      if (before == std::string::npos || before + 1 < rootEnd_) raiseError(base::error::badFileName);
      p.resize(before + 1);
    }
    newComponent();
  }

  // The flags are cleared too, so they describe the last component alone.
  void newComponent() {
    componentLength_ = leadingDots_ = nameLength_ = extensionLength_ = 0;
    inExtension_ = false;
    out_.wildcard = false;
    out_.extension = false;
  }

  ParsedPath& out_;
  std::size_t rootEnd_ = 0;
  int componentLength_ = 0;
  int leadingDots_ = 0;
  int nameLength_ = 0;
  int extensionLength_ = 0;
  bool inExtension_ = false;
  bool hostNames_ = false;
};

}  // namespace

ParsedPath parseFileName(platform::FileSystem& fileSystem, std::span<const uint8_t> name) {
  ParsedPath result;
  PathBuilder builder(result);
  std::size_t position = 0;

  char drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = static_cast<char>(upperCase(name[0]));
    position = 2;
  } else {
    drive = fileSystem.currentDrive();
  }
  result.path.push_back(drive);
  result.path.push_back(':');

  if (position == name.size() || !isSeparator(static_cast<char>(name[position]))) {
    std::string directory;
    if (!fileSystem.currentDirectory(drive, directory).ok()) raiseError(base::error::deviceUnavailable);
    builder.put('\\');
    builder.setRoot();
    for (char c : directory) builder.put(static_cast<char>(upperCase(static_cast<uint8_t>(c))));
    if (result.path.back() != '\\') builder.put('\\');
  } else {
    builder.put(static_cast<char>(name[position]));
    builder.setRoot();
    ++position;
  }

  // Each component by the reading that applies to it, the separators as typed.
  while (position < name.size()) {
    std::size_t end = position;
    while (end < name.size() && !isSeparator(static_cast<char>(name[end]))) ++end;
    std::span<const uint8_t> component = name.subspan(position, end - position);
    std::string_view text(reinterpret_cast<const char*>(component.data()), component.size());
    if (platform::dosNames::readByDosRules(text)) {
      for (uint8_t c : component) builder.character(c);
    } else {
      builder.hostName(component);
    }
    if (end < name.size()) builder.character(name[end]);
    position = end + 1;
  }
  builder.finish();
  if (!builder.holdsHostNames()) return result;

  // The drive gives each host name its DOS name, the one the listing shows; where a
  // directory is missing the names stay as typed and the open finds nothing.
  std::string dosPath;
  if (fileSystem.dosPath(result.path, dosPath).ok()) result.path = std::move(dosPath);
  if (result.path.size() > maxPathLength) raiseError(base::error::badFileName);
  std::size_t last = result.path.find_last_of("\\/");
  result.nameStart = last == std::string::npos ? result.path.size() : last + 1;
  result.extension = result.path.find('.', result.nameStart) != std::string::npos;
  return result;
}

}  // namespace indenter::files
