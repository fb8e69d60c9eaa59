#include "presentation/server/tileguard.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "core/base/configrec.h"

namespace hx {

namespace {

// The length of a tile number at url[pos] (an optional minus and 1 to 9 digits), 0 when none.
size_t tileNumber(const std::string& url, size_t pos) {
  size_t end = pos;
  if (end < url.size() && url[end] == '-')
    ++end;
  const size_t digits = end;
  while (end < url.size() && end - digits < 9 && std::isdigit(static_cast<unsigned char>(url[end])))
    ++end;
  return end > digits ? end - pos : 0;
}

bool matchFrom(const std::string& url, size_t u, const std::string& mask, size_t m,
               const std::string& letters) {
  while (m < mask.size()) {
    if (mask[m] != '{') {
      if (u >= url.size() || url[u] != mask[m])
        return false;
      ++u;
      ++m;
      continue;
    }
    const size_t close = mask.find('}', m);
    if (close == std::string::npos)
      return false;
    const std::string name = mask.substr(m + 1, close - m - 1);
    m = close + 1;
    if (name == "s") {
      if (u >= url.size() || letters.find(url[u]) == std::string::npos)
        return false;
      ++u;
    } else if (name == "x" || name == "y" || name == "-y" || name == "z") {
      const size_t n = tileNumber(url, u);
      if (n == 0)
        return false;
      u += n;
    } else if (name == "r") {
      // Both fillings may follow: try the retina suffix first, then none.
      if (url.compare(u, 3, "@2x") == 0 && matchFrom(url, u + 3, mask, m, letters))
        return true;
    } else {
      return false;
    }
  }
  return u == url.size();
}

bool publicV4(const uint8_t* a) {
  const uint32_t v = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  struct Range {
    uint32_t net;
    int bits;
  };
  static constexpr Range kRefused[] = {
      {0x00000000u, 8},  {0x0A000000u, 8},  {0x64400000u, 10}, {0x7F000000u, 8},
      {0xA9FE0000u, 16}, {0xAC100000u, 12}, {0xC0000000u, 24}, {0xC0A80000u, 16},
      {0xC6120000u, 15}, {0xE0000000u, 4},  {0xF0000000u, 4},
  };
  for (const Range& r : kRefused) {
    const uint32_t mask = r.bits == 0 ? 0 : ~uint32_t{0} << (32 - r.bits);
    if ((v & mask) == r.net)
      return false;
  }
  return true;
}

bool publicV6(const uint8_t* a) {
  static constexpr uint8_t kZero[16] = {};
  // ::, ::1 and the IPv4-compatible form ::a.b.c.d.
  if (std::memcmp(a, kZero, 12) == 0)
    return (a[12] | a[13]) != 0 && publicV4(a + 12);
  // IPv4-mapped ::ffff:a.b.c.d and the NAT64 prefix 64:ff9b::/96.
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr uint8_t kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(a, kMapped, 12) == 0 || std::memcmp(a, kNat64, 12) == 0)
    return publicV4(a + 12);
  if (a[0] == 0x20 && a[1] == 0x02)  // 6to4 carries an IPv4 address
    return publicV4(a + 2);
  if ((a[0] & 0xFE) == 0xFC)  // unique local
    return false;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)  // link-local
    return false;
  if (a[0] == 0xFF)  // multicast
    return false;
  return true;
}

}  // namespace

bool MatchesTileMask(const std::string& url, const TMapDef& def) {
  if (def.UrlMask.empty())
    return false;
  return matchFrom(url, 0, def.UrlMask, 0, def.Subdomain.empty() ? std::string("abc") : def.Subdomain);
}

bool IsPublicAddress(const std::string& address) {
  std::array<uint8_t, 16> buf{};
  if (inet_pton(AF_INET, address.c_str(), buf.data()) == 1)
    return publicV4(buf.data());
  if (inet_pton(AF_INET6, address.c_str(), buf.data()) == 1)
    return publicV6(buf.data());
  return false;
}

namespace {

// The host (brackets of IPv6 removed) and port of an http(s) address as libcurl reads it; both empty for
// another scheme.
void hostAndPort(const std::string& url, std::string& host, std::string& port) {
  std::string scheme;
  host.clear();
  port.clear();
  CURLU* h = curl_url();
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    const auto part = [h](CURLUPart which, unsigned flags, std::string& into) {
      char* s = nullptr;
      if (curl_url_get(h, which, &s, flags) == CURLUE_OK) {
        into = s;
        curl_free(s);
      }
    };
    part(CURLUPART_SCHEME, 0, scheme);
    part(CURLUPART_HOST, 0, host);
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
  }
  curl_url_cleanup(h);
  for (char& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") {
    host.clear();
    port.clear();
    return;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
}

}  // namespace

std::string TileAddressHost(const std::string& url) {
  std::string host, port;
  hostAndPort(url, host, port);
  return host;
}

bool TileProxyAllows(const std::string& url, std::string* pin) {
  if (pin)
    pin->clear();
  bool matched = false;
  std::vector<std::string> ids;
  GetMapFiles(ids);
  for (const std::string& id : ids) {
    TMapDef def;
    GetMapDef(id, def);
    if (def.proxy && MatchesTileMask(url, def)) {
      matched = true;
      break;
    }
  }
  std::string host, port;
  hostAndPort(url, host, port);
  if (!matched || host.empty())
    return false;
  // The resolved addresses are checked, not the name: any name may point at the local machine.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
    return ConfigRec().proxyena == 1;  // a name only the manual proxy resolves (an address always resolves)
  bool allPublic = true;
  std::vector<std::string> seen;
  std::string addresses;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = a->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
        !inet_ntop(a->ai_family, raw, text, sizeof text) || !IsPublicAddress(text)) {
      allPublic = false;
      continue;
    }
    if (std::find(seen.begin(), seen.end(), text) != seen.end())
      continue;  // one answer line per socket type and protocol: the same address more than once
    seen.emplace_back(text);
    if (!addresses.empty())
      addresses += ',';
    addresses += a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  }
  freeaddrinfo(list);
  // An address in the URL needs no pin: nothing is looked up for it.
  std::array<uint8_t, 16> literal{};
  const bool isAddress = inet_pton(AF_INET, host.c_str(), literal.data()) == 1 ||
                         inet_pton(AF_INET6, host.c_str(), literal.data()) == 1;
  if (allPublic && pin && !isAddress && !port.empty())
    *pin = host + ":" + port + ":" + addresses;
  return allPublic;
}

}  // namespace hx
