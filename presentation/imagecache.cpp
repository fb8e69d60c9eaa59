/*
 * Gets the pictures that listings refer to in background threads and keeps the downloaded ones in
 * an SQLite file. AddJob queues a job; the manager's thread hands it to an idle worker, which
 * answers it from inline data, the cache file, the map renderer or HTTP. The finished job travels
 * through post_ to FinishJob, which raises the callbacks. Lock guards the queue, the counts, the
 * settings copy and the failed servers, while each worker guards its own job state with mutex_.
 * Shutdown sets the stop flags first and joins the threads afterwards.
 */
#include "presentation/imagecache.h"

#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/userio.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/hexdigit.h"
#include "core/util/textutil.h"
#include "presentation/geolisting.h"

namespace hx {

namespace {

// Each worker and the cleaner open their own connection to the same file, so one can find it
// locked while another writes.
constexpr int kImageDbBusyTimeoutMs = 15000;
constexpr int kHttpTimeoutMs = 20000;
// In days, like the dates in the table. An older picture is asked for again, not thrown away.
constexpr double kFreshDays = 30;
// Counts the first request too, so at most five redirects are followed.
constexpr int kMaxRequests = 6;
constexpr int kCleanEveryDays = 3;
constexpr auto kManagerPoll = std::chrono::milliseconds(300);
constexpr auto kCleanerDelay = std::chrono::milliseconds(2000);
// Pictures come from outside listings: larger answers are not taken.
constexpr size_t kMaxPictureBytes = 32u * 1024 * 1024;

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/109.0";
const char* const kAccept =
    "Accept: "
    "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5";
const char* const kAcceptLanguage = "Accept-Language: cs,en-us;q=0.7,en;q=0.3";
const char* const kAcceptCharset = "Accept-Charset: windows-1250,utf-8;q=0.7,*;q=0.7";

// Guards g_renderFactory, which is set on one thread and called on the manager's thread whenever a
// worker is made.
std::mutex g_renderMutex;
TMapRenderFactory g_renderFactory;

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The text after the first blank of the first header line with that name (any letter case); empty when none.
std::string headerValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.size() >= name.size() && SameText(line.substr(0, name.size()), name)) {
      size_t blank = line.find(' ');
      return blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
    }
  return {};
}

bool hasHeader(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.size() >= name.size() && SameText(line.substr(0, name.size()), name))
      return true;
  return false;
}

// Without a '?' find gives npos, and substr then returns the whole address.
std::string upToQuery(const std::string& url) {
  return url.substr(0, url.find('?'));
}

// "host:port" of an address, lower-cased; the whole address when it names no host.
std::string serverOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return url;
  std::string host = url.substr(scheme + 3);
  // The path is cut off before the '@' is looked for, so an '@' inside a path is not taken for the
  // end of a user name. With "u@Host:81/a" after the scheme, this leaves "u@Host:81", and the
  // result is "host:81".
  host = host.substr(0, host.find_first_of("/?#"));
  if (const size_t at = host.rfind('@'); at != std::string::npos)
    host = host.substr(at + 1);
  return LowerCase(host);
}

