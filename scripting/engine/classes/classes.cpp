/*
 * Implements the ownership tree of components, the string lists scripts work with, and the
 * conversion between text and file bytes. A component belongs to at most one owner, which deletes
 * it, and the two sides of that link are changed together. TStrings builds its text, name=value
 * and delimiter features on a few primitives such as Get, Insert and Delete, and TStringList
 * supplies these over a BlockList, with optional sorting. Changes are bracketed by Changing and
 * Changed, which stay silent between BeginUpdate and EndUpdate, so each BeginUpdate needs its
 * EndUpdate even when an exception passes. Loading detects the encoding and remembers it for the
 * next save.
 */
#include "scripting/engine/classes/classes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "scripting/engine/classes/streams.h"
#include "scripting/engine/textcase.h"
#include "scripting/engine/value.h"

namespace pse {

namespace {

// Shared by the whole process; null means that nobody is told. The store releases and the load
// acquires, so whatever was set up before installing the hook is visible to the thread that calls
// it.
std::atomic<ObjectDestroyedHook> g_destroyedHook{nullptr};

// The format takes at most one int. Messages without a placeholder pass through too, their dummy
// argument being ignored. The result is cut at 255 characters.
std::string fmt(const char* f, int v) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}
// Fills each "%s" of f with the next argument.
std::string fmt(const char* f, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = f; *p; ++p) {
    // Once the arguments run out, a remaining "%s" is copied as it stands. Inserted text is not
    // scanned again, so a "%s" inside a component name does no harm.
    if (p[0] == '%' && p[1] == 's' && next != args.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Without regard to case as AnsiCompareText orders, so that a sorted list finds what the script's own
// comparison would; with regard to case as AnsiCompareStr.
int compareText(std::u16string_view a, std::u16string_view b) {
  return CompareOrder(a, b, TextFold::LowerAll);
}

int compareStr(std::u16string_view a, std::u16string_view b) {
  return CollateOrder(a, b);
}

// ASCII letters, digits and underscores, not starting with a digit: "Edit1" passes, "1Edit" and
// the empty string do not.
bool isIdent(std::u16string_view s) {
  auto alpha = [](char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (s.empty() || !alpha(s[0]))
    return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char16_t c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Delphi's AnsiQuotedStr.
std::u16string quoteItem(std::u16string_view s, char16_t q) {
  std::u16string r(1, q);
  // Each quote inside is doubled, so that extractQuoted can tell it from the closing one: a"b
  // becomes "a""b".
  for (char16_t c : s) {
    r += c;
    if (c == q)
      r += c;
  }
  r += q;
  return r;
}

// Delphi's AnsiExtractQuotedStr: p is at the opening quote; a doubled quote is one quote; the text ends at
// the closing quote or at the end. p is left after the closing quote.
std::u16string extractQuoted(std::u16string_view s, size_t& p, char16_t q) {
  std::u16string r;
  ++p;
  while (p < s.size()) {
    if (s[p] == q) {
      // For "a""b",c the pair at positions 2 and 3 gives one quote, the quote at 5 closes the
      // text, and p ends at 6, on the comma.
      if (p + 1 < s.size() && s[p + 1] == q) {
        r += q;
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    r += s[p++];
  }
  return r;
}

// A length of 0 from decodeUtf8At is taken as a malformed sequence. An empty text is valid.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    const size_t len = decodeUtf8At(s, i, cp);
    if (len == 0)
      return false;
    i += len;
  }
  return true;
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 controls of the same value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80..0x9F the byte's value is already the code point: 0xE9 becomes U+00E9, while 0x80
// goes through the table to U+20AC. No byte is refused, so this can serve as the last resort.
std::u16string decode1252(std::string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    r += (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
  }
  return r;
}

std::u16string decode16(std::string_view s, bool bigEndian) {
  std::u16string r;
  r.reserve(s.size() / 2 + 1);
  // Stops before an odd last byte, which has no partner to form a unit. The bytes 41 00 give
  // U+0041 in little-endian order and U+4100 in big-endian order.
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    r += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  if (s.size() % 2)
    r += u'\uFFFD';  // a cut-off last unit stays visible
  return r;
}

}  // namespace

// ---- TObject

void SetObjectDestroyedHook(ObjectDestroyedHook hook) {
  g_destroyedHook.store(hook, std::memory_order_release);
}

// ---- TPersistent

void TPersistent::Assign(TPersistent* Source) {
  // The target hands the work to the source, which may know how to copy itself into it. The base
  // AssignTo knows no target and throws, so a pair of classes that neither side supports ends in
  // the conversion error.
  if (Source)
    Source->AssignTo(this);
  else
    AssignError(nullptr, this);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  AssignError(this, Dest);
}

void TPersistent::AssignError(const TPersistent* Source, const TPersistent* Dest) {
  throw EConvertError(fmt("Cannot assign a %s to a %s",
                          {Source ? Source->ClassName() : "nil", Dest ? Dest->ClassName() : "nil"}));
}

// ---- TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner)
    AOwner->InsertComponent(this);
}

// The children go first, then the component leaves its owner, which would otherwise keep a pointer
// to it and delete it again. During the owner's own DestroyComponents owner_ is already null and
// this last step is skipped.
TComponent::~TComponent() {
  DestroyComponents();
  if (owner_)
    owner_->RemoveComponent(this);
}

// All checks come before the assignment, so a refused name leaves the old one in place. An empty
// name is allowed for any number of components.
void TComponent::SetName(const std::u16string& value) {
  if (value == name_)
    return;
  if (!value.empty() && !isIdent(value))
    throw EComponentError(fmt("'%s' is not a valid component name", {utf16ToUtf8(value)}));
  if (owner_ && !value.empty()) {
    TComponent* other = owner_->FindComponent(value);
    // The search ignores case and can find this component itself, as when "edit1" is renamed to
    // "Edit1"; that is no clash.
    if (other && other != this)
      throw EComponentError(fmt("A component named %s already exists", {utf16ToUtf8(value)}));
  }
  name_ = value;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError(fmt("List index out of bounds (%d)", index));
  return components_[static_cast<size_t>(index)];
}

// Gives the place in the owner's list, found by a linear search, or -1 without an owner.
int TComponent::ComponentIndex() const {
  if (!owner_)
    return -1;
  auto& v = owner_->components_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

// Looks at direct children only. An empty name finds nothing, as it would otherwise match the
// first unnamed component.
TComponent* TComponent::FindComponent(std::u16string_view name) const {
  if (name.empty())
    return nullptr;
  for (TComponent* c : components_)
    if (compareText(c->name_, name) == 0)
      return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->owner_ == this)
    return;
  // Tested before the component leaves its old owner, so that a name clash throws with the
  // ownership unchanged.
  if (!c->name_.empty() && FindComponent(c->name_))
    throw EComponentError(fmt("A component named %s already exists", {utf16ToUtf8(c->name_)}));
  if (c->owner_)
    c->owner_->RemoveComponent(c);
  components_.push_back(c);
  c->owner_ = this;
}

// Ends the ownership without deleting the component, which then belongs to the caller. A component
// that is not in the list is ignored.
void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it == components_.end())
    return;
  components_.erase(it);
  c->owner_ = nullptr;
}

// Deletes the last inserted component first. Each is unlinked before its deletion, so its
// destructor does not come back to RemoveComponent, and the list is looked at afresh each round
// because a destructor may change it.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    c->owner_ = nullptr;
    // The hook runs while the object is still whole; after the delete its pointer could no longer
    // be used.
    if (auto hook = g_destroyedHook.load(std::memory_order_acquire))
      hook(c);
    delete c;
  }
}

