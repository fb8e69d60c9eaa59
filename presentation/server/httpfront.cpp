#include "presentation/server/httpfront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "presentation/server/answerbuffer.h"

namespace hx {

namespace {

using Clock = std::chrono::steady_clock;

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

TRequestFrame bad(int status) {
  TRequestFrame f;
  f.kind = TRequestFrame::kBad;
  f.status = status;
  return f;
}

std::string refusal(int status) {
  const char* reason = status == 413   ? "Payload Too Large"
                       : status == 431 ? "Request Header Fields Too Large"
                       : status == 501 ? "Not Implemented"
                       : status == 503 ? "Service Unavailable"
                                       : "Bad Request";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nServer: Harlix\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Threads that answer complete requests, started as work comes (up to a bound).
class TWorkers {
 public:
  explicit TWorkers(size_t limit) : limit_(limit) {}
  ~TWorkers() { shutdown(); }

  void enqueue(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (ending_)
      return;
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < limit_)
      threads_.emplace_back([this] { work(); });
    else
      wake_.notify_one();
  }

  // Work not yet started is dropped (its connection is closed); running work ends first.
  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
      t.join();
    threads_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      --idle_;
      if (ending_)
        return;
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool ending_ = false;
};

struct TConnection {
  enum State { kHandshake, kReading, kAnswering, kWriting };
  int fd = -1;
  SSL* ssl = nullptr;
  std::string peer;
  int peerPort = 0;
  State state = kReading;
  short tlsWants = 0;  // the event TLS waits for to go on (POLLIN or POLLOUT), 0: the state's own
  bool inBody = false;
  size_t reserved = 0;    // the bytes of the request being read, counted against the body budget
  bool peerDone = false;  // the peer has sent all it will
  bool closeAfter = false;
  std::string in, out;
  size_t written = 0;
  Clock::time_point deadline;
};

struct TAnswered {
  uint64_t id;
  std::string bytes;
  size_t sent;  // by the worker already
  bool close;
};

// TLS: what an SSL call's failure means; false when the connection is lost.
bool tlsRetry(SSL* ssl, int result, short& wants) {
  const int err = SSL_get_error(ssl, result);
  ERR_clear_error();
  if (err == SSL_ERROR_WANT_READ) {
    wants = POLLIN;
    return true;
  }
  if (err == SSL_ERROR_WANT_WRITE) {
    wants = POLLOUT;
    return true;
  }
  return false;
}

// Writes what the socket takes now of out from written on; false when the connection is lost.
bool sendSome(int fd, SSL* ssl, const std::string& out, size_t& written, short& wants) {
  while (written < out.size()) {
    const char* p = out.data() + written;
    const size_t left = out.size() - written;
    if (ssl) {
      // A retry after WANT_* must ask for the same length: the same cut from the same point.
      const int n = SSL_write(ssl, p, static_cast<int>(std::min<size_t>(left, 1 << 20)));
      if (n <= 0)
        return tlsRetry(ssl, n, wants);
      written += size_t(n);
    } else {
      const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      written += size_t(n);
    }
  }
  return true;
}

}  // namespace

TRequestFrame FrameRequest(std::string_view bytes, size_t maxBody) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos)
    return bytes.size() > kMaxRequestHeader ? bad(431) : TRequestFrame();
  const size_t headerLength = end + 4;
  if (headerLength > kMaxRequestHeader)
    return bad(431);
  // A bare LF ends a line for some readers and not for others: refused, so that every reader sees our lines.
  for (size_t i = 0; i < end; ++i)
    if ((bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) || (bytes[i] == '\r' && bytes[i + 1] != '\n'))
      return bad(400);
  size_t pos = bytes.find("\r\n");
  if (pos == 0)
    return bad(400);
  std::optional<uint64_t> length;
  while (pos < end) {
    const size_t start = pos + 2;
    const size_t lineEnd = bytes.find("\r\n", start);
    const std::string_view line = bytes.substr(start, lineEnd - start);
    pos = lineEnd;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return bad(400);
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos)
      return bad(400);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "transfer-encoding"))
      return bad(501);
    if (equalsNoCase(name, "content-length")) {
      if (value.empty() || value.size() > 15 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return bad(400);
      const uint64_t v = std::stoull(std::string(value));
      if (length && *length != v)
        return bad(400);
      length = v;
    }
  }
  if (length && *length > maxBody)
    return bad(413);
  TRequestFrame f;
  const uint64_t total = headerLength + length.value_or(0);
  if (bytes.size() < total) {
    f.headerComplete = true;
    f.length = static_cast<size_t>(total);
    return f;
  }
  f.kind = TRequestFrame::kComplete;
  f.length = static_cast<size_t>(total);
  return f;
}

