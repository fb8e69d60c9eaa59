/*
 * Checks TGeo, the record of one cache, against an in-memory database: saving and loading, values
 * derived from the code, the listing, logs, waypoints and tags, and the cache's line in the main
 * window. Many tests store a row with storeCache, adjust it with plain SQL, then load it into a
 * fresh record, so that the values checked come from the database and not from memory. Where the
 * number of queries matters, takeStatements counts those run since its last call. The hash test
 * needs no database and compares the shared MurmurHash2 with a separate bytewise version.
 */
#include "core/geo/geo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/db/murmurhash2.h"
#include "core/util/crypto.h"
#include "core/util/delphifmt.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

// An independent transcription of the hash, byte by byte, to check the shared one against.
uint32_t referenceMurmur(const std::string& s) {
  // Needs its own exit: the start value is nonzero and the final steps are reversible, so the
  // mixing below could not end at 0.
  if (s.empty())
    return 0;
  const uint32_t m = 0x5bd1e995;
  uint32_t h = 0xc58f1a7bu ^ static_cast<uint32_t>(s.size());
  size_t i = 0;
  // Going through unsigned char keeps a byte such as 0xC5 at 197. Where char is signed, a direct
  // conversion would set the upper 24 bits as well.
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  for (; i + 4 <= s.size(); i += 4) {
    // Builds the word with the lowest byte first on any machine: "abcd" gives 0x64636261.
    uint32_t k = b(i) | b(i + 1) << 8 | b(i + 2) << 16 | b(i + 3) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
  }
  // With 7 bytes the loop stops at i = 4 and leaves 3. The checks run downwards without else, so
  // such a tail passes through each of them, and the multiplication happens once, after the lowest
  // byte. A length divisible by four skips it.
  size_t rest = s.size() - i;
  if (rest == 3)
    h ^= b(i + 2) << 16;
  if (rest >= 2)
    h ^= b(i + 1) << 8;
  if (rest >= 1) {
    h ^= b(i);
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

TEST(MurmurHash2Test, KnownVectorsAndEveryTailLength) {
  EXPECT_EQ(MurmurHash2(""), 0u);
  // A fixed number also catches a mistake that both versions might share.
  EXPECT_EQ(MurmurHash2("abc"), 1920975550u);
  // Tails of 0..3 bytes, and bytes above 0x7F (stored UTF-8) that must not be sign-extended.
  for (const std::string s :
       {"abcd", "abcde", "abcdef", "abcdefg", "P\xC5\x99\xC3\xADli\xC5\xA1", "\xFF\xFF\xFF"})
    EXPECT_EQ(MurmurHash2(s), referenceMurmur(s)) << s;
}

// Gives these tests a suite name of their own; the fixture is used unchanged.
class GeoRecordTest : public GeoTest {};

TEST_F(GeoRecordTest, SaveAndReloadKeepEveryField) {
  TGeo g;
  g.SetID("GC12AB");
  g.SetDefault();
  g.SetGUID("  0d1c2b3a-aaaa-bbbb-cccc-0123456789ab ");
  g.SetLat("50.08123");
  g.SetLon("-14.5");
  g.SetName(" Name with blanks ");
  g.SetAuthor("Some Author");
  g.SetCacheType("Multi-cache");
  g.SetSize("Small");
  g.SetDifficulty("2.5");
  g.SetTerrain("4");
  g.SetCacheStatus(1);
  g.userstatus = 7;
  g.SetHidden(EncodeDate(2020, 2, 29));
  g.SetLastFound(EncodeDate(2024, 1, 2));
  g.SetUpdated(EncodeDateTime(2024, 3, 1, 12, 34, 0, 0));
  g.SetCountry("Czechia");
  g.SetState("Kraj Vyso\xC4\x8Dina");
  g.SetCacheID("123456");
  g.SetOwnerID("98765");
  g.Save();
  ASSERT_GT(g.Key(), 0);
  // No second Save follows, so these two calls must write to the stored row themselves for the
  // loaders below to see the note and the date. They need the key that Save has just assigned.
  g.UpdateComment("my note");
  g.UpdateFound(EncodeDateTime(2024, 2, 3, 9, 30, 0, 0));

  // Every loader of a whole row reads each field alike.
  for (int loader = 0; loader < 2; ++loader) {
    SCOPED_TRACE(loader);
    TGeo r;
    if (loader == 0)
      r.LoadByKey(g.Key());
    else
      r.LoadByGCWithListKey("GC12AB");
    EXPECT_EQ(r.Key(), g.Key());
    EXPECT_EQ(r.ID(), "GC12AB");
    EXPECT_EQ(r.GUID(), "0d1c2b3a-aaaa-bbbb-cccc-0123456789ab");  // trimmed on load
    EXPECT_EQ(r.Lat(), "50.08123");
    EXPECT_EQ(r.Lon(), "-14.5");
    EXPECT_DOUBLE_EQ(static_cast<double>(r.LatNum()), 50.08123);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.LonNum()), -14.5);
    EXPECT_EQ(r.Name(), " Name with blanks ");  // names are not trimmed
    EXPECT_EQ(r.Author(), "Some Author");
    EXPECT_EQ(r.CacheType(), "Multi-cache");
    EXPECT_EQ(r.Size(), "Small");
    EXPECT_EQ(r.Difficulty(), "2.5");
    EXPECT_EQ(r.Terrain(), "4");
    EXPECT_EQ(r.CacheStatus(), 1);
    EXPECT_EQ(r.userstatus, 7);
    EXPECT_EQ(r.Hidden(), EncodeDate(2020, 2, 29));
    EXPECT_EQ(r.LastFound(), EncodeDate(2024, 1, 2));
    // A time of day is a fraction of a day, so it is compared within 1e-9 days, less than a tenth
    // of a millisecond. Whole dates compare exactly.
    EXPECT_NEAR(r.Updated(), EncodeDateTime(2024, 3, 1, 12, 34, 0, 0), 1e-9);
    EXPECT_EQ(r.Country(), "Czechia");
    EXPECT_EQ(r.State(), "Kraj Vyso\xC4\x8Dina");
    EXPECT_EQ(r.CacheID(), "123456");
    EXPECT_EQ(r.OwnerID(), "98765");
    EXPECT_EQ(r.Comment(), "my note");
    // The one moment given to UpdateFound comes back as a date and a time. The time has its own
    // integer column, hours times 100 plus minutes, so 9:30 is stored as 930.
    EXPECT_EQ(r.Found(), EncodeDate(2024, 2, 3));
    EXPECT_NEAR(r.FoundTime(), EncodeTime(9, 30, 0, 0), 1e-9);
    EXPECT_EQ(count("SELECT dtfoundtime FROM geocache"), 930);
    EXPECT_FALSE(r.IsOwner());
  }
}

