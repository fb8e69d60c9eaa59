#include "core/net/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/base/configrec.h"
#include "core/util/i18n.h"

namespace hx {

std::string HttpAuthorization;
std::string HttpIfNoneMatch;
std::string HttpReferer;
std::string HttpFileName;
std::string HttpETag;
int64_t HttpTotalCount = 0;
int64_t HttpRateReset = 0;
int HttpCode = 0;
std::string HttpHeaders;
bool HttpVarsChanged = false;
bool ProxyDetected = false;

const char* const kHttpAskUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/109.0";
const char* const kProxyDetectAddress = "https://www.harlix.net/";

namespace {

constexpr int kConnectTimeout = 15000;
constexpr int kMaxRequests = 6;
const char* const kAccept =
    "Accept: "
    "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5";
const char* const kAcceptLanguage = "Accept-Language: cs,en-us;q=0.7,en;q=0.3";
const char* const kAcceptCharset = "Accept-Charset: windows-1250,utf-8;q=0.7,*;q=0.7";

std::unique_ptr<THttpClient> g_client;
std::string g_caFile;
std::atomic<uint64_t> g_serial{0};
// Proxy detection may be asked from worker threads too; the settings' proxy fields change under this lock.
std::mutex g_proxyMutex;
// True while a call runs on the shared client: the heartbeat pumps messages, and whatever runs from there
// must not start a second call on the same client.
bool g_inCall = false;

class CallGuard {
 public:
  CallGuard() { g_inCall = true; }
  ~CallGuard() { g_inCall = false; }
};

std::string Lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Failures of the TLS handshake, of the peer's certificate or of the local TLS set-up.
bool IsTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

std::string UpToQuery(const std::string& url) {
  return url.substr(0, url.find('?'));
}

std::string Join(const std::vector<std::string>& lines, const char* sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i)
      out += sep;
    out += lines[i];
  }
  return out;
}

// The text after the first ":" of the first line that begins with name + ":"; nullopt when there is none.
std::optional<std::string> HeaderValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const auto& l : lines)
    if (StartsWithNoCase(l, name + ":"))
      return Trim(l.substr(name.size() + 1));
  return std::nullopt;
}

int64_t HeaderNumber(const std::vector<std::string>& lines, const std::string& name) {
  auto v = HeaderValue(lines, name);
  if (!v || v->empty())
    return 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  return ec == std::errc() && end == v->data() + v->size() ? n : 0;
}

// The filename parameter of the Content-Disposition line: parameters are split at ";" outside quoted strings,
// and a quoted value loses its quotes and the backslashes before escaped quotes and backslashes.
std::string ContentDispositionFileName(const std::vector<std::string>& lines) {
  auto v = HeaderValue(lines, "Content-Disposition");
  if (!v)
    return {};
  const std::string& t = *v;
  size_t i = 0;
  // One parameter a round, from i (the disposition type is one without "=").
  while (i < t.size()) {
    const size_t nameEnd = std::min(t.find_first_of("=;", i), t.size());
    const std::string name = Trim(t.substr(i, nameEnd - i));
    if (nameEnd == t.size() || t[nameEnd] == ';') {
      i = nameEnd + 1;
      continue;
    }
    i = std::min(t.find_first_not_of(" \t", nameEnd + 1), t.size());
    std::string value;
    if (i < t.size() && t[i] == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i) {
        // Only an escaped quote or backslash loses its backslash: a name with a Windows path keeps its own.
        if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\\'))
          ++i;
        value += t[i];
      }
      i = std::min(t.find(';', i), t.size());
    } else {
      const size_t end = std::min(t.find(';', i), t.size());
      value = Trim(t.substr(i, end - i));
      i = end;
    }
    if (Lower(name) == "filename")
      return value;
    ++i;
  }
  return {};
}

// The parts of an address, by libcurl's URL parser.
struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> ParseUrl(const std::string& url) {
  CURLU* h = curl_url();
  std::optional<UrlParts> out;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    UrlParts p;
    char* s = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &s, 0) == CURLUE_OK) {
      p.scheme = Lower(s);
      curl_free(s);
    }
    if (curl_url_get(h, CURLUPART_HOST, &s, 0) == CURLUE_OK) {
      p.host = s;
      curl_free(s);
    }
    if (curl_url_get(h, CURLUPART_PORT, &s, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      p.port = s;
      curl_free(s);
    }
    out = p;
  }
  curl_url_cleanup(h);
  return out;
}

