/*
 * Reads XML into a tree of script-visible elements and writes that tree back as text. Loading
 * settles the encoding, lets pugixml parse the bytes, and has Reader build a detached Parsed,
 * which takeContent copies into the document only once the whole text is accepted, so a refused
 * text leaves the old content in place. Saving walks the prolog and root recursively through
 * writeElem, which refuses names its own reader would not take back. Lists own their elements,
 * while references upward are links that are cleared when their target dies. Depth is held to
 * kMaxDepth by the reader and by each list insertion, which keeps the recursive routines bounded.
 * Failures are raised through xmlError.
 */
#include "scripting/engine/xml/simplexml.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "core/util/delphifmt.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/value.h"

namespace pse::xml {

// Does not return: callers test a condition, call this and go straight on as if the condition
// held.
void xmlError(const std::string& message) {
  throw NativeException("EJclSimpleXMLError", message);
}

namespace {
// Set once at start-up, read by loads on any thread.
std::atomic<CharsetDecoder> charsetDecoder{nullptr};
}  // namespace

// One decoder serves the whole process. While it is null, a declared character set beyond those
// readingOf handles itself is an error.
void SetCharsetDecoder(CharsetDecoder decoder) {
  charsetDecoder.store(decoder);
}

// ---- links and lifetimes

void LinkBase::set(XmlObject* target) {
  if (target == target_)
    return;
  // Leaves the old target's set before joining the new one's. A link must sit in links_ of exactly
  // the object it points to, or that object's destructor would miss it and leave it dangling.
  if (target_)
    target_->links_.erase(this);
  target_ = target;
  if (target_)
    target_->links_.insert(this);
}

XmlObject::~XmlObject() {
  // Clears target_ directly and not through set(nullptr), which would erase from links_ while this
  // loop is walking it.
  for (LinkBase* l : links_)
    l->target_ = nullptr;
  // Scripts that still hold this object get a run-time error on their next use.
  objectDestroyed(this);
}

namespace {

// Written after each line. On reading, pugixml's default options turn it into a single "\n", which
// is why layoutTrimmed looks for "\n" alone.
const char* const kEol = "\r\n";

// "ns:name" into its parts. A name that starts with its colon (":" or ":x", which the reader takes) has no
// prefix: split, ":" would be written as an empty name that no reader takes back.
void splitName(const std::string& full, std::string& ns, std::string& name) {
  // Only the first colon splits: "a:b:c" gives the prefix "a" and the name "b:c".
  const size_t colon = full.find(':');
  if (colon == std::string::npos || colon == 0) {
    ns.clear();
    name = full;
  } else {
    ns = full.substr(0, colon);
    name = full.substr(colon + 1);
  }
}

// Goes through UTF-16 to reuse utf16ToUtf8. The caller has already excluded zero, surrogates and
// values past U+10FFFF.
void appendCodePoint(std::string& out, std::uint32_t cp) {
  std::u16string u;
  if (cp >= 0x10000) {
    // A surrogate pair carries the 20 bits left after the subtraction. U+1F600 leaves 0xF600: the
    // upper ten bits are 0x3D, giving 0xD83D, and the lower ten are 0x200, giving 0xDE00.
    cp -= 0x10000;
    u += static_cast<char16_t>(0xD800 + (cp >> 10));
    u += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    u += static_cast<char16_t>(cp);
  }
  out += utf16ToUtf8(u);
}

// The entity of one of the five characters XML predefines; nullptr for any other.
const char* predefinedEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

// Text for element content (attr false) or an attribute value in double quotes (attr true).
std::string encodeText(const std::string& s, bool attr) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Unsigned, so that the bytes of multi-byte UTF-8 characters do not compare as below 0x20 and
    // get escaped one by one.
    const auto c = static_cast<unsigned char>(ch);
    // Control characters become numeric references where a parser would alter the raw byte: a
    // carriage return would be read as a line feed, and a tab or line feed in an attribute as a
    // space. A tab in an attribute is therefore written "&#9;", while in element content it stays
    // as it is.
    if (const char* e = predefinedEntity(ch))
      out += e;
    else if (c == '\r' || (c < 0x20 && (attr || (c != '\n' && c != '\t'))))
      out += "&#" + std::to_string(c) + ";";
    else
      out += ch;
  }
  return out;
}

// The code point of UTF-8 text at i, i moved past it; -1 (i past the byte) where no well-formed sequence
// starts.
std::int32_t nextCodePoint(const std::string& s, size_t& i) {
  // The caller guarantees i < s.size(). The index moves even when the byte is bad, so a loop over
  // the text makes progress.
  const auto lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80)
    return lead;
  // The number of continuation bytes that the lead byte announces. A stray continuation byte (0x80
  // to 0xBF) gives 0 and is refused next, together with sequences cut off by the end of the text.
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (more == 0 || lead > 0xF4 || i + static_cast<size_t>(more) > s.size())
    return -1;
  // The mask drops the length bits of the lead byte. For C3 A9, more is 1, the mask is 0x1F and cp
  // starts as 3; the loop then makes it (3 << 6) | 0x29 = 0xE9.
  std::int32_t cp = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80)
      return -1;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  // The least code point that needs each length. A smaller result is an overlong form: C0 80
  // decodes to 0, below 0x80, and is refused.
  static const std::int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  return cp;
}

