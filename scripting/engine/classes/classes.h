#pragma once

// The non-visual classes that scripts know from Delphi's Classes unit: the persistent and component roots,
// string lists and (in streams.h) streams. Plain C++ with Delphi's semantics; strings are UTF-16 as the
// script engine's `string` is. Of the engine only its exception type and UTF-8 conversions are used here, so
// the classes are usable and testable without a script; classes_lib.cpp makes them visible to scripts.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/classes/blocklist.h"
#include "scripting/engine/classes/object.h"

namespace pse {

class TStream;

// Called just before this library deletes an object on its own (a component freed by its owner), so the
// script engine can retire references that still point at it. Null: nobody listens.
using ObjectDestroyedHook = void (*)(TObject* obj);
void SetObjectDestroyedHook(ObjectDestroyedHook hook);

class TPersistent : public TObject {
 public:
  const char* ClassName() const override { return "TPersistent"; }
  // Copies Source into this object; a pair of classes that cannot do that raises EConvertError.
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] static void AssignError(const TPersistent* Source, const TPersistent* Dest);
};

// A component owns the components created with it as their owner and frees them with itself.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  const char* ClassName() const override { return "TComponent"; }

  TComponent* Owner() const { return owner_; }
  const std::u16string& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that a sibling already has.
  void SetName(const std::u16string& value);
  std::int64_t Tag() const { return tag_; }
  void SetTag(std::int64_t v) { tag_ = v; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // The owned component of that name, compared without regard to case; null when none (or name empty).
  TComponent* FindComponent(std::u16string_view name) const;
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  void DestroyComponents();

 private:
  TComponent* owner_ = nullptr;
  std::u16string name_;
  std::int64_t tag_ = 0;
  std::vector<TComponent*> components_;
};

// An object held beside a string: opaque to the list (the script bindings keep the
// engine's object reference in it).
struct ObjectRef {
  void* ptr = nullptr;
  const void* type = nullptr;
  std::shared_ptr<void> keep;  // whatever keeps the reference itself valid while the list holds it
  bool operator==(const ObjectRef& o) const { return ptr == o.ptr; }
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// How a string list's text was read from a file or stream, and is written back.
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

using TNotifyEvent = std::function<void(TObject* sender)>;

// Delphi's abstract string list: descendants store the strings (TStringList here; a memo's lines in the
// GUI library); everything else is built on the few storage operations.
class TStrings : public TPersistent {
 public:
  const char* ClassName() const override { return "TStrings"; }

  // Storage; every index is checked ("List index out of bounds (%d)").
  virtual int GetCount() const = 0;
  virtual std::u16string Get(int index) const = 0;
  virtual void Put(int index, const std::u16string& s);
  virtual ObjectRef GetObject(int index) const;
  virtual void PutObject(int index, ObjectRef obj);
  virtual void Insert(int index, const std::u16string& s) = 0;
  virtual void InsertObject(int index, const std::u16string& s, ObjectRef obj);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);

  virtual int Add(const std::u16string& s);
  virtual int AddObject(const std::u16string& s, ObjectRef obj);
  void Append(const std::u16string& s) { Add(s); }
  void AddStrings(const TStrings& from);
  void Assign(TPersistent* Source) override;
  virtual int IndexOf(const std::u16string& s) const;
  int IndexOfName(const std::u16string& name) const;
  int IndexOfObject(ObjectRef obj) const;
  bool Equals(const TStrings& other) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Lines joined with CRLF after each; set: split at CR, LF and CRLF.
  std::u16string GetText() const;
  virtual void SetText(std::u16string_view text);
  std::u16string GetCommaText() const;
  void SetCommaText(std::u16string_view text);
  std::u16string GetDelimitedText() const;
  void SetDelimitedText(std::u16string_view text);
  char16_t Delimiter() const { return delimiter_; }
  void SetDelimiter(char16_t c) { delimiter_ = c; }
  char16_t QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char16_t c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool v) { strictDelimiter_ = v; }
  char16_t NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char16_t c) { nameValueSeparator_ = c; }

  // name=value lines: Names of a line without separator is ''; setting a value to '' deletes its line.
  std::u16string Names(int index) const;
  std::u16string GetValue(const std::u16string& name) const;
  void SetValue(const std::u16string& name, const std::u16string& value);
  std::u16string GetValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const std::u16string& value);

  // Files and streams: reading detects a UTF-8 or UTF-16 byte-order mark; without one the bytes are UTF-8
  // when they are valid UTF-8, else Windows-1252. Writing uses the encoding last read (UTF-8 without mark
  // for a list never read).
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  TTextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TTextEncoding e) { encoding_ = e; }

  // Compares two strings as this list does (TStringList: by its CaseSensitive).
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;

 protected:
  virtual void SetUpdateState(bool updating) {}
  [[noreturn]] static void Error(const char* fmt, int index);
  void CheckIndex(int index, int count) const;

 private:
  std::u16string JoinDelimited(char16_t delim, char16_t quote, bool strict) const;
  void SplitDelimited(std::u16string_view text, char16_t delim, char16_t quote, bool strict);

  int updateCount_ = 0;
  char16_t delimiter_ = u',';
  char16_t quoteChar_ = u'"';
  bool strictDelimiter_ = false;
  char16_t nameValueSeparator_ = u'=';
  TTextEncoding encoding_ = TTextEncoding::Utf8;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  const char* ClassName() const override { return "TStringList"; }

  int GetCount() const override { return static_cast<int>(items_.size()); }
  std::u16string Get(int index) const override;
  void Put(int index, const std::u16string& s) override;
  ObjectRef GetObject(int index) const override;
  void PutObject(int index, ObjectRef obj) override;
  void Insert(int index, const std::u16string& s) override;
  void InsertObject(int index, const std::u16string& s, ObjectRef obj) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
  int Add(const std::u16string& s) override;
  int AddObject(const std::u16string& s, ObjectRef obj) override;
  int IndexOf(const std::u16string& s) const override;

  // Binary search of a sorted list: true when found; index is the match (the first of equal strings) or
  // where s would be inserted.
  bool Find(const std::u16string& s, int& index) const;
  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override;
  int Capacity() const { return std::max(capacity_, GetCount()); }
  // Only checked and remembered: storage grows by blocks as lines come.
  void SetCapacity(int n);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  void Changing();
  void Changed();

 private:
  struct Item {
    std::u16string s;
    ObjectRef obj;
  };
  void InsertItem(int index, const std::u16string& s, ObjectRef obj);
  void sortItems();

  BlockList<Item> items_;
  int capacity_ = 0;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

// Text codec of the list files: decodes with byte-order-mark detection (see TStrings::LoadFromFile) and
// encodes in the given form, mark included.
std::u16string DecodeText(std::string_view bytes, TTextEncoding& detected);
std::string EncodeText(std::u16string_view text, TTextEncoding encoding);

}  // namespace pse
