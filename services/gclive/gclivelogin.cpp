#include "services/gclive/gclivelogin.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/i18n.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gclivestore.h"

namespace hx {

namespace {

constexpr const char* kFormMime = "application/x-www-form-urlencoded; charset=utf-8";

IGCliveLoginWindow* loginWindow = nullptr;

// The tokens of a token answer, read as JSON so escaped characters come out as the service meant them.
bool readTokens(const std::string& answer, std::string& access, std::string& refresh) {
  nlohmann::json j = ParseApiJson(answer);
  if (!j.is_object())
    return false;
  auto text = [&](const char* name) -> std::string {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  access = text("access_token");
  std::string r = text("refresh_token");
  if (!r.empty())
    refresh = r;
  return !access.empty();
}

// Every occurrence of the tokens in a text, the longer token first: a token that begins another one must not
// cut that one in two.
std::string maskedTokens(std::string text, const std::string& access, const std::string& refresh) {
  std::pair<const std::string*, const char*> order[] = {{&access, "(accesstoken)"},
                                                        {&refresh, "(refreshtoken)"}};
  if (refresh.size() > access.size())
    std::swap(order[0], order[1]);
  for (const auto& [token, mask] : order) {
    if (token->empty())
      continue;
    const std::string m = mask;
    for (size_t p = text.find(*token); p != std::string::npos; p = text.find(*token, p + m.size()))
      text.replace(p, token->size(), m);
  }
  return text;
}

// The token members are masked whole, by their names; a token that turns up in another text is masked there
// too. The answer was read with bounded nesting; the walk keeps its own stack all the same.
void maskJson(nlohmann::json& root, const std::string& access, const std::string& refresh) {
  if (root.is_object()) {
    if (auto it = root.find("access_token"); it != root.end())
      *it = nullptr;
    if (auto it = root.find("refresh_token"); it != root.end())
      *it = nullptr;
  }
  std::vector<nlohmann::json*> todo{&root};
  while (!todo.empty()) {
    nlohmann::json* j = todo.back();
    todo.pop_back();
    if (j->is_string())
      *j = maskedTokens(j->get<std::string>(), access, refresh);
    else if (j->is_structured())
      for (auto& e : *j)
        todo.push_back(&e);
  }
  if (root.is_object()) {
    if (auto it = root.find("access_token"); it != root.end())
      *it = "(accesstoken)";
    if (auto it = root.find("refresh_token"); it != root.end())
      *it = "(refreshtoken)";
  }
}

void dumpAnswer(const char* suffix, const std::string& answer, const std::string& access,
                const std::string& refresh) {
  if (ConfigRec().gclivedebug)
    WriteGCliveDump(suffix, TokenDumpText(answer, access, refresh));
}

std::string redirectRefusal(int status) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                _("The Geocaching API login failed: the token address redirected it to another address "
                  "(HTTP %d), where the login is not sent."),
                status);
  return buf;
}

std::string tokenRefusal(const std::string& why) {
  return std::string(_("The Geocaching API login failed:")) + " " + why;
}

}  // namespace

