#pragma once

// An in-process stand-in for the Geocaching service on 127.0.0.1: authorize page, token endpoint and API,
// recording every request. Tests set the answers of the API through onApi.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_http.h"

namespace hx::test {

struct FakeRequest {
  std::string method;
  std::string path;  // with the query
  std::string body;
  std::string userAgent;
  std::string contentType;
  std::string authorization;
};

class FakeGCLive {
 public:
  FakeGCLive();

  // Writes harlixboot.ini into progDir, naming this fake for production and staging.
  void writeBootIni(const std::string& progDir, const std::string& extra = "") const;

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requestsTo(const std::string& pathPrefix) const;
  void clear();

  // Token answers; "access" empty makes the grant fail with 400.
  std::string codeAccess = "AT\\/x", codeRefresh = "RT1";
  std::string refreshAccess = "AT2", refreshRefresh = "RT2";
  // The authorize page's redirect: the callback with these values.
  std::string authCode = "C0DE+1";
  bool authEchoState = true;
  // The authorize page is a sign-in form that nobody fills in: no redirect ever comes.
  bool authStays = false;
  // Runs on the server's thread before the token endpoint answers (a test holds the answer back with it).
  std::function<void()> beforeToken;
  // API answers: status, body, extra headers. Default: 404.
  using Api = std::function<void(const httplib::Request&, httplib::Response&)>;
  Api onApi;
  // When set, the token endpoint answers through it instead of the grants above (a hostile answer).
  Api onToken;

  std::string url(const std::string& path) const { return http_.url(path); }

 private:
  void record(const httplib::Request& req);

  mutable std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  LoopbackHttpServer http_;
};

}  // namespace hx::test
