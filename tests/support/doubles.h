#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/busy.h"
#include "core/base/importservices.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/base/scriptdecrypt.h"
#include "core/base/scriptservices.h"
#include "core/base/services.h"

namespace hx::test {

// Recording doubles of the service interfaces. Each registers itself for its own life (and restores the
// previous registration after), records every call as one text "Name(arg,arg)" in calls, and answers what the
// test set in its public fields.
class Recorder {
 public:
  // In order of arrival. It is public, so a test can clear it between two steps and look at the
  // second alone.
  std::vector<std::string> calls;
  // The calls whose name (text before "(") is name.
  std::vector<std::string> named(const std::string& name) const;
  // Needs the exact name without parentheses, as named does.
  bool called(const std::string& name) const { return !named(name).empty(); }

 protected:
  // The derived doubles call this once per recorded method; the text it builds is what tests
  // compare against.
  void rec(const std::string& name, const std::vector<std::string>& args = {});
};

class RecordingBusy : public IBusy, public Recorder {
 public:
  // Registration happens here through scope_, so the double must exist before the tested code
  // looks up the service.
  RecordingBusy() : scope_(this) {}
  // TestBusy (and the calls that run it) answers true from the cancelAfter-th call on; -1: never.
  // TestBusy itself is only counted (testCount), not recorded, so loops do not flood calls.
  int cancelAfter = -1;
  // Open StartBusy calls. Since it never drops below 0, start, stop, stop also ends at 0; count
  // the entries in calls to notice the extra stop.
  int refCnt = 0;
  // Never set back by the double: to reuse one object for a second run with cancelAfter, the test
  // sets this to 0 itself.
  int testCount = 0;

  void StartBusy() override;
  void StopBusy() override;
  bool TestBusy() override;
  void BusyCaption(const std::string& text) override { rec("BusyCaption", {text}); }
  // Only records, whereas BusyKindLazy also counts as a poll for cancelAfter.
  void BusyKind(const std::string& text) override { rec("BusyKind", {text}); }
  void BusyKindLazy(const std::string& text) override;
  void BusyValue(const std::string& text) override;
  void BusyValue2(const std::string& text) override;
  void BusyProgress(int value, int max) override;
  void BusyClear() override { rec("BusyClear"); }
  void BusyRepaint() override { rec("BusyRepaint"); }
  bool BusyHeartbeat() override;
  bool SocketStatus(SocketReason reason, const std::string& value, int64_t expectedSize) override;
  void SocketStatusClear() override { rec("SocketStatusClear"); }
  void ProgressStatus(int reason, int64_t total, int64_t done) override;

 private:
  // Declared last, so it is built after the fields above and destroyed before them: the double is
  // registered only while its answers and log exist. The same order holds in the other doubles.
  ScopedService<IBusy> scope_;
};

class RecordingMessages : public IMessages, public Recorder {
 public:
  RecordingMessages() : scope_(this) {}
  // Questions are declined unless the test sets another answer, so a path that needs consent must
  // ask for it with mrYes or the like.
  int confirmAnswer = mrNo;
  int messBoxAnswer = mrOk;
  // Answers of the choosers; empty: cancelled.
  std::string chosenFile;
  std::string chosenDir;

  int MyShowMessage(const std::string& text) override;
  void MyErrorMessage(const std::string& text) override { rec("MyErrorMessage", {text}); }
  int MyConfirmMessage(const std::string& text) override;
  int MessBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowLongMessage(const std::string& title, const std::string& text) override {
    rec("ShowLongMessage", {title, text});
  }
  void ShowHTMLMessage(const std::string& title, const std::string& html) override {
    rec("ShowHTMLMessage", {title, html});
  }
  void ShowHTMLMessageSize(const std::string& title, const std::string& html, int width, int height) override;
  bool SaveDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
               std::string& filename) override;
  bool OpenDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
               std::string& filename) override;
  // Answers the lines of chosenFile.
  bool OpenFilesDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                    std::vector<std::string>& files) override;
  std::string AdvSelectDirectory(const std::string& caption, const std::string& initialDir) override;
  // Answers inputAnswer, or the value given while it is unset (cancelled).
  std::optional<std::string> inputAnswer;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& value) override {
    rec("InputBox", {caption, prompt, value});
    // An inputAnswer holding "" is an answer and returns "", while an unset one returns the value
    // that was offered.
    return inputAnswer ? *inputAnswer : value;
  }

 private:
  ScopedService<IMessages> scope_;
};

// Stands in for the window with its list. The test describes the lines through sets of codes; the
// lookups hand out handles for listed codes, and the node queries turn a handle back into its code
// to search dummies or selected. A code in one of those two but not in listed gets no handle from
// the lookups.
class RecordingMainWindow : public IMainWindow, public Recorder {
 public:
  RecordingMainWindow() : scope_(this) {}
  // Codes with a line in the list; those also in dummies / selected are dummy / selected lines.
  std::set<std::string> listed, dummies, selected;
  // Shared by filtercache and filterwaypoint, so one setting decides both.
  bool filterAnswer = true;
  // The coordinate dialog: confirmed with this position when set.
  bool coordOk = false;
  // Copied into the caller's variables only when coordOk is true.
  double coordX = 0, coordY = 0;
  // The last result passed to SetDbBackupResult. As 0 is also the starting value, use
  // called("SetDbBackupResult") to tell whether a result of 0 arrived.
  int dbBackupResult = 0;
  std::int64_t windowHandle = 0;

