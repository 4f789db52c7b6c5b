/*
 * Keeps a drive C in memory: nodes_ maps full keys such as "\DOCS\A.TXT" to files and directories,
 * and devices holds the input and output of CON, NUL and the ports. The DOS calls that take a path
 * go through resolve, which finds the stored name and its DOS name, while the methods that set up
 * or inspect the drive use keyOf, which cannot fail. Open handles share a file's Contents with its
 * node. The notReady and writeProtected flags and the room counter make calls fail, and the order
 * of the checks decides which error is reported.
 */
#include "platform/fake/fake_file_system.h"

#include <algorithm>
#include <cstring>

#include "platform/device_information.h"

namespace indenter::platform::fake {

namespace {

constexpr const char* root = "\\";

std::string parentOf(const std::string& key) {
  std::size_t at = key.rfind('\\');
  return at == 0 ? root : key.substr(0, at);
}

std::string join(const std::vector<std::string>& components) {
  std::string key;
  for (const std::string& c : components) key += "\\" + c;
  return key.empty() ? root : key;
}

Outcome critical(int code, bool onDisk = true) { return Outcome::criticalFailure(code, onDisk); }

}  // namespace

// A file is a run of zeros that are only counted, followed by the stored bytes, so a huge file
// costs little memory. With 10 zeros and then "ABC", copying 4 bytes from offset 8 gives two
// zeros, "A" and "B". The result is short at the end of the file and 0 past it.
std::size_t FakeFileSystem::Contents::copy(uint64_t from, uint8_t* to, std::size_t count) const {
  if (from >= size()) return 0;
  std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, size() - from));
  std::size_t zeroed = from < zeros ? static_cast<std::size_t>(std::min<uint64_t>(n, zeros - from)) : 0;
  std::memset(to, 0, zeroed);
  if (n > zeroed) std::memcpy(to + zeroed, stored.data() + (from + zeroed - zeros), n - zeroed);
  return n;
}

// Can also lengthen the file: past the stored bytes, resize fills up with zeros.
void FakeFileSystem::Contents::cut(uint64_t at) {
  if (at <= zeros) {
    zeros = at;
    stored.clear();
  } else {
    stored.resize(static_cast<std::size_t>(at - zeros));
  }
}

char* FakeFileSystem::Contents::place(uint64_t at, std::size_t count) {
  // A file of zeros alone grows by its zeros; bytes written among them make the zeros from
  // there on stored ones.
  if (stored.empty() && at > zeros) zeros = at;
  if (at < zeros) {
    // Stores just the zeros from the offset on: with 100 zeros and a write at 40, 60 become stored
    // bytes, zeros drops to 40 and the length stays 100.
    stored.insert(0, static_cast<std::size_t>(zeros - at), '\0');
    zeros = at;
  }
  std::size_t offset = static_cast<std::size_t>(at - zeros);
  if (offset + count > stored.size()) stored.resize(offset + count);
  return stored.data() + offset;
}

std::string FakeFileSystem::Target::key() const { return parent == root ? root + name : parent + "\\" + name; }

FakeFileSystem::FakeFileSystem() {
  for (const char* name : {"CON", "NUL", "LPT1", "LPT2", "LPT3", "COM1", "COM2"}) devices[name];
  devices["COM3"].available = false;
  devices["COM4"].available = false;
  nodes_[root] = Node{true, attribute::directory, nullptr};
}

// Builds the key without looking at what exists: the drive is ignored, and ".." at the root is
// dropped where resolve would fail. With \WORK current, "..\docs\paper.text" gives
// "\DOCS\paper.text", since only names read by the DOS rules are normalised.
std::string FakeFileSystem::keyOf(const std::string& path) const {
  dosNames::DosPath split = dosNames::splitPath(path);
  std::vector<std::string> components = split.rooted ? std::vector<std::string>{} : current_;
  for (const std::string& c : split.components) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(dosNames::readByDosRules(c) ? dosNames::normaliseComponent(c) : c);
  }
  return join(components);
}

