#pragma once

// Bookmark lists of the Geocaching service (watch lists, favourites, ignore lists, bookmark lists) and the
// user's hand-entered ones in bookmark.txt of the data folder: choosing one, reading its codes, adding codes,
// loading it into the working list, importing its missing caches.

#include <string>
#include <utility>
#include <vector>

namespace hx {

class TInfoStats;

// A row of the chooser.
struct TBookmarkRec {
  int id = 0;
  std::string guid;  // the list's reference code
  std::string name;
  std::string desc;
  bool pub = false;
  bool shared = false;
  int count = 0;  // -1 for a hand-entered list
  bool custom = false;
};

// bookmark.txt: lines of code "=" name, codes upper-case and trimmed, names trimmed.
std::string BookmarkFileName();
using TCustomBookmarks = std::vector<std::pair<std::string, std::string>>;
// A missing file reads as empty.
TCustomBookmarks ReadBookmarkFile();
// Written to a temporary file and renamed over the old one; a failure is shown and the old file stays.
bool WriteBookmarkFile(const TCustomBookmarks& lists);
// Replaces the name of the line with that code, else appends a line.
bool AddCustomBookmark(const std::string& code, const std::string& name);
bool RemoveCustomBookmark(const std::string& code);
// The add dialog's check on OK: the code trimmed and upper-cased in place; the error text, empty when fine.
std::string CheckCustomBookmark(const std::string& name, std::string& code);

// The hand-entered lists, then the service's lists of the user (reference code; "me" for the logged-in
// user). A failed request leaves only the hand-entered ones. Here and below, the warnings of a paged request
// (and of an import, its counts and codes) go to info, the caller's result window statistics.
std::vector<TBookmarkRec> LoadBookmarkLists(TInfoStats& info, const std::string& userRef, bool withCustom);
// Another user's lists by name; empty when the service does not know the name.
std::vector<TBookmarkRec> LoadUserBookmarkLists(TInfoStats& info, const std::string& userName);

// The chooser window as the operations use it; the GUI registers the real one.
class IGcBookmarkChooser {
 public:
  virtual ~IGcBookmarkChooser() = default;
  // The chosen list code; false when cancelled.
  virtual bool Choose(std::string& code) = 0;
};
void SetGcBookmarkChooser(IGcBookmarkChooser* chooser);

// The chosen list code, trimmed; empty when cancelled (or when there is no chooser or nobody to ask).
std::string ZUZSelectBookmark();
// The list's cache codes joined by CR LF.
std::string ZUZGetBookmark(TInfoStats& info, const std::string& list);
// Adds the codes (consumed) in batches of 100; a failed batch does not stop the next.
void ZUZAddToBookmark(std::vector<std::string>& codes, const std::string& list);
// The same with codes one per line.
void ZUZAddToBookmarkList(const std::string& codes, const std::string& list);
// The list's caches replace the working list: how many the list names, and how many of them the database
// holds (the lines the list got).
struct TBookmarkLoad {
  size_t listed = 0, loaded = 0;
};
TBookmarkLoad ZUZLoadBookmark(TInfoStats& info, const std::string& list);
// Creates the list's caches the database lacks and downloads their listings; the others stay as they are.
void ZUZImportBookmark(TInfoStats& info, const std::string& list);

}  // namespace hx