TEST_F(GeoRecordTest, SetDefaultMakesADisabledTraditionalAtZero) {
  TGeo g;
  g.SetDefault();
  EXPECT_EQ(g.Name(), "Unknown");
  EXPECT_EQ(g.Author(), "Unknown");
  EXPECT_EQ(g.IDTag(), "TM11");
  EXPECT_EQ(g.CacheStatus(), 3);
  EXPECT_TRUE(g.IsDisabled());
  // Coordinates of 0/0 count as no position at all.
  EXPECT_TRUE(g.IsEmptyCoord());
  EXPECT_EQ(g.Lat(), "0");
}

TEST_F(GeoRecordTest, SaveWritesTheIndexRowOnlyForNewRowsAndMovedCoordinates) {
  int64_t key = storeCache("GC1", "50", "14");
  EXPECT_EQ(count("SELECT count(*) FROM coord_index WHERE key=" + std::to_string(key)), 1);

  // Unchanged since the load: the index row is left alone (here: stays deleted).
  db().ExecSQL("DELETE FROM coord_index");
  TGeo g;
  g.LoadByKey(key);
  g.SetName("renamed");
  g.Save();
  EXPECT_EQ(count("SELECT count(*) FROM coord_index"), 0);

  // A changed latitude makes Save write the index row again, even though it was deleted above. The
  // bound is compared with some room because an R-tree keeps 32-bit floats rounded outward.
  g.SetLat("51");
  g.Save();
  EXPECT_EQ(count("SELECT count(*) FROM coord_index WHERE key=" + std::to_string(key) + " AND minX>50.99"),
            1);
}

