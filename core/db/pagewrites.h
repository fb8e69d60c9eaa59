#pragma once

// Dirty pages written in page order at the caller's boundaries. When a transaction's pages outgrow the page
// cache, SQLite writes one page at a time, the one it used least recently: a write call per page, at offsets
// all over the file. A long bulk write (an import) instead sets the threshold of that spilling high and, at
// the boundaries of its own work, has every dirty page written at once: SQLite then writes them in page
// order, and the file layers below take neighbouring pages as one run (core/db/writecombine.h). A fresh
// import made a tenth of the write calls.

#include <cstdint>

namespace hx {

class TSQLiteDatabase;

class TOrderedPageWrites {
 public:
  // safetyPages: the cache size, in pages, past which SQLite spills on its own again (a boundary that comes
  // late, a statement that dirties more than the bound).
  TOrderedPageWrites(TSQLiteDatabase& db, int64_t safetyPages);
  ~TOrderedPageWrites();
  TOrderedPageWrites(const TOrderedPageWrites&) = delete;
  TOrderedPageWrites& operator=(const TOrderedPageWrites&) = delete;

  // At a boundary of the caller's work: when the connection's page cache holds more than boundBytes, its
  // dirty pages are written, and the cache is back at its size (boundBytes is above it). A failed write is
  // raised (ESQLiteException), as the statement that needed it would have.
  void boundary(int64_t boundBytes);
  // The connection's spilling as it was; a failure is raised.
  void restore();

 private:
  TSQLiteDatabase& db_;
  bool active_ = false;  // the threshold is raised: restore() sets SQLite's default again
};

}  // namespace hx
