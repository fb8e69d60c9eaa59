/*
 * Checks what unpacking leaves on disk and what it reports, on archives the tests build themselves
 * with libarchive or, for arj, with the arj program. Archives and output folders lie under the
 * fixture's temporary root, and each unpacking that is inspected mostly gets a folder of its own,
 * so that a listing shows the work of one call. In the cases here code 0 means everything came
 * out, 1 that some entries were left out, and 2 that the archive was unreadable or over its size
 * bound; the reasons are searched for in the result's skipped messages.
 */
#include "core/env/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/env/process.h"
#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// Only a File uses data, and only the two link kinds use linkTarget. The defaults let a test write
// {"name", "data"} for a plain file.
struct Entry {
  std::string name;
  std::string data;
  enum Kind { File, Link, HardLink, Dir } kind = File;
  std::string linkTarget;
};

// Writes an archive of the entries in the given libarchive format (zip, tar, 7z).
void makeArchive(const fs::path& path, const std::vector<Entry>& entries, const char* format = "zip") {
  archive* a = archive_write_new();
  // A failed ASSERT leaves only this helper; the calling test goes on and then fails on the
  // missing or empty archive.
  ASSERT_EQ(archive_write_set_format_by_name(a, format), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    // The name is handed over as given, so a test can store "../escape.gpx", an absolute path or
    // backslashes.
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_perm(ae, 0644);
    // A fixed time, so that a test can compare it with the time of the unpacked file.
    archive_entry_set_mtime(ae, 1700000000, 0);
    if (e.kind == Entry::Link) {
      archive_entry_set_filetype(ae, AE_IFLNK);
      archive_entry_set_symlink(ae, e.linkTarget.c_str());
    } else if (e.kind == Entry::HardLink) {
      archive_entry_set_filetype(ae, AE_IFREG);
      archive_entry_set_hardlink(ae, e.linkTarget.c_str());
    } else if (e.kind == Entry::Dir) {
      archive_entry_set_filetype(ae, AE_IFDIR);
      // Replaces the 0644 set above: a folder needs its execute bits to be entered.
      archive_entry_set_perm(ae, 0755);
    } else {
      archive_entry_set_filetype(ae, AE_IFREG);
      // The size has to be known before the header is written, since tar puts it in front of the
      // data.
      archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, ae);
    if (e.kind == Entry::File)
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  // Closing writes what follows the last entry, such as zip's central directory, so the archive is
  // complete when the helper returns.
  archive_write_close(a);
  archive_write_free(a);
}

std::string slurp(const fs::path& p) {
  return ReadFileBytes(p);
}

// Every path below root, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  // Folders are listed as well as files, so an expected list without "sub" also shows that no such
  // folder was made.
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Matches any part of a message, so a test can name just the entry or the entry with its reason.
bool reported(const ExtractResult& r, const std::string& what) {
  for (const auto& s : r.skipped)
    if (s.find(what) != std::string::npos)
      return true;
  return false;
}

class ArchiveTest : public ::testing::Test {
 protected:
  fs::path root() const { return env_.root(); }
  TempEnv env_;
};

TEST_F(ArchiveTest, GoodZipOfGpxFilesUnpacksFlat) {
  auto zip = root() / "pq.zip";
  makeArchive(zip, {{"12345.gpx", "<gpx/>"},
                    {"sub/", "", Entry::Dir},
                    {"sub/12345-wpts.gpx", "<gpx>w</gpx>"},
                    {"win\\style\\x.gpx", "win"}});
  auto out = root() / "out";
  EXPECT_EQ(UnZip(zip.string(), out.string()), 0);
  // The folder entry leaves nothing behind, and backslashes count as separators: "win\style\x.gpx"
  // comes out as "x.gpx". "12345-wpts.gpx" sorts before "12345.gpx" because '-' comes before '.'
  // in ASCII.
  EXPECT_EQ(tree(out), (std::vector<std::string>{"12345-wpts.gpx", "12345.gpx", "x.gpx"}));
  EXPECT_EQ(slurp(out / "12345-wpts.gpx"), "<gpx>w</gpx>");
  // The entry's time is converted to the file clock, which may count from another epoch than the
  // system clock.
  EXPECT_EQ(fs::last_write_time(out / "12345.gpx"),
            fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1700000000)));

  // A second unpack replaces what is there.
  std::ofstream(out / "12345.gpx") << "changed";
  EXPECT_EQ(UnZip(zip.string(), out.string()), 0);
  EXPECT_EQ(slurp(out / "12345.gpx"), "<gpx/>");

  // The same archive with its paths kept: the backslashes now turn into folders. A folder of its
  // own keeps the flat files out of the comparison.
  auto outX = root() / "outx";
  EXPECT_EQ(UnZipX(zip.string(), outX.string()), 0);
  EXPECT_EQ(slurp(outX / "sub/12345-wpts.gpx"), "<gpx>w</gpx>");
  EXPECT_EQ(slurp(outX / "win/style/x.gpx"), "win");
}

