/*
 * Turns the text form of a component tree into FormObject values, and reads form files that put a
 * few header lines before such text. LoadFormFile passes the raw bytes to ReadFormFile, which
 * decodes them to UTF-8, takes size and caption from the header and hands the rest, under a root
 * line of its own, to ParseFormText. There a Parser descends through object(), property() and
 * value(), which share one read position and one depth counter. Malformed object text ends in a
 * FormTextError, while a header that does not match returns a form before accepted is set.
 */
#include "scripting/forms/formtext.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/util/hexdigit.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"

namespace hx::forms {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name passes through whole without being decoded.
// The casts matter because isalpha and isdigit are undefined for a negative char.
bool isIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentChar(char c) {
  return isIdentStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// A recursive-descent reader over the text; line breaks count only as blanks.
class Parser {
 public:
  // Keeps only a view, so the text must outlive the parser. Names and values are copied out as
  // strings, so the resulting tree does not depend on it.
  explicit Parser(std::string_view text) : s_(text) {}

  // Reads from the keyword through the matching "end", calling itself for nested objects. Which of
  // the three keywords opened the object is checked but not kept in the result.
  FormObject object() {
    Nest nest(*this);
    skipBlanks();
    std::string word = ident();
    if (!SameText(word, "object") && !SameText(word, "inherited") && !SameText(word, "inline"))
      fail(_("\"object\" expected"));
    FormObject obj;
    skipBlanks();
    // The first word is the name only if a colon follows: "object Ok: TButton" gives name Ok and
    // class TButton, while "object TButton" gives the class and leaves the name empty.
    std::string first = ident();
    if (first.empty())
      fail(_("Identifier expected"));
    skipBlanks();
    if (peek() == ':') {
      ++pos_;
      skipBlanks();
      obj.name = first;
      obj.className = ident();
      if (obj.className.empty())
        fail(_("Class name expected"));
    } else {
      obj.className = first;
    }
    skipBlanks();
    if (peek() == '[') {  // the creation order of an inherited child
      ++pos_;
      skipBlanks();
      integerOnly();
      expect(']');
    }
    for (;;) {
      skipBlanks();
      if (atEnd())
        fail(_("\"end\" expected"));
      // Remembered so that a nested object's keyword can be given back: object() expects to read
      // that word itself.
      size_t mark = pos_;
      std::string w = ident();
      if (w.empty())
        fail(_("Property name expected"));
      // Tested before the word is taken as a property name, so "end" and the three object keywords
      // cannot name a property here, in any letter case.
      if (SameText(w, "end"))
        return obj;
      if (SameText(w, "object") || SameText(w, "inherited") || SameText(w, "inline")) {
        pos_ = mark;
        obj.children.push_back(object());
        continue;
      }
      obj.properties.push_back(property(std::move(w)));
    }
  }

  // Must follow object(), which stops right behind its "end" and would leave trailing text
  // unnoticed.
  void finish() {
    skipBlanks();
    if (!atEnd())
      fail(_("Text after the last \"end\""));
  }

 private:
  // Objects, lists and collections nest; a damaged text could nest them until the stack runs out. The forms
  // the designer writes nest a few levels.
  static constexpr int kMaxDepth = 200;
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back here. Level 200 still passes and level 201 fails.
        --p.depth_;
        p.fail(_("Nested too deep"));
      }
    }
    ~Nest() { --p.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;

  bool atEnd() const { return pos_ >= s_.size(); }
  // Gives '\0' at the end, which matches none of the tested characters, so most loops need no end
  // check of their own. A real NUL in the text looks the same; where that matters, atEnd()
  // decides.
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }

