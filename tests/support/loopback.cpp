#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace hx::test {
namespace {

// ---- sockets ----

int ListenLoopback(int type, int& port) {
  // The caller owns the returned descriptor. The same helper serves TCP and UDP; type decides
  // whether listen() is needed.
  int fd = socket(AF_INET, type, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so parallel test runs don't collide. The number is
  // known only after bind, which is why getsockname reads it back below.
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Waits for the descriptor to become readable, waking every 50 ms to look at the stop flag.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 50);
    // A hang-up or socket error also makes poll return a positive count, so true means only that
    // the next recv or accept won't wait for an event; that call then reports the end or the
    // error.
    if (r > 0)
      return true;
    // A signal interrupting poll is no failure, so the loop goes round and looks at the stop flag
    // again.
    if (r < 0 && errno != EINTR)
      return false;
  }
  return false;
}

// Loops because send may take only part of the data. False means that the peer is gone or the send
// failed, perhaps after some bytes went out.
bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the whole test process.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Buffered line and block reader over a socket.
class Reader {
 public:
  // Keeps a reference to the server's stop flag and doesn't own the descriptor, so both must
  // outlive the reader.
  Reader(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

  // One line without its CR LF (a bare LF ends it too); nullopt at the end of the stream.
  std::optional<std::string> line() {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!l.empty() && l.back() == '\r')
          l.pop_back();
        return l;
      }
      // Bytes after the last LF stay in the buffer when the stream ends, so an unfinished line is
      // not returned.
      if (!fill())
        return std::nullopt;
    }
  }

  // Takes exactly n bytes from the same buffer line() uses, so body bytes that arrived in one recv
  // with the header lines are not lost. nullopt when the stream ends or the server stops first.
  std::optional<std::string> block(size_t n) {
    while (buf_.size() < n)
      if (!fill())
        return std::nullopt;
    std::string b = buf_.substr(0, n);
    buf_.erase(0, n);
    return b;
  }

 private:
  // Appends whatever one recv yields, at most 16384 bytes. False covers a stop request, the peer's
  // orderly close and an error alike.
  bool fill() {
    if (!WaitReadable(fd_, stop_))
      return false;
    char tmp[16384];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0)
      return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  std::string buf_;
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks and tabs at both ends; a string of nothing else gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Shared teardown of the two TCP servers. The accept thread is joined first, since it is the one
// that adds to clientFds and threads; after that both lists are final. The client descriptors are
// left for the caller to close.
void StopThreads(std::atomic<bool>& stop, int& listenFd, std::thread& acceptThread, std::mutex& mutex,
                 std::vector<int>& clientFds, std::vector<std::thread>& threads) {
  stop = true;
  if (listenFd >= 0)
    shutdown(listenFd, SHUT_RDWR);
  if (acceptThread.joinable())
    acceptThread.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Shutting the sockets down wakes threads blocked in recv or send, which the stop flag alone
    // would not reach.
    for (int fd : clientFds)
      shutdown(fd, SHUT_RDWR);
  }
  // The mutex is released by now: a connection thread may still need it to record a request, and
  // joining while holding it would deadlock.
  for (auto& t : threads)
    if (t.joinable())
      t.join();
  if (listenFd >= 0)
    close(listenFd);
  listenFd = -1;
}

// ---- certificates ----

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Adds one extension written in OpenSSL's configuration syntax. The context names issuer and
// subject, because the key identifier values are computed from those certificates.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    throw std::runtime_error("certificate extension failed");
  // X509_add_ext stores a copy, so the extension made here still has to be freed; -1 appends it at
  // the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is self-signed: it is its own signer, and key signs it.
// Otherwise issuer and issuerKey must belong together, or the signature won't verify.
X509Ptr MakeCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  X509Ptr cert(X509_new());
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates small clock differences, until 7 * 24 * 3600 = 604800
  // seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Harlix tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // Must follow the subject entries: for a self-signed certificate the issuer name is copied from
  // the subject just filled in.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The hash is taken from the public key, so the key has to be set already. The server
  // certificate's authority key identifier later refers to this value in the CA certificate.
  AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients match the address they connect to against these names. The last entry is the prefix
    // IP: followed by ::1.
    AddExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,IP:::1");
    AddExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers the fields and extensions set above; a later
  // change would invalidate it.
  if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
    throw std::runtime_error("certificate signing failed");
  return cert;
}

