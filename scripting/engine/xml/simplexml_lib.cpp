/*
 * Lets scripts build, load, change and save XML documents. It has two halves that meet by name:
 * Pascal declarations for the script compiler, and native functions that run when a script uses
 * those names. A native function casts self to the C++ class, converts the argument slots, calls
 * the XML object and fills the result slot. Text is UTF-16 in the slots and UTF-8 in the XML
 * objects, while the AnsiString members copy bytes. An element the script created belongs to the
 * engine until a list takes it in. simpleXmlLibrary builds both halves once and freezes them.
 */
#include "scripting/engine/xml/simplexml_lib.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"
#include "scripting/engine/xml/simplexml.h"

namespace pse {

namespace {

using namespace xml;

// Reads a string slot as UTF-8, the form in which the XML objects hold names and values.
// AnsiString arguments go through str8 instead, because their bytes must not be recoded.
std::string S(const Slot& s) {
  return utf16ToUtf8(str16(s));
}
// Counterpart of S for results. The text is converted before the call ends, so v may be a
// temporary, such as the string FullName returns.
void RS(NativeCall& c, const std::string& v) {
  setStr16(*c.result, utf8ToUtf16(v));
}
// p can be null, for instance for the Parent of an attribute in no list, and goes to retObject
// unchecked. The template keeps the pointer's C++ type, which a void pointer would lose.
template <class T>
void RO(NativeCall& c, T* p) {
  retObject(c.exec, *c.result, p);
}
// A file name from a script: a backslash is a separator on every system.
std::string FilePath(const Slot& s) {
  std::string p = S(s);
#ifndef _WIN32
  // Replacing single bytes is sound in UTF-8, since the byte of a backslash never occurs inside a
  // multi-byte character. The name data\in\a.xml becomes data/in/a.xml; on Windows the name stays
  // as given.
  for (char& ch : p)
    if (ch == '\\')
      ch = '/';
#endif
  return p;
}
// Fetches an object argument that must not be nil and gives a reference, so callers need no null
// test. Where nil has a meaning, as for an owner or a new parent, callers use argObject directly.
template <class T>
T& Obj(NativeCall& c, int index) {
  T* p = argObject<T>(c.exec, c.args[index]);
  // xmlError must not return, or the line after it would dereference null. The message counts
  // parameters from 1: index 0 is reported as Parameter 1, and the stream of ElemsAdd14 at index 1
  // as Parameter 2.
  if (!p)
    xmlError("Parameter " + std::to_string(index + 1) + " is nil");
  return *p;
}
// The script passes the encoding as a plain integer. The range is tested before the cast, so a
// number outside seAnsi to seAuto turns into seAuto and no invalid enum value reaches the loader
// or the saver.
TJclStringEncoding Enc(const Slot& s) {
  return s.i >= seAnsi && s.i <= seAuto ? static_cast<TJclStringEncoding>(s.i) : seAuto;
}

// The cast is unchecked: c.self must be an object of the class under which the function is
// registered in RIRegister_JclSimpleXml. The other casts of c.self below rest on the same rule.
#define SELF(T) auto* self = static_cast<T*>(c.self)

// ---- TJclSimpleXMLProp

void PropGetSimpleXML(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProp*>(c.self)->GetSimpleXML());
}
void PropFullName(NativeCall& c) {
  RS(c, static_cast<TJclSimpleXMLProp*>(c.self)->FullName());
}
void PropParent_R(NativeCall& c) {
  // Parent is a handle and not a bare pointer, so get() is needed to reach the list. It gives null
  // for an attribute of no list.
  RO(c, static_cast<TJclSimpleXMLProp*>(c.self)->Parent.get());
}
// Moving an attribute to another list: the new list gets a copy at its end, this one goes.
void PropParent_W(NativeCall& c) {
  SELF(TJclSimpleXMLProp);
  // A nil list raises an error here, so a script cannot detach an attribute by setting Parent to
  // nil.
  TJclSimpleXMLProps& to = Obj<TJclSimpleXMLProps>(c, 0);
  // Without this test, an attribute set to its present list would be appended as a copy and then
  // removed, which would shift it to the end.
  if (&to == self->Parent.get())
    return;
  TJclSimpleXMLProps* from = self->Parent.get();
  // The copy is made while self still exists, which is why the removal comes last. FullName is
  // passed instead of Name so that the namespace goes along, as Add takes a single name.
  to.Add(self->FullName(), self->Value);
  // The search compares pointers and not names, so this very attribute is removed even if another
  // one has the same name. An attribute of no list has nothing to be removed from.
  if (from)
    for (int i = 0; i < from->Count(); ++i)
      if (from->Item(i) == self) {
        // self must not be used after this call. The loop has to end here as well, because the
        // positions behind i have changed.
        from->Delete(i);
        break;
      }
}
// M is a member pointer fixed at compile time. Each text field, such as Name or NameSpace, thus
// gets a function of its own with the plain signature that registration expects.
template <std::string TJclSimpleXMLProp::*M>
void PropText_R(NativeCall& c) {
  RS(c, static_cast<TJclSimpleXMLProp*>(c.self)->*M);
}
template <std::string TJclSimpleXMLProp::*M>
void PropText_W(NativeCall& c) {
  static_cast<TJclSimpleXMLProp*>(c.self)->*M = S(c.args[0]);
}
// Copies the stored bytes without the UTF-16 step of RS. For text beyond ASCII the script gets the
// UTF-8 bytes, so é arrives as two characters.
void PropAnsiValue_R(NativeCall& c) {
  setStr8(*c.result, static_cast<TJclSimpleXMLProp*>(c.self)->Value);
}
// The bytes are stored as they come. They should be UTF-8 if the text is to be read through the
// Value property later, since RS decodes it as such.
void PropAnsiValue_W(NativeCall& c) {
  static_cast<TJclSimpleXMLProp*>(c.self)->Value = std::string(str8(c.args[0]));
}
// The attribute stores text, and the number is parsed anew on each read. -1 is the fallback given
// to IntOf, so a script cannot tell a failed conversion from a stored -1.
void PropIntValue_R(NativeCall& c) {
  c.result->i = IntOf(static_cast<TJclSimpleXMLProp*>(c.self)->Value, -1);
}
void PropIntValue_W(NativeCall& c) {
  static_cast<TJclSimpleXMLProp*>(c.self)->Value = IntText(c.args[0].i);
}
void PropBoolValue_R(NativeCall& c) {
  c.result->i = BoolOf(static_cast<TJclSimpleXMLProp*>(c.self)->Value, false);
}
// Any non-zero slot counts as True, so the stored text depends on the truth of the argument and
// not on its number.
void PropBoolValue_W(NativeCall& c) {
  static_cast<TJclSimpleXMLProp*>(c.self)->Value = BoolText(c.args[0].i != 0);
}
// Floating-point values travel as long double, the counterpart of the script's Extended. They need
// storeExt and loadExt, as the slot's integer member i cannot carry them.
void PropFloatValue_R(NativeCall& c) {
  storeExt(c.result, FloatOf(static_cast<TJclSimpleXMLProp*>(c.self)->Value, 0));
}
void PropFloatValue_W(NativeCall& c) {
  static_cast<TJclSimpleXMLProp*>(c.self)->Value = FloatText(loadExt(c.args));
}

// ---- TJclSimpleXMLProps

void* PropsCreate(NativeCall& c) {
  // A nil parent is let through as null, which gives a list that belongs to no element.
  return new TJclSimpleXMLProps(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
void PropsClear(NativeCall& c) {
  static_cast<TJclSimpleXMLProps*>(c.self)->Clear();
}
void PropsValue(NativeCall& c) {
  RS(c, static_cast<TJclSimpleXMLProps*>(c.self)->Value(S(c.args[0]), S(c.args[1])));
}
// The default serves in two cases: no attribute has the name, or its text is not a number. With a
// default of 7, a missing width and a width of abc both give 7, while a width of 12 gives 12.
void PropsIntValue(NativeCall& c) {
  const TJclSimpleXMLProp* p = static_cast<TJclSimpleXMLProps*>(c.self)->ItemNamed(S(c.args[0]));
  c.result->i = p ? IntOf(p->Value, c.args[1].i) : c.args[1].i;
}
void PropsBoolValue(NativeCall& c) {
  const TJclSimpleXMLProp* p = static_cast<TJclSimpleXMLProps*>(c.self)->ItemNamed(S(c.args[0]));
  // The default is reduced to 0 or 1 on both paths, so a default slot of 5 still comes back as the
  // Boolean 1.
  c.result->i = p ? BoolOf(p->Value, c.args[1].i != 0) : c.args[1].i != 0;
}
void PropsFloatValue(NativeCall& c) {
  const TJclSimpleXMLProp* p = static_cast<TJclSimpleXMLProps*>(c.self)->ItemNamed(S(c.args[0]));
  // The default is the second argument, hence the slot address c.args + 1. It is loaded once and
  // used both for a missing attribute and as the fallback of FloatOf.
  const long double def = loadExt(c.args + 1);
  storeExt(c.result, p ? FloatOf(p->Value, def) : def);
}
void PropsAdd(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Add(S(c.args[0]), S(c.args[1])));
}
// Each overload has its own function, which knows from its declaration how to read the slot. This
// one takes AnsiString bytes as they are; Add3 and Add4 turn a number and a Boolean into text
// first.
void PropsAdd2(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Add(S(c.args[0]), std::string(str8(c.args[1]))));
}
void PropsAdd3(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Add(S(c.args[0]), IntText(c.args[1].i)));
}
void PropsAdd4(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Add(S(c.args[0]), BoolText(c.args[1].i != 0)));
}
// The index is cut to int, matching the Integer the script declares, and is passed on without a
// range check here. The value is handled as in the Add family.
void PropsInsert(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Insert(static_cast<int>(c.args[0].i), S(c.args[1]),
                                                         S(c.args[2])));
}
void PropsInsert2(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Insert(static_cast<int>(c.args[0].i), S(c.args[1]),
                                                         IntText(c.args[2].i)));
}
void PropsInsert3(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Insert(static_cast<int>(c.args[0].i), S(c.args[1]),
                                                         BoolText(c.args[2].i != 0)));
}
void PropsDelete(NativeCall& c) {
  static_cast<TJclSimpleXMLProps*>(c.self)->Delete(static_cast<int>(c.args[0].i));
}
void PropsDelete2(NativeCall& c) {
  static_cast<TJclSimpleXMLProps*>(c.self)->Delete(S(c.args[0]));
}
void PropsItem_R(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->Item(static_cast<int>(c.args[0].i)));
}
// ItemNamed can return null, as the lookups with a default show, so a script has to expect nil for
// an unknown name.
void PropsItemNamed_R(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLProps*>(c.self)->ItemNamed(S(c.args[0])));
}
void PropsCount_R(NativeCall& c) {
  c.result->i = static_cast<TJclSimpleXMLProps*>(c.self)->Count();
}

