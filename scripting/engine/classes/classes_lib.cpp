/*
 * Makes the component, string list and stream classes usable from scripts. The work has two
 * halves: the SIRegister_ functions declare classes, signatures and types under their Pascal
 * names, and the RIRegister_ functions tie the same names to native wrappers, so a name has to be
 * spelled alike in both. At run time a wrapper gets a NativeCall, turns its argument slots into
 * C++ values, calls the method on c.self and stores the answer in the result slot. Object
 * references and event handlers cross through small adapters that cope with freed objects and
 * ended scripts. classesLibrary builds both halves once, on top of the system library.
 */
#include "scripting/engine/classes/classes_lib.h"

#include <algorithm>
#include <string>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace pse {

namespace {

// ---- values across the boundary

std::u16string S16(const Slot& s) {
  // Makes an owned copy, for list methods that take a std::u16string by reference. Wrappers whose
  // target takes a view pass str16 directly and save the copy.
  return std::u16string(str16(s));
}
int Int(const Slot& s) {
  // Cuts the slot's integer to an int without a range check; an index is checked by the list
  // method that receives it.
  return static_cast<int>(s.i);
}
// Keeps one UTF-16 unit, so a delimiter or quote character is limited to what fits in 16 bits.
char16_t Chr(const Slot& s) {
  return static_cast<char16_t>(s.i);
}

// A file name from a script: a backslash is a separator on every system.
std::string ScriptPath(const Slot& s) {
  // The load, save and open methods take file names as UTF-8 in a std::string, while script
  // strings are UTF-16.
  std::string p = utf16ToUtf8(str16(s));
#ifndef _WIN32
  // On Windows the backslash already separates directories. Elsewhere it would count as part of
  // the name, so logs\a.txt is turned into logs/a.txt; a file there whose name really contains a
  // backslash cannot be reached from a script.
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  return p;
}

// A string list keeps the script's object reference itself (a counted reference to the engine's box), so
// reading Objects[] gives the very reference back: a freed object reads as freed, never as a dangling
// pointer.
ObjectRef RefOf(const Slot& s) {
  auto* box = static_cast<ObjBox*>(s.p);
  // A nil object gives an empty ObjectRef. Its keep is empty too, which sends PutRef down its
  // other branch when the entry is read back.
  if (!box)
    return {};
  // The count is raised once by hand and the deleter below gives it back once, however many copies
  // of the ObjectRef share the shared_ptr in between. The raise has to come first: if the
  // shared_ptr cannot allocate its control block it runs the deleter at once, and that release
  // must have a matching addRef.
  addRef(box);
  return ObjectRef{box->obj, box->cls, std::shared_ptr<void>(box, [](void* b) { release(b); })};
}

// The reverse of RefOf. An entry that came from a script returns its own box; an entry without
// keep, such as one stored by C++ code, is put into the slot from its pointer and type. The cast
// means that whoever fills ObjectRef::type has to store a RuntimeClass there, as RefOf does with
// box->cls.
void PutRef(Exec& exec, Slot& dst, const ObjectRef& r) {
  if (r.keep)
    assignRef(dst, r.keep.get());
  else
    putObject(exec, dst, r.ptr, static_cast<const RuntimeClass*>(r.type));
}

// An event property's value: the script routine, called with the sender while the script's machine lives.
struct ScriptNotify {
  ScriptMethod method;
  // Weak, because the list that holds the handler may outlive the script: the handler must neither
  // keep the machine's cell alive nor call into a machine that is gone.
  std::weak_ptr<Exec*> exec;
  void operator()(TObject* sender) const {
    // Two things can show that the machine has ended: the shared cell no longer exists, or it
    // still exists but holds null. In both cases the event is silently dropped.
    auto e = exec.lock();
    if (!e || !*e)
      return;
    // typeid of the dereferenced sender gives its dynamic class, so the script gets the object as
    // what it really is and not as a bare TObject. If no bound class is found for it, the sender
    // is passed as null.
    const RuntimeClass* cls = sender ? (*e)->classOfType(typeid(*sender)) : nullptr;
    // The cast to void* yields the start of the most derived object, the same form of address that
    // ComponentFreedByOwner retires.
    Value v = Value::Object(cls ? dynamic_cast<void*>(sender) : nullptr, cls);
    method.invoke(std::span<const Value>(&v, 1));
  }
};

// Stores the handler as a ScriptNotify object itself, not wrapped in a lambda, because GetEvent
// recognises it by that exact type. Assigning nil empties the std::function.
void SetEvent(NativeCall& c, TNotifyEvent& ev) {
  ScriptMethod m = argMethod(c.exec, c.args[0]);
  if (m.assigned())
    ev = ScriptNotify{m, c.exec.weakSelf()};
  else
    ev = nullptr;
}

// target returns null both for an empty event and for a handler that C++ code installed, so a
// script reads 0 in either case and never gets a routine that is not a script's.
void GetEvent(NativeCall& c, const TNotifyEvent& ev) {
  if (const auto* n = ev.target<ScriptNotify>())
    retMethod(*c.result, n->method);
  else
    c.result->i = 0;
}

// Reads at most count bytes (never more than the stream still has) into an AnsiString.
std::string ReadBytes(TStream& st, std::int64_t count, std::int64_t& got) {
  // The position may lie past the end, which would make the difference negative. With size 10 and
  // position 7 there are 3 bytes left; with position 12 the result is 0 and not -2.
  std::int64_t avail = std::max<std::int64_t>(0, st.GetSize() - st.GetPosition());
  // The count comes from the script, so it is limited before memory is taken: asking for 100 bytes
  // when 3 are left allocates 3, and a negative count allocates none.
  std::string b(static_cast<size_t>(std::clamp<std::int64_t>(count, 0, avail)), '\0');
  got = b.empty() ? 0 : st.Read(b.data(), static_cast<std::int64_t>(b.size()));
  // A short read trims the string to what arrived. A negative result from Read leaves the string
  // empty but is still handed to the caller in got.
  b.resize(static_cast<size_t>(std::max<std::int64_t>(got, 0)));
  return b;
}

// The cast is unchecked: the class named here must be the one under which RIRegister_ registers
// the wrapper, or a base that shares its pointer.
#define PSE_SELF(Cls) auto* self = static_cast<Cls*>(c.self)

// ---- TPersistent

void TPersistentAssign(NativeCall& c) {
  PSE_SELF(TPersistent);
  // Assign is virtual, so a string list runs its own version here even when the script holds it as
  // a TPersistent.
  self->Assign(argObject<TPersistent>(c.exec, c.args[0]));
}

// ---- TComponent

// Creates the class the script named: a TComponent, or a descendant bound without a constructor of its own,
// which then joins its owner as a TComponent would.
void* TComponentCreate_P(NativeCall& c) {
  auto* owner = argObject<TComponent>(c.exec, c.args[0]);
  // The test is for exactly TComponent, whose constructor takes the owner itself. A descendant
  // goes the longer way below, since its own C++ class has to be created.
  if (c.cls->cppType() && *c.cls->cppType() == typeid(TComponent))
    return new TComponent(owner);
  void* p = c.cls->create();
  // create can yield nothing for a class that scripts may name but not build; the script then gets
  // an exception with the class name instead of a nil object.
  if (!p)
    throw NativeException("Exception", "Cannot create an object of class " + c.cls->name());
  if (owner) {
    // p points to an object of the named class, and its TComponent part may sit at another address
    // when the class has several bases. adjustTo finds that part; without it InsertComponent could
    // work on the wrong memory.
    auto* comp = static_cast<TComponent*>(c.cls->adjustTo(p, c.exec.classOfType(typeid(TComponent))));
    if (comp)
      owner->InsertComponent(comp);
  }
  // Returns the address of the named class, not the adjusted comp, because the script's new
  // reference is of the named class.
  return p;
}
void TComponentFindComponent(NativeCall& c) {
  PSE_SELF(TComponent);
  retObject(c.exec, *c.result, self->FindComponent(str16(c.args[0])));
}
// The components freed here may still be held by script variables; ComponentFreedByOwner is called
// for them before deletion so that those references are retired.
void TComponentDestroyComponents(NativeCall& c) {
  static_cast<TComponent*>(c.self)->DestroyComponents();
}
void TComponentInsertComponent(NativeCall& c) {
  PSE_SELF(TComponent);
  self->InsertComponent(argObject<TComponent>(c.exec, c.args[0]));
}
void TComponentRemoveComponent(NativeCall& c) {
  PSE_SELF(TComponent);
  self->RemoveComponent(argObject<TComponent>(c.exec, c.args[0]));
}
void TComponentOwner_R(NativeCall& c) {
  retObject(c.exec, *c.result, static_cast<TComponent*>(c.self)->Owner());
}
void TComponentComponents_R(NativeCall& c) {
  retObject(c.exec, *c.result, static_cast<TComponent*>(c.self)->Components(Int(c.args[0])));
}
void TComponentComponentCount_R(NativeCall& c) {
  c.result->i = static_cast<TComponent*>(c.self)->ComponentCount();
}
void TComponentComponentIndex_R(NativeCall& c) {
  c.result->i = static_cast<TComponent*>(c.self)->ComponentIndex();
}
void TComponentName_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TComponent*>(c.self)->Name());
}
void TComponentName_W(NativeCall& c) {
  static_cast<TComponent*>(c.self)->SetName(S16(c.args[0]));
}
void TComponentTag_R(NativeCall& c) {
  c.result->i = static_cast<TComponent*>(c.self)->Tag();
}
void TComponentTag_W(NativeCall& c) {
  // Scripts know Tag as a LongInt, so the value is cut to 32 bits with its sign: 4294967295 is
  // stored as -1. The field itself has 64 bits, and the reader above passes it on without a cut.
  static_cast<TComponent*>(c.self)->SetTag(static_cast<std::int32_t>(c.args[0].i));
}

