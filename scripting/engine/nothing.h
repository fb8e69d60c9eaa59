#pragma once

// Bindings that answer nothing on purpose: a member that has no effect here, or a value that has no meaning
// here (a device context, a handle of the platform's). They are the only ones allowed, each bound with its
// reason beside it; the check over the published script API (tests/scripting/gui/stubs_test.cpp) lists every
// declared name bound to one of them and fails on one it does not excuse, and on a binding elsewhere whose
// body does nothing.

#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"

namespace pse::nothing {

// A procedure or property writer with no effect.
void DoNothing(NativeCall& call);
// A function or property reader answering 0 (False, nil, the first value of an enumeration).
void AnswerZero(NativeCall& call);
// A function answering an empty string.
void AnswerEmptyString(NativeCall& call);
// A free function answering 0 (False, nil); a free procedure with no effect.
void HostAnswerZero(Exec& exec, Slot* frame, void* user);
void HostDoNothing(Exec& exec, Slot* frame, void* user);

bool Is(NativeFn fn);
bool Is(HostFn fn);

}  // namespace pse::nothing
