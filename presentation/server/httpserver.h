#pragma once

// The program's own web server on the loopback interface: the map page of the working list, the map editor's
// pages, the map data those pages ask for, marker icons, the working-list changes of the map pages and the
// login redirect. Two listeners (plain and TLS) on 127.0.0.1 only; each waits on all its connections in
// one thread and hands whole requests to a few workers (presentation/server/httpfront.h).

#include <map>
#include <memory>
#include <string>

namespace hx {

// One request as the routing sees it.
struct THttpRequestIn {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path with query, as sent
  std::string body;
  // Header values by lower-case name.
  std::map<std::string, std::string> headers;
};

// The route's answer.
struct THttpAnswer {
  int status = 504;
  std::string contentType;  // empty: no Content-Type line
  std::string body;
};

// Content type by the file name's extension (compared in lower case).
std::string GetMimeType(const std::string& fileName);

// True when the Host value names the loopback interface (127.0.0.1, localhost, [::1]), with or without port.
bool IsLoopbackHost(const std::string& host);
// True for a request that another web site's page makes, other than a navigation of the browser to us.
bool IsCrossSiteRequest(const THttpRequestIn& request);
// True for a request of one of our own pages: the browser names it same-origin, or (a browser that does not
// say) its referrer is this server's own address. The scripts that hold the run key are served only so.
bool IsOwnPageRequest(const THttpRequestIn& request);
// True when the query carries the per-run key as its parameter "nc".
bool HasRunKey(const std::string& target);

// Routes one request (any thread but the GUI thread: some routes wait for it).
void ProcessHttpRequest(const THttpRequestIn& request, THttpAnswer& answer);

// One listener. Bind takes the first free port from firstPort upward at once (so the port is known to
// scripts from the start); Resume starts answering; the destructor stops it and waits for its connections.
class TTCPHttpDaemon {
 public:
  // The plain listener, or the TLS listener with the certificate and key of these PEM files.
  TTCPHttpDaemon();
  TTCPHttpDaemon(const std::string& certFile, const std::string& keyFile);
  // The TLS listener with a PKCS#12 file and its password.
  static std::unique_ptr<TTCPHttpDaemon> FromPfx(const std::string& pfxFile, const std::string& password);
  ~TTCPHttpDaemon();
  TTCPHttpDaemon(const TTCPHttpDaemon&) = delete;
  TTCPHttpDaemon& operator=(const TTCPHttpDaemon&) = delete;

  // False when the TLS set-up failed or no port up to 65535 was free.
  bool Bind(int firstPort);
  void Resume();
  void Stop();

  bool isTls() const { return isTls_; }
  // The bound port; 0 before Bind or when it failed.
  int port() const { return port_; }

  struct Impl;

 private:
  explicit TTCPHttpDaemon(std::unique_ptr<Impl> impl, bool tls);
  std::unique_ptr<Impl> impl_;
  bool isTls_ = false;
  int port_ = 0;
};

inline constexpr int kHttpFirstPort = 54545;
inline constexpr int kHttpsFirstPort = 54546;

}  // namespace hx