// Lists a directory's direct children and has its DirectoryNames meet them under a new read
// number. The names are views into the keys of nodes_, so the result must not outlive those nodes.
FakeFileSystem::Read FakeFileSystem::read(const std::string& directoryKey) {
  Read result;
  const std::string prefix = directoryKey == root ? root : directoryKey + "\\";
  // In key order everything below a directory is one run from the prefix on. The prefix's closing
  // separator keeps "\AB" out of a reading of "\A"; names with a further separator lie deeper and
  // are passed over, and the root's own key leaves an empty name.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view name = std::string_view(it->first).substr(prefix.size());
    if (!name.empty() && name.find('\\') == std::string_view::npos) result.entries.push_back({name, 0, nullptr});
  }
  result.number = ++reads_;
  namesOf(directoryKey).meet({}, result.entries, result.number);
  return result;
}

// Missing parents are made on the way and existing ones keep their attributes; only the last
// directory takes those passed in. For the root the chain is empty and just its attributes change.
void FakeFileSystem::addDirectory(const std::string& path, uint8_t attributes) {
  std::string key = keyOf(path);
  std::vector<std::string> chain;
  for (std::string k = key; k != root; k = parentOf(k)) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Node& node = nodes_[*it];
    node.directory = true;
    node.attributes |= attribute::directory;
  }
  nodes_[key].attributes = static_cast<uint8_t>(attributes | attribute::directory);
}

void FakeFileSystem::addFile(const std::string& path, const std::string& bytes, uint8_t attributes) {
  std::string key = keyOf(path);
  std::string parent = parentOf(key);
  // Passes the parent's present attributes back in, as addDirectory would otherwise overwrite them
  // and a hidden directory would lose its bit.
  if (parent != root) addDirectory(parent, nodes_.count(parent) ? nodes_[parent].attributes : 0);
  nodes_[key] = Node{false, static_cast<uint8_t>(attributes & ~attribute::directory),
                     std::make_shared<Contents>(Contents{0, bytes})};
}

void FakeFileSystem::addSparseFile(const std::string& path, uint64_t zeros, const std::string& bytes) {
  addFile(path, bytes);
  nodes_[keyOf(path)].bytes->zeros = zeros;
}

void FakeFileSystem::setCurrentDirectory(const std::string& path) {
  std::string key = keyOf(path);
  if (key != root && !nodes_.count(key)) addDirectory(key);
  current_.clear();
  // Splitting the root key would give one empty component, which would then stand as a nameless
  // step in current_.
  if (key == root) return;
  for (const std::string& c : dosNames::splitPath(key).components) current_.push_back(c);
}

// Returns the stored bytes alone: a file of 1000 zeros and then "END" gives "END", while sizeOf
// gives 1003.
std::string FakeFileSystem::contents(const std::string& path) const {
  auto it = nodes_.find(keyOf(path));
  return it == nodes_.end() || it->second.directory ? std::string{} : it->second.bytes->stored;
}

uint64_t FakeFileSystem::sizeOf(const std::string& path) const {
  auto it = nodes_.find(keyOf(path));
  return it == nodes_.end() || it->second.directory ? 0 : it->second.bytes->size();
}

bool FakeFileSystem::exists(const std::string& path) const { return nodes_.count(keyOf(path)) != 0; }

uint8_t FakeFileSystem::attributesOf(const std::string& path) const {
  auto it = nodes_.find(keyOf(path));
  return it == nodes_.end() ? 0 : it->second.attributes;
}

