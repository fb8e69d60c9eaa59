#include "core/db/filegrowth.h"

#include <sqlite3.h>

#include <cstddef>

namespace hx {

namespace {

// A file of this layer: its chunk size and, right behind it, the system layer's file it lies over.
struct TGrowFile {
  sqlite3_file base;
  sqlite3_int64 chunk;
};

constexpr size_t kRealOffset = (sizeof(TGrowFile) + alignof(std::max_align_t) - 1) /
                               alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_vfs* realVfs = nullptr;

sqlite3_file* realOf(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
}

sqlite3_int64 roundUp(sqlite3_int64 n, sqlite3_int64 chunk) {
  return (n + chunk - 1) / chunk * chunk;
}

int xClose(sqlite3_file* f) {
  return realOf(f)->pMethods->xClose(realOf(f));
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return realOf(f)->pMethods->xRead(realOf(f), buf, n, off);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  return realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
}
// As the system layer does with a chunk size: the new length is a whole number of chunks.
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  const sqlite3_int64 chunk = reinterpret_cast<TGrowFile*>(f)->chunk;
  return realOf(f)->pMethods->xTruncate(realOf(f), chunk > 0 ? roundUp(size, chunk) : size);
}
int xSync(sqlite3_file* f, int flags) {
  return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int lock) {
  return realOf(f)->pMethods->xLock(realOf(f), lock);
}
int xUnlock(sqlite3_file* f, int lock) {
  return realOf(f)->pMethods->xUnlock(realOf(f), lock);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  auto* g = reinterpret_cast<TGrowFile*>(f);
  sqlite3_file* real = realOf(f);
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
int xSectorSize(sqlite3_file* f) {
  return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
  return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
  realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return realOf(f)->pMethods->xFetch(realOf(f), off, n, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return realOf(f)->pMethods->xUnfetch(realOf(f), off, p);
}

// One table for each version of the system layer's methods: SQLite calls no method beyond the version.
constexpr sqlite3_io_methods methodsOfVersion(int version) {
  return {version,
          xClose,
          xRead,
          xWrite,
          xTruncate,
          xSync,
          xFileSize,
          xLock,
          xUnlock,
          xCheckReservedLock,
          xFileControl,
          xSectorSize,
          xDeviceCharacteristics,
          xShmMap,
          xShmLock,
          xShmBarrier,
          xShmUnmap,
          xFetch,
          xUnfetch};
}
constexpr sqlite3_io_methods kMethods[] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* g = reinterpret_cast<TGrowFile*>(f);
  g->chunk = 0;
  sqlite3_file* real = realOf(f);
  real->pMethods = nullptr;
  const int rc = realVfs->xOpen(realVfs, name, real, flags, outFlags);
  // With the system layer's methods set (even after a failure), SQLite closes the file through this one.
  const sqlite3_io_methods* methods = real->pMethods;
  f->pMethods = methods ? &kMethods[methods->iVersion >= 3 ? 2 : methods->iVersion >= 2 ? 1 : 0] : nullptr;
  return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return realVfs->xDelete(realVfs, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs->xAccess(realVfs, name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return realVfs->xFullPathname(realVfs, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
  return realVfs->xDlOpen(realVfs, name);
}
void xDlError(sqlite3_vfs*, int n, char* out) {
  realVfs->xDlError(realVfs, n, out);
}
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return realVfs->xDlSym(realVfs, handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) {
  realVfs->xDlClose(realVfs, handle);
}
int xRandomness(sqlite3_vfs*, int n, char* out) {
  return realVfs->xRandomness(realVfs, n, out);
}
int xSleep(sqlite3_vfs*, int micros) {
  return realVfs->xSleep(realVfs, micros);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
  return realVfs->xCurrentTime(realVfs, out);
}
int xGetLastError(sqlite3_vfs*, int n, char* out) {
  return realVfs->xGetLastError(realVfs, n, out);
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return realVfs->xCurrentTimeInt64(realVfs, out);
}
int xSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return realVfs->xSetSystemCall(realVfs, name, call);
}
sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs*, const char* name) {
  return realVfs->xGetSystemCall(realVfs, name);
}
const char* xNextSystemCall(sqlite3_vfs*, const char* name) {
  return realVfs->xNextSystemCall(realVfs, name);
}

}  // namespace

bool InstallFileGrowth() {
  static sqlite3_vfs vfs;
  static const bool installed = [] {
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs)
      return false;
    vfs = {};
    vfs.iVersion = realVfs->iVersion < 3 ? realVfs->iVersion : 3;
    vfs.szOsFile = static_cast<int>(kRealOffset) + realVfs->szOsFile;
    vfs.mxPathname = realVfs->mxPathname;
    vfs.zName = "hxgrow";
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    if (vfs.iVersion >= 2)
      vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    if (vfs.iVersion >= 3) {
      vfs.xSetSystemCall = xSetSystemCall;
      vfs.xGetSystemCall = xGetSystemCall;
      vfs.xNextSystemCall = xNextSystemCall;
    }
    return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
  }();
  return installed;
}

}  // namespace hx