// Both ends of a range belong to it. The -1 that nextCodePoint gives for malformed UTF-8 lies in
// none of the ranges used here, so such names fail without a test of their own.
bool inRanges(std::int32_t c, std::initializer_list<std::pair<std::int32_t, std::int32_t>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// XML's Name: what a reader takes as the name of an element or attribute.
bool validName(const std::string& name) {
  // clang-format off
  static const std::initializer_list<std::pair<std::int32_t, std::int32_t>> kStart = {
      {':', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF},
      {0x370, 0x37D}, {0x37F, 0x1FFF}, {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
      {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
  // Characters allowed after the first position only: "a1" is a name, "1a" is not.
  static const std::initializer_list<std::pair<std::int32_t, std::int32_t>> kMore = {
      {'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};
  // clang-format on
  if (name.empty())
    return false;
  // nextCodePoint advances i, so the loop has no step of its own, and whether this is the first
  // character must be noted before the call.
  for (size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    const std::int32_t c = nextCodePoint(name, i);
    if (!inRanges(c, kStart) && (first || !inRanges(c, kMore)))
      return false;
  }
  return true;
}

// A name no reader takes would make the whole document unreadable: refused before anything is written.
void checkName(const std::string& name, const std::string& fullName, const char* what) {
  // The local part is tested separately because a full name such as "ns:" would pass validName:
  // the colon counts as a name character.
  if (name.empty() || !validName(fullName))
    xmlError(std::string("Cannot write the ") + what + " \"" + fullName + "\": not a valid XML name");
}

std::string attributes(const TJclSimpleXMLElem& e) {
  std::string out;
  // Asked first because Properties() creates the list when there is none, and writing an element
  // should not change it.
  if (!e.HasProperties())
    return out;
  auto& props = const_cast<TJclSimpleXMLElem&>(e).Properties();
  for (int i = 0; i < props.Count(); ++i) {
    const TJclSimpleXMLProp* p = props.Item(i);
    checkName(p->Name, p->FullName(), "attribute");
    out += " " + p->FullName() + "=\"" + encodeText(p->Value, true) + "\"";
  }
  return out;
}

std::string commentText(std::string s) {
  // "--" may not stand inside a comment. The search starts again from the front after each change,
  // since a run of dashes needs several: "---" becomes "- --" and then "- - -". The added blanks
  // stay in the text when it is read back.
  for (size_t at; (at = s.find("--")) != std::string::npos;)
    s.replace(at, 2, "- -");
  // A final dash would join the closing mark and form "--->".
  if (!s.empty() && s.back() == '-')
    s += ' ';
  return s;
}

std::string cdataText(std::string s) {
  // Ends the section between "]]" and ">" and opens another for the rest. The replacement is 15
  // characters long and contains "]]>" itself, so the search must resume behind it or it would
  // never finish. Read back, "a]]>b" arrives as two CData children, "a]]" and ">b".
  for (size_t at = 0; (at = s.find("]]>", at)) != std::string::npos; at += 15)
    s.replace(at, 3, "]]]]><![CDATA[>");
  return s;
}

// Appends one element and, by recursion, all below it. An exception for a bad name can leave out
// half written, so callers use the text only after a normal return.
void writeElem(std::string& out, const TJclSimpleXMLElem& e, int level, const std::string& indent) {
  std::string pad;
  for (int i = 0; i < level; ++i)
    pad += indent;
  switch (e.Kind()) {
    case ElemKind::Comment:
      out += pad + "<!--" + commentText(e.Value) + "-->" + kEol;
      return;
    case ElemKind::CData:
      out += pad + "<![CDATA[" + cdataText(e.Value) + "]]>" + kEol;
      return;
    case ElemKind::Text:
      out += pad + encodeText(e.Value, false) + kEol;
      return;
    case ElemKind::DocType:
      out += pad + "<!DOCTYPE " + e.Value + ">" + kEol;
      return;
    case ElemKind::Sheet:
      out += pad + "<?xml-stylesheet" + attributes(e) + "?>" + kEol;
      return;
    case ElemKind::MSOApplication:
      out += pad + "<?mso-application" + attributes(e) + "?>" + kEol;
      return;
    case ElemKind::Header:
      return;  // the declaration is written by the document
    case ElemKind::Classic:
      break;
  }
  // Checked before the element's own tag is written. Attribute names are checked in attributes(),
  // child names when the recursion reaches them.
  checkName(e.Name, e.FullName(), "element");
  out += pad + "<" + e.FullName() + attributes(e);
  // Without children, the element stays on one line and its value gets no white space around it,
  // so nothing has to be trimmed on reading.
  if (!e.HasItems()) {
    if (e.Value.empty())
      out += std::string("/>") + kEol;
    else
      out += ">" + encodeText(e.Value, false) + "</" + e.FullName() + ">" + kEol;
    return;
  }
  // Beside children, the value is followed by a line break and the indentation of the next line.
  // layoutTrimmed takes these off again, so a change to the layout here must be matched there.
  out += ">" + encodeText(e.Value, false) + kEol;
  auto& items = const_cast<TJclSimpleXMLElem&>(e).Items();
  for (int i = 0; i < items.Count(); ++i)
    writeElem(out, *items.Item(i), level + 1, indent);
  out += pad + "</" + e.FullName() + ">" + kEol;
}

// ---- reading

struct Parsed {
  // Holds a parse result apart from any document. The elements get their document link only when
  // the prolog adopts them.
  std::vector<std::unique_ptr<TJclSimpleXMLElem>> prolog;
  // Null only when the text was blank; any other text without a root raises an error in parse.
  std::unique_ptr<TJclSimpleXMLElem> root;
};

// Pseudo-attributes of a processing instruction: name="value" or name='value'.
void readPseudoAttributes(const std::string& text, TJclSimpleXMLElem& e) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    const size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    const std::string name = text.substr(nameStart, i - nameStart);
    // Takes any mix of blanks and equals signs between name and value, so name = "x" is read like
    // name="x".
    while (i < text.size() && (text[i] == '=' || std::isspace(static_cast<unsigned char>(text[i]))))
      ++i;
    // A name the writer would refuse ends the list as any malformed pseudo-attribute does, so that what
    // loaded can be saved again.
    std::string ns, local;
    splitName(name, ns, local);
    // The normal end of the text also leaves here, with an empty name. Attributes added before a
    // malformed one are kept.
    if (local.empty() || !validName(name) || i >= text.size() || (text[i] != '"' && text[i] != '\''))
      return;
    const char quote = text[i++];
    const size_t end = text.find(quote, i);
    if (end == std::string::npos)
      return;
    // pugixml hands over the content of a processing instruction undecoded, unlike real attribute
    // values, so the entities are resolved here.
    e.Properties().Add(name, SimpleXMLDecode(text.substr(i, end - i), false));
    i = end + 1;
  }
}

// Lives for one parse. It refers to the document through a link and not a plain pointer, so that
// fire can tell when an event handler has destroyed it. The indentation is copied at the start,
// which keeps trimming consistent even if a handler changes IndentString.
struct Reader {
  explicit Reader(TJclSimpleXML* d) {
    doc = d;
    if (d)
      indent = d->IndentString;
  }
  Link<TJclSimpleXML> doc;  // for its events; nullptr when none
  std::string indent = "  ";

  // Text beside child elements without the line break and indentation the writer put around it (at the
  // level of the element's children, or of the element itself after its last child), so that a document
  // saved and read again keeps its values. Other white space is the text's own and stays.
  std::string layoutTrimmed(const pugi::xml_node& text, int depth) const {
    std::string v = text.value();
    auto pad = [&](int level) {
      std::string p = "\n";
      for (int i = 0; i < level; ++i)
        p += indent;
      return p;
    };
    // With a sibling in front, the writer put this text on a line of its own. At depth 1 with two
    // blanks of indentation, a last child read as "\n  hello\n" loses "\n  " here and "\n" below,
    // leaving "hello".
    if (text.previous_sibling()) {
      const std::string lead = pad(depth);
      if (v.rfind(lead, 0) == 0)
        v.erase(0, lead.size());
    }
    // The last child is followed by its parent's closing tag, which stands one level further out.
    const std::string trail = text.next_sibling() ? pad(depth) : pad(depth - 1);
    // Text that is an only child is left untouched. The length is tested against what remains
    // after the leading part was removed.
    if ((text.previous_sibling() || text.next_sibling()) && v.size() >= trail.size() &&
        v.compare(v.size() - trail.size(), trail.size(), trail) == 0)
      v.erase(v.size() - trail.size());
    return v;
  }

  void fire(const ScriptMethod& m, std::initializer_list<Value> args) const;

  void element(const pugi::xml_node& n, TJclSimpleXMLElem& e, int depth) const {
    // The root counts as depth 1 here, while Depth() gives 0 for it, so this test and the one in
    // TJclSimpleXMLElems::Insert allow the same number of levels.
    if (depth > kMaxDepth)
      xmlError("XML nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    // Comes before the event, which passes the local name. Attributes and children are not read
    // yet when OnTagParsed runs.
    splitName(n.name(), e.NameSpace, e.Name);
    if (doc)
      fire(doc->OnTagParsed, {Value::Str(e.Name)});
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      // pugixml has already decoded the value. Two attributes of the same name are both kept, in
      // their order.
      TJclSimpleXMLProp* p = e.Properties().Add("", a.value());
      splitName(a.name(), p->NameSpace, p->Name);
    }
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      switch (c.type()) {
        case pugi::node_pcdata:
          // Only text ahead of every child becomes Value; later text becomes a Text child so its
          // position survives. <a>x<b/>y</a> gives the value "x" and the children b and "y".
          // OnValueParsed fires for the value alone.
          if (!e.HasItems() && e.Value.empty()) {
            e.Value = layoutTrimmed(c, depth);
            if (doc)
              fire(doc->OnValueParsed, {Value::Str(e.Name), Value::Str(e.Value)});
          } else {
            e.Items().Insert(ElemKind::Text, "")->Value = layoutTrimmed(c, depth);
          }
          break;
        case pugi::node_cdata:
          e.Items().Insert(ElemKind::CData, "")->Value = c.value();
          break;
        case pugi::node_comment:
          e.Items().Insert(ElemKind::Comment, "")->Value = c.value();
          break;
        case pugi::node_element:
          // The child is put into its parent before its content is read, so it is already linked
          // upward while its own children are inserted.
          element(c, *e.Items().Insert(ElemKind::Classic, ""), depth + 1);
          break;
        default:
          break;  // other processing instructions
      }
    }
  }

  Parsed parse(const std::string& bytes, pugi::xml_encoding encoding) const {
    if (bytes.size() > kMaxDocumentBytes)
      xmlError("XML document too large (more than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)");
    Parsed out;
    // Blank text is no error: it gives an empty Parsed, without events. Loading it empties a
    // document, while an element's LoadFromString refuses it.
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos)
      return out;
    if (doc)
      fire(doc->OnLoadProgress, {Value::Int(0), Value::Int(static_cast<std::int64_t>(bytes.size()))});
    pugi::xml_document d;
    // Fragment mode lets text beside the root and a missing root through pugixml, so that the
    // checks below report them with their own messages. The single white space option keeps the
    // blank of <a> </a> but drops blanks between child elements.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype |
                             pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single |
                             pugi::parse_fragment;
    pugi::xml_parse_result r = d.load_buffer(bytes.data(), bytes.size(), options, encoding);
    if (!r)
      xmlError(std::string("Invalid XML: ") + r.description() + " at offset " + std::to_string(r.offset));
    for (pugi::xml_node n = d.first_child(); n; n = n.next_sibling()) {
      switch (n.type()) {
        case pugi::node_declaration: {
          auto h = std::make_unique<TJclSimpleXMLElemHeader>(nullptr);
          // A missing version or encoding takes the default given here. The encoding is only
          // recorded: the bytes have been interpreted by now.
          h->Version = n.attribute("version").as_string("1.0");
          h->Encoding = n.attribute("encoding").as_string("UTF-8");
          h->StandAlone = std::string(n.attribute("standalone").as_string()) == "yes";
          out.prolog.push_back(std::move(h));
          break;
        }
        case pugi::node_doctype: {
          auto t = NewElem(ElemKind::DocType, nullptr);
          t->Value = n.value();
          out.prolog.push_back(std::move(t));
          break;
        }
        case pugi::node_comment: {
          auto t = NewElem(ElemKind::Comment, nullptr);
          t->Value = n.value();
          out.prolog.push_back(std::move(t));
          break;
        }
        case pugi::node_pi: {
          const std::string name = n.name();
          // Other processing instructions are dropped, here as inside elements, and so do not
          // appear in a saved document.
          if (name != "xml-stylesheet" && name != "mso-application")
            break;
          auto t = NewElem(name == "xml-stylesheet" ? ElemKind::Sheet : ElemKind::MSOApplication, nullptr);
          t->Name = name;
          readPseudoAttributes(n.value(), *t);
          out.prolog.push_back(std::move(t));
          break;
        }
        case pugi::node_element:
          if (out.root)
            xmlError("Invalid XML: more than one root element");
          out.root = NewElem(ElemKind::Classic, nullptr);
          element(n, *out.root, 1);
          break;
        case pugi::node_pcdata:
          // White space between top-level nodes is normal layout; anything else falls through to
          // the error.
          if (std::string(n.value()).find_first_not_of(" \t\r\n") == std::string::npos)
            break;
          [[fallthrough]];
        case pugi::node_cdata:
          // Read as a fragment, so that text beside the root element shows: XML allows it no more than a
          // second root element.
          xmlError("Invalid XML: text outside the root element");
        default:
          break;
      }
    }
    // Reached by text that has, for example, only a declaration or comments.
    if (!out.root)
      xmlError("Invalid XML: no root element");
    if (doc)
      fire(doc->OnLoadProgress, {Value::Int(static_cast<std::int64_t>(bytes.size())),
                                 Value::Int(static_cast<std::int64_t>(bytes.size()))});
    return out;
  }
};

// Calls a script handler with the document as first argument, followed by args. While a handler
// runs, inEvent suppresses further events of the same document, so a handler that loads into it
// again does not call itself.
void Reader::fire(const ScriptMethod& m, std::initializer_list<Value> args) const {
  TJclSimpleXML* d = doc.get();
  if (!d || !m.assigned() || d->inEvent)
    return;
  // The handler may free the document, and the event with it.
  const ScriptMethod handler = m;
  std::vector<Value> all{Value::Object(d, d->eventClass)};
  all.insert(all.end(), args.begin(), args.end());
  d->inEvent = true;
  try {
    handler.invoke(all);
  } catch (...) {
    // From the call on, only the link may be asked about the document: d may point to a destroyed
    // object.
    if (doc)
      doc->inEvent = false;
    throw;
  }
  // The load has to stop here, because takeContent would otherwise write into the destroyed
  // document.
  if (!doc)
    xmlError("The document was freed by its own event handler");
  doc->inEvent = false;
}

bool hasBom16(const std::string& bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// A byte-order mark, or a zero byte where UTF-16 or UTF-32 puts one in "<?": text pugixml recognises itself,
// where no 8-bit declaration can apply.
bool unicodeStart(const std::string& bytes) {
  if (hasBom16(bytes) || bytes.rfind("\xEF\xBB\xBF", 0) == 0)
    return true;
  // "<?" is 3C 00 3F 00 in little-endian UTF-16, and the other wide forms also have a zero among
  // the first four bytes. Without any zero, find returns npos, which is not below 4.
  return bytes.find('\0') < 4;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by the XML declaration at the start of 8-bit text; empty when there is none.
std::string declaredEncoding(const std::string& bytes) {
  // The white space after "<?xml" is required, as "<?xml-stylesheet" would pass for a declaration
  // otherwise.
  if (bytes.rfind("<?xml", 0) != 0 || bytes.size() < 6 || !isSpace(bytes[5]))
    return "";
  const std::string decl = bytes.substr(0, bytes.find("?>"));
  // The word may also occur inside another value, so each occurrence is tried until one follows
  // white space and has an equals sign and a closed quoted value after it.
  for (size_t at = decl.find("encoding"); at != std::string::npos; at = decl.find("encoding", at + 1)) {
    // The index cannot go below zero, since decl starts with "<?xml".
    if (!isSpace(decl[at - 1]))
      continue;
    size_t i = at + 8;
    while (i < decl.size() && isSpace(decl[i]))
      ++i;
    if (i >= decl.size() || decl[i] != '=')
      continue;
    ++i;
    while (i < decl.size() && isSpace(decl[i]))
      ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
      continue;
    const size_t close = decl.find(decl[i], i + 1);
    if (close != std::string::npos)
      return decl.substr(i + 1, close - i - 1);
  }
  return "";
}

std::string upper(std::string s) {
  // The cast matters: std::toupper is undefined for negative values, which bytes from 0x80 up
  // would give where char is signed.
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool namesUtf8(const std::string& name) {
  const std::string n = upper(name);
  return n == "UTF-8" || n == "UTF8";
}

// The name as XML allows it ([A-Za-z][A-Za-z0-9._-]*): nothing else reaches the converter.
bool validEncodingName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

// How to read the bytes: pugixml's encoding for them, or, for a set pugixml does not know, UTF-8 after the
// bytes were converted into `decoded` (isDecoded set).
pugi::xml_encoding readingOf(const std::string& bytes, TJclStringEncoding encoding, std::string& decoded,
                             bool& isDecoded) {
  isDecoded = false;
  // The caller's choice of UTF-16 overrides the declaration. A byte-order mark still decides if
  // there is one; without it the bytes are taken as little-endian.
  if (encoding == seUTF16)
    return hasBom16(bytes) || bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? pugi::encoding_auto
                                                                  : pugi::encoding_utf16_le;
  // Must come before the declaration is searched, which only works on 8-bit text.
  if (unicodeStart(bytes))
    return pugi::encoding_auto;
  const std::string name = declaredEncoding(bytes);
  const std::string n = upper(name);
  // UTF-8 and what it contains, and the Unicode sets that 8-bit text without a mark cannot be in: read as
  // UTF-8, as they always were.
  if (name.empty() || namesUtf8(name) || n == "US-ASCII" || n == "ASCII" || n.rfind("UTF-16", 0) == 0 ||
      n.rfind("UTF-32", 0) == 0 || n.rfind("UCS-", 0) == 0 || n == "UNICODE")
    return pugi::encoding_utf8;
  if (n == "ISO-8859-1" || n == "LATIN1")
    return pugi::encoding_latin1;  // pugixml's own
  // Loaded once, so that the null test and the call below use the same pointer.
  const CharsetDecoder decoder = charsetDecoder.load();
  // The order matters: the name is checked first, then that a decoder is set, and only then is it
  // called. A decoder that returns false ends in the same error as an unknown name.
  if (!validEncodingName(name) || !decoder || !decoder(bytes, name, decoded))
    xmlError("Unknown character encoding \"" + name + "\" in the XML declaration");
  isDecoded = true;
  return pugi::encoding_utf8;
}

// The same root and prolog objects take the new content, so references that scripts hold stay valid.
void takeContent(TJclSimpleXML& doc, Parsed p) {
  TJclSimpleXMLElemClassic& root = doc.Root();
  // Name, prefix and value are emptied separately because Clear removes only children and
  // attributes. With a blank text there is no new root, and the document's root stays nameless and
  // empty.
  root.Clear();
  root.Name.clear();
  root.NameSpace.clear();
  root.Value.clear();
  if (p.root)
    root.Assign(*p.root);
  doc.Prolog().Clear();
  // Prolog elements are moved in, not copied, so the previous ones are gone after the Clear above.
  for (auto& e : p.prolog)
    doc.Prolog().Adopt(std::move(e));
}

std::string readFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::error_code ec;
  // A folder opens as a stream on Linux, of no size anyone can read.
  if (!in || std::filesystem::is_directory(fileName, ec))
    xmlError("Cannot open file " + fileName);
  in.seekg(0, std::ios::end);
  // Gives -1 where the size cannot be told; the max below turns that into an empty text. The limit
  // is tested before memory of that size is requested.
  const std::streamoff size = in.tellg();
  if (size > static_cast<std::streamoff>(kMaxDocumentBytes))
    xmlError("XML document too large (more than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)");
  in.seekg(0);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(size, 0)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace

// ---- attributes

TJclSimpleXML* TJclSimpleXMLProp::GetSimpleXML() const {
  // Climbs from the attribute to its list, the owning element and then the document; null where a
  // step is missing.
  return Parent && Parent->Parent ? Parent->Parent->SimpleXML() : nullptr;
}

TJclSimpleXMLProp* TJclSimpleXMLProps::Item(int index) const {
  if (index < 0 || index >= Count())
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

TJclSimpleXMLProp* TJclSimpleXMLProps::ItemNamed(const std::string& name) const {
  // Matches the local or the full name, and the first match in list order wins: "x" also finds
  // "a:x".
  for (const auto& p : items_)
    if (p->Name == name || p->FullName() == name)
      return p.get();
  return nullptr;
}

TJclSimpleXMLProp* TJclSimpleXMLProps::Add(const std::string& name, const std::string& value) {
  return Insert(Count(), name, value);
}

TJclSimpleXMLProp* TJclSimpleXMLProps::Insert(int index, const std::string& name, const std::string& value) {
  // An index equal to Count() is allowed and appends. Nothing looks for an existing attribute of
  // the same name, so duplicates are possible.
  if (index < 0 || index > Count())
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  auto p = std::make_unique<TJclSimpleXMLProp>(this);
  splitName(name, p->NameSpace, p->Name);
  p->Value = value;
  return items_.insert(items_.begin() + index, std::move(p))->get();
}

void TJclSimpleXMLProps::Delete(int index) {
  // Called only for its bounds check, which raises the error before erase could get a bad
  // position.
  Item(index);
  items_.erase(items_.begin() + index);
}

void TJclSimpleXMLProps::Delete(const std::string& name) {
  // Removes just the first match; a name that is not there is no error.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Name == name || items_[i]->FullName() == name) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void TJclSimpleXMLProps::Clear() {
  items_.clear();
}

std::string TJclSimpleXMLProps::Value(const std::string& name, const std::string& def) const {
  // The default stands in for a missing attribute only; one that is present but empty gives an
  // empty string.
  const TJclSimpleXMLProp* p = ItemNamed(name);
  return p ? p->Value : def;
}

// ---- child lists

TJclSimpleXMLElems::~TJclSimpleXMLElems() {
  // The views first: they look at the items.
  named_.clear();
  items_.clear();
}

void TJclSimpleXMLElems::checkIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
}

TJclSimpleXMLElem* TJclSimpleXMLElems::Item(int index) const {
  checkIndex(index, Count());
  return items_[static_cast<size_t>(index)].get();
}

TJclSimpleXMLElem* TJclSimpleXMLElems::ItemNamed(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

TJclSimpleXMLNamedElems* TJclSimpleXMLElems::NamedElems(const std::string& name) {
  // One view exists per name and it is kept until the list dies, so repeated calls return the same
  // object and references to it stay valid.
  for (const auto& n : named_)
    if (n->Name == name)
      return n.get();
  named_.push_back(std::make_unique<TJclSimpleXMLNamedElems>(this, name));
  return named_.back().get();
}

TJclSimpleXMLElem* TJclSimpleXMLElems::Insert(ElemKind kind, const std::string& name, int index) {
  // -1 stands for the end of the list, as does Count().
  if (index < -1 || index > Count())
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  if (Above() && Above()->Depth() + 1 >= kMaxDepth)
    xmlError("XML nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  auto e = NewElem(kind, Parent.get());
  splitName(name, e->NameSpace, e->Name);
  e->Container = this;
  auto at = index < 0 ? items_.end() : items_.begin() + index;
  return items_.insert(at, std::move(e))->get();
}

// Moves an existing element here and takes ownership of it. All checks come before the first
// change, so after an error the element is still where it was and still belongs to its former
// owner.
TJclSimpleXMLElem* TJclSimpleXMLElems::Insert(TJclSimpleXMLElem* value, int index) {
  if (!value)
    xmlError("Cannot add nil to a list of elements");
  // The document itself owns these elements, outside any TJclSimpleXMLElems, so taking the pointer
  // would give them two owners.
  if (value->Document || value->InProlog)
    xmlError("The root and prolog elements of a document cannot be moved");
  // Bounds the climb, so it ends even if the links upward should form a circle.
  int guard = 0;
  for (const TJclSimpleXMLElem* p = Above(); p && guard <= 4 * kMaxDepth; p = p->Above(), ++guard)
    if (p == value)
      xmlError("An element cannot be added below itself");
  // Adds the levels above the new place to those the element brings. Below a root (Depth 0), an
  // element of height 3 makes 1 + 3 = 4 levels.
  if ((Above() ? Above()->Depth() + 1 : 0) + value->Height() > kMaxDepth)
    xmlError("XML nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  // Within the same list the element is taken out first, so the index refers to the shortened
  // list: with three items, 2 is the last valid place.
  if (index < -1 || index > (value->Container.get() == this ? Count() - 1 : Count()))
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  // An element without a container is taken to be a heap object that nobody else owns; from here
  // on the list deletes it.
  std::unique_ptr<TJclSimpleXMLElem> owned =
      value->Container ? value->Container->Detach(value) : std::unique_ptr<TJclSimpleXMLElem>(value);
  owned->Parent = Parent.get();
  owned->Container = this;
  auto at = index < 0 ? items_.end() : items_.begin() + index;
  return items_.insert(at, std::move(owned))->get();
}

// Hands the element to the caller without destroying it; null when it is not in this list. Parent
// keeps its value, and Insert sets it anew.
std::unique_ptr<TJclSimpleXMLElem> TJclSimpleXMLElems::Detach(TJclSimpleXMLElem* value) {
  const int i = IndexOf(value);
  if (i < 0)
    return nullptr;
  std::unique_ptr<TJclSimpleXMLElem> e = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  e->Container = nullptr;
  return e;
}

int TJclSimpleXMLElems::IndexOf(const TJclSimpleXMLElem* value) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == value)
      return static_cast<int>(i);
  return -1;
}

int TJclSimpleXMLElems::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Name == name || items_[i]->FullName() == name)
      return static_cast<int>(i);
  return -1;
}

void TJclSimpleXMLElems::Delete(int index) {
  checkIndex(index, Count());
  items_.erase(items_.begin() + index);
}

void TJclSimpleXMLElems::Delete(const std::string& name) {
  const int i = IndexOf(name);
  if (i >= 0)
    Delete(i);
}

int TJclSimpleXMLElems::Remove(TJclSimpleXMLElem* value) {
  const int i = IndexOf(value);
  if (i >= 0)
    Delete(i);
  return i;
}

void TJclSimpleXMLElems::Move(int curIndex, int newIndex) {
  // Both indexes are checked before the element is taken out, since an error after that would
  // destroy it.
  checkIndex(curIndex, Count());
  checkIndex(newIndex, Count());
  auto e = std::move(items_[static_cast<size_t>(curIndex)]);
  items_.erase(items_.begin() + curIndex);
  // newIndex is the final position, counted after the removal: moving 0 to 2 in A B C D gives B C
  // A D.
  items_.insert(items_.begin() + newIndex, std::move(e));
}

void TJclSimpleXMLElems::Exchange(int a, int b) {
  checkIndex(a, Count());
  checkIndex(b, Count());
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TJclSimpleXMLElems::Clear() {
  // The named views survive, as they hold no elements of their own and simply find none
  // afterwards.
  items_.clear();
}

void TJclSimpleXMLElems::Sort() {
  // Compares local names byte by byte, so capitals come before small letters and children without
  // a name come first. Elements of equal name keep their order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a->Name < b->Name; });
}

std::string TJclSimpleXMLElems::Value(const std::string& name, const std::string& def) const {
  const TJclSimpleXMLElem* e = ItemNamed(name);
  return e ? e->Value : def;
}

// ---- named lists

TJclSimpleXMLElems& TJclSimpleXMLNamedElems::elems() const {
  // The views reach their list through here, so a lost list gives an error and not a null access.
  if (!Elems)
    xmlError("The list of the elements named " + Name + " is gone");
  return *Elems.get();
}

std::vector<TJclSimpleXMLElem*> TJclSimpleXMLNamedElems::members() const {
  std::vector<TJclSimpleXMLElem*> out;
  // Collected anew on each call, so a view follows every change of the list, at the price of a
  // full pass per access. Only the local name counts here, unlike in IndexOf, which takes the full
  // name too.
  TJclSimpleXMLElems& l = elems();
  for (int i = 0; i < l.Count(); ++i)
    if (l.Item(i)->Name == Name)
      out.push_back(l.Item(i));
  return out;
}

int TJclSimpleXMLNamedElems::Count() const {
  return static_cast<int>(members().size());
}

TJclSimpleXMLElem* TJclSimpleXMLNamedElems::Item(int index) const {
  auto m = members();
  if (index < 0 || index >= static_cast<int>(m.size()))
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  return m[static_cast<size_t>(index)];
}

TJclSimpleXMLElem* TJclSimpleXMLNamedElems::Add(ElemKind kind) {
  // Inserted nameless and named afterwards, because Insert would split a name with a colon, and
  // members() would then not find the new element.
  TJclSimpleXMLElem* e = elems().Insert(kind, "");
  e->Name = Name;
  return e;
}

TJclSimpleXMLElem* TJclSimpleXMLNamedElems::AddFirst() {
  // Index 0 is the front of the whole list, ahead of elements with other names as well.
  TJclSimpleXMLElem* e = elems().Insert(ElemKind::Classic, "", 0);
  e->Name = Name;
  return e;
}

void TJclSimpleXMLNamedElems::Delete(int index) {
  elems().Remove(Item(index));
}

void TJclSimpleXMLNamedElems::Move(int curIndex, int newIndex) {
  TJclSimpleXMLElem* from = Item(curIndex);
  TJclSimpleXMLElem* to = Item(newIndex);
  // Translates positions among the namesakes into positions of the whole list. In x a1 y a2,
  // Move(0, 1) becomes Move(1, 3) and gives x y a2 a1.
  elems().Move(elems().IndexOf(from), elems().IndexOf(to));
}

void TJclSimpleXMLNamedElems::Clear() {
  // Walks the copy that members() returned, so removing from the list does not disturb the loop.
  for (TJclSimpleXMLElem* e : members())
    elems().Remove(e);
}

int TJclSimpleXMLNamedElems::IndexOf(const TJclSimpleXMLElem* value) const {
  auto m = members();
  auto it = std::find(m.begin(), m.end(), value);
  return it == m.end() ? -1 : static_cast<int>(it - m.begin());
}

int TJclSimpleXMLNamedElems::IndexOfValue(const std::string& value) const {
  auto m = members();
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i]->Value == value)
      return static_cast<int>(i);
  return -1;
}

// ---- elements

TJclSimpleXMLElem::~TJclSimpleXMLElem() {
  // Children and attributes link back to this element, so they are destroyed while it is still
  // whole.
  items_.reset();
  props_.reset();
}

std::unique_ptr<TJclSimpleXMLElem> NewElem(ElemKind kind, TJclSimpleXMLElem* owner) {
  switch (kind) {
    case ElemKind::Comment:
      return std::make_unique<TJclSimpleXMLElemComment>(owner);
    case ElemKind::CData:
      return std::make_unique<TJclSimpleXMLElemCData>(owner);
    case ElemKind::DocType:
      return std::make_unique<TJclSimpleXMLElemDocType>(owner);
    case ElemKind::Text:
      return std::make_unique<TJclSimpleXMLElemText>(owner);
    case ElemKind::Header:
      return std::make_unique<TJclSimpleXMLElemHeader>(owner);
    case ElemKind::Sheet:
      return std::make_unique<TJclSimpleXMLElemSheet>(owner);
    case ElemKind::MSOApplication:
      return std::make_unique<TJclSimpleXMLElemMSOApplication>(owner);
    case ElemKind::Classic:
      break;
  }
  return std::make_unique<TJclSimpleXMLElemClassic>(owner);
}

std::unique_ptr<TJclSimpleXMLElem> CopyElem(const TJclSimpleXMLElem& e) {
  // The copy belongs to no document or list until it is inserted. Assign calls this function again
  // for each child, which makes the copy a deep one.
  auto copy = NewElem(e.Kind(), nullptr);
  copy->Assign(e);
  // Assign knows only what all kinds share; the fields of a declaration have to be carried over
  // here.
  if (e.Kind() == ElemKind::Header) {
    auto& from = static_cast<const TJclSimpleXMLElemHeader&>(e);
    auto& to = static_cast<TJclSimpleXMLElemHeader&>(*copy);
    to.Version = from.Version;
    to.Encoding = from.Encoding;
    to.StandAlone = from.StandAlone;
  }
  return copy;
}

TJclSimpleXML* TJclSimpleXMLElem::SimpleXML() const {
  // Only the root and the prolog elements carry a document link, so the climb ends at one of them,
  // or with null for a detached element. The guard ends it if the parents should form a circle.
  int guard = 0;
  for (const TJclSimpleXMLElem* e = this; e && guard <= 4 * kMaxDepth; e = e->Parent.get(), ++guard)
    if (e->Document)
      return e->Document.get();
  return nullptr;
}

const TJclSimpleXMLElem* TJclSimpleXMLElem::Above() const {
  // For an element in a list the list decides, and Parent counts only for one outside any list.
  return Container ? Container->Above() : Parent.get();
}

TJclSimpleXMLElems& TJclSimpleXMLElem::Items() {
  // Created on first use, so leaf elements carry no list. Code that only reads should ask
  // HasItems() first.
  if (!items_)
    items_ = std::make_unique<TJclSimpleXMLElems>(this, this);
  return *items_;
}

TJclSimpleXMLProps& TJclSimpleXMLElem::Properties() {
  if (!props_)
    props_ = std::make_unique<TJclSimpleXMLProps>(this);
  return *props_;
}

int TJclSimpleXMLElem::Depth() const {
  int d = 0;
  // The root has depth 0 and its children 1. The bound ends the walk if the links should form a
  // circle.
  for (const TJclSimpleXMLElem* p = Above(); p && d <= 4 * kMaxDepth; p = p->Above())
    ++d;
  return d;
}

int TJclSimpleXMLElem::Height() const {
  // An element without children has height 1, so Depth() of a place plus Height() of what goes
  // there is the number of levels reached.
  int h = 1;
  if (items_)
    for (int i = 0; i < items_->Count(); ++i)
      h = std::max(h, 1 + items_->Item(i)->Height());
  return h;
}

void TJclSimpleXMLElem::Assign(const TJclSimpleXMLElem& other) {
  if (&other == this)
    return;
  int guard = 0;
  // Refuses a source that contains this element, since clearing and filling this element would
  // change the source itself.
  for (const TJclSimpleXMLElem* p = this; p && guard <= 4 * kMaxDepth; p = p->Above(), ++guard)
    if (p == &other)
      xmlError("An element cannot take a copy of an element above it");
  if (Depth() + other.Height() > kMaxDepth)
    xmlError("XML nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  // Copies first: other may be below this element.
  std::vector<std::pair<std::string, std::string>> props;
  if (other.props_)
    for (int i = 0; i < other.props_->Count(); ++i)
      props.emplace_back(other.props_->Item(i)->FullName(), other.props_->Item(i)->Value);
  std::vector<std::unique_ptr<TJclSimpleXMLElem>> children;
  if (other.items_)
    for (int i = 0; i < other.items_->Count(); ++i)
      children.push_back(CopyElem(*other.items_->Item(i)));
  // These must be copied before Clear: when other is a descendant of this element, Clear destroys
  // it.
  Name = other.Name;
  NameSpace = other.NameSpace;
  Value = other.Value;
  Clear();
  for (const auto& [n, v] : props)
    Properties().Add(n, v);
  // The copies have no container yet, so Insert takes over the released pointer as their owner.
  for (auto& c : children)
    Items().Insert(c.release());
}

void TJclSimpleXMLElem::Clear() {
  // Leaves Name, NameSpace and Value as they are.
  if (items_)
    items_->Clear();
  if (props_)
    props_->Clear();
}

std::string TJclSimpleXMLElem::SaveToString() const {
  const TJclSimpleXML* doc = SimpleXML();
  std::string out;
  writeElem(out, *this, 0, doc ? doc->IndentString : std::string("  "));
  return out;
}

void TJclSimpleXMLElem::LoadFromString(const std::string& text) {
  // Without a document no events fire. The document's indentation is still passed on below, so
  // that text which SaveToString laid out is trimmed by the same measure.
  Reader reader{nullptr};
  if (const TJclSimpleXML* doc = SimpleXML())
    reader.indent = doc->IndentString;
  Parsed p = reader.parse(text, pugi::encoding_utf8);
  if (!p.root)
    xmlError("Invalid XML: no element");
  // Reached only after a complete parse, so bad text leaves the element unchanged. Prolog parts of
  // the text are dropped, and the element keeps its own kind.
  Assign(*p.root);
}

int TJclSimpleXMLElem::GetChildIndex(const TJclSimpleXMLElem* child) const {
  return items_ ? items_->IndexOf(child) : -1;
}

int TJclSimpleXMLElem::GetNamedIndex(const TJclSimpleXMLElem* child) const {
  if (!items_ || !child)
    return -1;
  // Counts the earlier children of the same local name: among a b a, the last one has index 1.
  int n = 0;
  for (int i = 0; i < items_->Count(); ++i) {
    const TJclSimpleXMLElem* e = items_->Item(i);
    if (e == child)
      return n;
    if (e->Name == child->Name)
      ++n;
  }
  return -1;
}

// ---- prolog

TJclSimpleXMLElemsProlog::~TJclSimpleXMLElemsProlog() {
  items_.clear();
}

TJclSimpleXMLElem* TJclSimpleXMLElemsProlog::Item(int index) const {
  if (index < 0 || index >= Count())
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)].get();
}

TJclSimpleXMLElem* TJclSimpleXMLElemsProlog::Add(ElemKind kind, const std::string& value) {
  auto e = NewElem(kind, nullptr);
  e->Value = value;
  return Adopt(std::move(e));
}

TJclSimpleXMLElem* TJclSimpleXMLElemsProlog::Adopt(std::unique_ptr<TJclSimpleXMLElem> e) {
  // The document link lets SimpleXML() work from a prolog element, and InProlog makes
  // TJclSimpleXMLElems::Insert refuse to move it.
  e->Document = Document.get();
  e->InProlog = true;
  items_.push_back(std::move(e));
  return items_.back().get();
}

void TJclSimpleXMLElemsProlog::Clear() {
  items_.clear();
}

const TJclSimpleXMLElemHeader* TJclSimpleXMLElemsProlog::FindHeader() const {
  for (const auto& e : items_)
    if (e->Kind() == ElemKind::Header)
      return static_cast<const TJclSimpleXMLElemHeader*>(e.get());
  return nullptr;
}

TJclSimpleXMLElemHeader& TJclSimpleXMLElemsProlog::Header() {
  if (const TJclSimpleXMLElemHeader* h = FindHeader())
    return const_cast<TJclSimpleXMLElemHeader&>(*h);
  auto h = std::make_unique<TJclSimpleXMLElemHeader>(nullptr);
  h->Document = Document.get();
  h->InProlog = true;
  // A declaration that did not exist is created at the front, with the defaults of its class.
  items_.insert(items_.begin(), std::move(h));
  return static_cast<TJclSimpleXMLElemHeader&>(*items_.front());
}

// ---- the document

TJclSimpleXML::TJclSimpleXML()
    : prolog_(std::make_unique<TJclSimpleXMLElemsProlog>(this)),
      root_(std::make_unique<TJclSimpleXMLElemClassic>(nullptr)) {
  // Marks the top of the tree: SimpleXML() climbs from any element until it meets this link.
  root_->Document = this;
}

TJclSimpleXML::~TJclSimpleXML() {
  root_.reset();
  prolog_.reset();
}

void TJclSimpleXML::LoadFromBytes(const std::string& bytes, TJclStringEncoding encoding) {
  std::string decoded;
  bool isDecoded = false;
  const pugi::xml_encoding reading = readingOf(bytes, encoding, decoded, isDecoded);
  // The parse is finished before takeContent starts, which is what keeps the old content when it
  // fails. decoded must live until then, as the parser reads from it.
  takeContent(*this, Reader{this}.parse(isDecoded ? decoded : bytes, reading));
}

// The text is what a script holds, already decoded: its declaration says what its bytes once were.
void TJclSimpleXML::LoadFromString(const std::string& text) {
  takeContent(*this, Reader{this}.parse(text, pugi::encoding_utf8));
}

void TJclSimpleXML::LoadFromFile(const std::string& fileName, TJclStringEncoding encoding) {
  LoadFromBytes(readFile(fileName), encoding);
  // Set only after the load succeeded, so a failed one keeps the former name.
  FileName = fileName;
}

std::string TJclSimpleXML::save(const std::string& encodingName) const {
  // May be null, in which case version 1.0 is written. encodingName goes into the declaration
  // only: the returned text is UTF-8 whatever it says, and converting it is up to the caller.
  const TJclSimpleXMLElemHeader* h = prolog_->FindHeader();
  std::string out = "<?xml version=\"" + encodeText(h ? h->Version : "1.0", true) + "\" encoding=\"" +
                    encodeText(encodingName, true) + "\"" +
                    (h && h->StandAlone ? " standalone=\"yes\"" : "") + "?>" + kEol;
  for (int i = 0; i < prolog_->Count(); ++i)
    writeElem(out, *prolog_->Item(i), 0, IndentString);
  // An empty document is written as its declaration and prolog. A nameless root that holds
  // anything is refused, as its content would be lost silently.
  if (!root_->Name.empty())
    writeElem(out, *root_, 0, IndentString);
  else if (root_->HasItems() || root_->HasProperties() || !root_->Value.empty())
    xmlError("Cannot save the document: its root element has no name");
  return out;
}

std::string TJclSimpleXML::SaveToString() const {
  const TJclSimpleXMLElemHeader* h = prolog_->FindHeader();
  // The result is UTF-8 even if the document was loaded from another set, so only a declared name
  // that means UTF-8 is kept in its own spelling.
  return save(h && namesUtf8(h->Encoding) ? h->Encoding : "UTF-8");
}

std::string TJclSimpleXML::SaveToBytes(TJclStringEncoding encoding) const {
  if (encoding != seUTF16)
    return save("UTF-8");
  const std::u16string text = utf8ToUtf16(save("UTF-16"));
  // The little-endian byte-order mark; each unit follows with its low byte first, so "<" becomes
  // 3C 00.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

void TJclSimpleXML::SaveToFile(const std::string& fileName, TJclStringEncoding encoding) {
  // Built before the file is opened: opening truncates it, and a document that cannot be written
  // would otherwise cost the old file its content.
  const std::string bytes = SaveToBytes(encoding);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test after it also sees errors that appear only then.
  out.close();
  if (!out)
    xmlError("Cannot write file " + fileName);
  FileName = fileName;
}

// ---- typed values and text routines

std::int64_t IntOf(const std::string& value, std::int64_t def) {
  // The whole text must be an optional sign and decimal digits. Blanks, a lone sign or a value
  // beyond Int64 give the default.
  if (value.empty())
    return def;
  size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
  if (i >= value.size())
    return def;
  std::uint64_t v = 0;
  for (; i < value.size(); ++i) {
    // Up to this limit, v * 10 + 9 still fits into 64 unsigned bits, so the next step cannot wrap
    // around.
    if (value[i] < '0' || value[i] > '9' || v > (UINT64_MAX - 9) / 10)
      return def;
    v = v * 10 + static_cast<std::uint64_t>(value[i] - '0');
  }
  const bool neg = value[0] == '-';
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  if (v > (neg ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX)))
    return def;
  // Negated as an unsigned number, because the magnitude 2^63 has no positive Int64 to negate.
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

bool BoolOf(const std::string& value, bool def) {
  std::string l = value;
  for (char& c : l)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l == "true")
    return true;
  if (l == "false")
    return false;
  // INT64_MIN serves as the mark for "not a number". Any other number counts as true unless it is
  // zero, so "2" is true.
  const std::int64_t n = IntOf(value, INT64_MIN);
  return n == INT64_MIN ? def : n != 0;
}

long double FloatOf(const std::string& value, long double def) {
  long double v = 0;
  // FloatText uses the same default-constructed settings, so both directions agree on the number
  // format.
  return hx::TryStrToFloat(value, v, hx::TFormatSettings{}) ? v : def;
}

std::string IntText(std::int64_t v) {
  return std::to_string(v);
}
std::string BoolText(bool v) {
  return v ? "True" : "False";
}
std::string FloatText(long double v) {
  return hx::FloatToStr(v, hx::TFormatSettings{});
}

std::string HexText(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so the shift gives an index from 0 to 15: 0xAF becomes "A" and "F".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string HexBytes(const std::string& hex) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  // Works on whole pairs and ignores an odd last digit: "4A4" gives the single byte 4A. The first
  // pair with another character ends the conversion, and the bytes before it are returned.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string StreamRest(TStream& stream) {
  // Counts from the current position, not the start; a position past the end gives an empty
  // result.
  const std::int64_t count = std::max<std::int64_t>(0, stream.GetSize() - stream.GetPosition());
  std::string bytes(static_cast<size_t>(count), '\0');
  if (count > 0)
    stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

std::string SimpleXMLEncode(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Replaces the five predefined characters only; control characters pass unchanged, unlike in
    // encodeText.
    const char* e = predefinedEntity(c);
    out += e ? std::string(e) : std::string(1, c);
  }
  return out;
}

std::string SimpleXMLDecode(const std::string& s, bool trimBlanks) {
  static const std::pair<const char*, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
    // A semicolon more than 12 characters on is not taken as the end of an entity, so a plain
    // ampersand in running text stays. The longest usual reference, "&#x10FFFF;", has its
    // semicolon at distance 9.
    if (semi == std::string::npos || semi - i > 12) {
      out += s[i];
      continue;
    }
    const std::string ent = s.substr(i + 1, semi - i - 1);
    bool done = false;
    for (const auto& [name, c] : kNamed)
      if (ent == name) {
        out += c;
        done = true;
      }
    if (!done && ent.size() > 1 && ent[0] == '#') {
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      const std::string digits = ent.substr(hex ? 2 : 1);
      char* end = nullptr;
      const unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // end stays null when there are no digits, and must otherwise stand at the end of them, so
      // "&#12x;" is not decoded. Zero, surrogates and values past U+10FFFF stay as written too.
      if (end && *end == '\0' && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        appendCodePoint(out, static_cast<std::uint32_t>(cp));
        done = true;
      }
    }
    // Jumps to the semicolon and thus decodes only once: "&amp;lt;" gives "&lt;", not "<". An
    // unknown entity is copied unchanged, starting with its ampersand.
    if (done)
      i = semi;
    else
      out += s[i];
  }
  // Trims after decoding, so blanks written as references, such as "&#32;", are removed at the
  // ends as well.
  if (trimBlanks) {
    const size_t b = out.find_first_not_of(" \t\r\n");
    const size_t e = out.find_last_not_of(" \t\r\n");
    out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
  }
  return out;
}

}  // namespace pse::xml
