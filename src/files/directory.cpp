/*
 * Deletes or trial-checks the files a pattern matches, and prints a directory listing on the
 * console. Both jobs first turn the string value into a parsed path, then walk the matches with
 * findFirst and findNext. The searches share findBuffer_, so a new search overwrites the one
 * before it. After a search or delete call checkCritical runs first, and the outcome's own error
 * is judged only once that returns.
 */
#include "files/directory.h"

#include <array>
#include <limits>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "files/dos_errors.h"
#include "files/file_name.h"
#include "files/on_file.h"

namespace indenter::files {

using base::raiseError;
namespace err = base::error;

namespace {

constexpr uint8_t ordinaryFiles = 0;
constexpr uint8_t filesAndDirectories = platform::attribute::directory;
constexpr uint8_t anyFiles = platform::attribute::hidden | platform::attribute::system;
constexpr std::size_t fieldWidth = 18;

// The path is parsed before the value is released, so a caller must not read the bytes of `name`
// afterwards.
ParsedPath parseValue(platform::FileSystem& fs, values::StringStore& store, const values::StringValue& name) {
  ParsedPath parsed = parseFileName(fs, store.bytes(name));
  store.release(name);
  return parsed;
}

// NAME, blanks to 8; the dot and extension, blanks to 4; the directory mark or six blanks.
std::array<uint8_t, fieldWidth> listingField(const platform::FoundEntry& entry) {
  std::array<uint8_t, fieldWidth> field;
  field.fill(' ');
  const std::string& name = entry.name;
  // A name without a dot is all stem, and characters that do not fit are dropped. README.TXT gives
  // "README", two blanks, ".TXT" and six blanks; the entry ".." has an empty stem, so it starts at
  // offset 8.
  std::size_t dot = name.find('.');
  std::size_t stem = dot == std::string::npos ? name.size() : dot;
  for (std::size_t i = 0; i < stem && i < 8; ++i) field[i] = static_cast<uint8_t>(name[i]);
  if (dot != std::string::npos)
    for (std::size_t i = dot; i < name.size() && i - dot < 4; ++i) field[8 + i - dot] = static_cast<uint8_t>(name[i]);
  if ((entry.attribute & platform::attribute::directory) != 0) {
    static constexpr char mark[] = "<DIR> ";
    for (std::size_t i = 0; i < 6; ++i) field[12 + i] = static_cast<uint8_t>(mark[i]);
  }
  return field;
}

}  // namespace

Directory::Directory(platform::FileSystem& fileSystem, console::Console& console, values::StringStore& store,
                     platform::Version dosVersion, const ChannelTable& channels)
    : fs_(fileSystem), console_(console), store_(store), version_(dosVersion), channels_(channels) {}

void Directory::deleteFiles(const values::StringValue& name, Removal removal, Gone gone) {
  std::span<const uint8_t> bytes = store_.bytes(name);
  // The name is copied first: deleteNamedFiles releases the value before it searches, and later
  // errors still need the name.
  onFile(std::string(bytes.begin(), bytes.end()), [&] { deleteNamedFiles(name, removal, gone); });
}

void Directory::deleteNamedFiles(const values::StringValue& name, Removal removal, Gone gone) {
  ParsedPath parsed = parseValue(fs_, store_, name);
  platform::Outcome found = fs_.findFirst(parsed.path, ordinaryFiles, findBuffer_);
  checkCritical(fs_, version_, found);
  if (!found.ok()) {
    if (gone == Gone::passes && isGone(parsed.path, found)) return;
    raiseError(err::fileNotFound);
  }

  // The directory part stays and each found name replaces the last one: for C:\SRC\*.BAS the first
  // 7 characters are kept, and A.BAS gives C:\SRC\A.BAS.
  std::string work = parsed.path.substr(0, parsed.nameStart);
  const std::size_t directoryLength = work.size();
  for (;;) {
    work.resize(directoryLength);
    work += findBuffer_.entry.name;
    // Must come before the removal. An open file raises here, and matches removed in earlier
    // passes stay removed.
    channels_.ensureNotOpen(work);
    platform::Outcome removed = removal == Removal::removed ? fs_.remove(work) : fs_.checkRemove(work);
    checkCritical(fs_, version_, removed);
    if (!removed.ok() && !(gone == Gone::passes && removed.error == platform::dosError::fileNotFound))
      raiseError(removed.error == platform::dosError::accessDenied ? accessDeniedRule(version_, removed)
                                                                   : err::fileNotFound);
    found = fs_.findNext(findBuffer_);
    checkCritical(fs_, version_, found);
    if (!found.ok()) return;
  }
}

// Searches again in findBuffer_, which loses the caller's search; the caller returns or raises
// straight afterwards.
bool Directory::isGone(const std::string& path, const platform::Outcome& found) {
  if (found.error != platform::dosError::noMoreFiles && found.error != platform::dosError::fileNotFound) return false;
  // A hidden or system file is there, though no delete finds it; an ordinary one found now came
  // since (another run made it anew).
  platform::Outcome any = fs_.findFirst(path, anyFiles, findBuffer_);
  for (; any.ok(); any = fs_.findNext(findBuffer_))
    if ((findBuffer_.entry.attribute & anyFiles) != 0) return false;
  // The loop also ends when a search fails, so a critical error is raised here instead of counting
  // as gone.
  checkCritical(fs_, version_, any);
  return true;
}

void Directory::listDirectory(const values::StringValue& pattern) {
  ParsedPath parsed = parseValue(fs_, store_, pattern);
  char drive = parsed.path[0];
  std::string directory;
  // Asked before anything is printed, so a bad drive leaves no half-written heading.
  if (!fs_.currentDirectory(drive, directory).ok()) raiseError(err::deviceUnavailable);

  console_.writeChar(static_cast<uint8_t>(drive));
  console_.writeChar(':');
  console_.writeChar('\\');
  for (char c : directory) console_.writeChar(static_cast<uint8_t>(c));
  console_.lineEnd();

  if (parsed.lastComponentEmpty()) parsed.path += "*.*";
  // Set for this search's start alone and cleared before checkCritical can raise, so that a later
  // delete does not inherit it.
  findBuffer_.namesAndKindsOnly = true;
  platform::Outcome found = fs_.findFirst(parsed.path, filesAndDirectories, findBuffer_);
  findBuffer_.namesAndKindsOnly = false;
  checkCritical(fs_, version_, found);
  if (!found.ok()) raiseError(err::fileNotFound);

  const int width = console_.state().width;
  do {
    console_.writeText(listingField(findBuffer_.entry));
    // Ends the row when another field would reach or pass the width: at 80, four fields take 72
    // columns and a fifth would need 90.
    if (console_.outputColumn() + static_cast<int>(fieldWidth) >= width) console_.lineEnd();
    found = fs_.findNext(findBuffer_);
    checkCritical(fs_, version_, found);
  } while (found.ok());
  console_.lineEnd();

  platform::FreeSpace space;
  fs_.freeSpace(drive, space);
  // With 4 sectors of 512 bytes a cluster has 2,048 bytes, and 1,000 available clusters give
  // 2,048,000 free bytes.
  uint16_t bytesPerCluster = static_cast<uint16_t>(space.sectorsPerCluster * space.bytesPerSector);
  uint32_t freeBytes = uint32_t{bytesPerCluster} * space.availableClusters;
  // printInteger takes a signed 32-bit value; no DOS drive reports more than that.
  if (freeBytes > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    freeBytes = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  console_.printInteger(static_cast<int32_t>(freeBytes));
  console_.writeMessage(base::message::bytesFree);
}

}  // namespace indenter::files