TEST_F(ArchiveTest, HostileEntriesStayInsideAndAreReported) {
  auto outside = root() / "outside.gpx";
  for (const char* format : {"zip", "gnutar"}) {
    SCOPED_TRACE(format);
    auto arc = root() / (std::string("evil.") + format);
    makeArchive(arc,
                {{"../escape.gpx", "up"},
                 {outside.string(), "abs"},
                 {"link.gpx", "", Entry::Link, "/etc/passwd"},
                 {"dirlink", "", Entry::Link, root().string()},
                 {"dirlink/through.gpx", "via link"},
                 {"hard.gpx", "", Entry::HardLink, "/etc/passwd"},
                 {"ok.gpx", "fine"}},
                format);
    for (bool keep : {true, false}) {
      SCOPED_TRACE(keep ? "keep paths" : "flat");
      // Two levels below box, so that "../escape.gpx" would land in box/<format>, where the check
      // below looks for it.
      auto out = root() / "box" / format / (keep ? "x" : "e");
      ExtractOptions o;
      o.keepPaths = keep;
      ExtractResult r = ExtractArchive(arc.string(), out.string(), o);
      // Both modes give 1, because the links are left out in either, while ok.gpx, the last entry,
      // must still come out.
      EXPECT_EQ(r.code, 1);
      EXPECT_FALSE(fs::exists(root() / "box" / format / "escape.gpx"));
      EXPECT_FALSE(fs::exists(outside));
      // "dirlink" points at root() and stands before "dirlink/through.gpx" in the archive: had the
      // link been created, the later entry would be written through it to this path.
      EXPECT_FALSE(fs::exists(root() / "through.gpx"));
      EXPECT_EQ(slurp(out / "ok.gpx"), "fine");
      EXPECT_TRUE(reported(r, "link.gpx: link"));
      if (std::string(format) != "zip") {  // zip has no hard links: the writer stores an empty file
        EXPECT_TRUE(reported(r, "hard.gpx"));
      }
      // symlink_status looks at the entry itself; a plain status would follow a link and describe
      // its target.
      for (auto& e : fs::recursive_directory_iterator(out))
        EXPECT_FALSE(fs::is_symlink(e.symlink_status())) << e.path();
      if (keep) {
        EXPECT_TRUE(reported(r, "../escape.gpx: parent folder"));
        EXPECT_TRUE(reported(r, outside.string() + ": absolute path"));
        EXPECT_FALSE(fs::exists(out / "escape.gpx"));
      } else {
        // Flat unpacking keeps only the last part of a name, which cannot leave the folder.
        EXPECT_EQ(slurp(out / "escape.gpx"), "up");
        EXPECT_EQ(slurp(out / "outside.gpx"), "abs");
        EXPECT_EQ(slurp(out / "through.gpx"), "via link");
      }
    }
  }
}

TEST_F(ArchiveTest, NestedArchivesUnpackToTheBoundAndNoDeeper) {
  // level3.zip inside level2.zip inside level1.zip inside top.zip.
  makeArchive(root() / "level3.zip", {{"deep.gpx", "3"}});
  makeArchive(root() / "level2.zip", {{"level3.zip", slurp(root() / "level3.zip")}, {"two.gpx", "2"}});
  makeArchive(root() / "level1.zip", {{"level2.zip", slurp(root() / "level2.zip")}, {"one.gpx", "1"}});
  makeArchive(root() / "top.zip", {{"level1.zip", slurp(root() / "level1.zip")}, {"top.gpx", "0"}});

  ExtractOptions o;
  o.maxNesting = 2;
  auto out = root() / "nest";
  ExtractResult r = ExtractArchive((root() / "top.zip").string(), out.string(), o);
  EXPECT_EQ(r.code, 1);
  // With a bound of 2, level1.zip is opened at depth 1 and level2.zip at depth 2; level3.zip would
  // be depth 3, so it stays a file and deep.gpx never appears. The archives that were opened are
  // not left behind themselves.
  EXPECT_EQ(tree(out), (std::vector<std::string>{"level3.zip", "one.gpx", "top.gpx", "two.gpx"}));
  EXPECT_TRUE(reported(r, "level3.zip: nested archive deeper than 2"));

  // Without nesting (the archiver's own behaviour) inner archives arrive as files.
  auto plain = root() / "plain";
  EXPECT_EQ(UnZip((root() / "top.zip").string(), plain.string()), 0);
  EXPECT_EQ(tree(plain), (std::vector<std::string>{"level1.zip", "top.gpx"}));
}

