#pragma once

// The offline mirror of the working list: one listing page per cache with its pictures and maps below a
// folder of the user's, letter indexes by name, author and code, and the help project for a compiled help
// file. This part holds what needs no window: file names, pages, indexes and the folder work.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hx {

class TGeo;
class TSQLiteDatabase;

// The entries of a mirror folder: what "Erase on begin" removes, and nothing else.
extern const char* const kMirrorEntries[9];

// A folder the mirror must not erase or write into; the message is the one the user sees.
class EMirrorFolder : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name of a picture address: the last path part without query, lower-cased, %XX decoded, plain
// ASCII with the characters a file name cannot hold as "_"; the CRC-32 of the address + ".png" when that
// leaves no usable name ("", "." or ".."); ".jpg" added to a name without extension.
std::string OfflinePictureName(const std::string& url);

// Where one picture of a page goes: the page's new reference, the file below the mirror folder ("\"
// separated, empty: nothing to write) and the address to fetch (empty: no download).
struct TOfflinePicture {
  std::string newsrc, file, url;
};
TOfflinePicture DoProcessImages(const std::string& src, TGeo& cache);

// Every src of an <img> tag of the page passed through fn ("&amp;" read as "&"); the rest byte for byte.
std::string RewriteImageSources(const std::string& html,
                                const std::function<std::string(const std::string&)>& fn);

// A picture to fetch: the cache's code, the address, and the full target path (empty: the image cache only).
using TOfflineQueue =
    std::function<void(const std::string& code, const std::string& url, const std::string& target)>;

// Writes the cache's page to folder/cache/<split>/<code>.htm (folder with its trailing separator; empty: no
// page) and queues its pictures. A code that is no plain file name gets no page.
void GenGeoOffDir(TGeo& cache, const TOfflineQueue& queue, const std::string& folder);

// The index table of a run: an in-memory database with one row per cache.
class TOfflineIndex {
 public:
  TOfflineIndex();
  ~TOfflineIndex();
  void Add(TGeo& cache);
  void Commit();
  TSQLiteDatabase& db() { return *db_; }

 private:
  std::unique_ptr<TSQLiteDatabase> db_;
};

void OpenSubIndex(std::vector<std::string>& lines, bool wide, const std::string& title,
                  const std::string& link);
void CloseSubIndex(std::vector<std::string>& lines);
// Writes the letter table folder/index/<kind>index.htm and its letter pages.
void GenIndex(TSQLiteDatabase& db, const std::string& kind, const std::string& title,
              const std::string& folder);
void GenMasterIndex(std::vector<std::string>& lines, TSQLiteDatabase& db);
void GenHHP(std::vector<std::string>& lines);
// Lines joined with CR LF, written byte for byte; raises EFileError.
void SaveLines(const std::vector<std::string>& lines, const std::filesystem::path& file);

// Refuses (EMirrorFolder) the home folder, a root, the data folder and any folder that holds it.
void CheckMirrorFolder(const std::filesystem::path& folder);
// Removes the mirror's own entries of the folder; its other content stays.
void EraseMirror(const std::filesystem::path& folder);
// Copies every file of source that target lacks or holds with another size; deletes nothing.
void CopyNewFiles(const std::filesystem::path& source, const std::filesystem::path& target);
// The help compiler and its one argument: the setting when it names an existing program, else chmcmd.
std::vector<std::string> HelpCompilerCommand(const std::string& hhw, const std::string& project);

}  // namespace hx
