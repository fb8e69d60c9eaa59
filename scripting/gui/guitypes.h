#pragma once

// The small types that the script GUI classes and their bindings share: points and rectangles as scripts
// pass them, and event properties.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "scripting/engine/runtime.h"

namespace pse {
class Exec;
class TObject;
struct Value;
}  // namespace pse

namespace hx::forms {
struct FormValue;
}

namespace hx::scriptgui {

struct TPoint {
  std::int32_t X = 0, Y = 0;
};
struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// An event property's value: the script routine and the machine that runs it.
struct ScriptEvent {
  pse::ScriptMethod method;
  std::weak_ptr<pse::Exec*> exec;
  bool assigned() const { return method.assigned(); }
  // Calls the routine with the sender; an uncaught script error propagates.
  void fire(pse::TObject* sender) const;
  // The same with one var parameter after the sender: var holds the routine's value afterwards.
  void fire(pse::TObject* sender, pse::Value& var) const;
  // The sender and further values; what the routine leaves in its var parameters comes back in extra. A
  // routine whose header does not fit the values is a script error.
  void fire(pse::TObject* sender, std::span<pse::Value> extra) const;
};

// The event of that upper-case name among a control's own; nullptr when none.
inline ScriptEvent* namedEvent(const std::string& upperName,
                               std::initializer_list<std::pair<const char*, ScriptEvent*>> events) {
  for (const auto& [name, ev] : events)
    if (upperName == name)
      return ev;
  return nullptr;
}

}  // namespace hx::scriptgui
