/*
 * Builds the tables that let SQLite use a layer as an ordinary VFS: forwarders for files, which
 * find their target through the file's lower pointer, and forwarders for the VFS itself, which
 * find theirs through pAppData. Registration comes first and fixes which VFS lies below. From then
 * on SQLite allocates each file by szOsFile and calls the layer's open function, which hands over
 * to OpenLower to split that block between the layer's struct and the file below. Both steps
 * compute the split from layerBytes, so the value given at registration and at open must be the
 * same.
 */
#include "core/db/vfslayer.h"

#include <algorithm>

namespace hx {

namespace {

// Where the file below starts: behind the layer's own part, aligned as the system's file wants.
size_t lowerOffset(size_t layerBytes) {
  // Integer division after adding align - 1 rounds up: with an alignment of 16, 40 bytes give 55 /
  // 16 * 16 = 48, while 48 stays 48.
  constexpr size_t align = alignof(std::max_align_t);
  return (layerBytes + align - 1) / align * align;
}

// Valid only for a VFS filled by PassThroughVfs, which puts the lower one into pAppData. The
// forwarders pass this pointer on instead of their own v, because the lower functions expect the
// struct they belong to.
sqlite3_vfs* below(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// The lower file is both where the method is found and its first argument: lower methods cast that
// argument to their own file struct, and given f they would read the layer's fields as theirs.
// Nothing is freed here, since both files lie in one block that SQLite owns.
int fClose(sqlite3_file* f) {
  return LowerFile(f)->pMethods->xClose(LowerFile(f));
}
int fRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return LowerFile(f)->pMethods->xRead(LowerFile(f), buf, n, off);
}
int fWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  return LowerFile(f)->pMethods->xWrite(LowerFile(f), buf, n, off);
}
int fTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return LowerFile(f)->pMethods->xTruncate(LowerFile(f), size);
}
int fSync(sqlite3_file* f, int flags) {
  return LowerFile(f)->pMethods->xSync(LowerFile(f), flags);
}
int fFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return LowerFile(f)->pMethods->xFileSize(LowerFile(f), size);
}
int fLock(sqlite3_file* f, int lock) {
  return LowerFile(f)->pMethods->xLock(LowerFile(f), lock);
}
int fUnlock(sqlite3_file* f, int lock) {
  return LowerFile(f)->pMethods->xUnlock(LowerFile(f), lock);
}
int fCheckReservedLock(sqlite3_file* f, int* out) {
  return LowerFile(f)->pMethods->xCheckReservedLock(LowerFile(f), out);
}
int fFileControl(sqlite3_file* f, int op, void* arg) {
  return LowerFile(f)->pMethods->xFileControl(LowerFile(f), op, arg);
}
int fSectorSize(sqlite3_file* f) {
  return LowerFile(f)->pMethods->xSectorSize(LowerFile(f));
}
int fDeviceCharacteristics(sqlite3_file* f) {
  return LowerFile(f)->pMethods->xDeviceCharacteristics(LowerFile(f));
}
// The shared memory methods belong to version 2 of the table, xFetch and xUnfetch to version 3.
// The forwarders do not test for them, so a table must never claim a higher version than the file
// below has.
int fShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return LowerFile(f)->pMethods->xShmMap(LowerFile(f), region, size, extend, out);
}
int fShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return LowerFile(f)->pMethods->xShmLock(LowerFile(f), offset, n, flags);
}
void fShmBarrier(sqlite3_file* f) {
  LowerFile(f)->pMethods->xShmBarrier(LowerFile(f));
}
int fShmUnmap(sqlite3_file* f, int deleteFlag) {
  return LowerFile(f)->pMethods->xShmUnmap(LowerFile(f), deleteFlag);
}
int fFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return LowerFile(f)->pMethods->xFetch(LowerFile(f), off, n, out);
}
int fUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return LowerFile(f)->pMethods->xUnfetch(LowerFile(f), off, p);
}

