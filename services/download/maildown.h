#pragma once

// The mail kinds of the data downloads: POP3 and IMAP4 boxes through libcurl on one connection, MIME through
// GMime. Pocket-query mails are recognised by their subject; their .zip and .gpx attachments are saved into
// the data folder's pq folder.

#include <string>
#include <vector>

#include "core/base/importservices.h"

namespace hx {

class TInfoStats;

// Warnings of a run (mails skipped, a connection lost) go to info, the caller's result window statistics.
void PopDown(TInfoStats& info, const TPqDownConfig& profile);
void ImapDown(TInfoStats& info, const TPqDownConfig& profile);

// The pocket query's name when the decoded subject marks a pocket-query mail ("[geo] pocket query": the text
// after the ":" that follows the first "]"; "[gpx]": the text after the first "]"), trimmed; false otherwise.
bool PqSubjectName(const std::string& subject, std::string& name);
// What one mail gave: the attachments saved, and those left out past the parts a mail may save
// (harlixboot.ini [mail] MaxParts, 500).
struct TMailParts {
  int saved = 0;
  int leftOut = 0;
};
// Saves the .zip and .gpx attachments of the mail file into pq (never over an existing file), then syncs the
// folder once. A mail larger than the unpack limit or with a header over 1 MB is refused unparsed, and
// attachments past the bound are left out; each with a warning in info (the import result window's) naming
// the mail by what. Throws EFileError when a file cannot be written.
TMailParts SaveMailParts(TInfoStats& info, const std::string& mailFile, const std::string& what);
// The same; true when an attachment was saved.
bool PopProcess(TInfoStats& info, const std::string& mailFile);
// UIDL lists: lines "<number> <uidl>"; the state file is the running profile's .uidl.txt.
int Popfinduidl(const std::vector<std::string>& list, const std::string& uidl);
// Drops stored UIDLs the server no longer lists (rewriting the state file), then the listed messages whose
// UIDL is stored.
void popuidl(std::vector<std::string>& list);
void popadduidl(const std::string& uidl);

}  // namespace hx
