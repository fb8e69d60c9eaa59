/*
 * Performs one GET for map tiles with a client object that is kept between calls. Each call sets
 * the headers, limits, proxy and stop callback anew, then hands over the body and, if wanted, the
 * content type. Refused addresses, failed transfers and a status other than 200 all end in false.
 */
#include "presentation/maps/tilefetch.h"

#include <algorithm>
#include <cctype>

#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/net/http.h"

namespace hx {

namespace {

bool httpAddress(const std::string& url) {
  std::string head = url.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

TTileFetch::TTileFetch() : http_(std::make_unique<THttpClient>()) {}
TTileFetch::~TTileFetch() = default;

bool TTileFetch::Get(const std::string& url, const std::string& referer, std::string& body,
                     std::string* contentType, bool useProxySettings, const std::string& pin) {
  // Cleared before the first check, so a refused address leaves no old body behind. contentType is
  // touched only after a 200.
  body.clear();
  if (!httpAddress(url) || (ConfigRec().NoDown && !IsLocalhost(url)))
    return false;
  THttpClient& c = *http_;
  c.clear();
  // Tile servers (OpenStreetMap's usage policy among them) ask that a program names itself.
  c.userAgent = "Harlix/" + GetFileVer() + " (+" + ConfigRec().website + ")";
  c.headers = {
      "Accept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,"
      "image/png,*/*;q=0.5",
      "Accept-Language: cs,en-us;q=0.7,en;q=0.3", "Accept-Charset: windows-1250,utf-8;q=0.7,*;q=0.7"};
  if (!referer.empty())
    c.headers.push_back("Referer: " + referer);
  c.readTimeout = 20000;
  c.connectTimeout = 15000;
  c.maxBodySize = kMaxBody;
  // The client is reused, so a proxy of an earlier call must not stay when this one wants none.
  c.proxyHost.clear();
  if (useProxySettings && ConfigRec().proxyena == 1) {
    c.proxyHost = ConfigRec().proxyip;
    c.proxyPort = ConfigRec().proxyport;
    c.proxyUser = ConfigRec().proxyuser;
    c.proxyPass = ConfigRec().proxypass;
  }
  if (!pin.empty())
    c.resolve.push_back(pin);
  c.onHeartbeat = shouldStop;
  if (!c.httpMethod("GET", url) || c.resultCode != 200)
    return false;
  body = std::move(c.document);
  if (contentType) {
    contentType->clear();
    for (const std::string& line : c.resultHeaders) {
      // A line without a colon becomes the name as a whole and then fails the size test below.
      // "Content-Type: image/png" gives "content-type" and, after trimming, "image/png".
      std::string name = line.substr(0, line.find(':'));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char ch) { return char(std::tolower(ch)); });
      if (name == "content-type" && line.size() > name.size() + 1) {
        std::string v = line.substr(name.size() + 1);
        const auto b = v.find_first_not_of(" \t"), e = v.find_last_not_of(" \t\r\n");
        *contentType = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
      }
    }
  }
  return true;
}

}  // namespace hx