int vDelete(sqlite3_vfs* v, const char* name, int syncDir) {
  return below(v)->xDelete(below(v), name, syncDir);
}
int vAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return below(v)->xAccess(below(v), name, flags, out);
}
int vFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return below(v)->xFullPathname(below(v), name, n, out);
}
void* vDlOpen(sqlite3_vfs* v, const char* name) {
  return below(v)->xDlOpen(below(v), name);
}
void vDlError(sqlite3_vfs* v, int n, char* out) {
  below(v)->xDlError(below(v), n, out);
}
void (*vDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  return below(v)->xDlSym(below(v), handle, symbol);
}
void vDlClose(sqlite3_vfs* v, void* handle) {
  below(v)->xDlClose(below(v), handle);
}
int vRandomness(sqlite3_vfs* v, int n, char* out) {
  return below(v)->xRandomness(below(v), n, out);
}
int vSleep(sqlite3_vfs* v, int micros) {
  return below(v)->xSleep(below(v), micros);
}
int vCurrentTime(sqlite3_vfs* v, double* out) {
  return below(v)->xCurrentTime(below(v), out);
}
// Tests the pointer first and answers 0 when the VFS below offers no such function.
int vGetLastError(sqlite3_vfs* v, int n, char* out) {
  return below(v)->xGetLastError ? below(v)->xGetLastError(below(v), n, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return below(v)->xCurrentTimeInt64(below(v), out);
}
int vSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
  return below(v)->xSetSystemCall(below(v), name, call);
}
sqlite3_syscall_ptr vGetSystemCall(sqlite3_vfs* v, const char* name) {
  return below(v)->xGetSystemCall(below(v), name);
}
const char* vNextSystemCall(sqlite3_vfs* v, const char* name) {
  return below(v)->xNextSystemCall(below(v), name);
}

}  // namespace

sqlite3_io_methods PassThroughMethods(int version) {
  // Filled by position, so the order must stay that of sqlite3_io_methods.
  return {version,
          fClose,
          fRead,
          fWrite,
          fTruncate,
          fSync,
          fFileSize,
          fLock,
          fUnlock,
          fCheckReservedLock,
          fFileControl,
          fSectorSize,
          fDeviceCharacteristics,
          fShmMap,
          fShmLock,
          fShmBarrier,
          fShmUnmap,
          fFetch,
          fUnfetch};
}

sqlite3_vfs PassThroughVfs(sqlite3_vfs* lower, const char* name, size_t layerBytes,
                           int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*)) {
  // Zeroed first, so functions beyond the lower VFS's version stay null.
  sqlite3_vfs vfs{};
  // No field of a later version is filled here, hence the cap: a lower version of 4 gives 3, while
  // 2 stays 2 and leaves out the system call functions.
  vfs.iVersion = std::min(lower->iVersion, 3);
  // SQLite allocates this many bytes per file, so both parts must fit: 40 bytes of layer over a
  // lower file of 120 need 48 + 120 = 168 at an alignment of 16.
  vfs.szOsFile = static_cast<int>(lowerOffset(layerBytes)) + lower->szOsFile;
  vfs.mxPathname = lower->mxPathname;
  // Only the pointer is kept, so the text must live as long as the registered VFS.
  vfs.zName = name;
  vfs.pAppData = lower;
  vfs.xOpen = open;
  vfs.xDelete = vDelete;
  vfs.xAccess = vAccess;
  vfs.xFullPathname = vFullPathname;
  vfs.xDlOpen = vDlOpen;
  vfs.xDlError = vDlError;
  vfs.xDlSym = vDlSym;
  vfs.xDlClose = vDlClose;
  vfs.xRandomness = vRandomness;
  vfs.xSleep = vSleep;
  vfs.xCurrentTime = vCurrentTime;
  vfs.xGetLastError = vGetLastError;
  if (vfs.iVersion >= 2)
    vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = vSetSystemCall;
    vfs.xGetSystemCall = vGetSystemCall;
    vfs.xNextSystemCall = vNextSystemCall;
  }
  return vfs;
}

bool RegisterLayer(sqlite3_vfs& vfs, const char* name, size_t layerBytes,
                   int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*), bool makeDefault) {
  // Looked up before registering. Once vfs is the default, this search would find vfs itself, and
  // the layer would end up below itself, its forwarders calling themselves without end.
  sqlite3_vfs* lower = sqlite3_vfs_find(nullptr);
  if (!lower)
    return false;
  vfs = PassThroughVfs(lower, name, layerBytes, open);
  return sqlite3_vfs_register(&vfs, makeDefault ? 1 : 0) == SQLITE_OK;
}

int OpenLower(sqlite3_vfs* vfs, size_t layerBytes, sqlite3_filename name, sqlite3_file* f, int flags,
              int* outFlags, const sqlite3_io_methods* methods) {
  auto* layer = reinterpret_cast<TVfsLayerFile*>(f);
  layer->base.pMethods = nullptr;
  layer->lower = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + lowerOffset(layerBytes));
  // Cleared so that a lower open which fails without setting its methods leaves null for the test
  // below.
  layer->lower->pMethods = nullptr;
  const int rc = below(vfs)->xOpen(below(vfs), name, layer->lower, flags, outFlags);
  // Decided by the methods and not by rc. The clamp turns the version into an index: 1 gives 0, 2
  // gives 1, 3 and above give 2.
  if (const sqlite3_io_methods* m = layer->lower->pMethods)
    f->pMethods = &methods[std::clamp(m->iVersion, 1, 3) - 1];
  return rc;
}

}  // namespace hx