// Sleeps in slices of 20 ms, so a destructor that waits for the thread is held up only briefly
// once stop is set.
void sleepUnless(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
  auto end = std::chrono::steady_clock::now() + total;
  while (!stop && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// Affects only workers made afterwards; a running worker keeps the renderer it got in its
// constructor.
void SetMapRenderFactory(TMapRenderFactory factory) {
  std::lock_guard<std::mutex> g(g_renderMutex);
  g_renderFactory = std::move(factory);
}

// ---- the image cache file ---------------------------------------------------------------------------------

std::string ImageCacheFileName() {
  // Also asked on image workers' threads.
  return (std::filesystem::path(DataDir()) / (CurrentDBNameCopy() + ".imc")).string();
}

void intDbInit(TSQLiteDatabase& conn) {
  conn.SetTimeout(kImageDbBusyTimeoutMs);
  for (const char* sql : {
           "PRAGMA auto_vacuum = 0",
           "PRAGMA encoding = \"UTF-8\"",
           "PRAGMA page_size = 4096",
           "PRAGMA application_id=1845946113",
           "CREATE TABLE IF NOT EXISTS images (key INTEGER PRIMARY KEY, url TEXT, dtupdate REAL DEFAULT "
           "0,lastmodified TEXT,data BLOB)",
           "CREATE UNIQUE INDEX IF NOT EXISTS imgurlidx ON images (url)",
           "CREATE INDEX IF NOT EXISTS imgdtidx ON images (dtupdate)",
           "CREATE TABLE IF NOT EXISTS imgindex (key INTEGER PRIMARY KEY, id TEXT, ptrkey INTEGER DEFAULT 0)",
           "CREATE INDEX IF NOT EXISTS imgididx ON imgindex (id)",
           "CREATE INDEX IF NOT EXISTS imgptridx ON imgindex (ptrkey)",
           "CREATE TABLE IF NOT EXISTS metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, "
           "UNIQUE(name))",
       })
    conn.ExecSQL(sql);
}

// conn is filled only after the tables are ready. If opening or setup throws, it stays empty,
// which the workers read as "no cache file". A second call with an open connection does nothing.
void DbImgInit(std::unique_ptr<TSQLiteDatabase>& conn, const std::string& fileName) {
  if (conn)
    return;
  auto db = std::make_unique<TSQLiteDatabase>(fileName);
  intDbInit(*db);
  conn = std::move(db);
}

void DbImgInit(std::unique_ptr<TSQLiteDatabase>& conn) {
  DbImgInit(conn, ImageCacheFileName());
}

void intDbClean(TSQLiteDatabase& conn, const TConfigRec& settings) {
  // With downloading off, an expired picture could not be fetched anew, so nothing is expired.
  if (settings.NoDown)
    return;
  const TDateTime now = NowLocal();
  conn.AddParamText(":n", "clean_d");
  auto tab = conn.GetTable("SELECT value FROM metadata WHERE name=:n LIMIT 1");
  // A missing mark counts as 0, so the first run always goes ahead. The mark is a whole day: a run
  // at 45000.8 writes 45000, and the next one may start from 45003.0.
  double last = tab->Eof() ? 0 : std::atof(tab->FieldAsString(0).c_str());
  // Ends the reading statement before the guard and the deletes begin.
  tab.reset();
  if (now < last + kCleanEveryDays)
    return;
  // The run's mark is written even when a delete fails, so a damaged file is not retried on every start.
  TReleaseGuard clean(conn, "clean");
  std::string failure;
  try {
    // The links go first, because the subselect finds them through the image rows that the second
    // statement removes. The limit is in days: with now at 45100 and imcttl at 30, pictures last
    // stored before 45070 go. The parameter is bound again for each statement.
    conn.AddParamFloat(":dt", now - settings.imcttl);
    conn.ExecSQL("DELETE FROM imgindex WHERE ptrkey IN (SELECT key FROM images WHERE dtupdate < :dt)");
    conn.AddParamFloat(":dt", now - settings.imcttl);
    conn.ExecSQL("DELETE FROM images WHERE dtupdate < :dt");
  } catch (const ESQLiteException& e) {
    failure = e.what();
  }
  try {
    conn.AddParamText(":n", "clean_d");
    conn.AddParamText(":v", std::to_string(static_cast<int64_t>(std::floor(now))));
    conn.ExecSQL("INSERT OR REPLACE INTO metadata (name, value) VALUES (:n, :v)");
  } catch (const ESQLiteException& e) {
    // The first failure is the one reported; an error in writing the mark does not replace it.
    if (failure.empty())
      failure = e.what();
  }
  // Released before the throw below, so the exception does not leave with the guard still open and
  // take the mark with it.
  clean.release();
  if (!failure.empty())
    throw ESQLiteException(failure);
}

// Removes a cache's links and the pictures that no other cache uses, in one transaction, so links
// and pictures cannot get out of step if a statement fails.
void DbImgClearID(const std::string& code, const std::string& fileName) {
  std::unique_ptr<TSQLiteDatabase> conn;
  DbImgInit(conn, fileName);
  TTransactionGuard transaction(*conn);
  // The keys are collected first, so no query is still reading imgindex while rows are deleted.
  std::vector<int64_t> keys;
  conn->AddParamText(":id", code);
  for (auto tab = conn->GetTable("SELECT ptrkey FROM imgindex WHERE id=:id"); !tab->Eof(); tab->Next())
    keys.push_back(tab->FieldAsInteger(0));
  for (int64_t key : keys) {
    conn->AddParamInt(":key", key);
    // A count of 1 means that only this cache's own link is left, which is why the links are
    // deleted last. For a picture shared by A and B, clearing A counts 2 and keeps it; clearing B
    // later counts 1 and removes it.
    if (conn->GetTableValue("SELECT count(*) FROM imgindex WHERE ptrkey=:key") == 1) {
      conn->AddParamInt(":key", key);
      conn->ExecSQL("DELETE FROM images WHERE key=:key");
    }
  }
  conn->AddParamText(":id", code);
  conn->ExecSQL("DELETE FROM imgindex WHERE id=:id");
  transaction.commit();
}

void DbImgClearID(const std::string& code) {
  DbImgClearID(code, ImageCacheFileName());
}

// ---- worker -----------------------------------------------------------------------------------------------

TImageWorkerThread::TImageWorkerThread(TImageManager& manager, std::shared_ptr<const TConfigRec> settings)
    : Manager(manager), settings_(std::move(settings)) {
  const TConfigRec& cfg = *settings_;
  http = std::make_unique<THttpClient>();
  http->connectTimeout = kHttpTimeoutMs;
  http->readTimeout = kHttpTimeoutMs;
  http->maxBodySize = kMaxPictureBytes;
  if (cfg.proxyena >= 1) {
    http->proxyHost = cfg.proxyip;
    http->proxyPort = cfg.proxyport;
    http->proxyUser = cfg.proxyuser;
    http->proxyPass = cfg.proxypass;
  }
  http->onHeartbeat = [this] { return stopNow(); };
  nodown = cfg.NoDown;
  {
    // The factory is called with this mutex held, and the manager holds its Lock as well when it
    // makes a worker. A factory must therefore call neither SetMapRenderFactory nor the manager's
    // locking methods, or it would deadlock.
    std::lock_guard<std::mutex> g(g_renderMutex);
    if (g_renderFactory)
      mapgen = g_renderFactory(cfg);
  }
  if (mapgen)
    mapgen->SetStop([this] { return stopNow(); });
  // Started last, because Execute uses the client, the renderer and the flags set up above.
  thread_ = std::thread([this] { Execute(); });
}

// Blocks until the thread ends; a job under way has to notice terminated_ first.
TImageWorkerThread::~TImageWorkerThread() {
  terminate();
  if (thread_.joinable())
    thread_.join();
}

bool TImageWorkerThread::idle() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !hasJob_;
}

// To be called only on an idle worker: the thread uses job and the map names without the mutex
// while hasJob_ is set, so writing them earlier would be a race.
void TImageWorkerThread::start(const TImageJob& value, const std::string& mapForce1,
                               const std::string& mapForce2) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    job.assign(value);
    MapForce1 = mapForce1;
    MapForce2 = mapForce2;
    hasJob_ = true;
  }
  wake_.notify_one();
}

