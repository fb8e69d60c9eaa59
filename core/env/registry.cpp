/*
 * Keeps registry keys and values in an INI file: a key is a section such as HKCU\Software\App, a
 * value is a line in it whose text carries the type. A TRegistry object holds just a root, the
 * open path and a read-only flag; its operations turn a key into a section name through resolve
 * and section, load a fresh Store, and save the whole file after a change. Value operations need
 * OpenKey first. Whole key trees can also move between the store and separate key files, and the
 * functions at the end read browser settings from the store and write a plugin loader script.
 */
#include "core/env/registry.h"

#include <algorithm>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/util/hexdigit.h"
#include "core/util/inifile.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

const char* kEmulationKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const char* kIEKey = "Software\\Microsoft\\Internet Explorer";
const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The range is checked on the 64-bit value before narrowing, so 2147483648 gives nullopt instead
// of wrapping to a negative number.
std::optional<int32_t> parseInt(const std::string& s) {
  int64_t v = 0;
  if (!ParseIniInteger(s, v) || v < INT32_MIN || v > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(v);
}

const char kHex[] = "0123456789ABCDEF";

// A name as the INI form can hold it: "%", "=", brackets, control characters and blanks at either end as
// "%HH" (the INI reader splits at "=" and trims).
std::string encodeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Only the first and last character count as an edge, so "a b" stays readable while " a"
    // becomes "%20a".
    const bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == name.size());
    // "%" is encoded too, which keeps the form reversible: a name that really is "%3D" is stored
    // as "%253D" and PercentDecode gives it back unchanged.
    if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']' || c == ';' || c == 0x7F || edgeBlank) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Control characters become \xHH, a tab for example \x09, so that a line break in the text cannot
// split the INI line. Quotes inside are left alone, since unquoteText takes only the first and
// last character as the delimiters.
std::string quoteText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The text of a quoted string; nullopt when s is not one.
std::optional<std::string> unquoteText(const std::string& s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"')
    return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // The bound keeps the closing quote out of the escape: a lone backslash just before it is
    // malformed and gives nullopt.
    if (i + 2 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 4 < s.size() && s[i + 1] == 'x' && HexDigitValue(s[i + 2]) >= 0 &&
               HexDigitValue(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigitValue(s[i + 2]) * 16 + HexDigitValue(s[i + 3]));
      // With the loop's own step this passes the four characters of \xHH.
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The prefix, or its absence, tells decodeValue the type. Types without a case of their own are
// stored as plain quoted text and come back as rdString.
std::string encodeValue(const RegValue& v) {
  switch (v.type) {
    case RegDataType::rdExpandString:
      return "expand:" + quoteText(v.text);
    case RegDataType::rdInteger: {
      std::string out = "dword:";
      // The bits are written unsigned with all eight digits, as decodeValue expects: 11001 becomes
      // dword:00002AF9 and -1 becomes dword:FFFFFFFF.
      const auto u = static_cast<std::uint32_t>(v.integer);
      for (int shift = 28; shift >= 0; shift -= 4)
        out += kHex[(u >> shift) & 15];
      return out;
    }
    case RegDataType::rdBinary: {
      std::string out = "hex:";
      for (unsigned char c : v.bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out;
    }
    default:
      return quoteText(v.text);
  }
}

// The inverse of encodeValue, and it does not fail: whatever fits no form is returned as a string
// with its raw text. Quoted text is tried first, so a string that reads "dword:00000001" stays a
// string, because it was stored in quotes.
RegValue decodeValue(const std::string& s) {
  RegValue v;
  if (auto text = unquoteText(s)) {
    v.type = RegDataType::rdString;
    v.text = *text;
    return v;
  }
  if (s.rfind("expand:", 0) == 0) {
    if (auto text = unquoteText(s.substr(7))) {
      v.type = RegDataType::rdExpandString;
      v.text = *text;
      return v;
    }
  }
  // Six characters of prefix and exactly eight digits; a shorter or longer number is taken as
  // text.
  if (s.size() == 14 && s.rfind("dword:", 0) == 0) {
    std::uint32_t u = 0;
    bool ok = true;
    for (size_t i = 6; i < s.size() && ok; ++i) {
      const int d = HexDigitValue(s[i]);
      ok = d >= 0;
      u = u * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    if (ok) {
      v.type = RegDataType::rdInteger;
      v.integer = static_cast<std::int32_t>(u);
      return v;
    }
  }
  // The prefix has four characters, so an even total length means whole byte pairs. "hex:" alone
  // is a valid empty value.
  if (s.rfind("hex:", 0) == 0 && s.size() % 2 == 0) {
    std::string bytes;
    bool ok = true;
    for (size_t i = 4; i + 1 < s.size() && ok; i += 2) {
      const int hi = HexDigitValue(s[i]), lo = HexDigitValue(s[i + 1]);
      // A bad digit makes the byte just computed meaningless; the ok flag then ends the loop and
      // the collected bytes are dropped.
      ok = hi >= 0 && lo >= 0;
      bytes += static_cast<char>(hi * 16 + lo);
    }
    if (ok) {
      v.type = RegDataType::rdBinary;
      v.bytes = std::move(bytes);
      return v;
    }
  }
  v.type = RegDataType::rdString;  // a hand-written or older entry
  v.text = s;
  return v;
}

// Used to compare names without regard to letter case. It keeps the length, so a position or size
// found in the upper-case copy also holds in the stored text.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return s;
}

// The components of a key path ("A\\B" or "A/B"); empty components are dropped.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    out.push_back(cur);
  return out;
}

// Undoes components with single backslashes and none at the ends, so equal keys get equal paths
// however they were typed.
std::string joinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : "\\") + p;
  return out;
}

