#pragma once

// How the program's database files are written. SQLite writes a page per call: a rollback journal's record
// in three calls (its page number, the page, a checksum) and a commit's pages one by one, though most of them
// lie next to each other. An import into a large database made some 43 000 such calls, each a system call.
// This layer lies over the default one and gathers writes that follow each other in a main database file or
// its rollback journal, handing them down as one write when the next one does not follow, the run is full,
// or anything else is asked of the file (a read of those bytes, its size, a sync, a lock change, closing
// it): whatever SQLite or another connection then sees of the file is what it wrote, and a failed write is
// reported by the call that handed it down. Everything else goes through unchanged.

namespace hx {

// Makes the layer the default for every connection opened from now on, over the default of this moment;
// once, before the first connection. False when it could not be registered.
bool InstallWriteCombining();

}  // namespace hx
