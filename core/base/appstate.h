#pragma once

#include <string>

namespace hx {

// Process-wide facts that every layer reads. The folders and the run key are set once by the start-up of the
// environment (core/env/startup.h); DataDir may still be replaced by the command line before any other use.

// Folder of the running program, with a trailing separator.
std::string& ProgDir();
// The per-user data folder, the local data folder and the common data folder; no trailing separator.
std::string& DataDir();
std::string& LocalDataDir();
std::string& CommonDataDir();
// The per-run key: 8 upper-case hexadecimal digits from a secure random source; the local server's access
// check.
std::string& RunKey();
// Always false here; kept because callers branch on it.
bool& IsWine();

// Name of the open cache database, without folder and extension; "harlix" until a database opens.
// Set only on the GUI thread, by SetCurrentDBName; read there by titles, paths and scripts.
std::string& CurrentDBName();
// Sets the name; threads other than the GUI thread read it with CurrentDBNameCopy, which does not race with
// this.
void SetCurrentDBName(const std::string& name);
std::string CurrentDBNameCopy();

}  // namespace hx