TEST_F(GeoRecordTest, ARecordClearedAndSavedAsNewGetsItsIndexRow) {
  storeCache("GC1", "50", "14");
  TGeo g;
  g.LoadByGC("GC1");
  // Clearing must also forget the position remembered from the load. Otherwise Save would take
  // 50/14 for unmoved and GC2 would stay without an index row.
  g.clear();
  g.SetID("GC2");
  g.SetDefault();
  g.SetLat("50");  // the same position as the cache loaded before
  g.SetLon("14");
  g.Save();
  EXPECT_EQ(count("SELECT count(*) FROM coord_index WHERE key=" + std::to_string(g.Key())), 1);
}

TEST_F(GeoRecordTest, SaveWithoutCodeDoesNothing) {
  TGeo g;
  g.SetDefault();
  // With a key set, only the missing code can be what holds Save back.
  g.SetKey(5);
  takeStatements();
  g.Save();
  EXPECT_EQ(takeStatements(), 0u);
}

TEST_F(GeoRecordTest, LoadingAnUnknownCodeLeavesANewRecordWithThatCode) {
  TGeo g;
  g.LoadByGC("OC12345");
  // Key 0 marks a record without a row. The code is kept because Save does nothing without one.
  EXPECT_EQ(g.Key(), 0);
  EXPECT_EQ(g.ID(), "OC12345");
  EXPECT_EQ(g.Name(), "");
  EXPECT_EQ(g.Family(), "OC");
  EXPECT_EQ(g.NameSplit(), "5");
  EXPECT_EQ(TGeo().NameSplit(), "");
}

TEST_F(GeoRecordTest, TheListKeyReadWithTheRowIsTheOneLoadListKeyFinds) {
  storeCache("GC1");
  storeCache("GC2");
  storeCache("GC3");
  // GC2 has two listing rows: the lower key is the one; GC4 has a listing but no cache row.
  db().ExecSQL(
      "INSERT INTO geolist (key, id, hash, hint) VALUES (7, 'GC2', 11, ' h2 '), (5, 'GC2', 22, 'first'), "
      "(9, 'GC3', 33, 'h3'), (10, 'GC4', 44, 'h4')");
  // One record asks in two steps, the other in a single read. GC1 lacks a listing and GC4 lacks a
  // cache row, so the comparison covers a gap on either side.
  for (const char* code : {"GC1", "GC2", "GC3", "GC4"}) {
    SCOPED_TRACE(code);
    TGeo apart, together;
    apart.LoadByGC(code);
    apart.LoadListKey();
    together.LoadByGCWithListKey(code);
    EXPECT_EQ(together.Key(), apart.Key());
    EXPECT_EQ(together.ID(), code);
    together.LoadListKey();  // asks only when the read could not tell
    EXPECT_EQ(together.ListKey(), apart.ListKey());
    EXPECT_EQ(together.ListingHash(), apart.ListingHash());
    EXPECT_EQ(together.Hint(), apart.Hint());
  }
  TGeo g;
  g.LoadByGCWithListKey("GC2");
  EXPECT_EQ(g.ListKey(), 5);
  EXPECT_EQ(g.Hint(), "first");
}

TEST_F(GeoRecordTest, UpdatedFallsBackToTheIntegerDate) {
  int64_t key = storeCache("GC1");
  // Zero in dtupdate2 means that no exact time is stored. The date then comes from the digits of
  // dtupdate: 20230517 is 17 May 2023.
  db().ExecSQL("UPDATE geocache SET dtupdate2=0, dtupdate=20230517");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.Updated(), EncodeDate(2023, 5, 17));
}

