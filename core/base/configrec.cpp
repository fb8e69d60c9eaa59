#include "core/base/configrec.h"

namespace hx {
namespace {

TConfigRec* g_override = nullptr;

}  // namespace

std::string HomeLineName(const std::string& line) {
  size_t first = line.find(' ');
  if (first == std::string::npos)
    return {};
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos)
    return {};
  return line.substr(second + 1);
}

int TConfigRec::FindHome(const std::string& name) const {
  for (size_t i = 0; i < home.size(); ++i)
    if (HomeLineName(home[i]) == name)
      return static_cast<int>(i);
  return -1;
}

void TConfigRec::GetHomeNames(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& line : home)
    list.push_back(HomeLineName(line));
}

uint32_t ColorGetDefault(int index) {
  if (index < 0 || index > 8)
    return 0xFFFFFF;
  return TConfigRec::DefaultListColors()[index];
}

// One per process: the settings of harlix.ini that the whole run shares (the settings dialog edits them for
// everyone); tests put their own in place with the override.
TConfigRec& ConfigRec() {
  if (g_override)
    return *g_override;
  static TConfigRec instance;
  return instance;
}

ScopedConfigRec::ScopedConfigRec(TConfigRec* replacement) : previous_(g_override) {
  g_override = replacement;
}

ScopedConfigRec::~ScopedConfigRec() {
  g_override = previous_;
}

}  // namespace hx
