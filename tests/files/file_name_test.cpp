/*
 * Runs typed names through parseFileName on a fake drive and checks either the error raised or the
 * full path with its flags and name offset. One table feeds a parameterized test whose current
 * directory is \DOCS; a separate test covers the root as current directory. Each test builds its
 * own drive, so rows cannot affect one another.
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

// The defaults let a row with only two members expect success with both flags false.
struct NameCase {
  std::string typed;
  std::string path;  // empty when an error is expected
  base::RuntimeError error = 0;
  bool wildcard = false;
  bool extension = false;
};

// Each component adds nine characters to the leading backslash, so 14 give 127, or 129 with the
// drive; one more is refused with 64.
std::string longPath(int components, std::string extra = {}) {
  std::string name = "\\";
  for (int i = 0; i < components; ++i) name += "aaaaaaaa\\";
  return name + extra;
}

std::string upper(std::string s) {
  // The cast to uint8_t keeps high bytes from turning negative where char is signed.
  for (char& c : s) c = static_cast<char>(upperCase(static_cast<uint8_t>(c)));
  return s;
}

// Both flags describe the last component only: sub*\a.txt has no wildcard and a.b\c no extension.
const NameCase nameCases[] = {
    {"read.me", "C:\\DOCS\\READ.ME", 0, false, true},
    {"..\\x.txt", "C:\\X.TXT", 0, false, true},
    {"\\abcdefghijkl", "C:\\ABCDEFGH.IJK", 0, false, true},
    {"readme.text", "C:\\DOCS\\README.TEX", 0, false, true},
    {"abcdefghijklm", "C:\\DOCS\\ABCDEFGH.IJK", 0, false, true},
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
    {"\xE1x", "C:\\DOCS\\\xE1X"},
    {longPath(14), "C:" + upper(longPath(14))},  // 129 characters, the most
    {"a.b.c", "", 64},
    {"ab:c", "", 64},
    {"c:\\..", "", 64},
    {"..\\..", "", 64},
    {"...", "", 64},
    {".x", "", 64},
    {"..x", "", 64},
    {"abcdefghi.txt", "", 64},  // the inserted dot began the extension
    {"a+b", "", 64},
    {"a,b", "", 64},
    {"a;b", "", 64},
    {"a=b", "", 64},
    {"a[b", "", 64},
    {"a|b", "", 64},
    {"a\"b", "", 64},
    {"a\x01", "", 64},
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
  // After an error parsed was never assigned, so nothing below applies.
  if (c.error != 0) return;
  EXPECT_EQ(parsed.path, c.path);
  EXPECT_EQ(parsed.length(), c.path.size() + 1);
  EXPECT_EQ(parsed.wildcard, c.wildcard);
  EXPECT_EQ(parsed.extension, c.extension);
  // A slash also ends a directory: in C:\DOCS\SUB/X the name starts at 12.
  EXPECT_EQ(parsed.nameStart, c.path.find_last_of("\\/") + 1);
}

INSTANTIATE_TEST_SUITE_P(Names, ParseFileName, ::testing::ValuesIn(nameCases));

TEST(ParseFileNameRoot, TheRootGivesASingleBackslash) {
  platform::fake::FakeFileSystem drive;
  ParsedPath parsed = parseFileName(drive, bytesOf("a.txt"));
  EXPECT_EQ(parsed.path, "C:\\A.TXT");
  EXPECT_EQ(parsed.nameStart, 3u);
}

}  // namespace
}  // namespace indenter::files