// ---- TStrings

void TStringsAdd(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->Add(S16(c.args[0]));
}
void TStringsAppend(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Append(S16(c.args[0]));
}
void TStringsAddStrings(NativeCall& c) {
  PSE_SELF(TStrings);
  // AddStrings takes a reference, so nil has to be caught here; adding from nil leaves the list as
  // it was.
  if (auto* from = argObject<TStrings>(c.exec, c.args[0]))
    self->AddStrings(*from);
}
void TStringsClear(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Clear();
}
void TStringsDelete(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Delete(Int(c.args[0]));
}
void TStringsIndexOf(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->IndexOf(S16(c.args[0]));
}
void TStringsInsert(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Insert(Int(c.args[0]), S16(c.args[1]));
}
void TStringsLoadFromFile(NativeCall& c) {
  static_cast<TStrings*>(c.self)->LoadFromFile(ScriptPath(c.args[0]));
}
void TStringsSaveToFile(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SaveToFile(ScriptPath(c.args[0]));
}
void TStringsBeginUpdate(NativeCall& c) {
  static_cast<TStrings*>(c.self)->BeginUpdate();
}
void TStringsEndUpdate(NativeCall& c) {
  static_cast<TStrings*>(c.self)->EndUpdate();
}
void TStringsEquals(NativeCall& c) {
  PSE_SELF(TStrings);
  auto* other = argObject<TStrings>(c.exec, c.args[0]);
  // A list never equals nil: the test of other stops the expression before the pointer is
  // dereferenced.
  c.result->i = other && self->Equals(*other);
}
void TStringsExchange(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Exchange(Int(c.args[0]), Int(c.args[1]));
}
void TStringsIndexOfName(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->IndexOfName(S16(c.args[0]));
}
void TStringsLoadFromStream(NativeCall& c) {
  PSE_SELF(TStrings);
  // A nil stream makes the call do nothing, and saving behaves the same way. TStreamCopyFrom
  // differs: it raises EReadError for a nil source.
  if (auto* st = argObject<TStream>(c.exec, c.args[0]))
    self->LoadFromStream(*st);
}
void TStringsSaveToStream(NativeCall& c) {
  PSE_SELF(TStrings);
  if (auto* st = argObject<TStream>(c.exec, c.args[0]))
    self->SaveToStream(*st);
}
void TStringsMove(NativeCall& c) {
  static_cast<TStrings*>(c.self)->Move(Int(c.args[0]), Int(c.args[1]));
}
void TStringsAddObject(NativeCall& c) {
  // The counted reference made by RefOf goes into the list with the string, so the box stays valid
  // for as long as the entry holds it, even after the script's own variable is gone.
  c.result->i = static_cast<TStrings*>(c.self)->AddObject(S16(c.args[0]), RefOf(c.args[1]));
}
void TStringsIndexOfObject(NativeCall& c) {
  // The reference made for the search is temporary and gives its count back when the call ends.
  // ObjectRef compares by ptr alone, so two references to one object are equal even if their boxes
  // differ.
  c.result->i = static_cast<TStrings*>(c.self)->IndexOfObject(RefOf(c.args[0]));
}
void TStringsInsertObject(NativeCall& c) {
  static_cast<TStrings*>(c.self)->InsertObject(Int(c.args[0]), S16(c.args[1]), RefOf(c.args[2]));
}

