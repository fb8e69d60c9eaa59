#include "core/util/inifile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/replacefile.h"

namespace hx {
namespace {

bool isBlank(char c) {
  // Delphi's Trim drops every control character and the blank.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

// Names compare without regard to ASCII letter case, as the stored files were written on a system that did.
std::string upper(const std::string& s) {
  std::string u = s;
  for (auto& c : u)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return u;
}

// A line break inside a name or value would end its line in the file and let the rest be read as keys or
// sections of their own: each becomes a blank there.
std::string oneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n')
      c = ' ';
  return out;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int64_t& out) {
  std::string s = text;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    s = "$" + s.substr(2);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= s.size())
    return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    uint64_t next = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (next / (hex ? 16 : 10) != v)
      return false;
    v = next;
  }
  if (!hex && v > (neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
    return false;
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::ifstream in(fileName_, std::ios::binary);
  if (!in)
    return;
  std::ostringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
}

TMemIniFile::TMemIniFile(std::string fileName, const std::string& text) : fileName_(std::move(fileName)) {
  SetText(text);
}

void TMemIniFile::Clear() {
  sections_.clear();
  sectionIndex_.clear();
}

// The key under which a name is indexed.
std::string TMemIniFile::fold(const std::string& name, bool caseSensitive) {
  return caseSensitive ? name : upper(name);
}

void TMemIniFile::SetCaseSensitive(bool value) {
  if (value == caseSensitive_)
    return;
  caseSensitive_ = value;
  for (auto& sec : sections_) {
    sec.caseSensitive = value;
    sec.reindex();
  }
  reindex();
}

void TMemIniFile::Section::add(Line l) {
  if (l.hasEq)
    index.emplace(fold(l.name, caseSensitive), lines.size());
  lines.push_back(std::move(l));
}

void TMemIniFile::Section::reindex() {
  index.clear();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].hasEq)
      index.emplace(fold(lines[i].name, caseSensitive), i);
}

const TMemIniFile::Line* TMemIniFile::Section::line(const std::string& ident) const {
  auto it = index.find(fold(ident, caseSensitive));
  return it == index.end() ? nullptr : &lines[it->second];
}

TMemIniFile::Line* TMemIniFile::Section::line(const std::string& ident) {
  auto it = index.find(fold(ident, caseSensitive));
  return it == index.end() ? nullptr : &lines[it->second];
}

void TMemIniFile::reindex() {
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i)
    sectionIndex_.emplace(fold(sections_[i].name, caseSensitive_), i);
}

TMemIniFile::Section& TMemIniFile::findOrAdd(const std::string& section) {
  if (Section* s = find(section))
    return *s;
  sectionIndex_.emplace(fold(section, caseSensitive_), sections_.size());
  sections_.push_back({section, {}, {}, caseSensitive_});
  return sections_.back();
}

void TMemIniFile::SetText(const std::string& input) {
  Clear();
  std::string text = input;
  bom_ = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom_)
    text.erase(0, 3);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos)
      end = text.size();
    std::string s = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
      ++pos;
    if (s.empty() || s[0] == ';')
      continue;
    if (s.front() == '[' && s.back() == ']') {
      std::string name = s.substr(1, s.size() - 2);
      // A repeated header continues the first section of that name rather than hiding its keys.
      current = &findOrAdd(name);
      continue;
    }
    if (!current)
      continue;
    size_t eq = s.find('=');
    if (eq == std::string::npos)
      current->add({"", s, false});
    else
      current->add({trim(s.substr(0, eq)), trim(s.substr(eq + 1)), true});
  }
}

std::string TMemIniFile::GetText() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (const auto& sec : sections_) {
    out += "[" + oneLine(sec.name) + "]\r\n";
    for (const auto& l : sec.lines)
      out += (l.hasEq ? oneLine(l.name) + "=" + oneLine(l.value) : oneLine(l.value)) + "\r\n";
    out += "\r\n";
  }
  return out;
}

