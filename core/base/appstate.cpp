#include "core/base/appstate.h"

#include <mutex>

namespace hx {

// One per process: a run serves one installation (its program, data and local data folders, its run key),
// fixed at start-up before any window or thread; code that takes a folder as an argument gets it from here
// only at the top (the window, a script routine, the command line).
std::string& ProgDir() {
  static std::string value;
  return value;
}

std::string& DataDir() {
  static std::string value;
  return value;
}

std::string& LocalDataDir() {
  static std::string value;
  return value;
}

std::string& CommonDataDir() {
  static std::string value;
  return value;
}

std::string& RunKey() {
  static std::string value;
  return value;
}

bool& IsWine() {
  static bool value = false;
  return value;
}

namespace {

// Held while the name changes and while another thread copies it (the map server's threads).
std::mutex& dbNameLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// One per process: the program has one open cache database at a time (CacheDB), and this is its name.
std::string& CurrentDBName() {
  static std::string name = "harlix";
  return name;
}

void SetCurrentDBName(const std::string& name) {
  std::lock_guard lock(dbNameLock());
  CurrentDBName() = name;
}

std::string CurrentDBNameCopy() {
  std::lock_guard lock(dbNameLock());
  return CurrentDBName();
}

}  // namespace hx
