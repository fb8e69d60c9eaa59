#pragma once

// The program part of "Check for updates" and "Update Harlix": the offered version from the maker's web
// site, and the update's download into the data folder's hxupdate folder. GUI thread.

#include <string>
#include <vector>

namespace hx {

// GET by a client of its own (not the shared one; connection time-out 10 s, the settings' proxy). The body's
// lines go into lines on status 200; the result is whether the request went through, whatever its status.
bool UpHttpGetText(const std::string& address, std::vector<std::string>& lines);

// The program version the site offers (its first answer line, trimmed, when it begins with a digit); empty
// when none.
std::string FetchWebVersion();

// "New version is available! ..." when web is newer than own, else empty.
std::string WebVersionNotice(const std::string& web, const std::string& own);

// The update's address on the site; empty when the site is not an https address (downloaded code comes over
// https only).
std::string UpdateAddress();

// The saved update: its path, and whether the site named it a program of its own (Content-Type
// "application/x-executable"), which is run rather than handed to the desktop's opener.
struct THarlixUpdate {
  std::string file;
  bool program = false;
};

// Downloads the update into <data>/hxupdate (emptied first) under the plain file name the server gave.
// Throws std::runtime_error with the user's message when the download or the write failed.
THarlixUpdate DownloadHarlixUpdate(const std::string& address);

// Starts the saved update: a program gets its execute bit and is run, any other file goes to the desktop's
// opener for its type (the registered IFileOpener). Throws std::runtime_error naming the file when it could
// not be started.
void StartHarlixUpdate(const THarlixUpdate& update);

}  // namespace hx