// Walks the path one directory at a time, and each must exist. A missing last name is no error: it
// comes back in target, for create to use or open to miss. Meanwhile target.dosPath collects the
// same path with its directories under their DOS names.
Outcome FakeFileSystem::resolve(const std::string& path, Target& target) {
  dosNames::DosPath split = dosNames::splitPath(path);
  if (split.drive != 0 && split.drive != 'C') return Outcome::failure(dosError::pathNotFound);
  std::vector<std::string> components = split.rooted ? std::vector<std::string>{} : current_;
  target.dosPath = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
  if (split.rooted) target.dosPath += "\\";
  std::string last = split.components.back();
  split.components.pop_back();
  bool namesDirectory = last == "." || last == "..";
  // A final "." or ".." joins the walk as a directory and leaves the name empty; the block after
  // the loop splits the directory reached into parent and name.
  if (namesDirectory) {
    split.components.push_back(last);
    last.clear();
  }
  for (const std::string& c : split.components) {
    if (c == "." || c == "..") {
      if (c == ".." && components.empty()) return Outcome::failure(dosError::pathNotFound);
      if (c == "..") components.pop_back();
      target.dosPath += c + "\\";
      continue;
    }
    if (dosNames::hasWildcard(c) || (!dosNames::readByDosRules(c) && dosNames::refusedHostName(c)))
      return Outcome::failure(dosError::pathNotFound);
    std::string directory = join(components);
    Read entries = read(directory);
    GivenName* reached = namesOf(directory).reach(entries.entries, entries.number, c);
    if (reached == nullptr) return Outcome::failure(dosError::pathNotFound);
    // The stored spelling goes on, not the typed one, because keys of nodes_ are compared exactly.
    components.emplace_back(reached->hostName);
    target.dosPath += namesOf(directory).nameOf(*reached) + "\\";
    auto it = nodes_.find(join(components));
    if (it == nodes_.end() || !it->second.directory) return Outcome::failure(dosError::pathNotFound);
  }
  target.parent = join(components);
  // Looked up after the walk, so "\NODIR\NUL" still fails when the directory is missing.
  target.device = dosNames::deviceName(last);
  if (namesDirectory && !components.empty()) {
    // A path ending in "." or ".." names that directory itself.
    target.name = components.back();
    components.pop_back();
    target.parent = join(components);
    return {};
  }
  target.name = target.dosName = last;
  if (!target.device.empty() || last.empty()) return {};
  bool byDosRules = dosNames::readByDosRules(last);
  if (dosNames::hasWildcard(last) || (!byDosRules && dosNames::refusedHostName(last))) {
    // No failure here, since findFirst resolves patterns such as "*.TXT" and needs their parent;
    // create refuses such a target itself.
    target.nameable = false;
    return {};
  }
  Read entries = read(target.parent);
  DirectoryNames& names = namesOf(target.parent);
  if (GivenName* reached = names.reach(entries.entries, entries.number, last)) {
    target.name = reached->hostName;
    target.dosName = names.nameOf(*reached);
  } else if (byDosRules) {
    target.name = target.dosName = dosNames::normaliseComponent(last);
  } else {
    target.dosName.clear();  // created under exactly the name typed
  }
  return {};
}

// A host name without an entry leaves dosName empty, and nameFor then supplies the DOS name. A
// wildcard pattern keeps its last component as typed.
Outcome FakeFileSystem::dosPath(const std::string& path, std::string& dos) {
  Target target;
  if (Outcome o = resolve(path, target); !o.ok()) return o;
  bool unnamed = target.dosName.empty() && target.nameable && !target.name.empty();
  dos = target.dosPath + (unnamed ? namesOf(target.parent).nameFor(target.name) : target.dosName);
  return {};
}

Outcome FakeFileSystem::takeHandle(OpenFile file, Handle& handle) {
  if (handles_.size() >= handleLimit) return Outcome::failure(dosError::tooManyOpenFiles);
  // Takes the lowest free number from 5 up: with 5 and 7 in use, the next is 6.
  Handle number = 5;
  while (handles_.count(number)) ++number;
  handles_[number] = std::move(file);
  handle = number;
  return {};
}

