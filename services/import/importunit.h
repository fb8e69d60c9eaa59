#pragma once

// The file importer: dispatch by extension, archives, the streaming XML reader and its record hooks, folder
// and pocket-query batch imports, the import result window's end, and the main window's import actions.
// Everything runs on the GUI thread inside the caller's transaction; each file gets a savepoint of its own
// that is released also when the file fails, so what was stored before a failure stays.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/importservices.h"

namespace hx {

struct TXmlNode;
struct TParseRec;
class IImportList;

// The file name (without folder) of the file being imported; the tag "import" of every cache written.
std::string& ImportFileName();

// Readers of other Parts (waymarks, field notes) plug in here; an empty slot reads nothing.
struct TImportReaders {
  // Waymark list page, then single waymark page: true when the page was recognised and stored.
  std::function<bool(const std::string& file)> waymarkListPage;
  std::function<bool(const std::string& file)> waymarkPage;
  std::function<void(const std::string& file)> fieldNotes;
  std::function<void(const TXmlNode& waymark)> waymarkDataSet;
  std::function<void(const TXmlNode& wpt, TParseRec& rec)> gpxWaymark;
};
TImportReaders& ImportReaders();

// The hooks of the XML reader for one file.
struct THookHelper {
  bool isgpx = false, isloc = false, iswmds = false;
  std::string datatag;
  int cnt = 1;
  std::string LastFamily = "GC";
};

// On (the default): an XML file is parsed on a thread of its own, its texts readied (and packed) there,
// while this thread stores the records in file order; off: all of it on this thread. Both store the same.
bool& ImportReadAhead();

// False when the file failed (reported in the result window and an error box); an unknown kind of file is
// no failure.
bool ImportFile(const std::string& fileName);
// False when the file failed (reported in the result window and an error box).
bool ImportXML(const std::string& fileName);
// False when the folder's work could not be stored (reported like a failed file).
bool ImportDir(const std::string& dir);
void UnzipDir(const std::string& sourceDir, const std::string& destDir, bool deleteAfter);
void BatchGPXImport(const std::string& dir);
void ImportInfoBegin();
// Shows the result window and loads what the user chose into the list (none: nothing is loaded).
void ImportInfoEnd(IImportList* list);

// The working list by a file's content: the codes a GPX, LOC or field-notes file names are added to the list,
// or removed with remove set; nothing in the database changes.
void MarkFile(const std::string& fileName, bool remove, IImportList& list);
// Every file of the folder, after the newer files of its zip archives were moved in.
void MarkDir(const std::string& dir, bool remove, IImportList& list);
// "Add/Subtract by File Content...": after the dialog, each chosen file goes through MarkFile under the busy
// display ("Loading by file...", the number and name of each file); a cancel ends the walk.
void OpenByFiles(const std::vector<std::string>& files, bool remove, IImportList& list);
// "Add/Subtract by Folder Content...", after the folder dialog: MarkDir on the folder with a trailing
// separator.
void OpenByDir(const std::string& dir, bool remove, IImportList& list);
void MarkXML(const std::string& fileName, std::vector<std::string>& codes);
void MarkWpt(const TXmlNode& wpt, std::vector<std::string>& codes);
void MarkLoc(const TXmlNode& waypoint, std::vector<std::string>& codes);
void MarkField(const std::string& fileName, std::vector<std::string>& codes);

// Reports a file that could not be imported: warning, detail lines, LastError entry and an error box.
void ReportFileFailure(const std::string& fileName, const std::string& message);

// The result window as the GUI shows it: modal, answering 1 (OK), 6 (View Added) or 12 (View); anything else
// is a close without choice. Without a GUI the window is not shown and nothing is loaded.
std::function<int()>& InfoDialogShower();
// The main window's import actions ("Import Files...", "Import Folder...", "Import and archive PQ GPX").
// list takes what the result window loads (may be null); updateCountPanel refreshes the status bar's count
// and may be empty.
void DataImportExecute(IImportList* list, const std::function<void()>& updateCountPanel = {});
void dataDirImportExecute(IImportList* list, const std::function<void()>& updateCountPanel = {});
void BatchGPXExecute(IImportList* list, const std::function<void()>& updateCountPanel = {});

class TImportServices;

// Registers the file import as the program's IImportServices for the life of the object and restores the
// registration before it at the end. The online members go to the implementation registered before (or the
// interface's default): registered earlier, it outlives this one. list is the working list the list members
// work on (none: they do nothing); its owner hands null before the list goes.
class TImportRegistration {
 public:
  explicit TImportRegistration(IImportList* list = nullptr);
  ~TImportRegistration();
  TImportRegistration(const TImportRegistration&) = delete;
  TImportRegistration& operator=(const TImportRegistration&) = delete;
  void setList(IImportList* list);

 private:
  std::unique_ptr<TImportServices> service_;
  ScopedService<IImportServices> scope_;
};

}  // namespace hx
