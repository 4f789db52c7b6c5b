#pragma once

// Drive C: on the host: DOS paths resolved case-insensitively against the host's
// directories, 8.3 aliases for the names DOS cannot hold, DOS devices by name.

#include <map>
#include <memory>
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

class HostFileSystem final : public FileSystem {
 public:
  HostFileSystem();
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  char currentDrive() override { return 'C'; }
  Outcome currentDirectory(char drive, std::string& directory) override;
  Outcome open(const std::string& path, uint8_t accessCode, Handle& handle) override;
  Outcome create(const std::string& path, uint8_t attributes, Handle& handle) override;
  Outcome close(Handle handle) override;
  Outcome read(Handle handle, uint8_t* buffer, uint16_t count, uint16_t& got) override;
  Outcome write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) override;
  Outcome seek(Handle handle, int32_t offset, SeekFrom from, uint32_t& position) override;
  Outcome deviceInformation(Handle handle, uint16_t& info) override;
  Outcome setDeviceInformation(Handle handle, uint16_t info) override;
  Outcome remove(const std::string& path) override;
  Outcome findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) override;
  Outcome findNext(FindBuffer& buffer) override;
  Outcome freeSpace(char drive, FreeSpace& space) override;
  void resetDisk() override;
  bool sameFile(const std::string& a, const std::string& b) override;

  struct OpenFile;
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
  Outcome takeHandle(std::unique_ptr<OpenFile> file, Handle& handle);
  Outcome openDevice(const std::string& device, uint8_t access, Handle& handle);
  OpenFile* find(Handle handle);
  // Makes what other handles of the same file hold agree with the disk before `file` is used.
  void synchronise(OpenFile& file, bool writing);

  std::map<Handle, std::unique_ptr<OpenFile>> handles_;
  WorkingDirectory workingDirectory_;
  Aliases aliases_;
};

}  // namespace indenter::platform::host
