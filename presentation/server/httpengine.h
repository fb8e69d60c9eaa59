#pragma once

// One request's bytes through the HTTP library's parser and answer writer, without sockets: the refusal of
// requests that do not come from this machine (Host) or come from another site's page, then the route.

#include <functional>
#include <memory>
#include <string>

#include "presentation/server/httprequest.h"

namespace hx {

class THttpEngine {
 public:
  using Route = std::function<void(const THttpRequestIn&, THttpAnswer&)>;
  explicit THttpEngine(Route route);
  ~THttpEngine();
  THttpEngine(const THttpEngine&) = delete;
  THttpEngine& operator=(const THttpEngine&) = delete;

  // The answer's bytes to one complete request (as framed by FrameRequest); close set when the connection
  // ends after it (asked for, HTTP/1.0 without keep-alive, a refusal, or nothing to answer). Any thread.
  std::string Answer(const std::string& request, const std::string& peerIp, int peerPort, bool& close) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hx