std::string rootPrefix(std::uint32_t root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKCR";
    case HKEY_CURRENT_USER:
      return "HKCU";
    case HKEY_LOCAL_MACHINE:
      return "HKLM";
    case HKEY_USERS:
      return "HKU";
    case HKEY_CURRENT_CONFIG:
      return "HKCC";
    // A root without a short name keeps its own sections by number: 0x12 gives HK00000012.
    default: {
      std::string out = "HK";
      for (int shift = 28; shift >= 0; shift -= 4)
        out += kHex[(root >> shift) & 15];
      return out;
    }
  }
}

// Loads the store; saves it with save().
struct Store {
  TMemIniFile ini{TRegistry::StoreFile()};
  bool save() {
    std::error_code ec;
    // The data folder may not exist before the first save. Its error is not looked at here; the
    // result is that of UpdateFile.
    fs::create_directories(fs::path(TRegistry::StoreFile()).parent_path(), ec);
    return ini.UpdateFile();
  }
  // The sections at or below a key's section, in stored order.
  std::vector<std::string> tree(const std::string& section) const {
    std::vector<std::string> all, out;
    ini.ReadSections(all);
    const std::string up = upperAscii(section), below = up + "\\";
    for (const auto& s : all) {
      // The backslash in the prefix keeps siblings apart: HKCU\AB is not below HKCU\A.
      const std::string u = upperAscii(s);
      if (u == up || u.rfind(below, 0) == 0)
        out.push_back(s);
    }
    return out;
  }
};

// The top section of a key file, standing for the saved key itself whatever its name was. It is
// compared with upper-case text and so must be upper case.
const char kHive[] = "HIVE";
// The store's list of loaded keys: each loaded key's section names the file it goes back into.
const char kLoadedKeys[] = "LoadedKeys";

// Copies the sections of `from` (fromSec and those below it) to `to` below toSec, names and values as they
// are stored.
void copyTree(const TMemIniFile& from, const std::vector<std::string>& sections, const std::string& fromSec,
              TMemIniFile& to, const std::string& toSec) {
  for (const auto& s : sections) {
    // Only the part below fromSec is carried over: HKCU\A\B copied from HKCU\A to HIVE becomes
    // HIVE\B. Values already in the target are not cleared, so a caller that wants an exact copy
    // must erase it first.
    std::string target = toSec;
    for (const auto& part : components(s.substr(fromSec.size())))
      target += "\\" + part;
    // An empty section marks the key as existing.
    to.WriteString(target, "", "");
    to.DeleteKey(target, "");
    std::vector<std::string> names;
    from.ReadSection(s, names);
    for (const auto& name : names)
      to.WriteString(target, name, from.ReadString(s, name, ""));
  }
}