TEST_F(GeoRecordTest, LoadFoundByGCReadsOnlyTheFoundFields) {
  int64_t key = storeCache("GC1");
  db().ExecSQL("UPDATE geocache SET dtfound=20240101, dtfoundtime=2315, dtlast=20240105, name='x'");
  TGeo g;
  g.LoadFoundByGC("GC1");
  EXPECT_EQ(g.Key(), key);
  EXPECT_EQ(g.Found(), EncodeDate(2024, 1, 1));
  EXPECT_NEAR(g.FoundTime(), EncodeTime(23, 15, 0, 0), 1e-9);
  EXPECT_EQ(g.LastFound(), EncodeDate(2024, 1, 5));
  // The row does have a name, so an empty one here shows that the column was not read.
  EXPECT_EQ(g.Name(), "");
  TGeo k;
  k.LoadKeyByGC("GC1");
  EXPECT_EQ(k.Key(), key);
  // Unlike LoadByGC, this loader fills in the key alone and leaves out even the code it searched
  // by.
  EXPECT_EQ(k.ID(), "");
}

TEST_F(GeoRecordTest, LoadByKeyGCFallsBackToTheCode) {
  int64_t key = storeCache("GC1");
  TGeo g;
  // 9999 matches no row, and 0 below is no key at all; both must end in a lookup by code.
  g.LoadByKeyGC(9999, "GC1");
  EXPECT_EQ(g.Key(), key);
  g.LoadByKeyGC(0, "GC1");
  EXPECT_EQ(g.Key(), key);
}

TEST_F(GeoRecordTest, CacheIdFromStoreCodeOrKey) {
  TGeo gc;
  gc.SetID("GCG000");
  // G000 is the first code after the hexadecimal FFFF, so its number is 65535 + 1 = 65536.
  EXPECT_EQ(gc.CacheID(), "65536");
  // A stored "0" counts as no id and the number is worked out from the code again, while a real id
  // such as 42 wins over the code.
  gc.SetCacheID("0");
  EXPECT_EQ(gc.CacheID(), "65536");
  gc.SetCacheID("42");
  EXPECT_EQ(gc.CacheID(), "42");
  TGeo wm;
  wm.SetID("WM1234");
  wm.SetKey(77);
  // A WM code yields no number, so the key stands in for the id.
  EXPECT_EQ(wm.CacheID(), "77");
}

TEST_F(GeoRecordTest, WebAddresses) {
  struct Case {
    const char* code;
    const char* guid;
    std::string url;
  };
  // The prefix picks the site. The guid changes the address only for the GC code; the WM and OC
  // cases carry one too and are still addressed by code. TP12A4 gets no address, as it has a
  // letter where TP1234 has only digits.
  const Case cases[] = {
      {"GC12AB", "", "http://coord.info/GC12AB"},
      {"GC12AB", "abc", "https://www.geocaching.com/seek/cache_details.aspx?guid=abc"},
      {"WM1234", "abc", "http://coord.info/WM1234"},
      {"OX12345", "", "http://www.opencaching.com/#geocache/OX12345"},
      {"GS1234", "", "http://geocaching.su/object/GS1234"},
      {"TP1234", "", "http://www.geocaching.com/mark/details.aspx?PID=TP1234"},
      {"TP12A4", "", ""},
      {"OC1234", "x", "http://www.geocaching.com/mark/details.aspx?PID=OC1234"},
  };
  for (const Case& c : cases) {
    TGeo g;
    g.SetID(c.code);
    g.SetGUID(c.guid);
    EXPECT_EQ(g.url(), c.url) << c.code;
  }
}

