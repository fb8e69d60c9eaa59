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
#include "services/import/importcontext.h"

namespace hx {

struct TXmlNode;
class IImportList;

// The readers of other kinds of import that the program plugged in: one set per process, filled at start-up
// (an empty slot reads nothing). Imports started without options of their own use it.
TImportReaders& ImportReaders();

// The hooks of the XML reader for one file.
struct THookHelper {
  bool isgpx = false, isloc = false, iswmds = false;
  std::string datatag;
  std::string LastFamily = "GC";
};

// Whether imports started without options of their own read ahead (TImportOptions::readAhead): on in the
// program; one switch per process, which tests and benchmarks turn off to compare.
bool& ImportReadAhead();
// The options of an import started without its own: the readers plugged in and the read-ahead switch above.
TImportOptions DefaultImportOptions();

// False when the file failed (reported in the result window and an error box); an unknown kind of file is
// no failure.
bool ImportFile(const std::string& fileName, const TImportOptions& options = DefaultImportOptions());
// False when the file failed (reported in the result window and an error box).
bool ImportXML(const std::string& fileName, const TImportOptions& options = DefaultImportOptions());
// False when the folder's work could not be stored (reported like a failed file).
bool ImportDir(const std::string& dir, const TImportOptions& options = DefaultImportOptions());
void UnzipDir(const std::string& sourceDir, const std::string& destDir, bool deleteAfter);
void BatchGPXImport(const std::string& dir, const TImportOptions& options = DefaultImportOptions());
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
