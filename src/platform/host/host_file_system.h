#pragma once

// Drive C: on the host: open files with their read-ahead and write-behind, DOS devices by
// name, the directory search; the paths themselves are resolved by HostPaths.

#include <sys/stat.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_paths.h"
#include "platform/host/wait_bell.h"
#include "platform/platform.h"

namespace indenter::platform::host {

class Terminal;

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
  const uint8_t* lendRead(Handle handle, uint16_t count) override;
  Outcome write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) override;
  // The write-behind block past its waiting bytes: a write from there that goes on from them
  // finds its bytes in place.
  uint8_t* writeRoom(Handle handle, uint16_t count) override;
  Outcome seek(Handle handle, int64_t offset, SeekFrom from, uint64_t& position) override;
  Outcome deviceInformation(Handle handle, uint16_t& info) override;
  Outcome setDeviceInformation(Handle handle, uint16_t info) override;
  Outcome remove(const std::string& path) override;
  Outcome checkRemove(const std::string& path) override;
  Outcome findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) override;
  Outcome findNext(FindBuffer& buffer) override;
  Outcome freeSpace(char drive, FreeSpace& space) override;
  void resetDisk() override;
  bool sameFile(const std::string& a, const std::string& b) override;
  Outcome dosPath(const std::string& path, std::string& dos) override { return paths_.dosPath(path, dos); }

  void setBeforeWait(std::function<void()> beforeWait) override { beforeWait_ = std::move(beforeWait); }
  // A read of a named pipe or a device that has to wait ends early, with no bytes, when
  // `bell` rings: the break or a termination, which the statement check after the read
  // then acts on.
  void setWaitBell(const WaitBell* bell) { waitBell_ = bell; }
  // A write to a device or a named pipe that waits for room ends at a termination: what
  // does not fit at once then is let go. The same bell ends a wait for a file.
  void setEndBell(const WaitBell* bell) { endBell_ = bell; }
  // CON on the display's terminal takes its keys from the keyboard, which alone reads that
  // terminal, so that every key passes the interception and comes once and in order. Both
  // outlive the drive.
  void setConsole(Keyboard* keyboard, const Terminal* terminal) {
    keyboard_ = keyboard;
    terminal_ = terminal;
  }

  struct OpenFile;

 private:
  Outcome takeHandle(std::unique_ptr<OpenFile> file, Handle& handle);
  // One look at the name each; `lookAgain`, when given, is set where the file went or was
  // replaced under the call, which then did nothing.
  Outcome openOnce(const std::string& path, uint8_t accessCode, Handle& handle, bool* lookAgain);
  Outcome createOnce(const std::string& path, uint8_t attributes, Handle& handle, bool* lookAgain);
  Outcome removeOnce(const std::string& path, bool* lookAgain);
  // Whether a handle of this run holds the file's lock for writing.
  bool lockedHere(const struct stat& st) const;
  // The checks of a delete; where the unlink goes when they pass.
  Outcome removable(const std::string& path, std::string& target);
  Outcome openDevice(const std::string& device, uint8_t access, Handle& handle);
  OpenFile* find(Handle handle);
  // Makes what other handles of the same file hold agree with the disk before `file` is used.
  void synchronise(OpenFile& file, bool writing);
  // False when the bell cut the wait short.
  bool waitForData(int fd);
  // A read of CON through the keyboard: the keys that wait, or the next one.
  void readKeys(OpenFile& file, uint8_t* buffer, uint16_t count, uint16_t& got);
  // Waits for room; false once a termination has come and there is none at once.
  bool roomToWrite(int fd);
  // The three targets of a write: a device or a named pipe, a file written through (near a
  // full disk or a file-size limit, so that the write that fills it is short where it is
  // made), and a file written behind in blocks, each of which asks for room first and is
  // written through without it. Each leaves `written` at what was taken.
  Outcome writeDevice(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written);
  Outcome writeThrough(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written);
  Outcome writeBehind(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written);
  // A write of no bytes: the file ends at the position.
  Outcome cutAtPosition(OpenFile& file);

  // The open files by handle number.
  std::array<std::unique_ptr<OpenFile>, 256> handles_;
  HostPaths paths_;
  const WaitBell* waitBell_ = nullptr;
  const WaitBell* endBell_ = nullptr;
  Keyboard* keyboard_ = nullptr;
  const Terminal* terminal_ = nullptr;
  std::function<void()> beforeWait_;
};

}  // namespace indenter::platform::host