TEST_F(ArchiveTest, MissingOrBrokenArchivesAreErrorsNotExceptions) {
  EXPECT_NE(UnZip((root() / "none.zip").string(), (root() / "o").string()), 0);
  // Begins with the signature of a zip entry, so it looks like a zip until the rest is read.
  std::ofstream(root() / "broken.zip") << "PK\x03\x04 not really";
  EXPECT_EQ(UnZip((root() / "broken.zip").string(), (root() / "o").string()), 2);
  std::ofstream(root() / "plain.zip") << "<gpx>not an archive</gpx>";
  EXPECT_EQ(UnZip((root() / "plain.zip").string(), (root() / "p").string()), 2);
  // is_empty throws for a path that does not exist, so this also requires the output folder to
  // have been made.
  EXPECT_TRUE(fs::is_empty(root() / "p"));
}

TEST_F(ArchiveTest, SizeBoundStopsAnUnpackingBomb) {
  makeArchive(root() / "big.zip", {{"big.gpx", std::string(1 << 20, 'a')}});
  ExtractOptions o;
  // The bound is on unpacked bytes: the entry holds 1048576 of them, however small the zip is.
  o.maxBytes = 1000;
  ExtractResult r = ExtractArchive((root() / "big.zip").string(), (root() / "o").string(), o);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(reported(r, "size limit"));

  // Counted across entries and nested archives; what came out before the bound is removed too.
  makeArchive(root() / "inner.zip", {{"b.gpx", std::string(600, 'b')}, {"c.gpx", std::string(600, 'c')}});
  std::string inner;
  {
    std::ifstream in(root() / "inner.zip", std::ios::binary);
    inner.assign(std::istreambuf_iterator<char>(in), {});
  }
  // No file alone passes 1000 bytes, but 300 + 600 + 600 = 1500 does, even without counting
  // inner.zip itself. a.gpx comes first, so it is already out when the bound is hit.
  makeArchive(root() / "bomb.zip", {{"a.gpx", std::string(300, 'a')}, {"inner.zip", inner}, {"z.gpx", "z"}});
  // o still carries maxBytes = 1000. Nesting has to be on, or b.gpx and c.gpx would stay packed
  // inside inner.zip.
  o.maxNesting = kMaxArchiveNesting;
  r = ExtractArchive((root() / "bomb.zip").string(), (root() / "n").string(), o);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(reported(r, "more than 1000 bytes"));
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(fs::is_empty(root() / "n"));
}

TEST_F(ArchiveTest, SingleCompressedFileAndSevenZip) {
  {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // The raw format writes the bytes of its one entry without any header, so the result is an
    // ordinary .gz file and not an archive with a list of names.
    archive_write_set_format_raw(a);
    archive_write_open_filename(a, (root() / "one.gpx.gz").c_str());
    archive_entry* ae = archive_entry_new();
    archive_entry_set_filetype(ae, AE_IFREG);
    archive_entry_set_pathname(ae, "one.gpx");
    archive_write_header(a, ae);
    archive_write_data(a, "<gpx/>", 6);
    archive_entry_free(ae);
    archive_write_close(a);
    archive_write_free(a);
  }
  EXPECT_EQ(UnZip((root() / "one.gpx.gz").string(), (root() / "gz").string()), 0);
  // The unpacked file bears the archive's name without ".gz".
  EXPECT_EQ(slurp(root() / "gz/one.gpx"), "<gpx/>");

  makeArchive(root() / "a.7z", {{"d/seven.gpx", "7"}}, "7zip");
  EXPECT_EQ(UnZip((root() / "a.7z").string(), (root() / "7").string()), 0);
  EXPECT_EQ(slurp(root() / "7/seven.gpx"), "7");
}

