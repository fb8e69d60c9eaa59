#pragma once

// Small native classes bound for the engine's tests and conformance programs: a counter, a shape hierarchy
// with a virtual and an abstract-virtual member, a bag with an indexed default property, a ticker whose event
// the host fires, a class with an unknown ancestor, and members declared without a binding.

#include <string>
#include <vector>

#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"

namespace pse::test {

class TCounter {
 public:
  TCounter() { ++alive; }
  explicit TCounter(int start) : value(start) { ++alive; }
  virtual ~TCounter() { --alive; }
  int value = 0;
  static int alive;  // objects not yet deleted
};

class TShape {
 public:
  virtual ~TShape() = default;
  virtual double Area() const = 0;
  virtual std::u16string Describe() const { return u"shape"; }
};
class TSquare : public TShape {
 public:
  double side = 1;
  double Area() const override { return side * side; }
  std::u16string Describe() const override { return u"square"; }
};
class TCircle : public TShape {
 public:
  double r = 1;
  double Area() const override { return 3 * r * r; }
};

class TBag {
 public:
  std::vector<std::u16string> items;
  TCounter* owner = nullptr;
};

class TTicker {
 public:
  ScriptMethod OnTick;
  int ticks = 0;
  // What host code does when the event fires: calls the script's handler with the ticker as Sender.
  void Tick(Exec& exec);
};

class TOrphan {
 public:
  std::u16string tag = u"orphan";
};

// The declarations and bindings above; TSquare, TCircle: objects with dynamic classes; TOrphan's ancestor
// is not declared. Members UnboundMethod, CreateNamed (TCounter) and Secret (TCounter, a property) are
// declared without binding; TCounter.Caption is a published property only; TCounter.Half is bound with a
// reader only.
const Library& testClassesLibrary();

}  // namespace pse::test
