/*
 * Gives the server tests a process state of their own and a plain socket client. ServerEnv saves
 * the global folders, key and host setting, replaces them and puts them back at the end. Meanwhile
 * work posted for the GUI runs in order on FakeGuiThread, where RecordingHost notes it. RawClient
 * talks to the listener from outside and splits its answers.
 */
#include "tests/presentation/server/serverfixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace hx::test {

FakeGuiThread::FakeGuiThread() {
  thread_ = std::thread([this] {
    std::unique_lock g(lock_);
    for (;;) {
      // A held queue counts as empty until Release, but stopping wakes the thread in either case.
      // Work queued before the stop is still run, since the loop ends only with an empty queue.
      cv_.wait(g, [&] { return stop_ || (!held_ && !queue_.empty()); });
      if (stop_ && queue_.empty())
        return;
      if (held_)
        continue;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // Work runs without the lock, so it can post more work itself and others can post meanwhile.
      g.unlock();
      fn();
      g.lock();
    }
  });
  SetGuiPoster([this](std::function<void()> fn) {
    std::lock_guard g(lock_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  });
}

FakeGuiThread::~FakeGuiThread() {
  // Taken away first, so no later work is posted to an object that is going.
  SetGuiPoster(nullptr);
  {
    std::lock_guard g(lock_);
    stop_ = true;
    // A hold left on with work in the queue would keep the loop from ever ending, and the join
    // below would wait forever.
    held_ = false;
    cv_.notify_all();
  }
  thread_.join();
}

void FakeGuiThread::Hold() {
  std::lock_guard g(lock_);
  held_ = true;
}

void FakeGuiThread::Release() {
  std::lock_guard g(lock_);
  held_ = false;
  cv_.notify_all();
}

bool RecordingHost::OAuthHandOver(const std::string& target) {
  const std::string want = "state=" + oauthState;
  const size_t q = target.find('?');
  if (oauthState.empty() || q == std::string::npos)
    return false;
  // The state parameter must match exactly, not merely occur in the address.
  std::string query = target.substr(q + 1);
  size_t pos = 0;
  // Walks the parameters one by one: "code=1&state=abc" gives "code=1" from 0 and "state=abc" from
  // 7.
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos)
      end = query.size();
    if (query.substr(pos, end - pos) == want) {
      // Cleared on success, so a state is good for one login.
      oauthState.clear();
      record("oauth");
      return true;
    }
    pos = end + 1;
  }
  return false;
}

ServerEnv::ServerEnv() {
  // The old values must be read before the assignments below, which change them in place.
  savedData = DataDir();
  savedKey = RunKey();
  savedProg = ProgDir();
  savedDb = CurrentDBName();
  savedLocal = LocalDataDir();
  DataDir() = env.path("data").string();
  LocalDataDir() = env.path("local").string();
  ProgDir() = env.path("prog").string() + "/";
  RunKey() = key;
  CurrentDBName() = "test";
  ResetGuiShutdown();
  SetServerHost(&host);
}

ServerEnv::~ServerEnv() {
  // The host is a member and is destroyed after this body, so the server lets go of it first.
  SetServerHost(nullptr);
  DataDir() = savedData;
  RunKey() = savedKey;
  ProgDir() = savedProg;
  CurrentDBName() = savedDb;
  LocalDataDir() = savedLocal;
}

RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0)
    ::close(fd_);
}

namespace {

// False for a timeout, an error and a closed connection alike.
bool readSome(int fd, std::string& into, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0)
    return false;
  char buf[65536];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0)
    return false;
  into.append(buf, size_t(n));
  return true;
}

}  // namespace

RawAnswer RawClient::Ask(const std::string& request) {
  RawAnswer a;
  if (fd_ < 0 || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
    return a;
  // Bytes read beyond one answer stay here for the next Ask.
  std::string& buf = pending_;
  size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
    if (!readSome(fd_, buf, 5000))
      return a;
  const std::string head = buf.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  a.statusLine = head.substr(0, lineEnd);
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    a.headers[name] = value;
  }
  // Without a length the body is taken as empty.
  const size_t length = a.headers.count("content-length") ? std::stoul(a.headers["content-length"]) : 0;
  while (buf.size() < headEnd + 4 + length)
    if (!readSome(fd_, buf, 5000))
      return a;
  a.body = buf.substr(headEnd + 4, length);
  buf.erase(0, headEnd + 4 + length);
  a.ok = true;
  return a;
}

bool RawClient::ClosedByServer() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 1000) <= 0)
    return false;
  char c;
  // A read of 0 bytes means the other side closed; peeking leaves any waiting byte for the next
  // answer.
  return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

}  // namespace hx::test