  // Counted from the start only when an error is reported, so the reading code need not track
  // lines. CR LF, a lone CR and a lone LF each count as one break.
  int line() const {
    int n = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n' || (s_[i] == '\r' && (i + 1 >= s_.size() || s_[i + 1] != '\n')))
        ++n;
    }
    return n;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw FormTextError(_("Form text, line ") + std::to_string(line()) + ": " + what);
  }

  void skipBlanks() {
    while (!atEnd() && static_cast<unsigned char>(s_[pos_]) <= ' ')
      ++pos_;
  }

  void expect(char c) {
    skipBlanks();
    if (peek() != c)
      fail(std::string("\"") + c + _("\" expected"));
    ++pos_;
  }

  // Returns an empty string and leaves the position alone when no identifier starts here; callers
  // turn that into their own message.
  std::string ident() {
    size_t start = pos_;
    if (!atEnd() && isIdentStart(s_[pos_])) {
      while (!atEnd() && isIdentChar(s_[pos_]))
        ++pos_;
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // A property name may be qualified: Font.Name, Items.Strings.
  std::string dotted(std::string name) {
    // The dot is taken only if an identifier follows directly, so in "Font. Name" the name ends at
    // "Font" and the dot stays unread.
    while (peek() == '.' && pos_ + 1 < s_.size() && isIdentStart(s_[pos_ + 1])) {
      ++pos_;
      name += "." + ident();
    }
    return name;
  }

  FormProperty property(std::string first) {
    FormProperty p;
    p.name = dotted(std::move(first));
    expect('=');
    // The writer starts every value on the line of its name.
    while (peek() == ' ' || peek() == '\t')
      ++pos_;
    // value() skips line breaks itself, so without this check an empty "Caption =" would take the
    // first word of the next line as its value.
    if (atEnd() || peek() == '\r' || peek() == '\n')
      fail(_("Property value expected"));
    p.value = value();
    return p;
  }

  // Used for the bracketed order numbers, whose value the callers drop: the call only makes sure
  // that an integer stands there.
  int64_t integerOnly() {
    FormValue v = number();
    if (v.kind != FormValue::Kind::Integer)
      fail(_("Integer expected"));
    return v.integer;
  }

  // Neither integer path sets v.kind; both rely on the kind a new FormValue starts with, which
  // integerOnly() compares with Integer.
  FormValue number() {
    size_t start = pos_;
    FormValue v;
    if (peek() == '-' || peek() == '+')
      ++pos_;
    if (peek() == '$') {  // the writer never produces it, the platform's reader accepts it
      ++pos_;
      size_t digits = pos_;
      uint64_t n = 0;
      while (HexDigitValue(peek()) >= 0) {
        n = n * 16 + static_cast<uint64_t>(HexDigitValue(peek()));
        ++pos_;
      }
      // At most 16 digits fit 64 bits. The sum is unsigned, so a longer run wraps harmlessly
      // before it is refused here. "$FF" gives 255, "-$10" gives -16, and sixteen F digits give
      // -1.
      if (pos_ == digits || pos_ - digits > 16)
        fail(_("Invalid number"));
      v.integer = static_cast<int64_t>(n);
      if (s_[start] == '-')
        v.integer = -v.integer;
      return v;
    }
    size_t digits = pos_;
    while (std::isdigit(static_cast<unsigned char>(peek())))
      ++pos_;
    bool isFloat = false;
    if (peek() == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
      isFloat = true;
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(peek())))
        ++pos_;
    }
    if (pos_ == digits)
      fail(_("Invalid number"));
    if (peek() == 'e' || peek() == 'E') {
      // An "e" without digits behind it is no exponent, so the position goes back to it; the
      // identifier check further down then refuses a number such as "1e".
      size_t e = pos_++;
      if (peek() == '-' || peek() == '+')
        ++pos_;
      if (!std::isdigit(static_cast<unsigned char>(peek()))) {
        pos_ = e;
      } else {
        isFloat = true;
        while (std::isdigit(static_cast<unsigned char>(peek())))
          ++pos_;
      }
    }
    std::string_view lit = s_.substr(start, pos_ - start);
    // std::from_chars accepts a leading minus but no plus.
    if (!lit.empty() && lit[0] == '+')
      lit.remove_prefix(1);
    // The literal was cut off before this letter, so the conversion never sees it. A suffix makes
    // the number a float even without a fraction: "12c" is stored as 12.0 with suffix 'c'.
    if (peek() == 's' || peek() == 'S' || peek() == 'c' || peek() == 'C' || peek() == 'd' || peek() == 'D') {
      v.floatSuffix = static_cast<char>(std::tolower(static_cast<unsigned char>(peek())));
      isFloat = true;
      ++pos_;
    }
    if (isIdentChar(peek()))
      fail(_("Invalid number"));
    if (isFloat) {
      v.kind = FormValue::Kind::Float;
      auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v.number);
      if (ec != std::errc())
        fail(_("Invalid number"));
    } else {
      // A whole number beyond the int64 range, such as 9223372036854775808, is refused here
      // instead of being cut down.
      auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v.integer);
      if (ec != std::errc())
        fail(_("Invalid number"));
    }
    return v;
  }

  // 'quoted' parts with doubled quotes and #nnn / #$hh character codes, written back to back; a "+" joins
  // the pieces the writer breaks over several lines.
  std::string string() {
    // For example, 'It''s'#13#10 yields It's followed by CR and LF. After a "+" another part must
    // come, or the string is refused.
    std::string out;
    for (;;) {
      bool any = false;
      while (peek() == '\'' || peek() == '#') {
        any = true;
        if (peek() == '\'') {
          ++pos_;
          for (;;) {
            if (atEnd() || peek() == '\r' || peek() == '\n')
              fail(_("Unterminated string"));
            char c = s_[pos_++];
            if (c == '\'') {
              // A single quote closes the part; of a doubled one the second is skipped and one
              // goes into the text.
              if (peek() != '\'')
                break;
              ++pos_;
            }
            out.push_back(c);
          }
        } else {
          ++pos_;
          uint32_t code = 0;
          size_t digits;
          if (peek() == '$') {
            ++pos_;
            digits = pos_;
            // Stopping once the code exceeds the last Unicode code point keeps it far below the
            // uint32_t limit, however many digits follow; the check after the loops then refuses
            // it.
            while (HexDigitValue(peek()) >= 0 && code <= 0x10FFFF)
              code = code * 16 + static_cast<uint32_t>(HexDigitValue(s_[pos_++]));
          } else {
            digits = pos_;
            while (std::isdigit(static_cast<unsigned char>(peek())) && code <= 0x10FFFF)
              code = code * 10 + static_cast<uint32_t>(s_[pos_++] - '0');
          }
          if (pos_ == digits || code > 0x10FFFF)
            fail(_("Invalid character code"));
          AppendUtf8(out, static_cast<char32_t>(code));
        }
      }
      if (!any)
        fail(_("String expected"));
      // Looking for a "+" crosses line breaks, so the position is put back when none follows.
      size_t mark = pos_;
      skipBlanks();
      if (peek() != '+') {
        pos_ = mark;
        return out;
      }
      ++pos_;
      skipBlanks();
    }
  }

  // The first character alone decides the kind. Lists and collections come back here for their
  // contents, and each such call uses one level of the depth shared with object().
  FormValue value() {
    Nest nest(*this);
    skipBlanks();
    FormValue v;
    char c = peek();
    if (c == '\'' || c == '#') {
      v.kind = FormValue::Kind::String;
      v.text = string();
    } else if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      v = number();
    } else if (isIdentStart(c)) {
      v.kind = FormValue::Kind::Identifier;
      v.text = dotted(ident());
    } else if (c == '[') {
      ++pos_;
      v.kind = FormValue::Kind::Set;
      skipBlanks();
      // The empty set needs its own exit, as the loop demands an element first; for the same
      // reason "[a,]" is refused.
      if (peek() == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        skipBlanks();
        std::string e = ident();
        if (e.empty())
          fail(_("Set element expected"));
        v.set.push_back(std::move(e));
        skipBlanks();
        if (peek() == ']') {
          ++pos_;
          break;
        }
        expect(',');
      }
    } else if (c == '(') {
      ++pos_;
      v.kind = FormValue::Kind::List;
      for (;;) {
        skipBlanks();
        if (atEnd())
          fail(_("\")\" expected"));
        if (peek() == ')') {
          ++pos_;
          break;
        }
        // Elements are separated by blanks alone and may be of different kinds, lists included; a
        // comma is refused as no value.
        v.list.push_back(value());
      }
    } else if (c == '{') {
      ++pos_;
      v.kind = FormValue::Kind::Binary;
      // Holds the first digit of a pair, or -1 between pairs. Blanks may fall anywhere, even
      // inside a pair: "4 1" still makes the byte 0x41. A digit left over at the brace is an
      // error.
      int high = -1;
      for (;;) {
        skipBlanks();
        if (atEnd())
          fail(_("\"}\" expected"));
        if (peek() == '}') {
          ++pos_;
          break;
        }
        int d = HexDigitValue(s_[pos_]);
        if (d < 0)
          fail(_("Invalid binary data"));
        ++pos_;
        if (high < 0) {
          high = d;
        } else {
          v.text.push_back(static_cast<char>(high * 16 + d));
          high = -1;
        }
      }
      if (high >= 0)
        fail(_("Invalid binary data"));
    } else if (c == '<') {
      ++pos_;
      v.kind = FormValue::Kind::Collection;
      for (;;) {
        skipBlanks();
        if (peek() == '>') {
          ++pos_;
          break;
        }
        // No end check is needed in this loop: at the end of the text ident() returns an empty
        // word, which fails here.
        if (!SameText(ident(), "item"))
          fail(_("\"item\" expected"));
        skipBlanks();
        if (peek() == '[') {  // an item's order value
          ++pos_;
          skipBlanks();
          integerOnly();
          expect(']');
        }
        std::vector<FormProperty> props;
        for (;;) {
          skipBlanks();
          std::string w = ident();
          if (w.empty())
            fail(_("\"end\" expected"));
          if (SameText(w, "end"))
            break;
          props.push_back(property(std::move(w)));
        }
        v.items.push_back(std::move(props));
      }
    } else {
      fail(_("Property value expected"));
    }
    return v;
  }
};

