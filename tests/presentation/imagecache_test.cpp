/*
 * Exercises the picture cache end to end: jobs go to an image manager whose worker threads fetch
 * from loopback servers, decode data addresses or render maps, and finished jobs return to the
 * test's own thread. The manager posts its deliveries into a queue, and they reach the test's
 * result list only while the test pumps that queue. Meanwhile a second connection to the same
 * cache file lets a test seed rows or count what was stored. Clock, time zone, proxy environment
 * and settings are pinned per test, so ages and expiry follow from the numbers in the test.
 * Settings and cache path must be set before the manager is first used, and a test that needs a
 * new one drops the old manager first.
 */
#include "presentation/imagecache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/listingservices.h"
#include "core/db/sqlitewrap.h"
#include "core/net/http.h"
#include "core/util/dates.h"
#include "presentation/listingservices.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"
#include "tests/support/sqlschema.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

constexpr long kDay = 86400;

// The owner's thread: posted deliveries wait in a queue until the test pumps them.
class Owner {
 public:
  // Called from the manager's threads while the test's thread pumps, so the queue is touched only
  // under the mutex.
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mutex_);
    queue_.push_back(std::move(fn));
  }
  // Runs posted calls until pred holds (or 20 s pass).
  bool pumpUntil(const std::function<bool()>& pred) {
    // The deadline uses the steady clock, not the test's fixed clock, which stands still unless a
    // test advances it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before each call, so pumping stops as soon as it holds and later
    // deliveries stay queued for the next pump.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::function<void()> fn;
      {
        // The lock covers only taking the call out. The call itself runs unlocked, because a
        // delivery that posts again would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> g(mutex_);
        if (!queue_.empty()) {
          fn = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (fn)
        fn();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class ImageCacheTest : public ::testing::Test {
 protected:
  // Noon UTC on a fixed day, so local dates don't depend on the machine and day borders lie at
  // known distances: midnight is twelve hours away.
  ImageCacheTest() : clock_(2024, 3, 15, 12, 0), zone_("UTC") {}

  // The manager made on first use, so a test may set the settings first.
  TImageManager& manager() {
    if (!manager_) {
      // The cache path is handed over here, so changing imc_ later does not reach a manager that
      // already exists.
      manager_ = std::make_unique<TImageManager>(
          [this](std::function<void()> fn) { owner_.post(std::move(fn)); }, imc_);
      // Keeps a copy of the job, because the reference belongs to the manager. The list has no
      // lock: it relies on this handler running on the test's thread, inside pumpUntil.
      manager_->OnImageFinish = [this](TImageManager&, TImageJob& job) { finished_.push_back(job); };
    }
    return *manager_;
  }

  // Runs one job to its end and returns it. It waits for the list to grow beyond its size at the
  // start, so results of earlier runs don't count. With several jobs under way, the one returned
  // is simply the last delivered.
  TImageJob run(const std::string& address, const std::string& id = "GC1") {
    size_t before = finished_.size();
    manager().AddJob(id, this, address, address, "");
    EXPECT_TRUE(owner_.pumpUntil([&] { return finished_.size() > before; })) << address;
    // A failed expectation doesn't stop the function, so after a timeout the list may still be
    // empty, and back() on an empty vector is undefined.
    return finished_.empty() ? TImageJob() : finished_.back();
  }

  // A connection of the test's own to the file the manager uses, opened on first use. It sees what
  // the workers have stored and can plant rows before a job runs.
  TSQLiteDatabase& db() {
    if (!db_)
      DbImgInit(db_, imc_);
    return *db_;
  }
  int64_t value(const std::string& sql) { return db().GetTableValue(sql); }

  // The order of the members matters. imc_ is built from env_ and cfgScope_ points at cfg_, so
  // those come first. Destruction runs backwards: the manager goes before the queue and the list
  // its callbacks use, and the connection closes before the temporary folder goes.
  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ClearedProxyEnv noProxy_;
  TConfigRec cfg_;
  // Holds a pointer to cfg_, so a test changes the settings in force by writing to cfg_, even
  // between two runs of the same manager.
  ScopedConfigRec cfgScope_{&cfg_};
  std::string imc_ = (env_.root() / "cache.imc").string();
  Owner owner_;
  std::vector<TImageJob> finished_;
  std::unique_ptr<TSQLiteDatabase> db_;
  std::unique_ptr<TImageManager> manager_;
};

// Image caches travel with their cache databases: a file this program opened reads like one made by the
// cache's statements.
TEST_F(ImageCacheTest, CacheFileHasTheSchemaOtherInstallationsRead) {
  // The expected schema is built from literal statements in a file of its own, not through
  // DbImgInit, so an accidental change there shows up as a difference.
  std::map<std::string, std::string> want;
  {
    test::SqlFile f((env_.root() / "expected.imc").string());
    f.exec(
        {"PRAGMA auto_vacuum = 0", "PRAGMA encoding = \"UTF-8\"", "PRAGMA page_size = 4096",
         "PRAGMA application_id=1845946113",
         "CREATE TABLE IF NOT EXISTS images (key INTEGER PRIMARY KEY, url TEXT, dtupdate REAL DEFAULT "
         "0,lastmodified TEXT,data BLOB)",
         "CREATE UNIQUE INDEX IF NOT EXISTS imgurlidx ON images (url)",
         "CREATE INDEX IF NOT EXISTS imgdtidx ON images (dtupdate)",
         "CREATE TABLE IF NOT EXISTS imgindex (key INTEGER PRIMARY KEY, id TEXT, ptrkey INTEGER DEFAULT 0)",
         "CREATE INDEX IF NOT EXISTS imgididx ON imgindex (id)",
         "CREATE INDEX IF NOT EXISTS imgptridx ON imgindex (ptrkey)",
         "CREATE TABLE IF NOT EXISTS metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, "
         "UNIQUE(name))"});
    want = test::DescribeSchema(f);
  }
  // The second round opens the file the first one made: opening an existing cache must leave its
  // schema as it was.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<TSQLiteDatabase> conn;
    DbImgInit(conn, imc_);
  }
  test::SqlFile f(imc_);
  EXPECT_EQ(test::JoinLines(test::SchemaDifferences(want, test::DescribeSchema(f))), "");
  EXPECT_EQ(f.value("PRAGMA application_id"), "1845946113");
}

TEST_F(ImageCacheTest, FreshPicturesComeFromTheCacheOlderOnesAreRevalidated) {
  // Atomic because the answering function runs on the server's side while the test changes the
  // value between runs.
  std::atomic<int> notModified{0};
  RawHttpServer server([&](const RawRequest& r) -> std::optional<std::string> {
    if (r.header("If-Modified-Since") && notModified > 0)
      return RawHttpServer::Answer(304);
    return RawHttpServer::Answer(200, {"last-modified: Wed, 01 Jan 2020 00:00:00 GMT"}, "PICTURE-1");
  });
  const std::string url = server.url("/a.png");
  TImageJob job = run(url);
  ASSERT_TRUE(job.IJData.has_value());
  EXPECT_EQ(*job.IJData, "PICTURE-1");
  EXPECT_EQ(job.IJUrl, url);
  EXPECT_EQ(job.IJCaller, this);
  ASSERT_EQ(server.requests().size(), 1u);
  const RawRequest first = server.requests()[0];
  EXPECT_EQ(first.header("User-Agent").value_or(""),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/109.0");
  EXPECT_FALSE(first.header("If-Modified-Since").has_value());
  EXPECT_EQ(value("SELECT count(*) FROM images WHERE lastmodified='Wed, 01 Jan 2020 00:00:00 GMT'"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM imgindex WHERE id='GC1'"), 1);
  // The time of the first download, kept to show later which answers move the stored date.
  const TDateTime stored = NowLocal();

  // At 29 days the picture still counts as fresh: the request count stays at one.
  clock_.advanceSeconds(29 * kDay);
  EXPECT_EQ(*run(url).IJData, "PICTURE-1");
  EXPECT_EQ(server.requests().size(), 1u);

  // Now 31 days old, so the server is asked, with the stored Last-Modified text sent back
  // unchanged. The 304 answer has no body, and the picture comes from the cache.
  clock_.advanceSeconds(2 * kDay);
  notModified = 1;
  EXPECT_EQ(*run(url).IJData, "PICTURE-1");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("If-Modified-Since").value_or(""), "Wed, 01 Jan 2020 00:00:00 GMT");
  auto tab = db().GetTable("SELECT dtupdate FROM images");
  // A 304 leaves the stored date alone, so the picture is still 31 days old and the next run asks
  // the server again.
  EXPECT_DOUBLE_EQ(tab->FieldAsDouble(0), stored);
  tab.reset();

  notModified = 0;
  EXPECT_EQ(*run(url).IJData, "PICTURE-1");
  EXPECT_EQ(server.requests().size(), 3u);
  tab = db().GetTable("SELECT dtupdate FROM images");
  // A full answer does move the date to now, even though the picture is the same.
  EXPECT_DOUBLE_EQ(tab->FieldAsDouble(0), NowLocal());
  // Four runs for the same id and address leave one index row, not four.
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 1);
  EXPECT_EQ(manager().CountFin(), 4);
  EXPECT_EQ(manager().CountMax(), 4);
}

TEST_F(ImageCacheTest, FiveRedirectsAreFollowedASixthIsNot) {
  // The number at the end of the path is how many redirects are left. From /five/5 the addresses
  // are 5 (scheme-relative), 4 (relative), 3 (from the root), 2 (scheme-relative), 1 (relative)
  // and 0, which answers END. One chain thus covers the three forms of Location, both status codes
  // and both spellings of the header name.
  RawHttpServer chain([&](const RawRequest& r) -> std::optional<std::string> {
    std::string t = r.target();
    size_t slash = t.rfind('/');
    int left = std::stoi(t.substr(slash + 1));
    std::string base = t.substr(0, slash);
    if (left == 0)
      return RawHttpServer::Answer(200, {}, "END");
    std::string next = std::to_string(left - 1);
    std::string location;
    switch (left % 3) {
      case 0:
        location = base + "/" + next;  // from the root
        break;
      case 1:
        location = next;  // relative to the current address
        break;
      default:
        location = "//" + r.header("Host").value_or("") + base + "/" + next;  // the current scheme kept
    }
    return RawHttpServer::Answer(left % 2 ? 302 : 307,
                                 {std::string(left % 2 ? "location: " : "Location: ") + location});
  });
  TImageJob five = run(chain.url("/five/5"));
  ASSERT_TRUE(five.IJData.has_value());
  EXPECT_EQ(*five.IJData, "END");
  // Five redirects make six requests, the last being the one for 0.
  ASSERT_EQ(chain.requests().size(), 6u);
  EXPECT_EQ(chain.requests()[1].header("Referer").value_or(""), chain.url("/five/5"));

  TImageJob six = run(chain.url("/six/6"));
  EXPECT_FALSE(six.IJData.has_value());
  // The second chain also makes six requests, for 6 down to 1. The redirect that 1 answers is the
  // sixth and is not followed, so 0 is never asked for: 6 + 6 = 12.
  EXPECT_EQ(chain.requests().size(), 12u);
  // Only the finished chain left a picture; the broken one stored nothing.
  EXPECT_EQ(value("SELECT count(*) FROM images"), 1);
}

TEST_F(ImageCacheTest, RedirectsLeaveOnlyForHttpAndHttps) {
  // Two ways to a foreign scheme: a redirect from an http address, and an address that starts with
  // one. Both end without data and without a row.
  RawHttpServer server([&](const RawRequest&) -> std::optional<std::string> {
    return RawHttpServer::Answer(302, {"Location: file:///etc/passwd"});
  });
  EXPECT_FALSE(run(server.url("/x")).IJData.has_value());
  EXPECT_FALSE(run("ftp://127.0.0.1/x.png").IJData.has_value());
  EXPECT_EQ(value("SELECT count(*) FROM images"), 0);
}

TEST_F(ImageCacheTest, DataAddressesAreDecodedAndNeverStored) {
  // The cases cover the marker in capitals, base64 without its padding, an incomplete percent
  // escape that stays as text ("%2"), and an empty payload, which is delivered as present but
  // empty rather than as missing.
  struct Case {
    const char* address;
    std::string data;
  } cases[] = {{"data:image/png;BASE64,aGVsbG8=", "hello"},
               {"data:image/png;base64,aGVsbG8", "hello"},
               {"data:text/plain,a%20b%2", "a b%2"},
               {"data:text/plain,", ""}};
  // The answers are the same offline, since the data is in the address and nothing has to be
  // downloaded.
  for (bool offline : {false, true}) {
    cfg_.NoDown = offline;
    for (const Case& c : cases) {
      TImageJob job = run(c.address);
      ASSERT_TRUE(job.IJData.has_value()) << c.address;
      EXPECT_EQ(*job.IJData, c.data) << c.address;
    }
  }
  EXPECT_EQ(value("SELECT count(*) FROM images"), 0);
}

TEST_F(ImageCacheTest, OfflineDeliversWhatTheCacheHolds) {
  RawHttpServer server(
      [&](const RawRequest&) -> std::optional<std::string> { return RawHttpServer::Answer(200, {}, "NEW"); });
  db().AddParamText(":url", server.url("/old.png"));
  // Dates count in days, so this picture is 400 days old, far past the age at which it would be
  // revalidated online. Offline it is delivered all the same, and the server sees no request.
  db().AddParamFloat(":dt", NowLocal() - 400);
  db().ExecSQL("INSERT INTO images (url, dtupdate, data) VALUES (:url, :dt, 'OLD')");
  cfg_.NoDown = true;
  EXPECT_EQ(run(server.url("/old.png")).IJData.value_or("none"), "OLD");
  EXPECT_FALSE(run(server.url("/missing.png")).IJData.has_value());
  EXPECT_TRUE(server.requests().empty());
}

// Stands in for a map generator. Its output joins the slot, the forced profile and the centre, so
// a test can read from the picture which values reached the renderer.
class FakeRender : public IMapRender {
 public:
  explicit FakeRender(bool local) : local_(local) {}
  bool IsLocal(int) const override { return local_; }
  bool Render(int slot, const std::string& forced, const TMapData& request, std::string& out) override {
    out = "MAP" + std::to_string(slot) + forced + request.center;
    return true;
  }

 private:
  bool local_;
};

TEST_F(ImageCacheTest, MapAddressesAreParsedAndRenderedButNeverStored) {
  TImageJob job;
  TMapData md;
  job.IJID = "GC1";
  job.IJFullURL = "hxmap://x/CZ ?c=1,2&n=XA&o=1,2&w=XA,V,3,4&&z=9";
  TImageWorkerThread::ChangeMapUrl(job, md);
  // The "x" in the map's place is not a number and gives map 0; the blank after the country is
  // dropped, and so is the empty parameter between the two ampersands.
  EXPECT_EQ(md.map, 0);
  EXPECT_EQ(md.country, "CZ");
  EXPECT_EQ(md.center, "1,2");
  EXPECT_EQ(md.coord, "1,2");
  EXPECT_EQ(md.wayp, std::vector<std::string>{"XA,V,3,4"});
  EXPECT_EQ(md.hash, "CEA0E982");  // CRC-32 of "|1,2|1,2|XA,V,3,4"
  EXPECT_EQ(job.IJAskURL, "mdhxmap://x/CZ ?c=1,2&n=XA&o=1,2&w=XA,V,3,4&&z=9");
  // The address becomes a key of cache id, map number and hash, while IJAskURL keeps the original
  // text behind "md".
  EXPECT_EQ(job.IJFullURL, "hxmap:GC1:0:CEA0E982");

  // Without a map generator a map comes without data.
  const std::string address = "hxmap://1/?c=50.1,14.2&n=&o=50.1,14.2";
  TImageJob none = run(address);
  EXPECT_FALSE(none.IJData.has_value());
  EXPECT_EQ(none.IJFullURL, "hxmap:GC1:1:17FEE5E8");
  // Dropped so that the next call of manager() makes a new one, after the factory has been set.
  manager_.reset();

  for (bool local : {false, true}) {
    SetMapRenderFactory([local](const TConfigRec&) { return std::make_unique<FakeRender>(local); });
    cfg_.NoDown = true;
    manager().SetMapForce2("forced");
    TImageJob drawn = run(address);
    // Offline, only a renderer that calls itself local may draw. The expected text is slot 1 from
    // the address, then the profile set through SetMapForce2, then the centre.
    if (local)
      EXPECT_EQ(drawn.IJData.value_or("none"), "MAP1forced50.1,14.2");
    else
      EXPECT_FALSE(drawn.IJData.has_value());
    manager_.reset();
  }
  // The factory is global to the program, so it is taken out again before other tests run.
  SetMapRenderFactory(nullptr);
  EXPECT_EQ(value("SELECT count(*) FROM images"), 0);
}

TEST_F(ImageCacheTest, ClearingACacheKeepsPicturesOthersUse) {
  RawHttpServer server([&](const RawRequest& r) -> std::optional<std::string> {
    return RawHttpServer::Answer(200, {}, "P" + r.target());
  });
  run(server.url("/shared.png"), "GC1");
  run(server.url("/shared.png"), "GC2");
  run(server.url("/own.png"), "GC1");
  EXPECT_EQ(value("SELECT count(*) FROM images"), 2);
  // Two pictures but three index rows, because the shared one is linked once for GC1 and once for
  // GC2.
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 3);

  DbImgClearID("GC1", imc_);
  // Clearing GC1 removes both its links. The picture of its own has no link left and goes; the
  // shared one stays through the link of GC2 until that is cleared too.
  EXPECT_EQ(value("SELECT count(*) FROM images"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 1);
  DbImgClearID("GC2", imc_);
  EXPECT_EQ(value("SELECT count(*) FROM images"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 0);
}

TEST_F(ImageCacheTest, ExpiryRunsAtMostEveryThreeDaysAndNeverOffline) {
  // Plants a picture of the given age in days together with its index row, finding the new key by
  // its address.
  auto add = [&](const std::string& url, double age) {
    db().AddParamText(":url", url);
    db().AddParamFloat(":dt", NowLocal() - age);
    db().ExecSQL("INSERT INTO images (url, dtupdate, data) VALUES (:url, :dt, 'x')");
    db().AddParamText(":url", url);
    db().ExecSQL("INSERT INTO imgindex (id, ptrkey) SELECT 'GC1', key FROM images WHERE url=:url");
  };
  add("a", 101);
  add("b", 99);
  cfg_.imcttl = 100;
  cfg_.NoDown = true;
  intDbClean(db(), cfg_);
  // Offline nothing expires, though "a" is already past the limit of 100 days, as such a picture
  // could not be fetched again.
  EXPECT_EQ(value("SELECT count(*) FROM images"), 2);
  cfg_.NoDown = false;
  intDbClean(db(), cfg_);
  EXPECT_EQ(value("SELECT count(*) FROM images WHERE url='b'"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM images"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 1);
  EXPECT_EQ(db().GetTableString("SELECT value FROM metadata WHERE name='clean_d'"),
            std::to_string(static_cast<int64_t>(TodayLocal())));

  // The run's day counts: noon of day 0 to 23:00 of day 2 is too early, 01:00 of day 3 is not.
  clock_.advanceSeconds(2 * kDay + 11 * 3600);
  // By now "b" is 99 days plus 2 days 11 hours old, about 101.5 days and so past the limit. Only
  // the wait between two runs keeps it.
  intDbClean(db(), cfg_);
  EXPECT_EQ(value("SELECT count(*) FROM images"), 1);
  clock_.advanceSeconds(2 * 3600);
  intDbClean(db(), cfg_);
  EXPECT_EQ(value("SELECT count(*) FROM images"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM imgindex"), 0);
}

// Closing the owner while downloads run neither waits for the owner's thread nor delivers anything later.
// A worker whose step fails logs it; with the debug log on and not writable, the failure is said on standard
// error and the job still comes back (an exception leaving the worker's thread would end the program).
TEST_F(ImageCacheTest, AnUnwritableDebugLogEndsNoWorker) {
  const std::string savedDataDir = DataDir();
  DataDir() = env_.root().string();
  std::filesystem::create_directories(env_.root() / "debug.log");  // a folder: the log cannot be written
  std::filesystem::create_directories(env_.root() / "folder.imc");
  // Has to come before the first use of manager() or db(), which take the path when they open.
  imc_ = (env_.root() / "folder.imc").string();  // the image cache cannot be opened: the worker's step fails
  cfg_.debug = true;
  cfg_.NoDown = true;
  const TImageJob job = run("http://127.0.0.1:9/a.png");
  EXPECT_FALSE(job.IJData.has_value());
  manager_.reset();
  DataDir() = savedDataDir;
}

TEST_F(ImageCacheTest, DestroyingTheManagerWithBusyWorkersDoesNotWait) {
  std::atomic<int> served{0};
  RawHttpServer server([&](const RawRequest&) -> std::optional<std::string> {
    ++served;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return RawHttpServer::Answer(200, {}, "SLOW");
  });
  for (int i = 0; i < 10; ++i)
    manager().AddJob("GC1", nullptr, "", server.url("/slow" + std::to_string(i)), "");
  // Waits until four downloads are inside the server's 300 ms pause, so that the manager is
  // destroyed while workers are busy.
  owner_.pumpUntil([&] { return served >= 4; });
  manager_.reset();
  size_t before = finished_.size();
  owner_.pumpUntil([] { return true; });
  for (int i = 0; i < 50; ++i)
    owner_.pumpUntil([] { return true; });
  EXPECT_EQ(finished_.size(), before);
  EXPECT_LE(served.load(), 8);
}

// The forced map profiles change on the owner's thread (the cache window's map choice) while the manager's
// thread hands queued jobs, with the profiles, to the workers that come free.
TEST_F(ImageCacheTest, MapChoicesChangeWhileQueuedJobsGoToWorkers) {
  std::atomic<int> served{0};
  RawHttpServer server([&](const RawRequest&) -> std::optional<std::string> {
    ++served;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return RawHttpServer::Answer(200, {}, "P");
  });
  constexpr int kJobs = 16;
  for (int i = 0; i < kJobs; ++i)
    manager().AddJob("GC1", nullptr, "", server.url("/p" + std::to_string(i)), "");
  // Changes both profiles about once a millisecond while jobs are handed out. The limit of 5000
  // rounds ends the loop if the server never gets all the requests.
  for (int i = 0; served < kJobs && i < 5000; ++i) {
    manager().SetMapForce1("first map profile " + std::to_string(i));
    manager().SetMapForce2("second map profile " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Nothing was pumped during the loop, so the deliveries have piled up in the queue and are
  // counted only here.
  EXPECT_TRUE(owner_.pumpUntil([&] { return finished_.size() == kJobs; }));
}

}  // namespace
}  // namespace hx::test

namespace hx::test {
namespace {

// Pictures come from outside listings: a peer with an unknown certificate and an oversized answer give no
// data.
TEST_F(ImageCacheTest, UnverifiedPeersAndOversizedAnswersGiveNothing) {
  TestCA ca(env_.root() / "ca");
  LoopbackHttpServer https(ca);
  https.server().Get("/p.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("TLS-PICTURE", "image/png");
  });
  https.start();
  // The test's authority is not yet known to the client, so the handshake fails. Once its file is
  // set, the same address gives the picture: the earlier failure was not remembered.
  EXPECT_FALSE(run(https.url("/p.png")).IJData.has_value());
  SetHttpCAFile(ca.caFile().string());
  EXPECT_EQ(run(https.url("/p.png")).IJData.value_or("none"), "TLS-PICTURE");
  SetHttpCAFile("");

  RawHttpServer big([&](const RawRequest&) -> std::optional<std::string> {
    // 33 MiB, sent with a normal 200 status, so it is the size alone that makes the job come back
    // without data.
    return RawHttpServer::Answer(200, {}, std::string(33u * 1024 * 1024, 'x'));
  });
  EXPECT_FALSE(run(big.url("/big.png")).IJData.has_value());
  // The one row is the picture fetched over TLS; the oversized answer left none.
  EXPECT_EQ(value("SELECT count(*) FROM images"), 1);
}

}  // namespace
}  // namespace hx::test

namespace hx::test {
namespace {

// The registered services work on the open database's image cache; the ones this library lacks still say so.
TEST_F(ImageCacheTest, RegisteredServicesUseTheOpenDatabasesImageCache) {
  // Folder, database name and registered service are global to the program, so they are saved here
  // and put back at the end.
  std::string savedDir = DataDir(), savedName = CurrentDBName();
  DataDir() = env_.root().string();
  CurrentDBName() = "mydb";
  IListingServices* before = ServiceSlot<IListingServices>::current;
  RegisterListingServices();
  {
    std::unique_ptr<TSQLiteDatabase> conn;
    // Without a path the cache file is found from the data folder and the name of the open
    // database, here mydb.imc. The block closes this connection before the service works on the
    // same file.
    DbImgInit(conn);
    conn->ExecSQL("INSERT INTO images (url, data) VALUES ('u', 'x')");
    conn->ExecSQL("INSERT INTO imgindex (id, ptrkey) SELECT 'GC1', key FROM images");
  }
  EXPECT_TRUE(std::filesystem::exists(env_.root() / "mydb.imc"));
  ListingServices().DbImgClearID("GC1");
  std::unique_ptr<TSQLiteDatabase> conn;
  DbImgInit(conn);
  EXPECT_EQ(conn->GetTableValue("SELECT count(*) FROM images"), 0);
  EXPECT_THROW(ListingServices().GenOffline(), ServiceMissing);
  // Text that is no picture comes back unchanged.
  EXPECT_EQ(ListingServices().ImageExifRemove("plain"), "plain");
  SetService<IListingServices>(before);
  DataDir() = savedDir;
  CurrentDBName() = savedName;
}

}  // namespace
}  // namespace hx::test
