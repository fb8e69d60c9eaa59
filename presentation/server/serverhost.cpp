/*
 * Holds the two process-wide links from server to program: the host pointer and a locked table of
 * open map editors.
 */
#include "presentation/server/serverhost.h"

#include <atomic>
#include <map>
#include <mutex>

namespace hx {

namespace {

std::atomic<IServerHost*> g_host{nullptr};

struct Editors {
  std::mutex lock;
  std::map<int, IMapEditorPage*> byHandle;
  int next = 0;
};

Editors& editors() {
  static Editors e;
  return e;
}

}  // namespace

void SetServerHost(IServerHost* host) {
  g_host = host;
}

IServerHost* ServerHost() {
  return g_host;
}

int RegisterMapEditor(IMapEditorPage* editor) {
  Editors& e = editors();
  std::lock_guard g(e.lock);
  // Counts up before use, so the first handle is 1, and a removed number is not given out again.
  const int handle = ++e.next;
  e.byHandle[handle] = editor;
  return handle;
}

void UnregisterMapEditor(int handle) {
  Editors& e = editors();
  std::lock_guard g(e.lock);
  e.byHandle.erase(handle);
}

bool WithMapEditor(int handle, const std::function<void(IMapEditorPage&)>& fn) {
  Editors& e = editors();
  std::lock_guard g(e.lock);
  auto it = e.byHandle.find(handle);
  if (it == e.byHandle.end())
    return false;
  // Runs under the lock, so UnregisterMapEditor waits until fn is done; fn itself must not
  // register or unregister an editor.
  fn(*it->second);
  return true;
}

}  // namespace hx
