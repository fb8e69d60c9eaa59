#pragma once

// The OAuth 2 login of the Geocaching API (authorization code with PKCE) and the refresh grant. The flow's
// state lives here; the login window (services/gui) only shows pages and hands the callback address to
// LoginEnd, in the embedded browser or through the local HTTPS listener.

#include <functional>
#include <string>

namespace hx {

class TGCliveLogin {
 public:
  std::string oauthcallback;
  std::string AccessToken;
  std::string RefreshToken;
  std::string oauthbit;  // the state of the running login; empty when none runs
  std::string pkce;      // the code verifier of the running login

  // Begins a login: new state and verifier; answers the authorize address (empty unless the API version is
  // 1).
  std::string StartLogin();
  // Finishes the running login with the callback address: the state must equal oauthbit, which is cleared
  // first, so a second callback is refused. True when an access token came back.
  bool LoginEnd(const std::string& value);
  // The callback address of the running login (the listener's and the browser's test).
  bool IsCallback(const std::string& url) const;
  // The refresh grant; true when an access token came back.
  bool GcLiveRelogin();

  // Told when the local listener ended the login (the external browser's path); the window closes on it.
  std::function<void(bool ok)> onEnd;
  // Called as the token exchange begins and every 200 ms while it waits for the service; true cancels it.
  // The login window shows the wait and keeps its Cancel button working through it.
  std::function<bool()> onWait;

  // The last failure, for the window's status label; empty after a success.
  const std::string& errorText() const { return error_; }

 private:
  bool ExchangeCode(const std::string& value);
  std::string error_;
};

// The one flow of the program.
TGCliveLogin& GCliveLoginFlow();

// What the login window does for the flow: shown modally, true when the login ended with tokens.
class IGCliveLoginWindow {
 public:
  virtual ~IGCliveLoginWindow() = default;
  virtual bool Login() = 0;
};
// The window registered by the GUI (nullptr: no login window, a login fails).
void SetGCliveLoginWindow(IGCliveLoginWindow* window);
IGCliveLoginWindow* GCliveLoginWindow();

// 64 characters of 0-9, A-Z, a-z from the secure random source.
std::string GetPKCE();
// 32 hexadecimal digits (128 bits) from the secure random source.
std::string MakeOAuthState();
// The code challenge for the verifier: Base64url of its SHA-256 without padding ("plain": the verifier).
std::string PkceChallenge(const std::string& verifier, const std::string& method);

// The debug dump of a token answer: the token members masked by name ("(accesstoken)", "(refreshtoken)"), the
// tokens masked wherever else they stand, indented and bounded as every dump.
std::string TokenDumpText(const std::string& answer, const std::string& access, const std::string& refresh);
// Writes a debug dump of the data folder's temp folder: <stamp>_<suffix>.txt.
void WriteGCliveDump(const std::string& suffix, const std::string& content);

}  // namespace hx