// Writes the certificate when one is given, otherwise the private key, unencrypted. Callers pass
// exactly one of the two.
void WritePem(const std::filesystem::path& p, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot write " + p.string());
  bool ok =
      cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  if (!ok)
    throw std::runtime_error("PEM output failed");
}

}  // namespace

// ---- ClearedProxyEnv ----

ClearedProxyEnv::ClearedProxyEnv() {
  for (const char* n : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                        "no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(n);
    // An unset variable is kept as nullopt and one set to an empty text as that text, so the
    // destructor can tell them apart. The environment belongs to the whole process, so no other
    // thread should be using it while this runs.
    saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    unsetenv(n);
  }
}

ClearedProxyEnv::~ClearedProxyEnv() {
  for (auto& [n, v] : saved_) {
    if (v)
      setenv(n.c_str(), v->c_str(), 1);
    else
      unsetenv(n.c_str());
  }
}

// ---- TestCA ----

TestCA::TestCA(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  PkeyPtr caKey(EVP_EC_gen("P-256"));
  PkeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey)
    throw std::runtime_error("key generation failed");
  // The CA comes first because its name, key identifier and key go into the server certificate.
  // The CA's private key is never written to disk and is gone when the constructor returns.
  X509Ptr ca = MakeCert(caKey.get(), "Harlix throw-away test CA", 1, nullptr, nullptr, true);
  X509Ptr server = MakeCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), false);
  caFile_ = folder / "test-ca.pem";
  certFile_ = folder / "server-cert.pem";
  keyFile_ = folder / "server-key.pem";
  WritePem(caFile_, ca.get(), nullptr);
  WritePem(certFile_, server.get(), nullptr);
  WritePem(keyFile_, nullptr, serverKey.get());
}

// ---- RawRequest ----

std::string RawRequest::method() const {
  // Without a blank, find gives npos and the whole line is returned.
  return requestLine.substr(0, requestLine.find(' '));
}

std::string RawRequest::target() const {
  size_t a = requestLine.find(' ');
  if (a == std::string::npos)
    return {};
  size_t b = requestLine.find(' ', a + 1);
  // For "GET /a HTTP/1.1" a is 3 and b is 6, so two characters from position 4 give "/a". Without
  // a second blank the rest of the line is the target.
  return requestLine.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::optional<std::string> RawRequest::header(const std::string& name) const {
  std::string want = Lower(name);
  for (const auto& l : headerLines) {
    size_t colon = l.find(':');
    // A line without a colon can't match and is skipped. Only the name is lowered; the value keeps
    // its letter case.
    if (colon != std::string::npos && Lower(l.substr(0, colon)) == want)
      return Trim(l.substr(colon + 1));
  }
  return std::nullopt;
}

std::vector<std::string> RawRequest::headerNames() const {
  std::vector<std::string> names;
  // Names keep their letter case and repeats; a line without a colon is returned whole.
  for (const auto& l : headerLines)
    names.push_back(l.substr(0, l.find(':')));
  return names;
}

// ---- RawHttpServer ----

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  // The port is set before the thread starts, so port() and url() are valid once the constructor
  // returns.
  listenFd_ = ListenLoopback(SOCK_STREAM, port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  StopThreads(stop_, listenFd_, acceptThread_, mutex_, clientFds_, threads_);
  // Client descriptors are closed only after the join, so the system can't hand their numbers to
  // something else while a connection thread still uses them.
  for (int fd : clientFds_)
    close(fd);
}

std::string RawHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> RawHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string RawHttpServer::Answer(int status, const std::vector<std::string>& headers,
                                  const std::string& body) {
  std::string a = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& h : headers)
    a += h + "\r\n";
  // Answer(200, {}, "ok") ends its head with "Content-Length: 2" and a blank line. The length lets
  // the client find the end of the body while the connection stays open.
  a += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return a + body;
}