// The answer's JSON is masked after parsing: its raw text may write a token with escapes ("\/", "\u0041")
// that a search for the token itself would not find.
std::string TokenDumpText(const std::string& answer, const std::string& access, const std::string& refresh) {
  nlohmann::json j = ParseApiJson(answer);
  if (j.is_discarded())
    return ApiDumpText(maskedTokens(answer, access, refresh));
  maskJson(j, access, refresh);
  return ApiDumpText(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

TGCliveLogin& GCliveLoginFlow() {
  static TGCliveLogin flow;
  return flow;
}

void SetGCliveLoginWindow(IGCliveLoginWindow* window) {
  loginWindow = window;
}

IGCliveLoginWindow* GCliveLoginWindow() {
  return loginWindow;
}

std::string GetPKCE() {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out;
  while (out.size() < 64) {
    // 248 = 4 * 62: bytes above it are dropped so every character is equally likely.
    for (unsigned char b : SecureRandomBytes(64))
      if (b < 248 && out.size() < 64)
        out += kChars[b % 62];
  }
  return out;
}

std::string MakeOAuthState() {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : SecureRandomBytes(16)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string PkceChallenge(const std::string& verifier, const std::string& method) {
  if (method == "plain")
    return verifier;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  std::string b64 = EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  std::string out;
  for (char c : b64) {
    if (c == '+')
      out += '-';
    else if (c == '/')
      out += '_';
    else if (c != '=')
      out += c;
  }
  return out;
}

std::string TGCliveLogin::StartLogin() {
  AccessToken.clear();
  error_.clear();
  oauthbit = MakeOAuthState();
  pkce = GetPKCE();
  std::string authorize = GetOAuthUrl();
  if (authorize.empty())
    return "";
  oauthcallback = OAuthCallbackUrl();
  std::string method = PkceMethod();
  return authorize + "?client_id=" + EncodeURLElement(GetCKey()) +
         "&response_type=code&scope=" + EncodeURLElement("*") +
         "&redirect_uri=" + EncodeURLElement(oauthcallback) + "&state=" + EncodeURLElement(oauthbit) +
         "&code_challenge=" + EncodeURLElement(PkceChallenge(pkce, method)) +
         "&code_challenge_method=" + method;
}

bool TGCliveLogin::IsCallback(const std::string& url) const {
  return !oauthcallback.empty() && url.compare(0, oauthcallback.size(), oauthcallback) == 0;
}

bool TGCliveLogin::LoginEnd(const std::string& value) {
  std::string state = oauthbit;
  oauthbit.clear();
  if (state.empty() || QueryParam(value, "state") != state) {
    error_ = _("Geocaching API server does not respond properly!");
    return false;
  }
  return ExchangeCode(value);
}

bool TGCliveLogin::ExchangeCode(const std::string& value) {
  if (GCliveVer() != 1)
    return false;
  std::string code = QueryParam(value, "code");
  if (code.empty()) {
    error_ = _("Geocaching API server does not respond properly!");
    return false;
  }
  THttpClient client;
  ApplyProxySettings(client);
  client.connectTimeout = 20000;
  client.userAgent = "DotNetOpenAuth/3.4.6.10357";
  client.mimeType = kFormMime;
  client.body = "client_id=" + EncodeURLElement(GetCKey()) + "&client_secret=" + EncodeURLElement(GetCSec()) +
                "&grant_type=authorization_code&redirect_uri=" + EncodeURLElement(oauthcallback) +
                "&code=" + EncodeURLElement(code) + "&code_verifier=" + EncodeURLElement(pkce);
  if (onWait) {
    if (onWait()) {
      error_ = _("Unable to get AccessToken!");
      return false;
    }
    client.onHeartbeat = onWait;
  }
  const THttpBounds bounds = GCliveAnswerBounds();
  client.maxBodySize = static_cast<size_t>(bounds.maxBody);
  client.deadline = bounds.deadline;
  // No redirect is followed: the client secret and the code go to the token address alone.
  if (!client.httpMethod("POST", GetToken1Url())) {
    error_ = client.limit != THttpLimit::None ? tokenRefusal(client.errorText)
                                              : std::string(_("Unable connect to Geocaching API server!"));
    return false;
  }
  if (client.resultCode / 100 == 3) {
    error_ = redirectRefusal(client.resultCode);
    return false;
  }
  std::string access, refresh;
  readTokens(client.document, access, refresh);
  dumpAnswer("AUTH", client.document, access, refresh);
  if (client.resultCode != 200 || access.empty()) {
    error_ = _("Unable to get AccessToken!");
    return false;
  }
  AccessToken = access;
  RefreshToken = refresh;
  error_.clear();
  return true;
}

bool TGCliveLogin::GcLiveRelogin() {
  AccessToken.clear();
  if (GCliveVer() <= 0 || RefreshToken.empty())
    return false;
  std::string body = "client_id=" + EncodeURLElement(GetCKey()) +
                     "&client_secret=" + EncodeURLElement(GetCSec()) +
                     "&grant_type=refresh_token&redirect_uri=" + EncodeURLElement(OAuthCallbackUrl()) +
                     "&refresh_token=" + EncodeURLElement(RefreshToken);
  std::string answer;
  // What an earlier call left in the result fields is no reason of this one (offline, nothing is sent).
  HttpCode = 0;
  HttpClient().limit = THttpLimit::None;
  // A redirect of this POST to another origin is not followed (the shared client sends a body only to the
  // origin it was meant for): the user is told, since the token address itself sent it elsewhere.
  const bool ok = HttpAsk("POST", GetToken1Url(), kFormMime, body, answer, GCliveAnswerBounds());
  if (!ok && HttpCode / 100 == 3) {
    error_ = redirectRefusal(HttpCode);
    MyErrorMessage(error_);
    return false;
  }
  if (!ok && HttpClient().limit != THttpLimit::None) {
    error_ = tokenRefusal(HttpClient().errorText);
    MyErrorMessage(error_);
    return false;
  }
  if (!ok)
    return false;
  std::string access, refresh = RefreshToken;
  readTokens(answer, access, refresh);
  dumpAnswer("REFRESH", answer, access, refresh);
  AccessToken = access;
  RefreshToken = refresh;
  return !AccessToken.empty();
}

void WriteGCliveDump(const std::string& suffix, const std::string& content) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(DataDir()) / "temp";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path file = dir / (FormatDateTime("yyyymmdd-hhnnss-zzz", NowLocal()) + "_" + suffix + ".txt");
  std::ofstream out(file, std::ios::binary);
  out << content;
}

}  // namespace hx
