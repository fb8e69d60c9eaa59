/*
 * Answers the authorize page, the token endpoint and the /v1/ API on a loopback server, steered by
 * the public fields a test sets. Its handlers first record the request and then choose the answer,
 * so refused requests show up in requests() too. The handlers run on the server's side while the
 * test reads the records, which is why the mutex guards requests_ and why readers get copies.
 */
#include "tests/services/gclive/fakegclive.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace hx::test {

FakeGCLive::FakeGCLive() {
  auto& srv = http_.server();
  srv.Get("/oauth/authorize.aspx", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (authStays) {
      res.set_content("<html><body><form>Sign in</form></body></html>", "text/html");
      return;
    }
    // The code is percent-encoded byte by byte unless alphanumeric: the default "C0DE+1" goes out
    // as "C0DE%2B1". A bare plus could be read as a space in a query. The buffer holds the percent
    // sign, two digits and the final zero.
    std::string code;
    for (unsigned char c : authCode) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      code += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    std::string location = req.get_param_value("redirect_uri") + "?code=" + code;
    if (authEchoState)
      location += "&state=" + req.get_param_value("state");
    res.status = 302;
    res.set_header("Location", location);
  });
  srv.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (beforeToken)
      beforeToken();
    // Copied under the lock but called after it is released: a handler that calls requests() would
    // otherwise lock the same mutex twice and hang. The API handler below does likewise.
    Api hostile;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hostile = onToken;
    }
    if (hostile) {
      hostile(req, res);
      return;
    }
    // Any grant type other than authorization_code gets the refresh pair.
    bool code = req.get_param_value("grant_type") == "authorization_code";
    const std::string& access = code ? codeAccess : refreshAccess;
    const std::string& refresh = code ? codeRefresh : refreshRefresh;
    if (access.empty()) {
      res.status = 400;
      res.set_content("{\"error\":\"invalid_grant\"}", "application/json");
      return;
    }
    // The tokens are pasted in without JSON escaping, so a test can send escapes of its own: the
    // default access token holds a backslash and a slash, which a JSON reader turns into "AT/x".
    res.set_content("{\"access_token\":\"" + access + "\",\"token_type\":\"bearer\",\"expires_in\":3599," +
                        "\"refresh_token\":\"" + refresh + "\"}",
                    "application/json");
  });
  auto api = [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    Api handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = onApi;
    }
    if (handler)
      handler(req, res);
    else
      res.status = 404;
  };
  srv.Get(R"(/v1/.*)", api);
  srv.Post(R"(/v1/.*)", api);
  srv.Put(R"(/v1/.*)", api);
  srv.Delete(R"(/v1/.*)", api);
  http_.start();
}

void FakeGCLive::record(const httplib::Request& req) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The target includes the query and the path does not; requestsTo can therefore match a prefix
  // such as "/v1/users?".
  std::string target = req.target.empty() ? req.path : req.target;
  requests_.push_back({req.method, target, req.body, req.get_header_value("User-Agent"),
                       req.get_header_value("Content-Type"), req.get_header_value("Authorization")});
}

void FakeGCLive::writeBootIni(const std::string& progDir, const std::string& extra) const {
  std::ofstream out(progDir + "/harlixboot.ini", std::ios::binary);
  out << "[gclive]\n";
  for (const char* prefix : {"", "Staging"}) {
    std::string p = prefix;
    out << p << "ApiUrl=" << url("") << "\n";
    out << p << "OAuthUrl=" << url("/oauth/authorize.aspx") << "\n";
    out << p << "TokenUrl=" << url("/token") << "\n";
  }
  // The extra text comes before the [keys] heading, so plain lines in it belong to [gclive].
  out << extra << "\n[keys]\nGcClientId=CLIENT-ID\nGcClientSecret=CLIENT+SECRET\n"
      << "GcStagingClientId=STAGE-ID\nGcStagingClientSecret=STAGE-SECRET\n";
}

std::vector<FakeRequest> FakeGCLive::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<FakeRequest> FakeGCLive::requestsTo(const std::string& pathPrefix) const {
  std::vector<FakeRequest> out;
  // requests() takes the lock and returns a copy. Locking here as well would hang, since the mutex
  // is not recursive.
  for (const auto& r : requests())
    if (r.path.compare(0, pathPrefix.size(), pathPrefix) == 0)
      out.push_back(r);
  return out;
}

void FakeGCLive::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

}  // namespace hx::test
