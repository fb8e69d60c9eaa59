/*
 * Judges a request from its header values alone, keeping no state between calls; the origin tests
 * rely on what the browser reports, and only the referrer fallback also needs the Host test.
 */
#include "presentation/server/httprequest.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/util/textutil.h"

namespace hx {

bool IsLoopbackHost(const std::string& host) {
  std::string name = LowerCase(host);
  // A bracketed IPv6 address has colons of its own, so it is handled before the port split below.
  if (name.starts_with("[")) {
    const size_t close = name.find(']');
    if (close == std::string::npos)
      return false;
    const std::string rest = name.substr(close + 1);
    name.resize(close + 1);
    if (!rest.empty() &&
        (rest[0] != ':' || rest.size() < 2 || rest.find_first_not_of("0123456789", 1) != std::string::npos))
      return false;
    return name == "[::1]";
  }
  // "localhost:8080" becomes "localhost"; a bare "::1" is refused, as its port would read ":1".
  if (const size_t colon = name.find(':'); colon != std::string::npos) {
    const std::string port = name.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    name.resize(colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

// An absent header reads as empty: without Sec-Fetch-Site the result is false, but cross-site
// without a mode is true.
bool IsCrossSiteRequest(const THttpRequestIn& request) {
  auto header = [&](const char* n) {
    auto it = request.headers.find(n);
    return it == request.headers.end() ? std::string() : LowerCase(it->second);
  };
  return header("sec-fetch-site") == "cross-site" && header("sec-fetch-mode") != "navigate";
}

bool IsOwnPageRequest(const THttpRequestIn& request) {
  auto header = [&](const char* n) -> const std::string* {
    auto it = request.headers.find(n);
    return it == request.headers.end() ? nullptr : &it->second;
  };
  // Browsers tell where a request comes from; one that does not is judged by its referrer.
  if (const std::string* site = header("sec-fetch-site"))
    return LowerCase(*site) == "same-origin";
  const std::string* referer = header("referer");
  const std::string* host = header("host");
  if (!referer || !host || !IsLoopbackHost(*host))
    return false;
  for (const char* scheme : {"http://", "https://"}) {
    const std::string origin = scheme + LowerCase(*host);
    const std::string ref = LowerCase(*referer);
    if (ref.compare(0, origin.size(), origin) == 0 &&
        (ref.size() == origin.size() || ref[origin.size()] == '/'))
      return true;
  }
  return false;
}

}  // namespace hx
