/*
 * Checks the cutting of requests out of raw bytes, then the socket front that answers them, and
 * last the whole daemon under load. The framing test calls a function on strings and needs no
 * network. The front tests start a front on a thread of its own and talk to it through blocking
 * loopback sockets, judging it by the bytes that come back and by whether the connection was
 * closed. The load test runs the daemon in the same process as its clients, so both ends of each
 * connection draw on one limit of open files.
 */
#include "presentation/server/httpfront.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "presentation/server/httpengine.h"
#include "presentation/server/httpserver.h"
#include "tests/presentation/server/serverfixture.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// Lengths count from the first byte of the request to the end of its body and leave out what
// follows. For the mixed-case header: 17 bytes of request line, 19 of header line, 2 of blank line
// and 3 of body make 41, though three more bytes were sent.
TEST(RequestFrame, HeaderAndBodyBounds) {
  // The bound on the body: a declared 101 is refused with 413, while a number too long to hold is
  // a malformed one and gives 400.
  const size_t max = 100;
  const struct {
    std::string bytes;
    TRequestFrame::Kind kind;
    size_t length;  // kComplete: the frame; kBad: the status
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", TRequestFrame::kComplete, 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\n", TRequestFrame::kComplete, 27},
      {"GET / HTTP/1.1\r\n\r\n", TRequestFrame::kComplete, 18},
      {"POST / HTTP/1.1\r\ncontent-LENGTH: 3\r\n\r\nabcdef", TRequestFrame::kComplete, 41},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", TRequestFrame::kComplete, 60},
      {"GET / HTTP/1.1\r\nHost: a\r\n", TRequestFrame::kIncomplete, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", TRequestFrame::kIncomplete, 0},
      {"", TRequestFrame::kIncomplete, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", TRequestFrame::kBad, 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", TRequestFrame::kBad, 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", TRequestFrame::kBad, 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", TRequestFrame::kBad, 400},
      {"POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", TRequestFrame::kBad, 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", TRequestFrame::kBad, 501},
      {"POST / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc", TRequestFrame::kBad, 400},
      {"GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", TRequestFrame::kBad, 400},
      {"GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n", TRequestFrame::kBad, 400},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", TRequestFrame::kBad, 400},
      {"\r\n\r\n", TRequestFrame::kBad, 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHeader, 'x'), TRequestFrame::kBad, 431},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHeader, 'x') + "\r\n\r\n", TRequestFrame::kBad, 431},
  };
  for (const auto& c : cases) {
    const TRequestFrame f = FrameRequest(c.bytes, max);
    // The text is cut because the cases over the header bound would flood the message.
    EXPECT_EQ(f.kind, c.kind) << c.bytes.substr(0, 80);
    if (c.kind == TRequestFrame::kComplete) {
      EXPECT_EQ(f.length, c.length) << c.bytes;
    }
    if (c.kind == TRequestFrame::kBad) {
      EXPECT_EQ(f.status, int(c.length)) << c.bytes.substr(0, 80);
    }
  }
  // Once the header has ended the full length is known, before a byte of the body is there: 38 of
  // header and 3 declared make 41.
  const TRequestFrame partBody = FrameRequest("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", max);
  EXPECT_TRUE(partBody.headerComplete);
  EXPECT_EQ(partBody.length, 41u);
  // One line end closes the request line; the header needs the blank line too.
  EXPECT_FALSE(FrameRequest("GET / HTTP/1.1\r\n", max).headerComplete);
}

// A loopback socket that sends what it is told and reads what comes.
class Peer {
 public:
  explicit Peer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After a failed connect the descriptor is closed here and set to -1, so that sending fails at
    // once and the destructor does not close it a second time.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& s) {
    // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
    // SIGPIPE and end the test process. A partial write counts as a failure.
    return fd_ >= 0 && ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
  }
  // What arrives within the time, up to the end of the connection.
  std::string read(std::chrono::milliseconds within, bool* closed = nullptr) {
    std::string got;
    // The end is fixed once, so bytes that trickle in cannot prolong the wait.
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // Running out of time leaves the closed flag as it was, so callers set it to false
      // beforehand.
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
        return got;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly end and a negative result a reset; both count as closed.
      if (n <= 0) {
        if (closed)
          *closed = true;
        return got;
      }
      got.append(buf, size_t(n));
    }
  }

 private:
  int fd_ = -1;
};

// A front that answers each request with its first line, on a thread of its own.
class FrontTest : public ::testing::Test {
 protected:
  void start(THttpFrontLimits limits) {
    front = std::make_unique<THttpFront>(
        [](const std::string& request, const std::string&, int, bool& close) {
          const std::string line = request.substr(0, request.find("\r\n"));
          // The word "close" anywhere in the first line ends the connection after the answer; a
          // Connection header plays no part here.
          close = line.find("close") != std::string::npos;
          return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
        },
        nullptr, limits);
    // Tries one port after another, since tests running side by side may hold the first ones.
    for (port = 55100; !front->Bind(port); ++port) {
    }
    thread = std::thread([this] { front->Run(); });
  }
  void TearDown() override {
    if (front) {
      // Stop has to come before the join, which waits for Run to return. The join is needed
      // because destroying a thread that is still joinable terminates the process.
      front->Stop();
      thread.join();
    }
  }

  std::unique_ptr<THttpFront> front;
  std::thread thread;
  int port = 0;
};

