/*
 * Gathers the counts, codes and messages of an import in one shared collector and turns them into
 * the lists, figures and files shown at its end. A run starts with Clear, importers then raise the
 * public counters and append through the Add methods, and PrepareShow writes the last-import lists
 * to the data folder. Durations rest on InfoTick, a steady clock less the time spent in TInfoPause
 * objects, one of which ReportFileFailure holds around its message box.
 */
#include "services/import/importinfo.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/tags.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/replacefile.h"

namespace hx {

namespace {

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t pausedMs = 0;  // GUI thread only, like the collector
int pauseDepth = 0;

}  // namespace

// A pause is subtracted once the outermost one has ended, so two ticks taken outside a pause
// differ by the unpaused time between them. With an import begun at 1000, a pause from 1500 to
// 4500 and the clock at 5000, the result is 5000 - 3000 = 2000, that is 1000 ms of import.
int64_t InfoTick() {
  return steadyMs() - pausedMs;
}

TInfoPause::TInfoPause() : start_(steadyMs()) {
  ++pauseDepth;
}

TInfoPause::~TInfoPause() {
  // Only the outermost pause counts: inner ones lie within it.
  if (--pauseDepth == 0)
    pausedMs += steadyMs() - start_;
}

// Built at the first call and the same object for every caller, so a Clear anywhere empties it for
// all.
TInfoStats& InfoForm() {
  static TInfoStats stats;
  return stats;
}

void TInfoStats::Clear() {
  gccount = gccountadd = wpcount = wpcountadd = 0;
  listcount = listcountadd = listcountign = 0;
  logcount = logcountadd = logcountdel = logcountign = 0;
  othercount = othercountadd = 0;
  FileList.clear();
  FileCount = 0;
  // Both times start equal; BeginImport later moves only Importtime, so TotalMs still covers the
  // preparation that ImportMs leaves out.
  starttime = Importtime = InfoTick();
  StatList.clear();
  StatListNew.clear();
  Details.clear();
  Details.push_back(
      _("<font size=\"-1\"><i><b>Notice:</b> Import errors are caused by an invalid file format "
        "or by using outdated Harlix version.</i></font><p>"));
  UpdList.clear();
  ErrList.clear();
}

// Warnings, details, ErrList, FileCount and the times are left alone, so messages about the undone
// work remain. A new record counter has to be added here as well as in Clear, or it would go on
// counting undone records.
void TInfoStats::TakeBackRecords(const TInfoStats& before) {
  gccount = before.gccount;
  gccountadd = before.gccountadd;
  wpcount = before.wpcount;
  wpcountadd = before.wpcountadd;
  listcount = before.listcount;
  listcountadd = before.listcountadd;
  listcountign = before.listcountign;
  logcount = before.logcount;
  logcountadd = before.logcountadd;
  logcountdel = before.logcountdel;
  logcountign = before.logcountign;
  othercount = before.othercount;
  othercountadd = before.othercountadd;
  StatList = before.StatList;
  StatListNew = before.StatListNew;
  UpdList = before.UpdList;
}

void TInfoStats::BeginImport() {
  Importtime = InfoTick();
}

void TInfoStats::ClearPQ() {
  PQCount = 0;
  PQName.clear();
}

// The test is for equality: 499 or 501 caches add nothing.
void TInfoStats::AddPQ() {
  if (PQCount == 500 || PQCount == 1000)
    FileList.push_back(_("Full PQ: ") + PQName + " (" + std::to_string(PQCount) + ")");
}

void TInfoStats::AddWarning(const std::string& text) {
  FileList.push_back("#" + text);
}

void TInfoStats::AddDetail(const std::string& text) {
  Details.push_back(text);
}

void TInfoStats::AddGClist(std::string_view code) {
  StatList.append(code).append("\r\n");
}

void TInfoStats::AddGCNewlist(const std::string& code) {
  StatListNew.append(code).append("\r\n");
}

// Blank lines are skipped, and a last line without CR LF still counts. Codes appended as B, A, B
// come back as A, B; the sort must come first because unique drops only neighbouring repeats.
std::vector<std::string> TInfoStats::Codes(bool newOnly) const {
  const std::string& text = newOnly ? StatListNew : StatList;
  std::vector<std::string> codes;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos)
      end = text.size();
    if (end > pos)
      codes.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

namespace {

// Replaced whole: a list the disk cannot take leaves the former import's list, not a cut one.
void writeLines(const std::vector<std::string>& lines, const std::string& fileName) {
  std::string text;
  for (const auto& l : lines)
    text += l + "\r\n";
  // An empty list is written as empty text. A failed write throws, so in PrepareShow the lists
  // that follow it are not written.
  if (!ReplaceFileContent(std::filesystem::path(fileName), text))
    throw std::filesystem::filesystem_error("cannot write", fileName,
                                            std::make_error_code(std::errc::io_error));
}

}  // namespace

void TInfoStats::DumpToFile(const std::string& fileName) const {
  writeLines(Codes(false), fileName);
}

void TInfoStats::DumpNewToFile(const std::string& fileName) const {
  writeLines(Codes(true), fileName);
}

// The plugins run before the tag cleanup, so orphan tags they leave behind can go too. The files
// come last, after the savepoint has been released.
void TInfoStats::PrepareShow() const {
  if (ConfigRec().importscript)
    ScriptServices().RunPostImportPlugins();
  {
    TReleaseGuard savepoint(GeoDB(), "importfile");
    Busy().BusyValue("");
    Busy().BusyValue2("");
    Busy().BusyKind(_("Finishing import..."));
    TagDelOrphan();
    savepoint.release();
  }
  namespace fs = std::filesystem;
  fs::path dir(DataDir());
  DumpToFile((dir / "LastImport.hxt").string());
  DumpNewToFile((dir / "LastNew.hxt").string());
  writeLines(ErrList, (dir / "LastError.hxt").string());
}

int64_t TInfoStats::RecordsPerSec(int64_t nowTick) const {
  // Widened first so that the sum is made in 64 bits; logs and listings do not count. For example,
  // 300 caches, 50 waypoints and 10 others in 1500 ms give 360 / 1.5 = 240.
  int64_t records = static_cast<int64_t>(gccount) + wpcount + othercount;
  double secs = static_cast<double>(ImportMs(nowTick)) / 1000.0;
  if (secs <= 0)
    secs = 1;
  return static_cast<int64_t>(static_cast<double>(records) / secs);
}

std::string TInfoStats::DurationText(int64_t ms) {
  // The formatter counts in days, hence the division by the milliseconds of a day: 90000 ms
  // becomes about 0.00104, one and a half minutes.
  return FormatDateTime(FormatSettings().LongTimeFormat, static_cast<double>(ms) / 86400000.0);
}

std::string TInfoStats::DetailsHtml() const {
  std::string html;
  for (const auto& d : Details)
    html += d + "\n";
  return html;
}

void ReportFileFailure(const std::string& fileName, const std::string& message) {
  TInfoStats& info = InfoForm();
  info.AddWarning(Format(_("%s: Error"), {fileName}));
  std::string text = Format(_("File \"%s\" cannot be imported, because:"), {fileName}) + "\r" + message;
  // In the HTML of the details the line breaks must be tags, or the duration line runs on after the message.
  std::string detail = HtmlEscaped(text);
  // Done after the escaping, which would otherwise turn the tags into visible text.
  for (size_t at = detail.find('\r'); at != std::string::npos; at = detail.find('\r', at))
    detail.replace(at, 1, "<br>");
  info.AddDetail(detail + "<br>");
  info.ErrList.push_back(fileName);
  TInfoPause waitingForTheUser;  // the box's time is not import time
  MyErrorMessage(text);
}

}  // namespace hx
