// libFuzzer harness: an INI file's text as TMemIniFile reads it (settings files, script INI files, level.ini
// come from disk and may be damaged). Every section and key is read back in each typed way, and the text
// written from what was read must read back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hx::TMemIniFile ini;
  ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> sections, keys, values;
  ini.ReadSections(sections);
  for (const auto& s : sections) {
    ini.ReadSection(s, keys);
    ini.ReadSectionValues(s, values);
    for (const auto& k : keys) {
      (void)ini.ReadString(s, k, "");
      (void)ini.ReadInteger(s, k, 0);
      (void)ini.ReadInt64(s, k, 0);
      (void)ini.ReadBool(s, k, false);
      (void)ini.ReadFloat(s, k, 0);
    }
    std::vector<std::string> list;
    hx::IniLoadStrings(ini, list, s, keys.empty() ? std::string() : keys.front());
  }
  // What is written is read back unchanged: a setting survives any number of load-and-save rounds.
  const std::string once = ini.GetText();
  hx::TMemIniFile again;
  again.SetText(once);
  if (again.GetText() != once)
    std::abort();
  // Case-sensitive lookup reindexes every section.
  ini.SetCaseSensitive(true);
  ini.SetCaseSensitive(false);
  if (!sections.empty()) {
    ini.WriteString(sections.front(), "fuzz", "value");
    ini.EraseSection(sections.back());
  }
  return 0;
}