TEST_F(ArchiveTest, ArjThroughTheSystemProgram) {
  // Run without arguments just to see whether the program starts; its own exit code does not
  // matter. A machine without arj fails the test instead of skipping it.
  if (ExecAndWait({"arj"}, true) == kExecFailed)
    FAIL() << "arj is not installed (scripts/packages.txt lists it)";
  fs::create_directories(root() / "src/sub");
  std::ofstream(root() / "src/sub/a.gpx") << "arj gpx";
  auto arj = root() / "pq.arj";
  std::string cwd = fs::current_path();
  // arj is given a relative name, so it has to run in the folder that "sub/a.gpx" starts from.
  fs::current_path(root() / "src");
  uint32_t rc = ExecAndWait({"arj", "a", "-r", "-y", "-i", arj.string(), "sub/a.gpx"}, true);
  // The current folder belongs to the whole process. It is put back before the ASSERT, which would
  // otherwise leave the test with later ones running in the wrong place.
  fs::current_path(cwd);
  ASSERT_EQ(rc, 0u);
  auto out = root() / "arjout";
  ExtractResult r = ExtractArchive(arj.string(), out.string(), {});
  EXPECT_EQ(r.code, 0);
  // Default options unpack flat, so the "sub" folder is gone here too.
  EXPECT_EQ(tree(out), (std::vector<std::string>{"a.gpx"}));
  EXPECT_EQ(slurp(out / "a.gpx"), "arj gpx");

  // The outside program is held to the same bound: an arj bomb leaves nothing, not even arj's work folder.
  std::ofstream(root() / "src/bomb.gpx") << std::string(3 << 20, ' ');
  auto bomb = root() / "bomb.arj";
  fs::current_path(root() / "src");
  rc = ExecAndWait({"arj", "a", "-y", "-i", bomb.string(), "bomb.gpx"}, true);
  fs::current_path(cwd);
  ASSERT_EQ(rc, 0u);
  // The archive itself is smaller than the bound of 1 << 20 bytes, so the refusal below can only
  // come from the 3 MB it unpacks to.
  ASSERT_LT(fs::file_size(bomb), 1u << 20);
  ExtractOptions o;
  o.maxBytes = 1 << 20;
  r = ExtractArchive(bomb.string(), (root() / "arjbomb").string(), o);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(reported(r, "unpacks to more than 1 MB"));
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(fs::is_empty(root() / "arjbomb"));
}

// One named entry out of an archive: only the entry of exactly that name, a plain file within the bound,
// lands under a new name in the folder; a link, a folder path, ".." and an oversized entry do not.
TEST_F(ArchiveTest, NamedEntryIsTakenAloneAndWithinItsBound) {
  fs::create_directories(root() / "out");
  auto zip = root() / "t.zip";
  // The wanted entry stands last, behind a parent path, a subfolder, a link of the very same name
  // and a longer name: the search must pass over them all and go on.
  makeArchive(zip, {{"../N50E014.hgt", "up"},
                    {"sub/N50E014.hgt", "sub"},
                    {"N50E014.hgt", "", Entry::Link, "/etc/passwd"},
                    {"N50E014.hgtx", "other"},
                    {"N50E014.hgt", "tile"}});
  // The bound is inclusive: "tile" has exactly 4 bytes and is taken, while the bound of 3 further
  // down refuses it.
  std::string got = ExtractNamedEntry(zip.string(), "N50E014.hgt", 4, (root() / "out").string());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(fs::path(got).parent_path(), root() / "out");
  EXPECT_EQ(slurp(got), "tile");
  EXPECT_EQ(tree(root() / "out").size(), 1u);
  // Removed so that the empty folder checked at the end speaks for the failing calls that follow.
  fs::remove(got);
  const std::string out = (root() / "out").string();
  EXPECT_EQ(ExtractNamedEntry(zip.string(), "N50E014.hgt", 3, out), "") << "over the bound";
  // No entry has this name; like the oversized entry and the missing archive, that gives an empty
  // path and not an exception.
  EXPECT_EQ(ExtractNamedEntry(zip.string(), "N51E014.hgt", 100, out), "");
  EXPECT_EQ(ExtractNamedEntry((root() / "missing.zip").string(), "N50E014.hgt", 100, out), "");
  EXPECT_TRUE(fs::is_empty(root() / "out"));
  EXPECT_FALSE(fs::exists(root().parent_path() / "N50E014.hgt"));
}

}  // namespace
}  // namespace hx::test
