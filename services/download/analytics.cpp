/*
 * Builds Matomo tracking URLs and requests each one on a thread of its own. AnalAppStart creates
 * the one tracker with the screen size stored until then, and AnalEvent uses it until AnalAppStop
 * frees it. A hit's URL is put together on the caller's thread and handed to send, which starts
 * the thread and keeps it for joining. Tracker and threads share only a running counter, an
 * abandon flag and a done flag per hit, held by shared pointers. The mutex guards the list of
 * hits.
 */
#include "services/download/analytics.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/utsname.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/net/transfer.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// This and kSuffix enter the hash in ClientID, so changing either gives existing installations a
// new client id.
constexpr const char* kSalt = "darODU";
constexpr const char* kSuffix = "X";
constexpr int kWaitAtEndMs = 1500;

// Two lower-case digits per byte, high half first: 0x3F gives "3f", and 16 bytes give the 32
// characters InstallId expects.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  return Hex(digest, len);
}

// The loop variable is unsigned because isalnum and the digit lookup need values from 0 to 255. A
// space becomes "%20", and an "&" becomes "%26" instead of starting a new parameter.
std::string QueryEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A random id of this installation, made once and readable by its owner only.
std::string InstallId(const std::string& localDataDir) {
  const fs::path file = fs::path(localDataDir) / "analytics.id";
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::string id;
    std::getline(in, id);
    id = Trim(id);
    // An id of any other length, as from an empty or cut file, is dropped and replaced by a new
    // one below.
    if (id.size() == 32)
      return id;
  }
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return {};
  const std::string id = Hex(bytes, sizeof bytes);
  fs::create_directories(localDataDir, ec);
  {
    // The block closes the stream, which writes the id out, before the permissions are changed.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << id << "\n";
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return id;
}

// A file name, never a path, goes out in an event.
std::string EventText(const std::string& text) {
  // Both separators count, so "C:\maps\a.gpx" gives "a.gpx". Text ending in a separator gives an
  // empty string.
  const size_t sep = text.find_last_of("/\\");
  return sep == std::string::npos ? text : text.substr(sep + 1);
}

// Null before AnalAppStart and after AnalAppStop, which is why AnalEvent tests it.
std::unique_ptr<TMatomoAnalytics>& Tracker() {
  static std::unique_ptr<TMatomoAnalytics> tracker;
  return tracker;
}

std::pair<int, int>& Screen() {
  static std::pair<int, int> size{0, 0};
  return size;
}

// Read anew for each start or event, so a changed setting counts from the next hit on.
bool MaySend() {
  const TConfigRec& cfg = ConfigRec();
  return cfg.GA && !cfg.NoDown;
}

}  // namespace

std::string AppBuildOf(const std::string& fileVersion) {
  const size_t dot = fileVersion.rfind('.');
  return dot == std::string::npos ? std::string() : fileVersion.substr(dot);
}

std::string RandomName() {
  // The pause moves the clocks on, so two calls in a row on one thread start from different
  // numbers.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double tick = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
  char buf[64];
  // Days since the epoch times 1e9 grow by about 11.6 per millisecond, and tick adds 1 more. The
  // last eight digits therefore come round again after roughly 2.2 hours.
  std::snprintf(buf, sizeof buf, "%24.0f", now / 86400.0 * 1e9 + tick);
  std::string digits = Trim(buf);
  if (digits.size() > 8)
    digits = digits.substr(digits.size() - 8);
  unsigned char r = 0;
  RAND_bytes(&r, 1);
  return std::string(1, static_cast<char>('A' + r % 26)) + digits;
}

std::string GetLangCode() {
  // Worked out once per process; the first variable that is set and not empty decides, even if it
  // then leads to "en".
  static const std::string code = [] {
    std::string lang;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char* v = std::getenv(var); v && *v) {
        lang = v;
        break;
      }
    // "de_DE.UTF-8" is cut to "de", and "C.UTF-8" to "C", which the next test turns into "en".
    lang = lang.substr(0, lang.find_first_of("_.@"));
    if (lang.empty() || lang == "C" || lang == "POSIX" || lang.size() > 3)
      return std::string("en");
    return LowerCase(lang);
  }();
  return code;
}

TMatomoAnalytics::TMatomoAnalytics(int siteId, std::string trackerUrl, std::string fileVersion,
                                   std::string localDataDir)
    : siteId_(siteId),
      tracker_(Trim(trackerUrl)),
      appName_("Harlix"),
      appVersion_(std::move(fileVersion)),
      appPlatform_("x32"),
      langCode_(GetLangCode()),
      localDataDir_(std::move(localDataDir)) {
  // Taken from the member, since the parameter fileVersion has already been moved from.
  appBuild_ = AppBuildOf(appVersion_);
  // ReturnURL appends a path that starts with "/", so trailing slashes would double it.
  while (!tracker_.empty() && tracker_.back() == '/')
    tracker_.pop_back();
}

const std::string& TMatomoAnalytics::ClientID() const {
  // call_once lets several threads ask at the same time; the first call may create the id file.
  std::call_once(clientOnce_, [this] { clientId_ = Md5Hex(kSalt + InstallId(localDataDir_) + kSuffix); });
  return clientId_;
}

