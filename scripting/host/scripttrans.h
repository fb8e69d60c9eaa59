#pragma once

// Each script's own translation instance (the functions _, textdomain, bindtextdomain, UseLanguage, ...): GNU
// .mo catalogues read by a small reader of our own, because one process needs a catalogue "default" per
// script, each in the script's own "locale" folder, beside the program's catalogue "harlix".

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hx {

// One GNU .mo catalogue: magic 0x950412de in either byte order, then revision, count, offset of the original
// table, offset of the translation table; each table entry is length and offset of a string.
class TMoCatalog {
 public:
  // Empty catalogue when the bytes are not a valid catalogue; false then.
  bool LoadFromBytes(std::string_view bytes);
  bool LoadFromFile(const std::string& fileName);
  // The translation of msgid; nullptr when the catalogue has none (or an empty one).
  const std::string* Find(std::string_view msgid) const;
  // A header field of the catalogue's "" entry ("Last-Translator"); empty when absent.
  std::string HeaderField(std::string_view name) const;
  size_t Count() const { return map_.size(); }

 private:
  std::unordered_map<std::string, std::string> map_;
  std::string header_;
};

// The program's current language as gettext chooses it: LANGUAGE's first entry, else the locale of
// LC_ALL/LC_MESSAGES/LANG, without encoding and modifier; "en" for the C locale.
std::string CurrentProgramLanguage();

// A gettext instance of its own (dxgettext's TGnuGettextInstance): a language, domains bound to folders
// (<dir>/<lang>/LC_MESSAGES/<domain>.mo, else the language without its region) and a current domain.
class TScriptTranslation {
 public:
  TScriptTranslation();

  std::string gettext(const std::string& msgid);
  std::string dgettext(const std::string& domain, const std::string& msgid);
  void textdomain(const std::string& domain) { domain_ = domain; }
  const std::string& getcurrenttextdomain() const { return domain_; }
  void bindtextdomain(const std::string& domain, const std::string& directory);
  void UseLanguage(const std::string& languageCode);
  const std::string& GetCurrentLanguage() const { return language_; }
  // "Last-Translator" of the current domain's catalogue.
  std::string GetTranslatorNameAndEmail();
  // Forgets a domain's folder and catalogue.
  void RemoveDomain(const std::string& domain);

 private:
  const TMoCatalog* catalog(const std::string& domain);

  std::string language_;
  std::string domain_ = "default";
  std::map<std::string, std::string> dirs_;
  std::map<std::string, std::unique_ptr<TMoCatalog>> loaded_;  // by domain, for language_
};

}  // namespace hx
