#include "platform/host/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/byte_buffer.h"
#include "platform/device_information.h"
#include "platform/dos_names.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_printers.h"
#include "platform/host/host_serial_ports.h"
#include "platform/host/system_calls.h"
#include "platform/host/terminal.h"

namespace indenter::platform::host {

namespace names = dosNames;

namespace {

constexpr std::size_t blockSize = 64 * 1024;
// Write-behind only while the disk has this much room beyond the block, so that a full
// disk still shows as a short write of the call that filled it.
constexpr uint64_t writeBehindMargin = 16ull * 1024 * 1024;
constexpr Handle firstHandle = 5;
constexpr Handle lastHandle = 254;

// A full disk, a quota or a file-size limit: DOS knows these only as a short write.
bool noRoomError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Gives `path`, one name of a file with several hard links, a copy of its own, so that
// writing it leaves the other names as they were. 0, or the errno of the failure.
int detachLink(const std::string& path, const struct stat& st) {
  // Beside the name, and a name that fits a directory entry however long the original is.
  constexpr std::string_view unique = ".XXXXXX";
  const std::size_t base = path.rfind('/') + 1;
  std::string copy = path.substr(0, base) + path.substr(base, NAME_MAX - unique.size()) + std::string(unique);
  int to = retryTransient([&] { return mkostemp(copy.data(), O_CLOEXEC); });
  if (to < 0) return errno;
  int from = retryTransient([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  bool copied = from >= 0;
  std::vector<char> block(blockSize);
  while (copied) {
    ssize_t n = retryInterrupted([&] { return ::read(from, block.data(), block.size()); });
    if (n < 0 && wouldBlock(errno)) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < n;) {
      ssize_t w =
          retryInterrupted([&] { return ::write(to, block.data() + done, static_cast<std::size_t>(n - done)); });
      if (w < 0 && wouldBlock(errno)) continue;
      copied = w > 0;
      if (copied) done += w;
    }
  }
  if (from >= 0) closeDescriptor(from);
  // The owner goes with the copy where the user may give it; otherwise it is the user's. The
  // mode comes after it, since a change of owner clears the set-user-ID and set-group-ID bits.
  if (copied && retryInterrupted([&] { return fchown(to, st.st_uid, st.st_gid); }) != 0 && errno != EPERM)
    copied = false;
  copied = copied && retryInterrupted([&] { return fchmod(to, st.st_mode & 07777); }) == 0;
  copied =
      closeDescriptor(to) == 0 && copied && retryTransient([&] { return rename(copy.c_str(), path.c_str()); }) == 0;
  int error = copied ? 0 : (errno != 0 ? errno : EIO);
  if (!copied) retryTransient([&] { return unlink(copy.c_str()); });
  return error;
}

// Why unlink would refuse the entry, without unlinking it: 0, or the errno. It needs write
// and search permission on the directory, and in a sticky directory the file or the
// directory must be the user's.
int unlinkRefusal(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat dir;
  struct stat entry;
  if (stat(directory.c_str(), &dir) != 0 || lstat(path.c_str(), &entry) != 0) return errno;
  uid_t user = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && user != 0 && user != entry.st_uid && user != dir.st_uid) return EPERM;
  return 0;
}

// What another program holding the file gives, as DOS file sharing reports it.
constexpr uint16_t sharingViolation = 32;
Outcome heldByAnother() { return Outcome::failure(dosError::accessDenied, sharingViolation); }
// How often a name is looked up again when its file went or was replaced between the open and
// the hold; beyond that the hold stands as it is.
constexpr int maxLooks = 16;

// Runs `once` (an open, a create, a delete) until it needs no second look at the name; past
// maxLooks it is given none to ask for.
template <class Once>
Outcome lookingAgain(Once once) {
  for (int look = 1;; ++look) {
    bool lookAgain = false;
    Outcome o = once(look < maxLooks ? &lookAgain : nullptr);
    if (!lookAgain) return o;
  }
}

enum class Hold : uint8_t { taken, heldElsewhere, moved };

// The exclusive advisory lock (flock) of a run that writes the file, so that no two runs write
// one file at once. It holds only while `hostPath` still names the file locked: one that was
// removed or replaced meanwhile is `moved`. A file system without locks holds nothing.
Hold holdForWriting(int fd, const std::string& hostPath) {
  if (retryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0)
    return errno == EWOULDBLOCK ? Hold::heldElsewhere : Hold::taken;
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) != 0 || retryInterrupted([&] { return stat(hostPath.c_str(), &named); }) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino)
    return Hold::moved;
  return Hold::taken;
}

