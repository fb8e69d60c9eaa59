// The offline mirror's files: picture names and places, the image-tag rewrite, the letter indexes, the master
// index, the help project and the folder work.

#include "presentation/offline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Gives each test its own data folder and mirror folder under a temporary root. The data folder is
// process-wide state, so the fixture points it at the temporary one and puts the old value back
// afterwards.
class OfflineTest : public ::testing::Test {
 protected:
  OfflineTest() {
    // The old value has to be taken before the next line overwrites it, or the destructor would
    // have nothing to restore.
    saved_ = DataDir();
    DataDir() = env_.path("data/x").parent_path().string();
    mirror_ = env_.path("mirror/x").parent_path();
  }
  ~OfflineTest() override { DataDir() = saved_; }

  // Only the code is set; tests that need a name, an author or a status add them to the returned
  // object.
  static std::unique_ptr<TGeo> cache(const std::string& code) {
    auto g = std::make_unique<TGeo>();
    g->SetID(code);
    return g;
  }
  std::string read(const std::string& rel) { return FileToString((mirror_ / rel).string()); }
  // The index table with the given rows: id, name, author, status, found, owner, idtag.
  void add(TOfflineIndex& idx, const std::vector<std::vector<std::string>>& rows) {
    // Four strings of each row are read, without a size check, so a shorter row is not allowed.
    // The status must be a number, as std::stoi throws on other text.
    for (const auto& r : rows) {
      auto g = cache(r[0]);
      g->SetName(r[1]);
      g->SetAuthor(r[2]);
      g->SetCacheStatus(std::stoi(r[3]));
      idx.Add(*g);
    }
  }

  // Declared first and so destroyed last, after the destructor body has already put the old data
  // folder back.
  test::TempEnv env_;
  std::string saved_;
  fs::path mirror_;
};

TEST_F(OfflineTest, PictureNames) {
  // The name is the last part of the path without the query, in lower case. Splitting comes before
  // decoding: "b%2Fc.gif" is one part, and its decoded slash becomes an underscore. A name without
  // an extension gets ".jpg". Where no usable name is left, as with a trailing slash or "..", a
  // checksum with ".png" stands in, and "%2e%2E" counts as ".." too.
  const std::pair<const char*, const char*> cases[] = {
      {"http://img.example.com/pics/Photo.JPG?x=1/y", "photo.jpg"},
      {"https://x.org/a/pic", "pic.jpg"},
      {"https://x.org/a/%C3%A9t%C3%A9.png", "ete.png"},
      {"https://x.org/a/b%2Fc.gif", "b_c.gif"},
      {"https://x.org/a/we:ird*name.gif", "ird_name.gif"},
      {"https://x.org/a/b/", "9ebf8a28.png"},  // CRC-32 values from Python's zlib.crc32
      {"data:image/png;base64,AAAA", "ba476328.png"},
      {"https://x.org/a/..", "b574bab7.png"},
      {"https://x.org/a/%2e%2E", "8f1fc11c.png"},
  };
  for (const auto& [url, name] : cases)
    EXPECT_EQ(OfflinePictureName(url), name) << url;
}

