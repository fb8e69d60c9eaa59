#pragma once

// The simple XML document model of scripts: a document with its prolog and root element, elements of several
// kinds with their child lists and attribute lists, typed views of values, and loading and saving. Reading is
// done by pugixml; the model and the writer are our own, so that the rules below hold whatever pugixml does.
//
// Reading. No DTD is loaded and no entity is expanded beyond the five predefined ones and character
// references: a reference to an entity the document declares itself, or to anything else, stays in the value
// as its literal text ("&name;"), so an entity naming a local file never reads it. A document may hold at
// most kMaxDocumentBytes and nest elements kMaxDepth deep; beyond either, loading fails with a clear error
// and the document keeps what it had. Text that is only white space between elements is dropped (as the whole
// content of an element it is the element's Value). The text of an element before its first child is its
// Value; text after a child becomes a text element. Processing instructions other than xml-stylesheet and
// mso-application are dropped.
//
// Bytes (a file or a stream) are read in the character set they are in: a byte-order mark decides; without
// one, seUTF16 reads UTF-16 and any other choice the set the XML declaration names (UTF-8 when it names none,
// or one that cannot describe bytes without a mark, such as UTF-16). A set other than UTF-8, ASCII and
// ISO-8859-1 (which pugixml reads itself) goes through the converter the program hands over
// (SetCharsetDecoder); one it does not know fails the load.
// Loading from a string reads it as the text it already is, whatever its declaration says.
//
// Writing. The document starts with the XML declaration: version, encoding and standalone of the prolog's
// header (a header with version "1.0" and encoding "UTF-8" when the prolog has none; standalone="yes" only
// when set); the other prolog items follow, then the root element, each on a line of its own. Lines end with
// CR LF. Each level of nesting is indented by IndentString (two spaces in a new document). An element without
// value and children is written as an empty-element tag ("<a/>"); one with a value only on one line
// ("<a>value</a>"); one with children with its value right after the start tag, the children on lines of
// their own and the end tag on its own line. Attributes follow the name in their order, in double quotes.
// In values and attribute values the characters & < > " ' are written as &amp; &lt; &gt; &quot; &apos;;
// CR as &#13; and, in attribute values, tab and LF as &#9; and &#10;, so that they survive the reader's
// normalisation; other control characters as &#N; (not XML 1.0: a strict reader refuses them). Everything
// else is written as it is, in UTF-8 (or UTF-16 when saving with seUTF16). Comments are written as they are
// ("--" inside is written as "- -"); a "]]>" inside CDATA splits the section in two. The declaration names
// the encoding the text is in, whatever the header says: UTF-16 for seUTF16, else UTF-8 (in the header's own
// spelling when that names UTF-8 too), so that the text reads back as it was written. An element or attribute
// whose name is empty or no XML name is refused with an error before anything is written (a file keeps what
// it had).
//
// Typed values: integers in decimal (IntValue of a value that is no integer reads -1); Booleans as "True" and
// "False" (read: "true"/"false" in any case, or a number, non-zero being true; anything else false); floats
// with "." as the decimal separator; binary data as two hexadecimal digits a byte.
//
// Lifetime: every object is owned by the object above it (the document owns its prolog and root, an element
// its child list and attribute list, a list its items). An object that goes away is reported to the script
// engine, so a script that still holds it gets a run-time error on its next use instead of a crash. An index
// outside a list is an EJclSimpleXMLError.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scripting/engine/runtime.h"

namespace pse {

class TStream;

namespace xml {

inline constexpr size_t kMaxDocumentBytes = 64u << 20;
inline constexpr int kMaxDepth = 256;

// Raised for every error of this model (the script exception class EJclSimpleXMLError).
[[noreturn]] void xmlError(const std::string& message);

// Bytes in the named character set as UTF-8; false for a set the converter does not know. The engine has no
// character sets of its own: the program hands over its converter at start-up (nullptr: none).
using CharsetDecoder = bool (*)(std::string_view bytes, std::string_view charset, std::string& utf8);
void SetCharsetDecoder(CharsetDecoder decoder);

class XmlObject;

// A pointer that becomes nullptr when its target goes away.
class LinkBase {
 public:
  LinkBase() = default;
  LinkBase(const LinkBase&) = delete;
  LinkBase& operator=(const LinkBase&) = delete;
  ~LinkBase() { set(nullptr); }
  void set(XmlObject* target);
  XmlObject* get() const { return target_; }