// Holds `fd`, just opened on `hostPath`, for writing. False where the call gives way instead:
// `fd` is closed and `given` is what the call answers, the sharing violation, or nothing with
// `lookAgain` set.
bool holdOrGiveWay(int fd, const std::string& hostPath, bool* lookAgain, Outcome& given) {
  Hold hold = holdForWriting(fd, hostPath);
  if (hold == Hold::taken || (hold == Hold::moved && lookAgain == nullptr)) return true;
  closeDescriptor(fd);
  if (hold == Hold::heldElsewhere) {
    given = heldByAnother();
  } else {
    *lookAgain = true;
    given = {};
  }
  return false;
}

}  // namespace

struct HostFileSystem::OpenFile {
  int fd = -1;
  uint8_t access = 0;
  std::string device;  // DOS device name; empty for a file
  uint16_t info = 0;
  bool regular = false;  // buffered through pread/pwrite
  dev_t deviceId = 0;
  ino_t inode = 0;
  bool shared = false;  // another handle holds the same file
  bool locked = false;  // holds the file's lock for writing
  pid_t printJob = -1;  // the command behind a "|command" printer
  bool terminalChanged = false;
  termios savedTerminal{};
  bool keys = false;  // CON read through the keyboard
  int heldByte = -1;  // the scan code of an extended key, for the next read

  uint64_t position = 0;  // as the caller sees it
  ByteBuffer buffer;
  uint64_t bufferStart = 0;
  std::size_t readLength = 0;        // read-ahead bytes valid in the buffer
  std::size_t pending = 0;           // write-behind bytes waiting in the buffer
  int deferredError = 0;             // a write-behind failure not yet reported
  const WaitBell* ending = nullptr;  // a termination: writes stop waiting
  // What the last look at the disk and the file-size limit allows to be written behind
  // before the next look: bytes, and the position below which a block may start.
  uint64_t behindBudget = 0;
  uint64_t behindBelow = 0;

  void dropReadAhead() { readLength = 0; }

  bool flush() {
    std::size_t done = 0;
    while (done < pending) {
      ssize_t n = retryInterrupted(
          [&] { return pwrite(fd, buffer.data() + done, pending - done, static_cast<off_t>(bufferStart + done)); });
      if (n < 0 && wouldBlock(errno) && waitReady(fd, POLLOUT, ending)) continue;
      if (n <= 0) {
        deferredError = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    pending = 0;
    return deferredError == 0;
  }

  // Room on the disk for a block of write-behind from `at` on, charged to the budget of
  // the last look.
  bool roomForWriteBehind(uint64_t at) {
    if (behindBudget < blockSize || at >= behindBelow) lookAtTheRoom();
    if (behindBudget < blockSize || at >= behindBelow) return false;
    behindBudget -= blockSize;
    return true;
  }

  // Far from a full disk a look lasts for half the room beyond the margin, so that it is
  // taken again ever more often as the disk fills, and every block near the end looks.
  void lookAtTheRoom() {
    behindBudget = 0;
    behindBelow = 0;
    struct statvfs vfs;
    if (retryInterrupted([&] { return fstatvfs(fd, &vfs); }) != 0) return;
    const uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (room <= writeBehindMargin + blockSize) return;
    // Nor near a file-size limit (ulimit -f): the write that crosses it must fail where it
    // is made, as a short write.
    rlimit limit{};
    uint64_t below = UINT64_MAX;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      below = limit.rlim_cur > writeBehindMargin + blockSize ? limit.rlim_cur - writeBehindMargin - blockSize : 0;
    behindBudget = (room - writeBehindMargin - blockSize) / 2;
    behindBelow = below;
  }
};

HostFileSystem::HostFileSystem() = default;

HostFileSystem::~HostFileSystem() {
  for (std::size_t number = 0; number < handles_.size(); ++number)
    if (handles_[number]) close(static_cast<Handle>(number));
}

HostFileSystem::OpenFile* HostFileSystem::find(Handle handle) {
  return handle < handles_.size() ? handles_[handle].get() : nullptr;
}

Outcome HostFileSystem::takeHandle(std::unique_ptr<OpenFile> file, Handle& handle) {
  static_assert(lastHandle < std::tuple_size_v<decltype(handles_)>);
  Handle number = firstHandle;
  while (number <= lastHandle && handles_[number]) ++number;
  if (number > lastHandle) {
    if (file->fd >= 0) closeDescriptor(file->fd);
    return Outcome::failure(dosError::tooManyOpenFiles);
  }
  if (file->regular) {
    for (auto& open : handles_) {
      if (open && open->regular && open->deviceId == file->deviceId && open->inode == file->inode) {
        open->shared = true;
        file->shared = true;
      }
    }
  }
  file->ending = endBell_;
  handles_[number] = std::move(file);
  handle = number;
  return {};
}

void HostFileSystem::synchronise(OpenFile& file, bool writing) {
  if (!file.shared) return;
  for (auto& other : handles_) {
    if (!other || other.get() == &file || !other->regular || other->inode != file.inode ||
        other->deviceId != file.deviceId)
      continue;
    if (other->pending) other->flush();
    if (writing) other->dropReadAhead();
  }
}

Outcome HostFileSystem::currentDirectory(char drive, std::string& directory) {
  directory.clear();
  if (drive != 'C' && drive != 'c' && drive != 0) return Outcome::failure(dosError::invalidDrive);
  return paths_.currentDirectory(directory);
}

bool HostFileSystem::lockedHere(const struct stat& st) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& open) {
    return open && open->locked && open->deviceId == st.st_dev && open->inode == st.st_ino;
  });
}