void TStringsCount_R(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->GetCount();
}
void TStringsText_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->GetText());
}
void TStringsText_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetText(str16(c.args[0]));
}
void TStringsCommaText_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->GetCommaText());
}
void TStringsCommaText_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetCommaText(str16(c.args[0]));
}
void TStringsDelimitedText_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->GetDelimitedText());
}
void TStringsDelimitedText_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetDelimitedText(str16(c.args[0]));
}
void TStringsDelimiter_R(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->Delimiter();
}
void TStringsDelimiter_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetDelimiter(Chr(c.args[0]));
}
void TStringsQuoteChar_R(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->QuoteChar();
}
void TStringsQuoteChar_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetQuoteChar(Chr(c.args[0]));
}
void TStringsStrictDelimiter_R(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->StrictDelimiter();
}
void TStringsStrictDelimiter_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetStrictDelimiter(c.args[0].i != 0);
}
void TStringsNameValueSeparator_R(NativeCall& c) {
  c.result->i = static_cast<TStrings*>(c.self)->NameValueSeparator();
}
void TStringsNameValueSeparator_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetNameValueSeparator(Chr(c.args[0]));
}
void TStringsStrings_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->Get(Int(c.args[0])));
}
void TStringsStrings_W(NativeCall& c) {
  // In the writer of an indexed property the new value comes first and the index second, while the
  // reader has the index in args[0]. Strings[3] := 'x' arrives as args[0] = 'x' and args[1] = 3.
  static_cast<TStrings*>(c.self)->Put(Int(c.args[1]), S16(c.args[0]));
}
void TStringsObjects_R(NativeCall& c) {
  PutRef(c.exec, *c.result, static_cast<TStrings*>(c.self)->GetObject(Int(c.args[0])));
}
void TStringsObjects_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->PutObject(Int(c.args[1]), RefOf(c.args[0]));
}
void TStringsNames_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->Names(Int(c.args[0])));
}
void TStringsValues_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->GetValue(S16(c.args[0])));
}
void TStringsValues_W(NativeCall& c) {
  // Same order as in the other indexed writers: args[1] is the name and args[0] the value. Both
  // are strings here, so swapping them would still compile and would write lines with name and
  // value reversed.
  static_cast<TStrings*>(c.self)->SetValue(S16(c.args[1]), S16(c.args[0]));
}
void TStringsValueFromIndex_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStrings*>(c.self)->GetValueFromIndex(Int(c.args[0])));
}
void TStringsValueFromIndex_W(NativeCall& c) {
  static_cast<TStrings*>(c.self)->SetValueFromIndex(Int(c.args[1]), S16(c.args[0]));
}
// A plain TStrings has no storage to reserve: its capacity is its count.
void TStringsCapacity_R(NativeCall& c) {
  PSE_SELF(TStrings);
  // Capacity is declared on TStrings, but just TStringList has a value to report, so the real
  // class is looked up at run time.
  auto* l = dynamic_cast<TStringList*>(self);
  c.result->i = l ? l->Capacity() : self->GetCount();
}
// For a list that is not a TStringList the assignment is accepted and has no effect, so scripts
// can set Capacity on whatever list they are given.
void TStringsCapacity_W(NativeCall& c) {
  if (auto* l = dynamic_cast<TStringList*>(static_cast<TStrings*>(c.self)))
    l->SetCapacity(Int(c.args[0]));
}

// ---- TStringList

