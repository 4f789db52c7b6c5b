#pragma once

// DOS paths on drive C: of the host: each component matched against the host directory's
// entries without regard to case or by its 8.3 alias, the aliases that hold for the whole
// run, and the attributes DOS sees.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace indenter::platform::host {

// The DOS names of one directory's host entries, in the order given: a valid 8.3 name as
// itself in upper case, any other one (or one differing from an earlier name only in
// case) an alias NAME~N.EXT numbered in ascending byte order of the host names. No name
// in `reserved` is given.
std::vector<std::string> dosNamesFor(const std::vector<std::string>& hostNames,
                                     const std::set<std::string>& reserved = {});

std::string joinHost(const std::string& directory, const std::string& name);
// Where a name that may be a symbolic link leads: the entry at the end of its links, which
// need not exist.
std::string linkTarget(const std::string& path);
uint8_t attributesOf(const std::string& path, const std::string& hostName, const struct stat& st);
// The entry, or the link itself where it leads nowhere.
bool statEntry(const std::string& path, struct stat& st);

struct DirectoryEntry {
  std::string hostName;
  std::string dosName;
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
  // The entries of a host directory with their DOS names, read afresh; false when it
  // cannot be read (errno tells why).
  bool list(const std::string& directory, std::vector<DirectoryEntry>& entries);
  // A new entry answers to the DOS name it was created under from now on.
  void rememberCreated(const std::string& directory, const std::string& hostName, const std::string& dosName);

  // The working directory and the DOS forms that currentDirectory has shown of it; a form
  // stays valid after a sibling renumbered the aliases, since a program may hold it.
  struct WorkingDirectory {
    std::vector<std::vector<std::string>> shownAs;
    std::string hostPath;
  };
  // The 8.3 names given during the run, per host directory. Once given, a name reaches that
  // host entry and nothing else until the program ends, even after the entry is deleted or
  // a twin comes or goes: otherwise a delete could shift a twin onto the name just deleted.
  struct Aliases {
    struct Directory {
      std::map<std::string, std::string> dosOf;   // host name to DOS name
      std::map<std::string, std::string> hostOf;  // DOS name to host name
    };
    std::map<std::string, Directory> directories;
  };

 private:
  WorkingDirectory workingDirectory_;
  Aliases aliases_;
};

}  // namespace indenter::platform::host