// The key sections of a key file; empty when it is none.
std::vector<std::string> hiveTree(const TMemIniFile& file) {
  std::vector<std::string> all, out;
  file.ReadSections(all);
  bool root = false;
  for (const auto& s : all) {
    const std::string u = upperAscii(s);
    if (u == kHive)
      root = true;
    if (u == kHive || u.rfind(std::string(kHive) + "\\", 0) == 0)
      out.push_back(s);
  }
  // Without the top section the file is not accepted as a key file, even when sections below it
  // are present.
  if (!root)
    out.clear();
  return out;
}

// Whole key files can be attached under these two roots only.
bool loadRoot(std::uint32_t root) {
  return root == HKEY_USERS || root == HKEY_LOCAL_MACHINE;
}

}  // namespace

TRegistry::TRegistry(RegRoot root)
    : root_(root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE) {}

TRegistry::TRegistry(std::uint32_t rootKey) : root_(rootKey) {}

void TRegistry::SetRootKey(std::uint32_t rootKey) {
  // An open path has meaning only below its root, so it is closed before the root changes.
  CloseKey();
  root_ = rootKey;
}

std::string TRegistry::StoreFile() {
  return LocalDataDir() + "/registry.ini";
}

// Gives the path below the root, without the root's name. A leading slash or backslash makes the
// key absolute, otherwise it continues the open key: with Software\A open, "B" gives Software\A\B
// and "\B" gives B. An empty key names the open key itself.
std::optional<std::string> TRegistry::resolve(const std::string& key) const {
  const bool absolute = !key.empty() && (key.front() == '\\' || key.front() == '/');
  std::vector<std::string> parts = absolute || !open_ ? std::vector<std::string>() : components(path_);
  for (auto& p : components(key))
    parts.push_back(p);
  return joinPath(parts);
}

// Each component is encoded by itself, so the backslashes between them remain separators. An empty
// path gives the prefix with a trailing backslash, such as "HKCU\", which GetKeyNames allows for.
std::string TRegistry::section(const std::string& path) const {
  std::string out = rootPrefix(root_) + "\\";
  bool first = true;
  for (const auto& p : components(path)) {
    out += (first ? "" : "\\") + encodeName(p);
    first = false;
  }
  return out;
}

bool TRegistry::KeyExists(const std::string& key) const {
  auto path = resolve(key);
  return path && Store().ini.SectionExists(section(*path));
}

bool TRegistry::CreateKey(const std::string& key) {
  auto path = resolve(key);
  if (!path)
    return false;
  Store store;
  bool changed = false;
  std::vector<std::string> parts;
  // Every key on the way down gets its own section, because KeyExists and OpenKey look for exactly
  // that section.
  for (const auto& p : components(*path)) {
    parts.push_back(p);
    const std::string sec = section(joinPath(parts));
    if (!store.ini.SectionExists(sec)) {
      // An empty section marks the key as existing.
      store.ini.WriteString(sec, "", "");
      store.ini.DeleteKey(sec, "");
      changed = true;
    }
  }
  // When the whole path was there already, the file is not written and the call still succeeds.
  return !changed || store.save();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  auto path = resolve(key);
  if (!path)
    return false;
  // The path is resolved already, so the backslash in front makes it absolute; otherwise CreateKey
  // would append it to the open key. On failure the key that was open stays open.
  if (!Store().ini.SectionExists(section(*path)) && !(canCreate && CreateKey("\\" + *path)))
    return false;
  open_ = true;
  path_ = *path;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  // Never creates the key. The flag is set after OpenKey because OpenKey clears it.
  if (!OpenKey(key, false))
    return false;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  path_.clear();
  readOnly_ = false;
}

