#pragma once

// The local server's sockets: one thread per listener waits on every connection at once and reads each
// request whole (header within a total deadline, body within its own) before a worker answers it, so a
// client that sends slowly or not at all holds no thread and stalls no other client. Connections per
// client and in all are bounded; past a bound the client's oldest idle connection makes room.

#include <openssl/ssl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hx {

// Where one request ends in the bytes read so far.
struct TRequestFrame {
  enum Kind { kIncomplete, kComplete, kBad };
  Kind kind = kIncomplete;
  // kComplete, and kIncomplete with headerComplete: the bytes of header and body.
  size_t length = 0;
  bool headerComplete = false;  // kIncomplete: the header has ended, the body has not
  int status = 0;               // kBad: the status of the refusal (400, 413, 431, 501)
};

inline constexpr size_t kMaxRequestHeader = 16 * 1024;

// Frames the first request of bytes: its header ends at the first empty line (CR LF CR LF) within
// kMaxRequestHeader bytes, its lines end with CR LF and each has a name and a colon; its body has
// Content-Length bytes (none without the header; differing values, a value that is not a number or one above
// maxBody are refused). A body in chunks (Transfer-Encoding) is refused: the program's pages never send one,
// and one framing only leaves no room for a request hidden in another.
TRequestFrame FrameRequest(std::string_view bytes, size_t maxBody);

struct THttpFrontLimits {
  int headerSeconds = 10;  // from the connection's start or its previous answer to the header's end
  int bodySeconds = 30;    // from the header's end to the body's end
  int writeSeconds = 30;   // for writing one answer
  size_t perClient = 128;  // open connections of one peer address
  size_t total = 1024;     // open connections in all
  size_t workers = 16;     // threads answering complete requests
  size_t maxBody = 16 * 1024 * 1024;
  size_t bodyBudget = 64 * 1024 * 1024;  // the bodies of all connections being read; past it: 503
};

// Answers one complete request: the answer's bytes; close set when the connection ends after it.
using THttpAnswerFn = std::function<std::string(const std::string& request, const std::string& peerIp,
                                                int peerPort, bool& close)>;

class THttpFront {
 public:
  // tls: the TLS context of an HTTPS listener (the front takes a reference of its own), or nullptr.
  THttpFront(THttpAnswerFn answer, SSL_CTX* tls, THttpFrontLimits limits = {});
  ~THttpFront();
  THttpFront(const THttpFront&) = delete;
  THttpFront& operator=(const THttpFront&) = delete;

  // Listens on 127.0.0.1:port (SO_REUSEADDR only, so a second program cannot share the port).
  bool Bind(int port);
  // Serves until Stop; then closes every connection and waits for the workers.
  void Run();
  // From any thread, also before Run (Run then returns at once).
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hx