// Scheme, host and port: an Authorization header goes only where the first request went.
std::string Origin(const std::string& url) {
  auto p = ParseUrl(url);
  return p ? p->scheme + "://" + Lower(p->host) + ":" + p->port : std::string();
}

bool HasScheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
    return false;
  for (char c : s) {
    if (c == ':')
      return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

// The address a Location value leads to from the current address.
std::string FollowLocation(const std::string& current, const std::string& referer,
                           const std::string& location) {
  if (location.rfind("//", 0) == 0) {
    auto p = ParseUrl(current);
    return (p && !p->scheme.empty() ? p->scheme : std::string("http")) + ":" + location;
  }
  if (location.rfind("/", 0) == 0) {
    auto p = ParseUrl(referer);
    if (p)
      return p->scheme + "://" + p->host + ":" + p->port + location;
    return location;
  }
  if (HasScheme(location))
    return location;
  // A relative reference: resolved against the current address.
  CURLU* h = curl_url();
  std::string out = location;
  if (curl_url_set(h, CURLUPART_URL, current.c_str(), 0) == CURLUE_OK &&
      curl_url_set(h, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &s, 0) == CURLUE_OK) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(h);
  return out;
}

// ---- proxy ----

struct ProxyValues {
  std::string host, port, user, pass, noProxy;
};

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The system's proxy for an address: on this platform the proxy variables of the environment, as curl and
// most programs read them (http_proxy only in lower case). nullopt when none is configured.
std::optional<ProxyValues> SystemProxyFor(const std::string& url) {
  // Nothing to choose between when no variable is set; the start then parses no address (libcurl stays
  // unloaded until a transfer).
  bool anySet = false;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
    anySet = anySet || !EnvValue(name).empty();
  if (!anySet)
    return std::nullopt;
  auto target = ParseUrl(url);
  std::string scheme = target ? target->scheme : "https";
  std::string value;
  if (scheme == "https")
    value = !EnvValue("https_proxy").empty() ? EnvValue("https_proxy") : EnvValue("HTTPS_PROXY");
  else if (scheme == "http")
    value = EnvValue("http_proxy");
  if (value.empty())
    value = !EnvValue("all_proxy").empty() ? EnvValue("all_proxy") : EnvValue("ALL_PROXY");
  if (value.empty())
    return std::nullopt;
  CURLU* h = curl_url();
  std::optional<ProxyValues> out;
  if (curl_url_set(h, CURLUPART_URL, value.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
      CURLUE_OK) {
    ProxyValues p;
    char* s = nullptr;
    if (curl_url_get(h, CURLUPART_HOST, &s, 0) == CURLUE_OK) {
      p.host = s;
      curl_free(s);
    }
    if (curl_url_get(h, CURLUPART_PORT, &s, 0) == CURLUE_OK) {
      p.port = s;
      curl_free(s);
    } else {
      p.port = "1080";
    }
    if (!p.host.empty())
      out = p;
  }
  curl_url_cleanup(h);
  return out;
}

std::string SystemNoProxy() {
  return !EnvValue("no_proxy").empty() ? EnvValue("no_proxy") : EnvValue("NO_PROXY");
}

// Detection, then the settings' proxy when proxyena > 0; empty values mean a direct connection.
ProxyValues CurrentProxy() {
  ProxyDetect();
  std::lock_guard<std::mutex> lock(g_proxyMutex);
  const TConfigRec& cfg = ConfigRec();
  ProxyValues v;
  if (cfg.proxyena > 0) {
    v.host = cfg.proxyip;
    v.port = cfg.proxyport;
    v.user = cfg.proxyuser;
    v.pass = cfg.proxypass;
    if (cfg.proxyena == 2)
      v.noProxy = SystemNoProxy();
  }
  return v;
}

void SetCurlProxy(CURL* easy, const ProxyValues& v) {
  if (v.host.empty()) {
    // An empty proxy also keeps libcurl from taking one from the environment on its own.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return;
  }
  std::string host = v.host;
  if (host.find("://") == std::string::npos) {
    if (host.find(':') != std::string::npos && host.front() != '[')
      host = "[" + host + "]";
    host = "http://" + host;
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, host.c_str());
  if (!v.port.empty())
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, std::strtol(v.port.c_str(), nullptr, 10));
  if (!v.user.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, v.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, v.pass.c_str());
  }
  // The machine itself is never reached through a proxy: a request to the program's own server or another
  // local one would otherwise leave the machine (in offline mode too).
  const std::string noProxy =
      std::string("localhost,127.0.0.1,::1") + (v.noProxy.empty() ? "" : ",") + v.noProxy;
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
}