// ---- TJclSimpleXMLElemsProlog

void* PrologCreate(NativeCall&) {
  return new TJclSimpleXMLElemsProlog();
}
void PrologAddComment(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Add(ElemKind::Comment, S(c.args[0])));
}
void PrologAddDocType(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Add(ElemKind::DocType, S(c.args[0])));
}
void PrologClear(NativeCall& c) {
  static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Clear();
}
void PrologAddStyleSheet(NativeCall& c) {
  TJclSimpleXMLElem* e = static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Add(ElemKind::Sheet, "");
  e->Name = "xml-stylesheet";
  e->Properties().Add("type", S(c.args[0]));
  e->Properties().Add("href", S(c.args[1]));
  RO(c, e);
}
void PrologAddMSOApplication(NativeCall& c) {
  // Same steps as for a style sheet, but with the argument stored in a single attribute, progid.
  TJclSimpleXMLElem* e = static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Add(ElemKind::MSOApplication, "");
  e->Name = "mso-application";
  e->Properties().Add("progid", S(c.args[0]));
  RO(c, e);
}
void PrologItem_R(NativeCall& c) {
  RO(c, static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Item(static_cast<int>(c.args[0].i)));
}
void PrologCount_R(NativeCall& c) {
  c.result->i = static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Count();
}
template <std::string TJclSimpleXMLElemHeader::*M>
void PrologText_R(NativeCall& c) {
  // Version and Encoding are kept by the header element and not by the prolog itself. Reading and
  // writing both go through Header(), so the two always meet the same fields.
  RS(c, static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Header().*M);
}
template <std::string TJclSimpleXMLElemHeader::*M>
void PrologText_W(NativeCall& c) {
  static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Header().*M = S(c.args[0]);
}
void PrologStandAlone_R(NativeCall& c) {
  c.result->i = static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Header().StandAlone;
}
void PrologStandAlone_W(NativeCall& c) {
  static_cast<TJclSimpleXMLElemsProlog*>(c.self)->Header().StandAlone = c.args[0].i != 0;
}

// ---- TJclSimpleXMLNamedElems

