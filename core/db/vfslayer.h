#pragma once

// A file layer over another SQLite VFS: every call passes to the layer below, except the few a layer
// replaces. A layer's file is a struct that begins with TVfsLayerFile, holds the layer's own fields, and has
// the file of the layer below right behind it.

#include <sqlite3.h>

#include <cstddef>

namespace hx {

struct TVfsLayerFile {
  sqlite3_file base;
  sqlite3_file* lower;
};

inline sqlite3_file* LowerFile(sqlite3_file* f) {
  return reinterpret_cast<TVfsLayerFile*>(f)->lower;
}

// Methods that pass every call to the file below, of the given version (1 to 3): a layer copies them and
// replaces what it changes, one table for each version, since SQLite calls no method beyond the version.
sqlite3_io_methods PassThroughMethods(int version);

// A VFS named name over lower, of lower's version (at most 3), whose files are layerBytes of the layer's own
// struct followed by lower's file; open is the layer's xOpen, which ends with OpenLower. Everything else
// passes to lower.
sqlite3_vfs PassThroughVfs(sqlite3_vfs* lower, const char* name, size_t layerBytes,
                           int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*));

// Makes vfs a layer named name over the default VFS of this moment (PassThroughVfs) and registers it, as the
// new default when asked. False when there is no default or SQLite refuses it. vfs must live as long as the
// process; each layer registers once.
bool RegisterLayer(sqlite3_vfs& vfs, const char* name, size_t layerBytes,
                   int (*open)(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int, int*), bool makeDefault);

// Opens the file below a layer's file of layerBytes through the VFS below vfs, and gives the layer's file the
// table of methods[0..2] that matches the version of the file below. With the methods below set (even after
// a failed open) SQLite closes the file through the layer; none set, none set here either.
int OpenLower(sqlite3_vfs* vfs, size_t layerBytes, sqlite3_filename name, sqlite3_file* f, int flags,
              int* outFlags, const sqlite3_io_methods* methods);

}  // namespace hx