Outcome HostFileSystem::open(const std::string& path, uint8_t accessCode, Handle& handle) {
  return lookingAgain([&](bool* lookAgain) { return openOnce(path, accessCode, handle, lookAgain); });
}

Outcome HostFileSystem::openOnce(const std::string& path, uint8_t accessCode, Handle& handle, bool* lookAgain) {
  uint8_t access = accessCode & 7;
  if (access > 2) return Outcome::failure(dosError::invalidAccessCode);
  Resolved r;
  if (Outcome o = paths_.resolve(path, r); !o.ok()) return o;
  if (!r.device.empty()) return openDevice(r.device, access, handle);
  if (r.emptyName) return Outcome::failure(dosError::pathNotFound);
  if (!r.exists) return Outcome::failure(dosError::fileNotFound);
  if (r.attributes & attribute::directory) return Outcome::failure(dosError::accessDenied);
  if (access != 0 && (r.attributes & attribute::readOnly)) return Outcome::failure(dosError::accessDenied);
  if (access != 0 && S_ISREG(r.st.st_mode) && r.st.st_nlink > 1) {
    std::string target = linkTarget(r.hostPath);
    if (int error = detachLink(target, r.st)) return fromErrno(error, true);
    retryInterrupted([&] { return stat(target.c_str(), &r.st); });
  }
  int flags = (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC;
  // A named pipe with no writer must not hang the open; its reads wait for one instead.
  if (!S_ISREG(r.st.st_mode)) flags |= O_NONBLOCK;
  int fd = retryTransient([&] { return ::open(r.hostPath.c_str(), flags); });
  if (fd < 0) return fromErrno(errno, true);
  if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A file written is held from its open to its close; one that another run holds is a
  // sharing violation. This run's own second handle of the file shares the hold.
  bool locked = false;
  if (access != 0 && S_ISREG(r.st.st_mode) && !lockedHere(r.st)) {
    if (Outcome given; !holdOrGiveWay(fd, r.hostPath, lookAgain, given)) return given;
    locked = true;
  }
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->locked = locked;
  file->access = access;
  file->info = 0x02 | 0x40;  // drive C, not written
  file->regular = S_ISREG(r.st.st_mode);
  file->deviceId = r.st.st_dev;
  file->inode = r.st.st_ino;
  return takeHandle(std::move(file), handle);
}

Outcome HostFileSystem::create(const std::string& path, uint8_t attributes, Handle& handle) {
  return lookingAgain([&](bool* lookAgain) { return createOnce(path, attributes, handle, lookAgain); });
}

Outcome HostFileSystem::createOnce(const std::string& path, uint8_t attributes, Handle& handle, bool* lookAgain) {
  Resolved r;
  if (Outcome o = paths_.resolve(path, r); !o.ok()) return o;
  if (!r.device.empty()) return openDevice(r.device, 2, handle);
  if (r.emptyName) return Outcome::failure(dosError::pathNotFound);
  if (!r.exists && r.hostName.empty()) return Outcome::failure(dosError::pathNotFound);
  if (r.exists && (r.attributes & (attribute::directory | attribute::readOnly)))
    return Outcome::failure(dosError::accessDenied);
  mode_t mode = (attributes & attribute::readOnly) ? 0444 : 0666;
  // A link stands for its target; a name of a file with other names gets a new file, and
  // the others keep the old bytes.
  std::string target = linkTarget(r.hostPath);
  bool detached = false;
  if (r.exists && S_ISREG(r.st.st_mode) && r.st.st_nlink > 1) {
    if (retryTransient([&] { return unlink(target.c_str()); }) != 0) return fromErrno(errno, true);
    detached = true;
  }
  // A file is made only where there is none, and an existing one is cut only once it is held:
  // a file that another run writes, or has just made, is never cut under it.
  const bool existing = r.exists && S_ISREG(r.st.st_mode) && !detached;
  const bool making = !r.exists || detached;
  const int flags = O_RDWR | O_CLOEXEC | (making ? O_CREAT | O_EXCL : existing ? 0 : O_CREAT | O_TRUNC);
  int fd = retryTransient([&] { return ::open(target.c_str(), flags, mode); });
  if (fd < 0) {
    // Made or removed by another run since it was looked up: looked up again.
    if ((errno == EEXIST || (existing && errno == ENOENT)) && lookAgain != nullptr) {
      *lookAgain = true;
      return {};
    }
    if (errno == EEXIST) return heldByAnother();
    // No room for a new directory entry: DOS says 5, with extended error 82.
    if (errno == ENOSPC || errno == EDQUOT) return Outcome::failure(dosError::accessDenied, 82);
    return fromErrno(errno, true);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    closeDescriptor(fd);
    // Nothing is left of a create that failed: a file it made goes again.
    if (making) retryTransient([&] { return unlink(target.c_str()); });
    return fromErrno(error, true);
  }
  bool locked = false;
  if (S_ISREG(st.st_mode) && !lockedHere(st)) {
    if (Outcome given; !holdOrGiveWay(fd, target, lookAgain, given)) return given;
    locked = true;
  }
  if (existing) {
    // Other handles of a file that is cut to nothing: what they still hold to write goes
    // first, and what they read ahead is gone with the old bytes.
    std::vector<OpenFile*> sameFile;
    for (auto& other : handles_)
      if (other && other->regular && other->inode == st.st_ino && other->deviceId == st.st_dev)
        sameFile.push_back(other.get());
    for (OpenFile* other : sameFile)
      if (other->pending) other->flush();
    int cut = retryInterrupted([&] { return ftruncate(fd, 0); });
    for (OpenFile* other : sameFile) other->dropReadAhead();
    if (cut != 0) {
      int error = errno;
      closeDescriptor(fd);
      return fromErrno(error, true);
    }
  }
  paths_.rememberCreated(r.directory, r.hostName, r.dosName);
  if (uint8_t marks = attributes & (attribute::hidden | attribute::system)) {
    // Hexadecimal, the form it is read in.
    char value[8];
    std::snprintf(value, sizeof value, "0x%x", marks);
    fsetxattr(fd, "user.DOSATTRIB", value, std::strlen(value), 0);  // best effort: not every file system keeps it
  }
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->locked = locked;
  file->access = 2;
  file->info = 0x02 | 0x40;
  file->regular = S_ISREG(st.st_mode);
  file->deviceId = st.st_dev;
  file->inode = st.st_ino;
  return takeHandle(std::move(file), handle);
}

Outcome HostFileSystem::openDevice(const std::string& device, uint8_t access, Handle& handle) {
  auto file = std::make_unique<OpenFile>();
  file->device = device;
  file->access = access;
  file->info = deviceInfo::characterDevice;
  if (device == "NUL") {
    file->info |= deviceInfo::nulDevice;
  } else if (device == "CON") {
    file->info |= deviceInfo::consoleInput | deviceInfo::consoleOutput;
    file->fd = retryTransient([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (file->fd < 0) return Outcome::criticalFailure(criticalError::unknownUnit, false);
    file->keys = keyboard_ != nullptr && terminal_ != nullptr && terminal_->controlling();
  } else {
    int unit = device[3] - '1';
    file->fd = device.compare(0, 3, "LPT") == 0 ? openHostPrinter(unit, file->printJob) : openPlainPort(unit);
    if (file->fd < 0) {
      if (errno == EMFILE || errno == ENFILE) return Outcome::failure(dosError::tooManyOpenFiles);
      return Outcome::criticalFailure(criticalError::unknownUnit, false);
    }
  }
  return takeHandle(std::move(file), handle);
}

Outcome HostFileSystem::close(Handle handle) {
  if (!find(handle)) return Outcome::failure(dosError::invalidHandle);
  std::unique_ptr<OpenFile> file = std::move(handles_[handle]);
  if (file->regular && file->pending) file->flush();
  if (file->terminalChanged) tcsetattr(file->fd, TCSANOW, &file->savedTerminal);
  int closed = file->fd >= 0 ? closeDescriptor(file->fd) : 0;
  int closeError = closed != 0 ? errno : 0;
  finishPrintJob(file->printJob, endBell_);
  if (file->shared) {
    // Whoever was sharing with it may now be alone.
    for (auto& other : handles_) {
      if (!other || other->inode != file->inode || other->deviceId != file->deviceId) continue;
      other->shared = std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
        return h && h.get() != other.get() && h->inode == other->inode && h->deviceId == other->deviceId;
      });
    }
  }
  // What was written behind and met a full disk is the short write of the last write.
  if (noRoomError(file->deferredError)) return Outcome::failure(dosError::diskFull);
  if (file->deferredError) return fromErrno(file->deferredError, true, file->device.empty());
  if (closeError) return fromErrno(closeError, true, file->device.empty());
  return {};
}

bool HostFileSystem::roomToWrite(int fd) {
  if ((endBell_ == nullptr || !endBell_->ended()) && waitReady(fd, POLLOUT, endBell_)) return true;
  // After a termination: only what fits at once.
  pollfd room{fd, POLLOUT, 0};
  return poll(&room, 1, 0) > 0;
}

bool HostFileSystem::waitForData(int fd) {
  // Also when data keeps coming: an endless device (/dev/zero, whose NULs make no line) is
  // cut short here, and the check after the read acts on the break or the end.
  if (waitBell_ != nullptr && waitBell_->ringing()) return false;
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 0) != 0) return true;
  if (beforeWait_) beforeWait_();
  // A named pipe waits for its writer here: poll does not report the end before one came.
  return waitReady(fd, POLLIN, waitBell_);
}