void TImageWorkerThread::terminate() {
  {
    // Set under the mutex so the thread cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> g(mutex_);
    terminated_ = true;
  }
  wake_.notify_one();
}

namespace {

// A worker's failure into the debug log; a log that cannot be written is said on standard error, never thrown
// out of the thread (which would end the program).
void logFailure(const std::string& text) noexcept {
  try {
    DebugLog(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Harlix: %s (%s)\n", e.what(), text.c_str());
  }
}

}  // namespace

void TImageWorkerThread::Execute() {
  // No exception leaves the thread: each step's failure only ends that step.
  try {
    DbImgInit(ITable, Manager.imageCacheFile());
  } catch (const std::exception& e) {
    // ITable stays empty then. Pictures are still fetched, but work() skips the lookup and store()
    // returns at once.
    logFailure(std::string("image cache: ") + e.what());
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> g(mutex_);
      wake_.wait(g, [this] { return hasJob_ || terminated_; });
      // Termination wins over a job that was handed over but not begun; that job is dropped.
      if (terminated_)
        return;
    }
    try {
      work();
    } catch (const std::exception& e) {
      logFailure(std::string("image worker: ") + e.what());
    }
    if (terminated_)
      return;
    // Delivered even when work() failed or found no picture, so that FinishJob counts every job
    // and the progress can reach its maximum.
    Manager.deliver(std::move(job));
    job = TImageJob();
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Cleared only after job has been reset, since from here on the manager may call start() and
      // write a new one.
      hasJob_ = false;
    }
    // Lets the manager hand out the next queued job now instead of at the end of its poll
    // interval.
    Manager.wake();
  }
}

