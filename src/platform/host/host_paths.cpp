#include "platform/host/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/dos_characters.h"
#include "platform/dos_names.h"
#include "platform/host/cp437.h"
#include "platform/host/host_errors.h"
#include "platform/host/system_calls.h"

namespace indenter::platform::host {

namespace names = dosNames;

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A host name typed at the keyboard holds the code page 437 bytes the keyboard made of the
// terminal's UTF-8, which the screen shows as typed: bytes that are no UTF-8 are read back
// that way. Names in UTF-8, and other bytes that reach an entry as they are, stay.
std::string hostSpelling(const std::string& typed) {
  if (validUtf8(typed)) return typed;
  std::string spelt;
  for (unsigned char c : typed) {
    if (c < 0x80) {
      spelt += static_cast<char>(c);
    } else {
      spelt += c == 0xFF ? std::string_view("\xC2\xA0") : cp437Glyphs[c];
    }
  }
  return spelt;
}

std::string parentHost(const std::string& path) {
  std::size_t at = path.rfind('/');
  // "/a/b" gives "/a", while "/a" and "/" both give "/", so going up from the root stays there.
  return at == 0 || at == std::string::npos ? "/" : path.substr(0, at);
}

// Empty when there is none, as when the directory has been removed.
std::string workingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    // ERANGE is the one failure that more room cures, so the buffer doubles and the call is
    // repeated; any other error ends with the empty string.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string joinHost(const std::string& directory, const std::string& name) {
  // The root already ends in its slash: "/" and "a" make "/a", where plain joining would make
  // "//a".
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string linkTarget(const std::string& path) {
  std::string at = path;
  // The bound ends a circle of links, which would otherwise be followed for ever; the path reached
  // by then is returned.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (retryInterrupted([&] { return lstat(at.c_str(), &st); }) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> to(PATH_MAX);
    ssize_t n = retryInterrupted([&] { return readlink(at.c_str(), to.data(), to.size()); });
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete; the link's own path is returned instead.
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return at;
    std::string target(to.data(), static_cast<std::size_t>(n));
    // A relative target counts from the directory that holds the link: "/a/b" leading to "c"
    // becomes "/a/c".
    at = target[0] == '/' ? target : joinHost(parentHost(at), target);
  }
  return at;
}

uint8_t attributesOf(const std::string& path, const std::string& hostName, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= attribute::directory;
  } else if (!S_ISREG(st.st_mode)) {
    attributes |= attribute::system;
  }
  bool ownerMayWrite = (st.st_mode & S_IWUSR) != 0;
  // A read-only file system is the write-protect error, not a read-only file; a dangling
  // link leads to a file that output may create.
  bool userMayWrite = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS || errno == ENOENT;
  // Both tests are needed: the superuser passes the access check even on a file whose mode has no
  // write bit, and another user may fail it although the owner's bit is set.
  if (!ownerMayWrite || !userMayWrite) attributes |= attribute::readOnly;
  if (!hostName.empty() && hostName[0] == '.') attributes |= attribute::hidden;
  uint8_t marks = 0;
  // The result can be ignored because marks is zeroed before the attribute is read, so a failure
  // adds nothing.
  markedAttributes(path, marks);
  return attributes | marks;
}

bool markedAttributes(const std::string& path, uint8_t& marks) {
  marks = 0;
  char value[64] = {};
  // getxattr adds no terminator; the byte held back stays zero and ends the text for strtoul. A
  // value longer than 63 bytes fails with ERANGE and counts as unmarked.
  ssize_t n = retryInterrupted([&] { return getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1); });
  // No mark, or none this file system keeps; anything else (a name gone, a directory that
  // may not be searched, a file that may not be read) leaves the entry's state open.
  if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == ERANGE;
  if (n > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned long bits = std::strtoul(value + 2, nullptr, 16);
    // Only these two bits are taken from the mark: "0x23" stands for read-only, hidden and
    // archive, and just hidden is kept. Read-only comes from the host's permissions instead.
    marks = static_cast<uint8_t>(bits & (attribute::hidden | attribute::system));
  }
  return true;
}

