/*
 * Answers, from the settings and harlixboot.ini, which addresses, credentials and limits the API
 * requests use, and encodes and decodes the parts of their URLs. Settings are looked up at each
 * call and nothing is kept here, so a change of gclivebeta moves addresses and credentials
 * together at the next request. Numbers from the ini file are bounded before use.
 */
#include "services/gclive/gcliveconfig.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/base/configrec.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/inifile.h"

#ifndef HX_GC_CLIENT_ID
#define HX_GC_CLIENT_ID ""
#endif
#ifndef HX_GC_CLIENT_SECRET
#define HX_GC_CLIENT_SECRET ""
#endif
#ifndef HX_GC_STAGING_CLIENT_ID
#define HX_GC_STAGING_CLIENT_ID ""
#endif
#ifndef HX_GC_STAGING_CLIENT_SECRET
#define HX_GC_STAGING_CLIENT_SECRET ""
#endif

namespace hx {

namespace {

bool beta() {
  return ConfigRec().gclivebeta;
}

// Key and default are chosen as a pair: a missing staging entry falls back to the staging default,
// not to the production address.
std::string address(const char* key, const char* stagingKey, const char* def, const char* stagingDef) {
  return beta() ? BootSetting("gclive", stagingKey, stagingDef) : BootSetting("gclive", key, def);
}

}  // namespace

std::string GetApi1Url() {
  return address("ApiUrl", "StagingApiUrl", "https://api.groundspeak.com",
                 "https://staging.api.groundspeak.com");
}

std::string GetOAuthUrl() {
  if (GCliveVer() != 1)
    return "";
  return address("OAuthUrl", "StagingOAuthUrl", "https://www.geocaching.com/oauth/authorize.aspx",
                 "https://staging.geocaching.com/oauth/authorize.aspx");
}

std::string GetToken1Url() {
  return address("TokenUrl", "StagingTokenUrl", "https://oauth.geocaching.com/token",
                 "https://oauth-staging.geocaching.com/token");
}

std::string GetCKey() {
  return beta() ? BootKey("GcStagingClientId", HX_GC_STAGING_CLIENT_ID)
                : BootKey("GcClientId", HX_GC_CLIENT_ID);
}

std::string GetCSec() {
  return beta() ? BootKey("GcStagingClientSecret", HX_GC_STAGING_CLIENT_SECRET)
                : BootKey("GcClientSecret", HX_GC_CLIENT_SECRET);
}

std::string OAuthCallbackUrl() {
  // OAuth expects the same redirect address in the login and in the token request, so both have to
  // take it from here.
  return "https://localhost:54546/oauth";
}

std::string PkceMethod() {
  // Compared exactly: "Plain" or a misspelt value gives S256, the method that sends a hash of the
  // verifier instead of the verifier itself.
  return BootSetting("gclive", "PkceMethod", "S256") == "plain" ? "plain" : "S256";
}

int UnattendedLoginSeconds() {
  int64_t seconds = 0;
  if (!ParseIniInteger(BootSetting("gclive", "UnattendedLoginSeconds", ""), seconds) || seconds <= 0)
    return 120;
  // Limited while still 64 bits wide, so the cast cannot overflow: 100000 becomes 86400, while "0"
  // or "abc" has already given 120.
  return static_cast<int>(std::min<int64_t>(seconds, 86400));
}

namespace {

// A positive whole number of harlixboot.ini's [gclive], else the default; at most `most`.
int64_t bootNumber(const char* key, int64_t def, int64_t most) {
  int64_t v = 0;
  // Zero and negative numbers count as not set, so an entry cannot switch a bound off.
  if (!ParseIniInteger(BootSetting("gclive", key, ""), v) || v <= 0)
    return def;
  return std::min(v, most);
}

}  // namespace

THttpBounds GCliveAnswerBounds() {
  THttpBounds b;
  // Widened to 64 bits before multiplying: the default 64 gives 67108864 bytes, and the largest
  // setting, 1048576 MB, still fits.
  b.maxBody = static_cast<uint64_t>(bootNumber("MaxAnswerMB", 64, 1 << 20)) * 1024 * 1024;
  // Seconds become milliseconds; a full day is 86400000, which fits an int.
  b.deadline = static_cast<int>(bootNumber("AnswerSeconds", 600, 86400) * 1000);
  return b;
}

int GCliveVer() {
  return ConfigRec().gclivever;
}

std::string EncodeURLElement(std::string_view value) {
  static const std::string_view kReserved = "\"`<>%{}|\\^[];/?:@=&#+";
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Works on bytes, so a UTF-8 "é" becomes "%C3%A9". They must be unsigned, or those above 127
  // would be negative and index outside kHex. "%" is encoded too, so a value may pass through here
  // only once.
  for (unsigned char c : value) {
    if (c <= 32 || c > 126 || kReserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string DecodeURL(std::string_view value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
      // The decoded character is not looked at again, so "%2B" gives a plus and not a space.
      out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string QueryParam(std::string_view url, std::string_view name) {
  size_t q = url.find('?');
  if (q == std::string_view::npos)
    return "";
  std::string_view rest = url.substr(q + 1);
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  // Splits at "&" before decoding, so an encoded "&" stays inside its value. From
  // "/oauth?code=a%2Bb&state=x#top" the name "code" gives "a+b".
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    size_t eq = part.find('=');
    // Names are compared undecoded and with case, and the first match wins. A parameter without
    // "=" gives the same empty result as an absent one.
    if (part.substr(0, eq) == name)
      return eq == std::string_view::npos ? "" : DecodeURL(part.substr(eq + 1));
    if (amp == std::string_view::npos)
      break;
    rest = rest.substr(amp + 1);
  }
  return "";
}

std::string SecureRandomBytes(size_t count) {
  std::string out(count, '\0');
  // RAND_bytes returns 1 on success. Any other result throws, since the string would otherwise go
  // out without random content. The count must fit an int.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("no secure random source");
  return out;
}

}  // namespace hx