FakeFileSystem::OpenFile* FakeFileSystem::find(Handle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

FakeFileSystem::Device& FakeFileSystem::device(const std::string& name) { return devices[name]; }

Outcome FakeFileSystem::currentDirectory(char drive, std::string& directory) {
  if (drive != 'C' && drive != 'c' && drive != 0) return Outcome::failure(dosError::invalidDrive);
  directory.clear();
  std::vector<std::string> walked;
  // Each parent is read first, so that its names are up to date when byHost is asked. The result
  // has no drive and no leading separator, and is empty in the root.
  for (const std::string& c : current_) {
    std::string parent = join(walked);
    read(parent);
    GivenName* given = namesOf(parent).byHost(c);
    directory += (directory.empty() ? "" : "\\") + (given != nullptr ? namesOf(parent).nameOf(*given) : c);
    walked.push_back(c);
  }
  return {};
}

Outcome FakeFileSystem::open(const std::string& path, uint8_t accessCode, Handle& handle) {
  // The low three bits alone choose the access: 0 reads, 1 writes and 2 does both. So 0x42 opens
  // for both, and 3 to 7 are refused.
  uint8_t access = accessCode & 7;
  if (access > 2) return Outcome::failure(dosError::invalidAccessCode);
  Target target;
  if (Outcome o = resolve(path, target); !o.ok()) return o;
  if (!target.device.empty()) {
    if (!device(target.device).available) return critical(criticalError::unknownUnit, false);
    uint16_t info = deviceInfo::characterDevice;
    if (target.device == "NUL") info |= deviceInfo::nulDevice;
    if (target.device == "CON") info |= deviceInfo::consoleInput | deviceInfo::consoleOutput;
    return takeHandle({nullptr, target.device, access, 0, info, {}, 0, {}}, handle);
  }
  if (notReady) return critical(criticalError::notReady);
  if (target.name.empty()) return Outcome::failure(dosError::pathNotFound);
  auto it = nodes_.find(target.key());
  if (it == nodes_.end()) return Outcome::failure(dosError::fileNotFound);
  const Node& node = it->second;
  if (node.directory) return Outcome::failure(dosError::accessDenied);
  if (access != 0 && (node.attributes & attribute::readOnly)) return Outcome::failure(dosError::accessDenied);
  if (heldByOtherProgram.count("C:" + target.key())) return Outcome::failure(dosError::accessDenied, 32);
  // The handle holds its own share of the bytes, so it keeps working after remove erases the node.
  return takeHandle({node.bytes, {}, access, 0, 0x02 | 0x40, {}, 0, {}}, handle);
}

Outcome FakeFileSystem::create(const std::string& path, uint8_t attributes, Handle& handle) {
  Target target;
  if (Outcome o = resolve(path, target); !o.ok()) return o;
  if (!target.device.empty()) return open(path, 2, handle);
  if (notReady) return critical(criticalError::notReady);
  if (!target.nameable || target.name.empty()) return Outcome::failure(dosError::pathNotFound);
  std::string key = target.key();
  auto it = nodes_.find(key);
  if (it != nodes_.end() && (it->second.directory || (it->second.attributes & attribute::readOnly)))
    return Outcome::failure(dosError::accessDenied);
  if (heldByOtherProgram.count("C:" + key)) return Outcome::failure(dosError::accessDenied, 32);
  // Checked here although takeHandle checks again: with no handle free, an existing file must not
  // be emptied first.
  if (handles_.size() >= handleLimit) return Outcome::failure(dosError::tooManyOpenFiles);
  if (writeProtected) return critical(criticalError::writeProtect);
  uint8_t kept = attributes & (attribute::readOnly | attribute::hidden | attribute::system | attribute::archive);
  if (it != nodes_.end()) {
    // The old size goes back to room before the bytes are gone. The Contents is emptied in place,
    // not replaced, so handles already open still share it with the node.
    if (room) *room += it->second.bytes->size();
    *it->second.bytes = {};
    it->second.attributes = kept;
  } else {
    it = nodes_.emplace(key, Node{false, kept, std::make_shared<Contents>()}).first;
    if (target.dosName.empty()) {
      namesOf(target.parent).nameFor(target.name);
    } else {
      namesOf(target.parent).remember(target.name, target.dosName);
    }
  }
  return takeHandle({it->second.bytes, {}, 2, 0, 0x02 | 0x40, {}, 0, {}}, handle);
}

Outcome FakeFileSystem::close(Handle handle) {
  if (!handles_.erase(handle)) return Outcome::failure(dosError::invalidHandle);
  return {};
}

Outcome FakeFileSystem::read(Handle handle, uint8_t* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (file->access == 1) return Outcome::failure(dosError::accessDenied);
  if (!file->device.empty()) {
    Device& d = device(file->device);
    if (d.fault >= 0) return critical(d.fault, false);
    if (file->device == "NUL") return {};
    // The inner min keeps the subtraction from wrapping when the position is past the input. At
    // its end n is 0, a success with nothing read.
    std::size_t n = std::min<std::size_t>(count, d.input.size() - std::min(d.inputPosition, d.input.size()));
    std::memcpy(buffer, d.input.data() + d.inputPosition, n);
    d.inputPosition += n;
    got = static_cast<uint16_t>(n);
    return {};
  }
  if (notReady) return critical(criticalError::notReady);
  const Contents& bytes = *file->bytes;
  got = static_cast<uint16_t>(bytes.copy(file->position, buffer, count));
  file->position += got;
  // Reads ahead for lendRead without moving the position. After the first 1000 bytes of a
  // 5000-byte file, lent holds the other 4000 and lentStart is 1000; the second resize cuts the
  // buffer to what the file had.
  if (lendsReads && file->access == 0) {
    constexpr std::size_t lentSpan = 4096;
    file->lent.resize(lentSpan);
    file->lent.resize(bytes.copy(file->position, file->lent.data(), lentSpan));
    file->lentStart = file->position;
  }
  return {};
}

// Serves a read without copying, from what the last read left in lent. The whole count must lie in
// that window; on null the position is unmoved and the caller has to use read. The pointer holds
// until lent is refilled or cleared or the handle is closed.
const uint8_t* FakeFileSystem::lendRead(Handle handle, uint16_t count) {
  OpenFile* file = find(handle);
  if (!lendsReads || file == nullptr || !file->device.empty() || file->access != 0 || notReady || count == 0)
    return nullptr;
  if (file->position < file->lentStart || file->position + count > file->lentStart + file->lent.size()) return nullptr;
  const uint8_t* lent = file->lent.data() + (file->position - file->lentStart);
  file->position += count;
  return lent;
}

// The buffer belongs to the handle and the next call may move it. Nothing reaches the file until
// write is called.
uint8_t* FakeFileSystem::writeRoom(Handle handle, uint16_t count) {
  OpenFile* file = find(handle);
  if (!keepsRooms || file == nullptr || !file->device.empty() || file->access == 0) return nullptr;
  file->room.resize(count);
  return file->room.data();
}

Outcome FakeFileSystem::write(Handle handle, const uint8_t* bytes, uint16_t count, uint16_t& written) {
  written = 0;
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (file->access == 0) return Outcome::failure(dosError::accessDenied);
  if (!file->device.empty()) {
    Device& d = device(file->device);
    // The limit is tested before a write, not within it: with takesBeforeFault at 10, two writes
    // of 8 bytes are taken whole and the third fails.
    if (d.fault >= 0 && d.output.size() >= d.takesBeforeFault) return critical(d.fault, false);
    if (file->device != "NUL") d.output.append(reinterpret_cast<const char*>(bytes), count);
    written = count;
    return {};
  }
  if (notReady) return critical(criticalError::notReady);
  if (writeProtected) return critical(criticalError::writeProtect);
  file->info &= ~0x40;
  // Lent bytes are copies, so all handles on this file drop theirs, or lendRead would hand out old
  // data.
  for (auto& [number, open] : handles_)
    if (open.bytes == file->bytes) open.lent.clear();
  Contents& data = *file->bytes;
  uint64_t size = data.size();
  // A write of nothing sets the file's end at the position: at 100 in a 300-byte file it cuts 200
  // bytes, which go back to room.
  if (count == 0) {
    if (room && file->position < size) *room += size - file->position;
    if (room && file->position > size) *room -= std::min<uint64_t>(*room, file->position - size);
    data.cut(file->position);
    return {};
  }
  std::size_t stored = count;
  uint64_t end = file->position + stored;
  // A full disk gives a short write, not an error. With size 1000, room 50, position 980 and count
  // 100, the end would be 1080 but fits is 1050, so 70 bytes are stored and reported. Overwriting
  // inside the file needs no room.
  if (room && end > size && end - size > *room) {
    uint64_t fits = size + *room;  // the largest end the disk allows
    stored = fits > file->position ? static_cast<std::size_t>(fits - file->position) : 0;
    end = file->position + stored;
  }
  // Has to come before place, which can lengthen the file even for no bytes.
  if (stored == 0) return {};
  if (room && end > size) *room -= end - size;
  std::memcpy(data.place(file->position, stored), bytes, stored);
  file->position = end;
  written = static_cast<uint16_t>(stored);
  return {};
}

// A position past the end is allowed and leaves the size alone until a write; one before the start
// fails and the handle stays where it was.
Outcome FakeFileSystem::seek(Handle handle, int64_t offset, SeekFrom from, uint64_t& position) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  if (!file->device.empty()) {
    position = 0;
    return {};
  }
  int64_t base = from == SeekFrom::start     ? 0
                 : from == SeekFrom::current ? static_cast<int64_t>(file->position)
                                             : static_cast<int64_t>(file->bytes->size());
  int64_t target = base + offset;
  if (target < 0) return Outcome::failure(dosError::invalidFunction);
  file->position = static_cast<uint64_t>(target);
  position = file->position;
  return {};
}

