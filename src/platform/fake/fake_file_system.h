#pragma once

// An in-memory drive C: with DOS semantics, for tests.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/directory_names.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace indenter::platform::fake {

class FakeFileSystem final : public FileSystem {
 public:
  // A character device: what it has received, what it will deliver, and its faults.
  struct Device {
    std::string output;
    std::string input;
    std::size_t inputPosition = 0;
    bool available = true;  // false: an open gives the critical error "unknown unit"
    int fault = -1;         // >= 0: every read and write gives this critical error
    // With a fault: the bytes written before it sets in, as a printer runs out of paper.
    std::size_t takesBeforeFault = 0;
  };

  FakeFileSystem();

  // Injectable faults.
  std::optional<std::size_t> room;           // bytes the disk still takes; writes beyond it come up short
  bool writeProtected = false;               // writes, creates and deletes give critical error 0
  bool notReady = false;                     // every disk call gives critical error 2
  bool lendsReads = true;                    // lendRead lends; false: only read gives bytes
  bool keepsRooms = true;                    // writeRoom gives a room; false: none
  uint16_t availableClusters = 1000;         // the free-space figure, in 32,768-byte clusters
  std::size_t handleLimit = 15;              // open handles beyond it give DOS error 4
  std::set<std::string> heldByOtherProgram;  // full paths whose open, create, delete give 5, extended 32

  // Keyed by device name (CON, NUL, LPT1 ... COM4; PRN and AUX reach LPT1 and COM1).
  std::map<std::string, Device> devices;

  // Test helpers. Paths may be full (C:\A\B.TXT), rooted (\A\B.TXT) or relative to the
  // current directory; missing directories on the way are made. A component is an entry's
  // name as the drive holds it: an 8.3 name in any case, or a long name exactly.
  void setCurrentDirectory(const std::string& path);
  void addFile(const std::string& path, const std::string& bytes = {}, uint8_t attributes = 0);
  // A file of `zeros` NUL bytes, which the fake does not store, then `bytes`: a file of
  // gigabytes, as a sparse file is on the host.
  void addSparseFile(const std::string& path, uint64_t zeros, const std::string& bytes);
  void addDirectory(const std::string& path, uint8_t attributes = 0);
  // The bytes of a file; empty when there is none. Of a sparse file, those after its zeros.
  std::string contents(const std::string& path) const;
  uint64_t sizeOf(const std::string& path) const;
  bool exists(const std::string& path) const;
  uint8_t attributesOf(const std::string& path) const;
  std::size_t openHandleCount() const { return handles_.size(); }

  char currentDrive() override { return 'C'; }
  Outcome currentDirectory(char drive, std::string& directory) override;
  Outcome open(const std::string& path, uint8_t accessCode, Handle& handle) override;
  Outcome create(const std::string& path, uint8_t attributes, Handle& handle) override;
  Outcome close(Handle handle) override;
  Outcome read(Handle handle, uint8_t* buffer, uint16_t count, uint16_t& got) override;
  // From a copy of the 4 KiB after the last read's end, taken by that read, as the host lends
  // from its block read ahead.
  const uint8_t* lendRead(Handle handle, uint16_t count) override;
  Outcome write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) override;
  // A room of the handle's own, which the write copies from as from anywhere.
  uint8_t* writeRoom(Handle handle, uint16_t count) override;
  Outcome seek(Handle handle, int64_t offset, SeekFrom from, uint64_t& position) override;
  Outcome deviceInformation(Handle handle, uint16_t& info) override;
  Outcome setDeviceInformation(Handle handle, uint16_t info) override;
  Outcome remove(const std::string& path) override;
  Outcome checkRemove(const std::string& path) override;
  Outcome findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) override;
  Outcome findNext(FindBuffer& buffer) override;
  Outcome freeSpace(char drive, FreeSpace& space) override;
  void resetDisk() override { ++diskResets; }
  // Both names reach one existing file, however they were spelt.
  bool sameFile(const std::string& a, const std::string& b) override;
  Outcome dosPath(const std::string& path, std::string& dos) override;

  int diskResets = 0;

 private:
  // A file's bytes: `zeros` NUL bytes that are not stored, then `stored`.
  struct Contents {
    uint64_t zeros = 0;
    std::string stored;
    uint64_t size() const { return zeros + stored.size(); }
    // Up to `count` bytes from `from` on; how many there were.
    std::size_t copy(uint64_t from, uint8_t* to, std::size_t count) const;
    // The file ends at `at`.
    void cut(uint64_t at);
    // Where `count` bytes from `at` on go, the file made long enough.
    char* place(uint64_t at, std::size_t count);
  };
  struct Node {
    bool directory = false;
    uint8_t attributes = 0;
    std::shared_ptr<Contents> bytes;  // shared with open handles, so a deleted file stays readable
  };
  struct OpenFile {
    std::shared_ptr<Contents> bytes;
    std::string device;  // non-empty for a character device
    uint8_t access = 0;
    uint64_t position = 0;
    uint16_t info = 0;
    // The bytes a read-only handle lends, from `lentStart` on; a write of the file drops them.
    std::vector<uint8_t> lent;
    uint64_t lentStart = 0;
    std::vector<uint8_t> room;
  };
  // Where a path leads: its parent directory's key, the entry's name there (or the name a
  // create makes), the device name, and the path in DOS names.
  struct Target {
    std::string parent;
    std::string name;
    std::string device;
    bool nameable = true;  // false: a wildcard or a refused host name, which no create makes
    std::string dosPath;   // up to the last component
    std::string dosName;   // the last component's; empty for a host name given none yet
    std::string key() const;
  };

  Outcome resolve(const std::string& path, Target& target);
  // The entries of a directory, named by its DirectoryNames as a fresh read of it.
  struct Read {
    std::vector<ReadEntry> entries;
    uint64_t number = 0;
  };
  Read read(const std::string& directoryKey);
  DirectoryNames& namesOf(const std::string& directoryKey) { return names_.try_emplace(directoryKey).first->second; }
  // The checks of a delete; the node to remove when they pass.
  Outcome removable(const std::string& path, std::map<std::string, Node>::iterator& node);
  std::string keyOf(const std::string& path) const;  // for the helpers: no checks
  Outcome takeHandle(OpenFile file, Handle& handle);
  OpenFile* find(Handle handle);
  Device& device(const std::string& name);

  std::map<std::string, Node> nodes_;            // keyed by the path without drive, "\" for the root
  std::map<std::string, DirectoryNames> names_;  // per directory key
  uint64_t reads_ = 0;
  std::map<Handle, OpenFile> handles_;
  std::vector<std::string> current_;  // the current directory's entry names
};

}  // namespace indenter::platform::fake
