#include "presentation/server/guicall.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/base/messages.h"

namespace hx {

namespace {

struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  TGuiPoster poster;
  bool shuttingDown = false;
};

Shared& shared() {
  static Shared s;
  return s;
}

// One call's state; the queued work may outlive the waiting connection after shut-down.
struct Call {
  enum State { kQueued, kRunning, kDone, kFailed, kDropped };
  State state = kQueued;
};

}  // namespace

void SetGuiPoster(TGuiPoster poster) {
  std::lock_guard g(shared().lock);
  shared().poster = std::move(poster);
}

bool RunOnGuiThread(const std::function<void()>& fn) {
  Shared& s = shared();
  TGuiPoster poster;
  {
    std::lock_guard g(s.lock);
    if (s.shuttingDown || !s.poster)
      return false;
    poster = s.poster;
  }
  auto call = std::make_shared<Call>();
  poster([call, fn, &s = s] {
    {
      std::lock_guard g(s.lock);
      if (call->state != Call::kQueued || s.shuttingDown) {
        call->state = Call::kDropped;
        s.changed.notify_all();
        return;
      }
      call->state = Call::kRunning;
    }
    bool ok = true;
    try {
      fn();
    } catch (const std::exception& e) {
      // The page that asked only learns of a refusal: the user is told here, on the GUI thread.
      MyErrorMessage(e.what());
      ok = false;
    } catch (...) {
      ok = false;
    }
    std::lock_guard g(s.lock);
    call->state = ok ? Call::kDone : Call::kFailed;
    s.changed.notify_all();
  });
  std::unique_lock g(s.lock);
  // A call that already runs is waited for: it runs on the GUI thread, which does not wait for connections.
  s.changed.wait(g, [&] {
    return call->state == Call::kDone || call->state == Call::kFailed || call->state == Call::kDropped ||
           (s.shuttingDown && call->state == Call::kQueued);
  });
  if (call->state == Call::kQueued)
    call->state = Call::kDropped;
  return call->state == Call::kDone;
}

void BeginGuiShutdown() {
  std::lock_guard g(shared().lock);
  shared().shuttingDown = true;
  shared().changed.notify_all();
}

void ResetGuiShutdown() {
  std::lock_guard g(shared().lock);
  shared().shuttingDown = false;
}

}  // namespace hx
