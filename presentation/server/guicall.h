#pragma once

// Work that a server connection hands to the GUI thread, waiting for its end. The program registers how work
// reaches its GUI thread; once shut-down has begun every call is refused, and a connection still waiting is
// let go, so the GUI thread never waits for a connection that waits for it.

#include <functional>

namespace hx {

// Puts a piece of work into the GUI thread's queue (the program: a queued call on the application object).
using TGuiPoster = std::function<void(std::function<void()>)>;
void SetGuiPoster(TGuiPoster poster);

// Runs fn on the GUI thread and waits until it has run. False, with fn not run, when no poster is registered
// or shut-down has begun (also while waiting: fn is then dropped if it has not started). An exception of fn
// counts as a failure and is not passed on.
bool RunOnGuiThread(const std::function<void()>& fn);

// From now on RunOnGuiThread refuses; waiting callers return false at once. Called by the GUI thread before
// it stops the listeners.
void BeginGuiShutdown();
// Undoes BeginGuiShutdown (a test that runs several servers in one process).
void ResetGuiShutdown();

}  // namespace hx
