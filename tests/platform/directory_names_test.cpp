// The DOS names of a host directory held to a plain model of their rules: every entry named
// afresh from sorted sets and maps, the directory read whole at every lookup. The host drive
// must give the same names, reach the same entries and create the same host names through
// a walk of adds, removes, listings, opens, creates and deletes in a real directory.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/directory_names.h"
#include "platform/dos_characters.h"
#include "platform/dos_names.h"
#include "platform/host/host_file_system.h"
#include "support/user_not_root.h"

namespace indenter::platform {
namespace {

namespace fs = std::filesystem;
namespace names = dosNames;

// ---- The model ----

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The limit counts characters written, not read. Spaces and dots vanish and letters go to upper
// case, so "a long file" with a limit of 6 gives ALONGF.
std::string aliasCharacters(const std::string& text, std::size_t limit) {
  std::string out;
  bool inSequence = false;
  for (unsigned char c : text) {
    if (out.size() >= limit) break;
    // The bytes that follow a UTF-8 lead byte are dropped, so the two bytes c3 a9 give one
    // underscore. A stray one with no lead before it gets an underscore of its own.
    if (c >= 0x80 && c < 0xC0 && inSequence) continue;
    inSequence = c >= 0xC0;
    if (c == ' ' || c == '.') continue;
    out += c >= 127 || refusedInStoredName(c) ? '_' : static_cast<char>(upperCase(c));
  }
  return out;
}

// A dot starts an extension only after some character that is not a dot, so ".hidden" has none and
// becomes HIDDEN~1. The last dot counts: "archive.tar.gz" gives ARCHIV~1.GZ.
std::string makeAlias(const std::string& hostName, const std::set<std::string>& taken) {
  std::size_t first = hostName.find_first_not_of('.');
  std::size_t dot = hostName.rfind('.');
  bool hasExtension = first != std::string::npos && dot != std::string::npos && dot > first;
  std::string base = aliasCharacters(hasExtension ? hostName.substr(0, dot) : hostName, 6);
  std::string extension = hasExtension ? aliasCharacters(hostName.substr(dot + 1), 3) : "";
  if (base.empty()) base = "_";
  for (unsigned number = 1;; ++number) {
    std::string tail = "~" + std::to_string(number);
    // The tail eats into the base to keep eight characters: ABCDEF takes ~1 whole, but ~10 leaves
    // room for five, giving ABCDE~10.
    std::string candidate = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail.size())) + tail;
    if (!extension.empty()) candidate += "." + extension;
    if (!taken.count(candidate)) return candidate;
  }
}

std::vector<std::string> modelNamesFor(const std::vector<std::string>& hostNames,
                                       const std::set<std::string>& reserved) {
  // Names are given in the byte order of the host names, so the numbering does not depend on the
  // order in which the directory yields them. Sorting indices lets each result go back to its
  // caller's place.
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
  std::vector<std::string> result(hostNames.size());
  std::set<std::string> taken = reserved;
  // Names that are already short come first and keep themselves in upper case. If two differ only
  // in case, the earlier in byte order wins: README.TXT keeps its name and readme.txt waits for an
  // alias.
  for (std::size_t i : order) {
    if (!names::isShortName(hostNames[i])) continue;
    std::string name = names::upper(hostNames[i]);
    if (taken.insert(name).second) result[i] = name;
  }
  // Aliases are made only once all short names are taken; otherwise a long name could be given
  // ALONGF~1.MAR while a file of that very name stands in the directory.
  for (std::size_t i : order) {
    if (!result[i].empty()) continue;
    result[i] = makeAlias(hostNames[i], taken);
    taken.insert(result[i]);
  }
  return result;
}

// One directory as the rules see it.
class Model {
 public:
  explicit Model(fs::path directory) : directory_(std::move(directory)) {}