// Splits a map address into m and gives the job two new addresses. With "1/cz?c=A&w=B" after the
// scheme, map is 1, country "cz", center "A" and wayp holds "B". IJAskURL becomes the address with
// "md" in front, which fetch() recognizes, and IJFullURL becomes "hxmap:", the job's id, "1" and
// the hash, joined by colons.
void TImageWorkerThread::ChangeMapUrl(TImageJob& j, TMapData& m) {
  m.Clear();
  const std::string address = j.IJFullURL;
  size_t scheme = address.find("://");
  std::string rest = scheme == std::string::npos ? address : address.substr(scheme + 3);
  std::string slot = Fetch(rest, "/");
  try {
    size_t used = 0;
    m.map = std::stoi(slot, &used);
    // Trailing text makes the number invalid: for "2x" stoi reads one of two characters, so map
    // becomes 0, as it does for text without a number.
    if (used != slot.size())
      m.map = 0;
  } catch (const std::exception&) {
    m.map = 0;
  }
  m.country = Fetch(rest, "?");
  std::string hashText;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t amp = rest.find('&', pos);
    std::string item = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    // After the last item pos is set past the end, which stops the loop.
    pos = amp == std::string::npos ? rest.size() + 1 : amp + 1;
    if (item.empty())
      continue;
    size_t eq = item.find('=');
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    // Only the first letter of the item's name decides.
    switch (item[0]) {
      case 'c':
        m.center = value;
        break;
      case 'o':
        m.coord = value;
        break;
      case 'w':
        m.wayp.push_back(value);
        break;
      default:
        // Goes on with the next item of the while loop, so an unknown item does not enter the
        // hash.
        continue;
    }
    hashText += "|" + value;
  }
  // The hash covers the accepted values in their order; for the example above the text is "|A|B".
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(hashText.data()), static_cast<uInt>(hashText.size()));
  // Eight digits, padded with zeros, and the closing null.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
  m.hash = hex;
  m.URL = "md" + address;
  j.IJAskURL = m.URL;
  j.IJFullURL = "hxmap:" + j.IJID + ":" + std::to_string(m.map) + ":" + m.hash;
}

// The one stop test given to both the HTTP client and the renderer: true on shutdown or once the
// current job's time is up.
bool TImageWorkerThread::stopNow() const {
  return terminated_ || std::chrono::steady_clock::now() > deadline_;
}

void TImageWorkerThread::work() {
  job.IJData.reset();
  // One deadline covers the whole job, redirects included. Zero or less means no limit.
  deadline_ = Manager.PictureDeadlineMs > 0
                  ? std::chrono::steady_clock::now() + std::chrono::milliseconds(Manager.PictureDeadlineMs)
                  : std::chrono::steady_clock::time_point::max();
  std::string lastmod;
  TDateTime stamp = 0;
  job.IJAskURL = job.IJFullURL;
  // Tested before ChangeMapUrl, which rewrites IJFullURL so that it no longer starts this way.
  const bool mapRequest = startsWith(job.IJFullURL, "hxmap://");
  if (mapRequest)
    ChangeMapUrl(job, md);
  if (job.IJFullURL.empty())
    return;
  // Inline data needs no network. For "data:image/png;base64,QUJD" the part before the comma names
  // base64, so "QUJD" is decoded to "ABC"; without that mark the payload is percent-decoded. A
  // missing comma gives an empty payload.
  if (startsWith(job.IJFullURL, "data:")) {
    size_t comma = job.IJFullURL.find(',');
    std::string payload = comma == std::string::npos ? std::string() : job.IJFullURL.substr(comma + 1);
    std::string lower = LowerCase(job.IJFullURL.substr(0, comma));
    job.IJData = lower.find(";base64") != std::string::npos ? DecodeBase64(payload) : PercentDecode(payload);
    // Counts as fresh, so the age test below returns before any download.
    stamp = NowLocal();
  } else if (!mapRequest && ITable) {
    ITable->AddParamText(":url", job.IJFullURL);
    auto tab =
        ITable->GetTable("SELECT data, lastmodified, dtupdate, key FROM images WHERE url = :url LIMIT 1");
    if (!tab->Eof()) {
      job.IJData = tab->FieldAsBlob(0);
      lastmod = tab->FieldAsString(1);
      stamp = tab->FieldAsDouble(2);
      int64_t key = tab->FieldAsInteger(3);
      // Ends the query before the write transaction starts; all its values have been copied out by
      // now.
      tab.reset();
      // A picture another cache fetched belongs to this cache too: clearing that cache must not remove it.
      TTransactionGuard transaction(*ITable);
      link(key);
      transaction.commit();
    }
  }
  // With downloading off, a map can still be drawn if the renderer says that it is local.
  bool allowed = !nodown;
  if (!allowed && startsWith(job.IJAskURL, "mdhxmap:") && mapgen)
    allowed = mapgen->IsLocal(md.map);
  if (!allowed || job.IJAskURL.empty())
    return;
  // A picture stored at 45000 is used as it is up to 45030. Later it is asked for again, but
  // IJData keeps the old copy, which is delivered if the server reports no change or fails.
  if (job.IJData && NowLocal() <= stamp + kFreshDays)
    return;
  // Map pictures are not written to the cache file; they are drawn for each job.
  if (fetch(mapRequest, lastmod) && !mapRequest)
    store(lastmod);
  http->clear();
}

