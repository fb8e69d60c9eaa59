#include "core/db/filegrowth.h"

#include <sqlite3.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstring>

#include "core/db/vfslayer.h"

namespace hx {

namespace {

// A file of this layer: its chunk size beside the file below, and for a main database file the descriptor
// of the file below (-1: unknown), its length when opened, and the bytes written beyond that length since the
// system was last told to write them out.
struct TGrowFile {
  TVfsLayerFile layer;
  sqlite3_int64 chunk;
  int fd;
  sqlite3_int64 openedSize;
  sqlite3_int64 unstarted;
};

// A bulk write that grows the file (an import into a new one) leaves tens of megabytes of it in the system's
// cache, all written out by the sync of its commit: a 60 MB file waited 0.1 s there. Asked to start writing
// every few megabytes added, the system writes them while the import goes on, and the commit's sync waits
// only for the last ones. Pages rewritten where they were (an unchanged re-import) are left to the commit.
constexpr sqlite3_int64 kWriteBehindBytes = 4 * 1024 * 1024;

// The system layer's file begins with its methods, its file system, its inode record and the descriptor; the
// descriptor read there is used only when it is the named file's.
int lowerDescriptor(sqlite3_vfs* vfs, sqlite3_file* lower, sqlite3_filename name) {
#ifdef __linux__
  struct TUnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int h;
  };
  const auto* below = static_cast<sqlite3_vfs*>(vfs->pAppData);
  if (!name || !lower->pMethods || std::strncmp(below->zName, "unix", 4) != 0)
    return -1;
  const int h = reinterpret_cast<const TUnixFileHead*>(lower)->h;
  struct stat opened = {};
  struct stat named = {};
  if (h < 0 || fstat(h, &opened) != 0 || stat(name, &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino)
    return -1;
  return h;
#else
  (void)vfs;
  (void)lower;
  (void)name;
  return -1;
#endif
}

sqlite3_int64 roundUp(sqlite3_int64 n, sqlite3_int64 chunk) {
  return (n + chunk - 1) / chunk * chunk;
}

// As the system layer does with a chunk size: the new length is a whole number of chunks.
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  const sqlite3_int64 chunk = reinterpret_cast<TGrowFile*>(f)->chunk;
  return LowerFile(f)->pMethods->xTruncate(LowerFile(f), chunk > 0 ? roundUp(size, chunk) : size);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  auto* g = reinterpret_cast<TGrowFile*>(f);
  const int rc = LowerFile(f)->pMethods->xWrite(LowerFile(f), buf, n, off);
#ifdef __linux__
  // Only a hint: should the system not take it, the commit's sync writes the same bytes and reports.
  if (rc == SQLITE_OK && g->fd >= 0 && g->chunk > 0 && off >= g->openedSize &&
      (g->unstarted += n) >= kWriteBehindBytes) {
    g->unstarted = 0;
    sync_file_range(g->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  return rc;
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
  m.xWrite = xWrite;
  m.xTruncate = xTruncate;
  m.xFileControl = xFileControl;
  return m;
}

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  static const sqlite3_io_methods methods[] = {growMethods(1), growMethods(2), growMethods(3)};
  auto* g = reinterpret_cast<TGrowFile*>(f);
  g->chunk = 0;
  g->fd = -1;
  g->openedSize = 0;
  g->unstarted = 0;
  const int rc = OpenLower(vfs, sizeof(TGrowFile), name, f, flags, outFlags, methods);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB)) {
    sqlite3_file* real = LowerFile(f);
    if (real->pMethods->xFileSize(real, &g->openedSize) == SQLITE_OK)
      g->fd = lowerDescriptor(vfs, real, name);
  }
  return rc;
}

}  // namespace

bool InstallFileGrowth() {
  static sqlite3_vfs vfs;
  static const bool installed = RegisterLayer(vfs, "hxgrow", sizeof(TGrowFile), xOpen, true);
  return installed;
}

}  // namespace hx
