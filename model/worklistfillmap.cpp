// One mapping of a database file shared by the read-only connections of a list fill: a VFS that passes
// everything to the system's own but serves mapped pages from the shared mapping.

#include "model/worklistfillmap.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/db/vfslayer.h"

namespace hx {

namespace {

constexpr const char* kVfsName = "hx-sharedmap";
// A file control of our own, past SQLite's numbers: attaches the mapping to a connection's database file.
constexpr int kAttachMap = 0x48580001;

// Our part of an open file, beside the file below.
struct TMapFile {
  TVfsLayerFile layer;
  const TSharedFileMap* map;
};

const TSharedFileMap* mapOf(sqlite3_file* f) {
  return reinterpret_cast<TMapFile*>(f)->map;
}

int mapFileControl(sqlite3_file* f, int op, void* arg) {
  if (op == kAttachMap) {
    reinterpret_cast<TMapFile*>(f)->map = static_cast<const TSharedFileMap*>(arg);
    return SQLITE_OK;
  }
  return LowerFile(f)->pMethods->xFileControl(LowerFile(f), op, arg);
}
int mapFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  if (const TSharedFileMap* map = mapOf(f)) {
    // SQLite reads the page instead when given none.
    *out = const_cast<void*>(map->at(at, n));
    return SQLITE_OK;
  }
  return LowerFile(f)->pMethods->xFetch(LowerFile(f), at, n, out);
}
int mapUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  // The shared mapping stays until its owner ends it.
  if (mapOf(f))
    return SQLITE_OK;
  return LowerFile(f)->pMethods->xUnfetch(LowerFile(f), at, p);
}

sqlite3_io_methods mapMethods(int version) {
  sqlite3_io_methods m = PassThroughMethods(version);
  m.xFileControl = mapFileControl;
  m.xFetch = mapFetch;
  m.xUnfetch = mapUnfetch;
  return m;
}

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  static const sqlite3_io_methods methods[] = {mapMethods(1), mapMethods(2), mapMethods(3)};
  reinterpret_cast<TMapFile*>(f)->map = nullptr;
  return OpenLower(vfs, sizeof(TMapFile), name, f, flags, outFlags, methods);
}

void registerVfs() {
  static sqlite3_vfs vfs;
  static const bool registered = RegisterLayer(vfs, kVfsName, sizeof(TMapFile), vfsOpen, false);
  if (!registered)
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
  if (base_)
    resident_ = std::thread([this] { makeResident(); });
}

void TSharedFileMap::makeResident() {
#ifdef MADV_POPULATE_READ
  // A stretch small enough that an early end waits little for the call under way.
  constexpr size_t kStretch = size_t{8} << 20;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> cached(kStretch / page);
  auto* base = static_cast<unsigned char*>(base_);
  for (size_t at = 0; at < size_ && !ending_.load(std::memory_order_relaxed); at += kStretch) {
    const size_t n = std::min(kStretch, size_ - at);
    if (::mincore(base + at, n, cached.data()) != 0)
      return;
    const size_t pages = (n + page - 1) / page;
    // Each run of pages in the file cache in one call; a page outside it would be read from the disk.
    for (size_t i = 0; i < pages;) {
      if (!(cached[i] & 1)) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < pages && (cached[end] & 1))
        ++end;
      if (::madvise(base + at + i * page, std::min(n, end * page) - i * page, MADV_POPULATE_READ) != 0)
        return;  // a system without it: the readers fault the pages in as before
      i = end;
    }
  }
#endif
}

TSharedFileMap::~TSharedFileMap() {
  ending_ = true;
  if (resident_.joinable())
    resident_.join();
  if (!base_)
    return;
  // Ending a mapping of a large file takes its page tables down page by page (a tenth of a second for a
  // 3 GB file): done aside, so that the list is shown meanwhile. No connection reads from it any more.
  try {
    std::thread([base = base_, size = size_] { ::munmap(base, size); }).detach();
  } catch (const std::system_error&) {
    ::munmap(base_, size_);
  }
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