void HostFileSystem::readKeys(OpenFile& file, uint8_t* buffer, uint16_t count, uint16_t& got) {
  while (got < count) {
    if (file.heldByte >= 0) {
      buffer[got++] = static_cast<uint8_t>(std::exchange(file.heldByte, -1));
      continue;
    }
    if (!keyboard_->keyWaiting()) {
      if (got > 0) return;
      // The break or a termination ends the wait as a read of no bytes, as for any device.
      if (waitBell_ != nullptr && waitBell_->ringing()) return;
      if (beforeWait_) beforeWait_();
    }
    // It waits for a key, and comes back without one ({0, 0}) for the break or a termination.
    Key key = keyboard_->takeKey();
    if (key == Key{}) return;
    uint8_t bytes[2];
    if (keyBytes(key, bytes) == 2) file.heldByte = bytes[1];
    buffer[got++] = bytes[0];
  }
}

Outcome HostFileSystem::read(Handle handle, uint8_t* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (file->access == 1) return Outcome::failure(dosError::accessDenied);
  if (count == 0) return {};
  if (!file->regular) {
    if (file->device == "NUL") return {};
    if (file->keys) {
      readKeys(*file, buffer, count, got);
      return {};
    }
    for (;;) {
      if (!waitForData(file->fd)) return {};
      ssize_t n = retryInterrupted([&] { return ::read(file->fd, buffer, count); });
      if (n < 0 && wouldBlock(errno)) continue;
      if (n < 0) return fromErrno(errno, true, file->device.empty());
      got = static_cast<uint16_t>(n);
      return {};
    }
  }
  synchronise(*file, false);
  if (file->pending && !file->flush()) return fromErrno(std::exchange(file->deferredError, 0), true);
  std::size_t done = 0;
  while (done < count) {
    uint64_t end = file->bufferStart + file->readLength;
    if (file->readLength && file->position >= file->bufferStart && file->position < end) {
      std::size_t n = std::min<std::size_t>(count - done, end - file->position);
      std::memcpy(buffer + done, file->buffer.data() + (file->position - file->bufferStart), n);
      done += n;
      file->position += n;
      continue;
    }
    // A file of nothing but NULs (a sparse one, say) makes no line either.
    if (waitBell_ != nullptr && waitBell_->ringing()) break;
    if (file->buffer.size() < blockSize) file->buffer.resize(blockSize);
    ssize_t n = retryInterrupted(
        [&] { return pread(file->fd, file->buffer.data(), blockSize, static_cast<off_t>(file->position)); });
    if (n < 0 && wouldBlock(errno)) {
      if (waitReady(file->fd, POLLIN, waitBell_)) continue;
      break;
    }
    if (n < 0) {
      file->dropReadAhead();
      if (done) break;
      return fromErrno(errno, true);
    }
    file->bufferStart = file->position;
    file->readLength = static_cast<std::size_t>(n);
    if (n == 0) break;
  }
  got = static_cast<uint16_t>(done);
  return {};
}