bool TMemIniFile::UpdateFile() const {
  return ReplaceFileContent(fileName_, GetText());
}

const TMemIniFile::Section* TMemIniFile::find(const std::string& section) const {
  auto it = sectionIndex_.find(fold(section, caseSensitive_));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::Section* TMemIniFile::find(const std::string& section) {
  auto it = sectionIndex_.find(fold(section, caseSensitive_));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TMemIniFile::Line* TMemIniFile::findLine(const std::string& section, const std::string& ident) const {
  const Section* s = find(section);
  return s ? s->line(ident) : nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  const Line* l = findLine(section, ident);
  return l ? l->value : def;
}

int64_t TMemIniFile::ReadInt64(const std::string& section, const std::string& ident, int64_t def) const {
  int64_t v;
  return ParseIniInteger(ReadString(section, ident, ""), v) ? v : def;
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  std::string text = ReadString(section, ident, "");
  int64_t v;
  if (!ParseIniInteger(text, v))
    return def;
  if (v >= INT32_MIN && v <= INT32_MAX)
    return static_cast<int>(v);
  // A 32-bit hexadecimal value such as $FFFFFFFF reads as its signed value, as in Delphi.
  bool hex = text.find_first_of("$xX") != std::string::npos;
  if (hex && v > INT32_MAX && v <= int64_t(UINT32_MAX))
    return static_cast<int>(static_cast<uint32_t>(v));
  return def;
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
  std::string s = ReadString(section, ident, "");
  if (s.empty())
    return def;
  double v;
  return TryStrToFloat(s, v, FormatSettings()) ? v : def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  Section& s = findOrAdd(section);
  if (Line* l = s.line(ident)) {
    l->value = value;
    return;
  }
  s.add({ident, value, true});
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& ident, int64_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  WriteString(section, ident, FloatToStr(value, FormatSettings()));
}

bool TMemIniFile::SectionExists(const std::string& section) const {
  return find(section) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  return findLine(section, ident) != nullptr;
}

void TMemIniFile::ReadSection(const std::string& section, std::vector<std::string>& list) const {
  list.clear();
  if (const Section* s = find(section))
    for (const auto& l : s->lines)
      if (l.hasEq)
        list.push_back(l.name);
}

void TMemIniFile::ReadSections(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& s : sections_)
    list.push_back(s.name);
}

void TMemIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& list) const {
  list.clear();
  if (const Section* s = find(section))
    for (const auto& l : s->lines)
      list.push_back(l.hasEq ? l.name + "=" + l.value : l.value);
}

void TMemIniFile::EraseSection(const std::string& section) {
  const Section* s = find(section);
  if (!s)
    return;
  sections_.erase(sections_.begin() + (s - sections_.data()));
  reindex();
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Section* s = find(section);
  if (!s)
    return;
  Line* l = s->line(ident);
  if (!l)
    return;
  s->lines.erase(s->lines.begin() + (l - s->lines.data()));
  s->reindex();
}

void IniLoadStrings(const TMemIniFile& ini, std::vector<std::string>& list, const std::string& section,
                    const std::string& prefix) {
  list.clear();
  int count = ini.ReadInteger(section, prefix + "Count", 0);
  // A list has no more items than its section has keys: a damaged count must not make millions of empty ones.
  std::vector<std::string> keys;
  ini.ReadSection(section, keys);
  count = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), keys.size()));
  for (int i = 0; i < count; ++i)
    list.push_back(ini.ReadString(section, prefix + std::to_string(i), ""));
}

void IniSaveStrings(TMemIniFile& ini, const std::vector<std::string>& list, const std::string& section,
                    const std::string& prefix) {
  ini.WriteInteger(section, prefix + "Count", static_cast<int64_t>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    ini.WriteString(section, prefix + std::to_string(i), list[i]);
}

}  // namespace hx
