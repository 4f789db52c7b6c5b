/*
 * Runs one list of DOS file cases against two implementations of the same interface, a fake and
 * one that works on real directories under /tmp, and then tests what is particular to each. A case
 * gets a new, empty drive, puts files there by bare name, and acts through full DOS paths that the
 * helpers build from the drive's current directory. Results are read back through the interface
 * and also behind it, so bytes a handle has not yet written out show only after its close. The
 * host tests change state of the whole process, such as the working directory, a resource limit
 * and environment variables. They put it back themselves, so two of them must not run at once in
 * one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.h"
#include "platform/host/host_file_system.h"
#include "support/user_not_root.h"

namespace indenter::platform {
namespace {

namespace fs = std::filesystem;

// What a case needs of a drive besides the interface: put files there and look at them.
class Drive {
 public:
  virtual ~Drive() = default;
  virtual FileSystem& files() = 0;
  // The default for `readOnly` stands on this declaration alone. A call through `Drive&` may leave
  // it out, while a call on a `FakeDrive` or `HostDrive` object itself must pass it.
  virtual void addFile(const std::string& name, const std::string& bytes, bool readOnly = false) = 0;
  virtual void addDirectory(const std::string& name) = 0;
  virtual std::string contents(const std::string& name) = 0;
  virtual bool exists(const std::string& name) = 0;

  // The full DOS path of `name` in the current directory.
  std::string path(const std::string& name) {
    // The directory comes without drive letter or leading backslash: "WORK" and "A.TXT" give
    // "C:\WORK\A.TXT", while an empty one, the root, gives "C:\A.TXT". An empty `name` leaves a
    // path ending in a backslash, which a test can use as a prefix.
    std::string directory;
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(files().currentDirectory('C', directory).ok());
    return "C:\\" + directory + (directory.empty() ? "" : "\\") + name;
  }
};

class FakeDrive final : public Drive {
 public:
  // Cases add files by bare name and open them by full path. The two meet because both are taken
  // to lie in this directory, so it has to be set before a case adds anything.
  FakeDrive() { fake.setCurrentDirectory("C:\\WORK"); }
  FileSystem& files() override { return fake; }
  void addFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    fake.addFile(name, bytes, readOnly ? attribute::readOnly : 0);
  }
  void addDirectory(const std::string& name) override { fake.addDirectory(name); }
  std::string contents(const std::string& name) override { return fake.contents(name); }
  bool exists(const std::string& name) override { return fake.exists(name); }

  fake::FakeFileSystem fake;
};

// Works byte by byte. The cast to unsigned char matters because `tolower` is undefined for
// negative values, which bytes such as 0xC3 would be where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A fresh directory under /tmp, made the working directory for the test's lifetime.
class HostDrive final : public Drive {
 public:
  // The old directory is taken before the constructor's body changes it; the destructor goes back
  // there.
  HostDrive() : saved_(fs::current_path()) {
    // 1000000 + r % 9000000 lies between 1000000 and 9999999, so the name is "d" and seven digits,
    // exactly eight characters.
    std::random_device random;
    // A valid 8.3 name: an alias could shift while parallel tests change /tmp.
    directory_ = fs::path("/tmp") / ("d" + std::to_string(1000000 + random() % 9000000));
    fs::create_directories(directory_);
    // `host` is already constructed here, so it has to find the working directory when it is asked
    // and not when it is made. The directory belongs to the process: a second HostDrive alive at
    // the same time would move this one's too.
    fs::current_path(directory_);
  }
  ~HostDrive() override {
    // Leaves the directory before deleting it, so the process is not left in a directory that no
    // longer exists. The error_code form then keeps a failed deletion from throwing out of the
    // destructor.
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  FileSystem& files() override { return host; }
  void addFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    // A name with directories in it, such as "SUB\DATA.TXT", gets its missing parents first;
    // without them the stream below would fail to open and write nothing.
    fs::path file = hostPath(name);
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its mode changes or a case opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    // Replaces the whole mode with 0444.
    if (readOnly) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  void addDirectory(const std::string& name) override { fs::create_directories(hostPath(name)); }
  std::string contents(const std::string& name) override {
    // Reads the file from the host, past the drive under test. A file that is missing gives an
    // empty string just as an empty file does, so where the difference matters a case also asks
    // `exists`.
    std::ifstream in(hostPath(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& name) override { return fs::exists(hostPath(name)); }

  // A DOS name's entry is made in lower case, a host name's as it is written.
  fs::path hostPath(const std::string& name) const {
    fs::path path = directory_;
    // Each component is judged by itself, so a lower-case DOS directory can hold a file whose host
    // name keeps its letters. The result always starts at the drive's own directory, whatever the
    // working directory is by then.
    for (const std::string& c : dosNames::splitPath(name).components)
      path /= dosNames::readByDosRules(c) ? lower(c) : c;
    return path;
  }
  const fs::path& directory() const { return directory_; }

  host::HostFileSystem host;

 private:
  fs::path saved_;
  fs::path directory_;
};

// Small helpers that keep the cases readable.
Handle openOk(Drive& d, const std::string& name, uint8_t access) {
  // A failed open is recorded but does not end the case: the caller goes on with whatever handle
  // it gets, 0 if the drive sets none.
  Handle h = 0;
  Outcome o = d.files().open(d.path(name), access, h);
  EXPECT_TRUE(o.ok()) << name << " error " << o.error << " critical " << o.critical;
  return h;
}

// Creates with attribute 0, a plain file, and like `openOk` records a failure without stopping the
// caller.
Handle createOk(Drive& d, const std::string& name) {
  Handle h = 0;
  Outcome o = d.files().create(d.path(name), 0, h);
  EXPECT_TRUE(o.ok()) << name << " error " << o.error << " critical " << o.critical;
  return h;
}

// A fatal failure here leaves this helper and not the case that called it. The length goes through
// 16 bits, so a text must stay within 65535 bytes; a longer one would be sent cut and fail the
// comparison of sizes.
void writeText(Drive& d, Handle h, const std::string& text) {
  uint16_t written = 0;
  ASSERT_TRUE(d.files()
                  .write(h, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()), written)
                  .ok());
  ASSERT_EQ(written, text.size());
}

// `count` is an upper bound. The string is shortened to what came, so an empty result means the
// end of the file, and loops use it as their stop.
std::string readText(Drive& d, Handle h, uint16_t count) {
  std::string bytes(count, '\0');
  uint16_t got = 0;
  EXPECT_TRUE(d.files().read(h, reinterpret_cast<uint8_t*>(bytes.data()), count, got).ok());
  bytes.resize(got);
  return bytes;
}

// Takes a full path, unlike `openOk`, so that a case can name another drive. An open that succeeds
// is closed again at once and leaves no handle behind.
uint16_t openError(Drive& d, const std::string& path, uint8_t access) {
  Handle h = 0;
  Outcome o = d.files().open(path, access, h);
  if (o.ok()) d.files().close(h);
  return o.error;
}

// Lists what a search delivers, in its order, with "/" after directories, so one comparison checks
// names, order and kind. `buffer` carries the search from one call to the next and must be the
// same object throughout.
std::vector<std::string> findAll(Drive& d, const std::string& pattern, uint8_t attributes,
                                 uint16_t* firstError = nullptr) {
  FindBuffer buffer;
  std::vector<std::string> found;
  Outcome o = d.files().findFirst(d.path(pattern), attributes, buffer);
  // Stored before the loop, which overwrites `o` and ends with the error that closes a search.
  if (firstError) *firstError = o.error;
  while (o.ok()) {
    found.push_back(buffer.entry.name + ((buffer.entry.attribute & attribute::directory) ? "/" : ""));
    o = d.files().findNext(buffer);
  }
  return found;
}

using Names = std::vector<std::string>;

// A plain function pointer is enough because the lambdas capture nothing. A case thus gets all its
// state from the drive it is handed.
struct Case {
  const char* what;
  void (*run)(Drive&);
};

// Each case must hold on both drives without asking which one it has. Since a case starts on an
// empty drive, names such as DATA.TXT are used again freely, and a fatal assertion written in a
// lambda ends that case alone.
const Case cases[] = {
    {"create, write, seek back and read",
     [](Drive& d) {
       Handle h = createOk(d, "NEW.TXT");
       writeText(d, h, "hello world");
       // Starts at a value the seek cannot give, so the 0 expected below must have been stored by
       // the call.
       uint64_t position = 99;
       ASSERT_TRUE(d.files().seek(h, 0, SeekFrom::start, position).ok());
       EXPECT_EQ(position, 0u);
       // Asking for 100 bytes of an 11-byte file is no error: the read succeeds and comes back
       // short.
       EXPECT_EQ(readText(d, h, 100), "hello world");
       EXPECT_EQ(readText(d, h, 100), "");  // at the end: 0 bytes
       ASSERT_TRUE(d.files().close(h).ok());
       EXPECT_EQ(d.contents("NEW.TXT"), "hello world");
     }},
    {"seek from the end and from the current position",
     [](Drive& d) {
       d.addFile("DATA.TXT", "0123456789");
       Handle h = openOk(d, "DATA.TXT", 0);
       uint64_t position = 0;
       // Ten bytes less three is position 7. The read of "78" moves it to 9, and five back from
       // there is 4.
       ASSERT_TRUE(d.files().seek(h, -3, SeekFrom::end, position).ok());
       EXPECT_EQ(position, 7u);
       EXPECT_EQ(readText(d, h, 2), "78");
       ASSERT_TRUE(d.files().seek(h, -5, SeekFrom::current, position).ok());
       EXPECT_EQ(position, 4u);
       EXPECT_EQ(readText(d, h, 3), "456");
       // A position before the start of the file is refused.
       EXPECT_FALSE(d.files().seek(h, -1, SeekFrom::start, position).ok());
       d.files().close(h);
     }},
    {"positions past 4 GiB are the file's own: written, found from the end, read and cut",
     [](Drive& d) {
       // 5 * 2^30 + 3 is 5368709123, more than 32 bits hold, so a position cut to 32 bits anywhere
       // on the way shows up here.
       constexpr uint64_t past = (uint64_t{5} << 30) + 3;
       Handle h = createOk(d, "BIG.DAT");
       uint64_t position = 0;
       ASSERT_TRUE(d.files().seek(h, static_cast<int64_t>(past), SeekFrom::start, position).ok());
       EXPECT_EQ(position, past);
       writeText(d, h, "tail");
       ASSERT_TRUE(d.files().seek(h, 0, SeekFrom::end, position).ok());
       EXPECT_EQ(position, past + 4);
       // The end is `past` + 4, so six back is two bytes before "tail". Those lie in the gap that
       // was skipped and never written, and must read as zeros.
       ASSERT_TRUE(d.files().seek(h, -6, SeekFrom::current, position).ok());
       // The length 6 is given because a string built from the bare literal would stop at its
       // first zero byte.
       EXPECT_EQ(readText(d, h, 10), std::string("\0\0tail", 6));
       // Brings the file from over 5 GiB down to 2 bytes, which also shows that a cut works across
       // the 32-bit boundary.
       ASSERT_TRUE(d.files().seek(h, 2, SeekFrom::start, position).ok());
       uint16_t written = 1;
       ASSERT_TRUE(d.files().write(h, nullptr, 0, written).ok());
       ASSERT_TRUE(d.files().seek(h, 0, SeekFrom::end, position).ok());
       EXPECT_EQ(position, 2u);
       ASSERT_TRUE(d.files().close(h).ok());
     }},
    {"a write of 0 bytes cuts the file at the position",
     [](Drive& d) {
       d.addFile("DATA.TXT", "abcdef");
       Handle h = openOk(d, "DATA.TXT", 2);
       uint64_t position = 0;
       d.files().seek(h, 3, SeekFrom::start, position);
       // Starts at 1, so that the 0 expected below proves the call stored its count.
       uint16_t written = 1;
       ASSERT_TRUE(d.files().write(h, nullptr, 0, written).ok());
       EXPECT_EQ(written, 0u);
       ASSERT_TRUE(d.files().seek(h, 0, SeekFrom::end, position).ok());
       EXPECT_EQ(position, 3u);
       d.files().close(h);
       EXPECT_EQ(d.contents("DATA.TXT"), "abc");
     }},
    {"create empties an existing file",
     [](Drive& d) {
       d.addFile("DATA.TXT", "old contents");
       d.files().close(createOk(d, "data.txt"));
       EXPECT_EQ(d.contents("DATA.TXT"), "");
     }},
    {"names match whatever their letter case",
     [](Drive& d) {
       d.addDirectory("SUB");
       d.addFile("SUB\\DATA.TXT", "abc");
       Handle h = openOk(d, "sub\\Data.Txt", 0);
       EXPECT_EQ(readText(d, h, 10), "abc");
       d.files().close(h);
       // A forward slash separates directories as a backslash does.
       EXPECT_EQ(openError(d, d.path("Sub/DATA.txt"), 0), dosError::none);
     }},
    {"a name ending in a dot has an empty extension",
     [](Drive& d) {
       d.addFile("NOEXT", "plain");
       d.addDirectory("SUB");
       Handle h = openOk(d, "noext.", 0);
       EXPECT_EQ(readText(d, h, 10), "plain");
       d.files().close(h);
       // The assignment inside the call keeps the new handle for the close on the next line.
       writeText(d, h = createOk(d, "O5."), "five");
       d.files().close(h);
       EXPECT_EQ(d.contents("O5"), "five");
       // The dot may also end a directory's name: "SUB." leads into SUB.
       writeText(d, h = createOk(d, "SUB.\\O6.TXT"), "six");
       d.files().close(h);
       EXPECT_EQ(d.contents("SUB\\O6.TXT"), "six");
       EXPECT_TRUE(d.files().remove(d.path("o5.")).ok());
       EXPECT_FALSE(d.exists("O5"));
       // A dot at the end of a search pattern asks for an empty extension, so it finds the name
       // without one.
       EXPECT_EQ(findAll(d, "NOEXT.", 0), (Names{"NOEXT"}));
     }},
    {"a missing file is 2, a missing directory 3",
     [](Drive& d) {
       d.addFile("DATA.TXT", "x");
       EXPECT_EQ(openError(d, d.path("NONE.TXT"), 0), dosError::fileNotFound);
       EXPECT_EQ(openError(d, d.path("NODIR\\DATA.TXT"), 0), dosError::pathNotFound);
       // A file used as a directory makes the path wrong, so the answer is 3 and not 2.
       EXPECT_EQ(openError(d, d.path("DATA.TXT\\X.TXT"), 0), dosError::pathNotFound);
       // An absent drive is a wrong path to an open, while asking for its current directory below
       // has an error of its own.
       EXPECT_EQ(openError(d, "D:\\DATA.TXT", 0), dosError::pathNotFound);
       Handle h = 0;
       EXPECT_EQ(d.files().create(d.path("NODIR\\NEW.TXT"), 0, h).error, dosError::pathNotFound);
       std::string directory;
       EXPECT_EQ(d.files().currentDirectory('D', directory).error, dosError::invalidDrive);
     }},
    {"a read-only file refuses writing and deletion with 5",
     [](Drive& d) {
       d.addFile("LOCKED.TXT", "keep", true);
       // Access 0 reads, 1 writes and 2 does both. Just the two that write are refused, so the
       // open for reading below succeeds.
       EXPECT_EQ(openError(d, d.path("LOCKED.TXT"), 1), dosError::accessDenied);
       EXPECT_EQ(openError(d, d.path("LOCKED.TXT"), 2), dosError::accessDenied);
       EXPECT_EQ(openError(d, d.path("LOCKED.TXT"), 0), dosError::none);
       Handle h = 0;
       EXPECT_EQ(d.files().create(d.path("LOCKED.TXT"), 0, h).error, dosError::accessDenied);
       EXPECT_EQ(d.files().remove(d.path("LOCKED.TXT")).error, dosError::accessDenied);
       // The check has to foretell what the delete would answer and change nothing, so cases that
       // test one of them mostly test the other beside it.
       EXPECT_EQ(d.files().checkRemove(d.path("LOCKED.TXT")).error, dosError::accessDenied);
       EXPECT_EQ(d.contents("LOCKED.TXT"), "keep");
     }},
    {"a directory opened, created or deleted as a file gives 5",
     [](Drive& d) {
       d.addDirectory("SUB");
       EXPECT_EQ(openError(d, d.path("SUB"), 0), dosError::accessDenied);
       Handle h = 0;
       EXPECT_EQ(d.files().create(d.path("SUB"), 0, h).error, dosError::accessDenied);
       EXPECT_EQ(d.files().remove(d.path("SUB")).error, dosError::accessDenied);
       EXPECT_EQ(d.files().checkRemove(d.path("SUB")).error, dosError::accessDenied);
     }},
    {"a handle refuses the direction it was not opened for",
     [](Drive& d) {
       d.addFile("DATA.TXT", "abc");
       Handle reader = openOk(d, "DATA.TXT", 0);
       uint16_t count = 0;
       uint8_t byte = 'x';
       EXPECT_EQ(d.files().write(reader, &byte, 1, count).error, dosError::accessDenied);
       // Both handles are open on the file at once, so the refusal must come from each handle's
       // own access and not from the file.
       Handle writer = openOk(d, "DATA.TXT", 1);
       EXPECT_EQ(d.files().read(writer, &byte, 1, count).error, dosError::accessDenied);
       d.files().close(reader);
       d.files().close(writer);
       // The number is free after the first close, and a second close must say so.
       EXPECT_EQ(d.files().close(writer).error, dosError::invalidHandle);
       // 3 is no access code, which is an error of its own even though the file exists.
       EXPECT_EQ(openError(d, d.path("DATA.TXT"), 3), dosError::invalidAccessCode);
     }},
    {"large transfers in small pieces keep every byte, and two handles agree",
     [](Drive& d) {
       std::string data;
       // i * 7 alone repeats every 256 bytes, which would make all 512-byte pieces alike. The i /
       // 251 shifts the pattern as it goes, so a piece lost, doubled or out of place changes the
       // data.
       for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7 + i / 251);
       Handle writer = createOk(d, "BIG.DAT");
       Handle reader = openOk(d, "BIG.DAT", 0);
       // 300000 bytes make 585 full pieces and a last one of 480. The writer stays open
       // afterwards, so the reader below must see bytes that no close has yet written out.
       for (std::size_t at = 0; at < data.size(); at += 512) writeText(d, writer, data.substr(at, 512));
       std::string back;
       for (std::string piece; !(piece = readText(d, reader, 512)).empty();) back += piece;
       // Compared inside EXPECT_TRUE and reported by size, since a failed EXPECT_EQ would print
       // both long strings.
       EXPECT_TRUE(back == data) << back.size();
       uint64_t position = 0;
       d.files().seek(writer, 1000, SeekFrom::start, position);
       writeText(d, writer, "XYZ");
       d.files().seek(reader, 999, SeekFrom::start, position);
       // Starting one byte early gives the old byte 999, the new bytes 1000 to 1002 and the old
       // byte 1003, which catches a write that lands one off or spills over.
       EXPECT_EQ(readText(d, reader, 5), data.substr(999, 1) + "XYZ" + data.substr(1003, 1));
       d.files().close(reader);
       ASSERT_TRUE(d.files().close(writer).ok());
       EXPECT_EQ(d.contents("BIG.DAT").size(), data.size());
     }},
    {"find-first delivers dots, directories, then files, each by name",
     [](Drive& d) {
       // Added out of order, the directories after the files, so a listing in order of creation
       // would fail.
       for (const char* name : {"B.TXT", "A.TXT", "C.DAT", "README"}) d.addFile(name, "x");
       d.addDirectory("SUBB");
       d.addDirectory("SUBA");
       struct Search {
         const char* pattern;
         uint8_t attributes;
         Names expected;
       };
       // Attribute 0x10 adds directories to the files, and 0 leaves files alone. A "?" may stand
       // for nothing at the end of a name, so "A?.TXT" finds A.TXT. A "*" without a dot asks for
       // an empty extension, so it finds README and the directories but not A.TXT.
       const Search searches[] = {
           {"*.*", 0x10, {"./", "../", "SUBA/", "SUBB/", "A.TXT", "B.TXT", "C.DAT", "README"}},
           {"*.*", 0, {"A.TXT", "B.TXT", "C.DAT", "README"}},
           {"*.TXT", 0x10, {"A.TXT", "B.TXT"}},
           {"?.DAT", 0, {"C.DAT"}},
           {"A?.TXT", 0, {"A.TXT"}},
           {"*", 0x10, {"./", "../", "SUBA/", "SUBB/", "README"}},
           {"SUB*", 0x10, {"SUBA/", "SUBB/"}},
           {"*AB.*", 0, {"A.TXT", "B.TXT", "C.DAT", "README"}},  // "*" fills the name: the rest is ignored
           {"read*.", 0, {"README"}},
           {"b.txt", 0, {"B.TXT"}},
       };
       for (const Search& s : searches) EXPECT_EQ(findAll(d, s.pattern, s.attributes), s.expected) << s.pattern;
     }},
    {"find-first without a match gives 18, in a missing directory 3",
     [](Drive& d) {
       d.addFile("A.TXT", "x");
       uint16_t error = 0;
       EXPECT_TRUE(findAll(d, "*.BAK", 0x10, &error).empty());
       EXPECT_EQ(error, dosError::noMoreFiles);
       findAll(d, "NODIR\\*.*", 0x10, &error);
       EXPECT_EQ(error, dosError::pathNotFound);
     }},
    {"find-first reports sizes",
     [](Drive& d) {
       d.addFile("FIVE.TXT", "12345");
       FindBuffer buffer;
       ASSERT_TRUE(d.files().findFirst(d.path("FIVE.TXT"), 0, buffer).ok());
       EXPECT_EQ(buffer.entry.size, 5u);
       EXPECT_EQ(buffer.entry.attribute & attribute::directory, 0);
     }},
    {"delete removes a file once; its check removes nothing",
     [](Drive& d) {
       d.addFile("GONE.TXT", "x");
       EXPECT_TRUE(d.files().checkRemove(d.path("gone.txt")).ok());
       EXPECT_EQ(d.contents("GONE.TXT"), "x");
       EXPECT_TRUE(d.files().remove(d.path("gone.txt")).ok());
       EXPECT_FALSE(d.exists("GONE.TXT"));
       EXPECT_EQ(d.files().remove(d.path("GONE.TXT")).error, dosError::fileNotFound);
       EXPECT_EQ(d.files().checkRemove(d.path("GONE.TXT")).error, dosError::fileNotFound);
       EXPECT_EQ(d.files().remove(d.path("NODIR\\GONE.TXT")).error, dosError::pathNotFound);
       EXPECT_EQ(d.files().checkRemove(d.path("NODIR\\GONE.TXT")).error, dosError::pathNotFound);
     }},
    {"A file created again is new to every handle that holds it",
     [](Drive& d) {
       d.addFile("SAME.TXT", "old contents");
       Handle reader = openOk(d, "SAME.TXT", 0);
       EXPECT_EQ(readText(d, reader, 3), "old");
       d.files().close(createOk(d, "SAME.TXT"));
       // The reader stands at 3 and the file is now empty, so it is past the end and gets nothing,
       // not the old bytes it might still hold.
       EXPECT_EQ(readText(d, reader, 10), "");
       Handle writer = createOk(d, "SAME.TXT");
       writeText(d, writer, "fresh");
       d.files().close(writer);
       // The reader is still at 3, so of "fresh" it gets bytes 3 and 4, "sh".
       EXPECT_EQ(readText(d, reader, 10), "sh");
       d.files().close(reader);
     }},
    {"two spellings of one file are the same file; another file, a device or nothing is not",
     [](Drive& d) {
       d.addDirectory("SUB");
       d.addFile("SUB\\DATA.TXT", "x");
       d.addFile("OTHER.TXT", "y");
       struct Pair {
         std::string a, b;
         bool same;
       };
       // The last two pairs hold equal names and still give false: a directory or a device is not
       // a file that could be the same as another.
       const Pair pairs[] = {
           {d.path("SUB\\DATA.TXT"), d.path("sub\\data.txt"), true},
           {d.path("SUB\\DATA.TXT"), d.path("SUB\\..\\SUB\\DATA.TXT"), true},
           {d.path("SUB\\DATA.TXT"), d.path("OTHER.TXT"), false},
           {d.path("SUB\\DATA.TXT"), d.path("SUB\\NONE.TXT"), false},
           {d.path("NONE.TXT"), d.path("none.txt"), false},
           {d.path("SUB"), d.path("sub"), false},
           {d.path("NUL"), d.path("NUL"), false},
       };
       for (const Pair& p : pairs) EXPECT_EQ(d.files().sameFile(p.a, p.b), p.same) << p.a << " " << p.b;
     }},
    {"NUL discards output and is at its end for input, in any directory; 4401h changes a device's raw bit alone",
     [](Drive& d) {
       d.addDirectory("SUB");
       // The device is found by its name in whatever directory the path gives, and in any letter
       // case; nothing named NUL was made in SUB.
       Handle h = openOk(d, "SUB\\Nul", 2);
       writeText(d, h, "into nothing");
       EXPECT_EQ(readText(d, h, 10), "");
       uint16_t info = 0;
       ASSERT_TRUE(d.files().deviceInformation(h, info).ok());
       EXPECT_EQ(info & (deviceInfo::characterDevice | deviceInfo::nulDevice),
                 deviceInfo::characterDevice | deviceInfo::nulDevice);
       // The information read back may have bits in its high byte, and a set call with those is
       // refused, so they are masked off before the value goes back.
       EXPECT_TRUE(d.files().setDeviceInformation(h, static_cast<uint16_t>((info | deviceInfo::rawMode) & 0xFF)).ok());
       ASSERT_TRUE(d.files().deviceInformation(h, info).ok());
       EXPECT_NE(info & deviceInfo::rawMode, 0);
       // A high byte other than 0 is refused, and nothing changes.
       EXPECT_EQ(d.files().setDeviceInformation(h, 0x0100).error, dosError::invalidFunction);
       // Read into a second variable, so that `info` still holds the state from before the refused
       // call.
       uint16_t unchanged = 0;
       ASSERT_TRUE(d.files().deviceInformation(h, unchanged).ok());
       EXPECT_EQ(unchanged, info);
       d.files().close(h);
       Handle file = createOk(d, "PLAIN.TXT");
       ASSERT_TRUE(d.files().deviceInformation(file, info).ok());
       EXPECT_EQ(info & deviceInfo::characterDevice, 0);
       EXPECT_EQ(d.files().setDeviceInformation(file, deviceInfo::rawMode).error, dosError::invalidFunction);
       d.files().close(file);
       // The device needs no entry in the directory, but the directory itself must exist.
       EXPECT_EQ(openError(d, d.path("NODIR\\NUL"), 0), dosError::pathNotFound);
     }},
    {"a device name with an extension is a file",
     [](Drive& d) {
       // Seven names make six files: "nul.txt" and "NUL.TXT" are one, and the second create
       // empties it. Its contents are therefore the upper-case text, and the listing below has six
       // entries.
       for (const char* name : {"nul.txt", "NUL.TXT", "con.c", "aux.h", "com1.log", "prn.txt", "lpt1.cfg"}) {
         Handle h = createOk(d, name);
         writeText(d, h, name);
         d.files().close(h);
         uint16_t info = 0;
         h = openOk(d, name, 0);
         ASSERT_TRUE(d.files().deviceInformation(h, info).ok());
         EXPECT_EQ(info & deviceInfo::characterDevice, 0) << name;
         d.files().close(h);
       }
       EXPECT_EQ(d.contents("NUL.TXT"), "NUL.TXT");
       EXPECT_EQ(d.contents("LPT1.CFG"), "lpt1.cfg");
       EXPECT_EQ(findAll(d, "*.*", 0).size(), 6u);
     }},
    {"a host name beside the 8.3 name DOS would cut it to: each reaches its own file",
     [](Drive& d) {
       d.addFile("paper.tex", "old");
       // Cut to three letters of extension, this name would be PAPER.TEX, which the first file
       // has. It must neither open that file nor empty it, but gets an alias with a number,
       // PAPER~1.TEX.
       Handle h = createOk(d, "paper.text");
       writeText(d, h, "new");
       d.files().close(h);
       EXPECT_EQ(d.contents("paper.tex"), "old");
       EXPECT_EQ(d.contents("paper.text"), "new");
       EXPECT_EQ(findAll(d, "PAPER*.*", 0), (Names{"PAPER.TEX", "PAPER~1.TEX"}));
       h = openOk(d, "PAPER~1.TEX", 0);
       EXPECT_EQ(readText(d, h, 10), "new");
       d.files().close(h);
       // A search for the host name itself finds its file, and still reports it by alias.
       EXPECT_EQ(findAll(d, "paper.text", 0), (Names{"PAPER~1.TEX"}));
     }},
    {"host names: long, dotted, spaced, with characters DOS refuses, non-ASCII; as typed, case-blind, by alias",
     [](Drive& d) {
       const std::string names[] = {"CMakeLists.txt", "README.md.indented", "a+b.txt", ".bashrc",  "x.y.z",
                                    "My Notes.txt",   "caf\xc3\xa9.txt",    "ab:c",    "[1];x=y,z"};
       for (const std::string& name : names) {
         SCOPED_TRACE(name);
         Handle h = createOk(d, name);
         writeText(d, h, name);
         d.files().close(h);
         EXPECT_EQ(d.contents(name), name);
         std::string alias;
         // Gives the whole path in DOS names; the part after the last backslash is the alias of
         // the file itself and has to be a valid 8.3 name.
         ASSERT_TRUE(d.files().dosPath(d.path(name), alias).ok());
         EXPECT_TRUE(dosNames::isShortName(alias.substr(alias.rfind('\\') + 1))) << alias;
         // Reaches the same file by its alias and by the host name in capitals. Asking either
         // spelling for its DOS path must give the alias found first, so a name does not change
         // with the way it was reached.
         for (const std::string& spelling : {alias, d.path(dosNames::upper(name))}) {
           h = 0;
           ASSERT_TRUE(d.files().open(spelling, 0, h).ok()) << spelling;
           EXPECT_EQ(readText(d, h, 40), name);
           d.files().close(h);
           EXPECT_TRUE(d.files().sameFile(d.path(name), spelling)) << spelling;
           std::string again;
           ASSERT_TRUE(d.files().dosPath(spelling, again).ok());
           EXPECT_EQ(again, alias);
         }
       }
       EXPECT_EQ(findAll(d, "*.*", attribute::hidden).size(), std::size(names));  // .bashrc is hidden on the host
       EXPECT_TRUE(d.files().remove(d.path("my notes.TXT")).ok());
       EXPECT_FALSE(d.exists("My Notes.txt"));
     }},
    {"a host name reaches its entry exactly, else the first in byte order that equals it but for case",
     [](Drive& d) {
       d.addFile("Long Name.txt", "upper");
       d.addFile("long name.txt", "lower");
       // The first two are exact and get their own entries. The other two equal neither, so byte
       // order decides: "L" is 0x4C and "l" is 0x6C, which puts "Long Name.txt" first.
       for (const auto& [typed, expected] : {std::pair{"long name.txt", "lower"},
                                             {"Long Name.txt", "upper"},
                                             {"LONG NAME.TXT", "upper"},
                                             {"long NAME.txt", "upper"}}) {
         Handle h = openOk(d, typed, 0);
         EXPECT_EQ(readText(d, h, 10), expected) << typed;
         d.files().close(h);
       }
       // No entry of that name: a create makes it in the case typed.
       d.files().close(createOk(d, "New Long Name.txt"));
       EXPECT_TRUE(d.exists("New Long Name.txt"));
       // The spaces drop out, six letters remain before the number, and the extension stays.
       EXPECT_EQ(findAll(d, "NEWLON~1.TXT", 0), (Names{"NEWLON~1.TXT"}));
     }},
    {"host names as directories, and their DOS path",
     [](Drive& d) {
       d.addFile("My Long Directory\\in file.txt", "in");
       Handle h = openOk(d, "my long directory\\In File.txt", 0);
       EXPECT_EQ(readText(d, h, 10), "in");
       d.files().close(h);
       writeText(d, h = createOk(d, "My Long Directory\\out.file.txt"), "out");
       d.files().close(h);
       EXPECT_EQ(d.contents("My Long Directory\\out.file.txt"), "out");
       std::string dos;
       ASSERT_TRUE(d.files().dosPath(d.path("My Long Directory\\in file.txt"), dos).ok());
       // Every component is turned into its alias, the directory as well as the file.
       EXPECT_EQ(dos, d.path("MYLONG~1\\INFILE~1.TXT"));
       // In "out.file.txt" the last dot starts the extension and the earlier one drops out, which
       // gives OUTFIL and TXT.
       EXPECT_EQ(findAll(d, "MYLONG~1\\*.*", 0), (Names{"INFILE~1.TXT", "OUTFIL~1.TXT"}));
       EXPECT_EQ(openError(d, d.path("No Such Directory\\in file.txt"), 0), dosError::pathNotFound);
       EXPECT_EQ(d.files().dosPath(d.path("No Such Directory\\x"), dos).error, dosError::pathNotFound);
     }},
    {"a host name's DOS path before its file is made is the alias the create gives it",
     [](Drive& d) {
       d.addFile("transcript", "x");
       std::string before;
       // "transcript" is a neighbour with the same six first letters but no extension, so the
       // number 1 is still free for a name ending in LOG.
       ASSERT_TRUE(d.files().dosPath(d.path("Transcription.log"), before).ok());
       EXPECT_EQ(before, d.path("TRANSC~1.LOG"));
       // A create by alias has to remember which host name the alias was given for, and makes the
       // file under that long name. The second create below shows that the memory outlives the
       // file.
       d.files().close(createOk(d, "TRANSC~1.LOG"));
       EXPECT_TRUE(d.exists("Transcription.log"));
       EXPECT_TRUE(d.files().remove(before).ok());
       d.files().close(createOk(d, "TRANSC~1.LOG"));  // made again under the same name
       EXPECT_TRUE(d.exists("Transcription.log"));
       EXPECT_EQ(d.contents("transcript"), "x");
     }},
    {"a host name of dots only, with a control character or past 255 bytes names nothing",
     [](Drive& d) {
       d.addDirectory("SUB");
       // The hex escape takes in the "b" as a digit, so the second name is an "a" and the byte
       // 0x1B, a control character. The third is one byte past the limit of 255.
       for (const std::string& name : {std::string("..."), std::string("a\x01b"), std::string(256, 'n')}) {
         // Such a name is treated as one that cannot exist: an open finds no file, while a create,
         // or a path through it, has a wrong path.
         EXPECT_EQ(openError(d, d.path(name), 0), dosError::fileNotFound);
         Handle h = 0;
         EXPECT_EQ(d.files().create(d.path(name), 0, h).error, dosError::pathNotFound);
         EXPECT_EQ(openError(d, d.path(name + "\\X.TXT"), 0), dosError::pathNotFound);
       }
       // The limit itself is still a good name.
       d.files().close(createOk(d, std::string(255, 'n')));
       EXPECT_TRUE(d.exists(std::string(255, 'n')));
     }},
};

template <class T>
class DriveTest : public ::testing::Test {};

using Drives = ::testing::Types<FakeDrive, HostDrive>;
TYPED_TEST_SUITE(DriveTest, Drives);

// One test for each drive type runs the whole list.
TYPED_TEST(DriveTest, BehavesAsDos) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made and destroyed within each turn, so a host drive is back in the old working directory
    // before the next one starts.
    TypeParam drive;
    c.run(drive);
  }
}

// Two handles read one file in blocks of 500 bytes, which meet the ends of what a drive
// holds at every place, one by read alone, the other by
// lent reads wherever the drive lends: the same bytes, block by block, to the file's end,
// also after a third handle has written the file in the middle. A handle that may write
// never lends, nor does one at the end of the file's bytes.
TYPED_TEST(DriveTest, ALentReadGivesWhatAReadGives) {
  TypeParam drive;
  // Calls go through the base reference because that is where `addFile` has its default argument.
  Drive& d = drive;
  std::string contents(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 500, so neighbouring blocks differ
  // and a block lent from the wrong place is noticed.
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 % 251);
  d.addFile("IN.TXT", contents);
  Handle read = openOk(d, "IN.TXT", 0);
  Handle lending = openOk(d, "IN.TXT", 0);
  Handle writing = openOk(d, "IN.TXT", 2);
  EXPECT_EQ(d.files().lendRead(writing, 500), nullptr);
  std::size_t lent = 0;
  for (int block = 0;; ++block) {
    // After 200 blocks of 500 both readers stand at 100000, exactly where the 3000 new bytes go.
    // The next six blocks must be the new bytes even if the drive had already read the old ones
    // ahead.
    if (block == 200) {
      uint64_t position = 0;
      ASSERT_TRUE(d.files().seek(writing, 100000, SeekFrom::start, position).ok());
      writeText(d, writing, std::string(3000, 'w'));
    }
    const std::string plain = readText(d, read, 500);
    std::string other;
    // A lent block counts as read and moves the handle on. A null leaves the position alone, so
    // the ordinary read below takes the same block. The bytes are copied at once, before another
    // call on the drive.
    if (const uint8_t* bytes = d.files().lendRead(lending, 500)) {
      other.assign(reinterpret_cast<const char*>(bytes), 500);
      ++lent;
    } else {
      other = readText(d, lending, 500);
    }
    ASSERT_EQ(plain, other) << "block " << block;
    // 200000 bytes are 400 full blocks, after which both reads come back empty.
    if (plain.empty()) break;
  }
  // More than 300 of the 400 blocks must be lent; otherwise a drive that always answered null
  // would pass on its ordinary reads.
  EXPECT_GT(lent, 300u);
  EXPECT_EQ(d.files().lendRead(lending, 500), nullptr);
  for (Handle h : {read, lending, writing}) EXPECT_TRUE(d.files().close(h).ok());
}

// ---- The fake's injectable faults ----

TEST(FakeDrive, FaultsComeOutAsDosWouldReportThem) {
  fake::FakeFileSystem f;
  f.addFile("C:\\A.TXT", "abc");
  Handle h = 0;
  ASSERT_TRUE(f.open("C:\\A.TXT", 2, h).ok());
  uint16_t written = 0;
  const uint8_t bytes[4] = {'w', 'x', 'y', 'z'};

  f.room = 2;  // the file grows by at most two bytes
  uint64_t position = 0;
  f.seek(h, 0, SeekFrom::end, position);
  // A full disk is no error to the call: it succeeds and the count, 2 of 4, tells how much went
  // in.
  EXPECT_TRUE(f.write(h, bytes, 4, written).ok());
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(f.contents("C:\\A.TXT"), "abcwx");
  f.room.reset();

  f.writeProtected = true;
  Outcome o = f.write(h, bytes, 1, written);
  EXPECT_EQ(o.critical, criticalError::writeProtect);
  // A critical error also says whether a disk or a device caused it; the printer's fault below has
  // this false.
  EXPECT_TRUE(o.criticalOnDisk);
  EXPECT_EQ(f.create("C:\\B.TXT", 0, h).critical, criticalError::writeProtect);
  f.writeProtected = false;

  f.notReady = true;
  EXPECT_EQ(f.open("C:\\A.TXT", 0, h).critical, criticalError::notReady);
  f.notReady = false;

  f.devices["LPT1"].fault = criticalError::outOfPaper;
  f.devices["LPT1"].takesBeforeFault = 3;  // it runs out after the first write
  Handle printer = 0;
  // Opened as PRN, but set up and read back under LPT1: the two names reach one device.
  ASSERT_TRUE(f.open("C:\\PRN", 1, printer).ok());
  EXPECT_TRUE(f.write(printer, bytes, 3, written).ok());
  // The first write used up the three bytes the device takes, so this one fails and leaves nothing
  // in the output.
  o = f.write(printer, bytes, 1, written);
  EXPECT_EQ(o.critical, criticalError::outOfPaper);
  EXPECT_FALSE(o.criticalOnDisk);
  EXPECT_EQ(f.devices["LPT1"].output, "wxy");
  EXPECT_EQ(f.open("C:\\COM3", 1, printer).critical, criticalError::unknownUnit);

  f.heldByOtherProgram.insert("C:\\A.TXT");
  o = f.open("C:\\A.TXT", 0, printer);
  EXPECT_EQ(o.error, dosError::accessDenied);
  // The plain code stays 5, and the extended code 32, a sharing violation, tells this case from a
  // read-only file.
  EXPECT_EQ(o.extendedError, 32);
}

// Numbers start at 5, since DOS keeps 0 to 4 for the standard handles, and the lowest free one is
// given out again. After `a` is closed the next open therefore gets 5 and not 7.
TEST(FakeDrive, HandleLimitGivesFour) {
  fake::FakeFileSystem f;
  f.addFile("C:\\A.TXT");
  f.handleLimit = 2;
  Handle a = 0, b = 0, c = 0;
  EXPECT_TRUE(f.open("C:\\A.TXT", 0, a).ok());
  EXPECT_TRUE(f.open("C:\\A.TXT", 0, b).ok());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(f.open("C:\\A.TXT", 0, c).error, dosError::tooManyOpenFiles);
  f.close(a);
  EXPECT_TRUE(f.open("C:\\A.TXT", 0, c).ok());
  EXPECT_EQ(c, 5);
}

TEST(FakeDrive, HiddenAndSystemFilesOnlyWhenAsked) {
  fake::FakeFileSystem f;
  f.addFile("C:\\SHOWN.TXT");
  f.addFile("C:\\SECRET.TXT", "", attribute::hidden);
  f.addFile("C:\\KERNEL.SYS", "", attribute::system);
  FindBuffer buffer;
  // Asking for directories does not bring hidden or system files along; each kind has to be named
  // in the attributes.
  ASSERT_TRUE(f.findFirst("C:\\*.*", attribute::directory, buffer).ok());
  EXPECT_EQ(buffer.entry.name, "SHOWN.TXT");
  EXPECT_FALSE(f.findNext(buffer).ok());
  ASSERT_TRUE(f.findFirst("C:\\*.*", attribute::hidden | attribute::system, buffer).ok());
  // `remaining` still counts the entry just delivered: three files match, and right after
  // find-first it holds three.
  EXPECT_EQ(buffer.remaining.size(), 3u);
}

// ---- Host only ----

TEST(HostAliases, FollowTheShortNameRules) {
  // `expected[i]` is the DOS name of `hostNames[i]`, so the answer keeps the order of the input
  // even though the numbers are given out in byte order.
  struct Listing {
    Names hostNames;
    Names expected;
  };
  // "longname2" stands before "longname1" and still gets ~2. A file really named MYNOTE~1.MAR
  // keeps that name and pushes the alias on to ~2. The two bytes of the accented letter become a
  // single underscore.
  const Listing listings[] = {
      {{"my notes.markdown"}, {"MYNOTE~1.MAR"}},
      {{"a+b.txt"}, {"A_B~1.TXT"}},
      {{"readme.txt", "Makefile"}, {"README.TXT", "MAKEFILE"}},
      {{"longname2.txt", "longname1.txt"}, {"LONGNA~2.TXT", "LONGNA~1.TXT"}},
      {{"ReadMe", "README"}, {"README~1", "README"}},  // byte order: "README" comes first
      {{"my notes.markdown", "MYNOTE~1.MAR"}, {"MYNOTE~2.MAR", "MYNOTE~1.MAR"}},
      {{".bashrc", "archive.tar.gz", "a.b.c"}, {"BASHRC~1", "ARCHIV~1.GZ", "AB~1.C"}},
      {{"caf\xc3\xa9.txt"}, {"CAF_~1.TXT"}},
  };
  for (const Listing& l : listings) EXPECT_EQ(dosNamesFor(l.hostNames), l.expected) << l.hostNames[0];

  Names many;
  for (int i = 0; i < 10; ++i) many.push_back("abcdefgh" + std::to_string(i) + ".txt");
  // Nine names take ABCDEF~1 to ABCDEF~9. The tenth needs two digits, so the letters shrink to
  // five and the whole stays within eight characters.
  EXPECT_EQ(dosNamesFor(many).back(), "ABCDE~10.TXT");
}

TEST(HostDrive, AnAliasIsListedAndOpens) {
  HostDrive d;
  // Written straight to the directory, so the drive first meets these names when it lists them.
  std::ofstream(d.directory() / "my notes.markdown") << "notes";
  std::ofstream(d.directory() / "Mixed.Txt") << "m";
  std::ofstream(d.directory() / ".profile") << "p";
  EXPECT_EQ(findAll(d, "*.*", 0), (Names{"MIXED.TXT", "MYNOTE~1.MAR"}));
  EXPECT_EQ(findAll(d, "*.*", attribute::hidden), (Names{"MIXED.TXT", "MYNOTE~1.MAR", "PROFIL~1"}));
  // The alias may be typed in any letter case.
  Handle h = openOk(d, "mynote~1.mar", 0);
  EXPECT_EQ(readText(d, h, 10), "notes");
  d.files().close(h);
}

TEST(HostDrive, CreatedNamesAreLowerCase) {
  HostDrive d;
  d.addDirectory("docs");
  // The names come in capitals, and the file must still be made in lower case inside the directory
  // that is already there.
  d.files().close(createOk(d, "DOCS\\OUT.TXT"));
  EXPECT_TRUE(fs::exists(d.directory() / "docs" / "out.txt"));
  EXPECT_FALSE(fs::exists(d.directory() / "docs" / "OUT.TXT"));
}

// A file written is held from its open to its close: another run (here another drive, whose
// handles are as foreign to this one's as another process's) meets a sharing violation when it
// opens, creates or deletes it, and may still read it; this run's own handles share the hold.
TEST(HostDrive, AFileWrittenIsHeldAgainstOtherRuns) {
  HostDrive d;
  d.addFile("HELD.TXT", "text", false);
  host::HostFileSystem other;
  const Outcome sharingViolation = Outcome::failure(dosError::accessDenied, 32);
  // Compares just the two codes that make a sharing violation and leaves the critical fields out.
  auto same = [](const Outcome& a, const Outcome& b) {
    return a.error == b.error && a.extendedError == b.extendedError;
  };
  // Writing alone and reading with writing both hold the file.
  for (uint8_t access : {1, 2}) {
    Handle writer = openOk(d, "HELD.TXT", access);
    Handle h = 0;
    EXPECT_TRUE(same(other.open(d.path("HELD.TXT"), 1, h), sharingViolation));
    // The refusal must come before the create empties anything; the contents checked below are
    // still "text".
    EXPECT_TRUE(same(other.create(d.path("HELD.TXT"), 0, h), sharingViolation));
    EXPECT_TRUE(same(other.remove(d.path("HELD.TXT")), sharingViolation));
    ASSERT_TRUE(other.open(d.path("HELD.TXT"), 0, h).ok());
    other.close(h);
    // This drive may open its own held file a second time, for writing too.
    d.files().close(openOk(d, "HELD.TXT", 2));
    EXPECT_EQ(d.contents("HELD.TXT"), "text");
    d.files().close(writer);
    // The hold ends with the writer's close, so the other drive may now write.
    ASSERT_TRUE(other.open(d.path("HELD.TXT"), 2, h).ok());
    other.close(h);
  }
  // A file created is held too; one that this run holds it may remove.
  Handle made = createOk(d, "MADE.TXT");
  Handle h = 0;
  EXPECT_TRUE(same(other.open(d.path("MADE.TXT"), 1, h), sharingViolation));
  // The handle is still open while its file goes; closing it afterwards must work without the
  // name.
  EXPECT_TRUE(d.files().remove(d.path("MADE.TXT")).ok());
  EXPECT_FALSE(d.exists("MADE.TXT"));
  d.files().close(made);
}

TEST(HostDrive, CurrentDirectoryIsTheWorkingDirectoryInDosNames) {
  HostDrive d;
  fs::create_directories(d.directory() / "Long Directory Name");
  fs::current_path(d.directory() / "Long Directory Name");
  std::string directory;
  ASSERT_TRUE(d.files().currentDirectory('C', directory).ok());
  // The drive's root is the host's root, and the path comes without a leading backslash, so a
  // directory under /tmp starts with "TMP\".
  EXPECT_EQ(directory.substr(0, 4), "TMP\\");
  EXPECT_EQ(directory.substr(directory.rfind('\\') + 1), "LONGDI~1");
  d.files().close(createOk(d, "HERE.TXT"));
  EXPECT_TRUE(fs::exists(d.directory() / "Long Directory Name" / "here.txt"));
}

// The working directory's name is the one its parent's entries give it, whether the parent is
// read or only asked by name: a valid 8.3 name is itself unless a twin in another letter case
// sorts before it, and asking again gives the name given first.
TEST(HostDrive, TheWorkingDirectorysNameIsTheOneItsParentGivesIt) {
  // In byte order capitals come first. "WORK" thus beats "work", which becomes WORK~1, and
  // "wOrK.d" comes after both its twins and gets ~2. "a~1" looks like an alias but is a valid name
  // and stays as it is.
  struct Working {
    const char* name;
    std::vector<const char*> siblings;
    const char* shown;
  } workings[] = {
      {"work", {"other", "a long sibling name"}, "WORK"},
      {"Work", {}, "WORK"},
      {"work", {"WORK"}, "WORK~1"},
      {"WORK", {"work"}, "WORK"},
      {"wOrK.d", {"Work.D", "WORK.D"}, "WORK~2.D"},
      {"abcdefgh", {"ABCDEFGH"}, "ABCDEF~1"},
      {"abcdefgh", {}, "ABCDEFGH"},
      {"a~1", {}, "A~1"},
  };
  for (const Working& c : workings) {
    SCOPED_TRACE(c.name);
    HostDrive d;
    // The siblings are there before the drive is asked for a name, so they count when the name is
    // first given.
    for (const char* sibling : c.siblings) fs::create_directories(d.directory() / sibling);
    fs::create_directories(d.directory() / c.name);
    fs::current_path(d.directory() / c.name);
    std::string directory;
    ASSERT_TRUE(d.files().currentDirectory('C', directory).ok());
    EXPECT_EQ(directory.substr(directory.rfind('\\') + 1), c.shown);
    // Changes the parent's listing after the name was given; the second answer must not follow the
    // change.
    fs::create_directories(d.directory() / "Aaaa long name that sorts first");
    std::string again;
    ASSERT_TRUE(d.files().currentDirectory('C', again).ok());
    EXPECT_EQ(again, directory);
    // The path is built from the DOS name, so this shows that the name leads back to the right
    // directory and not to a twin.
    d.files().close(createOk(d, "HERE.TXT"));
    EXPECT_TRUE(fs::exists(d.directory() / c.name / "here.txt"));
  }
}

TEST(HostDrive, WorkingDirectoryKeepsItsAliasWhenASiblingComes) {
  HostDrive d;
  fs::create_directories(d.directory() / "Long Directory Name");
  fs::current_path(d.directory() / "Long Directory Name");
  std::string directory;
  ASSERT_TRUE(d.files().currentDirectory('C', directory).ok());
  // A sibling that sorts first would take ~1 in a fresh listing; the name given stays.
  fs::create_directories(d.directory() / "Long Directory Aardvark");
  std::string again;
  ASSERT_TRUE(d.files().currentDirectory('C', again).ok());
  EXPECT_EQ(again, directory);
  fs::current_path(d.directory());
  // The working directory moves up first so that the pattern looks among the two siblings. The
  // later one gets ~2 although it sorts first.
  EXPECT_EQ(findAll(d, "LONGDI~*", attribute::directory), (Names{"LONGDI~1/", "LONGDI~2/"}));
  Handle h = 0;
  // Uses the path from before the move, which has to lead to "Long Directory Name" still.
  ASSERT_TRUE(d.files().create("C:\\" + directory + "\\HERE.TXT", 0, h).ok());
  d.files().close(h);
  EXPECT_TRUE(fs::exists(d.directory() / "Long Directory Name" / "here.txt"));
}

// The DOS calls of one conversion onto `name`: the trial open for output, its cut and close,
// the delete, then the open for output again (creating the file) and the new text.
void convertOnto(Drive& d, const std::string& name, const std::string& text) {
  std::string path = d.path(name);
  // Tries the open first and creates only when there is no file, then closes and opens again, so
  // the text always goes through a handle from an open. Another error fails the assertion, which
  // ends this lambda but not `convertOnto`.
  auto openForOutput = [&](Handle& h) {
    Outcome o = d.files().open(path, 1, h);
    if (o.error == dosError::fileNotFound) {
      ASSERT_TRUE(d.files().create(path, 0, h).ok());
      d.files().close(h);
      o = d.files().open(path, 1, h);
    }
    ASSERT_TRUE(o.ok()) << name << " error " << o.error;
  };
  Handle h = 0;
  openForOutput(h);
  uint16_t written = 0;
  // Cuts at position 0, which empties the file.
  d.files().write(h, nullptr, 0, written);
  ASSERT_TRUE(d.files().close(h).ok());
  ASSERT_TRUE(d.files().remove(path).ok());
  // The name was just deleted, so this round goes through the create.
  openForOutput(h);
  d.files().write(h, nullptr, 0, written);
  writeText(d, h, text);
  ASSERT_TRUE(d.files().close(h).ok());
}

TEST(HostLinks, OutputThroughASymbolicLinkRewritesItsTargetAndTheLinkStays) {
  HostDrive d;
  fs::create_directories(d.directory() / "other");
  std::ofstream(d.directory() / "other" / "real.txt") << "old";
  // A relative target counts from the link's own directory, so this reaches other/real.txt.
  fs::create_symlink("other/real.txt", d.directory() / "link.txt");
  // The target does not exist yet. The first open must report a missing file, and the create must
  // make made.txt, not replace the link.
  fs::create_symlink("made.txt", d.directory() / "dangling.txt");
  convertOnto(d, "LINK.TXT", "new");
  // Had the delete taken the link instead of its target, the create after it would have left a
  // plain file here.
  EXPECT_TRUE(fs::is_symlink(d.directory() / "link.txt"));
  EXPECT_EQ(d.contents("OTHER\\REAL.TXT"), "new");
  convertOnto(d, "DANGLING.TXT", "made");
  EXPECT_TRUE(fs::is_symlink(d.directory() / "dangling.txt"));
  EXPECT_EQ(d.contents("MADE.TXT"), "made");
}

TEST(HostLinks, OutputOntoOneNameOfAHardLinkedFileLeavesTheOthers) {
  HostDrive d;
  std::ofstream(d.directory() / "a.txt") << "old bytes";
  fs::create_hard_link(d.directory() / "a.txt", d.directory() / "b.txt");
  fs::create_hard_link(d.directory() / "a.txt", d.directory() / "c.txt");
  convertOnto(d, "B.TXT", "new");
  EXPECT_EQ(d.contents("B.TXT"), "new");
  EXPECT_EQ(d.contents("A.TXT"), "old bytes");
  // An outright create must part from the other names too; emptying the shared file would empty
  // a.txt with it.
  d.files().close(createOk(d, "C.TXT"));
  EXPECT_EQ(d.contents("C.TXT"), "");
  EXPECT_EQ(d.contents("A.TXT"), "old bytes");
  // A name opened for writing gets its own copy first, whatever is then written.
  fs::create_hard_link(d.directory() / "a.txt", d.directory() / "d.txt");
  // The copy must carry the old bytes over, since this handle adds to the end of them.
  Handle h = openOk(d, "D.TXT", 2);
  uint64_t position = 0;
  d.files().seek(h, 0, SeekFrom::end, position);
  writeText(d, h, " and more");
  d.files().close(h);
  EXPECT_EQ(d.contents("D.TXT"), "old bytes and more");
  EXPECT_EQ(d.contents("A.TXT"), "old bytes");
}

// The copy that a hard-linked name gets before it is written keeps the whole mode, the
// set-user-ID and set-group-ID bits too, and so it does for a name of any length.
TEST(HostLinks, AHardLinkedNameOpenedForWritingKeepsItsModeWhateverItsLength) {
  HostDrive d;
  // 251 letters and ".txt" make 255 bytes, the longest name a file may have. A temporary name made
  // by adding anything to it would be refused.
  const std::string longest(251, 'l');
  const std::string names[] = {"short.txt", longest + ".txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const fs::path file = d.directory() / name;
    std::ofstream(file) << "old bytes";
    ASSERT_EQ(chmod(file.c_str(), 06754), 0);
    fs::create_hard_link(file, d.directory() / "other");
    // Asks for the name's alias as if it were alone in the directory; "other" has no part in it.
    Handle h = openOk(d, dosNamesFor({name})[0], 1);
    struct stat st {};
    // Looked at before the write, because writing to a file can itself clear the set-user-ID and
    // set-group-ID bits.
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 06754u);
    // One link means that the name already has its own copy when the open returns.
    EXPECT_EQ(st.st_nlink, 1u);
    writeText(d, h, "new");
    d.files().close(h);
    EXPECT_EQ(d.contents("OTHER"), "old bytes");
    // Removed so that the next name can be linked to "other" again.
    fs::remove(d.directory() / "other");
  }
}

TEST(HostLinks, AliasesHoldForTheWholeRun) {
  HostDrive d;
  std::ofstream(d.directory() / "OUT.TXT") << "upper";
  std::ofstream(d.directory() / "out.txt") << "lower";
  EXPECT_EQ(findAll(d, "OUT*.*", 0), (Names{"OUT.TXT", "OUT~1.TXT"}));
  convertOnto(d, "OUT.TXT", "new");
  EXPECT_EQ(d.contents("out.txt"), "lower");
  // Read directly, because `contents` would turn OUT.TXT into lower case and read the other file.
  std::ifstream upper(d.directory() / "OUT.TXT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(upper), {}), "new");
  EXPECT_EQ(findAll(d, "OUT*.*", 0), (Names{"OUT.TXT", "OUT~1.TXT"}));

  std::ofstream(d.directory() / "longname1.txt") << "1";
  std::ofstream(d.directory() / "longname2.txt") << "2";
  EXPECT_EQ(findAll(d, "LONGNA*.*", 0), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  ASSERT_TRUE(d.files().remove(d.path("LONGNA~1.TXT")).ok());
  // This name sorts first and ~1 is free by now, yet it gets ~3. A number once given is not used
  // again, so an old alias can fail but cannot reach another file.
  std::ofstream(d.directory() / "longname0.txt") << "0";
  EXPECT_EQ(findAll(d, "LONGNA*.*", 0), (Names{"LONGNA~2.TXT", "LONGNA~3.TXT"}));
  EXPECT_EQ(openError(d, d.path("LONGNA~1.TXT"), 0), dosError::fileNotFound);
  Handle h = openOk(d, "LONGNA~2.TXT", 0);
  EXPECT_EQ(readText(d, h, 5), "2");
  d.files().close(h);
}

// What a user who is not root meets; root searches every directory, so the checks run in a
// child that has given up root.
TEST(HostDrive, ADirectoryThatMayNotBeSearchedGivesFive) {
  HostDrive d;
  fs::create_directories(d.directory() / "locked" / "sub");
  fs::create_directories(d.directory() / "listable");
  std::ofstream(d.directory() / "locked" / "a.txt") << "a";
  std::ofstream(d.directory() / "listable" / "a.txt") << "a";
  fs::permissions(d.directory() / "locked", fs::perms::none);
  // Read without execute: the names can be listed, but nothing under them can be reached.
  fs::permissions(d.directory() / "listable", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Worked out before the child runs and ends in a backslash, so a path is added to it directly.
  std::string base = d.path("");
  const std::string paths[] = {"LOCKED\\A.TXT", "LOCKED\\NEW.TXT", "LOCKED\\SUB\\A.TXT", "LISTABLE\\A.TXT"};
  // The drive's own folder is root's; the child must reach it.
  if (geteuid() == 0) fs::permissions(d.directory(), fs::perms::all);
  std::optional<std::array<uint16_t, 8>> results = testing::asUserNotRoot<std::array<uint16_t, 8>>([&] {
    host::HostFileSystem host;
    std::array<uint16_t, 8> errors{};
    for (std::size_t i = 0; i < 4; ++i) {
      Handle h = 0;
      // The open of path i goes to slot 2 * i and the create to the one after it, which the last
      // loop turns back with i / 2 and i % 2.
      errors[2 * i] = host.open(base + paths[i], 0, h).error;
      errors[2 * i + 1] = host.create(base + paths[i], 0, h).error;
    }
    return errors;
  });
  // Done before the skip can return, since a user who is not root could not empty a directory
  // without permissions when the drive is destroyed.
  fs::permissions(d.directory() / "locked", fs::perms::owner_all);
  if (!results) GTEST_SKIP() << "cannot give up root here";
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ((*results)[i], dosError::accessDenied) << paths[i / 2] << " " << i % 2;
}

// A directory that may not be written keeps its files: the delete and its check both give 5.
TEST(HostDrive, ADeleteInADirectoryThatMayNotBeWrittenAndItsCheckGiveFive) {
  HostDrive d;
  fs::create_directories(d.directory() / "fixed");
  std::ofstream(d.directory() / "fixed" / "a.txt") << "a";
  fs::permissions(d.directory() / "fixed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::string file = d.path("FIXED\\A.TXT");
  if (geteuid() == 0) fs::permissions(d.directory(), fs::perms::all);
  std::optional<std::array<uint16_t, 2>> results = testing::asUserNotRoot<std::array<uint16_t, 2>>([&] {
    host::HostFileSystem host;
    // Values in braces are worked out from left to right, so the check runs before the delete and
    // sees the file in place.
    return std::array<uint16_t, 2>{host.checkRemove(file).error, host.remove(file).error};
  });
  fs::permissions(d.directory() / "fixed", fs::perms::owner_all);
  if (!results) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ((*results)[0], dosError::accessDenied);
  EXPECT_EQ((*results)[1], dosError::accessDenied);
  EXPECT_TRUE(fs::exists(d.directory() / "fixed" / "a.txt"));
}

// The keyboard gives code page 437 bytes for what the terminal sent in UTF-8: a host name that
// is no UTF-8 is read back that way, unless its bytes name an entry as they are.
TEST(HostDrive, AHostNameTypedAtTheKeyboardReachesItsUtf8Name) {
  HostDrive d;
  // 0x82 is the accented letter in code page 437; the file must get its two UTF-8 bytes, 0xC3
  // 0xA9.
  d.files().close(createOk(d, "caf\x82 menu.txt"));
  EXPECT_TRUE(fs::exists(d.directory() / "caf\xc3\xa9 menu.txt"));
  // 0xE9 stands alone and is no UTF-8, but an entry with exactly these bytes exists, so they are
  // taken as they are and not converted.
  std::ofstream(d.directory() / "r\xe9sum\xe9.txt") << "latin-1";
  Handle h = openOk(d, "r\xe9sum\xe9.txt", 0);
  EXPECT_EQ(readText(d, h, 10), "latin-1");
  d.files().close(h);
  EXPECT_TRUE(d.files().sameFile(d.path("caf\x82 menu.txt"), d.path("CAF\xc3\xa9 MENU.TXT")));
}

TEST(HostDrive, ARemovedWorkingDirectoryHasNoCurrentDirectory) {
  HostDrive d;
  std::string directory;
  // Taken while the working directory still exists; the last step needs it for a full path.
  ASSERT_TRUE(d.files().currentDirectory('C', directory).ok());
  fs::create_directories(d.directory() / "gone");
  fs::current_path(d.directory() / "gone");
  fs::remove(d.directory() / "gone");
  std::string none = "x";
  EXPECT_EQ(d.files().currentDirectory('C', none).error, dosError::invalidDrive);
  Handle h = 0;
  // A bare name here, because `path` would have to ask for the current directory, which now fails.
  EXPECT_EQ(d.files().create("CWDGONE.TXT", 0, h).error, dosError::pathNotFound);
  // A missing current directory must not be taken for an empty one, which would put the file in
  // the root.
  EXPECT_FALSE(fs::exists("/cwdgone.txt"));
  // A full path still reaches its file.
  ASSERT_TRUE(d.files().create("C:\\" + directory + "\\NEW.TXT", 0, h).ok());
  d.files().close(h);
  EXPECT_TRUE(fs::exists(d.directory() / "new.txt"));
}

// Within 16 MiB of the file-size limit a file is written through, elsewhere behind in
// blocks; both must give the same file, and the same answers, for the same writes, seeks and
// cuts.
// Written through (near a file-size limit) or behind, and from the room the drive keeps for
// the next write or from bytes of the caller's, a file takes the same bytes with the same
// answers, also where a seek, a cut or another handle's read wrote the block out between
// the room and its write.
TEST(HostDrive, WritingThroughGivesWhatWritingBehindGives) {
  // One pass of the same 300 steps in one of four ways. It returns the file's bytes and puts each
  // write's error and count into `answers`, so two passes can be compared call by call.
  auto run = [](bool through, bool fromRooms, std::string& answers) {
    rlimit saved{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (through) {
      rlimit low = saved;
      // 300 writes of at most 2999 bytes stay below 1 MiB, so with this limit the file is within
      // 16 MiB of it throughout.
      low.rlim_cur = 16 * 1024 * 1024;
      // The soft limit may not go above the hard one, or the call to set it would fail.
      if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < low.rlim_cur) low.rlim_cur = saved.rlim_max;
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    }
    HostDrive d;
    Handle h = createOk(d, "OUT.TXT");
    Handle reader = openOk(d, "OUT.TXT", 0);
    // A fixed seed and wrapping unsigned arithmetic give each pass the same lengths, seeks and
    // cuts.
    uint32_t seed = 7;
    std::string bytes;
    std::size_t fromRoom = 0;
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Lengths run from 0 to 2999. A length of 0 makes the write below a cut at the position, as
      // the separate cuts are.
      bytes.assign((seed >> 8) % 3000, static_cast<char>('a' + i % 26));
      const auto count = static_cast<uint16_t>(bytes.size());
      // The drive may give no room; the write then takes the caller's bytes.
      uint8_t* room = fromRooms ? d.files().writeRoom(h, count) : nullptr;
      if (room != nullptr) {
        std::memcpy(room, bytes.data(), count);
        ++fromRoom;
      }
      // At i = 25, 75 and so on, the other handle reads after the room was filled and before it is
      // written, and the bytes in the room must survive that.
      if (i % 50 == 25) readText(d, reader, 10);
      uint16_t written = 0;
      Outcome o =
          d.files().write(h, room != nullptr ? room : reinterpret_cast<const uint8_t*>(bytes.data()), count, written);
      answers += std::to_string(o.error) + ":" + std::to_string(written) + " ";
      uint64_t position = 0;
      // The cast to a signed type comes before the minus; negating the unsigned value would wrap
      // to a large positive number.
      if (i % 40 == 39) d.files().seek(h, -static_cast<int32_t>((seed >> 4) % 5000), SeekFrom::current, position);
      if (i % 70 == 69) {
        uint16_t cut = 0;
        d.files().write(h, nullptr, 0, cut);
      }
    }
    // Shows that rooms were really given in most of the 300 steps; otherwise the comparison would
    // test the ordinary write twice.
    if (fromRooms && !through) {
      EXPECT_GT(fromRoom, 200u);
    }
    EXPECT_TRUE(d.files().close(reader).ok());
    EXPECT_TRUE(d.files().close(h).ok());
    // The limit holds for the whole process, so it goes back before the next pass or test begins.
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    return d.contents("OUT.TXT");
  };
  std::string behindAnswers;
  // The reference pass: written behind, from the caller's own bytes. The other three combinations
  // are measured against it.
  const std::string writtenBehind = run(false, false, behindAnswers);
  EXPECT_GT(writtenBehind.size(), 100000u);
  for (const bool through : {true, false}) {
    for (const bool fromRooms : {true, false}) {
      if (!through && !fromRooms) continue;
      std::string answers;
      const std::string written = run(through, fromRooms, answers);
      EXPECT_TRUE(written == writtenBehind) << "through " << through << ", from rooms " << fromRooms;
      EXPECT_EQ(answers, behindAnswers) << "through " << through << ", from rooms " << fromRooms;
    }
  }
}

// A write of no bytes where the file already ends only sets its times; anywhere else it
// cuts or extends the file. Every case leaves the file as the cut would, its time moved on.
TEST(HostDrive, AWriteOfNoBytesEndsTheFileAtThePositionAndMarksItWritten) {
  struct Cut {
    const char* contents;
    uint64_t position;
    std::string expected;
  } cuts[] = {
      {"", 0, ""},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 2, "ab"},
      {"abc", 5, std::string("abc\0\0", 5)},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.contents + std::string(" at ") + std::to_string(c.position));
    HostDrive d;
    d.addFile("DATA.TXT", c.contents, false);
    // The first entry is the access time and the second the modification time. Both lie far back,
    // so a new time stands out even in whole seconds.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, d.hostPath("DATA.TXT").c_str(), old, 0), 0);
    Handle h = openOk(d, "DATA.TXT", 1);
    uint64_t position = 0;
    // A seek past the end, such as to 5 in a file of 3 bytes, is allowed and leaves the file as it
    // is until the write.
    ASSERT_TRUE(d.files().seek(h, static_cast<int64_t>(c.position), SeekFrom::start, position).ok());
    uint16_t written = 1;
    ASSERT_TRUE(d.files().write(h, nullptr, 0, written).ok());
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(d.files().close(h).ok());
    struct stat st {};
    ASSERT_EQ(stat(d.hostPath("DATA.TXT").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, old[1].tv_sec);
    // Marking the file as written must leave its access time alone.
    EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
    EXPECT_EQ(d.contents("DATA.TXT"), c.expected);
  }
}

TEST(HostDrive, HiddenAndSystemMarksAreWrittenAsTheyAreRead) {
  HostDrive d;
  Handle h = 0;
  ASSERT_TRUE(d.files().create(d.path("MARKED.TXT"), attribute::hidden | attribute::system, h).ok());
  d.files().close(h);
  char value[16] = {};
  // One byte is kept back so that `value` always ends in a zero; the length itself comes from `n`.
  ssize_t n = getxattr((d.directory() / "marked.txt").c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n < 0) GTEST_SKIP() << "this file system keeps no user attributes";
  // Hidden is 2 and system is 4, together 6, stored as text in hexadecimal.
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), "0x6");
  EXPECT_TRUE(findAll(d, "MARKED.TXT", 0).empty());
  EXPECT_EQ(findAll(d, "MARKED.TXT", attribute::hidden | attribute::system), (Names{"MARKED.TXT"}));
}

TEST(HostDrive, PrinterWritesToTheNamedFileOrCommand) {
  HostDrive d;
  fs::path printed = d.directory() / "printed";
  ::setenv("INDENTER_LPT2", printed.c_str(), 1);
  // Two jobs in a row: the second must add to the file and not start it afresh.
  for (int job = 0; job < 2; ++job) {
    Handle h = openOk(d, "LPT2", 1);
    uint16_t info = 0;
    d.files().deviceInformation(h, info);
    EXPECT_NE(info & deviceInfo::characterDevice, 0);
    writeText(d, h, "page ");
    EXPECT_TRUE(d.files().close(h).ok());
  }
  EXPECT_EQ(d.contents("printed"), "page page ");

  // A value that starts with "|" is a command that gets the output as its input. The file is read
  // right after the close, so the close has to wait until the command has finished.
  fs::path piped = d.directory() / "piped";
  ::setenv("INDENTER_LPT2", ("|cat > '" + piped.string() + "'").c_str(), 1);
  Handle h = openOk(d, "lpt2", 1);
  writeText(d, h, "through a command");
  EXPECT_TRUE(d.files().close(h).ok());
  EXPECT_EQ(d.contents("piped"), "through a command");

  ::setenv("INDENTER_LPT2", "|true", 1);
  h = openOk(d, "LPT2", 1);
  // The command here ends without reading. Ten writes of 60000 bytes are more than a pipe holds by
  // default, so one of them must meet the broken pipe; the signal that goes with it must not end
  // the process.
  std::string lots(60000, 'x');
  uint16_t written = 0;
  Outcome o;
  for (int i = 0; i < 10 && o.ok(); ++i)
    o = d.files().write(h, reinterpret_cast<const uint8_t*>(lots.data()), 60000, written);
  EXPECT_EQ(o.critical, criticalError::writeFault);  // the command is gone; the program lives on
  d.files().close(h);
  ::unsetenv("INDENTER_LPT2");

  Handle none = 0;
  // No variable was set for this port here, so the open fails as a unit that is not there, and not
  // as a disk error.
  o = d.files().open(d.path("COM4"), 2, none);
  EXPECT_EQ(o.critical, criticalError::unknownUnit);
  EXPECT_FALSE(o.criticalOnDisk);
}

// A small tmpfs gives real ENOSPC and EROFS; mounting needs root.
class HostMount : public ::testing::Test {
 protected:
  void mountTmpfs(const std::string& options) {
    point_ = drive_.directory() / "mnt";
    fs::create_directories(point_);
    std::string command = "mount -t tmpfs -o " + options + " tmpfs '" + point_.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // Set after the mount has worked, so the clean-up unmounts nothing that was not mounted.
    mounted_ = true;
    // Paths are built from the working directory, so from here on `drive_.path` names files on the
    // small disk.
    fs::current_path(point_);
  }
  void TearDown() override {
    // The flag lets a test call this between two mounts and the framework call it again at the end
    // without a second unmount.
    if (!mounted_) return;
    mounted_ = false;
    // A file system that holds the working directory is busy and cannot be unmounted, so the
    // process leaves it first.
    fs::current_path(drive_.directory());
    std::system(("umount '" + point_.string() + "'").c_str());
  }
  // Destroyed after the clean-up has run, so the mount is gone before the drive deletes its
  // directory.
  HostDrive drive_;
  fs::path point_;
  bool mounted_ = false;
};

// Every write answers what it stored, so the file holds exactly what the writes counted: also
// on a disk with room enough for write-behind at first, which has to turn to writing through
// before the disk fills.
TEST_F(HostMount, FullDiskGivesAShortWrite) {
  // 64 KiB is full after about 128 writes of 512 bytes and 24 MiB after about 419 writes of 60000,
  // so the limit of 2000 turns below merely stops a drive that never reports a full disk.
  const struct {
    const char* size;
    uint16_t write;
  } disks[] = {{"64k", 512}, {"24m", 60000}};
  for (const auto& c : disks) {
    SCOPED_TRACE(c.size);
    mountTmpfs(std::string("size=") + c.size);
    Handle h = createOk(drive_, "FULL.DAT");
    std::string block(c.write, 'f');
    uint16_t written = c.write;
    std::size_t total = 0;
    for (int i = 0; i < 2000 && written == c.write; ++i) {
      ASSERT_TRUE(drive_.files().write(h, reinterpret_cast<const uint8_t*>(block.data()), c.write, written).ok());
      total += written;
    }
    // The loop ends at the first short write, whose count is already in `total`.
    EXPECT_LT(written, c.write);
    EXPECT_TRUE(drive_.files().close(h).ok());
    // Asked after the close, when held bytes must have reached the disk. A write that had counted
    // bytes it could not store would leave the file smaller than the sum.
    EXPECT_EQ(fs::file_size(point_ / "full.dat"), total);
    // Unmounts this disk so that the next turn can mount at the same place.
    TearDown();
  }
}

TEST_F(HostMount, ReadOnlyFileSystemIsWriteProtected) {
  mountTmpfs("ro,size=64k");
  Handle h = 0;
  Outcome o = drive_.files().create(drive_.path("NEW.TXT"), 0, h);
  // Comes as a critical error of the disk and not as the plain error 5 that a read-only file
  // gives.
  EXPECT_EQ(o.critical, criticalError::writeProtect);
  EXPECT_TRUE(o.criticalOnDisk);
}

}  // namespace
}  // namespace indenter::platform