// ---- TStrings

void TStrings::Error(const char* f, int index) {
  throw EStringListError(fmt(f, index));
}

void TStrings::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count)
    Error("List index out of bounds (%d)", index);
}

// The general way to replace a line is to delete and insert it again. Its object must be fetched
// before Delete, since it goes with the line.
void TStrings::Put(int index, const std::u16string& s) {
  ObjectRef obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

// The base list stores no objects: a valid index gives an empty reference, and PutObject drops
// what it is given.
ObjectRef TStrings::GetObject(int index) const {
  CheckIndex(index, GetCount());
  return {};
}

void TStrings::PutObject(int, ObjectRef) {}

void TStrings::InsertObject(int index, const std::u16string& s, ObjectRef obj) {
  Insert(index, s);
  PutObject(index, obj);
}

void TStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    // The first line and its object are saved before the first Put overwrites them.
    std::u16string s = Get(index1);
    ObjectRef o = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, o);
  } catch (...) {
    // Restores the update count before passing the error on; without this the list would never
    // notify again. The other bracketed methods do the same.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex)
    return;
  // Both indexes are checked before anything moves: a bad target must not lose the line.
  std::u16string s = Get(curIndex);
  ObjectRef o = GetObject(curIndex);
  CheckIndex(newIndex, GetCount());
  BeginUpdate();
  try {
    // newIndex counts in the list without the moved line: in a, b, c, moving 0 to 2 leaves b, c
    // and inserts at 2, giving b, c, a.
    Delete(curIndex);
    InsertObject(newIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::Add(const std::u16string& s) {
  int i = GetCount();
  Insert(i, s);
  return i;
}

int TStrings::AddObject(const std::u16string& s, ObjectRef obj) {
  // Uses the index that Add returns, not the old count, because a list may place the line
  // elsewhere than at the end.
  int i = Add(s);
  PutObject(i, obj);
  return i;
}

void TStrings::AddStrings(const TStrings& from) {
  // A copy first: adding a list to itself must see the lines it had.
  int n = from.GetCount();
  std::vector<std::pair<std::u16string, ObjectRef>> lines;
  lines.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    lines.emplace_back(from.Get(i), from.GetObject(i));
  BeginUpdate();
  try {
    for (auto& [s, o] : lines)
      AddObject(s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TStrings*>(Source);
  // Any other kind of source goes through the general path, which ends in an error unless the
  // source's AssignTo handles a string list.
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this test, Clear would empty the source before it is copied.
  if (src == this)
    return;
  BeginUpdate();
  try {
    Clear();
    delimiter_ = src->delimiter_;
    quoteChar_ = src->quoteChar_;
    strictDelimiter_ = src->strictDelimiter_;
    nameValueSeparator_ = src->nameValueSeparator_;
    AddStrings(*src);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(const std::u16string& s) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0)
      return i;
  return -1;
}

// Returns the first match. Lines without a separator are skipped: looking for "a" in "a", "a=1"
// gives 1.
int TStrings::IndexOfName(const std::u16string& name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    std::u16string s = Get(i);
    size_t p = s.find(nameValueSeparator_);
    if (p != std::u16string::npos && CompareStrings(std::u16string_view(s).substr(0, p), name) == 0)
      return i;
  }
  return -1;
}

int TStrings::IndexOfObject(ObjectRef obj) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == obj)
      return i;
  return -1;
}

// Compares the exact characters, whatever CompareStrings would ignore, and leaves the objects out.
bool TStrings::Equals(const TStrings& other) const {
  int n = GetCount();
  if (n != other.GetCount())
    return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != other.Get(i))
      return false;
  return true;
}

void TStrings::BeginUpdate() {
  // Comes before the count is raised, because Changing fires only while the count is 0. EndUpdate
  // mirrors this by lowering the count first.
  if (updateCount_ == 0)
    SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count cannot go negative.
  if (updateCount_ <= 0)
    return;
  if (--updateCount_ == 0)
    SetUpdateState(false);
}

// Every line gets a line break, the last one too, so an empty list gives no text while one empty
// line gives a single break, and SetText can tell them apart.
std::u16string TStrings::GetText() const {
  std::u16string r;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    r += Get(i);
    r += u"\r\n";
  }
  return r;
}

