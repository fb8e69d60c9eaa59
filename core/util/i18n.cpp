#include "core/util/i18n.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

namespace hx {
namespace {
constexpr const char* kDomain = "harlix";
}

const char* _(const char* msgid) {
  return dgettext(kDomain, msgid);
}

std::string _(const std::string& msgid) {
  return dgettext(kDomain, msgid.c_str());
}

void InitTranslations(const std::string& localeDir, const std::string& language) {
  if (!language.empty())
    setenv("LANGUAGE", language.c_str(), 1);
  setlocale(LC_MESSAGES, "");
  bindtextdomain(kDomain, localeDir.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace hx