TEST_F(GeoRecordTest, DescriptionsAreDecompressedOnReadAndPlainTextGetsLineBreaks) {
  int64_t key = storeCache("GC1");
  // The flag columns in the insert tell the two texts apart: 0 marks plain text, which gets a <br>
  // before each line end, and 1 marks HTML, which is only trimmed.
  db().AddParamText(":sd", zCompress("line1\r\nline2"));
  db().AddParamText(":ld", zCompress("  <p>html</p>\r\n  "));
  db().ExecSQL(
      "INSERT INTO geolist (id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash) VALUES ('GC1', "
      ":sd, "
      "0, :ld, 1, ' the hint ', 0)");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.ShortDescription(), "line1<br>\r\nline2");
  EXPECT_EQ(g.LongDescription(), "<p>html</p>");
  EXPECT_EQ(g.Hint(), "the hint");
  // A lone LF or CR breaks a plain line as well.
  db().AddParamText(":sd", zCompress("a\nb\rc"));
  db().ExecSQL("UPDATE geolist SET shortdesc=:sd WHERE id='GC1'");
  // The texts are read on first use only, so g would go on answering with the old ones; a fresh
  // record is needed.
  TGeo again;
  again.LoadByKey(key);
  EXPECT_EQ(again.ShortDescription(), "a<br>\nb<br>\rc");
}

TEST_F(GeoRecordTest, EachPartIsReadWithOneQueryOnFirstUseOnly) {
  int64_t key = storeCache("GC1");
  EXPECT_TRUE(TGeo().Key() == 0);
  {
    // This record only writes the parts. The reads counted later use another one that holds
    // nothing yet.
    TGeo g;
    g.LoadByKey(key);
    g.UpdateListing("long", "short", "hint", 1, 1);
    g.TagAdd("cat", "val");
    // A parent, the defaults and a position are enough for this waypoint to count as the user's
    // final below.
    TWpt w;
    w.SetParentID("GC1");
    w.SetDefault();
    w.SetLatNum(50.2);
    w.SetLonNum(14.3);
    w.Save();
    TGeoLog* log = g.AddLog();
    log->SetDefault();
    log->Settext("text");
    log->Save();
  }
  takeStatements();
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(takeStatements(), 1u);
  // The first text asked for brings the other one and the hint along: three getters, one
  // statement.
  EXPECT_EQ(g.LongDescription(), "long");
  EXPECT_EQ(g.ShortDescription(), "short");
  EXPECT_EQ(g.Hint(), "hint");
  EXPECT_EQ(takeStatements(), 1u);
  EXPECT_EQ(g.Logs().Count(), 1);
  EXPECT_EQ(g.Logs()[0]->text(), "text");
  EXPECT_EQ(takeStatements(), 1u);
  EXPECT_EQ(g.Waypoints().Count(), 1);
  EXPECT_TRUE(g.HaveFinal());
  EXPECT_TRUE(g.HaveUserFinal());
  // Taken from the final waypoint, not from the cache's own 50.1, and without a further query.
  EXPECT_EQ(g.CorrectedLat(), "50.2");
  EXPECT_EQ(takeStatements(), 1u);
  EXPECT_EQ(g.TagValues("cat"), "val");
  EXPECT_TRUE(g.TagHaveCategory("CAT"));
  EXPECT_EQ(takeStatements(), 1u);
  // Everything read once: asking again costs nothing.
  g.LongDescription();
  g.Hint();
  g.Logs();
  g.Waypoints();
  g.TagCategories();
  EXPECT_EQ(takeStatements(), 0u);
}

TEST_F(GeoRecordTest, WaypointsWithoutPrefixAreNamedByTheirRowPosition) {
  storeCache("GC1");
  db().ExecSQL(
      "INSERT INTO waypoint (id, prefixid, name, x, y, wpttype, flag) VALUES ('GC1', 'AA', 'a', '0', '0', "
      "'Final Location', 1), ('GC1', '', 'b', '0', '0', 'Parking Area', 1), ('GC1', NULL, 'c', '0', '0', '', "
      "1)");
  TGeo g;
  g.LoadByGC("GC1");
  ASSERT_EQ(g.Waypoints().Count(), 3);
  std::vector<std::string> prefixes;
  for (const auto& w : g.Waypoints())
    prefixes.push_back(w->PrefixID());
  // ORDER BY prefixid puts NULL and '' first; the prefixed row is third.
  EXPECT_EQ(prefixes, (std::vector<std::string>{"XA", "XB", "AA"}));
  // The only final waypoint is at 0/0: no final.
  EXPECT_FALSE(g.HaveFinal());
  EXPECT_EQ(g.FinalWpt(), nullptr);
  // Without a usable final the cache's own latitude is given, the 50.1 that storeCache sets by
  // default.
  EXPECT_EQ(g.CorrectedLat(), "50.1");
}