// From the block read ahead only: a read that needs the disk goes through read, whose pread
// may overwrite the block. A handle that reads only never writes into it.
const uint8_t* HostFileSystem::lendRead(Handle handle, uint16_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular || file->access != 0 || count == 0) return nullptr;
  synchronise(*file, false);
  if (file->readLength == 0 || file->position < file->bufferStart ||
      file->position + count > file->bufferStart + file->readLength)
    return nullptr;
  const uint8_t* lent = file->buffer.data() + (file->position - file->bufferStart);
  file->position += count;
  return lent;
}

Outcome HostFileSystem::write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) {
  written = 0;
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (file->access == 0) return Outcome::failure(dosError::accessDenied);
  if (!file->regular) return writeDevice(*file, bytes, count, written);
  synchronise(*file, true);
  file->info &= ~0x40;
  file->dropReadAhead();
  // A failure of the bytes written behind is this write's: a full disk is its short write,
  // of which nothing was taken.
  auto failedBehind = [&] {
    int error = std::exchange(file->deferredError, 0);
    return noRoomError(error) ? Outcome{} : fromErrno(error, true);
  };
  if (file->deferredError) return failedBehind();
  if (count == 0) {
    if (file->pending && !file->flush()) return fromErrno(std::exchange(file->deferredError, 0), true);
    return cutAtPosition(*file);
  }
  if (file->pending && file->bufferStart + file->pending != file->position && !file->flush()) return failedBehind();
  return writeBehind(*file, bytes, count, written);
}

