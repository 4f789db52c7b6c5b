/*
 * Builds the full path in one pass over the typed bytes. parseFileName settles the drive and the
 * root, then feeds each remaining byte to a PathBuilder, which appends to the result and keeps
 * counters for the component it is in. Dots that open a component are counted rather than stored,
 * and are resolved when a separator or the end of the name arrives. finish must run last: it
 * resolves trailing dots and finds where the last component starts.
 */
#include "files/file_name.h"

#include "base/errors.h"

namespace indenter::files {
namespace {

using base::raiseError;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

class PathBuilder {
 public:
  explicit PathBuilder(ParsedPath& out) : out_(out) {}

  // The test follows the append, so a path of 129 characters passes and the 130th raises.
  void put(char c) {
    out_.path.push_back(c);
    if (out_.path.size() > maxPathLength) raiseError(base::error::badFileName);
  }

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
    // An empty directory leaves the root separator at the end, and a second one must not follow
    // it.
    if (result.path.back() != '\\') builder.put('\\');
  } else {
    builder.put(static_cast<char>(name[position]));
    builder.setRoot();
    ++position;
  }

  for (; position < name.size(); ++position) builder.character(name[position]);
  builder.finish();
  return result;
}

}  // namespace indenter::files