void TStringListFind(NativeCall& c) {
  int index = 0;
  c.result->i = static_cast<TStringList*>(c.self)->Find(S16(c.args[0]), index);
  // The var parameter is written on a miss too, where it holds the insertion place. In a sorted
  // list of a and c, looking for b gives False and index 1.
  c.args[1].ref->i = index;
}
void TStringListSort(NativeCall& c) {
  static_cast<TStringList*>(c.self)->Sort();
}
void TStringListDuplicates_R(NativeCall& c) {
  c.result->i = static_cast<TStringList*>(c.self)->Duplicates();
}
void TStringListDuplicates_W(NativeCall& c) {
  // Maps the number by name and not by a cast, so the list never holds a value outside the enum: 1
  // gives dupAccept, 2 gives dupError, and 0 or a stray 7 gives dupIgnore.
  auto d = c.args[0].i;
  static_cast<TStringList*>(c.self)->SetDuplicates(d == dupAccept  ? dupAccept
                                                   : d == dupError ? dupError
                                                                   : dupIgnore);
}
void TStringListSorted_R(NativeCall& c) {
  c.result->i = static_cast<TStringList*>(c.self)->Sorted();
}
void TStringListSorted_W(NativeCall& c) {
  static_cast<TStringList*>(c.self)->SetSorted(c.args[0].i != 0);
}
void TStringListCaseSensitive_R(NativeCall& c) {
  c.result->i = static_cast<TStringList*>(c.self)->CaseSensitive();
}
void TStringListCaseSensitive_W(NativeCall& c) {
  static_cast<TStringList*>(c.self)->SetCaseSensitive(c.args[0].i != 0);
}
void TStringListOnChange_R(NativeCall& c) {
  GetEvent(c, static_cast<TStringList*>(c.self)->OnChange);
}
void TStringListOnChange_W(NativeCall& c) {
  SetEvent(c, static_cast<TStringList*>(c.self)->OnChange);
}
void TStringListOnChanging_R(NativeCall& c) {
  GetEvent(c, static_cast<TStringList*>(c.self)->OnChanging);
}
void TStringListOnChanging_W(NativeCall& c) {
  SetEvent(c, static_cast<TStringList*>(c.self)->OnChanging);
}

// ---- TStream

void TStreamRead(NativeCall& c) {
  std::int64_t got = 0;
  std::string b = ReadBytes(*static_cast<TStream*>(c.self), c.args[1].i, got);
  // The script's variable is replaced as a whole, so it needs no length beforehand. Asking for 100
  // bytes with 3 left makes it a string of 3 bytes, and the result is 3.
  setStr8(*c.args[0].ref, b);
  c.result->i = got;
}
void TStreamWrite(NativeCall& c) {
  std::string_view b = str8(c.args[0]);
  // The count is held to the length of the string, so Write('abc', 10) offers 3 bytes to the
  // stream. The shortfall shows in the result and raises nothing; TStreamWriteBuffer is the strict
  // form.
  std::int64_t n = std::clamp<std::int64_t>(c.args[1].i, 0, static_cast<std::int64_t>(b.size()));
  c.result->i = static_cast<TStream*>(c.self)->Write(b.data(), n);
}
void TStreamSeek(NativeCall& c) {
  c.result->i = static_cast<TStream*>(c.self)->Seek(c.args[0].i, static_cast<int>(c.args[1].i));
}
void TStreamReadBuffer(NativeCall& c) {
  std::int64_t got = 0, count = c.args[1].i;
  std::string b = ReadBytes(*static_cast<TStream*>(c.self), count, got);
  // The buffer is filled before the check, so a script that catches the error still finds the
  // bytes that did arrive, and the stream has moved past them.
  setStr8(*c.args[0].ref, b);
  // The test for a positive count keeps a negative one from failing: ReadBytes then reads 0 bytes,
  // which would differ from the count although nothing was asked for.
  if (count > 0 && got != count)
    throw EReadError("Stream read error");
}
// Never more than the buffer holds: a count past its end is a write error, not bytes from elsewhere.
void TStreamWriteBuffer(NativeCall& c) {
  std::string_view b = str8(c.args[0]);
  std::int64_t count = c.args[1].i;
  std::int64_t n = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(b.size()));
  // What fits is written before the count is judged: with 'abc' and a count of 5, three bytes go
  // out and then the error is raised. A negative count becomes 0, writes nothing and raises
  // nothing.
  static_cast<TStream*>(c.self)->WriteBuffer(b.data(), n);
  if (count > n)
    throw EWriteError("Stream write error");
}
void TStreamCopyFrom(NativeCall& c) {
  PSE_SELF(TStream);
  auto* src = argObject<TStream>(c.exec, c.args[0]);
  // The function has to return a number of bytes copied, and a nil source is reported as a read
  // error rather than as a copy of 0 bytes.
  if (!src)
    throw EReadError("Stream read error");
  c.result->i = self->CopyFrom(*src, c.args[1].i);
}
void TStreamPosition_R(NativeCall& c) {
  c.result->i = static_cast<TStream*>(c.self)->GetPosition();
}
void TStreamPosition_W(NativeCall& c) {
  static_cast<TStream*>(c.self)->SetPosition(c.args[0].i);
}
void TStreamSize_R(NativeCall& c) {
  c.result->i = static_cast<TStream*>(c.self)->GetSize();
}
void TStreamSize_W(NativeCall& c) {
  static_cast<TStream*>(c.self)->SetSize(c.args[0].i);
}

// ---- TMemoryStream, TFileStream, TStringStream