Outcome FakeFileSystem::deviceInformation(Handle handle, uint16_t& info) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  info = file->info;
  return {};
}

Outcome FakeFileSystem::setDeviceInformation(Handle handle, uint16_t info) {
  OpenFile* file = find(handle);
  if (!file) return Outcome::failure(dosError::invalidHandle);
  return setDeviceInformationWord(!file->device.empty(), info, file->info);
}

// Holds the checks that remove and checkRemove share, and sets node only on success. Write
// protection is tested last, so a missing or read-only file is reported as such even on a
// protected disk.
Outcome FakeFileSystem::removable(const std::string& path, std::map<std::string, Node>::iterator& node) {
  Target target;
  if (Outcome o = resolve(path, target); !o.ok()) return o;
  if (!target.device.empty()) return Outcome::failure(dosError::accessDenied);
  if (notReady) return critical(criticalError::notReady);
  auto it = nodes_.find(target.key());
  if (target.name.empty() || it == nodes_.end()) return Outcome::failure(dosError::fileNotFound);
  if (it->second.directory || (it->second.attributes & attribute::readOnly))
    return Outcome::failure(dosError::accessDenied);
  if (writeProtected) return critical(criticalError::writeProtect);
  node = it;
  return {};
}

Outcome FakeFileSystem::remove(const std::string& path) {
  std::map<std::string, Node>::iterator it;
  if (Outcome o = removable(path, it); !o.ok()) return o;
  if (heldByOtherProgram.count("C:" + it->first)) return Outcome::failure(dosError::accessDenied, 32);
  if (room) *room += it->second.bytes->size();
  nodes_.erase(it);
  return {};
}

