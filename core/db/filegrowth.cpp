#include "core/db/filegrowth.h"

#include <sqlite3.h>

#include "core/db/vfslayer.h"

namespace hx {

namespace {

// A file of this layer: its chunk size beside the file below.
struct TGrowFile {
  TVfsLayerFile layer;
  sqlite3_int64 chunk;
};

sqlite3_int64 roundUp(sqlite3_int64 n, sqlite3_int64 chunk) {
  return (n + chunk - 1) / chunk * chunk;
}

// As the system layer does with a chunk size: the new length is a whole number of chunks.
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  const sqlite3_int64 chunk = reinterpret_cast<TGrowFile*>(f)->chunk;
  return LowerFile(f)->pMethods->xTruncate(LowerFile(f), chunk > 0 ? roundUp(size, chunk) : size);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  auto* g = reinterpret_cast<TGrowFile*>(f);
  sqlite3_file* real = LowerFile(f);
  if (op == SQLITE_FCNTL_CHUNK_SIZE) {
    // Kept here: the system layer would grow the file a byte into each block.
    g->chunk = *static_cast<int*>(arg);
    return SQLITE_OK;
  }
  if (op == SQLITE_FCNTL_SIZE_HINT && g->chunk > 0) {
    // The file about to reach this length: one length change to the next whole chunk (the system's file
    // layer maps what it maps of it anew when told on below).
    const sqlite3_int64 wanted = roundUp(*static_cast<sqlite3_int64*>(arg), g->chunk);
    sqlite3_int64 size = 0;
    int rc = real->pMethods->xFileSize(real, &size);
    if (rc == SQLITE_OK && size < wanted)
      rc = real->pMethods->xTruncate(real, wanted);
    if (rc != SQLITE_OK)
      return SQLITE_IOERR_WRITE;
  }
  return real->pMethods->xFileControl(real, op, arg);
}

sqlite3_io_methods growMethods(int version) {
  sqlite3_io_methods m = PassThroughMethods(version);
  m.xTruncate = xTruncate;
  m.xFileControl = xFileControl;
  return m;
}

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  static const sqlite3_io_methods methods[] = {growMethods(1), growMethods(2), growMethods(3)};
  reinterpret_cast<TGrowFile*>(f)->chunk = 0;
  return OpenLower(vfs, sizeof(TGrowFile), name, f, flags, outFlags, methods);
}

}  // namespace

bool InstallFileGrowth() {
  static sqlite3_vfs vfs;
  static const bool installed = [] {
    sqlite3_vfs* lower = sqlite3_vfs_find(nullptr);
    if (!lower)
      return false;
    vfs = PassThroughVfs(lower, "hxgrow", sizeof(TGrowFile), xOpen);
    return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
  }();
  return installed;
}

}  // namespace hx