struct THttpFront::Impl {
  Impl(THttpAnswerFn fn, SSL_CTX* ctx, THttpFrontLimits l)
      : answer(std::move(fn)), tls(ctx), limits(l), workers(l.workers) {
    // Both listeners and the rest of the program share the process's descriptors.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
      limits.total = std::min<size_t>(limits.total, std::max<size_t>(64, files.rlim_cur / 4));
    if (tls)
      SSL_CTX_up_ref(tls);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead = fds[0];
      wakeWrite = fds[1];
    }
  }
  ~Impl() {
    workers.shutdown();
    for (auto& [id, c] : conns)
      closeSocket(c);
    if (listenFd >= 0)
      ::close(listenFd);
    if (wakeRead >= 0)
      ::close(wakeRead);
    if (wakeWrite >= 0)
      ::close(wakeWrite);
    if (tls)
      SSL_CTX_free(tls);
  }

  void wake() {
    const char b = 1;
    if (wakeWrite >= 0)
      (void)!::write(wakeWrite, &b, 1);
  }

  static void closeSocket(TConnection& c) {
    if (c.ssl)
      SSL_free(c.ssl);
    c.ssl = nullptr;
    if (c.fd >= 0)
      ::close(c.fd);
    c.fd = -1;
  }

  void drop(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end())
      return;
    closeSocket(it->second);
    release(it->second);
    if (auto p = perPeer.find(it->second.peer); p != perPeer.end() && --p->second == 0)
      perPeer.erase(p);
    conns.erase(it);
  }

  void release(TConnection& c) {
    bodyReserved -= c.reserved;
    c.reserved = 0;
  }

  // The oldest connection waiting for a request (of that peer, or of any when peer is null).
  bool evictOldestWaiting(const std::string* peer) {
    for (auto& [id, c] : conns)
      if ((c.state == TConnection::kHandshake || c.state == TConnection::kReading) &&
          (!peer || c.peer == *peer)) {
        drop(id);
        return true;
      }
    return false;
  }

  void acceptAll(Clock::time_point now) {
    for (int round = 0; round < 256; ++round) {
      sockaddr_in addr{};
      socklen_t len = sizeof addr;
      const int fd =
          ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of file descriptors: the oldest waiting connection makes room, else the listener rests a
        // moment (its socket stays readable, and would be polled in a busy loop).
        if ((errno == EMFILE || errno == ENFILE) && !evictOldestWaiting(nullptr))
          acceptPausedUntil = now + std::chrono::milliseconds(100);
        return;
      }
      char ip[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
      const std::string peer = ip;
      const auto known = perPeer.find(peer);
      if ((known != perPeer.end() && known->second >= limits.perClient && !evictOldestWaiting(&peer)) ||
          (conns.size() >= limits.total && !evictOldestWaiting(nullptr))) {
        ::close(fd);
        continue;
      }
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      TConnection c;
      c.fd = fd;
      c.peer = peer;
      c.peerPort = ntohs(addr.sin_port);
      c.deadline = now + std::chrono::seconds(limits.headerSeconds);
      if (tls) {
        c.ssl = SSL_new(tls);
        if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1) {
          closeSocket(c);
          continue;
        }
        SSL_set_accept_state(c.ssl);
        SSL_set_mode(c.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        c.state = TConnection::kHandshake;
      }
      ++perPeer[peer];
      conns.emplace(nextId++, std::move(c));
    }
  }

  // Reads what has come; false when the connection is lost.
  bool readSome(TConnection& c) {
    char buf[16384];
    // No more than the request being read: what follows waits in the socket until its turn.
    const size_t need = c.inBody ? c.reserved : kMaxRequestHeader + 1;
    while (c.in.size() < need) {
      const size_t want = std::min(sizeof buf, need - c.in.size());
      if (c.ssl) {
        const int n = SSL_read(c.ssl, buf, static_cast<int>(want));
        if (n > 0) {
          c.in.append(buf, size_t(n));
          continue;
        }
        if (SSL_get_error(c.ssl, n) == SSL_ERROR_ZERO_RETURN) {
          c.peerDone = true;
          return true;
        }
        return tlsRetry(c.ssl, n, c.tlsWants);
      }
      const ssize_t n = ::recv(c.fd, buf, want, 0);
      if (n > 0) {
        c.in.append(buf, size_t(n));
      } else if (n == 0) {
        c.peerDone = true;
        return true;
      } else {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      }
    }
    return true;
  }

  // Writes what it can of the answer; false when the connection is lost.
  bool writeSome(TConnection& c) { return sendSome(c.fd, c.ssl, c.out, c.written, c.tlsWants); }

  void startWriting(TConnection& c, std::string bytes, bool close, Clock::time_point now, size_t sent = 0) {
    c.out = std::move(bytes);
    c.written = sent;
    c.closeAfter = close || c.peerDone;
    c.state = TConnection::kWriting;
    c.tlsWants = 0;
    c.deadline = now + std::chrono::seconds(limits.writeSeconds);
  }

  // Hands a complete request to a worker, or refuses a bad one; false when the connection is to be dropped.
  bool frame(uint64_t id, TConnection& c, Clock::time_point now) {
    const TRequestFrame f = FrameRequest(c.in, limits.maxBody);
    if (f.kind == TRequestFrame::kBad) {
      c.in.clear();
      startWriting(c, refusal(f.status), true, now);
      return true;
    }
    if (f.kind == TRequestFrame::kIncomplete) {
      if (f.headerComplete && !c.inBody) {
        if (bodyReserved + f.length > limits.bodyBudget) {
          c.in.clear();
          startWriting(c, refusal(503), true, now);
          return true;
        }
        c.inBody = true;
        c.reserved = f.length;
        bodyReserved += f.length;
        c.deadline = now + std::chrono::seconds(limits.bodySeconds);
      }
      return !c.peerDone;
    }
    release(c);
    std::string request = c.in.substr(0, f.length);
    c.in.erase(0, f.length);
    c.state = TConnection::kAnswering;
    c.inBody = false;
    // While the worker has the request, the loop leaves the connection alone: the worker may write to it.
    workers.enqueue(
        [this, id, request = std::move(request), peer = c.peer, port = c.peerPort, fd = c.fd, ssl = c.ssl] {
          bool close = false;
          std::string bytes;
          try {
            bytes = answer(request, peer, port, close);
          } catch (...) {
            bytes = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            close = true;
          }
          // Sending at once saves the client a wait for the loop's turn; what the socket does not take now,
          // the loop sends.
          size_t sent = 0;
          short wants = 0;
          if (!sendSome(fd, ssl, bytes, sent, wants))
            close = true;
          {
            std::lock_guard lock(answeredLock);
            answered.push_back({id, std::move(bytes), sent, close});
          }
          wake();
        });
    return true;
  }

  // One connection's turn after poll found it ready; false when it is to be dropped.
  bool serve(uint64_t id, TConnection& c, Clock::time_point now) {
    c.tlsWants = 0;
    if (c.state == TConnection::kHandshake) {
      const int r = SSL_do_handshake(c.ssl);
      if (r != 1)
        return tlsRetry(c.ssl, r, c.tlsWants);
      c.state = TConnection::kReading;
    }
    if (c.state == TConnection::kReading)
      return readAndFrame(id, c, now);
    if (c.state == TConnection::kWriting)
      return afterWrite(id, c, now);
    return true;
  }

  bool afterWrite(uint64_t id, TConnection& c, Clock::time_point now) {
    if (!writeSome(c))
      return false;
    if (c.written < c.out.size())
      return true;
    KeepAnswerBuffer(std::move(c.out));
    c.out.clear();
    if (c.closeAfter)
      return false;
    c.written = 0;
    c.state = TConnection::kReading;
    c.deadline = now + std::chrono::seconds(limits.headerSeconds);
    // A request sent right behind the last one (pipelined) may wait in the buffer or, decrypted, in TLS,
    // where poll does not see it.
    if (c.ssl && SSL_pending(c.ssl) > 0)
      return readAndFrame(id, c, now);
    return c.in.empty() || frame(id, c, now);
  }

  // Reads and frames; false when the connection is to be dropped. The header's read stops short of the body,
  // and TLS may already hold the rest of the body decrypted, where poll does not see it: then the body is
  // read on at once.
  bool readAndFrame(uint64_t id, TConnection& c, Clock::time_point now) {
    for (;;) {
      if (!readSome(c))
        return false;
      const bool inBodyBefore = c.inBody;
      if (!frame(id, c, now))
        return false;
      if (!(c.ssl && c.state == TConnection::kReading && c.inBody && !inBodyBefore && SSL_pending(c.ssl) > 0))
        return true;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (!stop) {
      fds.clear();
      ids.clear();
      Clock::time_point now = Clock::now();
      const bool acceptPaused = now < acceptPausedUntil;
      fds.push_back({acceptPaused ? -1 : listenFd, POLLIN, 0});
      fds.push_back({wakeRead, POLLIN, 0});
      auto wait = std::chrono::milliseconds(acceptPaused ? 100 : 1000);
      for (auto& [id, c] : conns) {
        if (c.state == TConnection::kAnswering)
          continue;
        short events = c.tlsWants;
        if (!events)
          events = c.state == TConnection::kWriting ? POLLOUT : POLLIN;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now) +
                                  std::chrono::milliseconds(1));
      }
      wait = std::max(wait, std::chrono::milliseconds(0));
      if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
        break;
      now = Clock::now();
      if (fds[1].revents) {
        char drain[256];
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
        std::deque<TAnswered> ready;
        {
          std::lock_guard lock(answeredLock);
          ready.swap(answered);
        }
        for (TAnswered& a : ready) {
          auto it = conns.find(a.id);
          if (it == conns.end())
            continue;
          startWriting(it->second, std::move(a.bytes), a.close, now, a.sent);
          if (!afterWrite(a.id, it->second, now))
            drop(a.id);
        }
      }
      for (size_t i = 0; i < ids.size(); ++i) {
        if (!fds[i + 2].revents)
          continue;
        auto it = conns.find(ids[i]);
        if (it != conns.end() && it->second.state != TConnection::kAnswering &&
            !serve(ids[i], it->second, now))
          drop(ids[i]);
      }
      if (fds[0].revents)
        acceptAll(now);
      // A request not whole by its deadline, or an answer not taken by its own, ends the connection.
      std::vector<uint64_t> late;
      for (const auto& [id, c] : conns)
        if (c.state != TConnection::kAnswering && c.deadline <= now)
          late.push_back(id);
      for (uint64_t id : late)
        drop(id);
    }
    workers.shutdown();
    std::vector<uint64_t> all;
    for (const auto& [id, c] : conns)
      all.push_back(id);
    for (uint64_t id : all)
      drop(id);
  }

  THttpAnswerFn answer;
  SSL_CTX* tls = nullptr;
  THttpFrontLimits limits;
  TWorkers workers;
  int listenFd = -1, wakeRead = -1, wakeWrite = -1;
  std::atomic<bool> stop{false};
  std::map<uint64_t, TConnection> conns;  // by age: the ids grow
  std::map<std::string, size_t> perPeer;
  uint64_t nextId = 1;
  Clock::time_point acceptPausedUntil;
  size_t bodyReserved = 0;
  std::mutex answeredLock;
  std::deque<TAnswered> answered;
};

THttpFront::THttpFront(THttpAnswerFn answer, SSL_CTX* tls, THttpFrontLimits limits)
    : impl_(std::make_unique<Impl>(std::move(answer), tls, limits)) {}

THttpFront::~THttpFront() = default;

bool THttpFront::Bind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 512) != 0) {
    ::close(fd);
    return false;
  }
  impl_->listenFd = fd;
  return true;
}

void THttpFront::Run() {
  if (impl_->listenFd >= 0 && impl_->wakeRead >= 0)
    impl_->run();
}

void THttpFront::Stop() {
  impl_->stop = true;
  impl_->wake();
}

}  // namespace hx
