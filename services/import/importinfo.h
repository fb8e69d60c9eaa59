#pragma once

// What one import collects for its result window (TInfoForm): counters, warning and detail lines, the codes
// of the caches it touched and created. The window itself (services/gui) only shows this; the files of the
// last import and the list loading live here so that they work, and are tested, without a GUI.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

class TInfoStats {
 public:
  TInfoStats() { Clear(); }

  int gccount = 0, gccountadd = 0;
  int wpcount = 0, wpcountadd = 0;
  int listcount = 0, listcountadd = 0, listcountign = 0;
  int logcount = 0, logcountadd = 0, logcountdel = 0, logcountign = 0;
  int othercount = 0, othercountadd = 0;
  // Millisecond ticks: start of the whole operation and of the import proper.
  int64_t starttime = 0, Importtime = 0;
  // Lines of the warnings box; a warning starts with "#".
  std::vector<std::string> FileList;
  int FileCount = 0;
  std::string PQName;
  int PQCount = 0;
  // HTML lines of the details window.
  std::vector<std::string> Details;
  // Codes, each followed by CR LF (repeats possible).
  std::string StatList, StatListNew;
  std::vector<std::string> UpdList;
  std::vector<std::string> ErrList;

  void Clear();
  // The records' counts and codes as they were in before: what work that was undone had added goes again.
  void TakeBackRecords(const TInfoStats& before);
  void BeginImport();
  void ClearPQ();
  // A pocket query at its size limit (500 or 1000 caches) is listed as full.
  void AddPQ();
  void AddWarning(const std::string& text);
  void AddDetail(const std::string& text);
  void AddGClist(std::string_view code);
  void AddGCNewlist(const std::string& code);

  // The codes of StatList (of StatListNew), sorted, each once.
  std::vector<std::string> Codes(bool newOnly) const;
  void DumpToFile(const std::string& fileName) const;
  void DumpNewToFile(const std::string& fileName) const;
  // Adds the caches of the import (or only the new ones) to the working list, under the busy display.

  // What the window does each time it is shown, apart from drawing: the post-import plugins (when the
  // setting importscript is on), orphan tags removed in the savepoint "importfile", and LastImport.hxt,
  // LastNew.hxt and LastError.hxt written into the data folder.
  void PrepareShow() const;

  // The window's figures.
  int64_t TotalMs(int64_t nowTick) const { return nowTick - starttime; }
  int64_t ImportMs(int64_t nowTick) const { return nowTick - Importtime; }
  // (caches + waypoints + others) per second of import time; the count itself below one second.
  int64_t RecordsPerSec(int64_t nowTick) const;
  // A duration in the locale's time format.
  static std::string DurationText(int64_t ms);
  std::string DetailsHtml() const;
};

// The one collector of the program (the window's InfoForm).
TInfoStats& InfoForm();
// The millisecond tick count the collector uses. It stands still while a TInfoPause lives, so that the time
// a message box waits for the user is not counted as import time.
int64_t InfoTick();

class TInfoPause {
 public:
  TInfoPause();
  ~TInfoPause();
  TInfoPause(const TInfoPause&) = delete;
  TInfoPause& operator=(const TInfoPause&) = delete;

 private:
  int64_t start_;
};

// Reports a file that could not be imported: warning, detail lines, LastError entry and an error box.
void ReportFileFailure(const std::string& fileName, const std::string& message);

}  // namespace hx
