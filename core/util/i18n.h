#pragma once

#include <string>

namespace hx {

// Every user-visible text of the program goes through _(): the gettext domain "harlix".
const char* _(const char* msgid);
std::string _(const std::string& msgid);

// Binds the domain to a folder of catalogues (<dir>/<lang>/LC_MESSAGES/harlix.mo) and selects the language;
// an empty language keeps the system's choice.
void InitTranslations(const std::string& localeDir, const std::string& language);

}  // namespace hx
