#pragma once

// How the program's database files grow. SQLite's own file layer grows a file with a chunk size set
// (SQLITE_FCNTL_CHUNK_SIZE, as the cache database's connection sets it) by writing one byte into every block
// of each new chunk, since the library is built without posix_fallocate: an import's 70 MB file took some
// 17 000 writes of one byte beside its real ones. This layer lies over the system's default one and does the
// same growth with one length change per chunk. A main database file with a chunk size (the cache database)
// also has the system start writing it out every few megabytes written, so that a bulk write's commit does
// not wait for all of it at its sync. Everything else goes through unchanged.

namespace hx {

// Makes the layer the default for every connection opened from now on; once, before the first connection.
// False when it could not be registered (connections then use the system's layer as it is).
bool InstallFileGrowth();

}  // namespace hx
