/*
 * Runs the import of single files, archives and folders, and the marking of the work list, on
 * small inputs that the tests mostly build themselves. The helpers at the top write GPX text and
 * zip archives in memory, set file times and read a cache's name back from the database. A test
 * usually puts files into its own folder, calls one entry point and then looks at the rows, at the
 * counts and lines kept in InfoForm(), and at the files left behind. InfoForm(), the recorded
 * messages and CacheDB carry over from one call to the next within a test, so a test with several
 * runs clears what it counts afresh or expects the sum. The busy double's refCnt must be back at 0
 * once an action has ended.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/base/importlist.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/geo/vocabulary.h"
#include "core/util/dates.h"
#include "model/listfiles.h"
#include "model/worklist.h"
#include "tests/services/import/import_fixture.h"
#include "tests/support/fulldisk.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// One entry for zipBytes. The default time matters to the folder tests: 2021 lies between the 2020
// and 2022 they give to loose files, so an entry left at its default is newer than the one and
// older than the other.
struct ZipEntry {
  std::string name;
  std::string content;
  std::string linkTarget;      // non-empty: a symbolic link
  int64_t mtime = 1609459200;  // 2021-01-01
};

// Builds a zip in memory, so its bytes can be written to disk or serve as the content of an entry
// in another zip, which is how the nested archives are made. Entries keep the given order, and
// their names go in as they are, "../" included.
std::string zipBytes(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        // libarchive takes the returned number as the bytes consumed, so returning n says that the
        // whole block was taken over.
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_mtime(en, e.mtime, 0);
    // A link entry has a target but no data, so its content field is ignored.
    if (!e.linkTarget.empty()) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.linkTarget.c_str());
      archive_entry_set_perm(en, 0777);
      archive_write_header(a, en);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      // The size is part of the entry's header, so it has to be set before archive_write_header.
      archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
      archive_write_header(a, en);
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(en);
  }
  // Closing writes the zip's central directory through the callback, so the string is a complete
  // archive only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The smallest GPX the tests need: one point with code and name. Both are inserted without
// escaping, so they must not hold characters that are markup in XML.
std::string cacheGpx(const std::string& code, const std::string& name) {
  return "<gpx><wpt lat=\"50\" lon=\"14\"><name>" + code + "</name><urlname>" + name +
         "</urlname><sym>Geocache</sym></wpt></gpx>";
}

// Reads through a new TGeo each time, so nothing of an earlier cache can show. A key of 0 means
// that no such cache is stored; "(none)" keeps that apart from a stored cache with an empty name.
std::string nameOf(const std::string& code) {
  TGeo g;
  g.LoadByGC(code);
  return g.Key() ? g.Name() : std::string("(none)");
}

// Sets the time to the start of 1 January of that year in UTC. It goes through from_sys because
// last_write_time takes the file clock, whose epoch may differ from the system clock's.
void setTime(const fs::path& p, int year) {
  using namespace std::chrono;
  system_clock::time_point sys = sys_days(std::chrono::year(year) / 1 / 1);
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(sys));
}

// Compares whole lines; a line that merely contains the text does not count.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ----- real files ------------------------------------------------------------------------------------------

TEST_F(ImportTest, GpsbabelPocketQueriesImportWithTheirFields) {
  // Both files are imported before the first check, so the totals in InfoForm() further down cover
  // the two together.
  ImportFile(fixture("GC7FA4.gpx").string());
  ImportFile(fixture("GCGCA8.gpx").string());
  EXPECT_TRUE(messages.calls.empty());
  TGeo g;
  g.LoadByGC("GC7FA4");
  ASSERT_NE(g.Key(), 0);
  EXPECT_EQ(g.Name(), "Points géodésiques du Québec");
  EXPECT_EQ(g.Author(), "Sverdrup2");
  // The expected type goes through the same normalization as an imported one, so the check does
  // not depend on the spelling that NormalizeCacheType chooses.
  EXPECT_EQ(g.CacheType(), NormalizeCacheType("Locationless (Reverse) Cache"));
  EXPECT_EQ(g.CacheStatus(), 0);
  EXPECT_EQ(g.CacheID(), "32676");
  EXPECT_EQ(g.OwnerID(), "6293");
  EXPECT_EQ(g.Country(), "Canada");
  EXPECT_EQ(g.Lat(), "46.1333333333333");
  EXPECT_EQ(geodate(g.Hidden()), "20020815");
  EXPECT_EQ(g.Logs().Count(), 5);
  EXPECT_EQ(tags("GC7FA4", "PocketQuery"), "Cache Listing Generated from Geocaching.com");
  EXPECT_EQ(tags("GC7FA4", "import"), "GC7FA4.gpx");
  EXPECT_NE(g.LongDescription().find("<P>"), std::string::npos);

  TGeo r;
  r.LoadByGC("GCGCA8");
  EXPECT_EQ(r.Name(), "Oozy rat in a sanitary zoo");
  EXPECT_EQ(r.Author(), "robertlipe");
  EXPECT_EQ(r.CacheType(), "Unknown Cache");
  EXPECT_EQ(r.CacheStatus(), 2);
  EXPECT_EQ(r.Difficulty(), "3");
  EXPECT_EQ(r.Terrain(), "2");
  EXPECT_EQ(r.State(), "Tennessee");
  // The counter spans both imports: 5 logs of the first file and 25 of this one make 30.
  EXPECT_EQ(InfoForm().logcount, 30);
  // The first cache kept its 5 logs, so every deleted log belongs to this cache, and the rows left
  // must be 25 less the deletions.
  EXPECT_EQ(r.Logs().Count(), 25 - InfoForm().logcountdel);
  EXPECT_GT(InfoForm().logcountdel, 0);  // pruned to the settings' five plus the important ones
}

TEST_F(ImportTest, GpsbabelPlainGpxAndLocFiles) {
  ImportFile(fixture("geocaching.gpx").string());
  EXPECT_EQ(InfoForm().gccount, 9);
  TGeo g;
  g.LoadByGC("GCEBB");
  EXPECT_EQ(g.Name(), "Cache Details");  // urlname names a point without cache element
  EXPECT_EQ(g.Lat(), "35.972033333");

  // With the counters cleared, 18 is the sum of the two loc files alone. None of them is new,
  // because the GPX import above already stored their codes.
  InfoForm().Clear();
  ImportFile(fixture("gl.loc").string());
  ImportFile(fixture("geocaching.loc").string());
  EXPECT_EQ(InfoForm().gccount, 18);
  EXPECT_EQ(InfoForm().gccountadd, 0);
  g.LoadByGC("GC1A37");
  EXPECT_EQ(g.Name(), "The Troll");
  EXPECT_EQ(g.Author(), "a182pilot & Family");
  g.LoadByGC("GC317A");
  EXPECT_EQ(g.Name(), "GittyUp");
  EXPECT_EQ(g.Author(), "JoGPS / Warner Parks");
  EXPECT_EQ(g.Lat(), "36.0575") << "the second file wins";
}

TEST_F(ImportTest, LocNameSplitsOnlyAtAWholeWordBy) {
  // Four points for four cases: a name with "by" inside a word, a name with a separate "by", a
  // waymark, and a type that is not imported. The second also writes its type in lower case with
  // the kind after the bar.
  importText("x.loc", R"(<loc version="1.0">
    <waypoint><name id="GC1111"><![CDATA[Ruby Falls]]></name><coord lat="1" lon="2"/><type>Geocache</type>
      <container>2</container></waypoint>
    <waypoint><name id="GC2222">Old Mill by Jan Novak</name><coord lat="1" lon="2"/><type>geocache|Multi-cache</type>
      <difficulty>2</difficulty></waypoint>
    <waypoint><name id="WM1234">Statue</name><coord lat="1" lon="2"/><type>waymark</type></waypoint>
    <waypoint><name id="GC3333">Other</name><coord lat="1" lon="2"/><type>unknown</type></waypoint>
  </loc>)");
  TGeo g;
  g.LoadByGC("GC1111");
  // "Ruby Falls" contains "by " at the end of its first word. A split without a check for the
  // blank before it would give "Ru" and "Falls"; instead the name stays whole and the author
  // becomes "Unknown".
  EXPECT_EQ(g.Name(), "Ruby Falls");
  EXPECT_EQ(g.Author(), "Unknown");
  EXPECT_EQ(g.Size(), "Micro");
  EXPECT_EQ(g.CacheStatus(), 3);
  g.LoadByGC("GC2222");
  EXPECT_EQ(g.Name(), "Old Mill");
  EXPECT_EQ(g.Author(), "Jan Novak");
  EXPECT_EQ(g.CacheType(), "Multi-cache");
  g.LoadByGC("WM1234");
  // A waymark has no container element, and its size comes from its type.
  EXPECT_EQ(g.Size(), "Virtual");
  EXPECT_EQ(g.CacheStatus(), 0);
  EXPECT_EQ(nameOf("GC3333"), "(none)");
}

// ----- dispatch and failures -------------------------------------------------------------------------------

TEST_F(ImportTest, UnknownExtensionIsOnlyCountedAndTimed) {
  importText("photo.JPG", "jpeg");
  // The extension is matched without regard to case, so this file is imported, while the one above
  // is not although it is counted.
  importText("UPPER.GPX", cacheGpx("GC9999", "Upper"));
  EXPECT_EQ(InfoForm().FileCount, 2);
  // The duration comes as the second line already, whereas a file of a known kind has its name and
  // type lines before it.
  EXPECT_EQ(InfoForm().Details[1], "Duration: 0.0s<p>");
  EXPECT_EQ(nameOf("GC9999"), "Upper");
}

TEST_F(ImportTest, GpxRootFoundBelowAnotherElementAndWindows1250Declared) {
  // In windows-1250 the byte E1 is á and 9A is š. Neither is valid UTF-8 where it stands, so the
  // name can only come out right when the bytes are not read as UTF-8.
  importText("w.gpx",
             "<?xml version=\"1.0\" encoding=\"windows-1250\"?><wrap><gpx><wpt lat=\"1\" lon=\"2\">"
             "<name>GC7777</name><urlname>Sk\xE1la \x9Amoulo</urlname></wpt></gpx></wrap>");
  EXPECT_EQ(nameOf("GC7777"), "Skála šmoulo");
}

// Error boxes that keep the user a while.
constexpr int64_t kBoxMs = 1000;
// Sleeps before it records the call, as a box does that returns only when the user closes it. The
// error of the import arrives in this object, not in the fixture's messages, so the test asks this
// one for it.
struct SlowBoxes : RecordingMessages {
  void MyErrorMessage(const std::string& text) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(kBoxMs));
    RecordingMessages::MyErrorMessage(text);
  }
};

TEST_F(ImportTest, DetailLinesOfEachKindOfFile) {
  SlowBoxes boxes;
  // Taken before the first import, so the time measured later covers all four imports and the box.
  const auto start = std::chrono::steady_clock::now();
  importText("bad.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>GC1</name><urlna");
  importText("notes.txt", "GC12345,2020-05-01T10:20Z,Found it,\"nice\"\n");
  importText("points.loc",
             R"(<loc><waypoint><name id="GC2222"><![CDATA[Old Mill]]></name><coord lat="1" lon="2"/>)"
             R"(<type>Geocache</type></waypoint></loc>)");
  const fs::path zip = importText("pack.zip", zipBytes({{"inner.gpx", cacheGpx("GC4444", "Inner")}}));
  ASSERT_EQ(boxes.named("MyErrorMessage").size(), 1u);

  // The durations apart: the box's time is not import time. Compared with the time that passed, not with a
  // fixed bound, so that a slow machine does not fail it.
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::vector<std::string> lines;
  std::vector<double> durations;
  // Separates the durations, which vary, from the lines, which can be compared exactly. A marker
  // stays in place of each duration, so the comparison still checks where it stands.
  for (size_t i = 1; i < InfoForm().Details.size(); ++i) {
    const std::string& d = InfoForm().Details[i];
    if (d.rfind("Duration: ", 0) == 0) {
      // Ten characters are the length of "Duration: ". stod stops at the first character that is
      // no part of a number, so "0.0s<p>" gives 0.0.
      durations.push_back(std::stod(d.substr(10)));
      lines.push_back("Duration");
    } else {
      lines.push_back(d);
    }
  }
  // Guards the index used below: the error is the fourth line, after the empty line, the name and
  // the type.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[3].rfind("File \"bad.gpx\" cannot be imported, because:<br>", 0), 0u) << lines[3];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 4), "<br>") << "the duration goes on a line of its own";
  // The reason inside the message is the parser's wording. Only its beginning and end are checked,
  // and then a fixed word takes its place for the comparison of the whole list.
  lines[3] = "error";
  // The failed file has no OK line. The lines of the inner file stand between the blockquote tags,
  // and the archive's own OK and duration follow after them. The archive appears with its full
  // path, the files with their plain names.
  const std::vector<std::string> expected = {"",
                                             "Name: <b>bad.gpx</b><br>",
                                             "Type: XML<br>",
                                             "error",
                                             "Duration",
                                             "",
                                             "Name: <b>notes.txt</b><br>",
                                             "Type: TXT<br>",
                                             "<b>OK</b><br>",
                                             "Duration",
                                             "",
                                             "Name: <b>points.loc</b><br>",
                                             "Type: XML<br>",
                                             "<b>OK</b><br>",
                                             "Duration",
                                             "",
                                             "Name: <b>" + zip.string() + "</b><br>",
                                             "Type: archive<br>",
                                             "<blockquote>",
                                             "",
                                             "Name: <b>inner.gpx</b><br>",
                                             "Type: XML<br>",
                                             "<b>OK</b><br>",
                                             "Duration",
                                             "</blockquote>",
                                             "<b>OK</b><br>",
                                             "Duration"};
  EXPECT_EQ(lines, expected);
  ASSERT_FALSE(durations.empty());
  // With 1300 ms passed, the limit is (1300 - 1000) / 1000 + 0.1 = 0.4 s, while a duration that
  // included the box would be at least 1.0 s.
  EXPECT_LT(durations[0], (elapsed - kBoxMs) / 1000.0 + 0.1) << "bad.gpx";
  // The same for the whole run, in milliseconds and with 200 ms of leeway: 1300 ms passed allow
  // less than 500.
  EXPECT_LT(InfoForm().ImportMs(InfoTick()), elapsed - kBoxMs + 200);
  // The four files given and the one inside the archive; an archive and its content are counted
  // separately.
  EXPECT_EQ(InfoForm().FileCount, 5);
  EXPECT_EQ(tags("GC12345", "fieldnote"), "nice");
}

// A faulty file and what remains of it. The flag tells whether the complete cache GC1000 at its
// beginning is stored in spite of the fault behind it; it is false where the file has no such
// cache or cannot be decoded at all.
struct Malformed {
  const char* label;
  std::string bytes;
  bool firstCacheStays;
};

TEST_F(ImportTest, MalformedFileIsReportedAndTheNextFileImported) {
  const std::string good = "<gpx><wpt lat=\"1\" lon=\"2\"><name>GC1000</name><urlname>First</urlname></wpt>";
  // Ten thousand elements opened one inside the other and never closed, after one complete cache.
  std::string deep = good;
  for (int i = 0; i < 10000; ++i)
    deep += "<x>";
  // The UTF-16 text needs its length given, since it contains zero bytes: two for the mark and two
  // for each of five characters make 12. Its root element is never closed, so it is malformed even
  // when decoded correctly. The huge text is a single run of 33 MB.
  const std::vector<Malformed> cases = {
      {"truncated", good + "<wpt lat=\"1\" lon=\"2\"><name>GC1001</name><urlna", true},
      {"utf16", std::string("\xFF\xFE<\0g\0p\0x\0>\0", 12), false},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>" + good + "</gpx>", false},
      {"invalid utf-8",
       good + "<wpt lat=\"1\" lon=\"2\"><name>GC1001</name><urlname>\xFF\xFE</urlname></wpt></gpx>", true},
      {"huge text", good + "<wpt><desc>" + std::string(33u << 20, 'a') + "</desc></wpt></gpx>", true},
      {"deep", deep, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both codes come again in each case, so rows, counters and messages of the previous case
    // would otherwise satisfy or spoil the checks.
    CacheDB->ExecSQL("DELETE FROM geocache");
    InfoForm().Clear();
    messages.calls.clear();
    fs::path dir = env_.path(std::string("dir-") + c.label);
    fs::create_directories(dir);
    env_.writeFile(std::string("dir-") + c.label + "/a.gpx", c.bytes);
    env_.writeFile(std::string("dir-") + c.label + "/b.gpx", cacheGpx("GC2000", "Next"));
    // The folder is imported inside an outer savepoint, as the import action does it. The Commit
    // must find that savepoint still there after the failure, and afterwards no transaction may be
    // open.
    CacheDB->Start("dataimport");
    ImportDir(dir.string());
    CacheDB->Commit("dataimport");
    EXPECT_FALSE(CacheDB->InTransaction());
    EXPECT_TRUE(hasLine(InfoForm().FileList, "#a.gpx: Error"));
    ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
    EXPECT_NE(messages.calls[0].find("File \"a.gpx\" cannot be imported, because:"), std::string::npos);
    // GC1000 shows what is kept of the faulty file, GC2000 in b.gpx that the run went on to the
    // next one.
    EXPECT_EQ(nameOf("GC1000"), c.firstCacheStays ? "First" : "(none)");
    EXPECT_EQ(nameOf("GC2000"), "Next");
    // ErrList holds the bare file name, while FileList has the line with "#" and the reason.
    EXPECT_EQ(InfoForm().ErrList, std::vector<std::string>{"a.gpx"});
  }
}

// ----- archives --------------------------------------------------------------------------------------------

TEST_F(ImportTest, NestedArchiveImportsItsGpxAndLeavesNoWorkFolder) {
  std::string inner = zipBytes({{"inner.gpx", cacheGpx("GC4444", "Inner")}});
  importText("outer.zip", zipBytes({{"inner.zip", inner}, {"top.gpx", cacheGpx("GC5555", "Top")}}));
  EXPECT_EQ(nameOf("GC4444"), "Inner");
  EXPECT_EQ(nameOf("GC5555"), "Top");
  EXPECT_TRUE(fs::is_empty(DataDir() + "/temp"));
  // One OK for each of outer.zip, inner.zip, inner.gpx and top.gpx.
  EXPECT_EQ(std::count(InfoForm().Details.begin(), InfoForm().Details.end(), "<b>OK</b><br>"), 4);
}

// A field-notes file that fails is a failed file like any other: an archive holding one is not reported OK.
TEST_F(ImportTest, AnArchiveWithAFailedFieldNotesFileIsNotOK) {
  // Makes the database refuse one particular tag value, so a well-formed notes file fails only
  // while it is being stored.
  db().ExecSQL(
      "CREATE TRIGGER boom BEFORE INSERT ON geotagvalue WHEN NEW.value = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  EXPECT_FALSE(ImportFile(env_.writeFile("in/notes.txt", "GC1B,2020-05-01T10:00Z,Found it,boom\n").string()));
  // Clears the lines of the direct import above, so that the count of OK lines below is about the
  // archive and its content alone.
  InfoForm().Clear();
  const fs::path zip =
      env_.writeFile("in/notes.zip", zipBytes({{"notes.txt", "GC1B,2020-05-01T10:00Z,Note,boom\n"}}));
  EXPECT_FALSE(ImportFile(zip.string()));
  EXPECT_TRUE(hasLine(InfoForm().FileList, "#notes.txt: Error"));
  EXPECT_EQ(std::count(InfoForm().Details.begin(), InfoForm().Details.end(), "<b>OK</b><br>"), 0);
  // A note with another text goes through with the trigger still in place, so the two refusals
  // above come from the value and not from field notes as such.
  EXPECT_TRUE(ImportFile(env_.writeFile("in/fine.txt", "GC1C,2020-05-01T10:00Z,Note,fine\n").string()));
}

TEST_F(ImportTest, HostileArchiveStaysInsideTemp) {
  // The loop wraps the first zip five times, and the result becomes nest.zip. Reaching deep.gpx
  // therefore means opening seven archives one inside the other: evil.zip, nest.zip, and
  // level4.zip down to level0.zip.
  std::string deepest = zipBytes({{"deep.gpx", cacheGpx("GC6666", "Deep")}});
  for (int i = 0; i < 5; ++i)
    deepest = zipBytes({{"level" + std::to_string(i) + ".zip", deepest}});
  importText("evil.zip", zipBytes({{"../escape.gpx", cacheGpx("GC7001", "Escaped")},
                                   {"link.gpx", "", "/etc/passwd"},
                                   {"nest.zip", deepest}}));
  EXPECT_EQ(nameOf("GC7001"), "Escaped");  // imported under its plain name inside temp
  EXPECT_EQ(nameOf("GC6666"), "(none)");   // beyond the nesting bound
  // One step up from data/temp is the data folder. The two checks after it look in the root of the
  // test's environment, once by way of "in" and once directly.
  EXPECT_FALSE(fs::exists(DataDir() + "/escape.gpx"));
  EXPECT_FALSE(fs::exists(env_.path("in/../escape.gpx")));
  EXPECT_FALSE(fs::exists(env_.root() / "escape.gpx"));
  EXPECT_TRUE(fs::is_empty(DataDir() + "/temp"));
  EXPECT_FALSE(messages.named("MyErrorMessage").empty());  // the too-deep archive is a failed file
}

TEST_F(ImportTest, ArchiveThatDoesNotUnpackIsAFailedFileNotOK) {
  // The bytes start with the signature of a zip entry, but no valid header follows, so the file
  // looks like a zip only at its start.
  importText("broken.zip", "PK\x03\x04 this is not a zip at all");
  EXPECT_TRUE(hasLine(InfoForm().FileList, "#broken.zip: Error"));
  EXPECT_EQ(std::count(InfoForm().Details.begin(), InfoForm().Details.end(), "<b>OK</b><br>"), 0);
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_TRUE(fs::is_empty(DataDir() + "/temp"));
}

// A small archive that unpacks to more than the setting allows is a failed file, imported directly or from
// the pocket-query folder, and nothing it unpacked stays behind (nor reaches "archive").
TEST_F(ImportTest, ArchiveBombIsAFailedFileAndLeavesNothingUnpacked) {
  // The setting counts in megabytes, as the message checked below shows.
  config_.maxunpack = 1;
  // A good file stands before the oversized one. Its cache must not be stored, so nothing may be
  // imported before the whole archive has been unpacked within the limit. The 3 MB of blanks pack
  // very small.
  const std::string bomb =
      zipBytes({{"first.gpx", cacheGpx("GC9A01", "First")}, {"bomb.gpx", std::string(3 << 20, ' ')}});
  // Makes sure that the archive itself is far below the limit, so only its unpacked size can be
  // the reason for the refusal.
  ASSERT_LT(bomb.size(), 64u * 1024);
  importText("bomb.zip", bomb);
  EXPECT_TRUE(hasLine(InfoForm().FileList, "#bomb.zip: Error"));
  EXPECT_EQ(nameOf("GC9A01"), "(none)");
  EXPECT_TRUE(fs::is_empty(DataDir() + "/temp"));
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find("more than 1 MB"), std::string::npos);

  fs::path pq = env_.path("data/pq");
  env_.writeFile("data/pq/bomb.zip", bomb);
  InfoForm().Clear();
  BatchGPXImport(pq.string() + "/");
  EXPECT_TRUE(hasLine(InfoForm().FileList, "#bomb.zip: Error"));
  // The messages were not cleared with InfoForm(), so this is one from the direct import and one
  // from the folder.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 2u);
  EXPECT_EQ(nameOf("GC9A01"), "(none)");
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(pq))
    left.push_back(fs::relative(e.path(), pq).string());
  // A directory iterator has no defined order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"archive", "bomb.zip"}));  // kept to be looked at, not archived

  // The same bytes under a larger limit: the 3 MB now fit and the first file is imported, which
  // shows that the setting alone decided above.
  config_.maxunpack = 8;
  importText("bomb.zip", bomb);
  EXPECT_EQ(nameOf("GC9A01"), "First");
}

// ----- the pocket-query folder -----------------------------------------------------------------------------

TEST_F(ImportTest, PocketQueryFolderImportsOldestFirstAndArchives) {
  fs::path pq = env_.path("data/pq");
  fs::create_directories(pq / "archive");
  // The loose file is of 2020 and the entry of the same name in the zip of 2021. Oldest first
  // means that "Old" is stored and then overwritten by "New"; the other order would leave "Old".
  auto loose = env_.writeFile("data/pq/query.gpx", cacheGpx("GC8888", "Old"));
  setTime(loose, 2020);
  env_.writeFile("data/pq/1234.zip", zipBytes({{"query.gpx", cacheGpx("GC8888", "New")}}));
  // A waiting file older than its archived copy is dropped unread.
  auto stale = env_.writeFile("data/pq/stale.gpx", cacheGpx("GC8889", "Stale"));
  setTime(stale, 2019);
  auto kept = env_.writeFile("data/pq/archive/stale.gpx", "archived");
  setTime(kept, 2022);
  auto dotted = env_.writeFile("data/pq/My.Query.gpx", cacheGpx("GC8890", "Dotted"));

  BatchGPXImport(pq.string() + "/");

  EXPECT_EQ(nameOf("GC8888"), "New");
  EXPECT_EQ(nameOf("GC8889"), "(none)");
  EXPECT_EQ(nameOf("GC8890"), "Dotted");
  // The two files named query.gpx share one place in the archive, and the newer one must be the
  // copy that stays.
  EXPECT_EQ(ReadFileBytes(pq / "archive/query.gpx"), cacheGpx("GC8888", "New"));
  EXPECT_EQ(ReadFileBytes(pq / "archive/stale.gpx"), "archived");
  // The archived name is cut at the first dot and keeps the extension, so My.Query.gpx becomes
  // My.gpx.
  EXPECT_TRUE(fs::exists(pq / "archive/My.gpx"));
  EXPECT_FALSE(fs::exists(pq / "temp"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(pq))
    left.push_back(e.path().filename().string());
  // Only the archive folder is left: the zip is gone as well as the loose files, once its content
  // has been archived.
  EXPECT_EQ(left, std::vector<std::string>{"archive"});
  EXPECT_EQ(busy.refCnt, 0);
}

// A pocket-query zip with an entry that is not unpacked (a link) imports what it holds, as the same zip
// imported directly does, and says what was left out; its files are never taken in with the next zip's.
TEST_F(ImportTest, PocketQueryZipWithAnEntryLeftOutImportsTheRestAndSaysSo) {
  fs::path pq = env_.path("data/pq");
  env_.writeFile("data/pq/a.zip",
                 zipBytes({{"a.gpx", cacheGpx("GC7A01", "A")}, {"link.gpx", "", "/etc/passwd"}}));
  env_.writeFile("data/pq/b.zip", zipBytes({{"b.gpx", cacheGpx("GC7B01", "B")}}));

  BatchGPXImport(pq.string() + "/");

  EXPECT_EQ(nameOf("GC7A01"), "A");
  EXPECT_EQ(nameOf("GC7B01"), "B");
  EXPECT_TRUE(hasLine(InfoForm().FileList, "#a.zip: link.gpx: link"));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(pq))
    left.push_back(fs::relative(e.path(), pq).string());
  std::sort(left.begin(), left.end());
  // Both zips are gone and what they held is archived. The link appears nowhere, neither in the
  // archive nor as a leftover.
  EXPECT_EQ(left, (std::vector<std::string>{"archive", "archive/a.gpx", "archive/b.gpx"}));
}

// ----- a full disk -----------------------------------------------------------------------------------------

TEST_F(ImportTest, AFullDiskFailsThePocketQueryAndKeepsItWaiting) {
  // The limit applies to a file's growth, so this test needs a database on disk. Its tables are
  // created before the limit is set.
  const fs::path file = env_.path("data/full.db3");
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CreateTable(*CacheDB);
  // Descriptions that do not pack small, so the file needs far more room than it is given.
  std::string gpx = "<gpx>";
  // A generator with a fixed start gives the same letters on every run. The multiplication wraps
  // around at 32 bits, which is defined for unsigned numbers, and the upper half is used because
  // the low bits of such a generator repeat quickly.
  uint32_t seed = 1;
  for (int i = 0; i < 400; ++i) {
    std::string desc;
    for (int k = 0; k < 2000; ++k) {
      seed = seed * 1103515245u + 12345u;
      desc += static_cast<char>('a' + (seed >> 16) % 26);
    }
    gpx += "<wpt lat=\"50\" lon=\"14\"><name>GC" + std::to_string(10000 + i) + "</name><urlname>C" +
           std::to_string(i) + "</urlname><desc>" + desc + "</desc><sym>Geocache</sym></wpt>";
  }
  gpx += "</gpx>";
  const fs::path pq = env_.path("data/pq");
  env_.writeFile("data/pq/query.gpx", gpx);
  {
    // The 400 descriptions of 2000 letters come to 800,000 bytes, against 64 KB of room beyond the
    // present file size. The limit ends with this block, so the checks and the second run work
    // without it.
    ScopedFullDisk full(fs::file_size(file) + 64 * 1024);
    BatchGPXImport(pq.string() + "/");
  }
  // Part of the caches would have fitted; the count of 0 shows that the file is stored as a whole
  // or not at all.
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 0) << "nothing half stored";
  EXPECT_FALSE(db().InTransaction());
  EXPECT_EQ(InfoForm().ErrList, std::vector<std::string>{"query.gpx"});
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_TRUE(fs::exists(pq / "query.gpx")) << "the failed file waits for the next run";
  EXPECT_FALSE(fs::exists(pq / "archive/query.gpx"));
  EXPECT_EQ(busy.refCnt, 0);

  // With room again the next run stores it and archives it.
  InfoForm().Clear();
  BatchGPXImport(pq.string() + "/");
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 400);
  EXPECT_TRUE(InfoForm().ErrList.empty());
  EXPECT_TRUE(fs::exists(pq / "archive/query.gpx"));
  EXPECT_FALSE(fs::exists(pq / "query.gpx"));
}

// Another program (another instance importing) holds the database: the import waits a moment, then fails
// that file with a message that says so, keeps it waiting and leaves the busy state; nothing hangs.
TEST_F(ImportTest, ADatabaseHeldByAnotherProgramFailsTheFileAndKeepsItWaiting) {
  const fs::path file = env_.path("data/held.db3");
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CreateTable(*CacheDB);
  // A short wait for the lock keeps the test quick, as the other connection does not let go while
  // the import runs.
  CacheDB->SetTimeout(100);
  const fs::path pq = env_.path("data/pq");
  env_.writeFile("data/pq/query.gpx", cacheGpx("GC5B51", "Held"));
  {
    TSQLiteDatabase other(file.string());
    // IMMEDIATE takes SQLite's write lock at the start of the transaction, so the import cannot
    // write until the rollback below. The row inserted here disappears with that rollback.
    other.Start("", "IMMEDIATE");
    other.ExecSQL("INSERT INTO geocache (id) VALUES ('GC5B52')");
    BatchGPXImport(pq.string() + "/");
    other.Rollback("");
  }
  EXPECT_EQ(InfoForm().ErrList, std::vector<std::string>{"query.gpx"});
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find("in use by another program"), std::string::npos)
      << messages.named("MyErrorMessage")[0];
  EXPECT_FALSE(db().InTransaction());
  EXPECT_TRUE(fs::exists(pq / "query.gpx"));
  EXPECT_EQ(busy.refCnt, 0);

  // With the lock gone, the same waiting file is imported and archived without any further
  // preparation.
  InfoForm().Clear();
  BatchGPXImport(pq.string() + "/");
  EXPECT_EQ(nameOf("GC5B51"), "Held");
  EXPECT_TRUE(fs::exists(pq / "archive/query.gpx"));
}

// ----- the result window's end -----------------------------------------------------------------------------

TEST_F(ImportTest, InfoEndWritesTheListFilesAndLoadsTheNewCaches) {
  // Stored before the import, so GC0001 counts as a known cache and only GC0002 as an added one.
  TGeo old;
  old.SetID("GC0001");
  old.SetDefault();
  old.Save();
  // GC0002 comes first and twice. The list files must name each code once, and LastImport.hxt has
  // GC0001 before it, so its order is not that of the file.
  importText("q.gpx",
             "<gpx>" + std::string("<wpt lat=\"1\" lon=\"1\"><name>GC0002</name><urlname>B</urlname></wpt>") +
                 "<wpt lat=\"1\" lon=\"1\"><name>GC0001</name><urlname>A</urlname></wpt>"
                 "<wpt lat=\"1\" lon=\"1\"><name>GC0002</name><urlname>B</urlname></wpt></gpx>");
  importText("bad.gpx", "<gpx>");
  TWorkList list;
  TWorkListImport listImport(list);
  int shown = 0;
  // Stands in for the result window and answers at once. This answer loads the added caches into
  // the work list, which is why GC0002 is found there and GC0001 is not.
  InfoDialogShower() = [&] {
    ++shown;
    return static_cast<int>(mrYes);  // "View Added"
  };
  ImportInfoEnd(&listImport);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ReadFileBytes(DataDir() + "/LastImport.hxt"), "GC0001\r\nGC0002\r\n");
  EXPECT_EQ(ReadFileBytes(DataDir() + "/LastNew.hxt"), "GC0002\r\n");
  EXPECT_EQ(ReadFileBytes(DataDir() + "/LastError.hxt"), "bad.gpx\r\n");
  EXPECT_NE(list.memNodeById("GC0002"), nullptr);
  EXPECT_EQ(list.memNodeById("GC0001"), nullptr);
  EXPECT_EQ(InfoForm().gccount, 0);  // cleared for the next import
  EXPECT_EQ(busy.refCnt, 0);
}

// A list file the disk refuses is an error, and the former import's list stays whole.
TEST_F(ImportTest, AResultListThatCannotBeWrittenIsAnError) {
  TInfoStats stats;
  stats.AddGClist("GC0001");
  const std::string file = DataDir() + "/LastImport.hxt";
  // The earlier content is written while the disk still has room. DumpToFile has to leave it
  // untouched when it throws, so the old file must not be emptied before the new text is safely
  // written.
  StringToFile("GC0009\r\nGC0010\r\n", file);
  {
    ScopedFullDisk full;
    EXPECT_THROW(stats.DumpToFile(file), std::filesystem::filesystem_error);
  }
  EXPECT_EQ(ReadFileBytes(file), "GC0009\r\nGC0010\r\n");
}

// ----- the working list by a file's content ---------------------------------------------------------------

TEST_F(ImportTest, MarkFileAddsAndRemovesTheNamedCachesWithoutImporting) {
  // These caches get no name of their own and keep "Unknown". The last check relies on it: had
  // marking imported the GPX file, GC12345 would now be named "x".
  for (const char* code : {"GC12345", "GC777", "GC888"}) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.Save();
  }
  TWorkList list;
  TWorkListImport listImport(list);
  // The names are more than plain codes: "gc12345 Parking" must give GC12345, in capitals and cut
  // at the blank, and "GC777-1" must give GC777, cut at the hyphen.
  auto gpx =
      env_.writeFile("m/a.gpx",
                     "<gpx><wpt lat=\"9\" lon=\"9\"><name>gc12345 Parking</name><urlname>x</urlname></wpt>"
                     "<wpt lat=\"9\" lon=\"9\"><name>GC777-1</name></wpt></gpx>");
  // UTF-16 field notes; a quoted code is no code.
  std::u16string notes = u"GC888,2024-01-01T10:00Z,Found it,\"x\"\r\n\"GC12345\",2024,Found it\r\n";
  // The mark FF FE announces little-endian UTF-16, so each unit follows with its low byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : notes)
    bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  auto txt = env_.writeFile("m/notes.txt", bytes);

  MarkFile(gpx.string(), false, listImport);
  EXPECT_NE(list.memNodeById("GC12345"), nullptr);
  EXPECT_NE(list.memNodeById("GC777"), nullptr);
  EXPECT_EQ(list.memNodeById("GC888"), nullptr);
  MarkFile(txt.string(), false, listImport);
  EXPECT_NE(list.memNodeById("GC888"), nullptr);
  // Removing takes out only the codes this file names; GC888 came from the notes and stays.
  MarkFile(gpx.string(), true, listImport);
  EXPECT_EQ(list.memNodeById("GC12345"), nullptr);
  EXPECT_EQ(list.memNodeById("GC777"), nullptr);
  EXPECT_NE(list.memNodeById("GC888"), nullptr);
  EXPECT_EQ(value("SELECT COUNT(*) FROM geocache WHERE name<>'Unknown'"), 0);  // nothing imported
}

// A file that is no well-formed XML names no codes, not even those of the points read before the fault.
TEST_F(ImportTest, MarkFileOfMalformedXmlMarksNothing) {
  TWorkList list;
  TWorkListImport listImport(list);
  const std::string points = "<wpt lat=\"9\" lon=\"9\"><name>GC777</name></wpt>";
  // The percent sign is replaced by a complete point. The first text then breaks off in its
  // closing tag, and the second has an element that is never closed. The third brings its own
  // point and lacks the closing root tag.
  for (const char* text :
       {"<gpx>%</gpx", "<gpx>%<wpt></gpx>", "<loc><waypoint><name id=\"GC777\"/></waypoint>"}) {
    std::string body = text;
    if (const size_t at = body.find('%'); at != std::string::npos)
      body.replace(at, 1, points);
    // The second character of the text is the first letter of its root element, which chooses the
    // extension: "l" for loc, otherwise gpx.
    auto file = env_.writeFile(std::string("m/broken.") + (body[1] == 'l' ? "loc" : "gpx"), body);
    list.DeleteListExecute();
    MarkFile(file.string(), false, listImport);
    EXPECT_EQ(list.memNodeById("GC777"), nullptr) << text;
  }
}

TEST_F(ImportTest, MarkDirKeepsTheFolderFileWhenTheArchivedOneIsOlder) {
  TGeo g;
  g.SetID("GC999");
  g.SetDefault();
  g.Save();
  TWorkList list;
  TWorkListImport listImport(list);
  // The two files named q.gpx hold different codes, so the content left in the folder tells which
  // one was kept. The loose file is of 2022 and the entry of 2021, so the loose one has to win.
  auto own = env_.writeFile("md/q.gpx", cacheGpx("GC999", "own"));
  setTime(own, 2022);
  env_.writeFile("md/pack.zip", zipBytes({{"q.gpx", cacheGpx("GC998", "older")}}));  // 2021
  MarkDir(env_.path("md").string() + "/", false, listImport);
  EXPECT_EQ(ReadFileBytes(own), cacheGpx("GC999", "own"));
  EXPECT_NE(list.memNodeById("GC999"), nullptr);
  EXPECT_TRUE(fs::exists(env_.path("md/pack.zip")));
  EXPECT_EQ(busy.refCnt, 0);
}

// A newer archived file replaces the folder's; a leftover of the shared temp folder stays there; a file that
// cannot be replaced (here a folder of that name) is kept, and no copy is left beside it.
TEST_F(ImportTest, MarkDirReplacesOnlyWithItsOwnNewerFilesAndLosesNone) {
  TWorkList list;
  TWorkListImport listImport(list);
  // The opposite of the test before: the loose file is of 2020, so the entry of 2021 is newer and
  // replaces it.
  auto own = env_.writeFile("md/q.gpx", cacheGpx("GC999", "own"));
  setTime(own, 2020);
  // A folder with a file in it occupies the name that the second entry wants. Its time is set
  // after the file is written, because creating a file inside changes the folder's time, and it
  // must be older than the entry for a replacement to be tried.
  env_.writeFile("md/blocked.gpx/keep.txt", "kept");
  setTime(env_.path("md/blocked.gpx"), 2020);
  auto stale = env_.writeFile("data/temp/stale.gpx", cacheGpx("GC997", "stale"));
  env_.writeFile("md/pack.zip", zipBytes({{"q.gpx", cacheGpx("GC998", "newer")},  // 2021
                                          {"blocked.gpx", cacheGpx("GC996", "blocked")}}));
  MarkDir(env_.path("md").string() + "/", false, listImport);
  EXPECT_EQ(ReadFileBytes(own), cacheGpx("GC998", "newer"));
  EXPECT_EQ(ReadFileBytes(env_.path("md/blocked.gpx/keep.txt")), "kept");
  // One message, for blocked.gpx; the replacement of q.gpx succeeds in the same run.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(env_.path("md/stale.gpx")));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(env_.path("md")))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocked.gpx", "pack.zip", "q.gpx"}));
  std::vector<std::string> temp;
  for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "temp"))
    temp.push_back(e.path().filename().string());
  // What MarkDir unpacked is gone from the shared folder, and the file that was there before it is
  // not touched.
  EXPECT_EQ(temp, std::vector<std::string>{"stale.gpx"});
}

TEST_F(ImportTest, ByFileAndByFolderMarkEachFileUntilCancelled) {
  // Records each MarkCodes call as one string, with a sign for removing or adding and a blank
  // after each code, so removing GC0A01 gives "-GC0A01 ". One string per file shows that the files
  // are marked one at a time.
  struct Marks : IImportList {
    std::vector<std::string> calls;
    void MarkCodes(const std::vector<std::string>& codes, bool remove) override {
      std::string line = remove ? "-" : "+";
      for (const auto& c : codes)
        line += c + " ";
      calls.push_back(line);
    }
    void ShowCodes(const std::vector<std::string>&) override {}
    void UpdateCodes(const std::vector<std::string>&) override {}
    void Refresh() override {}
    void Clear() override {}
  } marks;
  auto one = env_.writeFile("bf/one.gpx", cacheGpx("GC0A01", "A"));
  auto two = env_.writeFile("bf/two.gpx", cacheGpx("GC0B01", "B"));
  OpenByFiles({one.string(), two.string()}, true, marks);
  EXPECT_EQ(marks.calls, (std::vector<std::string>{"-GC0A01 ", "-GC0B01 "}));
  EXPECT_EQ(busy.named("BusyKind").back(), "BusyKind(two.gpx)");
  EXPECT_EQ(busy.refCnt, 0);

  marks.calls.clear();
  // testCount keeps running through the test, so the limit is set relative to its present value.
  busy.cancelAfter = busy.testCount + 4;  // the second file's turn
  OpenByFiles({one.string(), two.string()}, false, marks);
  EXPECT_EQ(marks.calls, std::vector<std::string>{"+GC0A01 "});

  marks.calls.clear();
  // A value of -1 turns cancelling off again, so both files are marked below.
  busy.cancelAfter = -1;
  OpenByDir(env_.path("bf").string(), false, marks);  // without its trailing separator
  EXPECT_EQ(marks.calls, (std::vector<std::string>{"+GC0A01 ", "+GC0B01 "}));
  EXPECT_EQ(nameOf("GC0A01"), "(none)") << "marking imports nothing";
}

// ----- the main window's actions ---------------------------------------------------------------------------

TEST_F(ImportTest, ImportFilesActionRunsEveryChosenFileInsideDataimport) {
  // The faulty file is chosen between two good ones, so b.loc shows that the run goes on after a
  // failure.
  auto a = env_.writeFile("in/a.gpx", cacheGpx("GC0A01", "A"));
  auto bad = env_.writeFile("in/bad.gpx", "<gpx><wpt>");
  auto b = env_.writeFile("in/b.loc",
                          "<loc><waypoint><name id=\"GC0B01\">B by C</name><coord lat=\"1\" lon=\"2\"/>"
                          "<type>Geocache</type></waypoint></loc>");
  // The chooser's double returns several files as one string, with a line break between the paths.
  messages.chosenFile = a.string() + "\n" + bad.string() + "\n" + b.string();
  int shown = 0, counted = 0;
  // The checks run at the moment the window would be shown: all three files are done by then, and
  // no transaction stays open while the user reads the result.
  InfoDialogShower() = [&] {
    ++shown;
    EXPECT_EQ(InfoForm().FileCount, 3);
    EXPECT_FALSE(CacheDB->InTransaction());
    return static_cast<int>(mrOk);
  };
  DataImportExecute(nullptr, [&] { ++counted; });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(nameOf("GC0A01"), "A");
  EXPECT_EQ(nameOf("GC0B01"), "B");
  EXPECT_EQ(config_.lastdirimport, env_.path("in").string());
  EXPECT_NE(std::find(statements.begin(), statements.end(), "SAVEPOINT dataimport"), statements.end());
  EXPECT_EQ(busy.refCnt, 0);

  // Cancelling the chooser ends the action without a result window.
  messages.chosenFile.clear();
  // The count of shown windows stays at 1 from the first run. The callback is left out here, so
  // the action has to work without one.
  DataImportExecute(nullptr);
  EXPECT_EQ(shown, 1);
}

TEST_F(ImportTest, ImportFolderActionStopsOnCancelAndKeepsWhatWasImported) {
  env_.writeFile("folder/a.gpx", cacheGpx("GC0A01", "A"));
  env_.writeFile("folder/b.gpx", cacheGpx("GC0B01", "B"));
  messages.chosenDir = env_.path("folder").string();
  // The double's progress and value calls test for Cancel too: five tests come before the second file's.
  busy.cancelAfter = 5;
  int shown = 0;
  InfoDialogShower() = [&] {
    ++shown;
    return static_cast<int>(mrOk);
  };
  dataDirImportExecute(nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(nameOf("GC0A01"), "A");
  // Cancelling ends the run before the second file, but what the first one stored is committed and
  // not rolled back, and the result window still appears.
  EXPECT_EQ(nameOf("GC0B01"), "(none)");
  EXPECT_FALSE(CacheDB->InTransaction());
  EXPECT_EQ(busy.refCnt, 0);
}

}  // namespace
}  // namespace hx::test