  // Host name and DOS name of every entry, in the host's order.
  std::vector<std::pair<std::string, std::string>> list() {
    std::vector<std::string> hostNames;
    DIR* dir = opendir(directory_.c_str());
    while (dirent* d = readdir(dir))
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) hostNames.emplace_back(d->d_name);
    closedir(dir);
    std::vector<std::string> fresh;
    for (const std::string& h : hostNames)
      if (!dosOf_.count(h)) fresh.push_back(h);
    if (!fresh.empty()) {
      std::set<std::string> reserved;
      // Every DOS name given earlier stays reserved, also those of entries that are gone, so a
      // file that comes back finds its old name unless a create has taken it since.
      for (const auto& [dosName, hostName] : hostOf_) reserved.insert(dosName);
      std::vector<std::string> given = modelNamesFor(fresh, reserved);
      for (std::size_t i = 0; i < fresh.size(); ++i) {
        dosOf_[fresh[i]] = given[i];
        hostOf_[given[i]] = fresh[i];
      }
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& h : hostNames) entries.emplace_back(h, dosOf_[h]);
    return entries;
  }

  // A DOS name reaches the entry given it, or nothing once that entry is gone, else the entry
  // of that name in any case; a host name its entry, else the first that equals it but for case.
  std::string matchEntry(const std::string& component) {
    auto entries = list();
    if (!names::readByDosRules(component)) {
      std::string caseBlind;
      for (const auto& [hostName, dosName] : entries) {
        if (hostName == component) return hostName;
        if (names::upper(hostName) == names::upper(component) && (caseBlind.empty() || hostName < caseBlind))
          caseBlind = hostName;
      }
      return caseBlind;
    }
    std::string wanted = names::normaliseComponent(component);
    for (const auto& [hostName, dosName] : entries)
      if (dosName == wanted) return hostName;
    if (hostOf_.count(wanted)) return {};
    for (const auto& [hostName, dosName] : entries)
      if (names::upper(hostName) == names::upper(component)) return hostName;
    return {};
  }

  // The host name a DOS name was given to, present or gone; empty for none.
  std::string givenTo(const std::string& dosName) const {
    auto given = hostOf_.find(dosName);
    return given == hostOf_.end() ? std::string() : given->second;
  }

  // The DOS name an entry made under a host name gets: the one given to that name before, or
  // a new alias.
  std::string nameForCreated(const std::string& hostName) const {
    auto given = dosOf_.find(hostName);
    if (given != dosOf_.end()) return given->second;
    std::set<std::string> taken;
    for (const auto& [dosName, host] : hostOf_) taken.insert(dosName);
    return makeAlias(hostName, taken);
  }

  // Picks the host name for a file created under dosName: lower case, then upper case, then a
  // number before the first dot. For OUT.TXT it tries out.txt, OUT.TXT, out~1.txt, out~2.txt and
  // so on.
  std::string freeHostName(const std::string& dosName) {
    auto available = [&](const std::string& candidate) {
      struct stat st;
      // lstat does not follow links, so a dangling link counts as taken. A name that is absent is
      // still refused when it was given another DOS name earlier, because the file would then have
      // two.
      if (lstat((directory_ / candidate).c_str(), &st) == 0) return false;
      auto given = dosOf_.find(candidate);
      return given == dosOf_.end() || given->second == dosName;
    };
    std::string name = lower(dosName);
    if (available(name)) return name;
    if (available(names::upper(dosName))) return names::upper(dosName);
    std::size_t dot = name.find('.');
    for (unsigned number = 1;; ++number) {
      std::string candidate =
          name.substr(0, dot) + "~" + std::to_string(number) + (dot == std::string::npos ? "" : name.substr(dot));
      if (available(candidate)) return candidate;
    }
  }

  // Moves dosName to the new file. The two maps must stay each other's inverse, so the former
  // owner loses its entry and is named afresh if it is met again.
  void rememberCreated(const std::string& hostName, const std::string& dosName) {
    if (dosOf_.count(hostName)) return;
    auto previous = hostOf_.find(dosName);
    // Erased before hostOf_ is written, because that assignment replaces the host name previous
    // refers to.
    if (previous != hostOf_.end()) dosOf_.erase(previous->second);
    hostOf_[dosName] = hostName;
    dosOf_[hostName] = dosName;
  }

  std::vector<std::string> givenNames() const {
    std::vector<std::string> out;
    for (const auto& [dosName, hostName] : hostOf_) out.push_back(dosName);
    return out;
  }

 private:
  fs::path directory_;
  std::map<std::string, std::string> dosOf_;
  std::map<std::string, std::string> hostOf_;
};