TMatomoAnalytics::~TMatomoAnalytics() {
  // At most 150 polls of 10 ms, ended early once no hit is running.
  for (int i = 0; i < kWaitAtEndMs / 10 && running_->load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The heartbeat of each transfer reads this flag. It has to be set before the joins, which would
  // otherwise wait for the transfers' own time limits.
  abandon_->store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Hit& h : hits_)
    if (h.thread.joinable())
      h.thread.join();
}

size_t TMatomoAnalytics::HitThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return hits_.size();
}

std::string TMatomoAnalytics::UserAgent() {
  utsname u{};
  std::string major = "0", minor = "0";
  if (uname(&u) == 0) {
    const std::string release = u.release;
    const size_t dot = release.find('.');
    major = release.substr(0, dot);
    // For "6.8.0-45" the dot is at 1 and the next non-digit at 3, so one character, "8", is taken.
    // With no non-digit left the count is huge and substr stops at the end.
    if (dot != std::string::npos)
      minor = release.substr(dot + 1, release.find_first_not_of("0123456789", dot + 1) - dot - 1);
  }
  return "Mozilla/5.0 (X11; Linux x86_64; rv:" + major + "." + minor + ")";
}

std::string TMatomoAnalytics::ReturnURL(TMatomoEventType type, const std::string& name,
                                        const std::string& text) const {
  std::string url = tracker_ + "/matomo/matomo.php?rec=1";
  url += "&apiv=1&idsite=" + std::to_string(siteId_) + "&_id=" + ClientID() + "&uid=" + ClientID();
  // A different value in each hit keeps the URLs distinct, so that a cache does not answer in the
  // tracker's place.
  url += "&rand=" + RandomName();
  url += "&action_name=" + QueryEncode(Appinfo()) + "&res=" + res_ + "&ca=1";
  // No platform version is known here (the registry value of the Part does not exist), so no "uadata".
  switch (type) {
    case TMatomoEventType::metLogin:
      url += "&e_c=login&e_a=" + QueryEncode(Appinfo()) + "&new_visit=1";
      break;
    case TMatomoEventType::metException:
      url += "&e_c=exception&e_a=" + QueryEncode(name) + "&e_n=" + QueryEncode(text);
      break;
    case TMatomoEventType::metEvent:
      url += "&e_c=event&e_a=" + QueryEncode(name) + "&e_n=" + QueryEncode(text);
      break;
  }
  return url + "&send_image=0";
}

// True means that the thread was started, not that the tracker was reached.
bool TMatomoAnalytics::send(const std::string& url) {
  if (tracker_.empty())
    return false;
  // Everything the hit needs is in it before its thread starts; the proxy is read here, on the caller's
  // thread.
  net::CurlGlobalInit();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (easy)
      curl_easy_cleanup(easy);
    if (multi)
      curl_multi_cleanup(multi);
    return false;
  }
  ApplyProxySettings(easy);
  const std::string agent = UserAgent();
  const std::string language = "Accept-Language:" + langCode_;
  const std::string caFile = HttpCAFile();
  // The thread gets copies of the shared pointers and strings and never touches the tracker object
  // itself.
  auto running = running_;
  auto abandon = abandon_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  // An ended thread keeps its stack until joined: the ended hits go before a new one starts.
  std::erase_if(hits_, [](Hit& h) {
    if (!h.done->load())
      return false;
    h.thread.join();
    return true;
  });
  // Counted before the thread exists, so the destructor's wait cannot miss a hit that has not
  // begun to run.
  ++*running;
  Hit hit;
  hit.done = done;
  hit.thread = std::thread([easy, multi, url, agent, language, caFile, running, abandon, done] {
    curl_slist* headers = curl_slist_append(nullptr, language.c_str());
    net::TransferState state;
    state.onBody = [](const char*, size_t) { return true; };
    state.heartbeat = [abandon] { return abandon->load(); };
    state.inactivityLimit = std::chrono::milliseconds(10000);
    state.Install(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Caps the whole transfer at 10 seconds, connecting included.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    if (!caFile.empty())
      curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    state.Run(multi, easy);  // the answer is not used
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    --*running;
    // Set last, after all cleanup: send joins threads marked done while holding the mutex, and so
    // hardly waits for them.
    done->store(true);
  });
  hits_.push_back(std::move(hit));
  return true;
}

bool TMatomoAnalytics::SendAppStart() {
  // The address is tested before ReturnURL runs, because building the URL would already create the
  // install id.
  return !tracker_.empty() && send(ReturnURL(TMatomoEventType::metLogin, "", ""));
}

bool TMatomoAnalytics::SendEvent(const std::string& name, const std::string& text) {
  return !tracker_.empty() && send(ReturnURL(TMatomoEventType::metEvent, name, EventText(text)));
}

void SetAnalyticsScreen(int width, int height) {
  Screen() = {width, height};
}

void AnalAppStart() {
  // Created even when sending is off, so events can go out if the settings allow it later in the
  // run.
  Tracker() = std::make_unique<TMatomoAnalytics>(1, BootSetting("web", "AnalyticsUrl", ""), GetFileVer(),
                                                 LocalDataDir());
  Tracker()->SetScreen(Screen().first, Screen().second);
  if (MaySend())
    Tracker()->SendAppStart();
}

void AnalEvent(const std::string& name, const std::string& text) {
  if (Tracker() && MaySend())
    Tracker()->SendEvent(name, text);
}

void AnalAppStop() {
  // Runs the destructor, so the caller may wait here for running hits.
  Tracker().reset();
}

}  // namespace hx
