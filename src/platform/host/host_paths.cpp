#include "platform/host/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "platform/dos_characters.h"
#include "platform/dos_names.h"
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

std::string parentHost(const std::string& path) {
  std::size_t at = path.rfind('/');
  return at == 0 || at == std::string::npos ? "/" : path.substr(0, at);
}

// The part of an alias made from host characters: blanks and dots dropped, refused and
// non-ASCII characters as "_" (a UTF-8 sequence counting as one), letters in upper case.
std::string aliasCharacters(const std::string& text, std::size_t limit) {
  std::string out;
  bool inSequence = false;
  for (unsigned char c : text) {
    if (out.size() >= limit) break;
    if (c >= 0x80 && c < 0xC0 && inSequence) continue;
    inSequence = c >= 0xC0;
    if (c == ' ' || c == '.') continue;
    out += c >= 127 || refusedInStoredName(c) ? '_' : static_cast<char>(upperCase(c));
  }
  return out;
}

// `lastNumber` keeps, per name and extension, the number given last: every number below it
// is taken already, so the search starts after it and a directory of many similar names
// stays fast.
std::string makeAlias(const std::string& hostName, const std::set<std::string>& taken,
                      std::map<std::string, unsigned>& lastNumber) {
  std::size_t first = hostName.find_first_not_of('.');
  std::size_t dot = hostName.rfind('.');
  bool hasExtension = first != std::string::npos && dot != std::string::npos && dot > first;
  std::string base = aliasCharacters(hasExtension ? hostName.substr(0, dot) : hostName, 6);
  std::string extension = hasExtension ? aliasCharacters(hostName.substr(dot + 1), 3) : "";
  if (base.empty()) base = "_";
  unsigned& last = lastNumber[base + '.' + extension];
  for (unsigned number = last + 1;; ++number) {
    std::string tail = "~" + std::to_string(number);
    std::string candidate = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail.size())) + tail;
    if (!extension.empty()) candidate += "." + extension;
    if (!taken.count(candidate)) {
      last = number;
      return candidate;
    }
  }
}

// Read afresh every time; an entry keeps the DOS name it was given first, and a new one is
// given a name that no entry of the directory has had during the run.
bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, HostPaths::Aliases& aliases) {
  entries.clear();
  DIR* dir = nullptr;
  do dir = opendir(directory.c_str());
  while (dir == nullptr && errno == EINTR);
  if (!dir) return false;
  std::vector<std::string> hostNames;
  while (dirent* d = readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    hostNames.emplace_back(d->d_name);
  }
  closedir(dir);
  HostPaths::Aliases::Directory& known = aliases.directories[directory];
  std::vector<std::string> fresh;
  for (const std::string& hostName : hostNames)
    if (!known.dosOf.count(hostName)) fresh.push_back(hostName);
  if (!fresh.empty()) {
    std::set<std::string> reserved;
    for (const auto& [dosName, hostName] : known.hostOf) reserved.insert(dosName);
    std::vector<std::string> given = dosNamesFor(fresh, reserved);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      known.dosOf[fresh[i]] = given[i];
      known.hostOf[given[i]] = fresh[i];
    }
  }
  for (const std::string& hostName : hostNames) entries.push_back({hostName, known.dosOf[hostName]});
  return true;
}

// The host name that a DOS component stands for in `directory`, or empty; `denied` tells
// that the directory may not be searched.
std::string matchEntry(const std::string& directory, const std::string& component, HostPaths::Aliases& aliases,
                       bool& denied) {
  denied = false;
  std::string wanted = names::normaliseComponent(component);
  std::vector<DirectoryEntry> entries;
  if (!listDirectory(directory, entries, aliases)) {
    // A directory we may search but not list: try the spellings a program would use.
    for (const std::string& guess : {component, lower(component), names::upper(component)}) {
      struct stat st;
      if (retryInterrupted([&] { return stat(joinHost(directory, guess).c_str(), &st); }) == 0) return guess;
      if (errno == EACCES) denied = true;
    }
    return {};
  }
  for (const DirectoryEntry& e : entries)
    if (e.dosName == wanted) return e.hostName;
  // A name given during the run reaches its own entry or nothing.
  if (aliases.directories[directory].hostOf.count(wanted)) return {};
  std::string typed = names::upper(component);
  for (const DirectoryEntry& e : entries)
    if (names::upper(e.hostName) == typed) return e.hostName;
  return {};
}