 private:
  friend class XmlObject;
  XmlObject* target_ = nullptr;
};
template <class T>
class Link : public LinkBase {
 public:
  T* get() const { return static_cast<T*>(LinkBase::get()); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  Link& operator=(T* t) {
    set(t);
    return *this;
  }
};

// The root of every class here: tells links and the script engine when it goes.
class XmlObject {
 public:
  XmlObject() = default;
  XmlObject(const XmlObject&) = delete;
  XmlObject& operator=(const XmlObject&) = delete;
  virtual ~XmlObject();

 private:
  friend class LinkBase;
  std::unordered_set<LinkBase*> links_;
};

class TJclSimpleXML;
class TJclSimpleXMLElem;
class TJclSimpleXMLElems;
class TJclSimpleXMLProps;

enum class ElemKind { Classic, Comment, CData, DocType, Text, Header, Sheet, MSOApplication };

class TJclSimpleXMLProp : public XmlObject {
 public:
  explicit TJclSimpleXMLProp(TJclSimpleXMLProps* parent) { Parent = parent; }
  std::string Name, Value, NameSpace;
  Link<TJclSimpleXMLProps> Parent;
  std::string FullName() const { return NameSpace.empty() ? Name : NameSpace + ":" + Name; }
  TJclSimpleXML* GetSimpleXML() const;
};

class TJclSimpleXMLProps : public XmlObject {
 public:
  explicit TJclSimpleXMLProps(TJclSimpleXMLElem* parent) { Parent = parent; }
  Link<TJclSimpleXMLElem> Parent;

  int Count() const { return static_cast<int>(items_.size()); }
  TJclSimpleXMLProp* Item(int index) const;
  // The first attribute of that name (as written, with its name space); nullptr when none.
  TJclSimpleXMLProp* ItemNamed(const std::string& name) const;
  TJclSimpleXMLProp* Add(const std::string& name, const std::string& value);
  TJclSimpleXMLProp* Insert(int index, const std::string& name, const std::string& value);
  void Delete(int index);
  void Delete(const std::string& name);
  void Clear();
  std::string Value(const std::string& name, const std::string& def) const;