bool TRegistry::DeleteKey(const std::string& key) {
  auto path = resolve(key);
  // The root itself cannot be deleted.
  if (!path || path->empty())
    return false;
  Store store;
  // A loaded key goes only with UnLoadKey, and a key above one keeps it.
  std::vector<std::string> loaded;
  store.ini.ReadSection(kLoadedKeys, loaded);
  // Refused when a loaded key is the target or lies below it. A key inside a loaded one may be
  // deleted.
  const std::string up = upperAscii(section(*path));
  for (const auto& l : loaded) {
    const std::string u = upperAscii(l);
    if (u == up || u.rfind(up + "\\", 0) == 0)
      return false;
  }
  auto tree = store.tree(section(*path));
  if (tree.empty())
    return false;
  for (const auto& s : tree)
    store.ini.EraseSection(s);
  return store.save();
}

// Lists the direct children of the open key, or of the root when none is open, in stored order.
// Sections HKCU\A\B\C and HKCU\A\b under HKCU\A give the one name B, as deeper sections count for
// their first component and letter case is ignored.
std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> out;
  const std::string base = section(open_ ? path_ : std::string());
  // The root's section name ends in a backslash already; a second one would match nothing.
  const std::string prefix = upperAscii(base.back() == '\\' ? base : base + "\\");
  std::vector<std::string> all;
  Store().ini.ReadSections(all);
  std::vector<std::string> seen;
  for (const auto& s : all) {
    if (upperAscii(s).rfind(prefix, 0) != 0 || s.size() == prefix.size())
      continue;
    std::string rest = s.substr(prefix.size());
    std::string first = rest.substr(0, rest.find('\\'));
    if (first.empty())
      continue;
    const std::string up = upperAscii(first);
    if (std::find(seen.begin(), seen.end(), up) != seen.end())
      continue;
    seen.push_back(up);
    out.push_back(PercentDecode(first));
  }
  return out;
}

bool TRegistry::HasSubKeys() const {
  return !GetKeyNames().empty();
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  // With no key open the list is empty.
  if (open_)
    Store().ini.ReadSection(section(path_), names);
  for (auto& n : names)
    n = PercentDecode(n);
  return names;
}

// Copies the key with everything below it, and with deleteOld also erases the source. All steps
// work on one Store saved once at the end, so a refusal leaves the file untouched.
bool TRegistry::MoveKey(const std::string& oldName, const std::string& newName, bool deleteOld) {
  auto from = resolve(oldName), to = resolve(newName);
  if (!from || !to || from->empty() || to->empty())
    return false;
  Store store;
  const std::string fromSec = section(*from), toSec = section(*to);
  // The target must be new; nothing is merged or overwritten.
  if (!store.ini.SectionExists(fromSec) || store.ini.SectionExists(toSec))
    return false;
  // A key moved below itself would copy without end.
  const std::string upFrom = upperAscii(fromSec), upTo = upperAscii(toSec);
  if (upTo.rfind(upFrom + "\\", 0) == 0)
    return false;
  // The list of sections is complete before the loop starts, so the sections written inside it are
  // not visited.
  for (const auto& s : store.tree(fromSec)) {
    const std::string target = toSec + s.substr(fromSec.size());
    store.ini.WriteString(target, "", "");
    store.ini.DeleteKey(target, "");
    std::vector<std::string> lines;
    store.ini.ReadSection(s, lines);
    for (const auto& name : lines)
      store.ini.WriteString(target, name, store.ini.ReadString(s, name, ""));
    if (deleteOld)
      store.ini.EraseSection(s);
  }
  // The keys above the new one exist too.
  std::vector<std::string> parts;
  auto comps = components(*to);
  // The last component is the new key, which the copy has just written; only its parents remain to
  // be made.
  comps.pop_back();
  for (const auto& p : comps) {
    parts.push_back(p);
    const std::string sec = section(joinPath(parts));
    if (!store.ini.SectionExists(sec)) {
      store.ini.WriteString(sec, "", "");
      store.ini.DeleteKey(sec, "");
    }
  }
  return store.save();
}

bool TRegistry::SaveKey(const std::string& key, const std::string& fileName) const {
  auto path = resolve(key);
  if (!path || path->empty() || fileName.empty())
    return false;
  std::error_code ec;
  // An existing file is not overwritten, and one whose existence cannot be determined counts as
  // existing.
  if (fs::exists(fileName, ec) || ec)
    return false;
  Store store;
  const std::string sec = section(*path);
  const std::vector<std::string> tree = store.tree(sec);
  if (tree.empty())
    return false;
  TMemIniFile out(fileName, "");
  copyTree(store.ini, tree, sec, out, kHive);
  return out.UpdateFile();
}