// ---- The walk ----

// Twins, case twins, refused and non-ASCII characters, names that differ only after the
// sixth character (and need two-digit numbers), names that look like aliases.
const std::vector<std::string> pool = {
    "readme.txt",
    "README.TXT",
    "ReadMe.txt",
    "a long file name 1.markdown",
    "a long file name 2.markdown",
    "a long file name 10.markdown",
    "along~1.mar",
    "ALONGF~1.MAR",
    "abcdefgh1.txt",
    "abcdefgh2.txt",
    "abcdefgh3.txt",
    "abcdefgh4.txt",
    "abcdefgh5.txt",
    "abcdefgh6.txt",
    "abcdefgh7.txt",
    "abcdefgh8.txt",
    "abcdefgh9.txt",
    "abcdefgh10.txt",
    "abcdefgh11.txt",
    "abcde~10.txt",
    "ABCDEF~1.TXT",
    "a+b.txt",
    "a;b.txt",
    "a[1].txt",
    ".hidden",
    "..dots",
    "caf\xc3\xa9.txt",
    "x.y.z",
    "noext",
    "NOEXT",
    "NoExt",
    "my notes.markdown",
    "MYNOTE~1.MAR",
    "_~1",
    " lead.txt",
    "trail .txt",
    "archive.tar.gz",
    "longname1.txt",
    "longname2.txt",
    "longname0.txt",
    "out.txt",
    "OUT.TXT",
    "two.txt",
    "out~1.txt",
};

