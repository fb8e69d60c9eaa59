#pragma once

// A cpp-httplib server on 127.0.0.1 (plain or TLS with the throw-away CA) for tests that script answers
// through httplib's handlers: redirects, 304s, delays, large bodies. Register the handlers on server(), then
// call start().

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/loopback.h"

namespace hx::test {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();                           // http
  explicit LoopbackHttpServer(const TestCA& ca);  // https with the CA's server certificate
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Starts answering; returns once the listener is ready.
  void start();
  int port() const { return port_; }
  // "http(s)://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path = "/") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace hx::test