// Replaces the contents of an existing key with those of a key file; old values and subkeys do not
// survive. The file is read and checked before anything is erased, and the store is saved once, so
// a bad file costs nothing.
bool TRegistry::RestoreKey(const std::string& key, const std::string& fileName) {
  auto path = resolve(key);
  if (!path || path->empty())
    return false;
  Store store;
  const std::string sec = section(*path);
  if (!store.ini.SectionExists(sec))
    return false;
  const TMemIniFile in(fileName);
  const std::vector<std::string> hive = hiveTree(in);
  if (hive.empty())
    return false;
  for (const auto& s : store.tree(sec))
    store.ini.EraseSection(s);
  copyTree(in, hive, kHive, store.ini, sec);
  return store.save();
}

bool TRegistry::LoadKey(const std::string& key, const std::string& fileName) {
  // The name is a single component directly below the root; the open key plays no part here,
  // unlike in the methods that use resolve.
  const std::vector<std::string> parts = components(key);
  if (!loadRoot(root_) || parts.size() != 1 || fileName.empty())
    return false;
  Store store;
  const std::string sec = section(parts[0]);
  // A key of that name must not exist yet, as loading does not merge.
  if (store.ini.SectionExists(sec))
    return false;
  const TMemIniFile in(fileName);
  const std::vector<std::string> hive = hiveTree(in);
  if (hive.empty())
    return false;
  copyTree(in, hive, kHive, store.ini, sec);
  std::error_code ec;
  // The path is stored absolute, so UnLoadKey finds the same file even if the working directory
  // has changed by then.
  const fs::path file = fs::absolute(fileName, ec);
  store.ini.WriteString(kLoadedKeys, sec, quoteText(ec ? fileName : file.string()));
  return store.save();
}

bool TRegistry::UnLoadKey(const std::string& key) {
  const std::vector<std::string> parts = components(key);
  if (!loadRoot(root_) || parts.size() != 1)
    return false;
  Store store;
  const std::string sec = section(parts[0]);
  // A key missing from the list reads as empty text, which is no quoted string, and so is refused
  // as not loaded.
  const auto file = unquoteText(store.ini.ReadString(kLoadedKeys, sec, ""));
  if (!file || file->empty())
    return false;
  const std::vector<std::string> tree = store.tree(sec);
  // What the key holds goes back into its file before the key is let go.
  TMemIniFile out(*file, "");
  copyTree(store.ini, tree, sec, out, kHive);
  // When the file cannot be written the store stays as it was, so the key remains loaded and its
  // contents are not lost.
  if (!out.UpdateFile())
    return false;
  for (const auto& s : tree)
    store.ini.EraseSection(s);
  store.ini.DeleteKey(kLoadedKeys, sec);
  // An open key in what was let go is gone with it.
  const std::string open = upperAscii(section(path_)), up = upperAscii(sec);
  if (open_ && (open == up || open.rfind(up + "\\", 0) == 0))
    CloseKey();
  return store.save();
}

bool TRegistry::ReplaceKey(const std::string& key, const std::string& fileName,
                           const std::string& backupFileName) {
  auto path = resolve(key);
  // The new file is checked first, so that an unusable one does not leave a needless backup
  // behind.
  if (!path || path->empty() || hiveTree(TMemIniFile(fileName)).empty())
    return false;
  // The backup comes before the change. SaveKey refuses an existing file, so backupFileName must
  // be new.
  if (!SaveKey(key, backupFileName) || !RestoreKey(key, fileName))
    return false;
  // Loaded only now, because RestoreKey has saved through its own Store; an older snapshot would
  // bring the replaced contents back.
  Store store;
  const std::string sec = section(*path);
  if (!store.ini.ValueExists(kLoadedKeys, sec))
    return true;
  std::error_code ec;
  const fs::path file = fs::absolute(fileName, ec);
  // A loaded key now belongs to the new file, and a later UnLoadKey writes there instead of to the
  // earlier one.
  store.ini.WriteString(kLoadedKeys, sec, quoteText(ec ? fileName : file.string()));
  return store.save();
}