void TStrings::SetText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0, n = text.size();
    while (p < n) {
      size_t b = p;
      while (p < n && text[p] != '\r' && text[p] != '\n')
        ++p;
      Add(std::u16string(text.substr(b, p - b)));
      // CR LF, a lone CR and a lone LF each end one line. "a\r\n\r\nb" gives a, an empty line and
      // b, and a break at the very end adds no further line.
      if (p < n && text[p] == '\r')
        ++p;
      if (p < n && text[p] == '\n')
        ++p;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// CommaText is DelimitedText with a comma and double quotes, whatever this list's own are. It reads as a
// loose list; written, it keeps the list's StrictDelimiter, so that blanks stay in the items of a strict one.
std::u16string TStrings::GetCommaText() const {
  return JoinDelimited(u',', u'"', false);
}
void TStrings::SetCommaText(std::u16string_view text) {
  SplitDelimited(text, u',', u'"', strictDelimiter_);
}
std::u16string TStrings::GetDelimitedText() const {
  return JoinDelimited(delimiter_, quoteChar_, strictDelimiter_);
}
void TStrings::SetDelimitedText(std::u16string_view text) {
  SplitDelimited(text, delimiter_, quoteChar_, strictDelimiter_);
}

std::u16string TStrings::JoinDelimited(char16_t delim, char16_t quote, bool strict) const {
  int n = GetCount();
  // A single empty line is written as a pair of quotes, since an empty text would read back as a
  // list without lines.
  if (n == 1 && Get(0).empty())
    return std::u16string(2, quote);
  std::u16string r;
  for (int i = 0; i < n; ++i) {
    std::u16string s = Get(i);
    // Quotes whatever SplitDelimited would otherwise break apart. With a comma and not strict, the
    // lines "a b" and "c" give "a b",c where the first keeps its quotes; a strict list leaves
    // blanks unquoted.
    bool quoted = std::any_of(s.begin(), s.end(),
                              [&](char16_t c) { return c == quote || c == delim || (!strict && c <= u' '); });
    if (i)
      r += delim;
    r += quoted ? quoteItem(s, quote) : s;
  }
  return r;
}

void TStrings::SplitDelimited(std::u16string_view v, char16_t delim, char16_t quote, bool strict) {
  // Blanks are the characters 1 to 32, and in strict mode there are none. NUL is left out and
  // handled at the end of the loop.
  auto blank = [&](size_t p) { return !strict && p < v.size() && v[p] >= 1 && v[p] <= u' '; };
  BeginUpdate();
  try {
    Clear();
    size_t p = 0, n = v.size();
    while (blank(p))
      ++p;
    // Each round reads one item and the separator after it. In loose mode a blank ends an item as
    // a delimiter does, so a b,c gives three items, while strict mode gives "a b" and "c".
    while (p < n) {
      std::u16string s;
      if (v[p] == quote) {
        s = extractQuoted(v, p, quote);
      } else {
        size_t b = p;
        while (p < n && v[p] != delim && (strict || v[p] > u' '))
          ++p;
        s.assign(v.substr(b, p - b));
      }
      Add(s);
      while (blank(p))
        ++p;
      if (p < n && v[p] == delim) {
        // A delimiter as the last character stands before one more, empty item: "a," gives "a" and
        // "".
        if (p + 1 == n)
          Add(std::u16string());
        do
          ++p;
        while (blank(p));
      } else if (p < n && !strict && v[p] == 0) {
        // Without this step the loop would add empty items forever, as the unquoted scan stops at
        // a NUL and does not pass it.
        ++p;  // an embedded NUL separates like a blank
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::u16string TStrings::Names(int index) const {
  std::u16string s = Get(index);
  size_t p = s.find(nameValueSeparator_);
  return p == std::u16string::npos ? std::u16string() : s.substr(0, p);
}

// IndexOfName returns only lines that have a separator, so the find here succeeds. The first
// separator counts: "a=b=c" has the value "b=c". A missing name and an empty value both give an
// empty string.
std::u16string TStrings::GetValue(const std::u16string& name) const {
  int i = IndexOfName(name);
  if (i < 0)
    return {};
  std::u16string s = Get(i);
  return s.substr(s.find(nameValueSeparator_) + 1);
}

// Setting an empty value removes the line; otherwise the line is replaced, or added if the name is
// new.
void TStrings::SetValue(const std::u16string& name, const std::u16string& value) {
  int i = IndexOfName(name);
  if (!value.empty()) {
    std::u16string line = name + nameValueSeparator_ + value;
    if (i < 0)
      Add(line);
    else
      Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::u16string TStrings::GetValueFromIndex(int index) const {
  std::u16string s = Get(index);
  size_t p = s.find(nameValueSeparator_);
  // A line without separator has no value (not the line minus its first character).
  return p == std::u16string::npos ? std::u16string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const std::u16string& value) {
  if (!value.empty()) {
    // A negative index with a value adds a line first. That line has no name, so index -1 with "x"
    // gives "=x" when the separator is an equals sign.
    if (index < 0)
      index = Add(std::u16string());
    Put(index, Names(index) + nameValueSeparator_ + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, not the whole stream. A position past the end
  // counts as nothing left.
  std::int64_t size = stream.GetSize() - stream.GetPosition();
  std::string bytes(static_cast<size_t>(std::max<std::int64_t>(size, 0)), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  TTextEncoding e;
  std::u16string text = DecodeText(bytes, e);
  SetText(text);
  // Kept only after the text went in without an error; SaveToStream then writes in the encoding
  // that was read.
  encoding_ = e;
}

void TStrings::SaveToStream(TStream& stream) const {
  std::string bytes = EncodeText(GetText(), encoding_);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

int TStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return compareText(a, b);
}

// ---- TStringList

std::u16string TStringList::Get(int index) const {
  CheckIndex(index, GetCount());
  return items_[index].s;
}

// Refused on a sorted list, as a new text in an old place could break the order that Find relies
// on. The 0 is a dummy, the message having no placeholder.
void TStringList::Put(int index, const std::u16string& s) {
  if (sorted_)
    Error("Operation not allowed on sorted list", 0);
  CheckIndex(index, GetCount());
  Changing();
  items_[index].s = s;
  Changed();
}

ObjectRef TStringList::GetObject(int index) const {
  CheckIndex(index, GetCount());
  return items_[index].obj;
}

// Allowed on a sorted list, since the objects play no part in the order.
void TStringList::PutObject(int index, ObjectRef obj) {
  CheckIndex(index, GetCount());
  Changing();
  items_[index].obj = std::move(obj);
  Changed();
}

void TStringList::Insert(int index, const std::u16string& s) {
  InsertObject(index, s, {});
}

void TStringList::InsertObject(int index, const std::u16string& s, ObjectRef obj) {
  if (sorted_)
    Error("Operation not allowed on sorted list", 0);
  // An index equal to the count is valid and appends.
  if (index < 0 || index > GetCount())
    Error("List index out of bounds (%d)", index);
  InsertItem(index, s, obj);
}

// Does not check the sorted state or the index: InsertObject has tested both, and AddObject passes
// the place that Find chose.
void TStringList::InsertItem(int index, const std::u16string& s, ObjectRef obj) {
  Changing();
  items_.insert(index, Item{s, std::move(obj)});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, GetCount());
  // Comes before the erase, so an OnChanging handler still sees the line.
  Changing();
  items_.erase(index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing and fires no events.
  if (items_.empty())
    return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1, GetCount());
  CheckIndex(index2, GetCount());
  Changing();
  std::swap(items_[index1], items_[index2]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  // Refused before the line is taken out, so a sorted list loses nothing.
  if (sorted_ && curIndex != newIndex)
    Error("Operation not allowed on sorted list", 0);
  TStrings::Move(curIndex, newIndex);
}

int TStringList::Add(const std::u16string& s) {
  return AddObject(s, {});
}

int TStringList::AddObject(const std::u16string& s, ObjectRef obj) {
  int index = GetCount();
  // Find sets index even when it returns false, to the place that keeps the order: adding b to a,
  // c gives 1. For an unsorted list Find is not called, so index stays at the end and the
  // duplicates setting has no effect.
  if (sorted_ && Find(s, index)) {
    // The line already there keeps its own object; the one passed in is not stored.
    if (duplicates_ == dupIgnore)
      return index;
    if (duplicates_ == dupError)
      Error("String list does not allow duplicates", 0);
  }
  InsertItem(index, s, obj);
  return index;
}

// A sorted list is searched by halving, any other from the front; both return the first equal
// line.
int TStringList::IndexOf(const std::u16string& s) const {
  if (!sorted_) {
    for (int i = 0, n = GetCount(); i < n; ++i)
      if (CompareStrings(items_[i].s, s) == 0)
        return i;
    return -1;
  }
  int i;
  return Find(s, i) ? i : -1;
}

// Finds the first line not less than s, and needs the lines in CompareStrings order. In a, b, b, d
// a search for b narrows 0..4 to 0..2, 0..1 and 1..1, giving index 1. For c it ends at 3 and
// returns false, 3 being where c would go.
bool TStringList::Find(const std::u16string& s, int& index) const {
  int lo = 0, hi = GetCount();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[mid].s, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < GetCount() && CompareStrings(items_[lo].s, s) == 0;
}

// A sorted list is in order already: sorting it again changes nothing and tells nobody, as in Delphi.
void TStringList::Sort() {
  if (!sorted_)
    sortItems();
}

void TStringList::sortItems() {
  if (items_.size() < 2)
    return;
  Changing();
  // The sort needs random-access iterators, which the block list does not offer, so the items are
  // moved to a flat vector and back. The sort is stable: lines that compare equal, such as "B" and
  // "b" without regard to case, keep their order.
  std::vector<Item> all = items_.take();
  std::stable_sort(all.begin(), all.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
  items_.assign(std::move(all));
  Changed();
}

void TStringList::SetSorted(bool v) {
  if (v == sorted_)
    return;
  // Sorting comes before the flag is set, so event handlers fired by it still see the list as
  // unsorted. Turning the flag off leaves the lines as they are.
  if (v)
    sortItems();
  sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == caseSensitive_)
    return;
  // Set before the sort, which compares through this flag. The sort below is sortItems because
  // Sort does nothing on a sorted list.
  caseSensitive_ = v;
  // The order depends on the comparison: a sorted list is sorted again.
  if (sorted_)
    sortItems();
}

int TStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return caseSensitive_ ? compareStr(a, b) : compareText(a, b);
}

// The number is only recorded; the item storage is not resized. A value below the count is
// refused.
void TStringList::SetCapacity(int n) {
  if (n < GetCount())
    Error("List capacity out of bounds (%d)", n);
  capacity_ = n;
}

// BeginUpdate and EndUpdate call this while the count is 0, so the outermost pair fires one
// OnChanging and one OnChange, however many changes lie between.
void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging)
    OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange)
    OnChange(this);
}

// ---- text codec

std::u16string DecodeText(std::string_view b, TTextEncoding& detected) {
  // A text shorter than the mark gives a shorter piece, which simply does not match.
  auto starts = [&](std::string_view m) { return b.substr(0, m.size()) == m; };
  if (starts("\xEF\xBB\xBF")) {
    detected = TTextEncoding::Utf8Bom;
    return utf8ToUtf16(b.substr(3));
  }
  if (starts("\xFF\xFE")) {
    detected = TTextEncoding::Utf16LE;
    return decode16(b.substr(2), false);
  }
  if (starts("\xFE\xFF")) {
    detected = TTextEncoding::Utf16BE;
    return decode16(b.substr(2), true);
  }
  // Text without a mark is reported as UTF-8 even when it is decoded as Windows-1252, so a list
  // loaded from such a file is saved as UTF-8.
  detected = TTextEncoding::Utf8;
  // UTF-8 is tried first because the Windows-1252 decoder accepts any bytes. "caf" followed by a
  // lone byte E9 is not valid UTF-8 and is read with U+00E9 at the end.
  return validUtf8(b) ? utf8ToUtf16(b) : decode1252(b);
}

std::string EncodeText(std::u16string_view text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8:
      return utf16ToUtf8(text);
    case TTextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + utf16ToUtf8(text);
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
      bool be = encoding == TTextEncoding::Utf16BE;
      // The byte order mark comes first, so that DecodeText recognises the result.
      std::string r(be ? "\xFE\xFF" : "\xFF\xFE");
      r.reserve(2 + text.size() * 2);
      for (char16_t c : text) {
        // U+20AC splits into 20 and AC, written as AC 20 in little-endian order. Surrogate pairs
        // need no special care, each unit being written by itself.
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        r += be ? hi : lo;
        r += be ? lo : hi;
      }
      return r;
    }
  }
  // Reached only by a value outside the four encodings.
  return {};
}

}  // namespace pse
