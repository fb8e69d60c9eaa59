/*
 * Runs the script routine held by an event, passing the sender first and further values after it,
 * then copies those values back to the caller.
 */
#include "scripting/gui/guitypes.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/value.h"

namespace hx::scriptgui {

namespace {

pse::Value senderValue(const std::weak_ptr<pse::Exec*>& exec, pse::TObject* sender) {
  auto e = exec.lock();
  const pse::RuntimeClass* cls = sender && e && *e ? (*e)->classOfType(typeid(*sender)) : nullptr;
  // The cast to void* gives the start of the complete object, matching the class found by dynamic
  // type; a sender of unregistered class becomes null.
  return pse::Value::Object(cls ? dynamic_cast<void*>(sender) : nullptr, cls);
}

}  // namespace

void ScriptEvent::fire(pse::TObject* sender) const {
  fire(sender, {});
}

void ScriptEvent::fire(pse::TObject* sender, pse::Value& var) const {
  fire(sender, std::span<pse::Value>(&var, 1));
}

void ScriptEvent::fire(pse::TObject* sender, std::span<pse::Value> extra) const {
  auto e = exec.lock();
  // With no handler assigned or the engine gone, the call does nothing and extra keeps its values.
  if (!method.assigned() || !e || !*e)
    return;
  std::vector<pse::Value> args;
  args.reserve(extra.size() + 1);
  args.push_back(senderValue(exec, sender));
  args.insert(args.end(), extra.begin(), extra.end());
  // The compiler checks a handler assigned in code; one bound by name from a form file may not fit.
  if (!method.invokeVar(args))
    throw pse::NativeException(
        "EInvalidOperation", "The handler " + (*e)->routineText(static_cast<std::int32_t>(method.raw() - 1)) +
                                 " does not fit its event");
  // Skips the sender at index 0, so args[1] returns to extra[0].
  std::copy(args.begin() + 1, args.end(), extra.begin());
}

}  // namespace hx::scriptgui
