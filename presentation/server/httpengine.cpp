#include "presentation/server/httpengine.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string_view>

namespace hx {

namespace {

std::string lowerHeaderName(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string httpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The request read from memory, the answer written to memory.
class TBufferStream final : public httplib::Stream {
 public:
  TBufferStream(const std::string& in, const std::string& ip, int port) : in_(in), ip_(ip), port_(port) {}

  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    // The answer's body, written whole after its head, becomes the answer where it lies with the head put
    // before it: a map answer may be tens of megabytes, and a copy of it that much memory new to the process.
    if (body_ && ptr == body_->data() && size == body_->size()) {
      std::string whole = std::move(*body_);
      body_ = nullptr;
      whole.insert(0, out);
      out = std::move(whole);
      return static_cast<ssize_t>(size);
    }
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  // The answer's body, which the library writes next; it is not read after that write.
  void bodyIs(std::string* body) { body_ = body; }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = ip_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  // No socket: the library then never waits on one.
  socket_t socket() const override { return -1; }

  std::string out;

 private:
  const std::string& in_;
  size_t pos_ = 0;
  std::string* body_ = nullptr;
  std::string ip_;
  int port_ = 0;
};

// The stream of the request this thread is answering: the route's handler hands it the body.
thread_local TBufferStream* tAnswering = nullptr;

// True when the answer's header says the connection ends.
bool closesConnection(const std::string& answer) {
  const std::string head = lowerHeaderName(answer.substr(0, answer.find("\r\n\r\n")));
  size_t at = head.find("\r\nconnection:");
  if (at == std::string::npos)
    return false;
  at += 13;
  const size_t end = head.find("\r\n", at);
  return head.substr(at, end == std::string::npos ? std::string::npos : end - at).find("close") !=
         std::string::npos;
}

// The request without its Accept-Encoding lines, or nullptr when it has none. The server answers on the
// loopback interface only, where compressing an answer costs far more than sending it (the library would
// compress a megabyte of JSON with brotli for seconds, with gzip for tens of milliseconds).
std::unique_ptr<std::string> withoutAcceptEncoding(const std::string& request) {
  constexpr std::string_view kName = "\r\naccept-encoding:";
  const size_t headEnd = request.find("\r\n\r\n");
  if (headEnd == std::string::npos)
    return nullptr;
  std::unique_ptr<std::string> out;
  size_t line = request.find("\r\n");
  while (line < headEnd) {
    const size_t next = request.find("\r\n", line + 2);
    const bool match =
        next - line > kName.size() &&
        std::equal(kName.begin(), kName.end(), request.begin() + std::ptrdiff_t(line),
                   [](char k, char c) { return k == std::tolower(static_cast<unsigned char>(c)); });
    if (match) {
      if (!out)
        out = std::make_unique<std::string>(request, 0, line);
    } else if (out) {
      out->append(request, line, next - line);
    }
    line = next;
  }
  if (out)
    out->append(request, headEnd, std::string::npos);
  return out;
}

// The request with every "?" of its target after the first written as "%3F", or nullptr when it has none. A
// query may hold a "?" of its own (a tile address with a query, passed to the proxy as it stands), which the
// library refuses; the routes read the escape as they read the character.
std::unique_ptr<std::string> withOneQuestionMark(const std::string& request) {
  const size_t lineEnd = request.find("\r\n");
  const size_t first = request.find('?');
  if (lineEnd == std::string::npos || first == std::string::npos || first > lineEnd)
    return nullptr;
  const size_t targetEnd = std::min(request.find(' ', first), lineEnd);
  if (request.find('?', first + 1) >= targetEnd)
    return nullptr;
  auto out = std::make_unique<std::string>(request, 0, first + 1);
  for (size_t i = first + 1; i < targetEnd; ++i) {
    if (request[i] == '?')
      *out += "%3F";
    else
      *out += request[i];
  }
  out->append(request, targetEnd, std::string::npos);
  return out;
}

}  // namespace

class TEngineServer final : public httplib::Server {
 public:
  bool process(httplib::Stream& stream, bool& closed) {
    return process_request(stream, false, closed, nullptr);
  }
};

struct THttpEngine::Impl {
  TEngineServer server;
  Route route;
};

THttpEngine::THttpEngine(Route route) : impl_(std::make_unique<Impl>()) {
  impl_->route = std::move(route);
  httplib::Server& server = impl_->server;
  server.set_keep_alive_timeout(10);
  server.set_keep_alive_max_count(100000);
  server.set_payload_max_length(16 * 1024 * 1024);
  // Refusals come before the body is read; routing after it, for every method.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Server", "Harlix");
    res.set_header("Date", httpDate());
    THttpRequestIn in;
    for (const auto& [k, v] : req.headers)
      in.headers.emplace(lowerHeaderName(k), v);
    auto host = in.headers.find("host");
    if (host == in.headers.end() || !IsLoopbackHost(host->second) || IsCrossSiteRequest(in)) {
      res.status = 403;
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    THttpRequestIn in;
    in.method = req.method;
    in.target = req.target;
    in.body = req.body;
    for (const auto& [k, v] : req.headers)
      in.headers.emplace(lowerHeaderName(k), v);
    THttpAnswer answer;
    try {
      impl->route(in, answer);
    } catch (const std::exception&) {
      answer = THttpAnswer();
    }
    // The library cuts a whole answer to the range asked for; it is then partial content, not the whole.
    res.status = answer.status == 200 && !req.ranges.empty() ? 206 : answer.status;
    // The body is moved, not copied: a map answer may be megabytes.
    if (!answer.contentType.empty())
      res.set_header("Content-Type", answer.contentType);
    res.body = std::move(answer.body);
    if (tAnswering)
      tAnswering->bodyIs(&res.body);
    const std::string connection = lowerHeaderName(req.get_header_value("Connection"));
    if (connection == "close" || (req.version == "HTTP/1.0" && connection != "keep-alive"))
      res.set_header("Connection", "close");
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

THttpEngine::~THttpEngine() = default;

std::string THttpEngine::Answer(const std::string& request, const std::string& peerIp, int peerPort,
                                bool& close) const {
  const std::unique_ptr<std::string> oneQuery = withOneQuestionMark(request);
  const std::string& parsed = oneQuery ? *oneQuery : request;
  const std::unique_ptr<std::string> plain = withoutAcceptEncoding(parsed);
  TBufferStream stream(plain ? *plain : parsed, peerIp, peerPort);
  bool closed = false;
  struct Answering {
    explicit Answering(TBufferStream* s) { tAnswering = s; }
    ~Answering() { tAnswering = nullptr; }
  } answering(&stream);
  const bool ok = impl_->server.process(stream, closed);
  close = !ok || closed || stream.out.empty() || closesConnection(stream.out);
  return std::move(stream.out);
}

}  // namespace hx
