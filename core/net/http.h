#pragma once

// The one shared HTTP client of the GUI thread with its one-shot request fields and the result fields of the
// last call. A caller sets a request field right before its call and reads the result fields right after it.
// Calls never overlap: a call made while another runs (from a handler reached by the heartbeat's message
// pump) returns at once and changes nothing.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/net/transfer.h"

namespace hx {

// ---- request fields (one-shot) ----
// "Authorization" value of the next request; consumed by it.
extern std::string HttpAuthorization;
// "If-None-Match" value of the next HttpAskUA; consumed by it.
extern std::string HttpIfNoneMatch;
// Referer of the first request of HttpAskUA (scripts: Harlix_HttpReferer).
extern std::string HttpReferer;

// ---- result fields of the last call ----
extern std::string HttpFileName;  // filename parameter of Content-Disposition
extern std::string HttpETag;      // ETag value, trimmed, quotes kept
extern int64_t HttpTotalCount;    // x-total-count; 0 when absent or not a number
extern int64_t HttpRateReset;     // x-rate-limit-reset (HttpREST); 0 when absent
extern int HttpCode;              // status of the last answer of HttpAskUA; 0 when nothing came back
extern std::string HttpHeaders;   // header lines of that answer, joined by CR LF
// Set by HttpAskUA: the script host copies the run variables again before its next call (and clears it).
extern bool HttpVarsChanged;
// The system proxy has been looked up successfully in this run; the settings dialog clears it.
extern bool ProxyDetected;

// Bounds of one call's answer. 0 leaves a bound off.
struct THttpBounds {
  uint64_t maxBody = 0;  // bytes of the body
  int deadline = 0;      // ms for the whole call, its redirects included; the idle time-out applies besides
};

// Which bound ended a request.
enum class THttpLimit { None, Body, Deadline };

// The client object: one libcurl handle with its own connection cache, so a new object means new connections.
class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Request headers, body and content type back to their defaults; the user agent and proxy stay.
  void clear();
  // Sends one request (no redirects are followed). True when it went through at the socket level; the status,
  // header lines and body of the answer are then in resultCode, resultHeaders and document.
  bool httpMethod(const std::string& method, const std::string& url);

  // Request.
  std::string mimeType = "text/html";  // sent with a non-empty body
  std::string userAgent = "Mozilla/5.0 (compatible; Harlix)";
  std::vector<std::string> headers;  // extra header lines, sent in this order
  std::string body;                  // bytes sent as they stand
  int readTimeout = 60000;           // ms without any data moving; 0 = none
  int connectTimeout = 15000;        // ms
  size_t maxBodySize = 0;            // a longer answer fails the request; 0 = no limit
  int deadline = 0;                  // ms for the whole request; 0 = none
  std::string proxyHost, proxyPort, proxyUser, proxyPass, noProxy;
  // Names taken as resolved for the next request, "host:port:address[,address]" (libcurl's CURLOPT_RESOLVE):
  // a caller that checked the addresses of a name connects to exactly those, whatever the name says a moment
  // later. Cleared by clear(); the client forgets them again before its next request.
  std::vector<std::string> resolve;
  net::HeartbeatHandler onHeartbeat;
  net::StatusHandler onStatus;

  // Answer.
  int resultCode = 0;
  std::vector<std::string> resultHeaders;  // without the status line
  std::string document;
  std::string resultString;  // the status line's reason phrase ("Not Found"); empty when the server sent none
  // Why the request did not go through, by layer: a failure of the TLS handshake or of the peer's certificate
  // is the TLS layer's, any other the socket's. Code 0 and an empty text when that layer did not fail.
  int errorCode = 0;
  std::string errorText;  // libcurl's reason
  int sslErrorCode = 0;
  std::string sslErrorText;
  // The bound that failed the request (errorText then says it in the user's words).
  THttpLimit limit = THttpLimit::None;

  // Counts the client objects made in this run; tells tests (and logs) which object served a call.
  uint64_t serial() const { return serial_; }

 private:
  CURL* easy_;
  CURLM* multi_;
  uint64_t serial_;
  std::vector<std::string> forget_;  // "-host:port" for the names the last request took from resolve
};

// The shared client (created on first use when start-up has not made it yet).
THttpClient& HttpClient();
// Replaces the shared client by a fresh one (connect time-out 15000 ms).
void HttpClientRenew();
// Frees the shared client (program end).
void HttpClientDone();

// A file of trusted certificate authorities used instead of the system's store (tests point it at their own
// throw-away CA); empty, the default, means the system's store. Certificate checks are always on.
void SetHttpCAFile(const std::string& pemFile);
const std::string& HttpCAFile();

// The address a redirect's Location value leads to: "//" keeps the current scheme, "/" takes the referer's
// scheme, host and port, any other relative reference is resolved against the current address.
std::string ResolveLocation(const std::string& current, const std::string& referer,
                            const std::string& location);

// The user's words for a bound that ended a request ("The answer was larger than 64 MB and was refused.").
std::string HttpLimitText(THttpLimit limit, uint64_t maxBody, int deadline);

// True when the address's host is the local machine: "localhost", 127.0.0.0/8 or ::1.
bool IsLocalhost(const std::string& url);

// Any method; follows up to 5 redirects; conditional requests through HttpIfNoneMatch. True for status 200.
// A request with a body, or with a method other than GET and HEAD, is redirected only within the origin of
// url: a Location elsewhere ends the chain with that 3xx answer, so a form's secrets reach no other host.
bool HttpAskUA(const std::string& method, const std::string& url, const std::string& uploadtype,
               const std::string& upload, const std::string& UserAgent, std::string& download,
               const THttpBounds& bounds = {});
// HttpAskUA with the desktop browser's user agent.
bool HttpAsk(const std::string& method, const std::string& url, const std::string& uploadtype,
             const std::string& upload, std::string& download, const THttpBounds& bounds = {});
extern const char* const kHttpAskUserAgent;
// One request of the API client: no redirects; the status, or 0 when the request did not go through.
int HttpREST(const std::string& method, const std::string& address, const std::string& contenttype,
             const std::string& body, std::string& response, const THttpBounds& bounds = {});

inline int HttpResultCode() {
  return HttpCode;
}
inline std::string HttpResultHeaders() {
  return HttpHeaders;
}

// The system proxy for an address, when proxyena is 2 and no look-up has succeeded in this run.
void ProxyDetectURL(const std::string& url);
// ProxyDetectURL with the program's web site.
void ProxyDetect();
extern const char* const kProxyDetectAddress;

// Applies the proxy the way every HTTP client of the program does: cleared, detected, then the settings'
// proxy when proxyena > 0. For clients of their own (image workers, map generator, version check).
void ApplyProxySettings(THttpClient& client);
void ApplyProxySettings(CURL* easy);

}  // namespace hx
