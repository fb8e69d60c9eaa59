#pragma once

// Where the Geocaching API lives and who the program is towards it: addresses from [gclive] of
// harlixboot.ini, client credentials from its [keys] (defaults come from the build, empty in the repository),
// and the small codings every request needs.

#include <string>
#include <string_view>

namespace hx {

struct THttpBounds;

// Production or staging, as the settings' apibeta chooses.
std::string GetApi1Url();
std::string GetOAuthUrl();  // empty unless the API version is 1
std::string GetToken1Url();
std::string GetCKey();
std::string GetCSec();
// The redirect address of every login: the local HTTPS listener's "/oauth" route.
std::string OAuthCallbackUrl();
// "S256" unless harlixboot.ini's [gclive] PkceMethod says "plain".
std::string PkceMethod();
// How long an unattended run keeps the sign-in window open before the login counts as cancelled: [gclive]
// UnattendedLoginSeconds of harlixboot.ini, 120 when missing or not a positive number (at most a day).
int UnattendedLoginSeconds();
// The bounds of every API and token answer: [gclive] MaxAnswerMB (64) and AnswerSeconds (600, the whole
// answer; the idle time-out applies besides) of harlixboot.ini.
THttpBounds GCliveAnswerBounds();
// The API version of the settings; only 1 is served.
int GCliveVer();

// Percent-encoding of a query element: control characters, space, bytes above 126 and " ` < > % { } | \ ^ [
// ] ; / ? : @ = & # +.
std::string EncodeURLElement(std::string_view value);
// %XX escapes decoded, "+" read as a space.
std::string DecodeURL(std::string_view value);
// The value of a query parameter of an address (URL-decoded); empty when absent.
std::string QueryParam(std::string_view url, std::string_view name);

// Bytes from the system's secure random source; throws std::runtime_error when it cannot deliver.
std::string SecureRandomBytes(size_t count);

}  // namespace hx