TEST_F(GeoRecordTest, IsListedAsksTheListEveryTime) {
  TGeo g;
  g.SetID("GC1");
  EXPECT_FALSE(g.IsListed());
  mainWindow.listed.insert("GC1");
  EXPECT_TRUE(g.IsListed());
  // The line goes away (freed by the list): the record must not answer from a remembered line.
  mainWindow.listed.erase("GC1");
  EXPECT_FALSE(g.IsListed());
  mainWindow.listed.insert("GC1");
  // A code whose line is a dummy counts as neither listed nor selected, so the dummies are cleared
  // before the selection is checked.
  mainWindow.dummies.insert("GC1");
  EXPECT_FALSE(g.IsListed());
  EXPECT_FALSE(g.IsSelected());
  mainWindow.dummies.clear();
  mainWindow.selected.insert("GC1");
  EXPECT_TRUE(g.IsSelected());
  g.ListDel();
  EXPECT_TRUE(mainWindow.called("DeleteNode"));
  EXPECT_FALSE(g.IsListed());
}

TEST_F(GeoRecordTest, LoadByLabIdTakesTheCodeLiterally) {
  storeCache("ABXC-1");
  db().ExecSQL("UPDATE geocache SET name='Stage'");
  TGeo g;
  g.LoadByLabID("A_X%", "Stage");  // would match ABXC-1 if _ and % were wildcards
  EXPECT_EQ(g.Key(), 0);
  // Finds ABXC-1 despite the lower case and the missing -1. The name has to agree too, as the next
  // lookup shows.
  g.LoadByLabID("abxc", "Stage");
  EXPECT_GT(g.Key(), 0);
  g.LoadByLabID("ABXC", "Other");
  // The record still held the key of the lookup before; a failed one must set it back to 0.
  EXPECT_EQ(g.Key(), 0);
}

TEST_F(GeoRecordTest, AssignCopiesDeepAndReparentsWaypoints) {
  storeCache("GC1");
  db().ExecSQL("INSERT INTO waypoint (id, prefixid, name, x, y) VALUES ('GC1', 'P1', 'p', '1', '2')");
  TGeo a;
  a.LoadByGC("GC1");
  // Read before the copy so that assign has loaded waypoints to duplicate, not just the row's own
  // fields.
  a.Waypoints();
  a.TagAdd("c", "v");
  a.Tags();
  TGeo b;
  b.assign(a);
  EXPECT_EQ(b.Key(), a.Key());
  EXPECT_EQ(b.Tags(), a.Tags());
  ASSERT_EQ(b.Waypoints().Count(), 1);
  EXPECT_NE(b.Waypoints()[0], a.Waypoints()[0]);
  // Left pointing at a, the copied waypoint would depend on a record that may end before b does.
  EXPECT_EQ(b.Waypoints()[0]->ParentGeo(), &b);
}

TEST_F(GeoRecordTest, GetGeocacheKeyStoresADefaultCacheOnce) {
  int64_t key = GetGeocacheKey("GC77");
  EXPECT_GT(key, 0);
  // The first call stored a default row and this one must find it; the count of 1 below confirms
  // that no second row was added.
  EXPECT_EQ(GetGeocacheKey("GC77"), key);
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.Name(), "Unknown");
  EXPECT_EQ(g.CacheStatus(), 3);
  EXPECT_EQ(count("SELECT count(*) FROM geocache"), 1);
}

TEST_F(GeoRecordTest, RecordsRefuseToWorkWithoutADatabase) {
  CacheDB.reset();
  TGeo g;
  // A missing database raises an error, so it cannot be mistaken for an unknown code, which
  // quietly leaves a new record.
  EXPECT_THROW(g.LoadByGC("GC1"), std::logic_error);
}

}  // namespace
}  // namespace hx::test
