/*
 * Looks up a time-zone name for coordinates over HTTP, moves single files over FTP, and exchanges
 * one UDP datagram, each as a blocking call that reports failure as an empty string or false. An
 * FTP call builds and checks a URL, fills a TransferState with callbacks and lets its Run loop
 * drive libcurl; a download is renamed into place at the end. FtpFileSize is shared state: an FTP
 * call resets it, and the size callback fills it as libcurl learns the size. The FTP and UDP waits
 * both poll the busy heartbeat, and a true result ends them.
 */
#include "core/net/netservices.h"

#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/net/transfer.h"
#include "core/util/delphifmt.h"

namespace hx {

int64_t FtpFileSize = 0;

// ---- time zone ----

// One per process: the time-zone service's address and key come from the installation's boot settings.
TimeZoneServiceSettings& TimeZoneService() {
  static TimeZoneServiceSettings settings = [] {
    TimeZoneServiceSettings s;
    s.key = BootKey("TimeZoneKey", s.key);
    return s;
  }();
  return settings;
}

// Searches the text instead of parsing JSON: the key, the next colon, then the next quoted string.
// Dropping backslashes undoes the JSON escape of a slash, so Europe\/Berlin becomes Europe/Berlin.
std::string TimeZoneFromAnswer(const std::string& answer, long double y) {
  std::string zone;
  size_t at = answer.find("zoneName");
  if (at != std::string::npos) {
    size_t colon = answer.find(':', at + 8);
    // Each search runs only if the one before succeeded; npos + 1 would wrap to 0 and restart at
    // the beginning of the answer.
    size_t open = colon == std::string::npos ? colon : answer.find('"', colon + 1);
    size_t close = open == std::string::npos ? open : answer.find('"', open + 1);
    if (close != std::string::npos)
      for (char c : answer.substr(open + 1, close - open - 1))
        if (c != '\\')
          zone += c;
  }
  if (!zone.empty())
    return zone;
  // No zone from the service: the nominal zone of the longitude, east positive (the reverse of the sign
  // convention of the tz database's Etc zones, kept as the stored tags have it).
  long long n = static_cast<long long>(std::trunc(y / 15));
  // Truncation goes toward zero, so every longitude strictly between -15 and 15 lands here.
  if (n == 0)
    return "Etc/GMT";
  // to_string brings its own minus sign: 100 / 15 truncates to 6 and gives "Etc/GMT+6", -100 gives
  // "Etc/GMT-6".
  return n > 0 ? "Etc/GMT+" + std::to_string(n) : "Etc/GMT" + std::to_string(n);
}

std::string GetTimeZoneByCoord(long double x, long double y) {
  if (ConfigRec().NoDown)
    return {};
  TFormatSettings dot;
  // The query needs a decimal point, whatever separator the user's settings hold.
  dot.DecimalSeparator = ".";
  const TimeZoneServiceSettings& svc = TimeZoneService();
  std::string url = svc.address + "/v2.1/get-time-zone?key=" + svc.key +
                    "&format=json&by=position&lat=" + FloatToStr(x, dot) + "&lng=" + FloatToStr(y, dot);
  std::string answer;
  // A failed request gives no zone at all; the longitude fallback applies only to an answer that
  // arrived without one.
  if (!HttpAsk("GET", url, "", "", answer))
    return {};
  return TimeZoneFromAnswer(answer, y);
}

// ---- FTP ----

namespace {

// Ties the handle to a scope, so each early return in FtpTransfer frees it. The handle can be
// null, which the caller checks before use.
struct CurlEasy {
  CURL* h = curl_easy_init();
  ~CurlEasy() { curl_easy_cleanup(h); }
};
struct CurlMulti {
  CURLM* h = curl_multi_init();
  ~CurlMulti() { curl_multi_cleanup(h); }
};

// One minute without activity, not a limit on the whole transfer.
constexpr std::chrono::milliseconds kFtpIdleLimit{60000};

std::string FtpUrl(const std::string& ip, const std::string& port, const std::string& fileName) {
  CURLU* u = curl_url();
  std::string host = ip.find(':') != std::string::npos && ip.front() != '[' ? "[" + ip + "]" : ip;
  std::string out;
  if (curl_url_set(u, CURLUPART_SCHEME, "ftp", 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
      (port.empty() || curl_url_set(u, CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK) &&
      curl_url_set(u, CURLUPART_PATH, ("/" + fileName).c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  // A path ending in "/" names a folder, whose listing would be taken for the file; the path is looked at as
  // the transfer reads the address (with "." and ".." resolved).
  CURLU* check = curl_url();
  std::string path;
  if (!out.empty() && curl_url_set(check, CURLUPART_URL, out.c_str(), 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(check, CURLUPART_PATH, &s, 0) == CURLUE_OK) {
      path = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(check);
  // An empty file name leaves "/" and is refused, as is "docs/..", which resolves to "/".
  if (path.empty() || path.back() == '/')
    return {};
  return out;
}

// A name in the same folder as target that no other file has.
std::filesystem::path TempBeside(const std::filesystem::path& target) {
  std::random_device rd;
  for (;;) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".part%08x", static_cast<unsigned>(rd()));
    std::filesystem::path p = target;
    p += suffix;
    std::error_code ec;
    // On an error exists() returns false, so an unreadable folder ends the loop and the caller's
    // attempt to open the file decides.
    if (!std::filesystem::exists(p, ec))
      return p;
  }
}

// Feeds an upload to libcurl. A short read at the end of the file is normal and 0 then means
// finished; only a real stream error (bad) aborts the transfer.
size_t ReadFromStream(char* buffer, size_t size, size_t n, void* stream) {
  auto* in = static_cast<std::ifstream*>(stream);
  in->read(buffer, static_cast<std::streamsize>(size * n));
  return in->bad() ? CURL_READFUNC_ABORT : static_cast<size_t>(in->gcount());
}

// One FTP transfer with its own client; the busy heartbeat and the network display follow it.
bool FtpTransfer(bool get, const std::string& ip, const std::string& port, const std::string& fileName,
                 const std::string& localFile, const std::string& user, const std::string& pass) {
  net::CurlGlobalInit();
  // Clears the previous transfer's size, which the display would otherwise show as this one's
  // total.
  FtpFileSize = 0;
  std::string url = FtpUrl(ip, port, fileName);
  if (url.empty() || localFile.empty())
    return false;
  // USER and PASS go to the server as command lines: a line break in either would end the command there and
  // send the rest as further commands.
  const std::string lineBreaks("\r\n\0", 3);
  // The set is built with length 3 to keep its NUL: libcurl gets these strings through c_str() and
  // would see a shortened name or password.
  if (user.find_first_of(lineBreaks) != std::string::npos ||
      pass.find_first_of(lineBreaks) != std::string::npos)
    return false;
  CurlEasy easy;
  CurlMulti multi;
  if (!easy.h || !multi.h)
    return false;

  net::TransferState t;
  t.heartbeat = [] { return Busy().BusyHeartbeat(); };
  Busy().SocketStatusClear();
  t.status = [](SocketReason r, const std::string& v, int64_t n) { return Busy().SocketStatus(r, v, n); };
  t.hostPort = ip + ":" + (port.empty() ? "21" : port);
  CURL* h = easy.h;
  t.expectedSize = [h] {
    curl_off_t n = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
    // libcurl gives -1 while the size is unknown, so only a positive value replaces the 0.
    if (n > 0)
      FtpFileSize = n;
    return FtpFileSize;
  };
  t.inactivityLimit = kFtpIdleLimit;
  // The handle now holds the address of t, so t must stay in place until Run returns.
  t.Install(h);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  // An empty string turns proxies off, including those set in environment variables.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Needed beside the idle limit, which Run applies only once a connection is marked.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // The file name goes to the server as it stands (RETR/STOR name), without changing folders first.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  if (!user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, pass.c_str());
  }

  std::filesystem::path target(localFile);
  if (get) {
    std::filesystem::path temp = TempBeside(target);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    t.onBody = [&out](const char* data, size_t size) {
      out.write(data, static_cast<std::streamsize>(size));
      return static_cast<bool>(out);
    };
    CURLcode rc = t.Run(multi.h, h);
    // Closing flushes the last buffered bytes, so a full disk may show only here; the stream is
    // therefore checked before the rename.
    out.close();
    bool ok = rc == CURLE_OK && static_cast<bool>(out);
    std::error_code ec;
    if (ok) {
      std::filesystem::rename(temp, target, ec);
      ok = !ec;
    }
    if (!ok)
      std::filesystem::remove(temp, ec);
    Busy().SocketStatus(SocketReason::Close, {}, 0);
    return ok;
  }

  std::ifstream in(target, std::ios::binary);
  std::error_code ec;
  auto size = std::filesystem::file_size(target, ec);
  // Checked before any network contact, so an unreadable local file never touches the remote one.
  if (!in || ec)
    return false;
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromStream);
  curl_easy_setopt(h, CURLOPT_READDATA, &in);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  CURLcode rc = t.Run(multi.h, h);
  Busy().SocketStatus(SocketReason::Close, {}, 0);
  return rc == CURLE_OK;
}

}  // namespace

bool HXFtpGetFile(const std::string& IP, const std::string& Port, const std::string& FileName,
                  const std::string& LocalFile, const std::string& User, const std::string& Pass) {
  return FtpTransfer(true, IP, Port, FileName, LocalFile, User, Pass);
}

bool HXFtpPutFile(const std::string& IP, const std::string& Port, const std::string& FileName,
                  const std::string& LocalFile, const std::string& User, const std::string& Pass) {
  return FtpTransfer(false, IP, Port, FileName, LocalFile, User, Pass);
}

// ---- UDP ----

std::string UDPAsk(const std::string& target, const std::string& port, const std::string& value,
                   int timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(target.c_str(), port.c_str(), &hints, &res) != 0 || !res)
    return {};
  int fd = socket(res->ai_family, SOCK_DGRAM, 0);
  std::string answer;
  if (fd >= 0) {
    int ttl = 6;
    if (res->ai_family == AF_INET6)
      setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &ttl, sizeof ttl);
    else
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // On a datagram socket connect sends nothing; it fixes the peer, and the kernel then drops
    // datagrams from other senders.
    if (connect(fd, res->ai_addr, res->ai_addrlen) == 0 &&
        send(fd, value.data(), value.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(value.size())) {
      using Clock = std::chrono::steady_clock;
      auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
      for (;;) {
        // The cast truncates toward zero, so just past the deadline this is still 0 and allows one
        // last poll that does not block.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
          break;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices so the heartbeat gets its turn: a timeout of 500 polls for about 200,
        // 200 and 100 ms.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, net::kHeartbeatRate.count())));
        if (r > 0) {
          // Larger than any UDP payload, so an answer is not cut off.
          std::string buf(65536, '\0');
          ssize_t n = recv(fd, buf.data(), buf.size(), 0);
          if (n >= 0)
            answer.assign(buf.data(), static_cast<size_t>(n));
          break;
        }
        if (r < 0 && errno != EINTR)
          break;
        if (Busy().BusyHeartbeat())
          break;
      }
    }
    close(fd);
  }
  freeaddrinfo(res);
  return answer;
}

}  // namespace hx