bool TRegistry::InLoadedKey(const std::string& key) const {
  auto path = resolve(key);
  if (!path || path->empty())
    return false;
  Store store;
  const std::string sec = upperAscii(section(*path));
  std::vector<std::string> loaded;
  store.ini.ReadSection(kLoadedKeys, loaded);
  // True for a loaded key itself and for keys below it, but not for one above it; DeleteKey tests
  // the opposite direction.
  return std::any_of(loaded.begin(), loaded.end(), [&](const std::string& l) {
    const std::string u = upperAscii(l);
    return sec == u || sec.rfind(u + "\\", 0) == 0;
  });
}

bool TRegistry::ValueExists(const std::string& name) const {
  return open_ && Store().ini.ValueExists(section(path_), encodeName(name));
}

std::optional<RegValue> TRegistry::ReadValue(const std::string& name) const {
  if (!open_)
    return std::nullopt;
  Store store;
  const std::string sec = section(path_), key = encodeName(name);
  // Absence is tested apart, since the empty default of ReadString would otherwise decode to an
  // existing empty string.
  if (!store.ini.ValueExists(sec, key))
    return std::nullopt;
  return decodeValue(store.ini.ReadString(sec, key, ""));
}

// Overwrites a value of the same name together with its type.
bool TRegistry::WriteValue(const std::string& name, const RegValue& value) {
  if (!writable())
    return false;
  Store store;
  store.ini.WriteString(section(path_), encodeName(name), encodeValue(value));
  return store.save();
}

bool TRegistry::RenameValue(const std::string& oldName, const std::string& newName) {
  if (!writable())
    return false;
  Store store;
  const std::string sec = section(path_), from = encodeName(oldName), to = encodeName(newName);
  if (!store.ini.ValueExists(sec, from) || store.ini.ValueExists(sec, to))
    return false;
  // The stored text moves undecoded, so the type and the exact form survive the new name. An
  // existing value of that name is not overwritten.
  const std::string v = store.ini.ReadString(sec, from, "");
  store.ini.DeleteKey(sec, from);
  store.ini.WriteString(sec, to, v);
  return store.save();
}

// The size in bytes the value would take in the Windows registry, or -1 when it does not exist.
int TRegistry::GetDataSize(const std::string& name) const {
  auto v = ReadValue(name);
  if (!v)
    return -1;
  switch (v->type) {
    case RegDataType::rdInteger:
      return 4;
    case RegDataType::rdBinary:
      return static_cast<int>(v->bytes.size());
    default: {
      // UTF-16 units with the terminating zero.
      int units = 0;
      for (size_t i = 0; i < v->text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v->text[i]);
        // Counts UTF-8 lead bytes and skips continuation bytes; four-byte characters need a
        // surrogate pair. "aé" has two units, so with the terminator the result is (2 + 1) * 2 =
        // 6.
        if ((c & 0xC0) != 0x80)
          units += c >= 0xF0 ? 2 : 1;
      }
      return (units + 1) * 2;
    }
  }
}

// Numbers are returned in decimal and expandable strings as stored, without replacing variables.
// Binary data gives nullopt, just like a missing value.
std::optional<std::string> TRegistry::ReadString(const std::string& name) const {
  auto v = ReadValue(name);
  if (!v)
    return std::nullopt;
  if (v->type == RegDataType::rdInteger)
    return std::to_string(v->integer);
  if (v->type == RegDataType::rdBinary)
    return std::nullopt;
  return v->text;
}

// Accepts a number kept as text as well; text that is no number or does not fit 32 bits gives
// nullopt.
std::optional<int32_t> TRegistry::ReadInteger(const std::string& name) const {
  auto v = ReadValue(name);
  if (!v)
    return std::nullopt;
  if (v->type == RegDataType::rdInteger)
    return v->integer;
  if (v->type == RegDataType::rdBinary)
    return std::nullopt;
  return parseInt(v->text);
}

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
  RegValue v;
  v.type = RegDataType::rdString;
  v.text = value;
  return WriteValue(name, v);
}

