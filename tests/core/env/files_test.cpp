/*
 * Runs the file helpers against real files in a temporary home and program folder, and judges them
 * mainly by what is left on disk. The two table tests at the top need no environment; the tests
 * that use data() call start() first, because that is what sets the data folder. A typical test
 * builds a small tree with write(), calls one helper and reads the tree back. Several tests place
 * a link, a look-alike name or a second file beside the target, so that a helper reaching too far
 * is noticed.
 */
#include "core/env/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/base/appstate.h"
#include "tests/core/env/envfixture.h"
#include "tests/support/fulldisk.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// Letter case is ignored and the mask must cover the whole name, so "harlix.db3x" fails "*.db3". A
// "?" takes exactly one character, while "*" may take none: in "a*c*" against "abc" the first star
// takes "b" and the last takes nothing.
TEST(Files, MaskMatching) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"harlix.db3", "*.db3", true},
      {"HARLIX.DB3", "*.db3", true},
      {"harlix.db3x", "*.db3", false},
      {"a.hxp.pas", "*.hxp.pas", true},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"b1.txt", "[a-c]?.txt", true},
      {"d1.txt", "[a-c]?.txt", false},
      {"d1.txt", "[!a-c]?.txt", true},
      {"x", "*", true},
      {"", "*", true},
      {"abc", "a*c*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// Device names are refused in any letter case, but only as the whole name: "nul" fails while
// "NUL.txt" and "COM1" pass. Newline and tab are refused, yet 0x7F and the bytes of a non-ASCII
// letter are allowed.
TEST(Files, ValidFileNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"con", false}, {"COM", false},  {"COM1", true},  {"NUL.txt", true},
               {"nul", false}, {"", false},     {"a:b", false},  {"a\\b", false},
               {"a/b", false}, {"a|b", false},  {"a\"b", false}, {"GC12345", true},
               {"au", true},   {"a\nb", false}, {"a\tb", false}, {"\x7F\xC5\xBE", true}};
  for (const auto& c : cases)
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
}

using FilesTest = EnvTest;

TEST_F(FilesTest, ExistingExtensionCaseFindsTheFileAsTheFolderNamesIt) {
  const fs::path dir = env_.root() / "sets";
  fs::create_directories(dir / "Dir.hcl");
  // Two files differ only in the case of their extension, and the expected answer for "Both.hcl"
  // is fixed to "Both.HCL", so it must not depend on the order in which the folder lists them.
  // "mine.x.hcl" must not be taken for "mine.hcl". A name without a match comes back as it was
  // asked.
  for (const char* name : {"Mine.HCL", "Both.Hcl", "Both.HCL", "mine.x.hcl"})
    write(dir / name);
  struct Case {
    const char* asked;
    const char* found;
  };
  // The stem keeps its case, and a folder is no file.
  const Case cases[] = {
      {"Mine.hcl", "Mine.HCL"}, {"Mine.HCL", "Mine.HCL"}, {"Both.hcl", "Both.HCL"}, {"mine.hcl", "mine.hcl"},
      {"Dir.hcl", "Dir.hcl"},   {"None.hcl", "None.hcl"}, {"Mine", "Mine"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExistingExtensionCase((dir / c.asked).string()), (dir / c.found).string()) << c.asked;
}

TEST_F(FilesTest, AttachmentFolderByLastCharacterOfTheCode) {
  start();
  EXPECT_EQ(GetAttachDir("GC12345"), (data() / "attach/5/GC12345").string());
  // An empty code has no last character to choose a subfolder by, so the result is the attachment
  // root itself.
  EXPECT_EQ(GetAttachDir(""), (data() / "attach").string());
}

TEST_F(FilesTest, DatabaseListPutsBackupsLast) {
  start();
  for (auto n : {"harlix.db3", "Alpha.db3", "harlix.20240101.db3", "beta.DB3", "notes.txt"})
    write(data() / n);
  // A folder whose name fits the database mask must stay out of the list.
  fs::create_directories(data() / "dir.db3");
  // The old entry shows that the list is replaced and not appended to.
  std::vector<std::string> list{"stale"};
  GetDBList(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "beta", "harlix", "harlix.20240101"}));
}