void PrepareClient(THttpClient& client) {
  ApplyProxySettings(client);
  client.onHeartbeat = [] { return Busy().BusyHeartbeat(); };
  Busy().SocketStatusClear();
  client.onStatus = [](SocketReason r, const std::string& v, int64_t n) {
    return Busy().SocketStatus(r, v, n);
  };
}

void AddStandardHeaders(THttpClient& client, bool withAuthorization) {
  if (withAuthorization && !HttpAuthorization.empty())
    client.headers.push_back("Authorization: " + HttpAuthorization);
  client.headers.push_back(kAccept);
  client.headers.push_back(kAcceptLanguage);
  client.headers.push_back(kAcceptCharset);
}

bool Offline(const std::string& url) {
  return ConfigRec().NoDown && !IsLocalhost(url);
}

// A call's bounds on the client for its duration; the client's own bound stays where it is the tighter one.
class BoundsScope {
 public:
  BoundsScope(THttpClient& client, const THttpBounds& bounds)
      : client_(client), maxBody_(client.maxBodySize), deadline_(client.deadline) {
    if (bounds.maxBody > 0 && (client.maxBodySize == 0 || bounds.maxBody < client.maxBodySize))
      client.maxBodySize = static_cast<size_t>(bounds.maxBody);
    if (bounds.deadline > 0 && (client.deadline == 0 || bounds.deadline < client.deadline))
      client.deadline = bounds.deadline;
  }
  ~BoundsScope() {
    client_.maxBodySize = maxBody_;
    client_.deadline = deadline_;
  }
  BoundsScope(const BoundsScope&) = delete;
  BoundsScope& operator=(const BoundsScope&) = delete;

 private:
  THttpClient& client_;
  size_t maxBody_;
  int deadline_;
};

// A request that carries a body or changes something: its content is meant for its own origin only.
bool SendsContent(const std::string& method, const std::string& body) {
  return !body.empty() || (method != "GET" && method != "HEAD");
}

}  // namespace

std::string ResolveLocation(const std::string& current, const std::string& referer,
                            const std::string& location) {
  return FollowLocation(current, referer, location);
}

std::string HttpLimitText(THttpLimit limit, uint64_t maxBody, int deadline) {
  char buf[256];
  if (limit == THttpLimit::Body) {
    const std::string size = maxBody >= 1024 * 1024 && maxBody % (1024 * 1024) == 0
                                 ? std::to_string(maxBody / (1024 * 1024)) + " MB"
                                 : std::to_string(maxBody) + " bytes";
    std::snprintf(buf, sizeof buf, _("The answer was larger than %s and was refused."), size.c_str());
  } else if (limit == THttpLimit::Deadline) {
    std::snprintf(buf, sizeof buf, _("The answer took longer than %g seconds and was cut off."),
                  deadline / 1000.0);
  } else {
    return {};
  }
  return buf;
}

// ---- THttpClient ----

THttpClient::THttpClient() : serial_(++g_serial) {
  net::CurlGlobalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

THttpClient::~THttpClient() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
}

void THttpClient::clear() {
  headers.clear();
  body.clear();
  resolve.clear();
  mimeType = "text/html";
}

