/*
 * Checks how a listing page is made fit to show and how its offline copy is kept. The text tests
 * pass small HTML strings through the rewriters and compare whole results, so a changed byte
 * anywhere fails them. Picture addresses taken out of a page by index are expanded in a separate
 * step, against the folder of the offline page and the cache's family. The file tests work in a
 * temporary folder and cover the write, keep and refuse outcomes.
 */
#include "presentation/listingview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

TEST(ListingViewTest, BorderStylesInAnyCase) {
  EXPECT_EQ(ListingViewText("a 1px DOTTED red; b 2px Dashed; c dotted;x dotted"),
            "a 1px _dotted red; b 2px _dashed; c _dotted;x _dotted");
  // The word must start on its own: here "dotted" follows "un", so the text stays as it is.
  EXPECT_EQ(ListingViewText("undotted"), "undotted");
}

// Picture addresses go to the handler by index; the rest of the page stays byte for byte.
TEST(ListingViewTest, RedirectPictures) {
  std::vector<std::string> written;
  const std::string html =
      "<p class=x>a < b</p><IMG alt=\"k\" SRC = 'http://h/a.jpg?x=1&amp;y=2' width=5>"
      "<img src=..\\..\\pic\\b.gif><!-- <img src=\"c.gif\"> --><td background=\"bg.png\">"
      "<input type=image src=\"/btn.png\"><a href=\"x.htm\" src=\"no\">l</a><img alt=\"none\">"
      "<iframe src='http://h/f'></iframe><object data=x.swf>";
  // The number is the position in the list: four pictures give p:0 to p:3. The commented image,
  // the link's src and the image without a src take no number. Frames and objects become
  // about:blank and are not listed.
  const std::string out = RedirectPictures(html, "p:", written);
  EXPECT_EQ(out,
            "<p class=x>a < b</p><IMG alt=\"k\" SRC=\"p:0\" width=5>"
            "<img src=\"p:1\"><!-- <img src=\"c.gif\"> --><td background=\"p:2\">"
            "<input type=image src=\"p:3\"><a href=\"x.htm\" src=\"no\">l</a><img alt=\"none\">"
            "<iframe src=\"about:blank\"></iframe><object data=\"about:blank\">");
  // Entities are decoded on the way out, so "&amp;amp;" arrives as a plain ampersand, while
  // backslashes stay as written.
  EXPECT_EQ(written,
            (std::vector<std::string>{"http://h/a.jpg?x=1&y=2", "..\\..\\pic\\b.gif", "bg.png", "/btn.png"}));
  // A tag cut off at the end of the page.
  written.clear();
  EXPECT_EQ(RedirectPictures("<img src=\"a", "p:", written), "<img src=\"p:0\"");
  EXPECT_EQ(written, std::vector<std::string>{"a"});
}

TEST(ListingViewTest, ExpandPictureAddress) {
  struct Case {
    const char* written;
    const char* family;
    const char* expanded;
  } cases[] = {
      {"http://h/a.jpg", "GC", "http://h/a.jpg"},
      {"hxmap://0/CZ?c=1", "GC", "hxmap://0/CZ?c=1"},
      {"data:image/png;base64,AA", "OC", "data:image/png;base64,AA"},
      {"/images/x.gif", "GC", "https://www.geocaching.com/images/x.gif"},
      {"/images/x.gif", "OC", "/images/x.gif"},
      {"//img.example/x.gif", "OC", "https://img.example/x.gif"},
      {"..\\..\\pic\\b.gif", "GC", "/d/offline/pic/b.gif"},
      {"c.gif", "GC", "/d/offline/cache/_/c.gif"},
  };
  // Only a path from the site root depends on the family. Relative ones start at the given folder:
  // two steps up from /d/offline/cache/_ is /d/offline, which gives /d/offline/pic/b.gif.
  for (const Case& c : cases)
    EXPECT_EQ(ExpandPictureAddress(c.written, "/d/offline/cache/_", c.family), c.expanded) << c.written;
}

// A code from outside becomes one plain file name inside offline/cache; nothing is written elsewhere.
TEST(ListingViewTest, OfflineFileOfHostileCodes) {
  struct Case {
    const char* code;
    const char* file;
  } cases[] = {
      {"GC1ABC", "/d/offline/cache/C/GC1ABC.htm"},
      {"../../x", "/d/offline/cache/x/.._.._x.htm"},
      {"a/b\\c", "/d/offline/cache/c/a_b_c.htm"},
      {"..", ""},
      {"", ""},
  };
  // The last character of the code names the folder, and slashes of both kinds turn into
  // underscores. An empty result means that the code gives no usable name.
  for (const Case& c : cases)
    EXPECT_EQ(OfflineListingFile("/d", c.code), c.file) << c.code;
}

TEST(ListingViewTest, OfflineCopyWrittenOnceKeptAtSameSize) {
  TempEnv env;
  const std::string data = env.root().string();
  const fs::path file = env.root() / "offline" / "cache" / "1" / "GC1.htm";
  EXPECT_EQ(WriteOfflineListing(data, "GC1", "<html>one</html>"), TOfflineCopy::Written);
  EXPECT_EQ(ReadFileBytes(file), "<html>one</html>");
  // "one" and "two" make pages of equal length, so the old text stays; "three" is longer and
  // replaces it.
  EXPECT_EQ(WriteOfflineListing(data, "GC1", "<html>two</html>"), TOfflineCopy::Kept);
  EXPECT_EQ(ReadFileBytes(file), "<html>one</html>");
  EXPECT_EQ(WriteOfflineListing(data, "GC1", "<html>three</html>"), TOfflineCopy::Written);
  EXPECT_EQ(ReadFileBytes(file), "<html>three</html>");
  EXPECT_EQ(WriteOfflineListing(data, "..", "x"), TOfflineCopy::NoName);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // A folder where the file belongs: the failure is reported, not swallowed.
  fs::create_directories(env.root() / "offline" / "cache" / "2" / "GC2.htm");
  EXPECT_THROW(WriteOfflineListing(data, "GC2", "x"), std::runtime_error);
}

TEST(ListingViewTest, LinkedFilesThatMayOpen) {
  TempEnv env;
  const std::string doc = env.writeFile("a.txt", "x").string();
  const std::string script = env.writeFile("b.SH", "x").string();
  // The name is harmless, but the execute bits set next are enough to refuse it.
  const std::string marked = env.writeFile("c.txt", "x").string();
  ::chmod(marked.c_str(), 0755);
  EXPECT_TRUE(MayOpenLinkedFile(doc));
  EXPECT_FALSE(MayOpenLinkedFile(script));
  EXPECT_FALSE(MayOpenLinkedFile(marked));
  EXPECT_FALSE(MayOpenLinkedFile(env.root().string()));
  EXPECT_FALSE(MayOpenLinkedFile((env.root() / "missing.txt").string()));
}

}  // namespace
}  // namespace hx::test
