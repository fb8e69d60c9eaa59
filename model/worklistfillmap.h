// One mapping of a database file shared by the read-only connections of a list fill.

#ifndef HX_MODEL_WORKLISTFILLMAP_H
#define HX_MODEL_WORKLISTFILLMAP_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "core/db/sqlitewrap.h"

namespace hx {

// SQLite maps the file once per connection, and every page a connection reads is entered in the process's
// page tables again for its own mapping: with several readers over the same pages that entering cost more
// than the reading. Connections opened by `open` read their pages from this one mapping instead. It covers
// the file as long as it is when made, so it is made while a read lock keeps the file from changing, and it
// must outlive the connections; pages beyond it are read as usual. Meanwhile a thread of its own enters the
// pages that lie in the system's file cache in the page tables ahead of the readers, a stretch at a time: in
// one call per stretch instead of a fault per few pages on the readers' threads. Pages not in that cache are
// left to the readers, so that a fill of a few caches reads no more of the disk than before.
class TSharedFileMap {
 public:
  // An unusable file (empty, or one the system will not map) leaves the map empty; connections then read.
  explicit TSharedFileMap(const std::string& file);
  ~TSharedFileMap();
  TSharedFileMap(const TSharedFileMap&) = delete;
  TSharedFileMap& operator=(const TSharedFileMap&) = delete;

  bool mapped() const { return base_ != nullptr; }
  size_t size() const { return size_; }
  // A read-only connection to the file whose pages come from this mapping.
  std::unique_ptr<TSQLiteDatabase> open();
  // The mapped bytes at offset, or nullptr where the mapping does not hold all of them.
  const void* at(long long offset, int bytes) const;

 private:
  void makeResident();

  std::string file_;
  void* base_ = nullptr;
  size_t size_ = 0;
  std::atomic<bool> ending_{false};
  std::thread resident_;
};

}  // namespace hx

#endif