void* NamedCreate(NativeCall& c) {
  // The view works on an existing list, so nil is refused here, unlike in ElemsCreate, where the
  // owner is optional.
  return new TJclSimpleXMLNamedElems(&Obj<TJclSimpleXMLElems>(c, 0), S(c.args[1]));
}
TJclSimpleXMLNamedElems* Named(NativeCall& c) {
  return static_cast<TJclSimpleXMLNamedElems*>(c.self);
}
void NamedAddFirst(NativeCall& c) {
  RO(c, Named(c)->AddFirst());
}
// One template covers comments, CDATA and text, with K fixed at registration. The element's name
// is not among the arguments, because the view already stands for one name.
template <ElemKind K>
void NamedAddKind(NativeCall& c) {
  TJclSimpleXMLElem* e = Named(c)->Add(K);
  e->Value = S(c.args[0]);
  RO(c, e);
}
void NamedClear(NativeCall& c) {
  Named(c)->Clear();
}
void NamedDelete(NativeCall& c) {
  Named(c)->Delete(static_cast<int>(c.args[0].i));
}
void NamedMove(NativeCall& c) {
  Named(c)->Move(static_cast<int>(c.args[0].i), static_cast<int>(c.args[1].i));
}
void NamedAdd5(NativeCall& c) {
  RO(c, Named(c)->Add());
}
void NamedAdd6(NativeCall& c) {
  TJclSimpleXMLElem* e = Named(c)->Add();
  // The value is set through the pointer Add returns. It refers to the element that is now in the
  // list, not to a copy, so the change shows there at once.
  e->Value = S(c.args[0]);
  RO(c, e);
}
void NamedAdd7(NativeCall& c) {
  TJclSimpleXMLElem* e = Named(c)->Add();
  e->Value = IntText(c.args[0].i);
  RO(c, e);
}
void NamedAdd8(NativeCall& c) {
  TJclSimpleXMLElem* e = Named(c)->Add();
  e->Value = BoolText(c.args[0].i != 0);
  RO(c, e);
}
void NamedAdd9(NativeCall& c) {
  // The stream is read and encoded before the element is added, so a nil stream or a failed read
  // leaves the list as it was. Each byte takes two hex digits: the bytes 1 and 16 become 0110.
  const std::string hex = HexText(StreamRest(Obj<TStream>(c, 0)));
  TJclSimpleXMLElem* e = Named(c)->Add();
  e->Value = hex;
  RO(c, e);
}
// nil is passed through as null and not refused, so the answer is left to IndexOf.
void NamedIndexOf(NativeCall& c) {
  c.result->i = Named(c)->IndexOf(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
// Searches by the elements' value, since the view already fixes their name. IndexOf4 of the full
// list searches by name instead.
void NamedIndexOf2(NativeCall& c) {
  c.result->i = Named(c)->IndexOfValue(S(c.args[0]));
}
void NamedElems_R(NativeCall& c) {
  RO(c, Named(c)->Elems.get());
}
void NamedItem_R(NativeCall& c) {
  RO(c, Named(c)->Item(static_cast<int>(c.args[0].i)));
}
void NamedCount_R(NativeCall& c) {
  c.result->i = Named(c)->Count();
}
void NamedName_R(NativeCall& c) {
  RS(c, Named(c)->Name);
}

// ---- TJclSimpleXMLElems

void* ElemsCreate(NativeCall& c) {
  return new TJclSimpleXMLElems(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
TJclSimpleXMLElems* Elems(NativeCall& c) {
  return static_cast<TJclSimpleXMLElems*>(c.self);
}
// Elements the script created itself become the list's when added.
TJclSimpleXMLElem* Adopt(NativeCall& c, int arg, int index) {
  // nil is refused before the list or the ownership changes.
  TJclSimpleXMLElem& e = Obj<TJclSimpleXMLElem>(c, arg);
  // This must be read before Insert, which gives the element a container. Afterwards a new element
  // would look as if it had been in a list all along.
  const bool loose = !e.Container;
  TJclSimpleXMLElem* added = Elems(c)->Insert(&e, index);
  // Only an element that was in no list is still the engine's to delete. Letting go after Insert
  // keeps one owner at a time: if Insert raises an error, the engine still has the element, and
  // once the list has it, the engine must not delete it too.
  if (loose)
    c.exec.disown(&e);
  return added;
}
template <ElemKind K>
void ElemsAddKind(NativeCall& c) {
  // Unlike the view by name, the full list needs the element's name as an argument, so the value
  // moves to the second slot.
  TJclSimpleXMLElem* e = Elems(c)->Insert(K, S(c.args[0]));
  e->Value = S(c.args[1]);
  RO(c, e);
}
void ElemsClear(NativeCall& c) {
  Elems(c)->Clear();
}
void ElemsRemove(NativeCall& c) {
  c.result->i = Elems(c)->Remove(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
void ElemsMove(NativeCall& c) {
  Elems(c)->Move(static_cast<int>(c.args[0].i), static_cast<int>(c.args[1].i));
}
void ElemsValue(NativeCall& c) {
  RS(c, Elems(c)->Value(S(c.args[0]), S(c.args[1])));
}
// Reads the text of the named child element, not an attribute. The default again covers both a
// missing element and text that is not a number.
void ElemsIntValue(NativeCall& c) {
  const TJclSimpleXMLElem* e = Elems(c)->ItemNamed(S(c.args[0]));
  c.result->i = e ? IntOf(e->Value, c.args[1].i) : c.args[1].i;
}
void ElemsFloatValue(NativeCall& c) {
  const TJclSimpleXMLElem* e = Elems(c)->ItemNamed(S(c.args[0]));
  const long double def = loadExt(c.args + 1);
  storeExt(c.result, e ? FloatOf(e->Value, def) : def);
}
void ElemsBoolValue(NativeCall& c) {
  const TJclSimpleXMLElem* e = Elems(c)->ItemNamed(S(c.args[0]));
  c.result->i = e ? BoolOf(e->Value, c.args[1].i != 0) : c.args[1].i != 0;
}
void ElemsBinaryValue(NativeCall& c) {
  // The stream is fetched first, so nil is reported even if the element is missing and there would
  // be nothing to write.
  TStream& st = Obj<TStream>(c, 1);
  // A missing element counts as empty text, which decodes to no bytes and leaves the stream
  // untouched. The hex text 4142 writes the two bytes of AB.
  const std::string bytes = HexBytes(Elems(c)->Value(S(c.args[0]), ""));
  if (!bytes.empty())
    st.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
void ElemsSort(NativeCall& c) {
  Elems(c)->Sort();
}
// The script's comparison decides; it sees the list as it is at each step.
void ElemsCustomSort(NativeCall& c) {
  TJclSimpleXMLElems* self = Elems(c);
  ScriptMethod cmp = argMethod(c.exec, c.args[0]);
  // This is tested before the first comparison, so even a list of one element, which needs none,
  // gives an error for an unassigned function.
  if (!cmp.assigned())
    xmlError("CustomSort needs a comparison function");
  // The script gets the list and two positions, not two elements. Each swap must therefore be made
  // in the list before the next call, or the positions would point at the wrong elements.
  auto compare = [&](int a, int b) {
    Value args[] = {Value::Object(self, c.cls), Value::Int(a), Value::Int(b)};
    Value r;
    // An error here ends the sort halfway, and the swaps made so far stay in the list.
    if (!cmp.invoke(args, &r))
      xmlError("CustomSort: the comparison function cannot be called");
    // Only a result above 0 has an effect in the loop below: the element at a then belongs behind
    // the one at b.
    return r.i;
  };
  // Insertion sort by swapping neighbours: 3, 1, 2 becomes 1, 3, 2 at i = 1 and 1, 2, 3 at i = 2.
  // Equal elements keep their order, as only a result above 0 swaps. j > 0 is tested before the
  // call, so position -1 is never passed. Four elements take at most six comparisons. Count is
  // read again on each round, because the script's function can reach the list.
  for (int i = 1; i < self->Count(); ++i)
    for (int j = i; j > 0 && compare(j - 1, j) > 0; --j)
      self->Exchange(j - 1, j);
}
void ElemsAdd10(NativeCall& c) {
  RO(c, Elems(c)->Insert(ElemKind::Classic, S(c.args[0])));
}
void ElemsAdd11(NativeCall& c) {
  TJclSimpleXMLElem* e = Elems(c)->Insert(ElemKind::Classic, S(c.args[0]));
  e->Value = S(c.args[1]);
  RO(c, e);
}
void ElemsAdd12(NativeCall& c) {
  TJclSimpleXMLElem* e = Elems(c)->Insert(ElemKind::Classic, S(c.args[0]));
  e->Value = IntText(c.args[1].i);
  RO(c, e);
}
void ElemsAdd13(NativeCall& c) {
  TJclSimpleXMLElem* e = Elems(c)->Insert(ElemKind::Classic, S(c.args[0]));
  e->Value = BoolText(c.args[1].i != 0);
  RO(c, e);
}
void ElemsAdd14(NativeCall& c) {
  // Read before Insert, as in NamedAdd9, so an error leaves no element without a value behind.
  const std::string hex = HexText(StreamRest(Obj<TStream>(c, 1)));
  TJclSimpleXMLElem* e = Elems(c)->Insert(ElemKind::Classic, S(c.args[0]));
  e->Value = hex;
  RO(c, e);
}
void ElemsAdd15(NativeCall& c) {
  // -1 stands for the end of the list, while ElemsAddFirst passes 0 for the front.
  RO(c, Adopt(c, 0, -1));
}
void ElemsAddFirst(NativeCall& c) {
  RO(c, Adopt(c, 0, 0));
}
void ElemsAddFirst2(NativeCall& c) {
  RO(c, Elems(c)->Insert(ElemKind::Classic, S(c.args[0]), 0));
}
void ElemsInsert4(NativeCall& c) {
  RO(c, Adopt(c, 0, static_cast<int>(c.args[1].i)));
}
void ElemsInsert5(NativeCall& c) {
  const int index = static_cast<int>(c.args[1].i);
  // A negative index must be caught here, since -1 has a meaning of its own for Insert, as
  // ElemsAdd15 shows. An index beyond the end is not tested at this point.
  if (index < 0)
    xmlError("List index out of bounds (" + std::to_string(index) + ")");
  RO(c, Elems(c)->Insert(ElemKind::Classic, S(c.args[0]), index));
}
void ElemsDelete3(NativeCall& c) {
  Elems(c)->Delete(static_cast<int>(c.args[0].i));
}
void ElemsDelete4(NativeCall& c) {
  Elems(c)->Delete(S(c.args[0]));
}
void ElemsIndexOf3(NativeCall& c) {
  c.result->i = Elems(c)->IndexOf(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
void ElemsIndexOf4(NativeCall& c) {
  c.result->i = Elems(c)->IndexOf(S(c.args[0]));
}
void ElemsParent_R(NativeCall& c) {
  RO(c, Elems(c)->Parent.get());
}
void ElemsParent_W(NativeCall& c) {
  TJclSimpleXMLElems* self = Elems(c);
  TJclSimpleXMLElem* p = argObject<TJclSimpleXMLElem>(c.exec, c.args[0]);
  // Looks for each item among p and its ancestors before anything is changed. If the list holds A
  // and A contains B, then p = B leads up to A and is refused; otherwise A would be its own
  // ancestor and a walk upwards would never end. For nil the inner loop does not run.
  for (int i = 0; i < self->Count(); ++i)
    for (const TJclSimpleXMLElem* up = p; up; up = up->Parent.get())
      if (up == self->Item(i))
        xmlError("An element cannot be put below itself");
  // The list and each of its items store the parent separately. Both must be set, or the children
  // would still lead up to the old element.
  self->Parent = p;
  for (int i = 0; i < self->Count(); ++i)
    self->Item(i)->Parent = p;
}
void ElemsItem_R(NativeCall& c) {
  RO(c, Elems(c)->Item(static_cast<int>(c.args[0].i)));
}
void ElemsItemNamed_R(NativeCall& c) {
  RO(c, Elems(c)->ItemNamed(S(c.args[0])));
}
void ElemsCount_R(NativeCall& c) {
  c.result->i = Elems(c)->Count();
}
void ElemsNamedElems_R(NativeCall& c) {
  RO(c, Elems(c)->NamedElems(S(c.args[0])));
}

// ---- TJclSimpleXMLElem

// Creates the class the constructor was called on.
void* ElemCreate(NativeCall& c) {
  // nil is allowed and gives an element without an owner.
  TJclSimpleXMLElem* owner = argObject<TJclSimpleXMLElem>(c.exec, c.args[0]);
  // The constructor is registered once, on the base class, and serves the derived classes too, so
  // the class of the call decides what is built. A class without a C++ type counts as the base
  // class.
  const std::type_info& t = c.cls->cppType() ? *c.cls->cppType() : typeid(TJclSimpleXMLElem);
  if (t == typeid(TJclSimpleXMLElem))
    return new TJclSimpleXMLElem(owner);
  // Each derived class that scripts can create needs a row here; without one, its Create ends in
  // the error at the bottom.
  const std::pair<const std::type_info*, ElemKind> kinds[] = {
      {&typeid(TJclSimpleXMLElemClassic), ElemKind::Classic},
      {&typeid(TJclSimpleXMLElemComment), ElemKind::Comment},
      {&typeid(TJclSimpleXMLElemCData), ElemKind::CData},
      {&typeid(TJclSimpleXMLElemDocType), ElemKind::DocType},
      {&typeid(TJclSimpleXMLElemText), ElemKind::Text},
      {&typeid(TJclSimpleXMLElemHeader), ElemKind::Header},
      {&typeid(TJclSimpleXMLElemSheet), ElemKind::Sheet},
      {&typeid(TJclSimpleXMLElemMSOApplication), ElemKind::MSOApplication},
  };
  // The types are compared by value, because one type may have more than one type_info address.
  // release hands out the raw pointer, so the caller becomes the owner of the element.
  for (const auto& [type, kind] : kinds)
    if (*type == t)
      return NewElem(kind, owner).release();
  // No return follows, so this call must raise. The message names the script class that has no row
  // in the table.
  xmlError("Cannot create an element of class " + c.cls->name());
}
TJclSimpleXMLElem* Elem(NativeCall& c) {
  return static_cast<TJclSimpleXMLElem*>(c.self);
}
void ElemAssign(NativeCall& c) {
  Elem(c)->Assign(Obj<TJclSimpleXMLElem>(c, 0));
}
void ElemClear(NativeCall& c) {
  Elem(c)->Clear();
}
void ElemFullName(NativeCall& c) {
  RS(c, Elem(c)->FullName());
}
void ElemLoadFromString(NativeCall& c) {
  Elem(c)->LoadFromString(S(c.args[0]));
}
void ElemSaveToString(NativeCall& c) {
  RS(c, Elem(c)->SaveToString());
}
void ElemGetBinaryValue(NativeCall& c) {
  // Decodes like ElemsBinaryValue, but from this element's own value. Here too an empty result
  // writes nothing.
  TStream& st = Obj<TStream>(c, 0);
  const std::string bytes = HexBytes(Elem(c)->Value);
  if (!bytes.empty())
    st.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
void ElemGetChildIndex(NativeCall& c) {
  c.result->i = Elem(c)->GetChildIndex(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
void ElemGetNamedIndex(NativeCall& c) {
  c.result->i = Elem(c)->GetNamedIndex(argObject<TJclSimpleXMLElem>(c.exec, c.args[0]));
}
void ElemSimpleXML_R(NativeCall& c) {
  RO(c, Elem(c)->SimpleXML());
}
void ElemContainer_R(NativeCall& c) {
  RO(c, Elem(c)->Container.get());
}
// Putting an element into another list moves it there.
void ElemContainer_W(NativeCall& c) {
  TJclSimpleXMLElem* self = Elem(c);
  TJclSimpleXMLElems& to = Obj<TJclSimpleXMLElems>(c, 0);
  // Without this test the element would be inserted into its own list again and could change its
  // place.
  if (&to == self->Container.get())
    return;
  // The same hand-over as in Adopt: the flag is taken before Insert sets the container, and the
  // engine gives up the element after the list has it.
  const bool loose = !self->Container;
  to.Insert(self);
  if (loose)
    c.exec.disown(self);
}
template <std::string TJclSimpleXMLElem::*M>
void ElemText_R(NativeCall& c) {
  RS(c, Elem(c)->*M);
}
template <std::string TJclSimpleXMLElem::*M>
void ElemText_W(NativeCall& c) {
  Elem(c)->*M = S(c.args[0]);
}
void ElemParent_R(NativeCall& c) {
  RO(c, Elem(c)->Parent.get());
}
// An element in a list moves to the new parent's children; one in no list only changes its parent.
void ElemParent_W(NativeCall& c) {
  TJclSimpleXMLElem* self = Elem(c);
  TJclSimpleXMLElem* p = argObject<TJclSimpleXMLElem>(c.exec, c.args[0]);
  // An unchanged parent needs no work. This also lets nil pass for an element that has no parent.
  if (p == self->Parent.get())
    return;
  // Inserting into the children of p changes the container as well as the parent, so the two stay
  // in step. With nil there would be no list to go to, hence the error. disown is not needed, as
  // an element in a list is no longer the engine's.
  if (self->Container) {
    if (!p)
      xmlError("An element in a list needs a parent");
    p->Items().Insert(self);
    return;
  }
  // Climbs from the new parent to the root before the pointer is set. If self is A, with child B
  // and grandchild C, then p = C walks over C and B to A and is refused. Such a ring would keep
  // this very loop from ending the next time.
  for (const TJclSimpleXMLElem* up = p; up; up = up->Parent.get())
    if (up == self)
      xmlError("An element cannot be put below itself");
  self->Parent = p;
}
void ElemChildsCount_R(NativeCall& c) {
  c.result->i = Elem(c)->ChildsCount();
}
// Gives the address of the element's own child list, so what the script changes there acts on the
// element directly. Container, by contrast, is the list in which the element itself sits.
void ElemItems_R(NativeCall& c) {
  RO(c, &Elem(c)->Items());
}
void ElemProperties_R(NativeCall& c) {
  RO(c, &Elem(c)->Properties());
}
// The typed values of elements follow those of attributes: they are parsed from the text on each
// read, with -1, False and 0 as fallbacks.
void ElemIntValue_R(NativeCall& c) {
  c.result->i = IntOf(Elem(c)->Value, -1);
}
void ElemIntValue_W(NativeCall& c) {
  Elem(c)->Value = IntText(c.args[0].i);
}
void ElemBoolValue_R(NativeCall& c) {
  c.result->i = BoolOf(Elem(c)->Value, false);
}
void ElemBoolValue_W(NativeCall& c) {
  Elem(c)->Value = BoolText(c.args[0].i != 0);
}
void ElemFloatValue_R(NativeCall& c) {
  storeExt(c.result, FloatOf(Elem(c)->Value, 0));
}
void ElemFloatValue_W(NativeCall& c) {
  Elem(c)->Value = FloatText(loadExt(c.args));
}
void ElemAnsiValue_R(NativeCall& c) {
  setStr8(*c.result, Elem(c)->Value);
}
void ElemAnsiValue_W(NativeCall& c) {
  Elem(c)->Value = std::string(str8(c.args[0]));
}
// The cast to the header class holds because these functions are registered for
// TJclSimpleXMLElemHeader alone, not for the element base class.
template <std::string TJclSimpleXMLElemHeader::*M>
void HeaderText_R(NativeCall& c) {
  RS(c, static_cast<TJclSimpleXMLElemHeader*>(c.self)->*M);
}
template <std::string TJclSimpleXMLElemHeader::*M>
void HeaderText_W(NativeCall& c) {
  static_cast<TJclSimpleXMLElemHeader*>(c.self)->*M = S(c.args[0]);
}
void HeaderStandAlone_R(NativeCall& c) {
  c.result->i = static_cast<TJclSimpleXMLElemHeader*>(c.self)->StandAlone;
}
void HeaderStandAlone_W(NativeCall& c) {
  static_cast<TJclSimpleXMLElemHeader*>(c.self)->StandAlone = c.args[0].i != 0;
}

// ---- TJclSimpleXML

void* DocCreate(NativeCall&) {
  return new TJclSimpleXML();
}
TJclSimpleXML* Doc(NativeCall& c) {
  return static_cast<TJclSimpleXML*>(c.self);
}
void DocLoadFromString(NativeCall& c) {
  Doc(c)->LoadFromString(S(c.args[0]));
}
void DocLoadFromFile(NativeCall& c) {
  Doc(c)->LoadFromFile(FilePath(c.args[0]), Enc(c.args[1]));
}
// A stream or a file delivers raw bytes, so an encoding goes along with them. LoadFromString needs
// none, since S has already turned its text into UTF-8.
void DocLoadFromStream(NativeCall& c) {
  Doc(c)->LoadFromBytes(StreamRest(Obj<TStream>(c, 0)), Enc(c.args[1]));
}
// The method is declared and bound like the others, so a script that mentions it can still be
// compiled. The error comes when the call is made, whatever the arguments are.
void DocLoadFromResourceName(NativeCall&) {
  xmlError("Resources are not available on this system");
}
void DocSaveToFile(NativeCall& c) {
  Doc(c)->SaveToFile(FilePath(c.args[0]), Enc(c.args[1]));
}
void DocSaveToStream(NativeCall& c) {
  TStream& st = Obj<TStream>(c, 0);
  // The whole document is turned into bytes before the first write, so an error during that step
  // leaves the stream unchanged.
  const std::string bytes = Doc(c)->SaveToBytes(Enc(c.args[1]));
  st.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}
// Also serves as the reader of XMLData. That works because a property reader and a method without
// arguments both just fill the result slot.
void DocSaveToString(NativeCall& c) {
  RS(c, Doc(c)->SaveToString());
}
void DocProlog_R(NativeCall& c) {
  RO(c, &Doc(c)->Prolog());
}
void DocRoot_R(NativeCall& c) {
  RO(c, &Doc(c)->Root());
}
// Assigning the root or the prolog copies the other's content into this document's own.
void DocRoot_W(NativeCall& c) {
  Doc(c)->Root().Assign(Obj<TJclSimpleXMLElem>(c, 0));
}
void DocProlog_W(NativeCall& c) {
  TJclSimpleXMLElemsProlog& from = Obj<TJclSimpleXMLElemsProlog>(c, 0);
  TJclSimpleXMLElemsProlog& to = Doc(c)->Prolog();
  if (&from == &to)
    return;
  // The copies are complete before the old content is cleared, so an error while copying leaves
  // the target as it was. The vector owns the copies made up to that moment and frees them.
  std::vector<std::unique_ptr<TJclSimpleXMLElem>> copies;
  for (int i = 0; i < from.Count(); ++i)
    copies.push_back(CopyElem(*from.Item(i)));
  to.Clear();
  // This Adopt is the prolog's own method, not the function for lists above. Each copy changes its
  // owner by move, in the order of the source.
  for (auto& e : copies)
    to.Adopt(std::move(e));
}
// XMLData has no field of its own: writing it parses the text into the document, just as
// LoadFromString does.
void DocXMLData_W(NativeCall& c) {
  Doc(c)->LoadFromString(S(c.args[0]));
}
template <std::string TJclSimpleXML::*M>
void DocText_R(NativeCall& c) {
  RS(c, Doc(c)->*M);
}
template <std::string TJclSimpleXML::*M>
void DocText_W(NativeCall& c) {
  Doc(c)->*M = S(c.args[0]);
}
template <ScriptMethod TJclSimpleXML::*M>
void DocEvent_R(NativeCall& c) {
  retMethod(*c.result, Doc(c)->*M);
}
template <ScriptMethod TJclSimpleXML::*M>
void DocEvent_W(NativeCall& c) {
  Doc(c)->*M = argMethod(c.exec, c.args[0]);
  // The document's script class is stored beside the handler, because c exists only during this
  // call. The eight events share this one field, so each assignment overwrites it.
  Doc(c)->eventClass = c.cls;
}

// ---- routines

void fVarXML(Exec&, Slot* f, void*) {
  f[0].i = 0;  // scripts have no XML variants: the code of an empty variant
}
// Plain routines get a frame of slots and not a NativeCall. In a function f[0] is the result and
// the arguments start at f[1].
void fSimpleXMLEncode(Exec&, Slot* f, void*) {
  setStr16(f[0], utf8ToUtf16(SimpleXMLEncode(S(f[1]))));
}
// Declared as a procedure, so there is no result slot and the arguments start at f[0]. The var
// parameter refers to the script's own string, which is read, decoded and overwritten in place.
void fSimpleXMLDecode(Exec&, Slot* f, void*) {
  Slot& s = *f[0].ref;
  setStr16(s, utf8ToUtf16(SimpleXMLDecode(S(s), f[1].i != 0)));
}
// The function form returns the decoded text and does not write to its argument. It has no
// parameter for trimming, so false is fixed here.
void fXMLDecode(Exec&, Slot* f, void*) {
  setStr16(f[0], utf8ToUtf16(SimpleXMLDecode(S(f[1]), false)));
}

#undef SELF

// ---- declarations

void SIRegister_TJclSimpleXMLProp(Library& lib) {
  // These declarations tell the compiler only names and types. RIRegister_JclSimpleXml binds
  // native functions to the same names, so a rename has to be made on both sides.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLProp");
  c->RegisterMethod("Function GetSimpleXML : TJclSimpleXML");
  c->RegisterMethod("Function FullName : string");
  c->RegisterMethod("Procedure SaveToStringStream( StringStream : TJclStringStream)");
  // iptRW allows reading and writing, iptR only reading. The iptR properties in this library are
  // bound with a null writer, and the two sides have to be kept in step.
  c->RegisterProperty("Parent", "TJclSimpleXMLProps", iptRW);
  c->RegisterProperty("Name", "string", iptRW);
  c->RegisterProperty("Value", "string", iptRW);
  c->RegisterProperty("NameSpace", "string", iptRW);
  c->RegisterProperty("AnsiValue", "AnsiString", iptRW);
  c->RegisterProperty("IntValue", "Int64", iptRW);
  c->RegisterProperty("BoolValue", "Boolean", iptRW);
  c->RegisterProperty("FloatValue", "Extended", iptRW);
  c->RegisterProperty("Data", "Pointer", iptRW);
}

void SIRegister_TJclSimpleXMLProps(Library& lib) {
  // Numbered names such as Add2 take the place of overloads: binding goes by name, so each variant
  // needs a name of its own to lead to its native function.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLProps");
  for (const char* d : {
           "Constructor Create( Parent : TJclSimpleXMLElem)",
           "Function Add( const Name, Value : string) : TJclSimpleXMLProp;",
           "Function Add2( const Name : string; const Value : AnsiString) : TJclSimpleXMLProp;",
           "Function Add3( const Name : string; const Value : Int64) : TJclSimpleXMLProp;",
           "Function Add4( const Name : string; const Value : Boolean) : TJclSimpleXMLProp;",
           "Function Insert( const Index : Integer; const Name, Value : string) : TJclSimpleXMLProp;",
           "Function Insert2( const Index : Integer; const Name : string; const Value : Int64) : "
           "TJclSimpleXMLProp;",
           "Function Insert3( const Index : Integer; const Name : string; const Value : Boolean) : "
           "TJclSimpleXMLProp;",
           "Procedure Clear",
           "Procedure Delete( const Index : Integer);",
           "Procedure Delete2( const Name : string);",
           "Function Value( const Name : string; const Default : string) : string",
           "Function IntValue( const Name : string; const Default : Int64) : Int64",
           "Function BoolValue( const Name : string; Default : Boolean) : Boolean",
           "Function FloatValue( const Name : string; const Default : Extended) : Extended",
           "Procedure LoadFromStringStream( StringStream : TJclStringStream)",
           "Procedure SaveToStringStream( StringStream : TJclStringStream)",
       })
    c->RegisterMethod(d);
  // The second word is the type of the index: Item goes by position, and ItemNamed, with string,
  // goes by name. The default property lets a script write Props[0] for Props.Item[0].
  c->RegisterProperty("Item", "TJclSimpleXMLProp Integer", iptR);
  c->SetDefaultPropery("Item");
  c->RegisterProperty("ItemNamed", "TJclSimpleXMLProp string", iptR);
  c->RegisterProperty("Count", "Integer", iptR);
}

void SIRegister_TJclSimpleXMLElemsProlog(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLElemsProlog");
  for (const char* d : {
           "Constructor Create",
           "Procedure LoadFromStringStream( StringStream : TJclStringStream; AParent : TJclSimpleXML)",
           "Procedure SaveToStringStream( StringStream : TJclStringStream; AParent : TJclSimpleXML)",
           "Function AddComment( const AValue : string) : TJclSimpleXMLElemComment",
           "Function AddDocType( const AValue : string) : TJclSimpleXMLElemDocType",
           "Procedure Clear",
           "Function AddStyleSheet( const AType, AHRef : string) : TJclSimpleXMLElemSheet",
           "Function AddMSOApplication( const AProgId : string) : TJclSimpleXMLElemMSOApplication",
       })
    c->RegisterMethod(d);
  c->RegisterProperty("Item", "TJclSimpleXMLElem Integer", iptR);
  c->SetDefaultPropery("Item");
  c->RegisterProperty("Count", "Integer", iptR);
  c->RegisterProperty("Encoding", "string", iptRW);
  c->RegisterProperty("StandAlone", "Boolean", iptRW);
  c->RegisterProperty("Version", "string", iptRW);
}

void SIRegister_TJclSimpleXMLNamedElems(Library& lib) {
  // The numbering of the Add variants runs on across the classes: Add5 to Add9 here, Add10 to
  // Add15 in TJclSimpleXMLElems. The numbers are part of the script names, so changing them would
  // break scripts.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLNamedElems");
  for (const char* d : {
           "Constructor Create( const AOwner : TJClSimpleXMLElems; const AName : string)",
           "Function Add5 : TJclSimpleXmlElemClassic;",
           "Function Add6( const Value : string) : TJclSimpleXmlElemClassic;",
           "Function Add7( const Value : Int64) : TJclSimpleXmlElemClassic;",
           "Function Add8( const Value : Boolean) : TJclSimpleXmlElemClassic;",
           "Function Add9( Value : TStream) : TJclSimpleXmlElemClassic;",
           "Function AddFirst : TJclSimpleXmlElemClassic",
           "Function AddComment( const Value : string) : TJclSimpleXMLElemComment",
           "Function AddCData( const Value : string) : TJclSimpleXMLElemCData",
           "Function AddText( const Value : string) : TJclSimpleXMLElemText",
           "Procedure Clear",
           "Procedure Delete( const Index : Integer)",
           "Procedure Move( const CurIndex, NewIndex : Integer)",
           "Function IndexOf( const Value : TJclSimpleXMLElem) : Integer;",
           "Function IndexOf2( const Value : string) : Integer;",
       })
    c->RegisterMethod(d);
  // Scripts can read these but not set them, so from their side a view stays tied to the list and
  // the name given at its creation.
  c->RegisterProperty("Elems", "TJclSimpleXMLElems", iptR);
  c->RegisterProperty("Item", "TJclSimpleXMLElem Integer", iptR);
  c->SetDefaultPropery("Item");
  c->RegisterProperty("Count", "Integer", iptR);
  c->RegisterProperty("Name", "string", iptR);
}

void SIRegister_TJclSimpleXMLElems(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLElems");
  for (const char* d : {
           "Constructor Create( const AOwner : TJclSimpleXMLElem)",
           "Function Add10( const Name : string) : TJclSimpleXMLElemClassic;",
           "Function Add11( const Name, Value : string) : TJclSimpleXMLElemClassic;",
           "Function Add12( const Name : string; const Value : Int64) : TJclSimpleXMLElemClassic;",
           "Function Add13( const Name : string; const Value : Boolean) : TJclSimpleXMLElemClassic;",
           "Function Add14( const Name : string; Value : TStream) : TJclSimpleXMLElemClassic;",
           "Function Add15( Value : TJclSimpleXMLElem) : TJclSimpleXMLElem;",
           "Function AddFirst( Value : TJclSimpleXMLElem) : TJclSimpleXMLElem;",
           "Function AddFirst2( const Name : string) : TJclSimpleXMLElemClassic;",
           "Procedure Notify( Value : TJclSimpleXMLElem; Operation : TOperation)",
           "Function AddComment( const Name : string; const Value : string) : TJclSimpleXMLElemComment",
           "Function AddCData( const Name : string; const Value : string) : TJclSimpleXMLElemCData",
           "Function AddText( const Name : string; const Value : string) : TJclSimpleXMLElemText",
           "Procedure Clear",
           "Function Insert4( Value : TJclSimpleXMLElem; Index : Integer) : TJclSimpleXMLElem;",
           "Function Insert5( const Name : string; Index : Integer) : TJclSimpleXMLElemClassic;",
           "Procedure Delete3( const Index : Integer);",
           "Procedure Delete4( const Name : string);",
           "Function Remove( Value : TJclSimpleXMLElem) : Integer",
           "Procedure Move( const CurIndex, NewIndex : Integer)",
           "Function IndexOf3( const Value : TJclSimpleXMLElem) : Integer;",
           "Function IndexOf4( const Name : string) : Integer;",
           "Function Value( const Name : string; const Default : string) : string",
           "Function IntValue( const Name : string; const Default : Int64) : Int64",
           "Function FloatValue( const Name : string; const Default : Extended) : Extended",
           "Function BoolValue( const Name : string; Default : Boolean) : Boolean",
           "Procedure BinaryValue( const Name : string; Stream : TStream)",
           "Procedure LoadFromStringStream( StringStream : TJclStringStream)",
           "Procedure SaveToStringStream( StringStream : TJclStringStream; const Level : string)",
           "Procedure Sort",
           "Procedure CustomSort( AFunction : TJclSimpleXMLElemCompare)",
       })
    c->RegisterMethod(d);
  // The only property of the list that scripts can write. Setting it also changes the parent of
  // each element in the list.
  c->RegisterProperty("Parent", "TJclSimpleXMLElem", iptRW);
  c->RegisterProperty("Item", "TJclSimpleXMLElem Integer", iptR);
  c->SetDefaultPropery("Item");
  c->RegisterProperty("ItemNamed", "TJclSimpleXMLElem string", iptR);
  c->RegisterProperty("Count", "Integer", iptR);
  c->RegisterProperty("NamedElems", "TJclSimpleXMLNamedElems string", iptR);
}

void SIRegister_TJclSimpleXMLElem(Library& lib) {
  // What is declared here reaches the derived element classes by inheritance; only the header
  // class adds properties of its own.
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXMLElem");
  for (const char* d : {
           "Constructor Create( const AOwner : TJclSimpleXMLElem)",
           "Procedure Assign( Value : TJclSimpleXMLElem)",
           "Procedure Clear",
           "Procedure SaveToStringStream( StringStream : TJclStringStream; const Level : string; AParent : "
           "TJclSimpleXML)",
           "Procedure LoadFromStringStream( StringStream : TJclStringStream; AParent : TJclSimpleXML)",
           "Procedure LoadFromString( const Value : string)",
           "Function SaveToString : string",
           "Procedure GetBinaryValue( Stream : TStream)",
           "Function GetChildIndex( const AChild : TJclSimpleXMLElem) : Integer",
           "Function GetNamedIndex( const AChild : TJclSimpleXMLElem) : Integer",
           "Function FullName : string",
       })
    c->RegisterMethod(d);
  c->RegisterProperty("SimpleXML", "TJclSimpleXML", iptR);
  c->RegisterProperty("Data", "Pointer", iptRW);
  // Container and Parent are both writable and linked: for an element in a list, setting either
  // one can move it into another list.
  c->RegisterProperty("Container", "TJclSimpleXMLElems", iptRW);
  c->RegisterProperty("Name", "string", iptRW);
  c->RegisterProperty("NameSpace", "string", iptRW);
  c->RegisterProperty("Parent", "TJclSimpleXMLElem", iptRW);
  c->RegisterProperty("ChildsCount", "Integer", iptR);
  c->RegisterProperty("Items", "TJclSimpleXMLElems", iptR);
  c->RegisterProperty("Properties", "TJclSimpleXMLProps", iptR);
  c->RegisterProperty("IntValue", "Int64", iptRW);
  c->RegisterProperty("BoolValue", "Boolean", iptRW);
  c->RegisterProperty("FloatValue", "Extended", iptRW);
  c->RegisterProperty("Value", "string", iptRW);
  c->RegisterProperty("AnsiValue", "AnsiString", iptRW);
}

// The classes that get TJclSimpleXMLElem as their base. The table in ElemCreate and the run-time
// bindings name the same eight, and the three lists must agree.
const char* const kElemClasses[] = {
    "TJclSimpleXMLElemComment", "TJclSimpleXMLElemClassic",        "TJclSimpleXMLElemCData",
    "TJclSimpleXMLElemText",    "TJclSimpleXMLElemHeader",         "TJclSimpleXMLElemDocType",
    "TJclSimpleXMLElemSheet",   "TJclSimpleXMLElemMSOApplication",
};

void SIRegister_TJclSimpleXML(Library& lib) {
  CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TJclSimpleXML");
  for (const char* d : {
           "Constructor Create",
           "Procedure LoadFromString( const Value : string)",
           "Procedure LoadFromFile( const FileName : TFileName; Encoding : TJclStringEncoding; CodePage : "
           "Word)",
           "Procedure LoadFromStream( Stream : TStream; Encoding : TJclStringEncoding; CodePage : Word)",
           "Procedure LoadFromResourceName( Instance : THandle; const ResName : string; Encoding : "
           "TJclStringEncoding; CodePage : Word)",
           "Procedure SaveToFile( const FileName : TFileName; Encoding : TJclStringEncoding; CodePage : "
           "Word)",
           "Procedure SaveToStream( Stream : TStream; Encoding : TJclStringEncoding; CodePage : Word)",
           "Function SaveToString : string",
       })
    c->RegisterMethod(d);
  c->RegisterProperty("Prolog", "TJclSimpleXMLElemsProlog", iptRW);
  c->RegisterProperty("Root", "TJclSimpleXMLElemClassic", iptRW);
  // Reading this saves the whole document and writing it loads a new one, so each access costs a
  // full pass and not just a field access.
  c->RegisterProperty("XMLData", "string", iptRW);
  c->RegisterProperty("FileName", "TFileName", iptRW);
  c->RegisterProperty("Options", "TJclSimpleXMLOptions", iptRW);
  c->RegisterProperty("IndentString", "string", iptRW);
  // The event types used from here on must be known before this function runs, which
  // SIRegister_JclSimpleXml ensures by its order.
  c->RegisterProperty("OnSaveProgress", "TJclOnSimpleProgress", iptRW);
  c->RegisterProperty("OnLoadProgress", "TJclOnSimpleProgress", iptRW);
  c->RegisterProperty("OnTagParsed", "TJclOnSimpleXMLParsed", iptRW);
  c->RegisterProperty("OnValueParsed", "TJclOnValueParsed", iptRW);
  c->RegisterProperty("OnEncodeValue", "TJclSimpleXMLEncodeEvent", iptRW);
  c->RegisterProperty("OnDecodeValue", "TJclSimpleXMLEncodeEvent", iptRW);
  c->RegisterProperty("OnEncodeStream", "TJclSimpleXMLEncodeStreamEvent", iptRW);
  c->RegisterProperty("OnDecodeStream", "TJclSimpleXMLEncodeStreamEvent", iptRW);
}

// The order of the steps matters, since a declaration can use only names that are already known:
// simple types first, then bare class names, then the members class by class.
void SIRegister_JclSimpleXml(Library& lib) {
  // A name's position sets its ordinal in scripts. Enc compares that number with the C++ enum, so
  // both must list the encodings in the same order.
  lib.AddTypeS("TJclStringEncoding", "(seAnsi, seUTF8, seUTF16, seAuto)");
  lib.AddTypeS("TFileName", "string");
  // Types of the platform these declarations name that scripts would otherwise lack.
  lib.AddTypeS("THandle", "LongWord");
  lib.AddTypeS("TVarType", "Word");
  // These classes refer to each other, for example a list to its parent element and an element to
  // its child list. Their names are therefore added first, without members.
  for (const char* name : {"TJclSimpleXML", "EJclSimpleXMLError", "TJclSimpleXMLElem", "TJclSimpleXMLElems",
                           "TJclSimpleXMLProps"})
    lib.AddClassN(lib.FindClass("TObject"), name);
  // The prolog and the lists return these classes, so the names must exist before the element
  // class has its members. They start below TObject and are added again further down with their
  // real base.
  for (const char* name : {"TJclSimpleXMLElemComment", "TJclSimpleXMLElemClassic", "TJclSimpleXMLElemCData",
                           "TJclSimpleXMLElemDocType", "TJclSimpleXMLElemText", "TJclSimpleXMLElemHeader",
                           "TJclSimpleXMLElemSheet", "TJclSimpleXMLElemMSOApplication"})
    lib.AddClassN(lib.FindClass("TObject"), name);
  lib.AddTypeS("TJclOnSimpleXMLParsed", "Procedure ( Sender : TObject; const Name : string)");
  lib.AddTypeS("TJclOnValueParsed", "Procedure ( Sender : TObject; const Name, Value : string)");
  lib.AddTypeS("TJclOnSimpleProgress", "Procedure ( Sender : TObject; const Position, Total : Integer)");
  SIRegister_TJclSimpleXMLProp(lib);
  SIRegister_TJclSimpleXMLProps(lib);
  SIRegister_TJclSimpleXMLElemsProlog(lib);
  // The view comes before the list class, whose NamedElems property has it as its type. It is not
  // among the names added in advance.
  SIRegister_TJclSimpleXMLNamedElems(lib);
  // Has to stand before the next call, because CustomSort takes a parameter of this type. The
  // function type itself needs the list class, whose name is known from the start.
  lib.AddTypeS("TJclSimpleXMLElemCompare",
               "Function ( Elems : TJclSimpleXMLElems; Index1, Index2 : Integer) : Integer");
  SIRegister_TJclSimpleXMLElems(lib);
  SIRegister_TJclSimpleXMLElem(lib);
  // Adds the names once more, now below TJclSimpleXMLElem. This comes after that class has been
  // given its members.
  for (const char* name : kElemClasses) {
    CompileTimeClass* c = lib.AddClassN(lib.FindClass("TJclSimpleXMLElem"), name);
    if (std::string(name) == "TJclSimpleXMLElemHeader") {
      c->RegisterProperty("Version", "string", iptRW);
      c->RegisterProperty("Encoding", "string", iptRW);
      c->RegisterProperty("StandAlone", "Boolean", iptRW);
    }
  }
  // The handler changes the text through the var parameter. Both encode types must be added before
  // the document class, whose event properties use them.
  lib.AddTypeS("TJclSimpleXMLEncodeEvent", "Procedure ( Sender : TObject; var Value : string)");
  lib.AddTypeS("TJclSimpleXMLEncodeStreamEvent",
               "Procedure ( Sender : TObject; InStream, OutStream : TStream)");
  SIRegister_TJclSimpleXML(lib);
  // The base class is not declared in this library, so it has to come from one of those it depends
  // on.
  lib.AddClassN(lib.FindClass("TInvokeableVariantType"), "TXMLVariant");
  lib.addRoutine("Function VarXML : TVarType", fVarXML);
  // One native function can serve several names: XMLEncode and EntityEncode do the same as
  // SimpleXMLEncode, and EntityDecode the same as XMLDecode.
  lib.addRoutine("Function SimpleXMLEncode( const S : string) : string", fSimpleXMLEncode);
  lib.addRoutine("Procedure SimpleXMLDecode( var S : string; TrimBlanks : Boolean)", fSimpleXMLDecode);
  lib.addRoutine("Function XMLEncode( const S : string) : string", fSimpleXMLEncode);
  lib.addRoutine("Function XMLDecode( const S : string) : string", fXMLDecode);
  lib.addRoutine("Function EntityEncode( const S : string) : string", fSimpleXMLEncode);
  lib.addRoutine("Function EntityDecode( const S : string) : string", fXMLDecode);
}

// ---- run-time bindings

// The variant type behind VarXML; it has no members for scripts.
struct XMLVariantType {
  virtual ~XMLVariantType() = default;
};

void RIRegister_JclSimpleXml(RuntimeClassImporter& rt) {
  // The references taken here are used after many further Add calls, so the importer must not move
  // its classes as it grows.
  RuntimeClass& doc = rt.Add<TJclSimpleXML>("TJclSimpleXML", "TObject");
  rt.AddNamed("EJclSimpleXMLError", "Exception");
  // The base class is added before the derived ones, which name it as their second template
  // argument.
  RuntimeClass& elem = rt.Add<TJclSimpleXMLElem>("TJclSimpleXMLElem", "TObject");
  RuntimeClass& elems = rt.Add<TJclSimpleXMLElems>("TJclSimpleXMLElems", "TObject");
  RuntimeClass& props = rt.Add<TJclSimpleXMLProps>("TJclSimpleXMLProps", "TObject");
  rt.Add<TJclSimpleXMLElemComment, TJclSimpleXMLElem>("TJclSimpleXMLElemComment");
  rt.Add<TJclSimpleXMLElemClassic, TJclSimpleXMLElem>("TJclSimpleXMLElemClassic");
  rt.Add<TJclSimpleXMLElemCData, TJclSimpleXMLElem>("TJclSimpleXMLElemCData");
  rt.Add<TJclSimpleXMLElemDocType, TJclSimpleXMLElem>("TJclSimpleXMLElemDocType");
  rt.Add<TJclSimpleXMLElemText, TJclSimpleXMLElem>("TJclSimpleXMLElemText");
  // Of the derived classes only the header needs its reference kept, since the others get no
  // members of their own.
  RuntimeClass& header = rt.Add<TJclSimpleXMLElemHeader, TJclSimpleXMLElem>("TJclSimpleXMLElemHeader");
  rt.Add<TJclSimpleXMLElemSheet, TJclSimpleXMLElem>("TJclSimpleXMLElemSheet");
  rt.Add<TJclSimpleXMLElemMSOApplication, TJclSimpleXMLElem>("TJclSimpleXMLElemMSOApplication");

  RuntimeClass& prop = rt.Add<TJclSimpleXMLProp>("TJclSimpleXMLProp", "TObject");
  // Scripts see only TObject's Create here: an attribute of no list until its Parent is set.
  prop.RegisterConstructor([](NativeCall&) -> void* { return new TJclSimpleXMLProp(nullptr); }, "Create");
  prop.RegisterMethod(PropGetSimpleXML, "GetSimpleXML");
  prop.RegisterMethod(PropFullName, "FullName");
  prop.RegisterPropertyHelper(PropParent_R, PropParent_W, "Parent");
  // Reader and writer must name the same field. The compiler would accept a mismatch, because all
  // three text fields of an attribute are strings.
  prop.RegisterPropertyHelper(PropText_R<&TJclSimpleXMLProp::Name>, PropText_W<&TJclSimpleXMLProp::Name>,
                              "Name");
  prop.RegisterPropertyHelper(PropText_R<&TJclSimpleXMLProp::Value>, PropText_W<&TJclSimpleXMLProp::Value>,
                              "Value");
  prop.RegisterPropertyHelper(PropText_R<&TJclSimpleXMLProp::NameSpace>,
                              PropText_W<&TJclSimpleXMLProp::NameSpace>, "NameSpace");
  prop.RegisterPropertyHelper(PropAnsiValue_R, PropAnsiValue_W, "AnsiValue");
  prop.RegisterPropertyHelper(PropIntValue_R, PropIntValue_W, "IntValue");
  prop.RegisterPropertyHelper(PropBoolValue_R, PropBoolValue_W, "BoolValue");
  prop.RegisterPropertyHelper(PropFloatValue_R, PropFloatValue_W, "FloatValue");

  props.RegisterConstructor(PropsCreate, "Create");
  props.RegisterVirtualMethod(PropsClear, "Clear");
  props.RegisterMethod(PropsValue, "Value");
  props.RegisterMethod(PropsIntValue, "IntValue");
  props.RegisterMethod(PropsBoolValue, "BoolValue");
  props.RegisterMethod(PropsFloatValue, "FloatValue");
  props.RegisterMethod(PropsAdd, "Add");
  props.RegisterMethod(PropsAdd2, "Add2");
  props.RegisterMethod(PropsAdd3, "Add3");
  props.RegisterMethod(PropsAdd4, "Add4");
  props.RegisterMethod(PropsInsert, "Insert");
  props.RegisterMethod(PropsInsert2, "Insert2");
  props.RegisterMethod(PropsInsert3, "Insert3");
  props.RegisterMethod(PropsDelete, "Delete");
  props.RegisterMethod(PropsDelete2, "Delete2");
  props.RegisterPropertyHelper(PropsItem_R, nullptr, "Item");
  props.RegisterPropertyHelper(PropsItemNamed_R, nullptr, "ItemNamed");
  props.RegisterPropertyHelper(PropsCount_R, nullptr, "Count");

  RuntimeClass& prolog = rt.Add<TJclSimpleXMLElemsProlog>("TJclSimpleXMLElemsProlog", "TObject");
  prolog.RegisterConstructor(PrologCreate, "Create");
  prolog.RegisterMethod(PrologAddComment, "AddComment");
  prolog.RegisterMethod(PrologAddDocType, "AddDocType");
  prolog.RegisterMethod(PrologClear, "Clear");
  prolog.RegisterMethod(PrologAddStyleSheet, "AddStyleSheet");
  prolog.RegisterMethod(PrologAddMSOApplication, "AddMSOApplication");
  prolog.RegisterPropertyHelper(PrologItem_R, nullptr, "Item");
  prolog.RegisterPropertyHelper(PrologCount_R, nullptr, "Count");
  prolog.RegisterPropertyHelper(PrologText_R<&TJclSimpleXMLElemHeader::Encoding>,
                                PrologText_W<&TJclSimpleXMLElemHeader::Encoding>, "Encoding");
  prolog.RegisterPropertyHelper(PrologStandAlone_R, PrologStandAlone_W, "StandAlone");
  prolog.RegisterPropertyHelper(PrologText_R<&TJclSimpleXMLElemHeader::Version>,
                                PrologText_W<&TJclSimpleXMLElemHeader::Version>, "Version");

  RuntimeClass& named = rt.Add<TJclSimpleXMLNamedElems>("TJclSimpleXMLNamedElems", "TObject");
  named.RegisterConstructor(NamedCreate, "Create");
  named.RegisterMethod(NamedAdd5, "Add5");
  named.RegisterMethod(NamedAdd6, "Add6");
  named.RegisterMethod(NamedAdd7, "Add7");
  named.RegisterMethod(NamedAdd8, "Add8");
  named.RegisterMethod(NamedAdd9, "Add9");
  named.RegisterMethod(NamedAddFirst, "AddFirst");
  named.RegisterMethod(NamedAddKind<ElemKind::Comment>, "AddComment");
  named.RegisterMethod(NamedAddKind<ElemKind::CData>, "AddCData");
  named.RegisterMethod(NamedAddKind<ElemKind::Text>, "AddText");
  named.RegisterVirtualMethod(NamedClear, "Clear");
  named.RegisterMethod(NamedDelete, "Delete");
  named.RegisterMethod(NamedMove, "Move");
  named.RegisterMethod(NamedIndexOf, "IndexOf");
  named.RegisterMethod(NamedIndexOf2, "IndexOf2");
  named.RegisterPropertyHelper(NamedElems_R, nullptr, "Elems");
  named.RegisterPropertyHelper(NamedItem_R, nullptr, "Item");
  named.RegisterPropertyHelper(NamedCount_R, nullptr, "Count");
  named.RegisterPropertyHelper(NamedName_R, nullptr, "Name");

  elems.RegisterConstructor(ElemsCreate, "Create");
  elems.RegisterMethod(ElemsAdd10, "Add10");
  elems.RegisterMethod(ElemsAdd11, "Add11");
  elems.RegisterMethod(ElemsAdd12, "Add12");
  elems.RegisterMethod(ElemsAdd13, "Add13");
  elems.RegisterMethod(ElemsAdd14, "Add14");
  elems.RegisterMethod(ElemsAdd15, "Add15");
  elems.RegisterMethod(ElemsAddFirst, "AddFirst");
  elems.RegisterMethod(ElemsAddFirst2, "AddFirst2");
  elems.RegisterMethod(ElemsAddKind<ElemKind::Comment>, "AddComment");
  elems.RegisterMethod(ElemsAddKind<ElemKind::CData>, "AddCData");
  elems.RegisterMethod(ElemsAddKind<ElemKind::Text>, "AddText");
  elems.RegisterVirtualMethod(ElemsClear, "Clear");
  elems.RegisterMethod(ElemsInsert4, "Insert4");
  elems.RegisterMethod(ElemsInsert5, "Insert5");
  elems.RegisterMethod(ElemsDelete3, "Delete3");
  elems.RegisterMethod(ElemsDelete4, "Delete4");
  elems.RegisterMethod(ElemsRemove, "Remove");
  elems.RegisterMethod(ElemsMove, "Move");
  elems.RegisterMethod(ElemsIndexOf3, "IndexOf3");
  elems.RegisterMethod(ElemsIndexOf4, "IndexOf4");
  elems.RegisterMethod(ElemsValue, "Value");
  elems.RegisterMethod(ElemsIntValue, "IntValue");
  elems.RegisterMethod(ElemsFloatValue, "FloatValue");
  elems.RegisterMethod(ElemsBoolValue, "BoolValue");
  elems.RegisterMethod(ElemsBinaryValue, "BinaryValue");
  elems.RegisterMethod(ElemsSort, "Sort");
  elems.RegisterMethod(ElemsCustomSort, "CustomSort");
  elems.RegisterPropertyHelper(ElemsParent_R, ElemsParent_W, "Parent");
  elems.RegisterPropertyHelper(ElemsItem_R, nullptr, "Item");
  elems.RegisterPropertyHelper(ElemsItemNamed_R, nullptr, "ItemNamed");
  elems.RegisterPropertyHelper(ElemsCount_R, nullptr, "Count");
  elems.RegisterPropertyHelper(ElemsNamedElems_R, nullptr, "NamedElems");

  elem.RegisterConstructor(ElemCreate, "Create");
  elem.RegisterVirtualMethod(ElemAssign, "Assign");
  elem.RegisterVirtualMethod(ElemClear, "Clear");
  elem.RegisterVirtualMethod(ElemFullName, "FullName");
  elem.RegisterMethod(ElemLoadFromString, "LoadFromString");
  elem.RegisterMethod(ElemSaveToString, "SaveToString");
  elem.RegisterMethod(ElemGetBinaryValue, "GetBinaryValue");
  elem.RegisterMethod(ElemGetChildIndex, "GetChildIndex");
  elem.RegisterMethod(ElemGetNamedIndex, "GetNamedIndex");
  elem.RegisterPropertyHelper(ElemSimpleXML_R, nullptr, "SimpleXML");
  elem.RegisterPropertyHelper(ElemContainer_R, ElemContainer_W, "Container");
  elem.RegisterPropertyHelper(ElemText_R<&TJclSimpleXMLElem::Name>, ElemText_W<&TJclSimpleXMLElem::Name>,
                              "Name");
  elem.RegisterPropertyHelper(ElemText_R<&TJclSimpleXMLElem::NameSpace>,
                              ElemText_W<&TJclSimpleXMLElem::NameSpace>, "NameSpace");
  elem.RegisterPropertyHelper(ElemParent_R, ElemParent_W, "Parent");
  elem.RegisterPropertyHelper(ElemChildsCount_R, nullptr, "ChildsCount");
  elem.RegisterPropertyHelper(ElemItems_R, nullptr, "Items");
  elem.RegisterPropertyHelper(ElemProperties_R, nullptr, "Properties");
  // IntValue, BoolValue, FloatValue, Value and AnsiValue are five views of one stored string.
  // Writing one of them changes what the others read.
  elem.RegisterPropertyHelper(ElemIntValue_R, ElemIntValue_W, "IntValue");
  elem.RegisterPropertyHelper(ElemBoolValue_R, ElemBoolValue_W, "BoolValue");
  elem.RegisterPropertyHelper(ElemFloatValue_R, ElemFloatValue_W, "FloatValue");
  elem.RegisterPropertyHelper(ElemText_R<&TJclSimpleXMLElem::Value>, ElemText_W<&TJclSimpleXMLElem::Value>,
                              "Value");
  elem.RegisterPropertyHelper(ElemAnsiValue_R, ElemAnsiValue_W, "AnsiValue");

  header.RegisterPropertyHelper(HeaderText_R<&TJclSimpleXMLElemHeader::Version>,
                                HeaderText_W<&TJclSimpleXMLElemHeader::Version>, "Version");
  header.RegisterPropertyHelper(HeaderText_R<&TJclSimpleXMLElemHeader::Encoding>,
                                HeaderText_W<&TJclSimpleXMLElemHeader::Encoding>, "Encoding");
  header.RegisterPropertyHelper(HeaderStandAlone_R, HeaderStandAlone_W, "StandAlone");

  doc.RegisterConstructor(DocCreate, "Create");
  doc.RegisterMethod(DocLoadFromString, "LoadFromString");
  doc.RegisterMethod(DocLoadFromFile, "LoadFromFile");
  doc.RegisterMethod(DocLoadFromStream, "LoadFromStream");
  doc.RegisterMethod(DocLoadFromResourceName, "LoadFromResourceName");
  doc.RegisterMethod(DocSaveToFile, "SaveToFile");
  doc.RegisterMethod(DocSaveToStream, "SaveToStream");
  doc.RegisterMethod(DocSaveToString, "SaveToString");
  doc.RegisterPropertyHelper(DocProlog_R, DocProlog_W, "Prolog");
  doc.RegisterPropertyHelper(DocRoot_R, DocRoot_W, "Root");
  doc.RegisterPropertyHelper(DocSaveToString, DocXMLData_W, "XMLData");
  doc.RegisterPropertyHelper(DocText_R<&TJclSimpleXML::FileName>, DocText_W<&TJclSimpleXML::FileName>,
                             "FileName");
  doc.RegisterPropertyHelper(DocText_R<&TJclSimpleXML::IndentString>, DocText_W<&TJclSimpleXML::IndentString>,
                             "IndentString");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnSaveProgress>,
                             DocEvent_W<&TJclSimpleXML::OnSaveProgress>, "OnSaveProgress");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnLoadProgress>,
                             DocEvent_W<&TJclSimpleXML::OnLoadProgress>, "OnLoadProgress");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnTagParsed>, DocEvent_W<&TJclSimpleXML::OnTagParsed>,
                             "OnTagParsed");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnValueParsed>,
                             DocEvent_W<&TJclSimpleXML::OnValueParsed>, "OnValueParsed");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnEncodeValue>,
                             DocEvent_W<&TJclSimpleXML::OnEncodeValue>, "OnEncodeValue");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnDecodeValue>,
                             DocEvent_W<&TJclSimpleXML::OnDecodeValue>, "OnDecodeValue");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnEncodeStream>,
                             DocEvent_W<&TJclSimpleXML::OnEncodeStream>, "OnEncodeStream");
  doc.RegisterPropertyHelper(DocEvent_R<&TJclSimpleXML::OnDecodeStream>,
                             DocEvent_W<&TJclSimpleXML::OnDecodeStream>, "OnDecodeStream");

  // Gives the declared class TXMLVariant its run-time counterpart. No constructor or member is
  // bound to it.
  rt.Add<XMLVariantType>("TXMLVariant");
}

}  // namespace

const Library& simpleXmlLibrary() {
  // A local static is built on the first call, and C++ guarantees that this happens once even if
  // several threads arrive together. Later calls return the same library.
  static const Library* lib = [] {
    // The library is never deleted, so the reference stays valid even for code that runs while the
    // program shuts down.
    auto* l = new Library("SIMPLEXML");
    // The dependencies come first, because the declarations look up TObject and other names that
    // are not declared here.
    l->dependsOn(systemLibrary());
    l->dependsOn(classesLibrary());
    SIRegister_JclSimpleXml(*l);
    RIRegister_JclSimpleXml(l->runtime());
    // Freezing has to be the last step, since both registration calls before it still add to the
    // library.
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace pse
