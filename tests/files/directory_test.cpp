// Deletion by pattern and the directory listing.

#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"

namespace indenter::files {
namespace {

using testing::FilesTest;
using testing::raisedBy;
namespace attr = platform::attribute;

class DeleteFiles : public FilesTest {
 protected:
  // Works in a directory of its own, so the relative names and patterns in these tests resolve
  // below \WORK.
  DeleteFiles() {
    platform.files.addDirectory("\\WORK");
    platform.files.setCurrentDirectory("\\WORK");
  }
  base::RuntimeError deleteError(const char* pattern) {
    // Hands back the number of the error that the delete raised, so that each refusal can be
    // checked in one line.
    return raisedBy([&] { directory.deleteFiles(name(pattern)); });
  }
  bool exists(const char* path) { return platform.files.exists(path); }
};

TEST_F(DeleteFiles, RemovesOneFileSilently) {
  platform.files.addFile("OUT.TXT", "x");
  // Differs from the deleted name by one missing character, and must not be taken for it.
  platform.files.addFile("OUT.TX", "x");
  directory.deleteFiles(name("out.txt"));
  EXPECT_FALSE(exists("OUT.TXT"));
  EXPECT_TRUE(exists("OUT.TX"));
  EXPECT_EQ(platform.handles.written(), "");
}

TEST_F(DeleteFiles, PatternsMatchByTheEightThreeRules) {
  // BAK has the pattern's extension as its name and no extension of its own, so "*.bak" leaves it
  // alone.
  for (const char* file : {"A.BAK", "B.BAK", "C.TXT", "BAK", "AB"}) platform.files.addFile(file, "x");
  directory.deleteFiles(name("*.bak"));
  EXPECT_FALSE(exists("A.BAK"));
  EXPECT_FALSE(exists("B.BAK"));
  EXPECT_TRUE(exists("C.TXT"));
  EXPECT_EQ(deleteError("?"), 53);  // one character, no extension: nothing
  EXPECT_TRUE(exists("AB"));
  // AB is the only match left: BAK has the wrong first letter and one character too many, and
  // C.TXT has an extension.
  directory.deleteFiles(name("a?"));
  EXPECT_FALSE(exists("AB"));
  EXPECT_TRUE(exists("BAK"));
  EXPECT_TRUE(exists("C.TXT"));
}

TEST_F(DeleteFiles, EverythingStopsAtAReadOnlyFileAndSparesHiddenSystemAndDirectories) {
  platform.files.addFile("A.TXT", "x");
  platform.files.addFile("B.TXT", "x", attr::readOnly);
  platform.files.addFile("C.TXT", "x");
  platform.files.addFile("H.TXT", "x", attr::hidden);
  platform.files.addFile("S.TXT", "x", attr::system);
  platform.files.addDirectory("SUB");
  // The delete is not all or nothing. A.TXT has gone before B.TXT raises the error, and C.TXT is
  // never reached.
  EXPECT_EQ(deleteError("*.*"), 75);
  EXPECT_FALSE(exists("A.TXT"));
  EXPECT_TRUE(exists("B.TXT"));
  EXPECT_TRUE(exists("C.TXT"));
  // Replaces the read-only file by an ordinary one, so the same pattern now runs to its end. The
  // hidden file, the system file and the directory are passed over without an error.
  platform.files.addFile("B.TXT", "x");
  directory.deleteFiles(name("*.*"));
  EXPECT_FALSE(exists("B.TXT"));
  EXPECT_FALSE(exists("C.TXT"));
  EXPECT_TRUE(exists("H.TXT"));
  EXPECT_TRUE(exists("S.TXT"));
  EXPECT_TRUE(exists("SUB"));
}

TEST_F(DeleteFiles, RefusesMissingNamesOpenFilesAndDeviceNames) {
  platform.files.addFile("IN.TXT", "x");
  EXPECT_EQ(deleteError("none.txt"), 53);
  // A missing directory gives 53 here, whereas opening a file in one gives 76.
  EXPECT_EQ(deleteError("\\nodir\\*.*"), 53);
  EXPECT_EQ(deleteError("SCRN:"), 53);  // no device here: a file of that name
  EXPECT_EQ(deleteError("d:x"), 68);
  open("in.txt", 1, mode::input);
  EXPECT_EQ(deleteError("in.txt"), 55);
  close({1});
  // The full path reaches the same file as the relative name, and the delete succeeds now that the
  // channel is closed.
  directory.deleteFiles(name("c:\\work\\in.txt"));
  EXPECT_FALSE(exists("IN.TXT"));
}

// A checking delete finds and refuses as a delete does, and removes nothing.
TEST_F(DeleteFiles, ACheckingDeleteGivesTheSameErrorsAndRemovesNothing) {
  platform.files.addFile("A.TXT", "x");
  platform.files.addFile("R.TXT", "x", attr::readOnly);
  platform.files.addFile("H.TXT", "x", attr::hidden);
  auto checkError = [&](const char* pattern) {
    return raisedBy([&] { directory.deleteFiles(name(pattern), Removal::checked); });
  };
  // Raises nothing, since a real delete would succeed; the loop at the end shows that the file is
  // still there.
  directory.deleteFiles(name("a.txt"), Removal::checked);
  EXPECT_EQ(checkError("r.txt"), 75);
  // A hidden file is reported as not found, exactly like a name that does not exist.
  EXPECT_EQ(checkError("h.txt"), 53);
  EXPECT_EQ(checkError("none.txt"), 53);
  open("a.txt", 1, mode::input);
  EXPECT_EQ(checkError("a.txt"), 55);
  close({1});
  // Set last, because it would stand in the way of the earlier checks, and after the close, so
  // that the open channel is not what refuses the name.
  platform.files.writeProtected = true;
  EXPECT_EQ(checkError("a.txt"), 70);
  for (const char* file : {"A.TXT", "R.TXT", "H.TXT"}) EXPECT_TRUE(exists(file)) << file;
}

// The trial of an output name passes when its file has gone (another run took it), but not
// when a file is there that no delete finds.
TEST_F(DeleteFiles, ADeleteWhoseFileIsGoneMayPass) {
  platform.files.addFile("H.TXT", "x", attr::hidden);
  // Passing over a missing file must work alike whether the delete is real or only checked.
  for (Removal removal : {Removal::removed, Removal::checked}) {
    directory.deleteFiles(name("none.txt"), removal, Gone::passes);
    EXPECT_EQ(raisedBy([&] { directory.deleteFiles(name("h.txt"), removal, Gone::passes); }), 53);
    // Only the file itself may be missing; a missing directory is still an error.
    EXPECT_EQ(raisedBy([&] { directory.deleteFiles(name("\\nodir\\x.txt"), removal, Gone::passes); }), 53);
  }
  EXPECT_TRUE(exists("H.TXT"));
}

// A file that another program holds is a sharing violation for the delete too.
TEST_F(DeleteFiles, AFileAnotherProgramHoldsIsPermissionDenied) {
  platform.files.addFile("HELD.TXT", "x");
  // Keyed by drive and full path, although the delete names the file relative to \WORK.
  platform.files.heldByOtherProgram.insert("C:\\WORK\\HELD.TXT");
  EXPECT_EQ(deleteError("held.txt"), 70);
  EXPECT_TRUE(exists("HELD.TXT"));
}

// The listing on redirected output, where its bytes are exact.
class ListDirectory : public FilesTest {
 protected:
  ListDirectory() {
    // Has to be set before initConsole, which is where the console finds out about the
    // redirection.
    platform.handles.outputIsConsole = false;
    console.initConsole();
    platform.files.availableClusters = 3;
  }
  std::string list(const char* pattern) {
    directory.listDirectory(name(pattern));
    // The console holds its output back, so without the flush the end of the listing could be
    // missing from the result.
    console.flush();
    return platform.handles.written();
  }
  // Builds one entry of 18 columns: 8 for the stem, 4 for the extension with its dot, 6 for the
  // directory mark or blanks. The stem may have at most 8 characters and the extension at most 4,
  // because the padding lengths are unsigned differences.
  static std::string field(const std::string& stem, const std::string& ext, bool directory = false) {
    std::string f = stem + std::string(8 - stem.size(), ' ') + ext + std::string(4 - ext.size(), ' ');
    return f + (directory ? "<DIR> " : "      ");
  }
  // Three free clusters of 32768 bytes each, after one leading blank.
  const std::string freeRow = " 98304 Bytes free";
};

TEST_F(ListDirectory, FiveEntriesMakeARowOfFourAndARowOfOne) {
  platform.files.addDirectory("\\WORK");
  platform.files.setCurrentDirectory("\\WORK");
  for (const char* file : {"FOO.TXT", "README", "DATA.DAT"}) platform.files.addFile(file, "x");
  // The two dot entries have an empty stem and stand in the extension's columns. Together with the
  // three files they make five entries, and DATA.DAT comes before FOO.TXT although it was added
  // last.
  std::string expected = "C:\\WORK\r\n" + field("", ".", true) + field("", "..", true) + field("DATA", ".DAT") +
                         field("FOO", ".TXT") + "\r\n" + field("README", "") + "\r\n" + freeRow;
  // Compares only up to the free space; what follows it is left open.
  EXPECT_EQ(list("*.*").substr(0, expected.size()), expected);
}

TEST_F(ListDirectory, EightEntriesMakeTwoFullRowsAndAnEmptyRow) {
  platform.files.addDirectory("\\DIR.EXT", attr::readOnly);
  for (const char* file : {"ABCDEFGH.IJK", "B", "C", "D", "E", "F", "G"}) platform.files.addFile(file, "x");
  // Not listed and not counted. As a ninth entry it would stand in the row that has to be empty
  // here.
  platform.files.addFile("HIDDEN", "x", attr::hidden);
  // The root has no dot entries, so the directory and seven files make exactly eight. The second
  // full row ends its own line, and the line end that closes the list then leaves an empty row.
  std::string expected = "C:\\\r\n" + field("DIR", ".EXT", true) + field("ABCDEFGH", ".IJK") + field("B", "") +
                         field("C", "") + "\r\n" + field("D", "") + field("E", "") + field("F", "") + field("G", "") +
                         "\r\n\r\n" + freeRow;
  EXPECT_EQ(list("").substr(0, expected.size()), expected);
}

TEST_F(ListDirectory, AnEmptyRootShowsTheHeadingThenRaises53) {
  EXPECT_EQ(raisedBy([&] { list("*.*"); }), 53);
  // The error left list before its own flush, so the heading has to be flushed here.
  console.flush();
  EXPECT_EQ(platform.handles.written(), "C:\\\r\n");
}

TEST_F(ListDirectory, TheHeadingNamesTheCurrentDirectoryWhateverThePattern) {
  platform.files.addDirectory("\\WORK");
  platform.files.addFile("\\OTHER\\X.TXT", "x");
  platform.files.setCurrentDirectory("\\WORK");
  // A pattern ending in a backslash lists everything in that directory.
  std::string written = list("\\other\\");
  EXPECT_EQ(written.substr(0, written.find(freeRow)),
            "C:\\WORK\r\n" + field("", ".", true) + field("", "..", true) + field("X", ".TXT") + "\r\n");
}

TEST_F(ListDirectory, BadPatternsWriteNothing) {
  EXPECT_EQ(raisedBy([&] { list("a\x01b"); }), 64);
  EXPECT_EQ(raisedBy([&] { list("d:"); }), 68);
  EXPECT_EQ(platform.handles.written(), "");
}

TEST_F(FilesTest, TheListingOnTheScreenPutsFourFieldsToARow) {
  platform.files.addDirectory("\\WORK");
  platform.files.setCurrentDirectory("\\WORK");
  for (const char* file : {"A", "B", "C"}) platform.files.addFile(file, "x");
  directory.listDirectory(name("*.*"));
  EXPECT_EQ(platform.display.trimmedRow(1), "C:\\WORK");
  // Two whole fields of 18 columns, read from the untrimmed row because the blanks are part of the
  // check. Four fields take 72 columns, so A and B still fit on this row and C starts the next.
  EXPECT_EQ(platform.display.rowText(2).substr(0, 36), "        .   <DIR>         ..  <DIR> ");
  EXPECT_EQ(platform.display.trimmedRow(3), "C");
  EXPECT_EQ(platform.display.trimmedRow(4), " 32768000 Bytes free");
}

}  // namespace
}  // namespace indenter::files