// Three answers come back in the order of the requests, all sent in one write. The third asks to
// close, so the fourth request gets no answer.
TEST_F(FrontTest, PipelinedRequestsAndRefusalsOnOneConnection) {
  start({});
  Peer p(port);
  ASSERT_TRUE(
      p.send("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nxyGET /c close\r\n\r\nGET "
             "/d\r\n\r\n"));
  bool closed = false;
  const std::string got = p.read(5s, &closed);
  EXPECT_EQ(got,
            "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\nGET /a HTTP/1.1"
            "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nPOST /b HTTP/1.1"
            "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nGET /c close");
  EXPECT_TRUE(closed);

  Peer chunked(port);
  ASSERT_TRUE(chunked.send("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"));
  closed = false;
  EXPECT_EQ(chunked.read(5s, &closed).substr(0, 12), "HTTP/1.1 501");
  EXPECT_TRUE(closed);
}

// Bodies being read share one budget: a request that would pass it is refused until the others are read.
TEST_F(FrontTest, BodiesInFlightShareABudget) {
  THttpFrontLimits limits;
  // Half of a's body has come when b asks. Counting received bytes, 80 and 90 would fit into 200;
  // b's refusal shows that declared lengths count, 120 and 90 making 210.
  limits.bodyBudget = 200;  // a: 120 bytes with its header, b: 90
  start(limits);
  Peer a(port), b(port);
  ASSERT_TRUE(a.send("POST /a HTTP/1.1\r\nContent-Length: 80\r\n\r\n" + std::string(40, 'x')));
  // Gives the front time to take in a's header first; otherwise b could claim the budget.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(b.send("POST /b HTTP/1.1\r\nContent-Length: 50\r\n\r\n"));
  bool closed = false;
  EXPECT_EQ(b.read(5s, &closed).substr(0, 12), "HTTP/1.1 503");
  EXPECT_TRUE(closed);
  // The second request takes 128 bytes. With the first one's 120 that would pass 200, so the first
  // share must have been given back by then.
  ASSERT_TRUE(
      a.send(std::string(40, 'x') + "POST /a2 close\r\nContent-Length: 90\r\n\r\n" + std::string(90, 'y')));
  const std::string got = a.read(5s);
  EXPECT_NE(got.find("POST /a HTTP/1.1"), std::string::npos);
  EXPECT_NE(got.find("POST /a2 close"), std::string::npos);
}

// A header sent a byte at a time never outlives its deadline; a connection that sends nothing neither.
TEST_F(FrontTest, AHeaderHasATotalDeadline) {
  THttpFrontLimits limits;
  limits.headerSeconds = 1;
  start(limits);
  Peer slow(port), idle(port);
  bool closed = false;
  const auto begin = std::chrono::steady_clock::now();
  // The bytes hold no line end, so the header stays unfinished. A deadline renewed by each byte
  // would let this loop run its full 60 times 100 ms, past the 5 seconds allowed below.
  for (int i = 0; i < 60 && !closed; ++i) {
    slow.send("X");
    slow.read(100ms, &closed);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  bool idleClosed = false;
  idle.read(3s, &idleClosed);
  EXPECT_TRUE(idleClosed);
}

// Past the bound of one client, its oldest waiting connection makes room: the newest is answered.
TEST_F(FrontTest, ConnectionsPerClientAreBounded) {
  THttpFrontLimits limits;
  // Twelve silent connections and the last one make 13 from one address; with 8 allowed, at least
  // 5 must go.
  limits.perClient = 8;
  start(limits);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 12; ++i)
    peers.push_back(std::make_unique<Peer>(port));
  Peer last(port);
  ASSERT_TRUE(last.send("GET /last close HTTP/1.1\r\n\r\n"));
  EXPECT_NE(last.read(5s).find("GET /last"), std::string::npos);
  int closedCount = 0;
  for (auto& p : peers) {
    bool closed = false;
    p->read(50ms, &closed);
    closedCount += closed;
  }
  EXPECT_GE(closedCount, 5);
  bool firstClosed = false;
  // Reading an ended connection a second time reports the end again, so the first peer can be
  // asked twice.
  peers.front()->read(50ms, &firstClosed);
  EXPECT_TRUE(firstClosed);
}

// The attacks that stalled the server: 40 clients each sending a header line now and then, and 1000 idle
// connections. Other clients are answered meanwhile, well within generous bounds.
TEST(ServerUnderLoad, SlowAndIdleClientsDoNotStallOthers) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    // Raises the soft limit no further than the hard one, which needs no privilege.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Each connection takes two descriptors here, a client's and the server's: 1000 idle and 40 slow
  // ones need 2080. With a limit of 1024 it is 341 idle ones, or 682 descriptors.
  const int idleCount = files.rlim_cur >= 2600 ? 1000 : int(files.rlim_cur / 3);
  test::ServerEnv s;
  TTCPHttpDaemon daemon;
  ASSERT_TRUE(daemon.Bind(kHttpFirstPort));
  daemon.Resume();
  const int port = daemon.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<Peer>(port));
    slow.back()->send("GET / HTTP/1.1\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // Sends a line to each slow client about every half second but no blank line, so their headers
    // stay open. The wait is cut into 50 ms steps to notice the end soon.
    for (int round = 0; !done; ++round) {
      for (auto& p : slow)
        p->send("X-Slow-" + std::to_string(round) + ": 1\r\n");
      for (int i = 0; i < 10 && !done; ++i)
        std::this_thread::sleep_for(50ms);
    }
  });
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < idleCount; ++i)
    idle.push_back(std::make_unique<Peer>(port));

  int answered = 0;
  for (int i = 0; i < 9; ++i) {
    Peer p(port);
    ASSERT_TRUE(p.connected());
    p.send("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    const std::string got = p.read(10s);
    // Counts an answer when both its status and the text of the page are right, so an error page
    // does not pass.
    answered += got.compare(0, 12, "HTTP/1.1 200") == 0 && got.find("Harlix ") != std::string::npos;
  }
  EXPECT_EQ(answered, 9);
  // Must be set before the join, or the thread would go on sending.
  done = true;
  trickle.join();
}

}  // namespace
}  // namespace hx