class Walk {
 public:
  explicit Walk(unsigned seed) : random_(seed), saved_(fs::current_path()) {
    // One letter and seven digits make eight characters, so the directory's own name fits in a DOS
    // path as it stands. The number comes from random_device, apart from the seed that steers the
    // walk.
    directory_ = fs::path("/tmp") / ("n" + std::to_string(1000000 + std::random_device()() % 9000000));
    fs::create_directories(directory_);
    fs::current_path(directory_);
    model_ = std::make_unique<Model>(fs::current_path());
  }
  ~Walk() {
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  void step(int number) {
    // Two of seven cases add, so the directory tends to fill. add() and removeOutside() go past
    // the host drive, which has to notice the change at its next look.
    switch (random_() % 7) {
      case 0:
      case 1:
        add(pick(pool));
        break;
      case 2:
        removeOutside();
        break;
      case 3:
        listing();
        break;
      case 4:
        open(typed());
        break;
      case 5:
        create(typed(), number);
        break;
      case 6:
        remove(typed());
        break;
    }
  }

  void listing() {
    FindBuffer buffer;
    std::vector<std::string> shown;
    Outcome o = host_.findFirst(path("*.*"), attribute::hidden | attribute::system | attribute::directory, buffer);
    for (; o.ok(); o = host_.findNext(buffer))
      if (buffer.entry.name != "." && buffer.entry.name != "..") shown.push_back(buffer.entry.name);
    std::vector<std::string> expected;
    for (const auto& [hostName, dosName] : model_->list()) expected.push_back(dosName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
  }

 private:
  std::string path(const std::string& name) {
    std::string directory;
    EXPECT_TRUE(host_.currentDirectory('C', directory).ok());
    return "C:\\" + directory + "\\" + name;
  }
  const std::string& pick(const std::vector<std::string>& from) { return from[random_() % from.size()]; }

  // A file holds its own host name, so that a read tells which entry a name reached.
  void add(const std::string& hostName) {
    if (!fs::exists(directory_ / hostName)) std::ofstream(directory_ / hostName) << hostName;
  }
  void removeOutside() {
    std::vector<std::string> present = hostNames();
    if (!present.empty()) fs::remove(directory_ / pick(present));
  }
  std::vector<std::string> hostNames() {
    std::vector<std::string> present;
    for (const auto& e : fs::directory_iterator(directory_)) present.push_back(e.path().filename().string());
    // The iterator's order is unspecified; sorting makes the same seed pick the same file.
    std::sort(present.begin(), present.end());
    return present;
  }
  std::string contents(const std::string& hostName) {
    std::ifstream in(directory_ / hostName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // A name as a program would give it: one given during the run, or a host name in some
  // letter case.
  std::string typed() {
    std::vector<std::string> given = model_->givenNames();
    // Half the time, if any were given, a DOS name is typed; it may belong to an entry since gone,
    // so failing lookups are tried too.
    if (!given.empty() && random_() % 2 == 0) return pick(given);
    std::string name = pick(pool);
    switch (random_() % 3) {
      case 0:
        return names::upper(name);
      case 1:
        return lower(name);
      default:
        return name;
    }
  }

  void open(const std::string& name) {
    SCOPED_TRACE("open " + name);
    // The model is asked before the host acts, here and in create() and remove(), so both resolve
    // the name in the same directory state.
    std::string expected = model_->matchEntry(name);
    Handle h = 0;
    Outcome o = host_.open(path(name), 0, h);
    if (expected.empty()) {
      EXPECT_EQ(o.error, dosError::fileNotFound);
      if (o.ok()) host_.close(h);
      return;
    }
    ASSERT_TRUE(o.ok()) << o.error;
    std::string bytes(200, '\0');
    uint16_t got = 0;
    host_.read(h, reinterpret_cast<uint8_t*>(bytes.data()), 200, got);
    host_.close(h);
    EXPECT_EQ(bytes.substr(0, got), contents(expected));
  }

  void create(const std::string& name, int number) {
    SCOPED_TRACE("create " + name);
    bool byDosRules = names::readByDosRules(name);
    std::string dosName = names::normaliseComponent(name);
    std::string hostName = model_->matchEntry(name);
    bool existed = !hostName.empty();
    // A name given to an entry that is gone makes that entry again; a host name is made as
    // typed.
    if (!existed && byDosRules) hostName = model_->givenTo(dosName);
    bool refused = false;
    if (!existed && hostName.empty() && byDosRules) {
      hostName = model_->freeHostName(dosName);
      refused = !names::isShortName(names::normaliseComponent(hostName));
    }
    if (!existed && !byDosRules) {
      hostName = name;
      dosName = model_->nameForCreated(hostName);
    }
    Handle h = 0;
    Outcome o = host_.create(path(name), 0, h);
    if (refused) {
      EXPECT_EQ(o.error, dosError::pathNotFound);
      if (o.ok()) host_.close(h);
      return;
    }
    ASSERT_TRUE(o.ok()) << o.error;
    std::string text = "created " + std::to_string(number);
    uint16_t written = 0;
    host_.write(h, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()), written);
    host_.close(h);
    model_->rememberCreated(hostName, dosName);
    EXPECT_EQ(contents(hostName), text) << hostName;
  }

  void remove(const std::string& name) {
    SCOPED_TRACE("delete " + name);
    std::string expected = model_->matchEntry(name);
    // Whole listings before and after show that just the expected entry went, and that a failed
    // delete removed nothing.
    std::vector<std::string> before = hostNames();
    Outcome o = host_.remove(path(name));
    if (expected.empty()) {
      EXPECT_EQ(o.error, dosError::fileNotFound);
      EXPECT_EQ(hostNames(), before);
      return;
    }
    EXPECT_TRUE(o.ok()) << o.error;
    before.erase(std::find(before.begin(), before.end(), expected));
    EXPECT_EQ(hostNames(), before) << expected;
  }

  std::mt19937 random_;
  fs::path saved_;
  fs::path directory_;
  std::unique_ptr<Model> model_;
  host::HostFileSystem host_;
};

TEST(HostAliases, GiveWhatThePlainRulesGiveThroughAWholeRun) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Walk walk(seed);
    // Stops at the first failure, since model and drive may disagree from then on and later steps
    // would report only its effects. A failure also leaves the seeds after it with nothing but the
    // closing listing.
    for (int number = 0; number < 300 && !::testing::Test::HasFailure(); ++number) walk.step(number);
    walk.listing();
  }
}

// Every entry met in one read, against the model's numbering of the same names.
TEST(HostAliases, NameABigDirectoryAsThePlainRulesDo) {
  std::vector<std::string> hostNames;
  for (int i = 0; i < 1200; ++i) {
    hostNames.push_back("a long file name, number " + std::to_string(i * 7919 % 1200) + ".markdown");
    if (i % 3 == 0) hostNames.push_back("LONGNA~" + std::to_string(i % 40) + ".MAR");
    if (i % 5 == 0) hostNames.push_back("abcdefgh" + std::to_string(i) + ".txt");
    if (i % 11 == 0) hostNames.push_back("ABCDE~" + std::to_string(i % 120) + ".TXT");
  }
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  std::shuffle(hostNames.begin(), hostNames.end(), std::mt19937(7));
  std::set<std::string> reserved = {"ALONGF~3.MAR", "ABCDE~10.TXT", "README.TXT"};
  EXPECT_EQ(dosNamesFor(hostNames, reserved), modelNamesFor(hostNames, reserved));

  // Names that share a long start and differ in the bytes after it, or only in length.
  std::vector<std::string> sharing;
  for (const char* tail : {"", "1", "10", "1.md", "1.mdx", "12345678", "123456789", "12345678.a", "\xe9", "~", "0"})
    for (const char* end : {"", ".txt", "x"}) sharing.push_back(std::string("a long file name, number ") + tail + end);
  std::shuffle(sharing.begin(), sharing.end(), std::mt19937(3));
  EXPECT_EQ(dosNamesFor(sharing), modelNamesFor(sharing, {}));
}

// A read takes the names of the entries that stand where the read before had the same host
// names without looking them up; the names must be those of the plain route, also where
// entries came, went or moved, and after a create gave a name of the read's away.
TEST(HostAliases, ARepeatedReadGivesWhatAFreshLookUpGives) {
  struct Step {
    std::vector<std::string> listing;  // empty: a create
    std::string created;
    std::string under;
  };
  const std::vector<Step> steps = {
      {{"longname1.txt", "b.txt", "longname2.txt"}, "", ""},
      {{"longname1.txt", "b.txt", "longname2.txt"}, "", ""},
      {{}, "new.txt", "LONGNA~1.TXT"},
      {{"longname1.txt", "b.txt", "longname2.txt"}, "", ""},
      {{"longname1.txt", "b.txt", "longname2.txt", "new.txt"}, "", ""},
      {{}, "other.txt", "B.TXT"},
      {{"longname1.txt", "b.txt", "longname2.txt", "new.txt"}, "", ""},
      {{"longname1.txt", "other.txt", "b.txt", "longname2.txt", "new.txt"}, "", ""},
      {{"longname1.txt", "b.txt", "new.txt"}, "", ""},
      {{"new.txt", "b.txt", "longname3.txt", "longname1.txt", "longname2.txt"}, "", ""},
      {{"longname2.txt"}, "", ""},
      {{"longname1.txt", "longname2.txt", "b.txt", "new.txt"}, "", ""},
      {{}, "fresh.txt", "NEW.TXT"},
      {{"longname1.txt", "longname2.txt", "b.txt", "new.txt", "fresh.txt"}, "", ""},
  };
  DirectoryNames repeated;
  DirectoryNames plain;
  uint64_t read = 0;
  for (const Step& step : steps) {
    if (step.listing.empty()) {
      repeated.remember(step.created, step.under);
      plain.remember(step.created, step.under);
      continue;
    }
    std::string bytes;
    for (const std::string& name : step.listing) bytes += name + '\0';
    std::vector<ReadEntry> a(step.listing.size());
    std::vector<ReadEntry> b(step.listing.size());
    for (std::size_t i = 0; i < step.listing.size(); ++i) a[i].hostName = b[i].hostName = step.listing[i];
    repeated.meet(bytes, a, ++read);
    plain.meet({}, b, read);
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(repeated.nameOf(*a[i].given), plain.nameOf(*b[i].given)) << "read " << read << " " << step.listing[i];
  }
  EXPECT_EQ(plain.nameOf(*plain.byHost("longname1.txt")), "LONGNA~3.TXT");
}

// Each entry a search of the directory `here` with `attributes` finds, its name and its
// attributes less read-only, which the names-and-kinds look may leave out.
std::vector<std::string> listing(host::HostFileSystem& host, const std::string& here, uint8_t attributes,
                                 bool namesAndKindsOnly) {
  FindBuffer buffer;
  buffer.namesAndKindsOnly = namesAndKindsOnly;
  std::vector<std::string> found;
  for (Outcome o = host.findFirst("C:\\" + here + "\\*.*", attributes, buffer); o.ok(); o = host.findNext(buffer))
    found.push_back(buffer.entry.name + " " + std::to_string(buffer.entry.attribute & ~attribute::readOnly));
  return found;
}

// A listing reads each entry's name and kind only: what it is given must be what the whole
// look at every entry gives, in every search a listing or a delete makes.
TEST(HostListing, GivesTheNamesAndKindsThatTheWholeLookGives) {
  fs::path saved = fs::current_path();
  fs::path directory = fs::path("/tmp") / ("k" + std::to_string(1000000 + std::random_device()() % 9000000));
  fs::create_directories(directory / "sub");
  fs::current_path(directory);
  for (const char* name : {"plain.txt", "readonly.txt", ".hidden", "hidden.txt", "system.txt", "long name.markdown"})
    std::ofstream(directory / name) << name;
  fs::permissions(directory / "readonly.txt", fs::perms::owner_read);
  // The value is the attribute bits as hex text, 3 bytes without the closing zero: 0x2 is hidden,
  // 0x4 system. Where the file system takes no such attribute the call fails, and the two searches
  // must still agree.
  setxattr((directory / "hidden.txt").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
  setxattr((directory / "system.txt").c_str(), "user.DOSATTRIB", "0x4", 3, 0);
  setxattr((directory / "sub").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
  // A pipe and three links, to a file, a directory and nothing: what a link leads to is known only
  // by following it.
  mkfifo((directory / "pipe").c_str(), 0644);
  fs::create_symlink("plain.txt", directory / "tofile");
  fs::create_symlink("sub", directory / "todir");
  fs::create_symlink("nowhere", directory / "dangling");

  host::HostFileSystem host;
  std::string here;
  ASSERT_TRUE(host.currentDirectory('C', here).ok());
  auto search = [&](uint8_t attributes, bool namesAndKindsOnly) {
    return listing(host, here, attributes, namesAndKindsOnly);
  };
  // No extra kinds, then hidden, system and directories alone, then all three: 0x02 + 0x04 + 0x10
  // = 0x16.
  for (uint8_t attributes : {0, 0x02, 0x04, 0x10, 0x16}) {
    SCOPED_TRACE("attributes " + std::to_string(attributes));
    std::vector<std::string> whole = search(attributes, false);
    EXPECT_EQ(search(attributes, true), whole);
    // Two empty listings would be equal too, so each search must find something.
    EXPECT_GE(whole.size(), 2u);
  }
  fs::current_path(saved);
  fs::remove_all(directory);
}

// What a user who is not root meets: a file that may not be read hides its marks, a directory
// that may be listed but not searched hides its entries. Root reads and searches everything,
// so the searches run in a child that has given up root.
TEST(HostListing, GivesWhatTheWholeLookGivesForEntriesOutOfReach) {
  fs::path saved = fs::current_path();
  fs::path directory = fs::path("/tmp") / ("r" + std::to_string(1000000 + std::random_device()() % 9000000));
  fs::create_directories(directory / "listable");
  std::ofstream(directory / "unread.txt") << "u";
  std::ofstream(directory / "plain.txt") << "p";
  std::ofstream(directory / "listable" / "a.txt") << "a";
  fs::permissions(directory / "unread.txt", fs::perms::none);
  // Read without search permission: the names can be listed, but a stat of the entries behind them
  // fails. The file inside is made first because this change would block it for a user who is not
  // root.
  fs::permissions(directory / "listable", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(directory, fs::perms::all);
  fs::current_path(directory);
  // Returns its findings as text, to be checked in the parent. Each of the four lines starts with
  // the error of findFirst, so a refused search is compared as well.
  auto searches = [] {
    host::HostFileSystem host;
    std::string here;
    if (!host.currentDirectory('C', here).ok()) return std::string("no directory");
    std::string out;
    for (const char* pattern : {"\\*.*", "\\LISTABLE\\*.*"})
      for (bool namesAndKindsOnly : {false, true}) {
        FindBuffer buffer;
        buffer.namesAndKindsOnly = namesAndKindsOnly;
        Outcome o = host.findFirst("C:\\" + here + pattern, 0x16, buffer);
        out += std::to_string(o.error) + ":";
        for (; o.ok(); o = host.findNext(buffer))
          out += buffer.entry.name + "/" + std::to_string(buffer.entry.attribute & ~attribute::readOnly) + " ";
        out += "\n";
      }
    return out;
  };
  std::optional<std::string> result = testing::asUserNotRoot(searches);
  fs::current_path(saved);
  // Without search permission on the directory, only root could delete the a.txt inside it.
  fs::permissions(directory / "listable", fs::perms::owner_all);
  fs::remove_all(directory);
  if (!result || result->empty()) GTEST_SKIP() << "cannot give up root here";
  std::vector<std::string> lines;
  std::stringstream in(*result);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << *result;
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[3], lines[2]);
  EXPECT_NE(lines[0].find("UNREAD.TXT"), std::string::npos) << lines[0];
}

// A big directory's marks are asked for from several threads; each entry must still get its own.
TEST(HostListing, GivesEachOfManyEntriesItsOwnMarks) {
  fs::path saved = fs::current_path();
  fs::path directory = fs::path("/tmp") / ("m" + std::to_string(1000000 + std::random_device()() % 9000000));
  fs::create_directories(directory);
  fs::current_path(directory);
  for (int i = 0; i < 5000; ++i) {
    fs::path file = directory / ("entry number " + std::to_string(i) + ".txt");
    std::ofstream(file) << i;
    // Setting the attribute again replaces it, so entry 77, a multiple of both 7 and 11, ends up
    // as system and not hidden.
    if (i % 7 == 0) setxattr(file.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    if (i % 11 == 0) setxattr(file.c_str(), "user.DOSATTRIB", "0x4", 3, 0);
    if (i % 500 == 0) fs::create_directories(directory / ("directory " + std::to_string(i)));
  }
  host::HostFileSystem host;
  std::string here;
  ASSERT_TRUE(host.currentDirectory('C', here).ok());
  auto search = [&](uint8_t attributes, bool namesAndKindsOnly) {
    return listing(host, here, attributes, namesAndKindsOnly);
  };
  for (uint8_t attributes : {0x10, 0x16}) {
    SCOPED_TRACE("attributes " + std::to_string(attributes));
    std::vector<std::string> whole = search(attributes, false);
    EXPECT_EQ(search(attributes, true), whole);
    // With 0x10 the marked files stay out: 5000 less 715 multiples of 7 and 455 of 11, plus 65
    // counted twice, leaves 3895 files, and ten directories come on top.
    EXPECT_GT(whole.size(), 3000u);
  }
  fs::current_path(saved);
  fs::remove_all(directory);
}

// The listing's order of names packed into words, against the plain comparison.
TEST(DosNames, SortForListingOrdersAsTheNamesCompare) {
  std::mt19937 random(11);
  // Bytes from 0x80 up show whether the packed order treats them as unsigned, as std::string does;
  // the dash sorts below the dot and the tilde above the letters.
  const std::string alphabet = std::string("AZ09_~.-") + '\x80' + '\xe9' + '\xff';
  std::set<std::string> names;
  while (names.size() < 2000) {
    std::string name(1 + random() % 12, ' ');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    names.insert(name);
  }
  std::vector<FoundEntry> entries;
  for (const std::string& name : names)
    entries.push_back({static_cast<uint8_t>(random() % 2 ? attribute::directory : 0), name, 0});
  entries.push_back({attribute::directory, "..", 0});
  entries.push_back({attribute::directory, ".", 0});
  std::shuffle(entries.begin(), entries.end(), random);
  std::vector<FoundEntry> expected = entries;
  // The dot entries come first, then directories, then files. An attribute other than 0 means a
  // directory here, as the entries above are given no other.
  auto rank = [](const FoundEntry& e) { return e.name == "." ? 0 : e.name == ".." ? 1 : e.attribute ? 2 : 3; };
  std::sort(expected.begin(), expected.end(), [&](const FoundEntry& a, const FoundEntry& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.name < b.name;
  });
  // Before :: the word names means the namespace alias; the local set of the same name is not
  // considered there.
  names::sortForListing(entries);
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].name, expected[i].name) << i;
}

}  // namespace
}  // namespace indenter::platform
