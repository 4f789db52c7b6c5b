#pragma once

// An in-memory drive C: with DOS semantics, for tests.

#include <string>

#include "platform/platform.h"

namespace indenter::platform::fake {

class FakeFileSystem final : public FileSystem {
 public:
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
  void resetDisk() override {}
};

}  // namespace indenter::platform::fake