// A file in heldByOtherProgram passes here; remove tests that itself.
Outcome FakeFileSystem::checkRemove(const std::string& path) {
  std::map<std::string, Node>::iterator it;
  return removable(path, it);
}

Outcome FakeFileSystem::findFirst(const std::string& pattern, uint8_t attributes, FindBuffer& buffer) {
  Target target;
  // Saved across the reset because it is the caller's request. The reset also clears an earlier
  // search, as firstFound needs.
  bool namesAndKindsOnly = buffer.namesAndKindsOnly;
  buffer = {};
  buffer.namesAndKindsOnly = namesAndKindsOnly;
  if (Outcome o = resolve(pattern, target); !o.ok()) return o;
  if (notReady) return critical(criticalError::notReady);
  std::string last = dosNames::splitPath(pattern).components.back();
  // A host name finds its one entry, by the DOS name it has.
  std::string name = dosNames::readByDosRules(last) ? dosNames::upper(last) : target.dosName;
  if (name.empty()) return Outcome::failure(dosError::noMoreFiles);
  std::vector<FoundEntry> found;
  if (target.parent != root) dosNames::addDotEntries(name, attributes, found);
  Read entries = read(target.parent);
  const std::string prefix = target.parent == root ? root : target.parent + "\\";
  for (const ReadEntry& e : entries.entries) {
    const Node& node = nodes_.at(prefix + std::string(e.hostName));
    const std::string& entry = namesOf(target.parent).nameOf(*e.given);
    if (!dosNames::matchesPattern(name, entry) || !dosNames::attributesSelected(node.attributes, attributes)) continue;
    // A directory has no bytes to ask for a size, so its kind is tested first. Sizes beyond 32
    // bits are given as the largest value that fits.
    uint32_t size = node.directory ? 0u : static_cast<uint32_t>(std::min<uint64_t>(node.bytes->size(), UINT32_MAX));
    found.push_back({node.attributes, entry, size});
  }
  return dosNames::firstFound(std::move(found), buffer);
}

Outcome FakeFileSystem::findNext(FindBuffer& buffer) { return dosNames::nextFound(buffer); }

// Compares keys after resolve, so different spellings of one path agree. Devices, directories and
// missing files give false, even against themselves.
bool FakeFileSystem::sameFile(const std::string& a, const std::string& b) {
  Target first;
  Target second;
  if (!resolve(a, first).ok() || !resolve(b, second).ok()) return false;
  if (!first.device.empty() || !second.device.empty() || first.key() != second.key()) return false;
  auto it = nodes_.find(first.key());
  return it != nodes_.end() && !it->second.directory;
}

Outcome FakeFileSystem::freeSpace(char drive, FreeSpace& space) {
  if (drive != 'C' && drive != 'c' && drive != 0) return Outcome::failure(dosError::invalidDrive);
  space = {};
  space.availableClusters = availableClusters;
  return {};
}

}  // namespace indenter::platform::fake