// Returns true only when IJData holds a new picture. On false, whatever the cache supplied is left
// in place.
bool TImageWorkerThread::fetch(bool mapRequest, std::string& lastmod) {
  if (startsWith(job.IJAskURL, "mdhxmap:")) {
    if (!mapgen)
      return false;
    std::string out;
    // Map 0 takes the first forced name, any other number the second. Both number and name go into
    // the key, so a timeout rules out only that combination.
    const std::string& forced = md.map == 0 ? MapForce1 : MapForce2;
    const std::string server = "hxmap:" + std::to_string(md.map) + ":" + forced;
    if (Manager.SkipFailedHosts && Manager.serverFailed(server))
      return false;
    bool ok = false;
    try {
      ok = mapgen->Render(md.map, forced, md, out) && !out.empty();
    } catch (const std::exception& e) {
      logFailure(std::string("map picture: ") + e.what());
    }
    // A map whose time ran out waited on a tile server that does not answer: the other maps skip it.
    if (!ok && !terminated_ && Manager.SkipFailedHosts && stopNow())
      Manager.markServerFailed(server);
    if (ok)
      job.IJData = std::move(out);
    lastmod.clear();
    return ok;
  }
  if (mapRequest)
    return false;
  if (!download(lastmod))
    return false;
  job.IJData = http->document;
  lastmod = headerValue(http->resultHeaders, "Last-Modified:");
  return true;
}

// Follows redirects itself, so that every host on the way is checked against the failed ones. Only
// a 200 counts as success: a 304 returns false, and the caller keeps the cached picture.
bool TImageWorkerThread::download(std::string& lastmod) {
  std::string address = job.IJAskURL;
  std::string referer;
  bool ok = false;
  for (int request = 1; request <= kMaxRequests && !terminated_; ++request) {
    if (Manager.SkipFailedHosts && Manager.serverFailed(serverOf(address)))
      return false;
    http->clear();
    http->userAgent = kUserAgent;
    // Set for each request, because the client has just been cleared.
    http->headers = {kAccept, kAcceptLanguage, kAcceptCharset};
    if (request > 1)
      http->headers.push_back("Referer: " + referer);
    if (!lastmod.empty())
      http->headers.push_back("If-Modified-Since: " + lastmod);
    ok = http->httpMethod("GET", address);
    // No answer at all (no connection, no name, no word in time): the host is left alone from now on. A
    // picture too large for us says nothing about its host.
    if (!ok && !terminated_ && Manager.SkipFailedHosts && http->errorCode != CURLE_WRITE_ERROR &&
        http->errorCode != CURLE_FILESIZE_EXCEEDED)
      Manager.markServerFailed(serverOf(address));
    int code = http->resultCode;
    // If the sixth answer is still a redirect, the loop ends with that code and the download
    // counts as failed.
    if (!ok || (code != 301 && code != 302 && code != 303 && code != 307) || request == kMaxRequests)
      break;
    referer = upToQuery(address);
    if (hasHeader(http->resultHeaders, "Location:"))
      address = ResolveLocation(address, referer, headerValue(http->resultHeaders, "Location:"));
  }
  return ok && http->resultCode == 200;
}

