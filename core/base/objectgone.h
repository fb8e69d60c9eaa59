#pragma once

// Native records that scripts may hold (caches, waypoints, logs, filter sets, columns) report their end here,
// so that a script still referring to one gets a run-time error instead of reaching freed memory. The script
// host installs the hook; without it nothing happens.

#include <atomic>

namespace hx {

using ObjectGoneHook = void (*)(const void* obj);

inline std::atomic<ObjectGoneHook>& ObjectGoneHookSlot() {
  static std::atomic<ObjectGoneHook> hook{nullptr};
  return hook;
}

inline void ObjectGone(const void* obj) {
  if (ObjectGoneHook h = ObjectGoneHookSlot().load(std::memory_order_acquire))
    h(obj);
}

}  // namespace hx
