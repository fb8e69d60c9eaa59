/*
 * Checks the elevation reader and the tile downloader against tiles built in memory, read either
 * from a folder or fetched as zip archives from loopback servers. makeTile gives the corners, the
 * centre and the remaining samples different values, so a single number tells which sample was
 * read. zipBytes wraps such a tile as an archive, a FakeTileServer hands it out and notes the
 * request, and the ini file written by boot() points the downloader at that server. The fixture
 * redirects the global data, common and program folders into a temporary one and puts them back
 * afterwards. Within a test, boot() has to come before the download that is to use its servers or
 * keys.
 */
#include "model/elevation.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// One degree at 3 arc-seconds is 1200 steps, and both edges belong to the tile, hence 1201 samples
// a side.
constexpr int kN = 1201;

// A 3 arc-second tile as the format has it: 1201 rows of 1201 big-endian signed 16-bit samples, north row
// first, west column first, no header. Every sample is fill; the four corners and the centre differ.
std::string makeTile(int16_t fill, int16_t nw, int16_t ne, int16_t sw, int16_t se, int16_t centre) {
  // 1201 * 1201 * 2 makes 2884802 bytes, the exact length the reader accepts for this resolution.
  std::string t(size_t{kN} * kN * 2, '\0');
  // The value goes through uint16_t before the shift, so that a negative one gives its two's
  // complement bytes: -32768 is stored as 80 00. The first column of the last row lands at 2 *
  // 1200 * 1201 = 2882400.
  auto put = [&](int row, int col, int16_t v) {
    const size_t at = 2 * (size_t(row) * kN + size_t(col));
    t[at] = static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    t[at + 1] = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  };
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c)
      put(r, c, fill);
  // The special samples must come after the fill, which would otherwise overwrite them.
  put(0, 0, nw);
  put(0, kN - 1, ne);
  put(kN - 1, 0, sw);
  put(kN - 1, kN - 1, se);
  // Row and column 600 are half of 1200, so this is the sample at exactly half a degree, such as
  // 50.5, 14.5 in tile N50E014.
  put(600, 600, centre);
  return t;
}

// For a link, content is the target path instead of the file's bytes.
struct Entry {
  std::string name, content;
  bool link = false;
};

// Builds the archive in memory with libarchive. Entry names are passed on as given, so a test can
// ask for absolute names or ones with "..".
std::string zipBytes(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // libarchive takes a plain function pointer, so the lambda captures nothing and reaches the
  // string through the user pointer. Returning n reports the whole block as taken; a smaller
  // number would mean a partial write.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    if (e.link) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.content.c_str());
      archive_entry_set_perm(en, 0777);
      archive_write_header(a, en);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      // The size is part of the entry's header and so has to be known before archive_write_header.
      archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
      archive_write_header(a, en);
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(en);
  }
  // Closing writes the zip's central directory through the callback, so out is complete only after
  // this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Files below a folder, by path relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
  // A folder that does not exist sets ec and gives an empty list instead of an exception; the
  // tests count on this for folders that a failed download may not have created. The order is
  // whatever the file system yields, so callers compare sizes, emptiness or a single name.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory())
      out.push_back(fs::relative(it->path(), dir).string());
  return out;
}

// cfg_ is declared before cfgScope_, which gets its address in the constructor and must be gone
// before the record is. The folder settings are process-wide references, so the destructor has to
// restore all three or later tests would read from this test's folders.
class ElevationTest : public ::testing::Test {
 protected:
  ElevationTest() : cfgScope_(&cfg_) {
    cfg_.proxyena = 0;
    savedData_ = DataDir();
    savedCommon_ = CommonDataDir();
    savedProg_ = ProgDir();
    DataDir() = env_.path("data").string();
    CommonDataDir() = env_.path("common").string();
    ProgDir() = env_.path("prog").string();
    fs::create_directories(DataDir());
    HttpClientDone();
  }
  ~ElevationTest() override {
    HttpClientDone();
    // The credentials test sets a CA file of its own; resetting it here keeps it from reaching the
    // next test.
    SetHttpCAFile("");
    DataDir() = savedData_;
    CommonDataDir() = savedCommon_;
    ProgDir() = savedProg_;
  }
  // Replaces the whole ini file. A test may call it again between downloads, and the next download
  // is expected to go by the new content.
  void boot(const std::string& ini) { env_.writeFile("prog/harlixboot.ini", ini); }

