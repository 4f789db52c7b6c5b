/*
 * Checks how parseFileName turns a typed DOS name into a full upper-case path, using a fake drive
 * so that no real directory matters. One table drives the parameterized test, with \DOCS as the
 * current directory and none of the named entries present. Two further tests cover names of
 * entries that exist on the drive and a drive whose current directory is the root. A refused name
 * shows as the error number that raisedBy returns, and 0 means the parse went through.
 */
#include "files/file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"
#include "platform/fake/fake_file_system.h"

namespace indenter::files {
namespace {

using testing::bytesOf;
using testing::raisedBy;

// The two flags describe the last component of the resulting path, not the whole typed text:
// sub*\a.txt expects no wildcard, a.b\c no extension, and .x none either, since its alias X~1 has
// no dot. A bare trailing dot, as in x., does count as an extension.
struct NameCase {
  std::string typed;
  std::string path;  // empty when an error is expected
  base::RuntimeError error = 0;
  bool wildcard = false;
  bool extension = false;
};

// Gives 1 + 9 * components characters plus extra, without a drive. With 14 components that is 127,
// or 129 once C: is in front; one more character in extra passes the limit.
std::string longPath(int components, std::string extra = {}) {
  std::string name = "\\";
  for (int i = 0; i < components; ++i) name += "aaaaaaaa\\";
  return name + extra;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(upperCase(static_cast<uint8_t>(c)));
  return s;
}

// Relative names build on C:\DOCS, so ..\x.txt reaches the root, while a second .. above it gives
// 64. A name on D: is accepted from its root, but the relative d:x gives 68.
const NameCase nameCases[] = {
    {"read.me", "C:\\DOCS\\READ.ME", 0, false, true},
    {"..\\x.txt", "C:\\X.TXT", 0, false, true},
    // A component that is no 8.3 name is a host name: the path holds the alias it gets.
    {"\\abcdefghijkl", "C:\\ABCDEF~1"},
    {"readme.text", "C:\\DOCS\\README~1.TEX", 0, false, true},
    {"abcdefghijklm", "C:\\DOCS\\ABCDEF~1"},
    {"a.b.c", "C:\\DOCS\\AB~1.C", 0, false, true},
    {"ab:c", "C:\\DOCS\\AB_C~1"},
    {".x", "C:\\DOCS\\X~1"},
    {"..x", "C:\\DOCS\\X~1"},
    {"abcdefghi.txt", "C:\\DOCS\\ABCDEF~1.TXT", 0, false, true},
    {"a+b", "C:\\DOCS\\A_B~1"},
    {"a b.txt", "C:\\DOCS\\AB~1.TXT", 0, false, true},
    {"caf\xC3\xA9", "C:\\DOCS\\CAF_~1"},
    {"\xE1x", "C:\\DOCS\\_X~1"},
    {"\\" + std::string(255, 'n'), "C:\\NNNNNN~1"},          // far past 129 as typed, not as DOS names it
    {"a b\\x.txt", "C:\\DOCS\\a b\\X.TXT", 0, false, true},  // a missing directory stays as typed
    {"a b\\..\\x.txt", "C:\\DOCS\\X.TXT", 0, false, true},
    {"c:", "C:\\DOCS\\"},
    {"", "C:\\DOCS\\"},
    {"C:\\", "C:\\"},
    {"x.", "C:\\DOCS\\X.", 0, false, true},
    {"a.b\\c", "C:\\DOCS\\A.B\\C"},
    {".\\a", "C:\\DOCS\\A"},
    {"sub\\.\\a", "C:\\DOCS\\SUB\\A"},
    {"sub\\..", "C:\\DOCS\\"},
    {"c:\\docs\\..", "C:\\"},
    {"sub/x", "C:\\DOCS\\SUB/X"},
    {"d:\\x", "D:\\X"},
    {"*.txt", "C:\\DOCS\\*.TXT", 0, true, true},
    {"a?", "C:\\DOCS\\A?", 0, true, false},
    {"sub*\\a.txt", "C:\\DOCS\\SUB*\\A.TXT", 0, false, true},
    {longPath(14), "C:" + upper(longPath(14))},  // 129 characters, the most
    {"c:\\..", "", 64},
    {"..\\..", "", 64},
    {"...", "", 64},
    {"....", "", 64},
    {"a\x01", "", 64},
    {"a b\x01", "", 64},
    {std::string(256, 'n'), "", 64},
    // With a wildcard a component is read by the DOS rules.
    {"abcdefghi*.txt", "", 64},  // the inserted dot began the extension
    {"a+b*", "", 64},
    {"a,b?", "", 64},
    {"a;b*", "", 64},
    {"a=b*", "", 64},
    {"a[b*", "", 64},
    {"a|b*", "", 64},
    {"a\"b*", "", 64},
    {std::string("a\0b", 3), "", 64},
    {longPath(14, "a"), "", 64},
    {"d:x", "", 68},
};

class ParseFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParseFileName, BuildsTheFullPathOrRefusesTheName) {
  platform::fake::FakeFileSystem drive;
  drive.addDirectory("\\DOCS");
  drive.setCurrentDirectory("\\DOCS");
  const NameCase& c = GetParam();
  ParsedPath parsed;
  base::RuntimeError error = raisedBy([&] { parsed = parseFileName(drive, bytesOf(c.typed)); });
  EXPECT_EQ(error, c.error);
  // A refused name leaves parsed as it was constructed, so there is nothing further to compare.
  if (c.error != 0) return;
  EXPECT_EQ(parsed.path, c.path);
  // The length is one more than the path's characters: C:\X.TXT has 8 and gives 9.
  EXPECT_EQ(parsed.length(), c.path.size() + 1);
  EXPECT_EQ(parsed.wildcard, c.wildcard);
  EXPECT_EQ(parsed.extension, c.extension);
  // Either slash can precede the name: C:\DOCS\SUB/X gives 12. A path ending in its separator
  // gives its own size, an empty name.
  EXPECT_EQ(parsed.nameStart, c.path.find_last_of("\\/") + 1);
}

// Without a name generator the cases are numbered by their place in the table, so a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Names, ParseFileName, ::testing::ValuesIn(nameCases));

// Host names of entries that exist: their DOS names, as the listing shows them.
TEST(ParseFileNameHost, HostNamesGoInAsTheirEntriesDosNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"paper.text", "C:\\DOCS\\PAPER~1.TEX"},  // beside PAPER.TEX, not PAPER.TEX
      {"paper.tex", "C:\\DOCS\\PAPER.TEX"},
      {"PAPER NOTES.TXT", "C:\\DOCS\\PAPERN~1.TXT"},
      {"long directory\\x.txt", "C:\\DOCS\\LONGDI~1\\X.TXT"},
      {"\\docs\\Long Directory\\New File.txt", "C:\\DOCS\\LONGDI~1\\NEWFIL~1.TXT"},
  };
  // A new drive for each case keeps the aliases independent of the cases before it.
  for (const auto& [typed, path] : cases) {
    platform::fake::FakeFileSystem drive;
    drive.addFile("\\DOCS\\paper.tex");
    drive.addFile("\\DOCS\\Paper Notes.txt");
    drive.addDirectory("\\DOCS\\Long Directory");
    drive.setCurrentDirectory("\\DOCS");
    ParsedPath parsed = parseFileName(drive, bytesOf(typed));
    EXPECT_EQ(parsed.path, path) << typed;
    EXPECT_EQ(parsed.nameStart, parsed.path.rfind('\\') + 1) << typed;
  }
}

// No current directory is set here, so the name must follow the root's own backslash without a
// second one, and starts at index 3.
TEST(ParseFileNameRoot, TheRootGivesASingleBackslash) {
  platform::fake::FakeFileSystem drive;
  ParsedPath parsed = parseFileName(drive, bytesOf("a.txt"));
  EXPECT_EQ(parsed.path, "C:\\A.TXT");
  EXPECT_EQ(parsed.nameStart, 3u);
}

}  // namespace
}  // namespace indenter::files