bool THttpClient::httpMethod(const std::string& method, const std::string& url) {
  resultCode = 0;
  resultHeaders.clear();
  document.clear();
  resultString.clear();
  errorCode = 0;
  errorText.clear();
  sslErrorCode = 0;
  sslErrorText.clear();
  limit = THttpLimit::None;

  curl_easy_reset(easy_);
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
  if (deadline > 0)
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline));
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!g_caFile.empty())
    curl_easy_setopt(easy_, CURLOPT_CAINFO, g_caFile.c_str());
  if (!userAgent.empty())
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  SetCurlProxy(easy_, {proxyHost, proxyPort, proxyUser, proxyPass, noProxy});

  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (!body.empty()) {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    // Without a body libcurl adds no Content-Length; a caller that wants one puts it into headers.
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  for (const auto& h : headers)
    list = curl_slist_append(list, h.c_str());
  if (!body.empty())
    list = curl_slist_append(list, ("Content-Type: " + mimeType).c_str());
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);

  // libcurl's name cache outlives a request: the last request's given addresses are forgotten first.
  curl_slist* names = nullptr;
  for (const auto& n : forget_)
    names = curl_slist_append(names, n.c_str());
  forget_.clear();
  for (const auto& r : resolve) {
    names = curl_slist_append(names, r.c_str());
    if (const size_t colon = r.find(':', r.find(':') + 1); colon != std::string::npos)
      forget_.push_back("-" + r.substr(0, colon));
  }
  curl_easy_setopt(easy_, CURLOPT_RESOLVE, names);

  net::TransferState t;
  CURL* easy = easy_;
  t.onBody = [this, easy](const char* data, size_t size) {
    if (document.empty()) {
      // Room for the announced length at once: large downloads are not copied over and over as they grow.
      // An answer announced longer than the limit fails here, before any room is taken for it.
      curl_off_t n = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
      if (maxBodySize > 0 && n > 0 && static_cast<uint64_t>(n) > maxBodySize) {
        limit = THttpLimit::Body;
        return false;
      }
      if (n > 0 && n < (curl_off_t{1} << 32))
        document.reserve(static_cast<size_t>(n));
    }
    if (maxBodySize > 0 && document.size() + size > maxBodySize) {
      limit = THttpLimit::Body;
      return false;
    }
    document.append(data, size);
    return true;
  };
  t.onHeaderLine = [this](const std::string& line) {
    if (line.rfind("HTTP/", 0) == 0) {
      resultHeaders.clear();  // a new answer (after 100 Continue, or the real one)
      // "HTTP/1.1 404 Not Found": the reason is what follows the code.
      const size_t code = line.find(' ');
      const size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
      resultString = reason == std::string::npos ? std::string() : Trim(line.substr(reason + 1));
    } else if (!line.empty())
      resultHeaders.push_back(line);
  };
  t.heartbeat = onHeartbeat;
  t.status = onStatus;
  if (auto p = ParseUrl(url))
    t.hostPort = p->host + ":" + p->port;
  t.expectedSize = [easy] {
    curl_off_t n = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
    return n > 0 ? static_cast<int64_t>(n) : int64_t{0};
  };
  t.inactivityLimit = std::chrono::milliseconds(readTimeout > 0 ? readTimeout : 0);
  t.Install(easy_);

  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = t.Run(multi_, easy_);
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  resultCode = static_cast<int>(code);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  curl_easy_setopt(easy_, CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(names);
  // libcurl's clock may end the transfer a little before ours says the deadline is reached.
  if (rc == CURLE_OPERATION_TIMEDOUT && deadline > 0 &&
      std::chrono::steady_clock::now() - started + std::chrono::milliseconds(100) >=
          std::chrono::milliseconds(deadline))
    limit = THttpLimit::Deadline;
  if (rc != CURLE_OK) {
    if (limit != THttpLimit::None) {
      // A bound of ours, not a failing network: said in plain words, with the bound.
      errorCode = static_cast<int>(rc);
      errorText = HttpLimitText(limit, maxBodySize, deadline);
    } else if (IsTlsFailure(rc)) {
      sslErrorCode = static_cast<int>(rc);
      sslErrorText = curl_easy_strerror(rc);
    } else {
      errorCode = static_cast<int>(rc);
      errorText = curl_easy_strerror(rc);
    }
    return false;
  }
  return true;
}

// ---- the shared client ----