bool TRegistry::WriteInteger(const std::string& name, int32_t value) {
  RegValue v;
  v.type = RegDataType::rdInteger;
  v.integer = value;
  return WriteValue(name, v);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!writable())
    return false;
  Store store;
  const std::string sec = section(path_), key = encodeName(name);
  // Deleting a value that does not exist reports false and leaves the file unwritten.
  if (!store.ini.ValueExists(sec, key))
    return false;
  store.ini.DeleteKey(sec, key);
  return store.save();
}

// Creates the key when needed. A failure to open or save is ignored.
void SetIEEmulation() {
  TRegistry reg(RegRoot::CurrentUser);
  if (reg.OpenKey(kEmulationKey, true))
    reg.WriteInteger("harlix.exe", 11001);
}

int GetIEVersion() {
  TRegistry reg(RegRoot::LocalMachine);
  // A missing key or value counts as version 11, while a value that does not begin with a number
  // before its first dot gives 0.
  if (!reg.OpenKeyReadOnly(kIEKey) || !reg.ValueExists("svcVersion"))
    return 11;
  std::string v = reg.ReadString("svcVersion").value_or("");
  // "11.0.9600" is cut to "11"; without a dot find returns npos and the whole text is parsed.
  auto major = parseInt(v.substr(0, v.find('.')));
  return major ? *major : 0;
}

bool GetEnabledTLS() {
  std::optional<int32_t> value;
  // The user's setting wins when it is there and not zero; otherwise the machine's is read, and
  // may replace a zero with its own value or with nothing. No value at the end counts as enabled.
  for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    TRegistry reg(root);
    if (reg.OpenKeyReadOnly(kInternetSettings))
      value = reg.ReadInteger("SecureProtocols");
    if (value && *value != 0)
      break;
  }
  if (!value)
    return true;
  // One of the two bits is enough: 0xA80 gives true, 0x80 gives false.
  return (*value & 0x200) || (*value & 0x800);
}

bool IsRunningWine() {
  return false;
}

namespace {

// ASCII only, whatever the locale says.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Tells whether the name can stand in script code without quotes. Reserved words need no check,
// because the caller appends a suffix to the name.
bool IsScriptIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (unsigned char c : name)
    if (!IsAsciiAlnum(c) && c != '_' && c != '$')
      return false;
  return true;
}

// The text inside a single-quoted script string.
std::string ScriptStringText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// Writes a script that loads each plugin file and then calls its init function. A missing plugin
// folder gives a file with the heading alone.
void GenHXMstub(const std::string& fileName) {
  std::string out = "//file generated by Harlix!\r\n\r\n";
  fs::path dir = fs::path(DataDir()) / "hxmap" / "plugin";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // The suffix has seven characters, so a file called just ".hxm.js" is left out because its
    // name would be empty.
    if (!it->is_directory(ec) && n.size() > 7 && MatchesMask(n, "*.hxm.js"))
      names.push_back(n.substr(0, n.size() - 7));
  }
  // Directory order is unspecified; sorting makes the output and the load order the same on each
  // run.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // A plain name is written as it stands; any other (a blank, a quote, a "#") would break the whole loader
    // or load another file, so its address is percent-encoded and its function looked up by name.
    const bool plain = IsScriptIdentifier(name);
    // The name "a b" becomes window['a b_hxm_init'], as it cannot be written as an identifier.
    const std::string init = plain ? name + "_hxm_init" : "window['" + ScriptStringText(name) + "_hxm_init']";
    out += "\r\n";
    out += "loadjs('plugin/" + (plain ? name : PercentEncode(name)) + ".hxm.js').onload = function() {\r\n";
    // typeof does not throw on an undeclared name, so a plugin without an init function is passed
    // over.
    out += "  if (typeof " + init + " === 'function') {\r\n";
    out += "    " + init + "();\r\n";
    out += "  };\r\n";
    out += "};\r\n";
  }
  StringToFile(out, fileName);
}

}  // namespace hx
