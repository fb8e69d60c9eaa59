#pragma once

// One map client of its own (never the shared one): tiles for the static maps and the map pages' tile proxy.
// Only http and https, certificates checked, the body capped, and while the program is offline only
// addresses of the local machine.

#include <functional>
#include <memory>
#include <string>

namespace hx {

class THttpClient;

class TTileFetch {
 public:
  TTileFetch();
  ~TTileFetch();
  TTileFetch(const TTileFetch&) = delete;
  TTileFetch& operator=(const TTileFetch&) = delete;

  // GET; true only for status 200, then body holds the answer and contentType (when given) its type.
  // useProxySettings: the settings' manual proxy when switched on (proxyena 1). pin: "host:port:address,..."
  // to connect to without looking the name up (THttpClient::resolve); empty for an ordinary look-up.
  bool Get(const std::string& url, const std::string& referer, std::string& body, std::string* contentType,
           bool useProxySettings, const std::string& pin = std::string());
  // Called during a transfer; true aborts it (the owner thread asked to end).
  std::function<bool()> shouldStop;

  static constexpr size_t kMaxBody = 8 * 1024 * 1024;

 private:
  std::unique_ptr<THttpClient> http_;
};

}  // namespace hx
