#pragma once

// A request as the server's routing sees it, its answer, and the tests of where a request comes from.

#include <map>
#include <string>

namespace hx {

// One request as the routing sees it.
struct THttpRequestIn {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path with query, as sent
  std::string body;
  // Header values by lower-case name.
  std::map<std::string, std::string> headers;
};

// The route's answer.
struct THttpAnswer {
  int status = 504;
  std::string contentType;  // empty: no Content-Type line
  std::string body;
};

// True when the Host value names the loopback interface (127.0.0.1, localhost, [::1]), with or without port.
bool IsLoopbackHost(const std::string& host);
// True for a request that another web site's page makes, other than a navigation of the browser to us.
bool IsCrossSiteRequest(const THttpRequestIn& request);
// True for a request of one of our own pages: the browser names it same-origin, or (a browser that does not
// say) its referrer is this server's own address. The scripts that hold the run key are served only so.
bool IsOwnPageRequest(const THttpRequestIn& request);

}  // namespace hx