  TempEnv env_;
  ClearedProxyEnv proxyEnv_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_;
  RecordingBusy busy_;
  std::string savedData_, savedCommon_, savedProg_;
};

// A tile server: the archives it holds by path below /SRTM3/, every request (path and Authorization) noted.
int elevationOf(const std::string& dir) {
  // A quarter of a degree from the south and west edges is row 900, column 300, which holds the
  // fill value.
  return srtmElevation(dir, 50.25L, 14.25L);
}

// Keys of files look like "Eurasia/N50E014.hgt.zip"; a path that is not there gets a 404. The
// handler runs on the server's threads, so the two logs are guarded by mu_ and handed out as
// copies. files is read without that lock, so change it only while no request is under way.
class FakeTileServer {
 public:
  FakeTileServer() { serve(); }
  explicit FakeTileServer(const TestCA& ca) : http_(ca) { serve(); }
  std::map<std::string, std::string> files;
  // Drops the final slash of the root address, so that callers choose whether the configured URL
  // ends in one.
  std::string base() const { return http_.url("/").substr(0, http_.url("/").size() - 1); }
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }
  std::vector<std::string> auths() {
    std::lock_guard<std::mutex> lock(mu_);
    return auths_;
  }

 private:
  void serve() {
    http_.server().Get(R"(/SRTM3/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Noted before the lookup, so requests that end in 404 count too. A request without an
        // Authorization header adds an empty string, which keeps auths_ in step with paths_.
        std::lock_guard<std::mutex> lock(mu_);
        paths_.push_back(req.matches[1]);
        auths_.push_back(req.get_header_value("Authorization"));
      }
      auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      // A stored text starting with "redirect:" is answered with a 302 to what follows its nine
      // characters. Zip data starts with "PK", so an archive cannot be taken for one.
      if (it->second.rfind("redirect:", 0) == 0) {
        res.status = 302;
        res.set_header("Location", it->second.substr(9));
        return;
      }
      res.set_content(it->second, "application/zip");
    });
    http_.start();
  }
  LoopbackHttpServer http_;
  std::mutex mu_;
  std::vector<std::string> paths_, auths_;
};

// The samples are 00 7B, that is 123, and the read at 50.5, 14.5 shows first that folder and tile
// are usable. The failures after it can then only come from the position. NaN and the infinities
// have no tile to name, so none is written for them.
TEST(SrtmElevation, PositionsOffTheEarthReadNothing) {
  TempEnv env;
  std::string tile;
  for (int i = 0; i < 1201 * 1201; ++i)
    tile += std::string("\x00\x7B", 2);
  env.writeFile("srtm/N50E014.hgt", tile);
  const std::string folder = env.path("srtm").string();
  EXPECT_EQ(srtmElevation(folder, 50.5L, 14.5L), 123);
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double lat, lon;
  } cases[] = {{90.5L, 14.5L}, {-91, 14.5L}, {50.5L, 180.5L}, {50.5L, -181},
               {nan, 14.5L},   {50.5L, nan}, {inf, 14.5L},    {50.5L, -inf}};
  for (const Case& c : cases) {
    // The tile such a position would name is there too, so only the check keeps it from being read.
    if (std::isfinite(c.lat) && std::isfinite(c.lon))
      env.writeFile("srtm/" + srtmTileName(c.lat, c.lon), tile);
  }
  for (const Case& c : cases)
    EXPECT_EQ(srtmElevation(folder, c.lat, c.lon), kNoElevation) << double(c.lat) << " " << double(c.lon);
  EXPECT_EQ(srtmElevation(folder, 0, 0), kNullPositionElevation);
}

