/*
 * Builds a library of small native classes that scripts can create, call and hook events on. One
 * function fills it in two halves: first the declarations a script is compiled against, then the
 * runtime entries whose lambdas cast the raw self pointer back to the C++ object and move values
 * through argument and result slots. The halves meet only by class and member name, so a change to
 * a declared signature has to be repeated in the lambda that reads its slots. Callers share one
 * instance, built on first use.
 */
#include "tests/scripting/engine/testclasses.h"

#include <cstdint>

#include "scripting/engine/exec.h"

namespace pse::test {

int TCounter::alive = 0;

// The count goes up before the handler is invoked, so a handler that reads Ticks sees this tick
// included. Sender is a local passed as a span of one, which is valid only during the call.
void TTicker::Tick(Exec& exec) {
  ++ticks;
  Value sender = Value::Object(this, exec.classOfType(typeid(TTicker)));
  OnTick.invoke(std::span<const Value>(&sender, 1));
}

namespace {

// The counter's Integer arithmetic wraps as the script's own does: a script may count past the type's end.
int wrapped(std::int64_t v) {
  // Going through uint32_t keeps the low 32 bits: 2147483648, one past the largest Integer, comes
  // out as -2147483648. Callers must do their sum in 64 bits first, or the int overflow would
  // happen before this point.
  return static_cast<int>(static_cast<std::uint32_t>(v));
}

// A published property's value lives beside the object here; a real class would read its own field.
std::u16string& captionOf(void* self) {
  // One string serves the whole process whatever self is, so a Caption written through one object
  // is read back through another and outlasts both.
  static std::u16string caption = u"none";
  (void)self;
  return caption;
}

Library* build() {
  auto* L = new Library("TESTCLASSES");
  // The dependency comes before the lookup of TObject, which this library uses as an ancestor but
  // does not declare.
  L->dependsOn(systemLibrary());
  CompileTimeClass* obj = L->FindClass("TObject");

  CompileTimeClass* counter = L->AddClassN(obj, "TCounter");
  counter->RegisterMethod("constructor Create");
  counter->RegisterMethod("constructor CreateAt(Start: Integer)");
  counter->RegisterMethod("procedure Inc(By: Integer);");
  counter->RegisterMethod("function Value: Integer");
  counter->RegisterMethod("procedure UnboundMethod");
  counter->RegisterMethod("constructor CreateNamed(const Name: string)");  // not bound
  counter->RegisterMethod("procedure Broken(x: TNoSuchType)");             // an unknown type: left out
  counter->RegisterProperty("Count", "Integer", iptRW);
  counter->RegisterProperty("Double", "Integer", iptR);
  counter->RegisterProperty("Secret", "Integer", iptRW);
  counter->RegisterProperty("Caption", "string", iptRW);
  counter->RegisterProperty("Half", "Integer", iptRW);         // bound with a reader only
  counter->RegisterProperty("Missing", "TNoSuchType", iptRW);  // left out

  CompileTimeClass* shape = L->AddClassN(obj, "TShape");
  shape->RegisterMethod("function Area: Double");
  shape->RegisterMethod("function Describe: string");
  CompileTimeClass* square = L->AddClassN(shape, "TSquare");
  square->RegisterMethod("constructor Create");
  square->RegisterProperty("Side", "Double", iptRW);
  CompileTimeClass* circle = L->AddClassN(shape, "TCircle");
  circle->RegisterMethod("constructor Create");
  // Declared again: the same class, ancestor set again; a member declared again hides the earlier one.
  L->AddClassN(shape, "TCircle")->RegisterMethod("function Describe: Integer");

  CompileTimeClass* bag = L->AddClassN(obj, "TBag");
  bag->RegisterMethod("constructor Create");
  bag->RegisterMethod("procedure Add(const S: string)");
  // The type list gives the value first and the index second: Items holds strings and is indexed
  // by Integer.
  bag->RegisterProperty("Items", "string Integer", iptRW);
  bag->RegisterProperty("Count", "Integer", iptR);
  bag->RegisterProperty("Owner", "TCounter", iptRW);
  // As the default property, Items can be left out: Bag[0] means Bag.Items[0].
  bag->SetDefaultPropery("Items");

  L->AddTypeS("TTickEvent", "procedure(Sender: TObject) of object");
  CompileTimeClass* ticker = L->AddClassN(obj, "TTicker");
  ticker->RegisterMethod("constructor Create");
  ticker->RegisterProperty("OnTick", "TTickEvent", iptRW);
  ticker->RegisterProperty("Ticks", "Integer", iptR);

  // The ancestor is looked up under a name this library never declares, while the runtime entry
  // for TOrphan names TObject as its parent.
  CompileTimeClass* orphan = L->AddClassN(L->FindClass("TNotDeclaredAnywhere"), "TOrphan");
  orphan->RegisterMethod("function Tag: string");
  // TOrphan declares no constructor of its own; this routine creates one and hands it over with
  // Ownership::Script.
  L->addRoutine("function MakeOrphan: TOrphan",
                [](Exec& ex, Slot* f, void*) { retObject(ex, f[0], new TOrphan(), Ownership::Script); });
  L->AddConstantN("CounterLimit", "Integer").SetInt(1000);
  L->AddConstantN("CounterName", "string").SetString(std::string("counter"));
  L->AddConstantN("CounterRatio", "Double").SetExtended(0.5);

  auto& rt = L->runtime();
  RuntimeClass& c = rt.Add<TCounter>("TCounter", "TObject");
  // The pointer returned here comes back as self in the other lambdas, which cast it straight to
  // TCounter*, so it must be the address of a TCounter.
  c.RegisterConstructor([](NativeCall& k) -> void* { return new TCounter(static_cast<int>(k.args[0].i)); },
                        "CreateAt");
  c.RegisterMethod(
      [](NativeCall& k) {
        auto* counter = static_cast<TCounter*>(k.self);
        counter->value = wrapped(std::int64_t{counter->value} + k.args[0].i);
      },
      "Inc");
  c.RegisterMethod([](NativeCall& k) { k.result->i = static_cast<TCounter*>(k.self)->value; }, "Value");
  c.RegisterPropertyHelper(
      [](NativeCall& k) { k.result->i = static_cast<TCounter*>(k.self)->value; },
      [](NativeCall& k) { static_cast<TCounter*>(k.self)->value = static_cast<int>(k.args[0].i); }, "Count");
  // The product is formed in 64 bits and then wrapped: a value of 1500000000 gives 3000000000,
  // which reads as -1294967296.
  c.RegisterPropertyHelper(
      [](NativeCall& k) { k.result->i = wrapped(2 * std::int64_t{static_cast<TCounter*>(k.self)->value}); },
      nullptr, "Double");
  // Integer division drops the fraction toward zero, so 7 gives 3 and -7 gives -3.
  c.RegisterPropertyHelper([](NativeCall& k) { k.result->i = static_cast<TCounter*>(k.self)->value / 2; },
                           nullptr, "Half");
  // A published property of the same name is not a fallback for a bound property's missing writer.
  c.RegisterPublishedProperty(
      "Half", [](Exec&, void*) { return Value::Int(0); }, [](Exec&, void*, const Value&) {});
  c.RegisterPublishedProperty(
      "Caption", [](Exec&, void* self) { return Value::Str(utf16ToUtf8(captionOf(self))); },
      [](Exec&, void* self, const Value& v) { captionOf(self) = utf8ToUtf16(v.s); });

  RuntimeClass& s = rt.Add<TShape>("TShape", "TObject");
  // Area is registered together with TSquare, so that class is already added here; the later Add
  // under the same name is where Side is attached.
  s.RegisterVirtualAbstractMethod(
      rt.Add<TSquare, TShape>("TSquare"),
      [](NativeCall& k) { k.result->d = static_cast<TShape*>(k.self)->Area(); }, "Area");
  s.RegisterVirtualMethod(
      [](NativeCall& k) { setStr16(*k.result, static_cast<TShape*>(k.self)->Describe()); }, "Describe");
  RuntimeClass& sq = rt.Add<TSquare, TShape>("TSquare");
  sq.RegisterPropertyHelper([](NativeCall& k) { k.result->d = static_cast<TSquare*>(k.self)->side; },
                            [](NativeCall& k) { static_cast<TSquare*>(k.self)->side = k.args[0].d; }, "Side");
  RuntimeClass& ci = rt.Add<TCircle, TShape>("TCircle");
  // TCircle's redeclared Describe returns Integer, so this fills result->i, while the one in
  // TShape returns a string through setStr16.
  ci.RegisterMethod([](NativeCall& k) { k.result->i = 7; }, "Describe");

  RuntimeClass& b = rt.Add<TBag>("TBag", "TObject");
  b.RegisterMethod([](NativeCall& k) { static_cast<TBag*>(k.self)->items.emplace_back(str16(k.args[0])); },
                   "Add");
  b.RegisterPropertyHelper(
      [](NativeCall& k) {
        auto* bag = static_cast<TBag*>(k.self);
        std::int64_t i = k.args[0].i;
        // The sign is tested before the cast to size_t, since -1 would turn into a huge unsigned
        // number. With two items, 0 and 1 pass, while -1 and 2 raise EListError.
        if (i < 0 || static_cast<size_t>(i) >= bag->items.size())
          throw NativeException("EListError", "List index out of bounds (" + std::to_string(i) + ")");
        setStr16(*k.result, bag->items[static_cast<size_t>(i)]);
      },
      [](NativeCall& k) {
        auto* bag = static_cast<TBag*>(k.self);
        // A writer receives the new value in args[0] and the index after it, whereas the reader
        // above finds the index in args[0].
        std::int64_t i = k.args[1].i;
        if (i < 0 || static_cast<size_t>(i) >= bag->items.size())
          throw NativeException("EListError", "List index out of bounds (" + std::to_string(i) + ")");
        bag->items[static_cast<size_t>(i)] = str16(k.args[0]);
      },
      "Items");
  b.RegisterPropertyHelper(
      [](NativeCall& k) {
        k.result->i = static_cast<std::int64_t>(static_cast<TBag*>(k.self)->items.size());
      },
      nullptr, "Count");
  // The reader passes no Ownership, unlike MakeOrphan, which gives its object to the script.
  b.RegisterPropertyHelper(
      [](NativeCall& k) { retObject(k.exec, *k.result, static_cast<TBag*>(k.self)->owner); },
      [](NativeCall& k) { static_cast<TBag*>(k.self)->owner = argObject<TCounter>(k.exec, k.args[0]); },
      "Owner");

  RuntimeClass& t = rt.Add<TTicker>("TTicker", "TObject");
  // The handler stored here is the one Tick invokes. Tick is not declared to scripts, so host code
  // has to fire it.
  t.RegisterPropertyHelper(
      [](NativeCall& k) { retMethod(*k.result, static_cast<TTicker*>(k.self)->OnTick); },
      [](NativeCall& k) { static_cast<TTicker*>(k.self)->OnTick = argMethod(k.exec, k.args[0]); }, "OnTick");
  t.RegisterPropertyHelper([](NativeCall& k) { k.result->i = static_cast<TTicker*>(k.self)->ticks; }, nullptr,
                           "Ticks");

  RuntimeClass& o = rt.Add<TOrphan>("TOrphan", "TObject");
  o.RegisterMethod([](NativeCall& k) { setStr16(*k.result, static_cast<TOrphan*>(k.self)->tag); }, "Tag");

  // Freezing comes last, once the declarations and the runtime entries are complete.
  L->freeze();
  return L;
}

}  // namespace

const Library& testClassesLibrary() {
  // The static is initialised once, even with concurrent first calls, and the library is never
  // deleted, so the returned reference stays valid until the process ends.
  static const Library* lib = build();
  return *lib;
}

}  // namespace pse::test