uint8_t* HostFileSystem::writeRoom(Handle handle, uint16_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular || file->access == 0 || file->buffer.size() < blockSize ||
      file->pending + count > blockSize)
    return nullptr;
  return file->buffer.data() + file->pending;
}

Outcome HostFileSystem::cutAtPosition(OpenFile& file) {
  // Where the file already ends the cut changes only its times, which are set instead: ext4
  // takes a cut to nothing as a file being replaced, and writes all of it out at the close,
  // on the program's time, also for the empty file that an open for output has just made.
  struct stat st;
  if (fstat(file.fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == file.position) {
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (futimens(file.fd, times) == 0) return {};
  }
  if (retryInterrupted([&] { return ftruncate(file.fd, static_cast<off_t>(file.position)); }) != 0)
    return fromErrno(errno, true);
  return {};
}

Outcome HostFileSystem::writeDevice(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written) {
  if (file.device == "NUL") {
    written = count;
    return {};
  }
  if (count == 0) return {};
  // A printer command that has gone away must not end the program with SIGPIPE.
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  std::size_t done = 0;
  int error = 0;
  while (done < count) {
    // A reader that stopped (a printer command, a named pipe) holds the program only until a
    // termination; then what does not fit at once is let go.
    if (!roomToWrite(file.fd)) {
      done = count;
      break;
    }
    ssize_t n =
        retryInterrupted([&] { return ::write(file.fd, bytes + done, std::min<std::size_t>(count - done, PIPE_BUF)); });
    if (n < 0 && wouldBlock(errno)) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == EPIPE) {
    timespec zero{0, 0};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  written = static_cast<uint16_t>(done);
  if (error == 0 || noRoomError(error)) return {};
  if (done) return {};
  return fromErrno(error, true, file.device.empty());
}

Outcome HostFileSystem::writeThrough(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = retryInterrupted(
        [&] { return pwrite(file.fd, bytes + done, count - done, static_cast<off_t>(file.position + done)); });
    if (n < 0 && wouldBlock(errno) && waitReady(file.fd, POLLOUT, endBell_)) continue;
    if (n < 0 && noRoomError(errno)) break;
    if (n < 0) {
      if (done) break;
      return fromErrno(errno, true);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  file.position += done;
  written = static_cast<uint16_t>(done);
  return {};
}

inline Outcome HostFileSystem::writeBehind(OpenFile& file, const uint8_t* bytes, uint16_t count, uint16_t& written) {
  std::size_t done = 0;
  while (done < count) {
    if (file.pending == 0) {
      // Every block asks for room, also one that a write begins past a block's end.
      if (!file.roomForWriteBehind(file.position + done)) {
        file.position += done;
        uint16_t through = 0;
        Outcome outcome = writeThrough(file, bytes + done, static_cast<uint16_t>(count - done), through);
        written = static_cast<uint16_t>(done + through);
        return done != 0 ? Outcome{} : outcome;
      }
      if (file.buffer.size() < blockSize) file.buffer.resize(blockSize);
      file.bufferStart = file.position + done;
    }
    std::size_t n = std::min<std::size_t>(count - done, blockSize - file.pending);
    // Bytes put in the room are in place already, unless the block was written out since.
    uint8_t* to = file.buffer.data() + file.pending;
    if (to != bytes + done) std::memmove(to, bytes + done, n);
    file.pending += n;
    done += n;
    if (file.pending == blockSize) {
      bool flushed = file.flush();
      file.bufferStart += blockSize;
      if (!flushed) break;
    }
  }
  file.position += count;
  written = count;
  return {};
}

Outcome HostFileSystem::seek(Handle handle, int64_t offset, SeekFrom from, uint64_t& position) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (!file->regular) {
    position = 0;
    return {};
  }
  if (file->pending) file->flush();  // a failure waits for the next write or the close
  int64_t base = 0;
  if (from == SeekFrom::current) base = static_cast<int64_t>(file->position);
  if (from == SeekFrom::end) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return fromErrno(errno, true);
    base = st.st_size;
  }
  int64_t target = base + offset;
  if (target < 0) return Outcome::failure(dosError::invalidFunction);
  file->position = static_cast<uint64_t>(target);
  position = file->position;
  return {};
}

Outcome HostFileSystem::deviceInformation(Handle handle, uint16_t& info) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  info = file->info;
  return {};
}