 private:
  std::vector<std::unique_ptr<TJclSimpleXMLProp>> items_;
};

class TJclSimpleXMLNamedElems;

class TJclSimpleXMLElems : public XmlObject {
 public:
  // owner: the element whose children these are (nullptr for a list a script made itself).
  explicit TJclSimpleXMLElems(TJclSimpleXMLElem* parent, TJclSimpleXMLElem* owner = nullptr) : owner_(owner) {
    Parent = parent;
  }
  ~TJclSimpleXMLElems() override;
  Link<TJclSimpleXMLElem> Parent;
  // The element the items lie below: the owner, which a script cannot change, else the parent.
  TJclSimpleXMLElem* Above() const { return owner_ ? owner_ : Parent.get(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TJclSimpleXMLElem* Item(int index) const;
  TJclSimpleXMLElem* ItemNamed(const std::string& name) const;
  TJclSimpleXMLNamedElems* NamedElems(const std::string& name);

  // A new element of that kind and name at index (the end when -1).
  TJclSimpleXMLElem* Insert(ElemKind kind, const std::string& name, int index = -1);
  // Takes an existing element from wherever it is (a list, or nowhere) to index; the caller hands over
  // ownership of an element that was in no list.
  TJclSimpleXMLElem* Insert(TJclSimpleXMLElem* value, int index = -1);
  // Detaches the element without deleting it; its index, or -1 when it is not here.
  std::unique_ptr<TJclSimpleXMLElem> Detach(TJclSimpleXMLElem* value);
  int IndexOf(const TJclSimpleXMLElem* value) const;
  int IndexOf(const std::string& name) const;
  void Delete(int index);
  void Delete(const std::string& name);
  int Remove(TJclSimpleXMLElem* value);
  void Move(int curIndex, int newIndex);
  void Clear();
  // By name; equal names keep their order.
  void Sort();
  // Swaps two items (the custom sort's step).
  void Exchange(int a, int b);
  std::string Value(const std::string& name, const std::string& def) const;

 private:
  void checkIndex(int index, int limit) const;
  TJclSimpleXMLElem* const owner_;
  std::vector<std::unique_ptr<TJclSimpleXMLElem>> items_;
  std::vector<std::unique_ptr<TJclSimpleXMLNamedElems>> named_;
};

// The children of one name, as a view on the list that holds them.
class TJclSimpleXMLNamedElems : public XmlObject {
 public:
  TJclSimpleXMLNamedElems(TJclSimpleXMLElems* owner, const std::string& name) : Name(name) { Elems = owner; }
  Link<TJclSimpleXMLElems> Elems;
  const std::string Name;

  int Count() const;
  TJclSimpleXMLElem* Item(int index) const;
  // A new element of the list's name: appended after the list's last item, or put first.
  TJclSimpleXMLElem* Add(ElemKind kind = ElemKind::Classic);
  TJclSimpleXMLElem* AddFirst();
  void Delete(int index);
  void Move(int curIndex, int newIndex);
  void Clear();
  int IndexOf(const TJclSimpleXMLElem* value) const;
  int IndexOfValue(const std::string& value) const;

 private:
  TJclSimpleXMLElems& elems() const;
  std::vector<TJclSimpleXMLElem*> members() const;
};

class TJclSimpleXMLElem : public XmlObject {
 public:
  explicit TJclSimpleXMLElem(TJclSimpleXMLElem* owner) { Parent = owner; }
  ~TJclSimpleXMLElem() override;
  virtual ElemKind Kind() const { return ElemKind::Classic; }

  std::string Name, NameSpace, Value;
  Link<TJclSimpleXMLElem> Parent;
  // The list that holds the element (nullptr when none).
  Link<TJclSimpleXMLElems> Container;
  // Set on the document's root and prolog items; others find the document through their parents.
  Link<TJclSimpleXML> Document;
  // Held by a prolog, which owns it: it cannot go into a list as well.
  bool InProlog = false;

  TJclSimpleXML* SimpleXML() const;
  // The element it lies below: the one whose list holds it, else its parent.
  const TJclSimpleXMLElem* Above() const;
  TJclSimpleXMLElems& Items();
  TJclSimpleXMLProps& Properties();
  int ChildsCount() const { return items_ ? items_->Count() : 0; }
  bool HasItems() const { return items_ && items_->Count() > 0; }
  bool HasProperties() const { return props_ && props_->Count() > 0; }
  std::string FullName() const { return NameSpace.empty() ? Name : NameSpace + ":" + Name; }
  // Copies name, value, attributes and children (deeply) of another element.
  void Assign(const TJclSimpleXMLElem& other);
  void Clear();
  // The element as written, at indentation level 0 with the document's indent string.
  std::string SaveToString() const;
  // Replaces this element's name, value, attributes and children by those of the element in the text.
  void LoadFromString(const std::string& text);
  int GetChildIndex(const TJclSimpleXMLElem* child) const;
  int GetNamedIndex(const TJclSimpleXMLElem* child) const;
  // Depth below the topmost element above it (0 for that one), and the height of its subtree.
  int Depth() const;
  int Height() const;

 private:
  std::unique_ptr<TJclSimpleXMLElems> items_;
  std::unique_ptr<TJclSimpleXMLProps> props_;
};

template <ElemKind K>
class TypedElem : public TJclSimpleXMLElem {
 public:
  using TJclSimpleXMLElem::TJclSimpleXMLElem;
  ElemKind Kind() const override { return K; }
};
class TJclSimpleXMLElemClassic : public TypedElem<ElemKind::Classic> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemComment : public TypedElem<ElemKind::Comment> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemCData : public TypedElem<ElemKind::CData> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemDocType : public TypedElem<ElemKind::DocType> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemText : public TypedElem<ElemKind::Text> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemSheet : public TypedElem<ElemKind::Sheet> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemMSOApplication : public TypedElem<ElemKind::MSOApplication> {
  using TypedElem::TypedElem;
};
class TJclSimpleXMLElemHeader : public TypedElem<ElemKind::Header> {
 public:
  using TypedElem::TypedElem;
  std::string Version = "1.0", Encoding = "UTF-8";
  bool StandAlone = false;
};

// A new element of a kind.
std::unique_ptr<TJclSimpleXMLElem> NewElem(ElemKind kind, TJclSimpleXMLElem* owner);
// A deep copy (in no list, without parent).
std::unique_ptr<TJclSimpleXMLElem> CopyElem(const TJclSimpleXMLElem& e);

// The items before the root: the header, comments, the document type, style sheets.
class TJclSimpleXMLElemsProlog : public XmlObject {
 public:
  explicit TJclSimpleXMLElemsProlog(TJclSimpleXML* doc = nullptr) { Document = doc; }
  ~TJclSimpleXMLElemsProlog() override;
  Link<TJclSimpleXML> Document;

  int Count() const { return static_cast<int>(items_.size()); }
  TJclSimpleXMLElem* Item(int index) const;
  TJclSimpleXMLElem* Add(ElemKind kind, const std::string& value);
  TJclSimpleXMLElem* Adopt(std::unique_ptr<TJclSimpleXMLElem> e);
  void Clear();
  // The header (added first when there is none).
  TJclSimpleXMLElemHeader& Header();
  const TJclSimpleXMLElemHeader* FindHeader() const;

 private:
  std::vector<std::unique_ptr<TJclSimpleXMLElem>> items_;
};

enum TJclStringEncoding { seAnsi, seUTF8, seUTF16, seAuto };

class TJclSimpleXML : public XmlObject {
 public:
  TJclSimpleXML();
  ~TJclSimpleXML() override;

  TJclSimpleXMLElemsProlog& Prolog() { return *prolog_; }
  TJclSimpleXMLElemClassic& Root() { return *root_; }
  std::string FileName;
  std::string IndentString = "  ";

  // Hooks while loading: each element's name, each value, and the progress in bytes.
  ScriptMethod OnSaveProgress, OnLoadProgress, OnTagParsed, OnValueParsed;
  ScriptMethod OnEncodeValue, OnDecodeValue, OnEncodeStream, OnDecodeStream;
  // The document's class as scripts know it, handed to the events as their sender.
  const RuntimeClass* eventClass = nullptr;
  // An event handler is running: loads it starts fire no events, so a handler cannot recurse without end.
  bool inEvent = false;

  // Replaces prolog and root by the text's; on an error (raised) the document is unchanged.
  void LoadFromString(const std::string& text);
  void LoadFromBytes(const std::string& bytes, TJclStringEncoding encoding);
  void LoadFromFile(const std::string& fileName, TJclStringEncoding encoding);
  std::string SaveToString() const;
  // UTF-16LE with a byte-order mark for seUTF16, else UTF-8.
  std::string SaveToBytes(TJclStringEncoding encoding) const;
  void SaveToFile(const std::string& fileName, TJclStringEncoding encoding);

 private:
  std::string save(const std::string& encodingName) const;
  std::unique_ptr<TJclSimpleXMLElemsProlog> prolog_;
  std::unique_ptr<TJclSimpleXMLElemClassic> root_;
};

// Typed views of a value (the rules in the comment at the top).
std::int64_t IntOf(const std::string& value, std::int64_t def);
bool BoolOf(const std::string& value, bool def);
long double FloatOf(const std::string& value, long double def);
std::string IntText(std::int64_t v);
std::string BoolText(bool v);
std::string FloatText(long double v);
std::string HexText(const std::string& bytes);
std::string HexBytes(const std::string& hex);
// The bytes from the stream's position to its end.
std::string StreamRest(TStream& stream);

// The text routines: the five predefined entities; decoding also reads character references.
std::string SimpleXMLEncode(const std::string& s);
std::string SimpleXMLDecode(const std::string& s, bool trimBlanks);

}  // namespace xml
}  // namespace pse