// One per process: the shared client keeps the cookies, the proxy and the connections of the whole run.
THttpClient& HttpClient() {
  if (!g_client)
    g_client = std::make_unique<THttpClient>();
  return *g_client;
}

void HttpClientRenew() {
  g_client.reset();
  g_client = std::make_unique<THttpClient>();
  g_client->connectTimeout = kConnectTimeout;
}

void HttpClientDone() {
  g_client.reset();
}

void SetHttpCAFile(const std::string& pemFile) {
  g_caFile = pemFile;
}

const std::string& HttpCAFile() {
  return g_caFile;
}

bool IsLocalhost(const std::string& url) {
  CURLU* h = curl_url();
  std::string host;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) ==
      CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(h, CURLUPART_HOST, &s, 0) == CURLUE_OK) {
      host = Lower(s);
      curl_free(s);
    }
  }
  curl_url_cleanup(h);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.')
    host.pop_back();
  if (host == "localhost")
    return true;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1)
    return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6))
      return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  return false;
}

bool HttpAskUA(const std::string& method, const std::string& url, const std::string& uploadtype,
               const std::string& upload, const std::string& UserAgent, std::string& download,
               const THttpBounds& bounds) {
  if (g_inCall || Offline(url))
    return false;
  CallGuard guard;
  const TConfigRec& cfg = ConfigRec();
  HttpVarsChanged = true;
  download.clear();
  std::string referer = HttpReferer;
  std::string address = url;
  HttpFileName.clear();
  HttpETag.clear();
  HttpTotalCount = 0;

  THttpClient& client = HttpClient();
  PrepareClient(client);
  BoundsScope bound(client, bounds);
  const int deadline = client.deadline;
  const auto started = std::chrono::steady_clock::now();
  const std::string firstOrigin = Origin(url);
  const bool content = SendsContent(method, upload);
  bool wentThrough = false;
  for (int request = 1; request <= kMaxRequests; ++request) {
    // The deadline holds for the whole chain: each request gets what is left of it.
    if (deadline > 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      client.deadline = static_cast<int>(std::max<int64_t>(1, deadline - spent.count()));
    }
    client.clear();
    client.readTimeout = cfg.httptimeout;
    client.connectTimeout = kConnectTimeout;
    if (!uploadtype.empty())
      client.mimeType = uploadtype;
    client.userAgent = UserAgent;
    // The credentials of the first address never travel to another origin on a redirect.
    AddStandardHeaders(client, Origin(address) == firstOrigin);
    if (!referer.empty())
      client.headers.push_back("Referer: " + UpToQuery(referer));
    if (!HttpIfNoneMatch.empty())
      client.headers.push_back("If-None-Match: " + HttpIfNoneMatch);
    client.body = upload;
    wentThrough = client.httpMethod(method, address);
    if (request == kMaxRequests)
      break;
    int code = client.resultCode;
    if (code < 300 || code > 399 || code == 304)
      break;
    referer = UpToQuery(address);
    for (const auto& line : client.resultHeaders) {
      if (StartsWithNoCase(line, "Location:")) {
        address = FollowLocation(address, referer, Trim(line.substr(9)));
        break;
      }
    }
    // Offline, a redirect from the local machine does not lead out of it.
    if (Offline(address))
      break;
    // A body (a token request's client secret, a form's password) goes only where the caller sent it.
    if (content && Origin(address) != firstOrigin)
      break;
  }

  // The reason names the bound of the whole call, not what was left of it for the last request.
  if (client.limit == THttpLimit::Deadline)
    client.errorText = HttpLimitText(THttpLimit::Deadline, 0, deadline);
  HttpCode = client.resultCode;
  HttpHeaders = Join(client.resultHeaders, "\r\n");
  HttpFileName = ContentDispositionFileName(client.resultHeaders);
  HttpETag = HeaderValue(client.resultHeaders, "ETag").value_or("");
  HttpTotalCount = HeaderNumber(client.resultHeaders, "x-total-count");
  HttpIfNoneMatch.clear();
  HttpAuthorization.clear();
  Busy().SocketStatusClear();
  download = std::move(client.document);
  client.document.clear();
  client.clear();
  return wentThrough && (client.resultCode == 200 || client.resultCode == 0);
}

