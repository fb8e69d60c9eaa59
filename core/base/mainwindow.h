#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/base/services.h"

namespace hx {

class TGeo;
class TWpt;
class TGeoFilter;
class TColList;
class TListNode;  // model/worklist.h

// A line of the working list, opaque below the list itself; nullptr for "no line".
using ListNode = TListNode*;

// What the records, the reference points and the database layer ask of the main window.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;

  // Working list: membership and lines.
  virtual ListNode memNodeById(const std::string& code) = 0;
  virtual ListNode FindGeoID(const std::string& code) = 0;
  // The child line of the parent's line whose waypoint key matches; nullptr when none.
  virtual ListNode FindWptNode(const std::string& parentCode, int64_t key) = 0;
  // The line only stands in for a waypoint line's parent (not itself a listed cache).
  virtual bool NodeIsDummy(ListNode node) = 0;
  virtual bool NodeIsSelected(ListNode node) = 0;
  virtual void DeleteNode(ListNode node) = 0;
  virtual void AddorFocusJustGeo(TGeo& geo) = 0;
  virtual void AddorFocusJustWpt(TWpt& wpt) = 0;

  // The active filter set's exact tests.
  virtual bool filtercache(TGeo& geo) = 0;
  virtual bool filterwaypoint(TWpt& wpt) = 0;

  // A new point window showing the cache.
  virtual void ShowListing(TGeo& geo) = 0;

  // Reference points: saving the settings (also geohome.ini), refilling the reference box, and making a line
  // ("lat lon name") or a position the list's current reference point.
  virtual void saveini() = 0;
  virtual void UpdateRefCombo() = 0;
  virtual void SetRefLine(const std::string& line) = 0;
  virtual void SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name) = 0;

  // The modal coordinate dialog on the given page (1 WGS-84, 4 reference points), bold title and second label
  // caption; true and the applied position in x (latitude), y (longitude) on OK, else x and y untouched.
  virtual bool CoordDialog(const std::string& title, const std::string& caption, int page, double& x,
                           double& y) = 0;

  // Checks or clears the window's "Filtered search" (scripts' GeoSetFilteredSearch); nothing without a
  // window.
  virtual void SetFilteredSearch(bool) {}

  // The state of the day's database backup in the status bar (-2 running, -1 failed, 0 done today, ...).
  virtual void SetDbBackupResult(int result) = 0;

  // Runs fn on the GUI thread and waits for it (a worker thread's end handler).
  virtual void Synchronize(const std::function<void()>& fn) = 0;

  // The window's handle as scripts know it (Harlix_HWND); 0 without a main window.
  virtual std::int64_t WindowHandle() const { return 0; }

  // The window's filter set and column set, as scripts reach them; nullptr without a main window.
  virtual TGeoFilter* MainFilterSet() { return nullptr; }
  virtual TColList* MainColumnSet() { return nullptr; }

  // What scripts ask of the working list and the window. Each throws std::runtime_error when it cannot do
  // its work (without a main window always).
  // The list actions "Clean List", "Load by Filter", "Add to List", "Sub from List" and "Refresh".
  virtual void ListClear() { noWindow("ListClear"); }
  virtual void ListLoad() { noWindow("ListLoad"); }
  virtual void ListLoadAdd() { noWindow("ListLoadAdd"); }
  virtual void ListLoadSub() { noWindow("ListLoadSub"); }
  virtual void ListUpdateAll() { noWindow("ListUpdateAll"); }
  // Reads a filter-set file into the window's filter set.
  virtual void FilterLoadFile(const std::string&) { noWindow("FilterLoadFile"); }
  // Adds or removes the caches of a list file; saves the list's codes to one.
  virtual void ListFileAdd(const std::string&) { noWindow("ListFileAdd"); }
  virtual void ListFileSub(const std::string&) { noWindow("ListFileSub"); }
  virtual void ListSave(const std::string&) { noWindow("ListSave"); }
  // Refreshes the line of the cache with that code.
  virtual void ListUpdateID(const std::string&) { noWindow("ListUpdateID"); }
  // The cancel request, as the user's Cancel sets it.
  virtual void StopWork() { noWindow("StopWork"); }
  // Opens another database (the error was shown when it fails).
  virtual void SelectDatabase(const std::string&) { noWindow("SelectDatabase"); }
  // Rebuilds the list's columns from the column set and saves the set to its file.
  virtual void RefreshHeaders() { noWindow("RefreshHeaders"); }

 protected:
  [[noreturn]] static void noWindow(const char* what) {
    throw std::runtime_error(std::string(what) + ": there is no main window");
  }
};

// Without a main window: nothing is listed, every record passes the filter, dialogs are cancelled,
// Synchronize runs in place.
template <>
IMainWindow& DefaultService<IMainWindow>();

inline IMainWindow& MainWindow() {
  return Service<IMainWindow>();
}

}  // namespace hx