TEST_F(OfflineTest, PicturePlacesByFamilyAndKind) {
  // This file makes the "\images\local.png" case differ from "/images/a.png": a picture already in
  // the offline folder needs neither a mirror file nor a download.
  env_.writeFile("data/offline/cache/_/images/local.png", "x");
  struct Case {
    // "newsrc" is the link as seen from a listing page two folders below the mirror's root, "file"
    // the place below that root with backslashes, and "url" the address to fetch. An empty "file"
    // means the picture gets no place in the mirror.
    const char *code, *src, *newsrc, *file, *url;
  };
  // Pictures of the GC site share "img", while maps and foreign pictures go to "maps" and "inc",
  // in a folder named by the last character of the code: GC12345 gives "5". The code also starts
  // those file names, which keeps equal picture names of two caches apart. A map's n=P1 is added
  // to the name, n=LONG is not.
  const Case cases[] = {
      {"GC12345", "/images/a.png", "../../img/a.png", "img\\a.png",
       "https://www.geocaching.com/images/a.png"},
      {"GC12345", "\\images\\local.png", "/images/local.png", "", ""},
      {"OC1234A", "/images/a.png", "/images/a.png", "", ""},
      {"GC12345", "../sysimg/x.png", "../../img/x.png", "img\\x.png",
       "https://www.geocaching.com/sysimg/x.png"},
      {"WM1234", "../sysimg/x.png", "../sysimg/x.png", "", ""},
      {"GC12345", "hxmap://1/?c=50,14&n=P1&z=3", "../../maps/5/GC12345-1-P1.jpg", "maps\\5\\GC12345-1-P1.jpg",
       "hxmap://1/?c=50,14&n=P1&z=3"},
      {"GC12345", "hxmap://0/?c=50,14", "../../maps/5/GC12345-0.jpg", "maps\\5\\GC12345-0.jpg",
       "hxmap://0/?c=50,14"},
      {"GC12345", "hxmap://0/?n=LONG", "../../maps/5/GC12345-0.jpg", "maps\\5\\GC12345-0.jpg",
       "hxmap://0/?n=LONG"},
      {"OC1234A", "http://other.org/p/Pic", "../../inc/A/OC1234A-pic.jpg", "inc\\A\\OC1234A-pic.jpg",
       "http://other.org/p/Pic"},
      {"GC12345", "data:image/png;base64,AAAA", "../../inc/5/GC12345-ba476328.png",
       "inc\\5\\GC12345-ba476328.png", ""},
      {"GC12345", "https://x.org/a/..", "../../inc/5/GC12345-b574bab7.png", "inc\\5\\GC12345-b574bab7.png",
       "https://x.org/a/.."},
      // An address without scheme is fetched as the listing viewer shows it, over https.
      {"OC1234A", "//img.example.org/p/Pic.png", "../../inc/A/OC1234A-pic.png", "inc\\A\\OC1234A-pic.png",
       "https://img.example.org/p/Pic.png"},
      {"GC12345", "//www.geocaching.com/images/x.jpg", "../../img/x.jpg", "img\\x.jpg",
       "https://www.geocaching.com/images/x.jpg"},
      // The page's link names the file: a "#" or "%" of the name does not end or escape the link.
      {"OC1234A", "http://other.org/p/b%23c%2525.png#top", "../../inc/A/OC1234A-b%23c%2525.png%23top",
       "inc\\A\\OC1234A-b#c%25.png#top", "http://other.org/p/b%23c%2525.png#top"},
      {"OC1234A", "https://x.org/a/it's.png", "../../inc/A/OC1234A-it%27s.png", "inc\\A\\OC1234A-it's.png",
       "https://x.org/a/it's.png"},
      {"GC#8%1", "hxmap://0/?c=50,14", "../../maps/1/GC%238%251-0.jpg", "maps\\1\\GC#8%1-0.jpg",
       "hxmap://0/?c=50,14"},
      // A code that is no plain name gets no file of its own.
      {"GC1/..", "http://other.org/p/pic.jpg", "http://other.org/p/pic.jpg", "",
       "http://other.org/p/pic.jpg"},
      {"..", "hxmap://1/?n=P1", "hxmap://1/?n=P1", "", "hxmap://1/?n=P1"},
  };
  for (const Case& c : cases) {
    const TOfflinePicture p = DoProcessImages(c.src, *cache(c.code));
    EXPECT_EQ(p.newsrc, c.newsrc) << c.code << " " << c.src;
    EXPECT_EQ(p.file, c.file) << c.code << " " << c.src;
    EXPECT_EQ(p.url, c.url) << c.code << " " << c.src;
  }
}

TEST_F(OfflineTest, OnlyImageSourcesAreRewritten) {
  // The decoys are a "src=" inside an alt text, one outside any tag and one in a tag that merely
  // starts with "img".
  const std::string html =
      "<p><IMG alt=\"src=no\" SRC=\"x&amp;y.png\"> src=\"keep\" <img src=bare.gif/><imgx src=\"no\">"
      "<img\nwidth=1 src='q.png'></p>";
  // The brackets show exactly what the callback was given: the entity is already decoded, and an
  // unquoted value runs up to the ">", so it includes the slash. Existing quotes keep their kind;
  // a bare value gets double quotes.
  EXPECT_EQ(
      RewriteImageSources(html, [](const std::string& s) { return "[" + s + "]"; }),
      "<p><IMG alt=\"src=no\" SRC=\"[x&y.png]\"> src=\"keep\" <img src=\"[bare.gif/]\"><imgx src=\"no\">"
      "<img\nwidth=1 src='[q.png]'></p>");
  // Quoted values may hold a ">" or a "src=" of their own.
  EXPECT_EQ(
      RewriteImageSources("<img alt=\"a -> b\" title='x src=y' src=\"p.png\"><img title=\"x src=\" src=q>",
                          [](const std::string& s) { return "[" + s + "]"; }),
      "<img alt=\"a -> b\" title='x src=y' src=\"[p.png]\"><img title=\"x src=\" src=\"[q]\">");
}

