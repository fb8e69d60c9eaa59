#pragma once

// What the local server asks of the rest of the program: the working list (read from connection threads),
// its changes, the login hand-over and the map editor windows (run on the GUI thread).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hx {

// The working list's look-ups, valid only inside IServerHost::WithList.
class IListLookup {
 public:
  virtual ~IListLookup() = default;
  // Number of cache lines.
  virtual size_t CacheCount() const = 0;
  // A cache line with that database key.
  virtual bool HasCacheKey(int64_t key) const = 0;
  // A waypoint line with that waypoint code (prefix followed by the cache code without its first two
  // letters).
  virtual bool HasWaypoint(const std::string& code) const = 0;
  // The same for a waypoint row of the database: its code, its cache's code and its key. A list may keep a
  // waypoint by its key under its cache's line before it makes the waypoint's line.
  virtual bool HasWaypointRow(const std::string& code, std::string_view parentCode, int64_t key) const {
    (void)parentCode;
    (void)key;
    return HasWaypoint(code);
  }
};

class IServerHost {
 public:
  virtual ~IServerHost() = default;
  // Connection thread: runs fn while the list cannot change, so that one answer sees one state of it.
  virtual void WithList(const std::function<void(const IListLookup&)>& fn) = 0;
  // GUI thread: adds the cache of that code to the working list or focuses its line; removes its line.
  virtual void AddorFocusID(const std::string& code) = 0;
  virtual void DelID(const std::string& code) = 0;
  // GUI thread: the login redirect's target; true when the running login took it.
  virtual bool OAuthHandOver(const std::string& target) {
    (void)target;
    return false;
  }
};

// The program's host, or nullptr (then the list is empty and changes do nothing).
void SetServerHost(IServerHost* host);
IServerHost* ServerHost();

// A map editor window as the server reaches it by its number ("h=" of its page addresses).
class IMapEditorPage {
 public:
  virtual ~IMapEditorPage() = default;
  // Connection thread: fills the editor's values into a page; reads only values guarded by the editor.
  virtual void ReplacePar(std::string& page) = 0;
  // GUI thread: the page's callback body.
  virtual void Ajax(const std::string& body) = 0;
};

// Registers an editor under a number (0: none) and removes it again; lookups hold it while they use it.
int RegisterMapEditor(IMapEditorPage* editor);
void UnregisterMapEditor(int handle);
// Runs fn with the editor of that number; false when none is registered.
bool WithMapEditor(int handle, const std::function<void(IMapEditorPage&)>& fn);

}  // namespace hx
