#pragma once

// Small servers on 127.0.0.1 for the network tests: each listens on an ephemeral port, runs in threads of its
// own and stops when the object goes. Nothing here reaches beyond the loopback interface.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hx::test {

// A throw-away certificate authority with one server certificate for 127.0.0.1, localhost and ::1, made with
// OpenSSL when the object is created. Clients trust caFile(); certificate checks stay on.
class TestCA {
 public:
  explicit TestCA(const std::filesystem::path& folder);
  const std::filesystem::path& caFile() const { return caFile_; }
  const std::filesystem::path& certFile() const { return certFile_; }
  const std::filesystem::path& keyFile() const { return keyFile_; }

 private:
  std::filesystem::path caFile_, certFile_, keyFile_;
};

// One request as it came over the wire.
struct RawRequest {
  int connection = 0;  // 1 for the first accepted connection, 2 for the next...
  std::string requestLine;
  std::vector<std::string> headerLines;  // exactly as sent, in order, without CR LF
  std::string body;

  std::string method() const;
  std::string target() const;
  // The value of the first header line of that name (letter case ignored), trimmed; nullopt when absent.
  std::optional<std::string> header(const std::string& name) const;
  // The names of the header lines, in order.
  std::vector<std::string> headerNames() const;
};

// A plain TCP listener that speaks just enough HTTP/1.1 to record each request head byte for byte (for header
// order and exact lines, which higher-level servers normalise) and to send whatever answer a test scripts.
// Connections stay open between requests, so a test can see whether a client reused its connection. Also
// serves as an HTTP proxy: a proxied request simply carries an absolute address in its request line.
class RawHttpServer {
 public:
  // The full answer (status line, headers, body) for a request; nullopt closes the connection without answer.
  // Runs on the connection's thread, so it may sleep to delay an answer.
  using Handler = std::function<std::optional<std::string>(const RawRequest&)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path = "/") const;
  std::vector<RawRequest> requests() const;
  int connections() const { return connections_.load(); }

  // An answer with the given status, extra header lines and body; Content-Length is added.
  static std::string Answer(int status, const std::vector<std::string>& headers = {},
                            const std::string& body = {});

 private:
  void acceptLoop();
  void serve(int fd, int connection);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
  std::vector<int> clientFds_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

// Answers every datagram with the same bytes (prefixed when a prefix is given) or, when silent, not at all.
class UdpEcho {
 public:
  explicit UdpEcho(std::string prefix = {}, bool silent = false);
  ~UdpEcho();
  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;

  int port() const { return port_; }
  std::vector<std::string> received() const;

 private:
  void loop();

  std::string prefix_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// A tiny passive-mode FTP server over a folder: USER, PASS, PWD, CWD, TYPE, EPSV, PASV, SIZE, RETR, STOR,
// LIST, NLST, QUIT. An empty user accepts every login (anonymous too). Records every command line.
class MiniFtpServer {
 public:
  MiniFtpServer(std::filesystem::path root, std::string user = {}, std::string pass = {});
  ~MiniFtpServer();
  MiniFtpServer(const MiniFtpServer&) = delete;
  MiniFtpServer& operator=(const MiniFtpServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> commands() const;
  // A RETR sends only this many bytes, then drops the data connection and reports a failed transfer.
  void failRetrAfter(int64_t bytes) { failAfter_ = bytes; }

 private:
  void acceptLoop();
  void session(int fd);

  std::filesystem::path root_;
  std::string user_, pass_;
  std::atomic<int64_t> failAfter_{-1};
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<int> clientFds_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

// Clears the proxy variables of the environment (http_proxy, https_proxy, all_proxy, no_proxy and their
// upper-case forms) for the life of the object, so the machine's proxy never decides a test; restores them
// after.
class ClearedProxyEnv {
 public:
  ClearedProxyEnv();
  ~ClearedProxyEnv();
  ClearedProxyEnv(const ClearedProxyEnv&) = delete;
  ClearedProxyEnv& operator=(const ClearedProxyEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace hx::test
