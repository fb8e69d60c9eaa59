/*
 * Reads GNU .mo catalogues into hash maps and answers a script's message lookups from them, giving
 * back the msgid itself when there is no translation. A domain's catalogue is loaded at its first
 * lookup and kept in loaded_, even when no file was found, so a missing file is not tried again
 * for every message. Changing the folder or the language drops the cached catalogues concerned,
 * and the next lookup reads anew.
 */
#include "scripting/host/scripttrans.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hx {
namespace {

constexpr std::uint32_t kMoMagic = 0x950412de;
constexpr std::uint32_t kMoMagicSwapped = 0xde120495;

// Builds the value byte by byte, so neither the host's byte order nor alignment matters. The
// caller must have checked that at + 4 lies within b. Unswapped, the bytes DE 12 04 95 give
// 0x950412de.
std::uint32_t read32(std::string_view b, size_t at, bool swap) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  std::uint32_t v =
      swap ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
           : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
  return v;
}

// The string of table entry i, bounds-checked; false for a damaged table.
bool entry(std::string_view b, std::uint32_t table, std::uint32_t i, bool swap, std::string_view& out) {
  // The sums are 64-bit because a damaged offset such as 0xFFFFFFF8 plus 8 would wrap to 0 in 32
  // bits and pass the check.
  const std::uint64_t at = std::uint64_t(table) + std::uint64_t(i) * 8;
  if (at + 8 > b.size())
    return false;
  const std::uint32_t len = read32(b, static_cast<size_t>(at), swap);
  const std::uint32_t off = read32(b, static_cast<size_t>(at) + 4, swap);
  if (std::uint64_t(off) + len > b.size())
    return false;
  // A view into b, not a copy: it is valid only as long as the file's bytes are.
  out = b.substr(off, len);
  return true;
}

// "de_AT.UTF-8@euro" -> "de_AT"
std::string stripLocale(std::string v) {
  v = v.substr(0, v.find_first_of(".@"));
  if (v == "C" || v == "POSIX")
    return "en";
  return v;
}

}  // namespace

bool TMoCatalog::LoadFromBytes(std::string_view b) {
  map_.clear();
  header_.clear();
  // The five 32-bit header fields end at byte 20, so the reads below need no checks of their own.
  if (b.size() < 20)
    return false;
  const std::uint32_t magic = read32(b, 0, false);
  if (magic != kMoMagic && magic != kMoMagicSwapped)
    return false;
  const bool swap = magic == kMoMagicSwapped;
  const std::uint32_t count = read32(b, 8, swap);
  const std::uint32_t origTable = read32(b, 12, swap);
  const std::uint32_t transTable = read32(b, 16, swap);
  if (std::uint64_t(count) * 8 > b.size())
    return false;
  // Filled apart from map_, so a damaged entry halfway leaves no half-loaded messages behind.
  std::unordered_map<std::string, std::string> map;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view orig, trans;
    if (!entry(b, origTable, i, swap, orig) || !entry(b, transTable, i, swap, trans))
      return false;
    if (orig.empty()) {
      header_ = std::string(trans);
      continue;
    }
    // A plural entry holds "singular\0plural"; the singular finds its first form.
    orig = orig.substr(0, orig.find('\0'));
    // Only the first plural form is kept. An untranslated entry is left out, so that Find gives
    // nullptr and the caller shows the msgid.
    trans = trans.substr(0, trans.find('\0'));
    if (!trans.empty())
      map.emplace(std::string(orig), std::string(trans));
  }
  map_ = std::move(map);
  return true;
}

bool TMoCatalog::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    map_.clear();
    header_.clear();
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return LoadFromBytes(s.str());
}

// The pointer leads into the map and is valid only until the next load.
const std::string* TMoCatalog::Find(std::string_view msgid) const {
  auto it = map_.find(std::string(msgid));
  return it == map_.end() ? nullptr : &it->second;
}

std::string TMoCatalog::HeaderField(std::string_view name) const {
  std::istringstream lines(header_);
  std::string line;
  // The colon belongs to the prefix, so "Language" does not match a line "Language-Team: ...". The
  // comparison is case-sensitive.
  const std::string prefix = std::string(name) + ":";
  while (std::getline(lines, line))
    if (line.compare(0, prefix.size(), prefix) == 0) {
      size_t b = prefix.size();
      while (b < line.size() && line[b] == ' ')
        ++b;
      return line.substr(b);
    }
  return {};
}

std::string CurrentProgramLanguage() {
  if (const char* l = std::getenv("LANGUAGE"); l && *l) {
    std::string v(l);
    return stripLocale(v.substr(0, v.find(':')));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* l = std::getenv(name); l && *l)
      return stripLocale(l);
  return "en";
}

TScriptTranslation::TScriptTranslation() : language_(CurrentProgramLanguage()) {}

// Never returns null: a domain without a folder or file gets an empty catalogue.
const TMoCatalog* TScriptTranslation::catalog(const std::string& domain) {
  auto it = loaded_.find(domain);
  if (it != loaded_.end())
    return it->second.get();
  auto cat = std::make_unique<TMoCatalog>();
  auto dir = dirs_.find(domain);
  if (dir != dirs_.end() && !language_.empty()) {
    namespace fs = std::filesystem;
    auto file = [&](const std::string& lang) {
      return (fs::path(dir->second) / lang / "LC_MESSAGES" / (domain + ".mo")).string();
    };
    // For "de_AT" the folder de_AT is tried first, then de.
    if (!cat->LoadFromFile(file(language_))) {
      const size_t us = language_.find('_');
      if (us != std::string::npos)
        cat->LoadFromFile(file(language_.substr(0, us)));
    }
  }
  return loaded_.emplace(domain, std::move(cat)).first->second.get();
}

std::string TScriptTranslation::gettext(const std::string& msgid) {
  return dgettext(domain_, msgid);
}

std::string TScriptTranslation::dgettext(const std::string& domain, const std::string& msgid) {
  // The empty msgid names the catalogue's header, which must not appear as a translation.
  if (msgid.empty())
    return msgid;
  const std::string* t = catalog(domain)->Find(msgid);
  return t ? *t : msgid;
}

void TScriptTranslation::bindtextdomain(const std::string& domain, const std::string& directory) {
  dirs_[domain] = directory;
  loaded_.erase(domain);
}

void TScriptTranslation::UseLanguage(const std::string& languageCode) {
  // Bound folders stay; only the catalogues of the previous language are dropped.
  language_ = languageCode.empty() ? CurrentProgramLanguage() : stripLocale(languageCode);
  loaded_.clear();
}

std::string TScriptTranslation::GetTranslatorNameAndEmail() {
  return catalog(domain_)->HeaderField("Last-Translator");
}

void TScriptTranslation::RemoveDomain(const std::string& domain) {
  dirs_.erase(domain);
  loaded_.erase(domain);
}

}  // namespace hx
