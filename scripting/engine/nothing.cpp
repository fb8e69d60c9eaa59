/*
 * Fixed answers for script bindings: a native body writes to call.result, a host body to frame
 * slot 0, and Is recognises them by function address.
 */
#include "scripting/engine/nothing.h"

namespace pse::nothing {

void DoNothing(NativeCall&) {}

void AnswerZero(NativeCall& call) {
  call.result->i = 0;
}

void AnswerEmptyString(NativeCall& call) {
  setStr16(*call.result, u"");
}

void HostAnswerZero(Exec&, Slot* frame, void*) {
  frame[0].i = 0;
}

void HostDoNothing(Exec&, Slot*, void*) {}

bool Is(NativeFn fn) {
  return fn == DoNothing || fn == AnswerZero || fn == AnswerEmptyString;
}

bool Is(HostFn fn) {
  return fn == HostAnswerZero || fn == HostDoNothing;
}

}  // namespace pse::nothing