const std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The byte order mark selects the decoding; without one the bytes pass unchanged. In UTF-16, FF FE
// 41 00 gives U+0041, and an odd last byte is dropped.
std::string decodeFile(const std::string& bytes) {
  if (bytes.starts_with(kUtf8Bom))
    return bytes.substr(kUtf8Bom.size());
  bool le = bytes.starts_with("\xFF\xFE");
  if (le || bytes.starts_with("\xFE\xFF")) {
    std::u16string u;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      u.push_back(static_cast<char16_t>(le ? (b << 8 | a) : (a << 8 | b)));
    }
    return Utf16ToUtf8(u);
  }
  return bytes;
}

// The header's numbers: optional blanks and sign, decimal or hex; none outside the int range.
std::optional<int> headerNumber(const std::string& text) {
  int64_t v = 0;
  if (!ParseIniInteger(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

// Ignores case and takes the first match if a name occurs twice. A qualified name must be given
// whole, as "Font.Name". The pointer leads into properties and dies when that vector changes; null
// means not found.
const FormValue* FormObject::Find(std::string_view property) const {
  for (const FormProperty& p : properties) {
    if (SameText(p.name, property))
      return &p.value;
  }
  return nullptr;
}

FormObject ParseFormText(std::string_view text) {
  Parser p(text);
  FormObject obj = p.object();
  p.finish();
  return obj;
}

// Layout by line index: 0 the signature, 1 the count n, 2 to n+1 the key lines, then the design
// panel with its controls. The root set first stays in place on every early return; broken object
// text throws instead.
FormFile ReadFormFile(const std::string& bytes) {
  FormFile form;
  form.root.name = "Designer";
  form.root.className = "TForm";
  std::vector<std::string> lines = SplitLines(decodeFile(bytes));
  if (lines.size() < 2 || lines[0] != "HARLIXFORM")
    return form;
  // A count that is no number reads 0; a negative one too, as there cannot be fewer than no key lines.
  const size_t n = static_cast<size_t>(std::max(0, headerNumber(lines[1]).value_or(0)));
  if (lines.size() < n + 2)
    return form;
  form.accepted = true;
  for (size_t i = 2; i < n + 2; ++i) {
    const std::string& line = lines[i];
    // Only the first three letters count, so "Width=640" is read as "wid". The split is at the
    // first "=", which lets a caption contain more of them; a line without one is its own value.
    const std::string key = LowerCase(line.substr(0, 3));
    const size_t eq = line.find('=');
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    if (key == "nam")
      form.name = value;
    else if (key == "cap")
      form.caption = value;
    else if (key == "wid")
      form.width = headerNumber(value).value_or(300);
    else if (key == "hei")
      form.height = headerNumber(value).value_or(300);
    else if (key == "dpi")
      form.dpi = headerNumber(value);
  }

  // The design panel's own lines go: the components follow from the first nested "object" on. A form
  // without controls has none, and then there is nothing more to read.
  size_t first = n + 3;
  // The search starts behind line n+2, so an "object" on that line is not taken for a control. It
  // is case-sensitive and finds the word anywhere in a line.
  while (first < lines.size() && lines[first].find("object") == std::string::npos)
    ++first;
  if (first >= lines.size())
    return form;
  // Stands in for the panel's skipped opening, so that the panel's own "end" at the bottom of the
  // file closes this root. Line numbers in errors count from this line, not from the top of the
  // file.
  std::string text = "object Designer: TForm\r\n";
  for (size_t i = first; i < lines.size(); ++i) {
    std::string line = lines[i];
    // Pictures saved under the older PNG class name load under the current one.
    for (size_t at = line.find(" 0A54504E474F626A656374"); at != std::string::npos;
         at = line.find(" 0A54504E474F626A656374", at))
      line.replace(at, 23, " 0954506E67496D616765"), at += 21;
    text += line;
    text += "\r\n";
  }
  form.root = ParseFormText(text);
  return form;
}

FormFile LoadFormFile(const std::string& path) {
  // Binary mode keeps line ends and UTF-16 bytes as they are on disk, which decodeFile needs.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw FormTextError(_("Cannot open the form file ") + path);
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only a real read error throws. An empty file gets through and comes back from ReadFormFile as
  // not matching the header.
  if (in.bad())
    throw FormTextError(_("Cannot read the form file ") + path);
  return ReadFormFile(buf.str());
}

}  // namespace hx::forms