Outcome HostFileSystem::setDeviceInformation(Handle handle, uint16_t info) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (Outcome o = setDeviceInformationWord(!file->device.empty(), info, file->info); !o.ok()) return o;
  bool raw = (file->info & deviceInfo::rawMode) != 0;
  // CON on the display's terminal reads the keyboard, whose terminal is raw already.
  if (file->device == "CON" && !file->keys && raw && !file->terminalChanged &&
      tcgetattr(file->fd, &file->savedTerminal) == 0) {
    // Raw input only; the output side belongs to the display.
    termios t = file->savedTerminal;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    file->terminalChanged = tcsetattr(file->fd, TCSANOW, &t) == 0;
  }
  return {};
}

Outcome HostFileSystem::removable(const std::string& path, std::string& target) {
  Resolved r;
  if (Outcome o = paths_.resolve(path, r); !o.ok()) return o;
  if (!r.device.empty()) return Outcome::failure(dosError::accessDenied);
  if (r.emptyName || !r.exists) return Outcome::failure(dosError::fileNotFound);
  if (r.attributes & (attribute::directory | attribute::readOnly)) return Outcome::failure(dosError::accessDenied);
  target = linkTarget(r.hostPath);
  return {};
}

Outcome HostFileSystem::remove(const std::string& path) {
  return lookingAgain([&](bool* lookAgain) { return removeOnce(path, lookAgain); });
}