void TMemoryStreamClear(NativeCall& c) {
  static_cast<TMemoryStream*>(c.self)->Clear();
}
void TMemoryStreamLoadFromStream(NativeCall& c) {
  PSE_SELF(TMemoryStream);
  if (auto* st = argObject<TStream>(c.exec, c.args[0]))
    self->LoadFromStream(*st);
}
void TMemoryStreamLoadFromFile(NativeCall& c) {
  static_cast<TMemoryStream*>(c.self)->LoadFromFile(ScriptPath(c.args[0]));
}
void TMemoryStreamSaveToStream(NativeCall& c) {
  PSE_SELF(TMemoryStream);
  if (auto* st = argObject<TStream>(c.exec, c.args[0]))
    self->SaveToStream(*st);
}
void TMemoryStreamSaveToFile(NativeCall& c) {
  static_cast<TMemoryStream*>(c.self)->SaveToFile(ScriptPath(c.args[0]));
}
void TMemoryStreamSetSize(NativeCall& c) {
  static_cast<TMemoryStream*>(c.self)->SetSize(c.args[0].i);
}

void* TFileStreamCreate_P(NativeCall& c) {
  // Mode is declared as a Word and is cut to 16 bits to match. If the constructor throws, new
  // releases the memory itself and no object reaches the script.
  return new TFileStream(ScriptPath(c.args[0]), static_cast<std::uint16_t>(c.args[1].i));
}
void TFileStreamFileName_R(NativeCall& c) {
  setStr16(*c.result, utf8ToUtf16(static_cast<TFileStream*>(c.self)->FileName()));
}

void* TStringStreamCreate_P(NativeCall& c) {
  return new TStringStream(str16(c.args[0]));
}
void TStringStreamReadString(NativeCall& c) {
  setStr16(*c.result, static_cast<TStringStream*>(c.self)->ReadString(c.args[0].i));
}
void TStringStreamWriteString(NativeCall& c) {
  static_cast<TStringStream*>(c.self)->WriteString(str16(c.args[0]));
}
void TStringStreamDataString_R(NativeCall& c) {
  setStr16(*c.result, static_cast<TStringStream*>(c.self)->DataString());
}

#undef PSE_SELF

// ---- free routines: a record result fills the first slots, one per field

void fPoint(Exec&, Slot* f, void*) {
  // Slots 0 and 1 are the result's X and Y, slots 2 and 3 the arguments AX and AY. Point(5, 9)
  // comes in with f[2] = 5 and f[3] = 9 and leaves them in f[0] and f[1], each cut to LongInt.
  f[0].i = static_cast<std::int32_t>(f[2].i);
  f[1].i = static_cast<std::int32_t>(f[3].i);
}
void fRect(Exec&, Slot* f, void*) {
  // Four result fields come first, so the arguments start at slot 4: ARight is in f[6] and goes to
  // f[2]. The corners are taken as given, without sorting them.
  for (int k = 0; k < 4; ++k)
    f[k].i = static_cast<std::int32_t>(f[4 + k].i);
}

// ---- declaration halves, one per class

void SIRegister_TPersistent(Library& lib) {
  // The parent is looked up by name, so it has to be declared before this runs; the call order in
  // SIRegister_Classes sees to that.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TPersistent");
  c->RegisterMethod("procedure Assign(Source: TPersistent)");
}

void SIRegister_TComponent(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TPersistent"), "TComponent");
  c->RegisterMethod("constructor Create(AOwner: TComponent)");
  c->RegisterMethod("function FindComponent(AName: string): TComponent");
  c->RegisterMethod("procedure DestroyComponents");
  c->RegisterMethod("procedure InsertComponent(AComponent: TComponent)");
  c->RegisterMethod("procedure RemoveComponent(AComponent: TComponent)");
  c->RegisterProperty("Owner", "TComponent", iptR);
  // The type text of an indexed property lists the value's type first and the index type after it:
  // a TComponent reached through an Integer. Values on TStrings is "string string", a string found
  // by a string.
  c->RegisterProperty("Components", "TComponent Integer", iptR);
  c->RegisterProperty("ComponentCount", "Integer", iptR);
  c->RegisterProperty("ComponentIndex", "Integer", iptR);
  c->RegisterProperty("Name", "string", iptRW);
  c->RegisterProperty("Tag", "LongInt", iptRW);
}