bool HttpAsk(const std::string& method, const std::string& url, const std::string& uploadtype,
             const std::string& upload, std::string& download, const THttpBounds& bounds) {
  return HttpAskUA(method, url, uploadtype, upload, kHttpAskUserAgent, download, bounds);
}

int HttpREST(const std::string& method, const std::string& address, const std::string& contenttype,
             const std::string& body, std::string& response, const THttpBounds& bounds) {
  if (g_inCall || Offline(address))
    return 0;
  CallGuard guard;
  const TConfigRec& cfg = ConfigRec();
  response.clear();
  HttpFileName.clear();
  HttpTotalCount = 0;
  HttpRateReset = 0;

  THttpClient& client = HttpClient();
  PrepareClient(client);
  client.clear();
  client.readTimeout = cfg.httptimeout;
  client.connectTimeout = kConnectTimeout;
  if (!contenttype.empty())
    client.mimeType = contenttype;
  AddStandardHeaders(client, true);
  client.body = body;
  if (method == "POST" && body.empty())
    client.headers.push_back("Content-Length: 0");

  int result = 0;
  bool wentThrough;
  {
    BoundsScope bound(client, bounds);
    wentThrough = client.httpMethod(method, address);
  }
  if (wentThrough) {
    HttpFileName = ContentDispositionFileName(client.resultHeaders);
    HttpTotalCount = HeaderNumber(client.resultHeaders, "x-total-count");
    HttpRateReset = HeaderNumber(client.resultHeaders, "x-rate-limit-reset");
    result = client.resultCode;
    HttpAuthorization.clear();
    Busy().SocketStatusClear();
    response = std::move(client.document);
    client.document.clear();
  }
  client.clear();
  // A fresh connection after anything but success: the next call must not inherit a spoilt one. The
  // caller still reads why this call failed from the shared client.
  if (result / 100 != 2) {
    THttpClient& failed = HttpClient();
    const int code = failed.resultCode;
    std::vector<std::string> headers = std::move(failed.resultHeaders);
    std::string reason = std::move(failed.resultString);
    const int errorCode = failed.errorCode, sslErrorCode = failed.sslErrorCode;
    std::string errorText = std::move(failed.errorText), sslErrorText = std::move(failed.sslErrorText);
    const THttpLimit limit = failed.limit;
    HttpClientRenew();
    THttpClient& fresh = HttpClient();
    fresh.resultCode = code;
    fresh.resultHeaders = std::move(headers);
    fresh.resultString = std::move(reason);
    fresh.errorCode = errorCode;
    fresh.errorText = std::move(errorText);
    fresh.sslErrorCode = sslErrorCode;
    fresh.sslErrorText = std::move(sslErrorText);
    fresh.limit = limit;
  }
  return result;
}

// ---- proxy ----

void ProxyDetectURL(const std::string& url) {
  std::lock_guard<std::mutex> lock(g_proxyMutex);
  TConfigRec& cfg = ConfigRec();
  if (cfg.proxyena != 2 || ProxyDetected)
    return;
  auto found = SystemProxyFor(url);
  if (!found) {
    cfg.proxyip.clear();
    cfg.proxyport.clear();
    cfg.proxyuser.clear();
    cfg.proxypass.clear();
    return;
  }
  cfg.proxyip = found->host;
  cfg.proxyport = found->port;
  cfg.proxyuser.clear();
  cfg.proxypass.clear();
  ProxyDetected = true;
}

void ProxyDetect() {
  ProxyDetectURL(kProxyDetectAddress);
}

void ApplyProxySettings(THttpClient& client) {
  client.proxyHost.clear();
  client.proxyPort.clear();
  client.proxyUser.clear();
  client.proxyPass.clear();
  client.noProxy.clear();
  ProxyValues v = CurrentProxy();
  client.proxyHost = v.host;
  client.proxyPort = v.port;
  client.proxyUser = v.user;
  client.proxyPass = v.pass;
  client.noProxy = v.noProxy;
}

void ApplyProxySettings(CURL* easy) {
  SetCurlProxy(easy, CurrentProxy());
}

}  // namespace hx