  ListNode memNodeById(const std::string& code) override;
  // Searches the same set as memNodeById; the entry's name tells which lookup the code used.
  ListNode FindGeoID(const std::string& code) override;
  ListNode FindWptNode(const std::string& parentCode, int64_t key) override;
  bool NodeIsDummy(ListNode node) override;
  bool NodeIsSelected(ListNode node) override;
  void DeleteNode(ListNode node) override;
  // The object itself is not logged, so the entry proves the call but not which cache it was for.
  void AddorFocusJustGeo(TGeo&) override { rec("AddorFocusJustGeo"); }
  void AddorFocusJustWpt(TWpt&) override { rec("AddorFocusJustWpt"); }
  bool filtercache(TGeo&) override;
  bool filterwaypoint(TWpt&) override;
  void ShowListing(TGeo&) override { rec("ShowListing"); }
  void saveini() override { rec("saveini"); }
  void UpdateRefCombo() override { rec("UpdateRefCombo"); }
  void SetRefLine(const std::string& line) override { rec("SetRefLine", {line}); }
  void SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name) override {
    rec("SetRefPoint", {lat, lon, name});
  }
  bool CoordDialog(const std::string& title, const std::string& caption, int page, double& x,
                   double& y) override;
  void SetDbBackupResult(int result) override;
  void Synchronize(const std::function<void()>& fn) override;
  // Const, so it cannot add to calls through rec.
  std::int64_t WindowHandle() const override { return windowHandle; }

 private:
  ListNode nodeOf(const std::string& code);
  // Only grows: codes removed by DeleteNode stay, which keeps handles given out earlier readable.
  std::set<std::string> nodes_;  // stable addresses stand in for lines
  ScopedService<IMainWindow> scope_;
};

class RecordingImportServices : public IImportServices, public Recorder {
 public:
  RecordingImportServices() : scope_(this) {}
  std::string fileVer = "1.2.3.4";
  std::vector<TPqDownConfig> savedProfiles;
  bool loginAnswer = true;

  void ImportFile(const std::string& f) override { rec("ImportFile", {f}); }
  void ImportDir(const std::string& d) override { rec("ImportDir", {d}); }
  void BatchGPXImport(const std::string& d) override { rec("BatchGPXImport", {d}); }
  void ImportInfoEnd() override { rec("ImportInfoEnd"); }
  // The flag is logged as a digit: removing the mark of a.gpx reads "MarkFile(a.gpx,1)".
  void MarkFile(const std::string& f, bool remove) override { rec("MarkFile", {f, remove ? "1" : "0"}); }
  void PqDownSave(const TPqDownConfig& p) override;
  void GCliveLoadIni() override { rec("GCliveLoadIni"); }
  void GCliveSaveIni() override { rec("GCliveSaveIni"); }
  bool GcLiveLogin() override;
  int GCliveRest(const std::string& method, const std::string& path, const std::string& body,
                 std::string& answer, const std::string& mimeType) override;
  std::string GetFileVer() override;
  void AnalAppStart() override { rec("AnalAppStart"); }
  void AnalAppStop() override { rec("AnalAppStop"); }
  void AnalEvent(const std::string& n, const std::string& t) override { rec("AnalEvent", {n, t}); }

 private:
  ScopedService<IImportServices> scope_;
};

class RecordingListingServices : public IListingServices, public Recorder {
 public:
  RecordingListingServices() : scope_(this) {}
  // What GetMapFiles answers. SetMapFiles does not write here, so a later GetMapFiles still
  // returns the test's list.
  std::vector<std::string> mapFiles;

  void GenHtmlListing(std::vector<std::string>& list, TGeo&) override;
  // Leaves the lines as they are and logs just the prefix.
  void ConvertHXfile(std::vector<std::string>&, const std::string& prefix) override {
    rec("ConvertHXfile", {prefix});
  }
  std::string UTF8HTMLDecode(const std::string& v) override;
  void GenOffline() override { rec("GenOffline"); }
  void DbImgClearID(const std::string& c) override { rec("DbImgClearID", {c}); }
  std::string ImageExifRemove(const std::string& bytes) override;
  void GetMapFiles(std::vector<std::string>& list) override;
  // Each list entry becomes one argument, so two files read "SetMapFiles(a,b)" and an empty list
  // reads "SetMapFiles()".
  void SetMapFiles(const std::vector<std::string>& list) override { rec("SetMapFiles", list); }
  void EditMapFile(const std::string& id) override { rec("EditMapFile", {id}); }
  void MapFileDel(const std::string& id) override { rec("MapFileDel", {id}); }
  void GenLFDef(const std::string& f) override { rec("GenLFDef", {f}); }

 private:
  ScopedService<IListingServices> scope_;
};

class RecordingScriptServices : public IScriptServices, public Recorder {
 public:
  RecordingScriptServices() : scope_(this) {}
  int compileTestAnswer = 0;
  // Returned whole for whatever ext is asked; the extension is logged but filters nothing.
  std::vector<std::string> plugins;

  int CompileTest() override;
  void PluginList(const std::string& ext, std::vector<std::string>& list) override;
  void InstallGUIFile(const std::string& f) override { rec("InstallGUIFile", {f}); }
  void InstallGUIURL(const std::string& u) override { rec("InstallGUIURL", {u}); }
  void InstallGUIPolygon(const std::vector<std::string>& countries) override {
    // The countries become the arguments in their given order, so a test can check the order too.
    rec("InstallGUIPolygon", countries);
  }
  void PurgeMainPluginCache() override { rec("PurgeMainPluginCache"); }

 private:
  ScopedService<IScriptServices> scope_;
};

// Decrypts by dropping a leading marker ("ENC:") and records what passed through.
class RecordingScriptDecrypt : public IScriptDecrypt, public Recorder {
 public:
  RecordingScriptDecrypt() : scope_(this) {}
  std::string ScriptDecrypt(const std::string& bytes) override;

 private:
  ScopedService<IScriptDecrypt> scope_;
};

}  // namespace hx::test