// A host name for a new entry under the DOS name `dosName`: its lower-case form, unless a
// twin holds that; then the upper-case form, then numbered forms.
std::string freeHostName(const std::string& directory, const std::string& dosName, HostPaths::Aliases& aliases) {
  const HostPaths::Aliases::Directory& known = aliases.directories[directory];
  auto available = [&](const std::string& candidate) {
    struct stat st;
    if (retryInterrupted([&] { return lstat(joinHost(directory, candidate).c_str(), &st); }) == 0) return false;
    auto given = known.dosOf.find(candidate);
    return given == known.dosOf.end() || given->second == dosName;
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

// Empty when there is none, as when the directory has been removed.
std::string workingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// With `directoryOnly` the last component is a search pattern and only its directory is
// looked up.
Outcome resolve(const std::string& path, Resolved& r, HostPaths::Aliases& aliases, bool directoryOnly = false,
                const HostPaths::WorkingDirectory* known = nullptr) {
  names::DosPath split = names::splitPath(path);
  if (split.drive != 0 && split.drive != 'C') return Outcome::failure(dosError::pathNotFound);
  std::string directory = split.rooted ? "/" : workingDirectory();
  if (directory.empty()) return Outcome::failure(dosError::pathNotFound);
  std::string last = split.components.back();
  split.components.pop_back();
  // A path through the working directory as it was shown goes to that directory, even when
  // a sibling that came or went since has renumbered the aliases on the way.
  if (known != nullptr && split.rooted) {
    for (const std::vector<std::string>& shown : known->shownAs) {
      if (shown.empty() || split.components.size() < shown.size() ||
          !std::equal(shown.begin(), shown.end(), split.components.begin(),
                      [](const std::string& a, const std::string& b) { return a == names::upper(b); }))
        continue;
      directory = known->hostPath;
      split.components.erase(split.components.begin(),
                             split.components.begin() + static_cast<std::ptrdiff_t>(shown.size()));
      break;
    }
  }
  bool namesDirectory = !directoryOnly && (last == "." || last == "..");
  if (namesDirectory) split.components.push_back(last);
  for (const std::string& c : split.components) {
    if (c == ".") continue;
    if (c == "..") {
      if (directory == "/") return Outcome::failure(dosError::pathNotFound);
      directory = parentHost(directory);
      continue;
    }
    if (names::hasWildcard(c)) return Outcome::failure(dosError::pathNotFound);
    bool denied = false;
    std::string hostName = matchEntry(directory, c, aliases, denied);
    if (hostName.empty()) return Outcome::failure(denied ? dosError::accessDenied : dosError::pathNotFound);
    directory = joinHost(directory, hostName);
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
    if (!r.device.empty() || r.emptyName) return {};
    bool denied = false;
    r.hostName = matchEntry(directory, last, aliases, denied);
    if (denied) return Outcome::failure(dosError::accessDenied);
    if (r.hostName.empty()) r.hostName = freeHostName(directory, names::normaliseComponent(last), aliases);
    r.hostPath = joinHost(directory, r.hostName);
  }
  r.exists = statEntry(r.hostPath, r.st);
  // A directory that may not be searched hides its entries: that is access denied.
  if (!r.exists && errno == EACCES) return Outcome::failure(dosError::accessDenied);
  if (r.exists) r.attributes = attributesOf(r.hostPath, r.hostName, r.st);
  return {};
}

}  // namespace

std::string joinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string linkTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (retryInterrupted([&] { return lstat(at.c_str(), &st); }) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> to(PATH_MAX);
    ssize_t n = retryInterrupted([&] { return readlink(at.c_str(), to.data(), to.size()); });
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return at;
    std::string target(to.data(), static_cast<std::size_t>(n));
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
  if (!ownerMayWrite || !userMayWrite) attributes |= attribute::readOnly;
  if (!hostName.empty() && hostName[0] == '.') attributes |= attribute::hidden;
  char value[64] = {};
  ssize_t n = retryInterrupted([&] { return getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1); });
  if (n > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned long bits = std::strtoul(value + 2, nullptr, 16);
    attributes |= static_cast<uint8_t>(bits & (attribute::hidden | attribute::system));
  }
  return attributes;
}

bool statEntry(const std::string& path, struct stat& st) {
  return retryInterrupted([&] { return stat(path.c_str(), &st); }) == 0 ||
         retryInterrupted([&] { return lstat(path.c_str(), &st); }) == 0;
}

std::vector<std::string> dosNamesFor(const std::vector<std::string>& hostNames, const std::set<std::string>& reserved) {
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
  std::vector<std::string> result(hostNames.size());
  std::set<std::string> taken = reserved;
  std::map<std::string, unsigned> lastNumber;
  for (std::size_t i : order) {
    if (!names::isShortName(hostNames[i])) continue;
    std::string name = names::upper(hostNames[i]);
    if (taken.insert(name).second) result[i] = name;
  }
  for (std::size_t i : order) {
    if (!result[i].empty()) continue;
    result[i] = makeAlias(hostNames[i], taken, lastNumber);
    taken.insert(result[i]);
  }
  return result;
}

Outcome HostPaths::resolve(const std::string& path, Resolved& r) {
  return host::resolve(path, r, aliases_, false, &workingDirectory_);
}

Outcome HostPaths::resolveDirectory(const std::string& pattern, Resolved& r) {
  return host::resolve(pattern, r, aliases_, true, &workingDirectory_);
}

bool HostPaths::list(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  return listDirectory(directory, entries, aliases_);
}

void HostPaths::rememberCreated(const std::string& directory, const std::string& hostName, const std::string& dosName) {
  Aliases::Directory& known = aliases_.directories[directory];
  if (known.dosOf.find(hostName) != known.dosOf.end()) return;
  auto previous = known.hostOf.find(dosName);
  if (previous != known.hostOf.end()) known.dosOf.erase(previous->second);
  known.hostOf[dosName] = hostName;
  known.dosOf[hostName] = dosName;
}

Outcome HostPaths::currentDirectory(std::string& directory) {
  directory.clear();
  std::string host = workingDirectory();
  if (host.empty()) return Outcome::failure(dosError::invalidDrive);
  std::vector<std::string> dosNames;
  std::string walked = "/";
  std::size_t at = 1;
  while (at < host.size()) {
    std::size_t end = host.find('/', at);
    if (end == std::string::npos) end = host.size();
    std::string hostName = host.substr(at, end - at);
    std::string dosName = names::upper(hostName);
    std::vector<DirectoryEntry> entries;
    if (listDirectory(walked, entries, aliases_)) {
      for (const DirectoryEntry& e : entries)
        if (e.hostName == hostName) dosName = e.dosName;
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