TEST_F(OfflineTest, LetterPagesAndTables) {
  TOfflineIndex idx;
  add(idx, {{"GC1111A", "1st cache", "Bob", "0"},
            {"GC2222B", "Alpha", "Al", "1"},
            {"GC3333C", "Beta", "Zed", "2"},
            {"GC4444D",
             "\xC4\x8C"
             "ech",
             "Eve", "0"},
            {"GC55555", "Tom & <Jerry>", "<b>", "0"},
            {"GC66666", "Zulu", "Ann", "0"},
            {"GC77777", "zz top", "Ann", "0"},
            {"GC#8%1", "Aa", "Al", "0"},
            {"GC9'1", "Ab", "Al", "0"}});
  // Comes after the last Add and before the pages are generated from the same database.
  idx.Commit();
  GenIndex(idx.db(), "name", "Name Index", mirror_.string() + "/");
  const std::string a = read("index/nameindex_A.htm"), b = read("index/nameindex_B.htm"),
                    t = read("index/nameindex_T.htm"), z = read("index/nameindex_Z.htm");
  // Digits sort first and stay on "A"; the accented name stays on the page before it.
  EXPECT_NE(a.find(">1st cache</A>"), std::string::npos);
  // The status shows in the code column: 1 puts "-" before the code, and 2, as for Beta below,
  // puts "#" and strikes it out.
  EXPECT_NE(a.find("<td>-GC2222B</td>"), std::string::npos);
  EXPECT_NE(a.find("<A href=\"../cache/1/GC%238%251.htm\">Aa</A>"), std::string::npos);
  // An apostrophe of a code would end the click handler's string.
  EXPECT_NE(a.find("<td onclick=\"window.location.href='../cache/1/GC9%271.htm'\"><A "
                   "href=\"../cache/1/GC9%271.htm\">Ab</A>"),
            std::string::npos);
  EXPECT_NE(b.find("#<strike>GC3333C</strike>"), std::string::npos);
  EXPECT_NE(b.find("\xC4\x8C"
                   "ech"),
            std::string::npos);
  // Name and author are both escaped, so their angle brackets cannot open a tag in the page.
  EXPECT_NE(t.find(">Tom &amp; &lt;Jerry&gt;</A> <font size=\"-2\">(&lt;b&gt;)</font>"), std::string::npos);
  // Upper and lower case share a page, so "zz top" lands beside "Zulu".
  EXPECT_NE(z.find("zz top"), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(mirror_ / "index") == fs::directory_iterator(), false);
  int pages = 0;
  for (const auto& e : fs::directory_iterator(mirror_ / "index"))
    pages += e.path().filename().string().rfind("nameindex_", 0) == 0;
  // The underscore in the prefix leaves out the table nameindex.htm. The pages are A, B, T and Z,
  // so a letter without caches gets no page.
  EXPECT_EQ(pages, 4);
  const std::string table = read("index/nameindex.htm");
  // A table cell shows the first and last name of its page. Page A sorts as 1st cache, Aa, Ab,
  // Alpha, so the two in the middle are left out.
  EXPECT_NE(
      table.find("<td onclick=\"window.location.href='nameindex_A.htm'\"><A href=\"nameindex_A.htm\">\r\n"
                 "1st cache<br>\r\n...<br>\r\nAlpha\r\n</A></td>"),
      std::string::npos);
  EXPECT_NE(table.find(
                "<td><b>Z</b></td>\r\n<td><A href=\"nameindex_Z.htm\">\r\nZulu<br>\r\n...<br>\r\nzz top\r\n"),
            std::string::npos);
  EXPECT_EQ(table.find("onclick=\"window.location.href='nameindex_Z.htm'"), std::string::npos);

  // By code: the caches ending in a digit come first, on the page "A".
  GenIndex(idx.db(), "split", "ID Index", mirror_.string() + "/");
  const std::string sa = read("index/splitindex_A.htm");
  // Sorting goes by the last character of the code: the "5" of GC55555 comes before the "A" of
  // GC1111A, although the whole codes would sort the other way.
  EXPECT_LT(sa.find("GC55555"), sa.find("GC1111A"));
  EXPECT_TRUE(fs::exists(mirror_ / "index/splitindex_D.htm"));

  std::vector<std::string> master;
  GenMasterIndex(master, idx.db());
  // Nine rows were added above. The index is not checked, so the list must hold at least 16 lines.
  EXPECT_EQ(master[15], "Cache count: 9");
}