void SIRegister_TStrings(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TPersistent"), "TStrings");
  c->RegisterMethod("function Add(S: string): Integer");
  c->RegisterMethod("procedure Append(S: string)");
  c->RegisterMethod("procedure AddStrings(Strings: TStrings)");
  c->RegisterMethod("procedure Clear");
  c->RegisterMethod("procedure Delete(Index: Integer)");
  c->RegisterMethod("function IndexOf(const S: string): Integer");
  c->RegisterMethod("procedure Insert(Index: Integer; S: string)");
  c->RegisterMethod("procedure LoadFromFile(FileName: string)");
  c->RegisterMethod("procedure SaveToFile(FileName: string)");
  c->RegisterMethod("procedure BeginUpdate");
  c->RegisterMethod("procedure EndUpdate");
  c->RegisterMethod("function Equals(Strings: TStrings): Boolean");
  c->RegisterMethod("procedure Exchange(Index1, Index2: Integer)");
  c->RegisterMethod("function IndexOfName(Name: string): Integer");
  c->RegisterMethod("procedure LoadFromStream(Stream: TStream)");
  c->RegisterMethod("procedure SaveToStream(Stream: TStream)");
  c->RegisterMethod("procedure Move(CurIndex, NewIndex: Integer)");
  c->RegisterMethod("function AddObject(S: string; AObject: TObject): Integer");
  c->RegisterMethod("function IndexOfObject(AObject: TObject): Integer");
  c->RegisterMethod("procedure InsertObject(Index: Integer; S: string; AObject: TObject)");
  c->RegisterProperty("Count", "Integer", iptR);
  c->RegisterProperty("Capacity", "Integer", iptRW);
  c->RegisterProperty("Text", "string", iptRW);
  c->RegisterProperty("CommaText", "string", iptRW);
  c->RegisterProperty("DelimitedText", "string", iptRW);
  c->RegisterProperty("Delimiter", "Char", iptRW);
  c->RegisterProperty("QuoteChar", "Char", iptRW);
  c->RegisterProperty("StrictDelimiter", "Boolean", iptRW);
  c->RegisterProperty("NameValueSeparator", "Char", iptRW);
  c->RegisterProperty("Strings", "string Integer", iptRW);
  // Lets a script write List[i] for List.Strings[i], as in Delphi.
  c->SetDefaultPropery("Strings");
  c->RegisterProperty("Objects", "TObject Integer", iptRW);
  c->RegisterProperty("Names", "string Integer", iptR);
  c->RegisterProperty("Values", "string string", iptRW);
  c->RegisterProperty("ValueFromIndex", "string Integer", iptRW);
}

void SIRegister_TStringList(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TStrings"), "TStringList");
  c->RegisterMethod("function Find(S: string; var Index: Integer): Boolean");
  c->RegisterMethod("procedure Sort");
  c->RegisterProperty("Duplicates", "TDuplicates", iptRW);
  c->RegisterProperty("Sorted", "Boolean", iptRW);
  c->RegisterProperty("CaseSensitive", "Boolean", iptRW);
  c->RegisterProperty("OnChange", "TNotifyEvent", iptRW);
  c->RegisterProperty("OnChanging", "TNotifyEvent", iptRW);
}

void SIRegister_TStream(Library& lib) {
  // TStream was already added in SIRegister_Classes, ahead of the lists whose signatures mention
  // it; here it gets its members.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TStream");
  // Delphi's untyped buffer becomes an AnsiString, which carries raw bytes. This is why the
  // wrappers use str8 and setStr8 here and not the UTF-16 pair.
  c->RegisterMethod("function Read(var Buffer: AnsiString; Count: LongInt): LongInt");
  c->RegisterMethod("function Write(const Buffer: AnsiString; Count: LongInt): LongInt");
  c->RegisterMethod("function Seek(Offset: Int64; Origin: Word): Int64");
  c->RegisterMethod("procedure ReadBuffer(var Buffer: AnsiString; Count: LongInt)");
  c->RegisterMethod("procedure WriteBuffer(const Buffer: AnsiString; Count: LongInt)");
  c->RegisterMethod("function CopyFrom(Source: TStream; Count: Int64): Int64");
  c->RegisterProperty("Position", "Int64", iptRW);
  c->RegisterProperty("Size", "Int64", iptRW);
}

void SIRegister_TMemoryStream(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TStream"), "TMemoryStream");
  c->RegisterMethod("procedure Clear");
  c->RegisterMethod("procedure LoadFromStream(Stream: TStream)");
  c->RegisterMethod("procedure LoadFromFile(FileName: string)");
  c->RegisterMethod("procedure SaveToStream(Stream: TStream)");
  c->RegisterMethod("procedure SaveToFile(FileName: string)");
  c->RegisterMethod("procedure SetSize(NewSize: Int64)");
}

void SIRegister_TFileStream(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TStream"), "TFileStream");
  c->RegisterMethod("constructor Create(FileName: string; Mode: Word)");
  c->RegisterProperty("FileName", "string", iptR);
}

void SIRegister_TStringStream(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TMemoryStream"), "TStringStream");
  c->RegisterMethod("constructor Create(AString: string)");
  c->RegisterMethod("function ReadString(Count: LongInt): string");
  c->RegisterMethod("procedure WriteString(AString: string)");
  c->RegisterProperty("DataString", "string", iptR);
}

// ---- run-time halves, one per class

void RIRegister_TPersistent(RuntimeClassImporter& rt) {
  rt.Add<TPersistent>("TPersistent", "TObject").RegisterVirtualMethod(TPersistentAssign, "Assign");
}

void RIRegister_TComponent(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TComponent, TPersistent>("TComponent");
  c.RegisterConstructor(TComponentCreate_P, "Create");
  c.RegisterMethod(TComponentFindComponent, "FindComponent");
  c.RegisterMethod(TComponentDestroyComponents, "DestroyComponents");
  c.RegisterMethod(TComponentInsertComponent, "InsertComponent");
  c.RegisterMethod(TComponentRemoveComponent, "RemoveComponent");
  // A null writer belongs to a property declared with iptR. When a property becomes writable, both
  // the declaration and this line have to change.
  c.RegisterPropertyHelper(TComponentOwner_R, nullptr, "Owner");
  c.RegisterPropertyHelper(TComponentComponents_R, nullptr, "Components");
  c.RegisterPropertyHelper(TComponentComponentCount_R, nullptr, "ComponentCount");
  c.RegisterPropertyHelper(TComponentComponentIndex_R, nullptr, "ComponentIndex");
  c.RegisterPropertyHelper(TComponentName_R, TComponentName_W, "Name");
  c.RegisterPropertyHelper(TComponentTag_R, TComponentTag_W, "Tag");
}