TEST_F(ElevationTest, TilesInAFolderAnswerByNameSampleAndSize) {
  const std::string tile = makeTile(7, 100, 200, 300, 400, -32768);
  env_.writeFile("tiles/N50E014.hgt", tile);
  env_.writeFile("tiles/S01W001.hgt", tile);
  // Dropping two bytes leaves 2884800, which matches neither accepted size, so the tile must be
  // refused as a whole and not read one sample off.
  env_.writeFile("tiles/N10E010.hgt", tile.substr(2));  // one sample short
  // A 1 arc-second tile (3601 x 3601), sparse but for its south-west corner.
  {
    // 3601 * 3601 * 2 is 25934402 bytes. The empty file must exist first, since neither
    // resize_file nor an fstream opened for reading and writing creates one; the growth reads as
    // zeros.
    const fs::path big = env_.path("tiles/N20E020.hgt");
    env_.writeFile("tiles/N20E020.hgt", "");
    fs::resize_file(big, 25934402);
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    // Row 3600 is the southernmost, so its first sample is the south-west corner. Bytes 01 02 must
    // read as 258; swapped they would give 513.
    f.seekp(2 * (3600L * 3601 + 0));
    f.write("\x01\x02", 2);
  }
  env_.writeFile("common/srtm/N49E016.hgt", makeTile(55, 1, 1, 1, 1, 1));
  const std::string dir = env_.path("tiles").string() + "/";

  // The name comes from rounding towards south and west, not towards zero: -0.5 belongs to S01W001
  // and -33.2 to S34.
  EXPECT_EQ(srtmTileName(50.5L, 14.5L), "N50E014.hgt");
  EXPECT_EQ(srtmTileName(-0.5L, -0.5L), "S01W001.hgt");
  EXPECT_EQ(srtmTileName(-33.2L, 151.1L), "S34E151.hgt");
  EXPECT_EQ(srtmTileName(5.5L, -75.5L), "N05W076.hgt");

  cfg_.NoDown = true;  // nothing below may go out
  // Positions go to the nearest sample. For 14.99999 the column is 0.99999 * 1200 = 1199.988, so
  // 1200 and the corner value; cutting it off would give 1199 and the fill value 7. In S01W001,
  // latitude -0.99999 lies 0.00001 above the south edge and so in row 1200.
  struct Case {
    const char* what;
    std::string folder;
    long double lat, lon;
    int expected;
  } cases[] = {
      {"south-west corner", dir, 50.0L, 14.0L, 300},
      {"north-east corner", dir, 50.99999L, 14.99999L, 200},
      {"north-west corner", dir, 50.99999L, 14.00001L, 100},
      {"south-east corner", dir, 50.00001L, 14.99999L, 400},
      {"a void sample is given as it is", dir, 50.5L, 14.5L, -32768},
      {"a sample in between", dir, 50.3L, 14.7L, 7},
      {"south and west: the row counts from the north edge", dir, -0.99999L, -0.00001L, 400},
      {"south and west: the north-west corner", dir, -0.00001L, -0.99999L, 100},
      {"a tile of another size is unusable", dir, 10.5L, 10.5L, kNoElevation},
      {"the 1 arc-second size", dir, 20.0L, 20.0L, 0x0102},
      {"no tile", dir, 51.5L, 14.5L, kNoElevation},
      {"the default folder", "", 49.25L, 16.25L, 55},
      {"the null position", dir, 0, 0, kNullPositionElevation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(srtmElevation(c.folder, c.lat, c.lon), c.expected) << c.what;
    // With downloads off, the fetching variant has to give the same answers, including for the
    // missing and the unusable tile.
    EXPECT_EQ(srtmElevationDown(c.folder, c.lat, c.lon), c.expected) << c.what;
  }
}

// Both configured servers are the same one, so its request log shows whatever goes out. The log is
// the real check: a missing elevation alone could also follow from a request that failed.
TEST_F(ElevationTest, NoRequestLeavesOfflineWithoutTheOfferOrOutsideTheTileRange) {
  FakeTileServer srv;
  srv.files["Eurasia/N50E014.hgt.zip"] = zipBytes({{"N50E014.hgt", makeTile(9, 9, 9, 9, 9, 9)}});
  srv.files["Eurasia/N62E014.hgt.zip"] = srv.files["Eurasia/N50E014.hgt.zip"];
  boot("[srtm]\nServer1Url=" + srv.base() + "\nServer2Url=" + srv.base() + "\n");
  const std::string dir = env_.path("tiles").string();

  cfg_.NoDown = true;
  EXPECT_EQ(srtmElevationDown(dir, 50.5L, 14.5L), kNoElevation) << "offline";
  cfg_.NoDown = false;
  cfg_.offersrtm = false;
  EXPECT_EQ(srtmElevationDown(dir, 50.5L, 14.5L), kNoElevation) << "offer off";
  // From here on both switches allow a download, so what holds the requests back is the latitude,
  // the plain reading function or the form of the name. A tile name needs two digits of latitude,
  // three of longitude and valid direction letters.
  cfg_.offersrtm = true;
  EXPECT_EQ(srtmElevationDown(dir, 62.5L, 14.5L), kNoElevation) << "north of the tiles' 60°";
  EXPECT_EQ(srtmElevation(dir, 50.5L, 14.5L), kNoElevation) << "the frame's reading does not fetch";
  EXPECT_TRUE(srv.paths().empty());
  EXPECT_FALSE(SrtmDownload("../N50E014", dir));
  EXPECT_FALSE(SrtmDownload("N50E14", dir));
  EXPECT_FALSE(SrtmDownload("X50E014", dir));
  EXPECT_TRUE(srv.paths().empty());
}

// The first server has nothing and must be asked for all six regions before the second gets its
// turn. There the search has to end at North_America: reading 999 would mean that the Africa
// archive was used. One URL ends in a slash and the other does not, and both must give the same
// request paths.
TEST_F(ElevationTest, DownloadTriesServersAndRegionsInOrderAndTheFirstAnswerWins) {
  FakeTileServer one, two;
  const std::string zip = zipBytes({{"N50E014.hgt", makeTile(321, 0, 0, 0, 0, 0)}});
  two.files["North_America/N50E014.hgt.zip"] = zip;
  two.files["Africa/N50E014.hgt.zip"] = zipBytes({{"N50E014.hgt", makeTile(999, 0, 0, 0, 0, 0)}});
  boot("[srtm]\nServer1Url=" + one.base() + "/\nServer2Url=" + two.base() + "\n");
  const std::string dir = env_.path("tiles").string();

  EXPECT_EQ(srtmElevationDown(dir, 50.75L, 14.75L), 321);
  EXPECT_EQ(one.paths(), (std::vector<std::string>{"Eurasia/N50E014.hgt.zip", "North_America/N50E014.hgt.zip",
                                                   "South_America/N50E014.hgt.zip", "Africa/N50E014.hgt.zip",
                                                   "Australia/N50E014.hgt.zip", "Islands/N50E014.hgt.zip"}));
  EXPECT_EQ(two.paths(),
            (std::vector<std::string>{"Eurasia/N50E014.hgt.zip", "North_America/N50E014.hgt.zip"}));
  EXPECT_EQ(filesBelow(env_.path("tiles")), std::vector<std::string>{"N50E014.hgt"});
  EXPECT_TRUE(filesBelow(env_.path("data/temp")).empty()) << "archive and unpacked copy removed";
  // Stored now: read again without a request.
  EXPECT_EQ(srtmElevationDown(dir, 50.25L, 14.25L), 321);
  // Still the two requests of the first download, so the second reading came from the stored file.
  EXPECT_EQ(two.paths().size(), 2u);

  // Nobody has the tile: false, nothing written.
  EXPECT_FALSE(SrtmDownload("N10E010", dir));
  EXPECT_EQ(srtmElevationDown(dir, 10.5L, 10.5L), kNoElevation);
}

// An archive may only yield an entry whose whole name is that of the requested tile and which is a
// regular file. The folder lies one level deeper than elsewhere, so an entry starting with "../"
// would land in data, where the test looks for it.
TEST_F(ElevationTest, OnlyTheNamedTileOfAnArchiveIsWritten) {
  FakeTileServer srv;
  const std::string tile = makeTile(5, 0, 0, 0, 0, 0);
  srv.files["Eurasia/N50E014.hgt.zip"] = zipBytes({{"N51E014.hgt", tile}});  // wrongly named
  srv.files["Eurasia/N52E014.hgt.zip"] = zipBytes({{"../N52E014.hgt", tile},
                                                   {"/tmp/N52E014.hgt", tile},
                                                   {"sub/N52E014.hgt", tile},
                                                   {"N52E014.hgt", "/etc/passwd", true}});
  srv.files["Eurasia/N53E014.hgt.zip"] = zipBytes({{"readme.txt", "x"}, {"N53E014.hgt", tile}});
  srv.files["Eurasia/N54E014.hgt.zip"] = "not an archive";
  boot("[srtm]\nServer1Url=" + srv.base() + "\nServer2Url=" + srv.base() + "\n");
  const fs::path dir = env_.path("data/tiles");
  // Taken after boot() has written its ini file and compared before the last download, which does
  // store a tile.
  const std::string before = std::to_string(filesBelow(env_.root()).size());

  EXPECT_EQ(srtmElevationDown(dir.string(), 50.5L, 14.5L), kNoElevation) << "wrongly named";
  EXPECT_EQ(srtmElevationDown(dir.string(), 52.5L, 14.5L), kNoElevation) << "only unsafe entries";
  EXPECT_EQ(srtmElevationDown(dir.string(), 54.5L, 14.5L), kNoElevation) << "not an archive";
  EXPECT_TRUE(filesBelow(dir).empty());
  EXPECT_TRUE(filesBelow(env_.path("data/temp")).empty());
  EXPECT_FALSE(fs::exists(env_.path("data/N52E014.hgt")));
  EXPECT_EQ(std::to_string(filesBelow(env_.root()).size()), before) << "nothing written anywhere";
  EXPECT_EQ(srtmElevationDown(dir.string(), 53.25L, 14.25L), 5) << "the tile beside another file";
}

// The servers never ask for a login, so the header must come with the first request by itself. The
// first server holds no tile at the start and so sees all six region requests, while the second
// answers its first one.
TEST_F(ElevationTest, CredentialsReachOnlyTheFirstServerOverHttps) {
  TestCA ca(env_.path("ca"));
  SetHttpCAFile(ca.caFile().string());
  FakeTileServer one(ca), two(ca);
  two.files["Eurasia/N50E014.hgt.zip"] = zipBytes({{"N50E014.hgt", makeTile(1, 0, 0, 0, 0, 0)}});
  const std::string dir = env_.path("tiles").string();
  const std::string builtIn = "Basic " + EncodeBase64("rudvex:Kpt7-R2M5_");

  boot("[srtm]\nServer1Url=" + one.base() + "\nServer2Url=" + two.base() + "\n");
  EXPECT_TRUE(SrtmDownload("N50E014", dir));
  EXPECT_EQ(one.auths(), std::vector<std::string>(6, builtIn));
  EXPECT_EQ(two.auths(), std::vector<std::string>{""});

  // The keys of harlixboot.ini replace the built-in ones.
  boot("[srtm]\nServer1Url=" + one.base() + "\nServer2Url=" + two.base() +
       "\n[keys]\nSrtmUser=someone\nSrtmPassword=p:w\n");
  fs::remove(fs::path(dir) / "N50E014.hgt");
  EXPECT_TRUE(SrtmDownload("N50E014", dir));
  EXPECT_EQ(one.auths().back(), "Basic " + EncodeBase64("someone:p:w"));
  EXPECT_EQ(two.auths().back(), "");

  // A redirect to another server does not take them along.
  FakeTileServer elsewhere(ca);
  elsewhere.files["Eurasia/N50E014.hgt.zip"] = two.files["Eurasia/N50E014.hgt.zip"];
  one.files["Eurasia/N50E014.hgt.zip"] = "redirect:" + elsewhere.base() + "/SRTM3/Eurasia/N50E014.hgt.zip";
  fs::remove(fs::path(dir) / "N50E014.hgt");
  EXPECT_TRUE(SrtmDownload("N50E014", dir));
  EXPECT_EQ(elevationOf(dir), 1);
  // The single entry shows that the redirect was followed, and its being empty that the header
  // stayed behind.
  EXPECT_EQ(elsewhere.auths(), std::vector<std::string>{""});
  one.files.clear();

  // A first server over plain http gets none.
  FakeTileServer plain;
  boot("[srtm]\nServer1Url=" + plain.base() + "\nServer2Url=" + two.base() + "\n");
  EXPECT_TRUE(SrtmDownload("N50E014", dir));
  // Six requests without the header, although the keys are looked up for a first server; the tile
  // then comes from the second.
  EXPECT_EQ(plain.auths(), std::vector<std::string>(6, ""));
}

}  // namespace
}  // namespace hx::test
