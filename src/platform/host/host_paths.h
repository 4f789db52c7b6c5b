#pragma once

// DOS paths on drive C: of the host: each component matched against the host directory's
// entries without regard to case or by its 8.3 alias, the aliases that hold for the whole
// run, and the attributes DOS sees.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/host/directory_names.h"
#include "platform/platform.h"

namespace indenter::platform::host {

std::string joinHost(const std::string& directory, const std::string& name);
// Where a name that may be a symbolic link leads: the entry at the end of its links, which
// need not exist.
std::string linkTarget(const std::string& path);
uint8_t attributesOf(const std::string& path, const std::string& hostName, const struct stat& st);
// The hidden and system marks of `user.DOSATTRIB`; false when the call could not tell them
// (the entry gone or out of reach), which only a look at the whole entry settles.
bool markedAttributes(const std::string& path, uint8_t& marks);
// The same for many entries of one directory, asked for while the caller goes on.
class MarkReading {
 public:
  MarkReading(const std::string& directory, std::vector<std::string_view> hostNames);
  ~MarkReading();
  MarkReading(const MarkReading&) = delete;
  MarkReading& operator=(const MarkReading&) = delete;
  // Each entry's marks, in the order given; -1 where the call could not tell.
  const std::vector<int>& finish();

 private:
  void mark(std::size_t from, std::size_t to);

  std::string directory_;
  std::vector<std::string_view> hostNames_;
  std::vector<int> marks_;
  std::vector<std::thread> helpers_;
  std::size_t left_;  // from here on, the entries no helper took
};
// The entry, or the link itself where it leads nowhere.
bool statEntry(const std::string& path, struct stat& st);

// One read of a host directory: its entries in the order the host lists them, each with
// its DOS name.
struct DirectoryRead {
  CharBuffer listing;    // the host's records, which the entries' names point into
  std::size_t used = 0;  // the bytes of it this read filled
  std::vector<ReadEntry> entries;
  uint64_t number = 0;
  // Whether the entry given that name is one of this read's.
  bool met(const GivenName* given) const { return given != nullptr && given->lastRead == number; }
};

// Where a DOS path leads on the host.
struct Resolved {
  std::string directory;  // host directory holding the last component
  std::string hostPath;   // the entry, or where a created one goes
  std::string hostName;
  std::string device;  // a DOS device name, or empty
  bool exists = false;
  bool emptyName = false;
  struct stat st {};
  uint8_t attributes = 0;
};

class HostPaths {
 public:
  // 3 for a missing directory, another drive or a wildcard in a directory, 5 for a
  // directory that may not be searched.
  Outcome resolve(const std::string& path, Resolved& r);
  // Only the directory of a search pattern, into r.directory.
  Outcome resolveDirectory(const std::string& pattern, Resolved& r);
  // The working directory in DOS names; 15 when it has been removed.
  Outcome currentDirectory(std::string& directory);
  // A host directory read afresh, the entries met for the first time given their DOS names;
  // null when it cannot be read (errno tells why). Valid until the next read.
  const DirectoryRead* read(const std::string& directory);
  // The DOS names given in a host directory.
  DirectoryNames& namesOf(const std::string& directory);
  // A new entry answers to the DOS name it was created under from now on.
  void rememberCreated(const std::string& directory, const std::string& hostName, const std::string& dosName);

  // While one lives, each directory is read once: the lookups of one call see it as it
  // stood at that call.
  class OneReadEach {
   public:
    explicit OneReadEach(HostPaths& paths) : paths_(paths) { paths_.shareReads_ = true; }
    ~OneReadEach() {
      paths_.shareReads_ = false;
      paths_.sharedReads_.clear();
    }
    OneReadEach(const OneReadEach&) = delete;
    OneReadEach& operator=(const OneReadEach&) = delete;

   private:
    HostPaths& paths_;
  };

 private:
  // The working directory and the DOS forms that currentDirectory has shown of it; a form
  // stays valid after a sibling renumbered the aliases, since a program may hold it.
  struct WorkingDirectory {
    std::vector<std::vector<std::string>> shownAs;
    std::string hostPath;
  };

  // With `directoryOnly` the last component is a search pattern and only its directory is
  // looked up.
  Outcome resolve(const std::string& path, Resolved& r, bool directoryOnly);
  // The host name that a DOS component stands for in `directory`, or empty; `denied` tells
  // that the directory may not be searched.
  std::string matchEntry(const std::string& directory, const std::string& component, bool& denied);
  // A host name for a new entry under the DOS name `dosName`: its lower-case form, unless a
  // twin holds that; then the upper-case form, then numbered forms.
  std::string freeHostName(const std::string& directory, const std::string& dosName);
  bool readInto(const std::string& directory, DirectoryRead& read);

  WorkingDirectory workingDirectory_;
  // The 8.3 names given during the run, per host directory. Once given, a name reaches that
  // host entry and nothing else until the program ends, even after the entry is deleted or
  // a twin comes or goes: otherwise a delete could shift a twin onto the name just deleted.
  std::unordered_map<std::string, DirectoryNames> directories_;
  uint64_t reads_ = 0;
  DirectoryRead lastRead_;
  bool shareReads_ = false;
  std::unordered_map<std::string, DirectoryRead> sharedReads_;
};

}  // namespace indenter::platform::host
