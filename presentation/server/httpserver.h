#pragma once

// The program's own web server on the loopback interface: the map page of the working list, the map editor's
// pages, the map data those pages ask for, marker icons, the working-list changes of the map pages and the
// login redirect. Two listeners (plain and TLS) on 127.0.0.1 only; each waits on all its connections in
// one thread and hands whole requests to a few workers (presentation/server/httpfront.h).

#include <memory>
#include <string>

#include "presentation/server/httprequest.h"

namespace hx {

// Content type by the file name's extension (compared in lower case).
std::string GetMimeType(const std::string& fileName);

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