void RIRegister_TStrings(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TStrings, TPersistent>("TStrings");
  // RegisterVirtualMethod is used for the methods that are virtual in the C++ class and
  // RegisterMethod for the others; a change in the class's header should be followed here.
  c.RegisterVirtualMethod(TStringsAdd, "Add");
  c.RegisterMethod(TStringsAppend, "Append");
  c.RegisterMethod(TStringsAddStrings, "AddStrings");
  c.RegisterVirtualMethod(TStringsClear, "Clear");
  c.RegisterVirtualMethod(TStringsDelete, "Delete");
  c.RegisterVirtualMethod(TStringsIndexOf, "IndexOf");
  c.RegisterVirtualMethod(TStringsInsert, "Insert");
  c.RegisterMethod(TStringsLoadFromFile, "LoadFromFile");
  c.RegisterMethod(TStringsSaveToFile, "SaveToFile");
  c.RegisterMethod(TStringsBeginUpdate, "BeginUpdate");
  c.RegisterMethod(TStringsEndUpdate, "EndUpdate");
  c.RegisterMethod(TStringsEquals, "Equals");
  c.RegisterVirtualMethod(TStringsExchange, "Exchange");
  c.RegisterMethod(TStringsIndexOfName, "IndexOfName");
  c.RegisterMethod(TStringsLoadFromStream, "LoadFromStream");
  c.RegisterMethod(TStringsSaveToStream, "SaveToStream");
  c.RegisterVirtualMethod(TStringsMove, "Move");
  c.RegisterVirtualMethod(TStringsAddObject, "AddObject");
  c.RegisterMethod(TStringsIndexOfObject, "IndexOfObject");
  c.RegisterVirtualMethod(TStringsInsertObject, "InsertObject");
  c.RegisterPropertyHelper(TStringsCount_R, nullptr, "Count");
  c.RegisterPropertyHelper(TStringsCapacity_R, TStringsCapacity_W, "Capacity");
  c.RegisterPropertyHelper(TStringsText_R, TStringsText_W, "Text");
  c.RegisterPropertyHelper(TStringsCommaText_R, TStringsCommaText_W, "CommaText");
  c.RegisterPropertyHelper(TStringsDelimitedText_R, TStringsDelimitedText_W, "DelimitedText");
  c.RegisterPropertyHelper(TStringsDelimiter_R, TStringsDelimiter_W, "Delimiter");
  c.RegisterPropertyHelper(TStringsQuoteChar_R, TStringsQuoteChar_W, "QuoteChar");
  c.RegisterPropertyHelper(TStringsStrictDelimiter_R, TStringsStrictDelimiter_W, "StrictDelimiter");
  c.RegisterPropertyHelper(TStringsNameValueSeparator_R, TStringsNameValueSeparator_W, "NameValueSeparator");
  c.RegisterPropertyHelper(TStringsStrings_R, TStringsStrings_W, "Strings");
  c.RegisterPropertyHelper(TStringsObjects_R, TStringsObjects_W, "Objects");
  c.RegisterPropertyHelper(TStringsNames_R, nullptr, "Names");
  c.RegisterPropertyHelper(TStringsValues_R, TStringsValues_W, "Values");
  c.RegisterPropertyHelper(TStringsValueFromIndex_R, TStringsValueFromIndex_W, "ValueFromIndex");
}

void RIRegister_TStringList(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TStringList, TStrings>("TStringList");
  c.RegisterMethod(TStringListFind, "Find");
  c.RegisterMethod(TStringListSort, "Sort");
  c.RegisterPropertyHelper(TStringListDuplicates_R, TStringListDuplicates_W, "Duplicates");
  c.RegisterPropertyHelper(TStringListSorted_R, TStringListSorted_W, "Sorted");
  c.RegisterPropertyHelper(TStringListCaseSensitive_R, TStringListCaseSensitive_W, "CaseSensitive");
  c.RegisterPropertyHelper(TStringListOnChange_R, TStringListOnChange_W, "OnChange");
  c.RegisterPropertyHelper(TStringListOnChanging_R, TStringListOnChanging_W, "OnChanging");
}

void RIRegister_TStream(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TStream>("TStream", "TObject");
  c.RegisterVirtualMethod(TStreamRead, "Read");
  c.RegisterVirtualMethod(TStreamWrite, "Write");
  c.RegisterVirtualMethod(TStreamSeek, "Seek");
  c.RegisterMethod(TStreamReadBuffer, "ReadBuffer");
  c.RegisterMethod(TStreamWriteBuffer, "WriteBuffer");
  c.RegisterMethod(TStreamCopyFrom, "CopyFrom");
  c.RegisterPropertyHelper(TStreamPosition_R, TStreamPosition_W, "Position");
  c.RegisterPropertyHelper(TStreamSize_R, TStreamSize_W, "Size");
}

void RIRegister_TMemoryStream(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TMemoryStream, TStream>("TMemoryStream");
  c.RegisterMethod(TMemoryStreamClear, "Clear");
  c.RegisterMethod(TMemoryStreamLoadFromStream, "LoadFromStream");
  c.RegisterMethod(TMemoryStreamLoadFromFile, "LoadFromFile");
  c.RegisterMethod(TMemoryStreamSaveToStream, "SaveToStream");
  c.RegisterMethod(TMemoryStreamSaveToFile, "SaveToFile");
  c.RegisterMethod(TMemoryStreamSetSize, "SetSize");
}

void RIRegister_TFileStream(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TFileStream, TStream>("TFileStream");
  c.RegisterConstructor(TFileStreamCreate_P, "Create");
  c.RegisterPropertyHelper(TFileStreamFileName_R, nullptr, "FileName");
}

