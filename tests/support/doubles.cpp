/*
 * Turns service calls into log entries and prepared answers. A method typically writes its entry
 * through rec first and then returns, or copies out, what the test put into a field, so the entry
 * shows the input as it arrived. Several of the busy methods also advance one shared poll counter,
 * which can cancel the work at a chosen step. List handles are addresses of strings held by the
 * main window double, so a handle can be turned back into its code.
 */
#include "tests/support/doubles.h"

#include <sstream>

namespace hx::test {

// Compares the whole text before "(" with name, so named("BusyValue") does not pick up
// "BusyValue2(x)". The matches keep the order of the calls.
std::vector<std::string> Recorder::named(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.compare(0, c.find('('), name) == 0)
      out.push_back(c);
  return out;
}

// Joins the arguments with "," and no escaping: {"3", "10"} under BusyProgress becomes
// "BusyProgress(3,10)". Without arguments the parentheses stay, and named relies on finding the
// "(".
void Recorder::rec(const std::string& name, const std::vector<std::string>& args) {
  std::string s = name + "(";
  for (size_t i = 0; i < args.size(); ++i)
    s += (i ? "," : "") + args[i];
  calls.push_back(s + ")");
}

void RecordingBusy::StartBusy() {
  ++refCnt;
  rec("StartBusy");
}

void RecordingBusy::StopBusy() {
  // The count stops at 0, but a surplus StopBusy still gets its entry below.
  if (refCnt > 0)
    --refCnt;
  rec("StopBusy");
}

bool RecordingBusy::TestBusy() {
  // Counted before the comparison: with cancelAfter = 3 the first two calls answer false, the
  // third and later ones true. Both 0 and 1 cancel from the first call.
  ++testCount;
  return cancelAfter >= 0 && testCount >= cancelAfter;
}

void RecordingBusy::BusyKindLazy(const std::string& text) {
  rec("BusyKindLazy", {text});
  // The answer is dropped because this method returns nothing, yet the step counts: with
  // cancelAfter = 2, a BusyHeartbeat right after this call answers true.
  TestBusy();
}

void RecordingBusy::BusyValue(const std::string& text) {
  rec("BusyValue", {text});
  TestBusy();
}

void RecordingBusy::BusyValue2(const std::string& text) {
  rec("BusyValue2", {text});
  TestBusy();
}

void RecordingBusy::BusyProgress(int value, int max) {
  rec("BusyProgress", {std::to_string(value), std::to_string(max)});
  TestBusy();
}

bool RecordingBusy::BusyHeartbeat() {
  rec("BusyHeartbeat");
  return TestBusy();
}

bool RecordingBusy::SocketStatus(SocketReason reason, const std::string& value, int64_t expectedSize) {
  // The reason is logged as its enum number, so an expected entry must hold that number.
  rec("SocketStatus", {std::to_string(static_cast<int>(reason)), value, std::to_string(expectedSize)});
  return TestBusy();
}

// Does not run TestBusy, so progress reported here never moves the work closer to cancelAfter.
void RecordingBusy::ProgressStatus(int reason, int64_t total, int64_t done) {
  rec("ProgressStatus", {std::to_string(reason), std::to_string(total), std::to_string(done)});
}

int RecordingMessages::MyShowMessage(const std::string& text) {
  rec("MyShowMessage", {text});
  return mrOk;
}

int RecordingMessages::MyConfirmMessage(const std::string& text) {
  rec("MyConfirmMessage", {text});
  return confirmAnswer;
}

int RecordingMessages::MessBox(const std::string& text, const std::string& caption, unsigned flags) {
  rec("MessBox", {text, caption, std::to_string(flags)});
  return messBoxAnswer;
}

void RecordingMessages::ShowHTMLMessageSize(const std::string& title, const std::string& html, int width,
                                            int height) {
  rec("ShowHTMLMessageSize", {title, html, std::to_string(width), std::to_string(height)});
}

bool RecordingMessages::SaveDlg(const std::string& title, const std::string& initialDir,
                                const std::string& filter, std::string& filename) {
  // Logged before filename is overwritten, so the last argument is the name the caller proposed.
  // On cancel that name stays as it was.
  rec("SaveDlg", {title, initialDir, filter, filename});
  if (chosenFile.empty())
    return false;
  filename = chosenFile;
  return true;
}

bool RecordingMessages::OpenDlg(const std::string& title, const std::string& initialDir,
                                const std::string& filter, std::string& filename) {
  rec("OpenDlg", {title, initialDir, filter, filename});
  if (chosenFile.empty())
    return false;
  filename = chosenFile;
  return true;
}

bool RecordingMessages::OpenFilesDlg(const std::string& title, const std::string& initialDir,
                                     const std::string& filter, std::vector<std::string>& files) {
  rec("OpenFilesDlg", {title, initialDir, filter});
  if (chosenFile.empty())
    return false;
  // Earlier content of files is replaced only once something is chosen; a cancel leaves it alone.
  // "a.gpx\nb.gpx" gives two entries, and a final line break adds no empty third one.
  files.clear();
  std::istringstream lines(chosenFile);
  for (std::string line; std::getline(lines, line);)
    files.push_back(line);
  return true;
}

std::string RecordingMessages::AdvSelectDirectory(const std::string& caption, const std::string& initialDir) {
  rec("AdvSelectDirectory", {caption, initialDir});
  return chosenDir;
}

