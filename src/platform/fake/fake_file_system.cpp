#include "platform/fake/fake_file_system.h"

namespace indenter::platform::fake {

Outcome FakeFileSystem::currentDirectory(char drive, std::string& directory) {
  if (drive != 'C') return Outcome::failure(dosError::invalidDrive);
  directory.clear();
  return {};
}
Outcome FakeFileSystem::open(const std::string&, uint8_t, Handle&) { return Outcome::failure(dosError::fileNotFound); }
Outcome FakeFileSystem::create(const std::string&, uint8_t, Handle&) { return Outcome::failure(dosError::accessDenied); }
Outcome FakeFileSystem::close(Handle) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::read(Handle, uint8_t*, uint16_t, uint16_t&) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::write(Handle, const uint8_t*, uint16_t, uint16_t&) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::seek(Handle, int32_t, SeekFrom, uint32_t&) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::deviceInformation(Handle, uint16_t&) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::setDeviceInformation(Handle, uint16_t) { return Outcome::failure(dosError::invalidHandle); }
Outcome FakeFileSystem::remove(const std::string&) { return Outcome::failure(dosError::fileNotFound); }
Outcome FakeFileSystem::findFirst(const std::string&, uint8_t, FindBuffer&) { return Outcome::failure(dosError::noMoreFiles); }
Outcome FakeFileSystem::findNext(FindBuffer&) { return Outcome::failure(dosError::noMoreFiles); }
Outcome FakeFileSystem::freeSpace(char, FreeSpace& space) {
  space = {};
  return {};
}

}  // namespace indenter::platform::fake
