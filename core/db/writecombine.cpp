#include "core/db/writecombine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "core/db/vfslayer.h"

namespace hx {

namespace {

// A run of this size costs one system call instead of 16 (pages) or 48 (journal records). The system layer
// takes no write of 128 kB or more: it cuts the length to its low 17 bits.
constexpr int kRunBytes = 64 * 1024;

// A file of this layer: the bytes written but not yet handed down, which belong at `at` in the file.
struct TCombineFile {
  TVfsLayerFile layer;
  bool combines;  // a main database file or its journal, opened for writing
  char* run;      // kRunBytes, made at the first write
  sqlite3_int64 at;
  int length;
};

TCombineFile* self(sqlite3_file* f) {
  return reinterpret_cast<TCombineFile*>(f);
}

int handDown(sqlite3_file* f) {
  TCombineFile* c = self(f);
  if (c->length == 0)
    return SQLITE_OK;
  const int n = c->length;
  c->length = 0;
  return LowerFile(f)->pMethods->xWrite(LowerFile(f), c->run, n, c->at);
}

int combineWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  TCombineFile* c = self(f);
  if (!c->combines)
    return LowerFile(f)->pMethods->xWrite(LowerFile(f), buf, n, off);
  // Into the run where it follows or rewrites its bytes and still fits.
  if (c->length > 0 && off >= c->at && off <= c->at + c->length && off + n - c->at <= kRunBytes) {
    std::memcpy(c->run + (off - c->at), buf, static_cast<size_t>(n));
    c->length = std::max(c->length, static_cast<int>(off + n - c->at));
    return SQLITE_OK;
  }
  if (const int rc = handDown(f); rc != SQLITE_OK)
    return rc;
  if (n >= kRunBytes)
    return LowerFile(f)->pMethods->xWrite(LowerFile(f), buf, n, off);
  if (!c->run && !(c->run = static_cast<char*>(sqlite3_malloc(kRunBytes))))
    return LowerFile(f)->pMethods->xWrite(LowerFile(f), buf, n, off);
  std::memcpy(c->run, buf, static_cast<size_t>(n));
  c->at = off;
  c->length = n;
  return SQLITE_OK;
}

int combineRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  TCombineFile* c = self(f);
  // Only bytes of the run need it handed down first; reads elsewhere leave it gathering.
  if (c->length > 0 && off < c->at + c->length && off + n > c->at)
    if (const int rc = handDown(f); rc != SQLITE_OK)
      return rc;
  return LowerFile(f)->pMethods->xRead(LowerFile(f), buf, n, off);
}

int combineClose(sqlite3_file* f) {
  TCombineFile* c = self(f);
  const int written = handDown(f);
  sqlite3_free(c->run);
  c->run = nullptr;
  const int rc = LowerFile(f)->pMethods->xClose(LowerFile(f));
  return written != SQLITE_OK ? written : rc;
}

// Every other call that sees or changes the file, its length or who may see it: the run first, then the
// method of the file below.
template <auto Method, class... Args>
int afterRun(sqlite3_file* f, Args... args) {
  const int rc = handDown(f);
  return rc != SQLITE_OK ? rc : (LowerFile(f)->pMethods->*Method)(LowerFile(f), args...);
}

sqlite3_io_methods combineMethods(int version) {
  sqlite3_io_methods m = PassThroughMethods(version);
  m.xClose = combineClose;
  m.xRead = combineRead;
  m.xWrite = combineWrite;
  m.xTruncate = afterRun<&sqlite3_io_methods::xTruncate, sqlite3_int64>;
  m.xSync = afterRun<&sqlite3_io_methods::xSync, int>;
  m.xFileSize = afterRun<&sqlite3_io_methods::xFileSize, sqlite3_int64*>;
  m.xLock = afterRun<&sqlite3_io_methods::xLock, int>;
  m.xUnlock = afterRun<&sqlite3_io_methods::xUnlock, int>;
  m.xFileControl = afterRun<&sqlite3_io_methods::xFileControl, int, void*>;
  if (version >= 3)
    m.xFetch = afterRun<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void**>;
  return m;
}

int combineOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  static const sqlite3_io_methods methods[] = {combineMethods(1), combineMethods(2), combineMethods(3)};
  TCombineFile* c = self(f);
  c->combines = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) && (flags & SQLITE_OPEN_READWRITE);
  c->run = nullptr;
  c->at = 0;
  c->length = 0;
  return OpenLower(vfs, sizeof(TCombineFile), name, f, flags, outFlags, methods);
}

}  // namespace

bool InstallWriteCombining() {
  static sqlite3_vfs vfs;
  static const bool installed = RegisterLayer(vfs, "hxcombine", sizeof(TCombineFile), combineOpen, true);
  return installed;
}

}  // namespace hx
