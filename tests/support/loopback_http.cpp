#include "tests/support/loopback_http.h"

#include <chrono>
#include <stdexcept>

namespace hx::test {

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("cannot bind the loopback HTTP server");
}

LoopbackHttpServer::LoopbackHttpServer(const TestCA& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.certFile().c_str(), ca.keyFile().c_str())), tls_(true) {
  if (!server_->is_valid())
    throw std::runtime_error("cannot load the test certificate");
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("cannot bind the loopback HTTPS server");
}

LoopbackHttpServer::~LoopbackHttpServer() {
  server_->stop();
  if (thread_.joinable())
    thread_.join();
}

void LoopbackHttpServer::start() {
  // One request per connection, announced with "Connection: close": httplib's stop would otherwise wait for
  // idle kept-alive connections to time out, and a shorter time-out races with clients reusing the
  // connection. Tests about connection reuse use RawHttpServer.
  server_->set_keep_alive_max_count(1);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace hx::test