void RIRegister_TStringStream(RuntimeClassImporter& rt) {
  RuntimeClass& c = rt.Add<TStringStream, TMemoryStream>("TStringStream");
  c.RegisterConstructor(TStringStreamCreate_P, "Create");
  c.RegisterMethod(TStringStreamReadString, "ReadString");
  c.RegisterMethod(TStringStreamWriteString, "WriteString");
  c.RegisterPropertyHelper(TStringStreamDataString_R, nullptr, "DataString");
}

// The RTL exception classes these classes raise beyond those of the system library.
constexpr const char* kExceptionClasses[][2] = {
    {"EStreamError", "Exception"},    {"EFCreateError", "EStreamError"}, {"EFOpenError", "EStreamError"},
    {"EFilerError", "EStreamError"},  {"EReadError", "EFilerError"},     {"EWriteError", "EFilerError"},
    {"EComponentError", "Exception"},
};

// Has to run while the object is still whole, since dynamic_cast to void* reads its run-time type
// information; the hook is called just before the delete for that reason.
void ComponentFreedByOwner(TObject* obj) {
  // Scripts hold the object as a pointer to its most derived bound type; with single inheritance that is
  // the same address, with multiple inheritance the most derived object's.
  void* whole = dynamic_cast<void*>(obj);
  objectDestroyed(whole);
  // When the TObject part does not lie at the start of the object, references may exist under
  // either address, so both are retired. With equal addresses one call is enough.
  if (whole != obj)
    objectDestroyed(obj);
}

}  // namespace

void SIRegister_Classes(Library& lib) {
  lib.AddTypeS("TNotifyEvent", "procedure(Sender: TObject) of object");
  // The order has to stay that of the C++ enum, because the Duplicates reader passes the bare
  // number: dupError is 2 on both sides.
  lib.AddTypeS("TDuplicates", "(dupIgnore, dupAccept, dupError)");
  // The fields stand in the order in which fPoint fills the result slots; the same holds for TRect
  // and fRect.
  lib.AddTypeS("TPoint", "record X: LongInt; Y: LongInt; end");
  lib.AddTypeS("TRect", "record Left: LongInt; Top: LongInt; Right: LongInt; Bottom: LongInt; end");
  lib.addRoutine("function Point(AX, AY: Integer): TPoint", fPoint);
  lib.addRoutine("function Rect(ALeft, ATop, ARight, ABottom: Integer): TRect", fRect);
  const std::pair<const char*, std::int64_t> wordConsts[] = {
      {"soFromBeginning", soFromBeginning},
      {"soFromCurrent", soFromCurrent},
      {"soFromEnd", soFromEnd},
      {"fmCreate", fmCreate},
      {"fmOpenRead", fmOpenRead},
      {"fmOpenWrite", fmOpenWrite},
      {"fmOpenReadWrite", fmOpenReadWrite},
      {"fmShareCompat", fmShareCompat},
      {"fmShareExclusive", fmShareExclusive},
      {"fmShareDenyWrite", fmShareDenyWrite},
      {"fmShareDenyRead", fmShareDenyRead},
      {"fmShareDenyNone", fmShareDenyNone},
  };
  // The constants are Words to fit the parameters they are meant for, Origin of Seek and Mode of
  // TFileStream.Create; their values come from the C++ side, so the two cannot drift apart.
  for (const auto& [name, value] : wordConsts)
    lib.AddConstantN(name, "Word").SetInt(value);
  // Each class finds its base by name, so the table lists a base before its descendants:
  // EStreamError, then EFilerError, then EReadError.
  for (const auto& e : kExceptionClasses)
    lib.AddClassN(lib.FindClass(e[1]), e[0]);

  // TStrings reads and writes streams: TStream is declared ahead and filled after the lists.
  lib.AddClassN(lib.FindClass("TObject"), "TStream");
  // Parents come before children, because each function looks its parent class up by name.
  SIRegister_TPersistent(lib);
  SIRegister_TComponent(lib);
  SIRegister_TStrings(lib);
  SIRegister_TStringList(lib);
  SIRegister_TStream(lib);
  SIRegister_TMemoryStream(lib);
  SIRegister_TFileStream(lib);
  SIRegister_TStringStream(lib);
}

// Repeats the classes of SIRegister_Classes for the run-time side, again with bases first. The
// hook set at the end is a single function shared by the whole class library, not one per script.
void RIRegister_Classes(RuntimeClassImporter& rt) {
  for (const auto& e : kExceptionClasses)
    rt.AddNamed(e[0], e[1]);
  RIRegister_TPersistent(rt);
  RIRegister_TComponent(rt);
  RIRegister_TStrings(rt);
  RIRegister_TStringList(rt);
  RIRegister_TStream(rt);
  RIRegister_TMemoryStream(rt);
  RIRegister_TFileStream(rt);
  RIRegister_TStringStream(rt);
  // Components freed by their owner are retired in every script that still refers to them.
  SetObjectDestroyedHook(ComponentFreedByOwner);
}

const Library& classesLibrary() {
  // A static local is initialised once, even when several threads make the first call together.
  // The library is created with new and never deleted, so references to it stay valid while other
  // static objects are destroyed at exit.
  static const Library* lib = [] {
    auto* l = new Library("CLASSES");
    // Has to precede the registration: TObject and Exception are looked up as parents there but
    // are not declared in this library.
    l->dependsOn(systemLibrary());
    SIRegister_Classes(*l);
    RIRegister_Classes(l->runtime());
    // Comes after both halves, because from here on the library is shared as a const object and
    // nothing more is registered in it.
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace pse