TEST_F(FilesTest, OrderedProfilesFollowOrderTxtThenTheRest) {
  start();
  for (auto n : {"b.ini", "a.ini", "c.ini", "readme.txt"})
    write(data() / "mapdef" / n);
  // "C" finds c.ini, "missing" has no file and is dropped, and the second "b" adds nothing. a.ini
  // is not named, so it follows at the end. The carriage returns must be stripped, or "b\r" would
  // match no file.
  write(data() / "mapdef/order.txt", "C\r\nmissing\r\nb\r\nb\r\n");
  std::vector<std::string> list;
  GetOrderedIni("mapdef", list);
  // order.txt names them in any letter case; the list gives each file's own name, which opens on any system.
  EXPECT_EQ(list, (std::vector<std::string>{"c", "b", "a"}));
  for (const auto& name : list)
    EXPECT_TRUE(fs::is_regular_file(data() / "mapdef" / (name + ".ini"))) << name;
  // The list still holds three names here, so the call must empty it. Asking for a folder that
  // does not exist also creates it.
  GetOrderedIni("pqdown", list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(fs::is_directory(data() / "pqdown"));
}

TEST_F(FilesTest, WholeFileReadAndWriteRaiseOnFailure) {
  start();
  auto p = (data() / "f.bin").string();
  // The length is given because a string built from the literal alone would end at the zero byte
  // after "a".
  StringToFile(std::string("a\0b", 3), p);
  EXPECT_EQ(FileToString(p), std::string("a\0b", 3));
  EXPECT_THROW(FileToString((data() / "none").string()), EFileError);
  // Missing parent folders are not created on the way; the write fails instead.
  EXPECT_THROW(StringToFile("x", (data() / "no/such/dir/f").string()), EFileError);
  EXPECT_EQ(GetFileSize((data() / "*.bin").string()), 3);
  // A mask that matches nothing gives 0, the same answer as for an empty file.
  EXPECT_EQ(GetFileSize((data() / "*.none").string()), 0);
}

// A disk that fills up during StringToFile leaves the old bytes whole (offline pages, archive lists, download
// state files).
TEST_F(FilesTest, AWriteOntoAFullDiskKeepsTheOldFile) {
  start();
  const auto p = (data() / "page.htm").string();
  StringToFile("<html>old page</html>", p);
  {
    // The inner block limits the full disk to this one write, so that reading the old page back
    // afterwards is not affected.
    ScopedFullDisk full;
    EXPECT_THROW(StringToFile("<html>the new and longer page</html>", p), EFileError);
  }
  EXPECT_EQ(FileToString(p), "<html>old page</html>");
}

TEST_F(FilesTest, ShellCopyReportsFailure) {
  start();
  fs::path src = data() / "src";
  write(src / "a.txt", "A");
  write(src / "sub/b.txt", "B");
  EXPECT_FALSE(shFileCopy((data() / "missing.txt").string(), (data() / "t.txt").string()));
  // The source exists here; it is the missing parent folder of the target that makes the copy
  // fail.
  EXPECT_FALSE(shFileCopy((src / "a.txt").string(), (data() / "no/such/t.txt").string()));
  // A folder into itself or below itself would never end.
  EXPECT_FALSE(shFileCopy(src.string(), (src / "sub").string()));
  EXPECT_FALSE(shFileCopy(src.string(), (src / "deeper/copy").string()));

  EXPECT_TRUE(shFileCopy(src.string(), (data() / "copy").string()));
  EXPECT_EQ(ReadFileBytes(data() / "copy/sub/b.txt"), "B");
  // Onto an existing folder it lands inside it, as the shell's copy does.
  EXPECT_TRUE(shFileCopy(src.string(), (data() / "copy").string()));
  EXPECT_EQ(ReadFileBytes(data() / "copy/src/a.txt"), "A");
  // With a mask the target folder is created and receives the matching files directly. The
  // subfolder does not match "*.txt" and is left out.
  EXPECT_TRUE(shFileCopy((src / "*.txt").string(), (data() / "masked").string()));
  EXPECT_TRUE(fs::exists(data() / "masked/a.txt"));
  EXPECT_FALSE(fs::exists(data() / "masked/sub"));
}

TEST_F(FilesTest, CopyTreeRefusesItsOwnSubfolder) {
  start();
  fs::path src = data() / "tree";
  write(src / "a.txt", "A");
  write(src / "x/y/b.txt", "B");
  CopyFiles(src.string(), (src / "x").string());
  EXPECT_FALSE(fs::exists(src / "x/a.txt"));
  // The same folder with a trailing slash is still a copy onto itself. It must be recognised in
  // spite of the different spelling and leave the files whole for the next copy.
  CopyFiles(src.string(), src.string() + "/");
  // A trailing backslash counts as a folder separator, not as part of the name.
  CopyFiles(src.string() + "\\", (data() / "out").string());
  EXPECT_EQ(ReadFileBytes(data() / "out/x/y/b.txt"), "B");
}

TEST_F(FilesTest, CopyTreeDoesNotEnterLinkedFolders) {
  start();
  fs::path src = data() / "looped";
  write(src / "f.txt", "F");
  write(src / "sub/g.txt", "G");
  // Two links back to the folder itself: followed, they made 2^depth copies.
  fs::create_directory_symlink(".", src / "a");
  fs::create_directory_symlink("..", src / "sub/up");
  CopyFiles(src.string(), (data() / "copied").string());
  EXPECT_EQ(ReadFileBytes(data() / "copied/f.txt"), "F");
  EXPECT_EQ(ReadFileBytes(data() / "copied/sub/g.txt"), "G");
  // fs::exists follows links, and a recreated "." link would lead to an existing folder. The check
  // therefore shows that the link was neither followed nor copied.
  EXPECT_FALSE(fs::exists(data() / "copied/a"));
  EXPECT_FALSE(fs::exists(data() / "copied/sub/up"));
}

TEST_F(FilesTest, BracketsInAFileRoutinesPathNameThatFile) {
  start();
  write(data() / "a[1].txt", "12345");
  write(data() / "a1.txt", "123");
  // Read as a mask, "[1]" stands for the single character "1" and would pick a1.txt with its 3
  // bytes. The answer 5 proves that the literal name was taken.
  EXPECT_EQ(GetFileSize((data() / "a[1].txt").string()), 5);
  DeleteFiles((data() / "a[1].txt").string());
  EXPECT_FALSE(fs::exists(data() / "a[1].txt"));
  EXPECT_TRUE(fs::exists(data() / "a1.txt")) << "another file deleted";
  EXPECT_EQ(GetFileSize((data() / "a?.txt").string()), 3);
}

TEST_F(FilesTest, MirrorKeepsNewerTargetsAndTimesAndMovesOlderAside) {
  start();
  fs::path src = prog_ / "distdata", dst = data();
  auto now = fs::file_time_type::clock::now();
  write(src / "new.txt", "new");
  write(src / "upd.txt", "v2");
  write(src / "mine.txt", "default");
  write(src / "sub/deep.txt", "deep");
  write(dst / "upd.txt", "v1");
  write(dst / "mine.txt", "edited");
  // The source of upd.txt is one hour old and its target two, so the source wins. The target of
  // mine.txt was written just now and beats its three-hour-old source.
  fs::last_write_time(src / "upd.txt", now - std::chrono::hours(1));
  fs::last_write_time(dst / "upd.txt", now - std::chrono::hours(2));
  fs::last_write_time(src / "mine.txt", now - std::chrono::hours(3));
  fs::last_write_time(src / "new.txt", now - std::chrono::hours(5));

  MirrorFiles(src.string(), dst.string());
  EXPECT_EQ(ReadFileBytes(dst / "new.txt"), "new");
  EXPECT_EQ(ReadFileBytes(dst / "upd.txt"), "v2");
  EXPECT_EQ(ReadFileBytes(dst / "upd.txt.old"), "v1");
  EXPECT_EQ(ReadFileBytes(dst / "mine.txt"), "edited");
  EXPECT_EQ(ReadFileBytes(dst / "sub/deep.txt"), "deep");
  EXPECT_EQ(fs::last_write_time(dst / "new.txt"), fs::last_write_time(src / "new.txt"));

  // Second run: nothing to copy, nothing moved aside.
  fs::remove(dst / "upd.txt.old");
  MirrorFiles(src.string(), dst.string());
  EXPECT_FALSE(fs::exists(dst / "upd.txt.old"));

  // A newer default that is still older than the moment of the first copy arrives.
  write(src / "new.txt", "newer");
  // The first copy carried over the source's time, five hours back, so a default four hours old
  // counts as newer. Had the copy been stamped with the time of copying, this update would look
  // older and never arrive.
  fs::last_write_time(src / "new.txt", now - std::chrono::hours(4));
  MirrorFiles(src.string(), dst.string());
  EXPECT_EQ(ReadFileBytes(dst / "new.txt"), "newer");
  EXPECT_EQ(ReadFileBytes(dst / "new.txt.old"), "new");
}

TEST_F(FilesTest, UpdateFilesBySizeAndDeletesWhatTheSourceLacks) {
  start();
  fs::path src = data() / "s", dst = data() / "t";
  write(src / "a.htm", "same");
  write(src / "b.htm", "longer text");
  write(src / "empty.htm", "");
  write(src / "c.txt", "other mask");
  // Equal length with different text: only the size is compared, so this content survives.
  write(dst / "a.htm", "SAME");
  write(dst / "b.htm", "short");
  write(dst / "gone.htm", "x");
  write(dst / "keep.txt", "x");
  // The mask limits the deletion as well: gone.htm goes because the source lacks it, while
  // keep.txt is outside "*.htm" and stays.
  UpdateFiles(src.string() + "/", "*.htm", dst.string() + "/");
  EXPECT_EQ(ReadFileBytes(dst / "a.htm"), "SAME");  // same size: not copied
  EXPECT_EQ(ReadFileBytes(dst / "b.htm"), "longer text");
  EXPECT_FALSE(fs::exists(dst / "empty.htm"));  // both sizes count 0
  EXPECT_FALSE(fs::exists(dst / "gone.htm"));
  EXPECT_TRUE(fs::exists(dst / "keep.txt"));
  EXPECT_FALSE(fs::exists(dst / "c.txt"));
}

TEST_F(FilesTest, ClearingAFolderNeverFollowsALinkOut) {
  start();
  fs::path outside = env_.root() / "outside";
  write(outside / "precious.txt", "keep");
  fs::path temp = data() / "temp";
  write(temp / "junk.txt");
  write(temp / "sub/junk.txt");
  // Links are placed at the top, one level down and on a single file, since a recursive delete
  // could leave the folder at any of them.
  fs::create_directory_symlink(outside, temp / "link");
  fs::create_directory_symlink(outside, temp / "sub/link2");
  fs::create_symlink(outside / "precious.txt", temp / "file.lnk");

  RecreateDir(temp.string());
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep");

  // The folder itself a link: the link goes, the folder it named stays whole.
  fs::remove(temp);
  fs::create_directory_symlink(outside, temp);
  RecreateDir(temp.string());
  EXPECT_FALSE(fs::is_symlink(temp));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep");

  fs::create_symlink(outside / "precious.txt", temp / "x.txt");
  DeleteFiles((temp / "*.txt").string());
  // symlink_status looks at the link itself. A plain exists would also be false if the link had
  // stayed and its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "x.txt")));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep");
  DeleteTree(temp.string());
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep");
}

TEST_F(FilesTest, FileInUseWhileAnotherHolderLocksIt) {
  start();
  auto p = data() / "locked.db3";
  // A file that does not exist is not in use.
  EXPECT_FALSE(IsFileInUse(p.string()));
  write(p);
  EXPECT_FALSE(IsFileInUse(p.string()));
  int fd = ::open(p.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file description, so a second open of the file conflicts with it
  // even within one process. That lets the test play the other holder without starting another
  // program; closing the descriptor releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(IsFileInUse(p.string()));
  ::close(fd);
  EXPECT_FALSE(IsFileInUse(p.string()));
}

TEST_F(FilesTest, CopyNeverWritesThroughALinkAtTheTarget) {
  start();
  fs::path outside = env_.root() / "outside.txt";
  write(outside, "keep");
  write(data() / "src.txt", "new");
  // The copy must replace this link by a file of its own. Opening the target for writing would
  // follow the link and overwrite the outside file.
  fs::create_symlink(outside, data() / "dst.txt");
  EXPECT_TRUE(FileCopy((data() / "src.txt").string(), (data() / "dst.txt").string()));
  EXPECT_EQ(ReadFileBytes(outside), "keep");
  EXPECT_EQ(ReadFileBytes(data() / "dst.txt"), "new");
}

}  // namespace
}  // namespace hx::test