// Needs ITable and a transaction opened by the caller, so that the test and the insert belong
// together. The table itself does not forbid a double link, and DbImgClearID relies on there being
// one per cache and picture.
void TImageWorkerThread::link(int64_t key) {
  ITable->AddParamText(":id", job.IJID);
  ITable->AddParamInt(":key", key);
  if (ITable->GetTableValue("SELECT count(*) FROM imgindex WHERE id=:id AND ptrkey=:key") == 0) {
    ITable->AddParamText(":id", job.IJID);
    ITable->AddParamInt(":key", key);
    ITable->ExecSQL("REPLACE INTO imgindex (id, ptrkey) VALUES (:id, :key)");
  }
}

void TImageWorkerThread::store(const std::string& lastmod) {
  if (!ITable || !job.IJData)
    return;
  TTransactionGuard transaction(*ITable);
  // An update in place keeps the row's key, so the links of other caches stay valid (REPLACE would give the
  // picture a new key).
  ITable->AddParamText(":url", job.IJFullURL);
  ITable->AddParamFloat(":dtupdate", NowLocal());
  ITable->AddParamText(":lm", lastmod);
  ITable->AddParamBlobText(":data", *job.IJData);
  ITable->ExecSQL(
      "INSERT INTO images (url, dtupdate, lastmodified, data) VALUES (:url, :dtupdate, :lm, :data) "
      "ON CONFLICT(url) DO UPDATE SET dtupdate=excluded.dtupdate, lastmodified=excluded.lastmodified, "
      "data=excluded.data");
  ITable->AddParamText(":url", job.IJFullURL);
  // Read back by url, since the row may have been updated rather than inserted and then has its
  // old key.
  int64_t key = ITable->GetTableValue("SELECT key FROM images WHERE url=:url");
  if (key > 0)
    link(key);
  transaction.commit();
}

// ---- manager ----------------------------------------------------------------------------------------------

TImageManager::TImageManager(TPost post, std::string imageCacheFile)
    : post_(std::move(post)),
      imcFile_(std::move(imageCacheFile)),
      settings_(std::make_shared<const TConfigRec>(ConfigRec())),
      alive_(std::make_shared<TImageManager*>(this)),
      aliveWeak_(alive_) {}

TImageManager::~TImageManager() {
  // Jobs already posted but not yet run find the weak pointer empty and do nothing. This holds
  // only if the destructor runs on the thread that runs the posts.
  alive_.reset();
  terminated_ = true;
  wake();
  // Joined before the cleaner and the workers are touched, since this thread assigns cleaner_ and
  // adds to workers.
  if (thread_.joinable())
    thread_.join();
  if (cleaner_.joinable())
    cleaner_.join();
  // All are told first, so they wind down side by side instead of one after another in clear().
  for (auto& w : workers)
    w->terminate();
  workers.clear();  // each worker's destructor waits for its thread; none waits for the owner's thread
}

int TImageManager::CountMax() const {
  std::lock_guard<std::mutex> g(Lock);
  return countMax_;
}

int TImageManager::CountFin() const {
  std::lock_guard<std::mutex> g(Lock);
  return countFin_;
}

// For the owner's thread only: it reads the live settings and starts thread_ without a lock.
void TImageManager::AddJob(const std::string& id, const void* caller, const std::string& url,
                           const std::string& fullurl, const std::string& tag) {
  {
    std::lock_guard<std::mutex> g(Lock);
    TImageJob job;
    job.IJID = id;
    job.IJCaller = caller;
    job.IJUrl = url;
    job.IJFullURL = fullurl;
    job.IJtag = tag;
    Queue.push_back(std::move(job));
    ++countMax_;
    // Read on the owner's thread, where the settings live; new workers take this copy.
    settings_ = std::make_shared<const TConfigRec>(ConfigRec());
  }
  // Called after the block above has released Lock, which DoProgress takes itself.
  DoProgress();
  // The first job starts the manager's thread and, through it, the cleaner; a manager without jobs
  // has neither.
  if (!thread_.joinable())
    thread_ = std::thread([this] { Execute(); });
  wake();
}

// Read when a job is handed to a worker, so it also applies to jobs that are already queued.
void TImageManager::SetMapForce1(const std::string& map) {
  std::lock_guard<std::mutex> g(Lock);
  MapForce1 = map;
}

void TImageManager::SetMapForce2(const std::string& map) {
  std::lock_guard<std::mutex> g(Lock);
  MapForce2 = map;
}