TEST_F(OfflineTest, EmptyIndexStillGivesTheTableAndPageA) {
  TOfflineIndex idx;
  idx.Commit();
  // Each kind of index must cope with no rows at all and still write its two files.
  for (const char* kind : {"name", "author", "split"}) {
    GenIndex(idx.db(), kind, "T", mirror_.string() + "/");
    EXPECT_TRUE(fs::exists(mirror_ / "index" / (std::string(kind) + "index.htm"))) << kind;
    EXPECT_TRUE(fs::exists(mirror_ / "index" / (std::string(kind) + "index_A.htm"))) << kind;
  }
  std::vector<std::string> master;
  GenMasterIndex(master, idx.db());
  EXPECT_EQ(master[15], "Cache count: 0");
}

TEST_F(OfflineTest, HelpProject) {
  std::vector<std::string> lines;
  GenHHP(lines);
  SaveLines(lines, mirror_ / "harlix.hhp");
  EXPECT_EQ(read("harlix.hhp"),
            "[OPTIONS]\r\nCompatibility=1.0\r\nCompiled file=harlix.chm\r\nDefault topic=index.htm\r\n"
            "Display compile progress=Yes\r\nEnhanced decompilation=Yes\r\nLanguage=0x405 \xC4\x8C"
            "e\xC5\xA1tina\r\nTitle=Harlix\r\n\r\n[FILES]\r\nindex.htm\r\n\r\n[INFOTYPES]\r\n");
  // The Windows path names no file here, so the command falls back to chmcmd and keeps only the
  // project's path.
  EXPECT_EQ(HelpCompilerCommand("c:\\Program Files\\HTML Help Workshop\\hhc.exe", "/m/harlix.hhp"),
            (std::vector<std::string>{"chmcmd", "/m/harlix.hhp"}));
  // An empty file is enough, as the command is only put together here and not run.
  const std::string own = env_.writeFile("bin/hhc", "").string();
  EXPECT_EQ(HelpCompilerCommand(own, "/m/p.hhp"), (std::vector<std::string>{own, "/m/p.hhp"}));
}

TEST_F(OfflineTest, EraseTakesOnlyTheMirrorsEntries) {
  // Four of these belong to a mirror: the start page, the cache and img folders and the compiled
  // help. The notes and the photos stand for a user's own files in the same folder.
  for (const char* f : {"mirror/index.htm", "mirror/cache/5/GC12345.htm", "mirror/img/a.jpg",
                        "mirror/harlix.chm", "mirror/notes.txt", "mirror/photos/me.jpg"})
    env_.writeFile(f, "x");
  EraseMirror(mirror_);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(mirror_))
    left.push_back(fs::relative(e.path(), mirror_).string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "photos", "photos/me.jpg"}));

  // A name that a mirror would also hold, so an erase that went ahead in the data folder would
  // take it.
  env_.writeFile("data/index.htm", "x");
  // The last entry is the data folder spelled with a detour through "..", so comparing the paths
  // as plain text would not catch it.
  for (const fs::path& bad : {fs::path("/"), env_.home(), fs::path(DataDir()),
                              fs::path(DataDir()).parent_path(), fs::path(DataDir()) / ".." / "data"}) {
    EXPECT_THROW(EraseMirror(bad), EMirrorFolder) << bad;
  }
  // The refusal has to come before anything is deleted, not halfway through.
  EXPECT_TRUE(fs::exists(fs::path(DataDir()) / "index.htm"));
}

TEST_F(OfflineTest, FolderSyncCopiesAndKeeps) {
  env_.writeFile("data/offline/img/new.jpg", "new");
  // Size decides: "longer" has 6 bytes against the 3 of "old" and is copied, while "abc" and "xyz"
  // both have 3, so the mirror's file stays.
  env_.writeFile("data/offline/img/changed.jpg", "longer");
  env_.writeFile("data/offline/img/same.jpg", "abc");
  env_.writeFile("mirror/img/changed.jpg", "old");
  env_.writeFile("mirror/img/same.jpg", "xyz");
  // Exists only in the mirror; the copy adds and replaces files but does not remove extra ones.
  env_.writeFile("mirror/img/downloaded.jpg", "run");
  CopyNewFiles(fs::path(DataDir()) / "offline/img", mirror_ / "img");
  EXPECT_EQ(read("img/new.jpg"), "new");
  EXPECT_EQ(read("img/changed.jpg"), "longer");
  EXPECT_EQ(read("img/same.jpg"), "xyz");  // same size: left alone
  EXPECT_EQ(read("img/downloaded.jpg"), "run");
  // A source folder that does not exist must be accepted quietly; an exception here would fail the
  // test.
  CopyNewFiles(fs::path(DataDir()) / "offline/missing", mirror_ / "img");
}

}  // namespace
}  // namespace hx