void RawHttpServer::acceptLoop() {
  while (WaitReadable(listenFd_, stop_)) {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0)
      continue;
    int connection = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // The descriptor is listed before its thread starts, so teardown can shut down any connection
    // that has a thread.
    clientFds_.push_back(fd);
    threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

// Handles the requests of one connection in turn until the client closes, the handler returns
// nullopt or a send fails. A request cut off in its head or body is not recorded.
void RawHttpServer::serve(int fd, int connection) {
  Reader in(fd, stop_);
  for (;;) {
    RawRequest r;
    r.connection = connection;
    auto first = in.line();
    if (!first)
      break;
    r.requestLine = *first;
    size_t length = 0;
    for (;;) {
      auto l = in.line();
      if (!l)
        return;
      if (l->empty())
        break;
      r.headerLines.push_back(*l);
    }
    // Content-Length alone decides how much body is read; a missing or non-numeric value gives 0,
    // hence no body.
    if (auto cl = r.header("Content-Length"))
      length = std::strtoul(cl->c_str(), nullptr, 10);
    if (length) {
      auto body = in.block(length);
      if (!body)
        return;
      r.body = *body;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler runs, so a client that has its answer can rely on requests()
      // holding the request. The lock ends first, so a slow handler doesn't hold up other
      // connections.
      requests_.push_back(r);
    }
    std::optional<std::string> answer = handler_(r);
    if (!answer || !SendAll(fd, *answer)) {
      // Shutdown lets the client see the end at once, while the descriptor itself stays for the
      // destructor to close.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// ---- UdpEcho ----

UdpEcho::UdpEcho(std::string prefix, bool silent) : prefix_(std::move(prefix)), silent_(silent) {
  fd_ = ListenLoopback(SOCK_DGRAM, port_);
  thread_ = std::thread([this] { loop(); });
}

UdpEcho::~UdpEcho() {
  // No shutdown is needed here: the loop notices the flag at its next 50 ms wake-up, and the
  // socket is closed after the thread has ended.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  close(fd_);
}

std::vector<std::string> UdpEcho::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void UdpEcho::loop() {
  while (WaitReadable(fd_, stop_)) {
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so datagrams are not cut short.
    char buf[65536];
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Only negative results are errors; 0 is a valid empty datagram, which is recorded and, unless
    // silent, answered.
    if (n < 0)
      continue;
    std::string data(buf, static_cast<size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(data);
    }
    if (!silent_) {
      std::string answer = prefix_ + data;
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

// ---- MiniFtpServer ----

MiniFtpServer::MiniFtpServer(std::filesystem::path root, std::string user, std::string pass)
    : root_(std::move(root)), user_(std::move(user)), pass_(std::move(pass)) {
  listenFd_ = ListenLoopback(SOCK_STREAM, port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

MiniFtpServer::~MiniFtpServer() {
  StopThreads(stop_, listenFd_, acceptThread_, mutex_, clientFds_, threads_);
  for (int fd : clientFds_)
    close(fd);
}

std::vector<std::string> MiniFtpServer::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void MiniFtpServer::acceptLoop() {
  while (WaitReadable(listenFd_, stop_)) {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    clientFds_.push_back(fd);
    threads_.emplace_back([this, fd] { session(fd); });
  }
}

// Runs one control connection. A passive command opens a data listener, and the next transfer
// command accepts one connection on it. Results of reply are not checked: a broken control
// connection shows up when the next line is read.
void MiniFtpServer::session(int fd) {
  auto reply = [fd](const std::string& line) { return SendAll(fd, line + "\r\n"); };
  Reader in(fd, stop_);
  std::string user;
  bool loggedIn = false;
  int dataListen = -1;
  auto closeData = [&] {
    if (dataListen >= 0)
      close(dataListen);
    dataListen = -1;
  };
  // Returns -1 when no passive command came first or the server is stopping. The listener is
  // closed after the accept, so each transfer needs a new EPSV or PASV.
  auto acceptData = [&]() -> int {
    if (dataListen < 0 || !WaitReadable(dataListen, stop_))
      return -1;
    int d = accept(dataListen, nullptr, nullptr);
    closeData();
    return d;
  };
  // Paths stay inside the served folder.
  auto local = [&](const std::string& arg) -> std::optional<std::filesystem::path> {
    // The leading slash goes and dots are resolved as text: "/a/../b.txt" becomes "b.txt", while
    // "a/../../x" becomes "../x" and is refused. An empty path or "/" is refused too.
    std::filesystem::path rel = std::filesystem::path(arg).relative_path().lexically_normal();
    if (rel.empty() || *rel.begin() == "..")
      return std::nullopt;
    return root_ / rel;
  };

  reply("220 mini ftp ready");
  while (auto line = in.line()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(*line);
    }
    std::string cmd = line->substr(0, line->find(' '));
    for (auto& c : cmd)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Everything after the first blank is the argument, so "RETR a b.txt" asks for "a b.txt".
    std::string arg = line->size() > cmd.size() ? line->substr(cmd.size() + 1) : std::string();
    if (cmd == "USER") {
      user = arg;
      reply("331 password please");
    } else if (cmd == "PASS") {
      loggedIn = user_.empty() || (user == user_ && arg == pass_);
      reply(loggedIn ? "230 logged in" : "530 login incorrect");
    } else if (cmd == "QUIT") {
      reply("221 bye");
      break;
    } else if (!loggedIn) {
      reply("530 not logged in");
    } else if (cmd == "PWD") {
      reply("257 \"/\"");
    } else if (cmd == "CWD") {
      reply("250 ok");
    } else if (cmd == "TYPE") {
      reply("200 type set");
    } else if (cmd == "EPSV" || cmd == "PASV") {
      // Drops a listener left from an earlier passive command that no transfer used.
      closeData();
      int p = 0;
      dataListen = ListenLoopback(SOCK_STREAM, p);
      if (cmd == "EPSV")
        reply("229 Entering Extended Passive Mode (|||" + std::to_string(p) + "|)");
      else
        reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," +
              std::to_string(p % 256) + ")");
    } else if (cmd == "SIZE") {
      auto p = local(arg);
      std::error_code ec;
      if (p && std::filesystem::is_regular_file(*p, ec))
        reply("213 " + std::to_string(std::filesystem::file_size(*p)));
      else
        reply("550 no such file");
    } else if (cmd == "RETR") {
      auto p = local(arg);
      std::error_code ec;
      if (!p || !std::filesystem::is_regular_file(*p, ec)) {
        // A refused transfer also gives up the waiting listener, so it can't be picked up by a
        // later command.
        closeData();
        reply("550 no such file");
        continue;
      }
      std::ifstream f(*p, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      reply("150 opening data connection");
      int d = acceptData();
      int64_t limit = failAfter_;
      // With a limit of 10, a 100-byte file is cut to 10 bytes and ends in 426. A limit equal to
      // or above the file size changes nothing, and a negative one turns the failure off.
      bool fail = limit >= 0 && limit < static_cast<int64_t>(content.size());
      if (fail)
        content.resize(static_cast<size_t>(limit));
      bool ok = d >= 0 && SendAll(d, content);
      // Closing the data connection is what marks the end of the file for the client, so it comes
      // before the final reply.
      if (d >= 0)
        close(d);
      reply(ok && !fail ? "226 transfer complete" : "426 connection closed; transfer aborted");
    } else if (cmd == "LIST" || cmd == "NLST") {
      // The names in a folder, one a line.
      auto p = arg.empty() ? std::optional<std::filesystem::path>(root_) : local(arg);
      std::error_code ec;
      if (!p || !std::filesystem::is_directory(*p, ec)) {
        closeData();
        reply("550 no such folder");
        continue;
      }
      std::string listing;
      for (const auto& e : std::filesystem::directory_iterator(*p, ec))
        listing += e.path().filename().string() + "\r\n";
      reply("150 here comes the listing");
      int d = acceptData();
      bool ok = d >= 0 && SendAll(d, listing);
      if (d >= 0)
        close(d);
      reply(ok ? "226 listing sent" : "426 listing aborted");
    } else if (cmd == "STOR") {
      auto p = local(arg);
      if (!p) {
        closeData();
        reply("553 bad file name");
        continue;
      }
      reply("150 ok to send data");
      int d = acceptData();
      std::string content;
      if (d >= 0) {
        char buf[16384];
        ssize_t n;
        // The upload has no length; the client ends it by closing the data connection.
        while (WaitReadable(d, stop_) && (n = recv(d, buf, sizeof buf, 0)) > 0)
          content.append(buf, static_cast<size_t>(n));
        close(d);
      }
      // The temporary stream is closed at the end of this statement, so the file's data has been
      // handed over before the client reads 226.
      std::ofstream(*p, std::ios::binary) << content;
      reply("226 transfer complete");
    } else {
      reply("502 command not implemented");
    }
  }
  closeData();
}

}  // namespace hx::test