// Resets only the counts. Jobs queued or under way go on and still raise countFin_ when they
// finish.
void TImageManager::ClearCount() {
  std::lock_guard<std::mutex> g(Lock);
  countMax_ = 0;
  countFin_ = 0;
}

// The callback runs with Lock held and gets the counts as arguments; calling CountMax() or
// AddJob() from it would deadlock.
void TImageManager::DoProgress() {
  std::lock_guard<std::mutex> g(Lock);
  if (OnImageProgress)
    OnImageProgress(*this, countFin_, countMax_);
}

void TImageManager::wake() {
  {
    std::lock_guard<std::mutex> g(eventMutex_);
    // Remembered in a flag, so a wake that comes while the manager is busy is not lost.
    eventSet_ = true;
  }
  event_.notify_all();
}

void TImageManager::clean() {
  std::shared_ptr<const TConfigRec> settings;
  {
    std::lock_guard<std::mutex> g(Lock);
    // AddJob may replace settings_ at any time; the copied pointer keeps this version alive
    // without the lock.
    settings = settings_;
  }
  sleepUnless(terminated_, kCleanerDelay);
  if (terminated_)
    return;
  try {
    std::unique_ptr<TSQLiteDatabase> conn;
    DbImgInit(conn, imcFile_);
    intDbClean(*conn, *settings);
  } catch (const std::exception& e) {
    logFailure(std::string("image cache expiry: ") + e.what());
  }
}

void TImageManager::Execute() {
  cleaner_ = std::thread([this] { clean(); });
  while (!terminated_) {
    {
      std::unique_lock<std::mutex> g(eventMutex_);
      event_.wait_for(g, kManagerPoll, [this] { return eventSet_ || terminated_.load(); });
      // Cleared before the queue is looked at, so a wake during the hand-out leads to another
      // round.
      eventSet_ = false;
    }
    if (terminated_)
      break;
    // Lock is taken before a worker's mutex_ in idle() and start(). Workers call the manager
    // without holding mutex_, and that must stay so, or the two could deadlock.
    std::lock_guard<std::mutex> g(Lock);
    while (!Queue.empty()) {
      TImageWorkerThread* worker = GetFreeWorker();
      // The remaining jobs stay queued, in order, until a worker reports itself idle.
      if (!worker)
        break;
      worker->start(Queue.front(), MapForce1, MapForce2);
      Queue.pop_front();
    }
  }
}

// The caller must hold Lock. A new worker is made only when none is idle and the limit allows it;
// it takes the current settings, while older workers keep theirs.
TImageWorkerThread* TImageManager::GetFreeWorker() {
  for (size_t i = workers.size(); i-- > 0;) {
    if (workers[i]->idle())
      return workers[i].get();
  }
  if (static_cast<int>(workers.size()) < MaxWorkers) {
    workers.push_back(std::make_unique<TImageWorkerThread>(*this, settings_));
    return workers.back().get();
  }
  return nullptr;
}

bool TImageManager::serverFailed(const std::string& server) const {
  std::lock_guard<std::mutex> g(Lock);
  return failedServers_.count(server) > 0;
}

void TImageManager::markServerFailed(const std::string& server) {
  std::lock_guard<std::mutex> g(Lock);
  failedServers_.insert(server);
}

void TImageManager::deliver(TImageJob job) {
  if (terminated_)
    return;
  // Workers copy this separate weak pointer and leave alive_ alone, because the destructor resets
  // alive_ on another thread.
  std::weak_ptr<TImageManager*> alive = aliveWeak_;
  // Shared, so that copying the posted function does not copy the picture.
  auto shared = std::make_shared<TImageJob>(std::move(job));
  post_([alive, shared] {
    if (auto manager = alive.lock())
      (*manager)->FinishJob(*shared);
  });
}

void TImageManager::FinishJob(TImageJob& job) {
  if (terminated_)
    return;
  // Called without Lock, so the handler may add jobs. It also comes before the count: if the only
  // job's handler adds another, the progress goes to 0 of 2 and then 1 of 2, never to a premature
  // 1 of 1.
  if (OnImageFinish)
    OnImageFinish(*this, job);
  {
    std::lock_guard<std::mutex> g(Lock);
    ++countFin_;
  }
  DoProgress();
}

}  // namespace hx
