/*
 * Checks the map page from installation to opening, mostly by reading back the files that the
 * calls leave in the hxmap folder under DataDir(). The tests that touch files first create a
 * test::ServerEnv; what they write below its "data/" path is what the code under test finds under
 * DataDir(). InstallMapPage takes a leaflet folder as its source, so script, stylesheet and image
 * are put there before the call. The address test compares strings only and needs no environment.
 */
#include "presentation/server/mappage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/configrec.h"
#include "core/env/registry.h"
#include "tests/presentation/server/serverfixture.h"
#include "tests/support/fulldisk.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

TEST(MapPage, InstallsMissingFilesAndKeepsTheUsersOwn) {
  test::ServerEnv s;
  const fs::path leaflet = s.env.path("leaflet");
  s.env.writeFile("leaflet/leaflet.js", "var L = {};");
  s.env.writeFile("leaflet/leaflet.css", ".x{}");
  s.env.writeFile("leaflet/images/marker-icon.png", "png");
  // Written before the install, with content that a fresh copy would not have, so finding "mine"
  // afterwards proves the file was not replaced.
  s.env.writeFile("data/hxmap/hxmap.css", "mine");
  ASSERT_TRUE(InstallMapPage(leaflet.string()));
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  EXPECT_NE(test::ReadFileBytes(dir / "hxmap.html").find("lfmapdef.js"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "hxmap.js"));
  EXPECT_EQ(test::ReadFileBytes(dir / "hxmap.css"), "mine");
  EXPECT_EQ(test::ReadFileBytes(dir / "leaflet" / "leaflet.js"), "var L = {};");
  EXPECT_EQ(test::ReadFileBytes(dir / "leaflet" / "images" / "marker-icon.png"), "png");
  EXPECT_FALSE(InstallMapPage(s.env.path("nowhere").string()));
}

// A write that fails half-way (a full disk) leaves no cut file behind, which a later start would keep as the
// user's own: the next start writes the files whole.
TEST(MapPage, AFailedInstallIsCompletedByTheNext) {
  test::ServerEnv s;
  const fs::path leaflet = s.env.path("leaflet");
  s.env.writeFile("leaflet/leaflet.js", "var L = {};");
  s.env.writeFile("leaflet/leaflet.css", ".x{}");
  s.env.writeFile("leaflet/images/marker-icon.png", "png-bytes");
  {
    // The full disk lasts until the end of this block, so the second install below can write
    // again.
    test::ScopedFullDisk full;
    EXPECT_FALSE(InstallMapPage(leaflet.string()));
  }
  ASSERT_TRUE(InstallMapPage(leaflet.string()));
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  EXPECT_NE(test::ReadFileBytes(dir / "hxmap.html").find("lfmapdef.js"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(dir / "leaflet" / "leaflet.js"), "var L = {};");
  EXPECT_EQ(test::ReadFileBytes(dir / "leaflet" / "images" / "marker-icon.png"), "png-bytes");
}

// The page's scripts up to the plugin loader, run under node with a stub document: a plugin file in the
// plugin folder is asked for and its init runs once the file is there (the loader's loadjs is the page's
// own).
TEST(MapPage, ThePluginLoaderFindsItsLoadFunctionOnThePage) {
  if (std::system("command -v node >/dev/null 2>&1") != 0)
    FAIL() << "node is not installed (scripts/packages.txt lists nodejs)";
  test::ServerEnv s;
  s.env.writeFile("leaflet/leaflet.js", "var L = {};");
  s.env.writeFile("leaflet/leaflet.css", ".x{}");
  s.env.writeFile("leaflet/images/marker-icon.png", "png");
  ASSERT_TRUE(InstallMapPage(s.env.path("leaflet").string()));
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  // An empty file is enough: the loader goes by the file name, and the init function is defined in
  // the script put together below.
  s.env.writeFile("data/hxmap/plugin/ruler.hxm.js", "");
  GenHXMstub((dir / "hxmstub.js").string());

  const std::string html = test::ReadFileBytes(dir / "hxmap.html");
  std::string inline_;
  const size_t stub = html.find("<script src=\"hxmstub.js\">");
  ASSERT_NE(stub, std::string::npos);
  // Collects only inline scripts ahead of the stub's tag, since a tag with a src does not match
  // "<script>". The 8 is the length of that tag, skipped at the start and taken off the length.
  for (size_t at = html.find("<script>"); at != std::string::npos && at < stub;
       at = html.find("<script>", at + 1))
    inline_ += html.substr(at + 8, html.find("</script>", at) - at - 8) + "\n";
  // The stub document only records the elements appended to the head. Nothing loads by itself, so
  // onload is called by hand to stand for the arrived file.
  const std::string js =
      "var asked = [];\n"
      "var document = { head: { appendChild: function (e) { asked.push(e); } },\n"
      "  createElement: function () { return {}; } };\n"
      "var window = this;\n" +
      inline_ + test::ReadFileBytes(dir / "hxmstub.js") +
      "\nfunction ruler_hxm_init() { console.log('init'); }\n"
      "console.log(asked.length + ' ' + asked[0].src);\nasked[0].onload();\n";
  s.env.writeFile("page.js", js);
  const fs::path out = s.env.path("page.out");
  // Error output goes to the same file, so a failing script shows its message in the assertion.
  ASSERT_EQ(std::system(("node " + s.env.path("page.js").string() + " > " + out.string() + " 2>&1").c_str()),
            0)
      << test::ReadFileBytes(out);
  EXPECT_EQ(test::ReadFileBytes(out), "1 plugin/ruler.hxm.js\ninit\n");
}

TEST(MapPage, AddressCarriesTheReferencePointEncoded) {
  // The name is escaped byte by byte in UTF-8: the two bytes C4 8D become %C4%8D, the blank %20
  // and the ampersand %26, which would otherwise start a new parameter.
  EXPECT_EQ(CacheMapUrl(54545, 50.5, -14.25, "Doma \xC4\x8D. 1&2", true),
            "http://localhost:54545/hxmap/hxmap.html?lat=50.5&lon=-14.25&name=Doma%20%C4%8D.%201%262&list=1");
  EXPECT_EQ(CacheMapUrl(54547, 1, 2, "", false), "http://localhost:54547/hxmap/hxmap.html?lat=1&lon=2&name=");
}

TEST(MapPage, CacheMapWritesTheScriptsAndStartsTheBrowser) {
  test::ServerEnv s;
  TConfigRec rec;
  // A program that exits at once with success stands in for the browser, so no window opens.
  rec.webbrowser = "/bin/true";
  ScopedConfigRec config(&rec);
  EXPECT_TRUE(CacheMapExecute(54545, 1, 2, "x", false));
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  EXPECT_NE(test::ReadFileBytes(dir / "lfmapdef.js").find("var hxkey = '" + s.key + "';"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "hxmstub.js"));
}

}  // namespace
}  // namespace hx