// Null for a code that is not in listed. Otherwise the handle is the address of the code's string
// in nodes_; a set does not move its elements and insert finds an existing one, so the same code
// yields the same handle each time.
ListNode RecordingMainWindow::nodeOf(const std::string& code) {
  if (!listed.count(code))
    return nullptr;
  // The double's lines are its codes; callers only hand the handle back.
  return reinterpret_cast<TListNode*>(const_cast<std::string*>(&*nodes_.insert(code).first));
}

ListNode RecordingMainWindow::memNodeById(const std::string& code) {
  rec("memNodeById", {code});
  return nodeOf(code);
}

ListNode RecordingMainWindow::FindGeoID(const std::string& code) {
  rec("FindGeoID", {code});
  return nodeOf(code);
}

ListNode RecordingMainWindow::FindWptNode(const std::string& parentCode, int64_t key) {
  rec("FindWptNode", {parentCode, std::to_string(key)});
  // A waypoint line is listed under parent code, "@" and key: parent "GC1" with key 7 is found
  // only if the test put "GC1@7" into listed.
  return nodeOf(parentCode + "@" + std::to_string(key));
}

// Not recorded. A null handle answers false before it is dereferenced.
bool RecordingMainWindow::NodeIsDummy(ListNode node) {
  return node && dummies.count(*reinterpret_cast<std::string*>(node));
}

bool RecordingMainWindow::NodeIsSelected(ListNode node) {
  return node && selected.count(*reinterpret_cast<std::string*>(node));
}

// Removes the code from listed only. The string stays in nodes_, so the old handle can still be
// read, while a new lookup of the code returns null. A null handle is ignored without an entry.
void RecordingMainWindow::DeleteNode(ListNode node) {
  if (!node)
    return;
  std::string code = *reinterpret_cast<std::string*>(node);
  rec("DeleteNode", {code});
  listed.erase(code);
}

bool RecordingMainWindow::filtercache(TGeo&) {
  rec("filtercache");
  return filterAnswer;
}

bool RecordingMainWindow::filterwaypoint(TWpt&) {
  rec("filterwaypoint");
  return filterAnswer;
}

bool RecordingMainWindow::CoordDialog(const std::string& title, const std::string& caption, int page,
                                      double& x, double& y) {
  rec("CoordDialog", {title, caption, std::to_string(page)});
  if (!coordOk)
    return false;
  // Written only on confirmation, so a cancelled dialog keeps the caller's position.
  x = coordX;
  y = coordY;
  return true;
}

void RecordingMainWindow::SetDbBackupResult(int result) {
  rec("SetDbBackupResult", {std::to_string(result)});
  dbBackupResult = result;
}

void RecordingMainWindow::Synchronize(const std::function<void()>& fn) {
  // Logged before fn runs, so whatever fn records follows this entry. fn runs directly on the
  // calling thread and has finished when this returns.
  rec("Synchronize");
  fn();
}

void RecordingImportServices::PqDownSave(const TPqDownConfig& p) {
  // The entry carries just the name; savedProfiles keeps a copy of the whole profile for closer
  // checks.
  rec("PqDownSave", {p.name});
  savedProfiles.push_back(p);
}

bool RecordingImportServices::GcLiveLogin() {
  rec("GcLiveLogin");
  return loginAnswer;
}

int RecordingImportServices::GCliveRest(const std::string& method, const std::string& path,
                                        const std::string& body, std::string& answer,
                                        const std::string& mimeType) {
  rec("GCliveRest", {method, path, body, mimeType});
  // Any text left in answer from an earlier request is removed, so the caller sees status 200 with
  // an empty body.
  answer.clear();
  return 200;
}

std::string RecordingImportServices::GetFileVer() {
  rec("GetFileVer");
  return fileVer;
}

void RecordingListingServices::GenHtmlListing(std::vector<std::string>& list, TGeo&) {
  rec("GenHtmlListing");
  list = {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", "<html></html>"};
}

std::string RecordingListingServices::UTF8HTMLDecode(const std::string& v) {
  rec("UTF8HTMLDecode", {v});
  return v;
}

std::string RecordingListingServices::ImageExifRemove(const std::string& bytes) {
  rec("ImageExifRemove");
  return bytes;
}

void RecordingListingServices::GetMapFiles(std::vector<std::string>& list) {
  rec("GetMapFiles");
  list = mapFiles;
}

int RecordingScriptServices::CompileTest() {
  rec("CompileTest");
  return compileTestAnswer;
}

void RecordingScriptServices::PluginList(const std::string& ext, std::vector<std::string>& list) {
  rec("PluginList", {ext});
  list = plugins;
}

std::string RecordingScriptDecrypt::ScriptDecrypt(const std::string& bytes) {
  // Logs the size, marker included, instead of the bytes: "ENC:abc" is recorded as
  // "ScriptDecrypt(7)" and returns "abc". Input without the marker, or shorter than it, comes back
  // unchanged.
  rec("ScriptDecrypt", {std::to_string(bytes.size())});
  static const std::string kMarker = "ENC:";
  if (bytes.compare(0, kMarker.size(), kMarker) == 0)
    return bytes.substr(kMarker.size());
  return bytes;
}

}  // namespace hx::test
