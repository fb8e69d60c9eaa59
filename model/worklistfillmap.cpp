// One mapping of a database file shared by the read-only connections of a list fill: a VFS that passes
// everything to the system's own but serves mapped pages from the shared mapping.

#include "model/worklistfillmap.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <stdexcept>

namespace hx {

namespace {

constexpr const char* kVfsName = "hx-sharedmap";
// A file control of our own, past SQLite's numbers: attaches the mapping to a connection's database file.
constexpr int kAttachMap = 0x48580001;

// Our part of an open file; the system VFS's part follows it.
struct TMapFile {
  sqlite3_file base;
  const TSharedFileMap* map;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(TMapFile) % alignof(std::max_align_t) == 0);

TMapFile* mine(sqlite3_file* f) {
  return reinterpret_cast<TMapFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return mine(f)->real();
}
const sqlite3_io_methods& realMethods(sqlite3_file* f) {
  return *real(f)->pMethods;
}

int mapClose(sqlite3_file* f) {
  return realMethods(f).xClose(real(f));
}
int mapRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return realMethods(f).xRead(real(f), buf, n, at);
}
int mapWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  return realMethods(f).xWrite(real(f), buf, n, at);
}
int mapTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return realMethods(f).xTruncate(real(f), size);
}
int mapSync(sqlite3_file* f, int flags) {
  return realMethods(f).xSync(real(f), flags);
}
int mapFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realMethods(f).xFileSize(real(f), size);
}
int mapLock(sqlite3_file* f, int lock) {
  return realMethods(f).xLock(real(f), lock);
}
int mapUnlock(sqlite3_file* f, int lock) {
  return realMethods(f).xUnlock(real(f), lock);
}
int mapCheckReserved(sqlite3_file* f, int* out) {
  return realMethods(f).xCheckReservedLock(real(f), out);
}
int mapFileControl(sqlite3_file* f, int op, void* arg) {
  if (op == kAttachMap) {
    mine(f)->map = static_cast<const TSharedFileMap*>(arg);
    return SQLITE_OK;
  }
  return realMethods(f).xFileControl(real(f), op, arg);
}
int mapSectorSize(sqlite3_file* f) {
  return realMethods(f).xSectorSize(real(f));
}
int mapDeviceCharacteristics(sqlite3_file* f) {
  return realMethods(f).xDeviceCharacteristics(real(f));
}
int mapShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realMethods(f).iVersion >= 2 ? realMethods(f).xShmMap(real(f), region, size, extend, out)
                                      : SQLITE_IOERR_SHMMAP;
}
int mapShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realMethods(f).iVersion >= 2 ? realMethods(f).xShmLock(real(f), offset, n, flags)
                                      : SQLITE_IOERR_SHMLOCK;
}
void mapShmBarrier(sqlite3_file* f) {
  if (realMethods(f).iVersion >= 2)
    realMethods(f).xShmBarrier(real(f));
}
int mapShmUnmap(sqlite3_file* f, int deleteFlag) {
  return realMethods(f).iVersion >= 2 ? realMethods(f).xShmUnmap(real(f), deleteFlag) : SQLITE_OK;
}
int mapFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  if (const TSharedFileMap* map = mine(f)->map) {
    // SQLite reads the page instead when given none.
    *out = const_cast<void*>(map->at(at, n));
    return SQLITE_OK;
  }
  if (realMethods(f).iVersion >= 3)
    return realMethods(f).xFetch(real(f), at, n, out);
  *out = nullptr;
  return SQLITE_OK;
}
int mapUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  // The shared mapping stays until its owner ends it.
  if (mine(f)->map)
    return SQLITE_OK;
  return realMethods(f).iVersion >= 3 ? realMethods(f).xUnfetch(real(f), at, p) : SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    mapClose,
    mapRead,
    mapWrite,
    mapTruncate,
    mapSync,
    mapFileSize,
    mapLock,
    mapUnlock,
    mapCheckReserved,
    mapFileControl,
    mapSectorSize,
    mapDeviceCharacteristics,
    mapShmMap,
    mapShmLock,
    mapShmBarrier,
    mapShmUnmap,
    mapFetch,
    mapUnfetch,
};

sqlite3_vfs* root(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  TMapFile* file = mine(f);
  file->base.pMethods = nullptr;
  file->map = nullptr;
  sqlite3_vfs* r = root(vfs);
  const int rc = r->xOpen(r, name, file->real(), flags, outFlags);
  // Closed through us whenever the system's file wants closing, even after a failed open.
  if (file->real()->pMethods)
    file->base.pMethods = &kMethods;
  return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return root(vfs)->xDelete(root(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return root(vfs)->xAccess(root(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return root(vfs)->xFullPathname(root(vfs), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
  return root(vfs)->xDlOpen(root(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int n, char* out) {
  root(vfs)->xDlError(root(vfs), n, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* lib, const char* sym))(void) {
  return root(vfs)->xDlSym(root(vfs), lib, sym);
}
void vfsDlClose(sqlite3_vfs* vfs, void* lib) {
  root(vfs)->xDlClose(root(vfs), lib);
}
int vfsRandomness(sqlite3_vfs* vfs, int n, char* out) {
  return root(vfs)->xRandomness(root(vfs), n, out);
}
int vfsSleep(sqlite3_vfs* vfs, int micros) {
  return root(vfs)->xSleep(root(vfs), micros);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
  return root(vfs)->xCurrentTime(root(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out) {
  return root(vfs)->xGetLastError ? root(vfs)->xGetLastError(root(vfs), n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  if (root(vfs)->iVersion >= 2 && root(vfs)->xCurrentTimeInt64)
    return root(vfs)->xCurrentTimeInt64(root(vfs), out);
  double days = 0;
  const int rc = root(vfs)->xCurrentTime(root(vfs), &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

void registerVfs() {
  static std::once_flag once;
  static sqlite3_vfs vfs;
  static int rc = SQLITE_OK;
  std::call_once(once, [] {
    sqlite3_vfs* r = sqlite3_vfs_find(nullptr);
    if (!r) {
      rc = SQLITE_ERROR;
      return;
    }
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(TMapFile)) + r->szOsFile;
    vfs.mxPathname = r->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = r;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    rc = sqlite3_vfs_register(&vfs, 0);
  });
  if (rc != SQLITE_OK)
    throw std::runtime_error("cannot register the shared mapping's file system");
}

// The file as a URI naming our VFS: every byte outside the plain ones escaped, so that no "?" or "#" of the
// path is taken for the URI's own.
std::string uriOf(const std::string& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?vfs=" + kVfsName;
}

}  // namespace

TSharedFileMap::TSharedFileMap(const std::string& file) : file_(file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      base_ = p;
      size_ = static_cast<size_t>(st.st_size);
    }
  }
  ::close(fd);
}

TSharedFileMap::~TSharedFileMap() {
  if (base_)
    ::munmap(base_, size_);
}

const void* TSharedFileMap::at(long long offset, int bytes) const {
  if (!base_ || offset < 0 || bytes < 0 || static_cast<unsigned long long>(offset) > size_ ||
      static_cast<size_t>(bytes) > size_ - static_cast<size_t>(offset))
    return nullptr;
  return static_cast<const char*>(base_) + offset;
}

std::unique_ptr<TSQLiteDatabase> TSharedFileMap::open() {
  registerVfs();
  auto conn = std::make_unique<TSQLiteDatabase>(uriOf(file_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (sqlite3_file_control(conn->DB(), "main", kAttachMap, this) != SQLITE_OK)
    throw std::runtime_error("cannot attach the shared mapping");
  return conn;
}

}  // namespace hx