// The names are views, so their text must outlive the helpers and finish(). The sizes are taken
// from the member hostNames_, which is declared before marks_ and left_ and so is filled first;
// the parameter has been moved from by then.
MarkReading::MarkReading(const std::string& directory, std::vector<std::string_view> hostNames)
    : directory_(directory == "/" ? "/" : directory + "/"),
      hostNames_(std::move(hostNames)),
      marks_(hostNames_.size()),
      left_(hostNames_.size()) {
  // Each entry costs a call that waits on no other: a big directory is asked from a few
  // threads at once, with every signal left to the threads that take them. Eight share the
  // calls of 30,000 entries out in less time than the caller takes to work out their names.
  constexpr std::size_t alone = 4096;
  constexpr std::size_t threads = 8;
  if (hostNames_.size() < alone) {
    // Below the limit no helper starts, and finish() does all the work on the caller's thread.
    left_ = 0;
    return;
  }
  // Rounded up, so that eight shares cover every entry: 4,097 names make shares of 513, the last
  // one trimmed to 506.
  std::size_t share = (hostNames_.size() + threads - 1) / threads;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so the block must be in place before the
  // first helper starts. The old mask returns after the loop, also when starting a helper failed.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (std::size_t from = 0; from < hostNames_.size(); from += share) {
    try {
      helpers_.emplace_back([this, from, share] { mark(from, std::min(from + share, hostNames_.size())); });
    } catch (const std::system_error&) {
      // The helpers already started keep their shares; finish() takes everything from here on.
      left_ = from;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

MarkReading::~MarkReading() {
  // A helper uses this object's members, and destroying a thread that is still joinable ends the
  // program. After finish() there is nothing left to join.
  for (std::thread& helper : helpers_)
    if (helper.joinable()) helper.join();
}

const std::vector<int>& MarkReading::finish() {
  // The caller works through what no helper took before it waits for the others. Moving left_ to
  // the end lets a second call return the same marks without asking again.
  mark(left_, hostNames_.size());
  left_ = hostNames_.size();
  for (std::thread& helper : helpers_)
    if (helper.joinable()) helper.join();
  return marks_;
}

void MarkReading::mark(std::size_t from, std::size_t to) {
  std::string path = directory_;
  for (std::size_t i = from; i < to; ++i) {
    path.resize(directory_.size());
    path += hostNames_[i];
    uint8_t bits = 0;
    // Each thread writes only the elements of its own range and the vector keeps its size, so no
    // lock is needed; the joins in finish() make the results visible to the caller.
    marks_[i] = markedAttributes(path, bits) ? bits : -1;
  }
}

bool statEntry(const std::string& path, struct stat& st) {
  // The link itself is tried only when following it failed. If both calls fail, errno is the one
  // from lstat, which resolve() examines.
  return retryInterrupted([&] { return stat(path.c_str(), &st); }) == 0 ||
         retryInterrupted([&] { return lstat(path.c_str(), &st); }) == 0;
}

Outcome HostPaths::resolve(const std::string& path, Resolved& r) { return resolve(path, r, false); }

Outcome HostPaths::resolveDirectory(const std::string& pattern, Resolved& r) { return resolve(pattern, r, true); }

const DirectoryRead* HostPaths::read(const std::string& directory) {
  // Without sharing, each read overwrites lastRead_, and with it the entries behind a pointer
  // returned earlier.
  if (!shareReads_) return readInto(directory, lastRead_) ? &lastRead_ : nullptr;
  auto [at, fresh] = sharedReads_.try_emplace(directory);
  if (fresh && !readInto(directory, at->second)) {
    int error = errno;
    // The empty element made for this read must go, or the next lookup would take it for a
    // directory without entries. errno is kept across the erase for the caller.
    sharedReads_.erase(at);
    errno = error;
    return nullptr;
  }
  return &at->second;
}

bool HostPaths::readInto(const std::string& directory, DirectoryRead& read) {
  read.entries.clear();
  read.used = 0;
  int fd = retryInterrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return false;
  CharBuffer& listing = read.listing;
  if (listing.empty()) listing.resize(64 * 1024);
  for (;;) {
    // Room for the biggest record the host gives; a buffer smaller than one is refused.
    if (listing.size() - read.used < 8 * 1024) listing.resize(listing.size() * 2);
    ssize_t n =
        retryInterrupted([&] { return getdents64(fd, listing.data() + read.used, listing.size() - read.used); });
    if (n < 0) {
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    read.used += static_cast<std::size_t>(n);
  }
  close(fd);
  for (std::size_t at = 0; at < read.used;) {
    const char* record = listing.data() + at;
    unsigned short length = 0;
    std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
    at += length;
    std::string_view name(record + offsetof(dirent64, d_name));
    if (name == "." || name == "..") continue;
    read.entries.push_back({name, static_cast<unsigned char>(record[offsetof(dirent64, d_type)]), nullptr});
  }
  read.number = ++reads_;
  namesOf(directory).meet(std::string_view(listing.data(), read.used), read.entries, read.number);
  return true;
}

void HostPaths::rememberCreated(const std::string& directory, const std::string& hostName, const std::string& dosName) {
  if (dosName.empty()) {
    namesOf(directory).nameFor(hostName);
  } else {
    namesOf(directory).remember(hostName, dosName);
  }
}

DirectoryNames& HostPaths::namesOf(const std::string& directory) {
  // The table is made on first use. References to it stay valid, since map elements do not move
  // when others are added and none is erased here.
  return directories_.try_emplace(directory).first->second;
}

std::string HostPaths::matchEntry(const std::string& directory, const std::string& component, bool& denied,
                                  std::string& dosName) {
  denied = false;
  dosName.clear();
  const DirectoryRead* entries = read(directory);
  if (entries == nullptr) {
    // A directory we may search but not list: try the spellings a program would use; a host
    // name only as typed. Its DOS names cannot be known.
    std::vector<std::string> guesses = {component, hostSpelling(component)};
    if (names::readByDosRules(component)) guesses = {component, lower(component), names::upper(component)};
    for (const std::string& guess : guesses) {
      struct stat st;
      if (retryInterrupted([&] { return stat(joinHost(directory, guess).c_str(), &st); }) == 0) {
        dosName = names::readByDosRules(component) ? names::upper(component) : component;
        return guess;
      }
      if (errno == EACCES) denied = true;
    }
    return {};
  }
  DirectoryNames& given = namesOf(directory);
  GivenName* reached = given.reach(entries->entries, entries->number, component);
  if (reached == nullptr && !names::readByDosRules(component) && hostSpelling(component) != component)
    reached = given.reach(entries->entries, entries->number, hostSpelling(component));
  if (reached == nullptr) return {};
  dosName = given.nameOf(*reached);
  return std::string(reached->hostName);
}

std::string HostPaths::freeHostName(const std::string& directory, const std::string& dosName) {
  DirectoryNames& known = namesOf(directory);
  auto available = [&](const std::string& candidate) {
    GivenName* given = known.byHost(candidate);
    if (given != nullptr && known.nameOf(*given) != dosName) return false;
    // An entry of the very name that came since the directory was read (another program made
    // it) is the file of the name, not one beside it.
    struct stat st;
    return retryInterrupted([&] { return lstat(joinHost(directory, candidate).c_str(), &st); }) != 0 ||
           names::sameInUpperCase(candidate, dosName);
  };
  std::string name = lower(dosName);
  if (available(name)) return name;
  if (available(names::upper(dosName))) return names::upper(dosName);
  std::size_t dot = name.find('.');
  for (unsigned number = 1;; ++number) {
    std::string candidate =
        name.substr(0, dot) + "~" + std::to_string(number) + (dot == std::string::npos ? "" : name.substr(dot));
    if (available(candidate)) return candidate;
  }
}

Outcome HostPaths::resolve(const std::string& path, Resolved& r, bool directoryOnly) {
  names::DosPath split = names::splitPath(path);
  if (split.drive != 0 && split.drive != 'C') return Outcome::failure(dosError::pathNotFound);
  std::string directory = split.rooted ? "/" : workingDirectory();
  if (directory.empty()) return Outcome::failure(dosError::pathNotFound);
  r.dosPath.clear();
  if (path.size() >= 2 && path[1] == ':') r.dosPath = path.substr(0, 2);
  if (split.rooted) r.dosPath += "\\";
  std::string last = split.components.back();
  split.components.pop_back();
  // A path through the working directory as it was shown goes to that directory, even when
  // a sibling that came or went since has renumbered the aliases on the way.
  if (split.rooted) {
    for (const std::vector<std::string>& shown : workingDirectory_.shownAs) {
      if (shown.empty() || split.components.size() < shown.size() ||
          !std::equal(shown.begin(), shown.end(), split.components.begin(),
                      [](const std::string& a, const std::string& b) { return a == names::upper(b); }))
        continue;
      directory = workingDirectory_.hostPath;
      for (const std::string& c : shown) r.dosPath += c + "\\";
      split.components.erase(split.components.begin(),
                             split.components.begin() + static_cast<std::ptrdiff_t>(shown.size()));
      break;
    }
  }
  bool namesDirectory = !directoryOnly && (last == "." || last == "..");
  if (namesDirectory) split.components.push_back(last);
  for (const std::string& c : split.components) {
    if (c == "." || c == "..") {
      if (c == ".." && directory == "/") return Outcome::failure(dosError::pathNotFound);
      if (c == "..") directory = parentHost(directory);
      r.dosPath += c + "\\";
      continue;
    }
    if (names::hasWildcard(c) || (!names::readByDosRules(c) && names::refusedHostName(c)))
      return Outcome::failure(dosError::pathNotFound);
    bool denied = false;
    std::string dosName;
    std::string hostName = matchEntry(directory, c, denied, dosName);
    if (hostName.empty()) return Outcome::failure(denied ? dosError::accessDenied : dosError::pathNotFound);
    directory = joinHost(directory, hostName);
    r.dosPath += dosName + "\\";
    struct stat st;
    if (retryInterrupted([&] { return stat(directory.c_str(), &st); }) != 0) return fromErrno(errno, false);
    if (!S_ISDIR(st.st_mode)) return Outcome::failure(dosError::pathNotFound);
  }
  if (directoryOnly) {
    r.directory = directory;
    return {};
  }
  if (namesDirectory) {
    r.directory = parentHost(directory);
    r.hostPath = directory;
    r.hostName = directory == "/" ? "" : directory.substr(directory.rfind('/') + 1);
  } else {
    r.directory = directory;
    r.device = names::deviceName(last);
    r.emptyName = last.empty();
    if (!r.device.empty() || r.emptyName) {
      r.dosName = r.device.empty() ? last : names::upper(last);
      return {};
    }
    bool byDosRules = names::readByDosRules(last);
    // A wildcard, or a host name no host holds, names nothing that could be made.
    if (names::hasWildcard(last) || (!byDosRules && names::refusedHostName(last))) {
      r.dosName = last;
      return {};
    }
    bool denied = false;
    r.hostName = matchEntry(directory, last, denied, r.dosName);
    if (denied) return Outcome::failure(dosError::accessDenied);
    if (r.hostName.empty() && byDosRules) {
      r.dosName = names::normaliseComponent(last);
      r.hostName = freeHostName(directory, r.dosName);
    } else if (r.hostName.empty()) {
      r.hostName = hostSpelling(last);  // created under the name as typed
    }
    r.hostPath = joinHost(directory, r.hostName);
  }
  r.exists = statEntry(r.hostPath, r.st);
  // A directory that may not be searched hides its entries: that is access denied.
  if (!r.exists && errno == EACCES) return Outcome::failure(dosError::accessDenied);
  if (r.exists) r.attributes = attributesOf(r.hostPath, r.hostName, r.st);
  return {};
}

Outcome HostPaths::dosPath(const std::string& path, std::string& dos) {
  Resolved r;
  if (Outcome o = resolve(path, r); !o.ok()) return o;
  dos = r.dosPath + (r.dosName.empty() && !r.hostName.empty() ? namesOf(r.directory).nameFor(r.hostName) : r.dosName);
  return {};
}

namespace {

// Whether the entry `hostName` of `directory` is a valid 8.3 name (no "~", which an alias
// could hold) that no other entry holds in another letter case, asked of the host by name: it
// then is its own DOS name whatever else the directory holds. False where that would take
// more than 64 spellings.
bool standsAlone(const std::string& directory, const std::string& hostName, const std::string& dosName) {
  if (!dosNames::isShortName(dosName) || dosName.find('~') != std::string::npos) return false;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < hostName.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(hostName[i])) != 0) letters.push_back(i);
  if (letters.size() > 6) return false;
  struct stat own {};
  const std::string path = joinHost(directory, hostName);
  if (retryInterrupted([&] { return stat(path.c_str(), &own); }) != 0) return false;
  const std::size_t cut = path.size() - hostName.size();
  for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {
    std::string spelling = path;
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      if ((mask & (1u << bit)) == 0) continue;
      char& c = spelling[cut + letters[bit]];
      c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) != 0
                                ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    }
    struct stat twin {};
    if (retryInterrupted([&] { return lstat(spelling.c_str(), &twin); }) == 0) {
      // The same entry spelt otherwise on a file system that ignores case is no twin.
      if (retryInterrupted([&] { return stat(spelling.c_str(), &twin); }) != 0 || twin.st_dev != own.st_dev ||
          twin.st_ino != own.st_ino)
        return false;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  return true;
}

}  // namespace

Outcome HostPaths::currentDirectory(std::string& directory) {
  directory.clear();
  std::string host = workingDirectory();
  if (host.empty()) return Outcome::failure(dosError::invalidDrive);
  // A name once given answers for the run, as the aliases on the way hold: the ancestors are
  // read once, not at every name a program parses.
  if (workingDirectory_.hostPath == host && !workingDirectory_.shownAs.empty()) {
    for (const std::string& dosName : workingDirectory_.shownAs.back())
      directory += (directory.empty() ? "" : "\\") + dosName;
    return {};
  }
  std::vector<std::string> dosNames;
  std::string walked = "/";
  std::size_t at = 1;
  while (at < host.size()) {
    std::size_t end = host.find('/', at);
    if (end == std::string::npos) end = host.size();
    std::string hostName = host.substr(at, end - at);
    std::string dosName = names::upper(hostName);
    DirectoryNames& known = namesOf(walked);
    if (GivenName* given = known.byHost(hostName)) {
      dosName = known.nameOf(*given);
    } else if (known.byDos(dosName) == nullptr && standsAlone(walked, hostName, dosName)) {
      // Given without a read, which in a directory of thousands of entries would cost more
      // than the rest of a run.
      known.remember(hostName, dosName);
    } else if (const DirectoryRead* entries = read(walked)) {
      GivenName* met = known.byHost(hostName);
      if (entries->met(met)) dosName = known.nameOf(*met);
    }
    directory += (directory.empty() ? "" : "\\") + dosName;
    dosNames.push_back(dosName);
    walked = joinHost(walked, hostName);
    at = end + 1;
  }
  if (workingDirectory_.hostPath != host) workingDirectory_ = {{}, host};
  std::vector<std::vector<std::string>>& shown = workingDirectory_.shownAs;
  if (std::find(shown.begin(), shown.end(), dosNames) == shown.end()) {
    if (shown.size() == 8) shown.erase(shown.begin());
    shown.push_back(std::move(dosNames));
  }
  return {};
}

}  // namespace indenter::platform::host
