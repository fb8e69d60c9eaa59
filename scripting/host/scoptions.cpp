#include "scripting/host/scoptions.h"

#include <filesystem>
#include <fstream>

#include "core/env/files.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"
#include "scripting/engine/tokenizer.h"

namespace hx {
namespace {

// UTF-8 text of the file's bytes: a UTF-8 byte-order mark is dropped, a UTF-16 one decodes the rest.
std::string decodeText(const std::string& bytes) {
  auto starts = [&](std::string_view bom) { return bytes.compare(0, bom.size(), bom) == 0; };
  if (starts("\xEF\xBB\xBF"))
    return bytes.substr(3);
  bool le = starts("\xFF\xFE");
  if (le || starts("\xFE\xFF")) {
    std::u16string u;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      u.push_back(static_cast<char16_t>(le ? (b << 8 | a) : (a << 8 | b)));
    }
    return Utf16ToUtf8(u);
  }
  return bytes;
}

// The characters of a string token: quoted parts with doubled quotes made single, #nn characters as UTF-8.
std::string stringValue(std::string_view s) {
  std::string out;
  size_t p = 0;
  while (p < s.size()) {
    if (s[p] == '\'') {
      for (++p; p < s.size(); ++p) {
        if (s[p] == '\'') {
          if (p + 1 < s.size() && s[p + 1] == '\'') {
            out.push_back('\'');
            ++p;
            continue;
          }
          ++p;
          break;
        }
        out.push_back(s[p]);
      }
    } else if (s[p] == '#') {
      std::u16string one = pse::Tokenizer::stringValue(s.substr(p, s.find_first_of("'#", p + 1) - p));
      out += Utf16ToUtf8(one);
      p = s.find_first_of("'#", p + 1);
    } else {
      ++p;
    }
  }
  return out;
}

// A line break cannot stand inside a quoted string: it is written as #13 or #10 between quoted parts, which
// the reader and the compiler join again.
std::string quoted(const std::string& value) {
  std::string out;
  bool open = false;
  for (char c : value) {
    if (c == '\r' || c == '\n') {
      if (open)
        out.push_back('\'');
      open = false;
      out += c == '\r' ? "#13" : "#10";
      continue;
    }
    if (!open)
      out.push_back('\'');
    open = true;
    out.push_back(c);
    if (c == '\'')
      out.push_back('\'');
  }
  if (open || out.empty())
    out += open ? "'" : "''";
  return out;
}

// A hint is a line comment: a line break in it (a block comment read over two lines) becomes a blank.
std::string oneLine(std::string hint) {
  for (char& c : hint)
    if (c == '\r' || c == '\n')
      c = ' ';
  return hint;
}

}  // namespace

void TSCOList::LoadFromFile(const std::string& value) {
  std::string bytes;
  std::error_code ec;
  if (std::filesystem::is_regular_file(NativePath(value), ec))
    bytes = FileToString(NativePath(value));
  LoadFromText(bytes);
}

void TSCOList::LoadFromText(const std::string& bytes) {
  Clear();
  const std::vector<std::string> lines = SplitLines(decodeText(bytes));
  if (lines.empty())
    return;
  size_t k = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (LowerCase(Trim(lines[i])).starts_with("const")) {
      k = i;
      break;
    }
  }
  std::string text = lines[k].size() > 5 ? lines[k].substr(5) : std::string();
  for (size_t i = k + 1; i < lines.size(); ++i) {
    if (!text.empty())
      text += "\r\n";
    text += Trim(lines[i]);
  }

  std::string name, value;
  int current = -1;  // the option that a comment on its own line may give a hint to
  int comments = 0;
  pse::Tokenizer tok(text, true);
  for (pse::Token t = tok.next(); t.kind != pse::Tok::Eof; t = tok.next()) {
    std::string_view s = tok.text(t);
    switch (t.kind) {
      case pse::Tok::Identifier:
        name = std::string(s);
        value.clear();
        break;
      case pse::Tok::String:
        value = stringValue(s);
        break;
      case pse::Tok::Semicolon: {
        TSCOption o;
        o.OptionName = name;
        o.OptionValue = value;
        Add(o);
        current = Count() - 1;
        comments = 0;
        break;
      }
      case pse::Tok::Comment:
        if (comments == 0 && current >= 0) {
          size_t slashes = s.find("//");
          GetItem(current).OptionHint =
              std::string(slashes == std::string_view::npos ? s : s.substr(slashes + 2));
        }
        ++comments;
        break;
      case pse::Tok::WhiteSpace:
        if (s.find('\r') != std::string_view::npos)
          current = -1;
        break;
      default:
        break;
    }
  }
}

std::string TSCOList::GetText() const {
  if (items_.empty())
    return {};
  std::string out = "const\r\n";
  for (const TSCOption& o : items_) {
    out += "  " + o.OptionName + " = " + quoted(o.OptionValue) + ";";
    if (!o.OptionHint.empty())
      out += " //" + oneLine(o.OptionHint);
    out += "\r\n";
  }
  return out;
}

void TSCOList::SaveToFile(const std::string& value) const {
  StringToFile(GetText(), NativePath(value));
}

void TSCOList::Merge(const TSCOList& value) {
  for (const TSCOption& o : value.items_)
    if (IndexOfName(o.OptionName) < 0)
      Add(o);
  for (int i = Count() - 1; i >= 0; --i)
    if (value.IndexOfName(items_[static_cast<size_t>(i)].OptionName) < 0)
      Delete(i);
}

int TSCOList::IndexOfName(const std::string& value) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].OptionName == value)
      return static_cast<int>(i);
  return -1;
}

}  // namespace hx