Outcome HostFileSystem::removeOnce(const std::string& path, bool* lookAgain) {
  std::string target;
  if (Outcome o = removable(path, target); !o.ok()) return o;
  // A file that another run writes is its own: removed only under the hold a writer takes, and
  // refused as a sharing violation while another run has it. One this run holds is removed as
  // it stands.
  int fd = -1;
  struct stat st;
  if (retryInterrupted([&] { return stat(target.c_str(), &st); }) == 0 && S_ISREG(st.st_mode) && !lockedHere(st))
    fd = retryTransient([&] { return ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd >= 0) {
    if (Outcome given; !holdOrGiveWay(fd, target, lookAgain, given)) return given;
  }
  int unlinked = retryTransient([&] { return unlink(target.c_str()); });
  int error = errno;
  if (fd >= 0) closeDescriptor(fd);
  if (unlinked != 0) return fromErrno(error, true);
  return {};
}

Outcome HostFileSystem::checkRemove(const std::string& path) {
  std::string target;
  if (Outcome o = removable(path, target); !o.ok()) return o;
  if (int error = unlinkRefusal(target)) return fromErrno(error, true);
  return {};
}

Outcome HostFileSystem::findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) {
  bool namesAndKindsOnly = buffer.namesAndKindsOnly;
  buffer = {};
  buffer.namesAndKindsOnly = namesAndKindsOnly;
  names::DosPath split = names::splitPath(pattern);
  std::string name = names::upper(split.components.back());
  Resolved r;
  if (!names::readByDosRules(split.components.back())) {
    // A host name finds its one entry, by the DOS name it has.
    if (Outcome o = paths_.resolve(pattern, r); !o.ok()) return o;
    if (r.dosName.empty()) return Outcome::failure(dosError::noMoreFiles);
    name = r.dosName;
  }
  if (Outcome o = paths_.resolveDirectory(pattern, r); !o.ok()) return o;
  const DirectoryRead* entries = paths_.read(r.directory);
  if (entries == nullptr) return fromErrno(errno, false);
  DirectoryNames& given = paths_.namesOf(r.directory);
  // Every alias holds a "~": a pattern without one and without wildcards matches none.
  bool aliasesMatch = name.find_first_of("*?~") != std::string::npos;
  std::string form = names::fcbForm(name);
  bool matchesAll = form.find_first_not_of('?') == std::string::npos;
  std::vector<FoundEntry> found;
  if (r.directory != "/") names::addDotEntries(name, attributes, found);
  std::string hostPath = r.directory == "/" ? "/" : r.directory + "/";
  const std::size_t directoryLength = hostPath.size();
  // A regular file or a directory whose caller wants its name and kind only: the read gave
  // the kind, and only the marks are asked for, all together. When every name matches they
  // are asked for while the names are worked out.
  std::vector<const ReadEntry*> kindsKnown;
  std::vector<std::string_view> kindsKnownNames;
  auto kindKnown = [&](const ReadEntry& e) { return namesAndKindsOnly && (e.type == DT_REG || e.type == DT_DIR); };
  std::optional<MarkReading> marks;
  if (matchesAll && !name.empty()) {
    for (const ReadEntry& e : entries->entries) {
      if (!kindKnown(e)) continue;
      kindsKnown.push_back(&e);
      kindsKnownNames.push_back(e.hostName);
    }
    marks.emplace(r.directory, std::move(kindsKnownNames));
  }
  auto wholeLook = [&](const ReadEntry& e) {
    hostPath.resize(directoryLength);
    hostPath += e.hostName;
    struct stat st;
    if (!statEntry(hostPath, st)) return;
    uint8_t entryAttributes = attributesOf(hostPath, std::string(e.hostName), st);
    if (!names::attributesSelected(entryAttributes, attributes)) return;
    uint32_t size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX)) : 0;
    found.push_back({entryAttributes, e.given->dosName, size});
  };
  for (const ReadEntry& e : entries->entries) {
    if (name.empty() || (e.given->dosName.empty() && !aliasesMatch)) continue;
    const std::string& dosName = given.nameOf(*e.given);
    if (marks && kindKnown(e)) continue;
    if (!matchesAll && !names::matchesForm(form, dosName)) continue;
    if (kindKnown(e)) {
      kindsKnown.push_back(&e);
      kindsKnownNames.push_back(e.hostName);
    } else {
      wholeLook(e);
    }
  }
  if (!marks) marks.emplace(r.directory, std::move(kindsKnownNames));
  const std::vector<int>& marked = marks->finish();
  for (std::size_t i = 0; i < kindsKnown.size(); ++i) {
    const ReadEntry& e = *kindsKnown[i];
    if (marked[i] < 0) {
      wholeLook(e);
      continue;
    }
    auto entryAttributes = static_cast<uint8_t>(marked[i]);
    if (e.type == DT_DIR) entryAttributes |= attribute::directory;
    if (e.hostName[0] == '.') entryAttributes |= attribute::hidden;
    if (!names::attributesSelected(entryAttributes, attributes)) continue;
    found.push_back({entryAttributes, e.given->dosName, 0});
  }
  if (name.empty()) return Outcome::failure(dosError::noMoreFiles);
  return names::firstFound(std::move(found), buffer);
}

Outcome HostFileSystem::findNext(FindBuffer& buffer) { return names::nextFound(buffer); }

Outcome HostFileSystem::freeSpace(char drive, FreeSpace& space) {
  if (drive != 'C' && drive != 'c' && drive != 0) return Outcome::failure(dosError::invalidDrive);
  space = {};
  struct statvfs vfs;
  if (retryInterrupted([&] { return statvfs(".", &vfs); }) != 0) return fromErrno(errno, false);
  uint64_t clusters =
      static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / (uint64_t{space.sectorsPerCluster} * space.bytesPerSector);
  space.availableClusters = static_cast<uint16_t>(std::min<uint64_t>(clusters, 65535));
  return {};
}

void HostFileSystem::resetDisk() {
  for (auto& file : handles_)
    if (file && file->regular && file->pending) file->flush();
}

bool HostFileSystem::sameFile(const std::string& a, const std::string& b) {
  HostPaths::OneReadEach oneRead(paths_);
  Resolved first;
  Resolved second;
  if (!paths_.resolve(a, first).ok() || !paths_.resolve(b, second).ok()) return false;
  if (!first.device.empty() || !second.device.empty()) return false;
  struct stat x;
  struct stat y;
  if (retryInterrupted([&] { return stat(first.hostPath.c_str(), &x); }) != 0 ||
      retryInterrupted([&] { return stat(second.hostPath.c_str(), &y); }) != 0)
    return false;
  return S_ISREG(x.st_mode) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace indenter::platform::host
