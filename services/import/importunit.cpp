#include "services/import/importunit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importlist.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/pagememory.h"
#include "core/db/pagewrites.h"
#include "core/db/sqlitewrap.h"
#include "core/env/archive.h"
#include "core/env/files.h"
#include "core/geo/coordindex.h"
#include "core/geo/geo.h"
#include "core/geo/storedids.h"
#include "core/geo/tags.h"
#include "core/geo/updatetimes.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"
#include "services/import/fieldnotes.h"
#include "services/import/importgpx.h"
#include "services/import/importinfo.h"
#include "services/import/importwm.h"
#include "services/import/knownrecords.h"
#include "services/import/storedprefetch.h"
#include "services/import/xmlreader.h"

namespace hx {

namespace fs = std::filesystem;

// One per process: the program's default for imports that are not handed their own options
// (DefaultImportOptions); a caller with a choice passes a TImportOptions instead.
bool& ImportReadAhead() {
  static bool on = true;
  return on;
}

TImportReaders& ImportReaders() {
  static TImportReaders readers = [] {
    TImportReaders r;
    r.fieldNotes = ImportTxtFind;
    r.waymarkListPage = ImportHtmWMList;
    r.waymarkPage = ImportHtmWM;
    r.waymarkDataSet = ParseWmDs;
    r.gpxWaymark = [](const TXmlNode& wpt, TParseRec& rec, const std::string& file) {
      SaveWM(wpt, rec, file);
    };
    return r;
  }();
  return readers;
}

TImportOptions DefaultImportOptions() {
  TImportOptions options;
  options.readers = &ImportReaders();
  options.readAhead = ImportReadAhead();
  return options;
}

std::function<int()>& InfoDialogShower() {
  static std::function<int()> shower;
  return shower;
}

namespace {

// A larger page cache for the life of an import: a pocket query touches the cache, waypoint, log and tag
// indexes all over the file, and SQLite's default 2 MB makes most of those touches a read from the OS.
// Bounded, so memory stays the same whatever the file's size. A file larger than that cache is mapped as
// well, so that pages only read are used where they lie instead of being copied into it: they are the
// system's file cache, not this process's memory, and the system takes them back when it needs them. A
// smaller file is not: an import into it reads back mostly the pages it wrote itself, and a page's first
// touch through the mapping costs more than reading it (a new pocket query into a new data folder took a
// twentieth longer mapped).
class TImportCache {
 public:
  TImportCache() {
    if (depth_ == 0) {
      previous_ = GeoDB().GetTableValue("PRAGMA cache_size");
      grown_ = false;
      mirrorKiB_ = 0;
      setCacheSize();
      previousMmap_ = GeoDB().GetTableValue("PRAGMA mmap_size");
      mapped_ = previousMmap_ < kImportMmapBytes && fileKiB() > cacheKiB();
      // SQLite lowers it to the largest mapping it allows.
      if (mapped_)
        GeoDB().ExecSQL("PRAGMA mmap_size=" + std::to_string(kImportMmapBytes));
      rewrittenBase_ = RewrittenListings(InfoForm());
      writes_.emplace(GeoDB(), kSafetyKiB / 4);  // in pages of 4 KB
    }
    ++depth_;
  }
  // The connection's own sizes again; a failure is the import's to report.
  void restore() {
    if (restored_)
      return;
    restored_ = true;
    if (--depth_ == 0) {
      endOrderedWrites();
      GeoDB().ExecSQL("PRAGMA cache_size=" + std::to_string(previous_));
      if (mapped_)
        GeoDB().ExecSQL("PRAGMA mmap_size=" + std::to_string(previousMmap_));
    }
  }
  ~TImportCache() {
    try {
      restore();
    } catch (const std::exception&) {
      // Reached only while another exception leaves the import: that one is reported.
    }
  }
  TImportCache(const TImportCache&) = delete;
  TImportCache& operator=(const TImportCache&) = delete;

  // The records are stored: what follows (the trees, the notes, the indexes) is written as SQLite spills.
  // The pages the records left dirty are written first, in order. A failure is the import's.
  void recordsEnded() {
    if (depth_ == 1 && writes_) {
      writes_->boundary(0);
      endOrderedWrites();
    }
  }

  // A record stored. Once the import has rewritten a number of stored listings, it rewrites stored rows all
  // over the file, and the cache grows to the largest size.
  static void RecordStored(const TInfoStats& info) {
    if (depth_ == 0 || ++records_ % kCheckRecords != 0)
      return;
    if (writes_)
      writes_->boundary((cacheKiB() + kDirtyMarginKiB) * 1024);
    if (!grown_ && RewrittenListings(info) - rewrittenBase_ >= kRewrittenToGrow) {
      grown_ = true;
      setCacheSize();
    }
    // The position trees' mirror holds pages this cache held before: its memory comes out of the cache.
    const int64_t mirrorKiB = TCoordIndexScope::MirrorBytes(GeoDB()) / 1024;
    if (mirrorKiB > mirrorKiB_ + kMirrorStepKiB || mirrorKiB < mirrorKiB_ - kMirrorStepKiB) {
      mirrorKiB_ = mirrorKiB;
      setCacheSize();
    }
  }

 private:
  static int64_t cacheKiB() {
    const int64_t kib = (grown_ ? kLargestSQLiteCacheKiB : kImportCacheKiB) - mirrorKiB_;
    return std::max<int64_t>(kib, kSmallestCacheKiB);
  }
  static void setCacheSize() { GeoDB().ExecSQL("PRAGMA cache_size=-" + std::to_string(cacheKiB())); }
  static int64_t fileKiB() {
    return GeoDB().GetTableValue("PRAGMA page_count") * GeoDB().GetTableValue("PRAGMA page_size") / 1024;
  }

  // A failed restore leaves the writes inactive: the next import's replace them, and their end does nothing.
  static void endOrderedWrites() {
    if (!writes_)
      return;
    writes_->restore();
    writes_.reset();
  }

  static int RewrittenListings(const TInfoStats& info) {
    return info.listcount - info.listcountadd - info.listcountign;
  }

  static constexpr int kImportCacheKiB = kImportSQLiteCacheKiB;
  static constexpr int kRewrittenToGrow = 64;
  static constexpr int64_t kMirrorStepKiB = 256;
  // The mirror's memory comes only out of a grown cache: an import into a large database mirrors trees of
  // hundreds of thousands of rows, and a cache shrunk below its starting size by them wrote the pages it
  // changed in the stored trees out again and again (a fifth more page writes, a tenth more time on the
  // storing thread).
  static constexpr int64_t kSmallestCacheKiB = kImportCacheKiB;
  static constexpr int64_t kImportMmapBytes = int64_t{1} << 40;
  static constexpr uint64_t kCheckRecords = 32;
  static inline int depth_ = 0;
  static inline uint64_t records_ = 0;
  static inline bool grown_ = false;
  static inline int64_t mirrorKiB_ = 0;  // taken off the cache for the position trees' mirror
  static inline int rewrittenBase_ = 0;
  // The dirty pages are written in page order once the cache outgrew its size by this much, at a record's
  // end; SQLite spills a page at a time on its own only past the safety size.
  static constexpr int64_t kDirtyMarginKiB = 4 * 1024;
  static constexpr int64_t kSafetyKiB = 2 * (kLargestSQLiteCacheKiB + kDirtyMarginKiB);
  static inline std::optional<TOrderedPageWrites> writes_;
  int64_t previous_ = 0;
  int64_t previousMmap_ = 0;
  bool mapped_ = false;  // the file mapped for this import, the connection's own size set back after it
  bool restored_ = false;
};

// Releases an import's savepoint; a failed release (a full disk) is that import's failure, reported like a
// file that cannot be read. True when the work is stored.
bool releaseOrReport(TReleaseGuard& savepoint, const std::string& name) {
  try {
    savepoint.release();
    return true;
  } catch (const std::exception& e) {
    ReportFileFailure(name, e.what());
    return false;
  }
}
std::string fmt(const char* pattern, const std::string& arg) {
  return Format(_(pattern), {arg});
}

std::string plainName(const std::string& path) {
  return fs::path(path).filename().string();
}

std::vector<fs::path> filesOf(const fs::path& dir, const std::string& ext = {}) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec))
      continue;
    if (!ext.empty() && !SameText(it->path().extension().string(), ext))
      continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Archives inside archives are imported to a bounded depth.
int archiveDepth = 0;

// The bytes one archive may unpack to (0: no bound).
uint64_t unpackBound() {
  return static_cast<uint64_t>(std::max(ConfigRec().maxunpack, 0)) * 1024 * 1024;
}

std::string unpackFailureText(const ExtractResult& result) {
  std::string why = _("The archive cannot be unpacked.");
  for (const auto& s : result.skipped)
    why += "\r" + s;
  return why;
}

// A zip of a folder that did not unpack is a failed file; nothing it unpacked stays in the work folder.
void reportUnpackFailure(const fs::path& zip, const ExtractResult& result, const fs::path& work) {
  ReportFileFailure(plainName(zip.string()), unpackFailureText(result));
  DeleteTree(work.string());
  std::error_code ec;
  fs::create_directories(work, ec);
}

bool importArchive(const std::string& path, const TImportOptions& options) {
  TInfoStats& info = InfoForm();
  info.AddDetail("");
  info.AddDetail(fmt("Name: <b>%s</b><br>", HtmlEscaped(path)));
  info.AddDetail(fmt("Type: %s<br>", _("archive")));
  info.AddDetail("<blockquote>");
  std::string name = plainName(path);
  if (archiveDepth >= kMaxArchiveNesting) {
    info.AddDetail("</blockquote>");
    ReportFileFailure(name, _("Archives are nested too deep."));
    return false;
  }
  // The stem becomes one plain name inside temp, whatever the archive was called.
  std::string stem = safechar(fs::path(path).stem().string());
  if (stem.empty() || stem == "." || stem == "..")
    stem = "archive";
  fs::path temp = fs::path(DataDir()) / "temp";
  fs::path work;
  std::error_code ec;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work = temp / (stem + "." + FormatDateTime("yyyymmddhhnnsszzz", NowLocal()));
  } while (fs::exists(work, ec));
  DeleteTree(work.string());
  fs::create_directories(work, ec);
  ExtractOptions extract;
  extract.maxBytes = unpackBound();
  ExtractResult result = ExtractArchive(path, work.string(), extract);
  const bool unpacked = result.code != 2;
  bool ok = unpacked;
  if (unpacked) {
    for (const auto& s : result.skipped)
      info.AddWarning(name + ": " + s);
    ++archiveDepth;
    try {
      for (const fs::path& f : filesOf(work))
        ok = ImportFile(f.string(), options) && ok;
    } catch (...) {
      --archiveDepth;
      DeleteTree(work.string());
      throw;
    }
    --archiveDepth;
  }
  DeleteTree(work.string());
  info.AddDetail("</blockquote>");
  if (ok) {
    info.AddDetail("<b>OK</b><br>");
  } else if (!unpacked) {
    ReportFileFailure(name, unpackFailureText(result));
  }
  return ok;
}

}  // namespace

bool ImportFile(const std::string& fileName, const TImportOptions& options) {
  TInfoStats& info = InfoForm();
  info.ClearPQ();
  std::string path = NativePath(Trim(fileName));
  std::string ext = UpperCase(fs::path(path).extension().string());
  try {
    ImportServices().AnalEvent("import", ext);
  } catch (...) {
  }
  int64_t start = InfoTick();
  bool ok = true;
  if (ext == ".ZIP" || ext == ".7Z" || ext == ".RAR" || ext == ".ARJ") {
    ok = importArchive(path, options);
  } else if (ext == ".GPX" || ext == ".XML" || ext == ".LOC") {
    ok = ImportXML(path, options);
  } else if (ext == ".HTM" || ext == ".HTML" || ext == ".ASPX" || ext == ".SHTML") {
    const TImportReaders& r = options.Readers();
    bool stored = (r.waymarkListPage && r.waymarkListPage(path)) || (r.waymarkPage && r.waymarkPage(path));
    if (!stored) {
      std::string name = plainName(path);
      info.AddWarning(fmt("%s: Unknown file", name));
      info.AddDetail(fmt("%s: <b>Unknown file format!</b><br>", HtmlEscaped(name)));
    }
  } else if (ext == ".TXT") {
    if (const TImportReaders& r = options.Readers(); r.fieldNotes) {
      ok = r.fieldNotes(path);
    } else {
      // The file is named in the details like every file taken in, and the user learns it was left out.
      std::string name = plainName(path);
      info.AddDetail("");
      info.AddDetail(fmt("Name: <b>%s</b><br>", HtmlEscaped(name)));
      info.AddDetail(fmt("Type: %s<br>", "TXT"));
      info.AddWarning(fmt("%s: Field notes cannot be imported by this version", name));
      info.AddDetail(fmt("<b>%s</b><br>", _("Not imported")));
    }
  }
  ++info.FileCount;
  info.AddDetail(
      Format(_("Duration: %ss<p>"), {FormatFloat("0.0", static_cast<double>(InfoTick() - start) / 1000.0)}));
  return ok;
}

namespace {

// The reader's hooks that tell the file's format by its outer element and let the parsing threads spill a
// cache's logs and prepare its points.
void setFormatHooks(TXmlStreamReader& reader, THookHelper& hook, const TImportOptions& options,
                    std::atomic<bool>& packAhead, TTextPacker* packer) {
  reader.onBegin = [&reader, &hook](TXmlNode& node) {
    if (!hook.datatag.empty())
      return;
    if (node.name == "gpx") {
      hook.isgpx = true;
      hook.datatag = "wpt";
    } else if (node.name == "loc") {
      hook.isloc = true;
      hook.datatag = "waypoint";
    } else if (node.name == "WaymarkDataSet") {
      hook.iswmds = true;
      hook.datatag = "Waymark";
    }
    reader.recordTag = hook.datatag;
  };
  // A cache's logs beyond a batch are kept aside while the file is read (on the parsing threads).
  const size_t logBatch = options.logBatch;
  reader.onInnerEnd = [&hook, logBatch](TXmlNode& node) {
    if (hook.isgpx)
      SpillLogs(node, logBatch);
  };
  // Only the threaded reader calls it.
  reader.onPrepare = [&hook, &packAhead, packer](TXmlNode& node) {
    if (hook.isgpx && node.name == "wpt")
      PrepareWpt(node, packAhead.load(std::memory_order_relaxed), packer);
  };
}

// Reads the file into the database inside a savepoint of its own, with what knows its records again by their
// bytes; the error that ended it, empty when none. A failure of the database keeps nothing of the file.
std::string readIntoDatabase(const std::string& fileName, const TImportOptions& options,
                             const TImportContext& context, TXmlStreamReader& reader, THookHelper& hook,
                             TKnownRecords*& known) {
  std::string error;
  TImportCache cache;
  // Before the savepoint: what an enclosing import has pending is written outside this file's savepoint.
  TUpdateTimeScope updateTimes(GeoDB());
  // The records read before an error in the file stay; a failure of the database itself (a full disk)
  // keeps nothing of the file, and neither does a release that fails. Nor are its records counted then.
  const TInfoStats counted = InfoForm();
  TReleaseGuard savepoint(GeoDB(), "importxml");
  // First inside the savepoint, while no statement of the import is reading.
  std::error_code sizeError;
  const auto fileBytes = fs::file_size(fs::path(fileName), sizeError);
  const int64_t expectedCaches =
      sizeError ? 0 : TReadIndexScope::ExpectedCaches(static_cast<int64_t>(fileBytes));
  TReadIndexScope readIndexes(GeoDB(), expectedCaches);
  // Begun before any record is stored: it hears of every row that storing them writes.
  TKnownRecordNotes knownNotes(GeoDB());
  // Inside the savepoint: the keys it learns are never used past a rollback of it.
  TTagKeyScope tagKeys(GeoDB());
  TStoredIdScope storedIds(GeoDB());
  TLogIdScope logIds(GeoDB());
  TCoordIndexScope coordIndex(GeoDB());
  // At least one position per cache: a file as large as a share of the stored trees mirrors them early.
  coordIndex.expectWrites(expectedCaches);
  bool dbFailed = false;
  try {
    knownNotes.begin(expectedCaches);
    // Ends with the read: its readers are stopped before the savepoint is released or rolled back.
    TStoredPrefetch prefetch(GeoDB(), options.readAhead);
    // Records stored before are known by their bytes on the parsing threads (only a file read on threads
    // is read in parts).
    TKnownRecords knownRecords(GeoDB(), context, knownNotes);
    if (options.readAhead && knownRecords.enabled()) {
      known = &knownRecords;
      reader.knownRecord = [&hook, &knownRecords](uint64_t hash) {
        return hook.isgpx && knownRecords.known(hash);
      };
    }
    struct Forget {
      TKnownRecords*& known;
      TXmlStreamReader& reader;
      ~Forget() {
        known = nullptr;
        reader.knownRecord = nullptr;
      }
    } forget{known, reader};
    // With the stored rows read ahead, the storing thread keeps up with the parsing threads of a file that
    // changes little, and the cores that packing would take are free: one more thread parses.
    if (prefetch.reading() && std::thread::hardware_concurrency() > 6)
      reader.parseThreads = static_cast<int>(TXmlStreamReader::DefaultParseThreads()) + 1;
    if (options.readAhead)
      reader.ReadFileThreaded(fileName);
    else
      reader.ReadFile(fileName);
  } catch (const ESQLiteException& e) {
    error = e.what();
    dbFailed = true;
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty())
      error = _("Unknown error");
  } catch (...) {
    error = _("Unknown error");
  }
  try {
    if (!dbFailed) {
      cache.recordsEnded();
      updateTimes.flush();  // the rows kept get their update times
      coordIndex.finish();  // and the position trees what their own thread wrote
      knownNotes.finish();
      readIndexes.finish();
    }
  } catch (const std::exception& e) {
    if (error.empty())
      error = e.what();
    dbFailed = true;
  }
  bool undone = dbFailed;
  try {
    if (dbFailed)
      savepoint.rollback();
    else
      savepoint.release();
  } catch (const std::exception& e) {
    if (error.empty())
      error = e.what();
    undone = true;
  }
  if (undone)
    InfoForm().TakeBackRecords(counted);
  try {
    cache.restore();
  } catch (const std::exception& e) {
    if (error.empty())
      error = e.what();
  }
  if (dbFailed && error.empty())
    error = _("Unknown error");
  return error;
}

}  // namespace

bool ImportXML(const std::string& fileName, const TImportOptions& options) {
  TInfoStats& info = InfoForm();
  std::string name = plainName(fileName);
  const TImportContext context{options, name};
  info.AddDetail("");
  info.AddDetail(fmt("Name: <b>%s</b><br>", HtmlEscaped(name)));
  info.AddDetail(fmt("Type: %s<br>", "XML"));
  info.ClearPQ();
  THookHelper hook;
  // Before the reader: the points it holds wait for their packing, never the other way round.
  std::unique_ptr<TTextPacker> packer;
  if (options.readAhead)
    packer = std::make_unique<TTextPacker>(TTextPacker::DefaultThreads());
  TXmlStreamReader reader;
  // Texts are packed ahead while the database keeps taking new ones (a first import, a changed file) and not
  // while it takes none (the same file again), judged by the point stored last.
  std::atomic<bool> packAhead{true};
  setFormatHooks(reader, hook, options, packAhead, packer.get());
  // Made inside the file's savepoint (the rows it writes belong to it).
  TKnownRecords* known = nullptr;
  // A record left unread whose row no longer holds: read from its bytes on this thread and stored.
  auto readRecordAgain = [&](const TXmlRawRecord& raw, uint64_t hash) {
    TXmlStreamReader again;
    again.recordTag = "wpt";
    again.onInnerEnd = reader.onInnerEnd;
    again.onEnd = [&](TXmlNode& record, int64_t, int64_t) {
      if (record.name != "wpt")
        return;
      TStoredOutcome outcome;
      ParseWpt(record, context, hook.LastFamily, &outcome);
      if (known)
        known->stored(hash, outcome);
    };
    again.ReadRawRecord(raw);
  };
  IBusy& busy = Busy();
  // The bar is redrawn at most every 10 ms, some hundred records apart: the read position is handed on
  // when it moved by a step since it last was (always for the first element), and once more after the
  // read for the last one.
  constexpr int64_t kProgressStep = 32 * 1024;
  int64_t shownPosition = 0, lastPosition = 0, lastSize = 0;
  bool shownAny = false;
  auto showProgress = [&](int64_t position, int64_t size) {
    shownAny = true;
    shownPosition = position;
    busy.ProgressStatus(kProgressRun, size, position);
  };
  reader.onEnd = [&](TXmlNode& node, int64_t position, int64_t size) {
    lastPosition = position;
    lastSize = size;
    if (!shownAny || position - shownPosition >= kProgressStep || position < shownPosition)
      showProgress(position, size);
    if (hook.isgpx && node.name == "name") {
      std::string p = node.path();
      if (p == "gpx\\name" || p == "gpx\\metadata\\name")
        info.PQName = node.text;
    }
    if (hook.datatag.empty() || node.name != hook.datatag)
      return;
    if (hook.isgpx) {
      if (const auto* raw = dynamic_cast<const TXmlRawRecord*>(node.prepared.get())) {
        // Left unread as known: stored again only where its row no longer holds.
        if (!known || !known->skip(node.rawHash, hook.LastFamily))
          readRecordAgain(*raw, node.rawHash);
        TImportCache::RecordStored(info);
        return;
      }
      uint64_t packs = zCompressCalls();
      TStoredOutcome outcome;
      ParseWpt(node, context, hook.LastFamily, node.rawHash != 0 && known ? &outcome : nullptr);
      if (node.rawHash != 0 && known)
        known->stored(node.rawHash, outcome);
      packAhead.store(zCompressCalls() != packs, std::memory_order_relaxed);
      TImportCache::RecordStored(info);
    } else if (hook.isloc)
      ParseLoc(node);
    else if (hook.iswmds && options.Readers().waymarkDataSet)
      options.Readers().waymarkDataSet(node, context.fileName);
  };
  busy.ProgressStatus(kProgressStart, 0, 0);
  const std::string error = readIntoDatabase(fileName, options, context, reader, hook, known);
  if (shownAny && lastPosition != shownPosition)
    showProgress(lastPosition, lastSize);
  busy.ProgressStatus(kProgressEnd, 0, 0);
  if (!error.empty()) {
    ReportFileFailure(name, error);
    return false;
  }
  info.AddPQ();
  info.AddDetail("<b>OK</b><br>");
  return true;
}

bool ImportDir(const std::string& dir, const TImportOptions& options) {
  TReleaseGuard savepoint(GeoDB(), "importdir");
  IBusy& busy = Busy();
  busy.BusyCaption(_("Importing..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  std::error_code ec;
  fs::path folder(NativePath(dir));
  fs::create_directories(folder, ec);
  std::vector<fs::path> files = filesOf(folder);
  for (size_t i = 0; i < files.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(files.size()));
    busy.BusyKind(files[i].filename().string());
    if (busy.TestBusy())
      break;
    ImportFile(files[i].string(), options);
  }
  return releaseOrReport(savepoint, folder.filename().empty() ? folder.parent_path().filename().string()
                                                              : folder.filename().string());
}

void UnzipDir(const std::string& sourceDir, const std::string& destDir, bool deleteAfter) {
  IBusy& busy = Busy();
  busy.BusyKind(_("Unzipping..."));
  std::vector<fs::path> zips = filesOf(NativePath(sourceDir), ".zip");
  for (size_t i = 0; i < zips.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(zips.size()));
    busy.BusyKind(std::string(_("Unzipping...")) + " " + zips[i].filename().string());
    if (busy.TestBusy())
      break;
    if (UnZip(zips[i].string(), destDir, unpackBound()) == 0 && deleteAfter) {
      std::error_code ec;
      fs::remove(zips[i], ec);
    }
  }
  busy.BusyKind("");
}

namespace {

std::string fileStamp(const fs::path& file) {
  return FormatDateTime("yyyymmdd-hhnnss", GetFileTime(file));
}

// As the system the folder format comes from: a rename onto an existing name does nothing.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (from == to)
    return true;
  if (fs::exists(to, ec))
    return false;
  fs::rename(from, to, ec);
  return !ec;
}

std::string lowerName(const fs::path& p) {
  return AnsiLowerCase(p.filename().string());
}

}  // namespace

void BatchGPXImport(const std::string& dir, const TImportOptions& options) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Importing..."));
  BusyScope scope;
  fs::path folder(NativePath(dir));
  fs::path archive = folder / "archive";
  fs::path temp = folder / "temp";
  std::error_code ec;
  fs::create_directories(archive, ec);
  DeleteTree(temp.string());
  fs::create_directories(temp, ec);
  struct TempGuard {
    fs::path p;
    ~TempGuard() { DeleteTree(p.string()); }
  } tempGuard{temp};

  // Stamp loose files with their last-write time, so versions of one query sort oldest first.
  std::vector<fs::path> loose = filesOf(folder, ".gpx");
  for (size_t i = 0; i < loose.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(loose.size()));
    busy.BusyKind(std::string(_("Renaming...")) + " " + loose[i].filename().string());
    if (busy.TestBusy())
      return;
    fs::path stemPath = loose[i].stem();
    if (!stemPath.extension().empty())
      continue;
    renameNoReplace(loose[i], folder / (stemPath.string() + "." + fileStamp(loose[i]) + ".gpx"));
  }

  std::vector<fs::path> zips = filesOf(folder, ".zip");
  for (size_t i = 0; i < zips.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(zips.size()));
    busy.BusyKind(std::string(_("Unzipping...")) + " " + zips[i].filename().string());
    if (busy.TestBusy())
      return;
    ExtractOptions extract;
    extract.maxBytes = unpackBound();
    const ExtractResult unpacked = ExtractArchive(zips[i].string(), temp.string(), extract);
    if (unpacked.code == 2) {
      reportUnpackFailure(zips[i], unpacked, temp);
      continue;
    }
    // Entries left out (links, unsafe paths) are named, and the rest is imported, as from an archive
    // imported directly.
    for (const auto& s : unpacked.skipped)
      InfoForm().AddWarning(zips[i].filename().string() + ": " + s);
    for (const fs::path& g : filesOf(temp, ".gpx"))
      renameNoReplace(g, folder / (g.stem().string() + "." + fileStamp(g) + ".gpx"));
    fs::remove(zips[i], ec);
  }

  std::vector<fs::path> waiting = filesOf(folder, ".gpx");
  std::sort(waiting.begin(), waiting.end(),
            [](const fs::path& a, const fs::path& b) { return lowerName(a) < lowerName(b); });
  InfoForm().BeginImport();
  for (size_t i = 0; i < waiting.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(waiting.size()));
    busy.BusyKind("");
    if (busy.TestBusy())
      return;
    fs::path plain = folder / (waiting[i].stem().stem().string() + ".gpx");
    fs::path file = renameNoReplace(waiting[i], plain) ? plain : waiting[i];
    fs::path archived = archive / plain.filename();
    if (fs::exists(archived, ec) && GetFileTime(file) < GetFileTime(archived)) {
      fs::remove(file, ec);
      continue;
    }
    busy.BusyKind(plain.filename().string());
    // A file that failed stays waiting for the next run.
    if (!ImportFile(file.string(), options))
      continue;
    fs::remove(archived, ec);
    fs::rename(file, archived, ec);
  }
}

void ImportInfoBegin() {
  InfoForm().Clear();
}

void ImportInfoEnd(IImportList* list) {
  TInfoStats& info = InfoForm();
  struct ClearGuard {
    TInfoStats& info;
    ~ClearGuard() { info.Clear(); }
  } clearGuard{info};
  IBusy& busy = Busy();
  busy.BusyCaption(_("Importing..."));
  BusyScope scope;
  info.PrepareShow();
  int result = InfoDialogShower() ? InfoDialogShower()() : mrOk;
  if (!list || (result != mrOk && result != mrYes && result != 12))
    return;
  if (result == 12 || result == mrYes)
    list->ShowCodes(info.Codes(result == mrYes));
  if (info.UpdList.empty())
    list->Refresh();
  else
    list->UpdateCodes(info.UpdList);
}

// ----- the working list by a file's content ---------------------------------------------------------------

void MarkWpt(const TXmlNode& wpt, std::vector<std::string>& codes) {
  std::string code = UpperCase(GetElement(&wpt, "name"));
  for (char stop : {' ', '-', '_'})
    code = code.substr(0, code.find(stop));
  if (IsvalidID(code))
    codes.push_back(code);
}

void MarkLoc(const TXmlNode& waypoint, std::vector<std::string>& codes) {
  std::string code = UpperCase(GetValue(FindElement2(&waypoint, "name"), "id"));
  if (IsvalidID(code))
    codes.push_back(code);
}

void MarkXML(const std::string& fileName, std::vector<std::string>& codes) {
  // The points go to the list only once the whole file has read as XML: a malformed file names no codes.
  std::vector<std::string> found;
  TXmlStreamReader reader;
  std::string record;
  auto isTop = [](const TXmlNode& n) { return n.parent && n.parent->name.empty(); };
  auto isRecord = [&](const TXmlNode& n) { return n.name == record && n.parent && isTop(*n.parent); };
  reader.onBegin = [&](TXmlNode& node) {
    if (!isTop(node))
      return;
    record = node.name == "gpx" ? "wpt" : node.name == "loc" ? "waypoint" : "";
    reader.recordTag = record;
  };
  reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
    if (record.empty() || !isRecord(node))
      return;
    if (record == "wpt")
      MarkWpt(node, found);
    else
      MarkLoc(node, found);
  };
  try {
    reader.ReadFile(fileName);
  } catch (...) {
    return;  // no readable XML: no codes, and no message
  }
  codes.insert(codes.end(), found.begin(), found.end());
}

void MarkField(const std::string& fileName, std::vector<std::string>& codes) {
  std::string bytes;
  try {
    bytes = FileToString(fileName);
  } catch (...) {
    return;
  }
  std::string text;
  auto utf16 = [&](size_t start, bool little) {
    std::u16string u;
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
      auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
      u.push_back(static_cast<char16_t>(lo | hi << 8));
    }
    return Utf16ToUtf8(u);
  };
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    text = utf16(2, true);
  else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    text = utf16(2, false);
  else if (bytes.size() >= 2 && bytes[1] == '\0')
    text = utf16(0, true);
  else if (bytes.size() >= 2 && bytes[0] == '\0')
    text = utf16(0, false);
  else
    text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    std::string code = line.substr(0, line.find(','));
    size_t a = code.find_first_not_of(' '), b = code.find_last_not_of(' ');
    code = a == std::string::npos ? std::string() : code.substr(a, b - a + 1);
    if (IsvalidID(code))
      codes.push_back(UpperCase(code));
    pos = end + 1;
  }
}

void MarkFile(const std::string& fileName, bool remove, IImportList& list) {
  std::vector<std::string> codes;
  std::string ext = UpperCase(fs::path(Trim(fileName)).extension().string());
  if (ext == ".GPX" || ext == ".XML" || ext == ".LOC")
    MarkXML(fileName, codes);
  else if (ext == ".TXT")
    MarkField(fileName, codes);
  list.MarkCodes(codes, remove);
}

void MarkDir(const std::string& dir, bool remove, IImportList& list) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Loading by file..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  std::error_code ec;
  fs::path folder(NativePath(dir));
  fs::create_directories(folder, ec);
  // A work folder of its own: what else lies in the shared temp folder never reaches the user's folder.
  fs::path work = fs::path(DataDir()) / "temp" / ("markdir." + std::to_string(InfoTick()));
  for (int n = 1; fs::exists(work, ec); ++n)
    work = fs::path(DataDir()) / "temp" / ("markdir." + std::to_string(InfoTick()) + "." + std::to_string(n));
  fs::create_directories(work, ec);
  UnzipDir(folder.string(), work.string(), false);
  // The folder receives the newer content of its archives: copied beside the file and renamed over it, so the
  // folder's file is never gone before its replacement is there (the work folder may lie on another file
  // system, where a rename cannot move it).
  for (const fs::path& unpacked : filesOf(work)) {
    fs::path target = folder / unpacked.filename();
    if (fs::exists(target, ec) && GetFileTime(unpacked) < GetFileTime(target))
      continue;
    fs::path beside = folder / ("." + unpacked.filename().string() + ".new");
    std::error_code failed;
    if (fs::copy_file(unpacked, beside, fs::copy_options::overwrite_existing, failed)) {
      fs::last_write_time(beside, fs::last_write_time(unpacked, ec), ec);
      fs::rename(beside, target, failed);
    }
    if (failed) {
      fs::remove(beside, ec);
      MyErrorMessage(Format(_("File \"%s\" cannot be replaced, because:"), {target.string()}) + "\r" +
                     failed.message());
    }
  }
  fs::remove_all(work, ec);
  std::vector<fs::path> files = filesOf(folder);
  for (size_t i = 0; i < files.size(); ++i) {
    busy.BusyCaption(_("Loading by file..."));
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(files.size()));
    busy.BusyKind(files[i].filename().string());
    if (busy.TestBusy())
      break;
    MarkFile(files[i].string(), remove, list);
  }
}

void OpenByFiles(const std::vector<std::string>& files, bool remove, IImportList& list) {
  if (files.empty())
    return;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Loading by file..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  for (size_t i = 0; i < files.size(); ++i) {
    busy.BusyValue(std::to_string(i + 1));
    if (busy.TestBusy())
      break;
    busy.BusyKind(fs::path(files[i]).filename().string());
    MarkFile(files[i], remove, list);
  }
}

void OpenByDir(const std::string& dir, bool remove, IImportList& list) {
  if (dir.empty())
    return;
  std::string d = dir;
  if (d.back() != '/' && d.back() != '\\')
    d += static_cast<char>(fs::path::preferred_separator);
  MarkDir(d, remove, list);
}

// ----- main window actions ---------------------------------------------------------------------------------

namespace {

const char* const kImportFilter =
    "All supported files (*.gpx;*.xml;*.loc;*.txt;*.zip;*.7z;*.arj;*.rar)|"
    "*.gpx;*.xml;*.loc;*.txt;*.zip;*.7z;*.arj;*.rar|GroundSpeak GPX (*.gpx)|*.gpx|GPX in XML (*.xml)|*.xml|"
    "LOC waypoints (*.loc)|*.loc|TXT with cache finds (*.txt)|*.txt|"
    "Archives (*.zip;*.7z;*.arj;*.rar)|*.zip;*.7z;*.arj;*.rar|All files (*.*)|*.*";

void call(const std::function<void()>& fn) {
  if (fn)
    fn();
}

}  // namespace

void DataImportExecute(IImportList* list, const std::function<void()>& updateCountPanel) {
  TConfigRec& cfg = ConfigRec();
  std::vector<std::string> files;
  if (!Service<IMessages>().OpenFilesDlg(_("Import Files..."), cfg.lastdirimport, _(kImportFilter), files) ||
      files.empty())
    return;
  cfg.lastdirimport = fs::path(files.front()).parent_path().string();
  InfoForm().Clear();
  const TInfoStats counted = InfoForm();
  IBusy& busy = Busy();
  busy.BusyCaption(_("Importing..."));
  busy.BusyKind("");
  busy.BusyValue("");
  {
    BusyScope scope;
    TReleaseGuard savepoint(GeoDB(), "dataimport");
    for (size_t i = 0; i < files.size(); ++i) {
      busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(files.size()));
      if (busy.TestBusy())
        break;
      busy.BusyKind(plainName(files[i]));
      ImportFile(files[i]);
    }
    // Nothing of the chosen files is stored when the release fails: the failure names them all.
    std::string names;
    for (const std::string& f : files)
      names += (names.empty() ? "" : ", ") + plainName(f);
    if (!releaseOrReport(savepoint, names))
      InfoForm().TakeBackRecords(counted);
  }
  call(updateCountPanel);
  ImportInfoEnd(list);
}

void dataDirImportExecute(IImportList* list, const std::function<void()>& updateCountPanel) {
  fs::path start = fs::path(DataDir()) / "import";
  std::error_code ec;
  fs::create_directories(start, ec);
  std::string dir = Service<IMessages>().AdvSelectDirectory(_("Importing..."), start.string());
  if (dir.empty())
    return;
  IBusy& busy = Busy();
  busy.BusyClear();
  BusyScope scope;
  InfoForm().Clear();
  ImportDir(dir);
  ImportInfoEnd(list);
  call(updateCountPanel);
}

void BatchGPXExecute(IImportList* list, const std::function<void()>& updateCountPanel) {
  IBusy& busy = Busy();
  busy.BusyClear();
  BusyScope scope;
  InfoForm().Clear();
  fs::path pq = fs::path(DataDir()) / "pq";
  std::error_code ec;
  fs::create_directories(pq, ec);
  BatchGPXImport(pq.string() + "/");
  call(updateCountPanel);
  ImportInfoEnd(list);
}

// ----- the service
// ------------------------------------------------------------------------------------------

// What the import does not own goes on to the registration below it, looked up at each call through the scope
// (which outlives this object), so nothing here holds a registration that may end first.
class TImportServices : public IImportServices {
 public:
  void setList(IImportList* list) { list_ = list; }
  void setScope(const ScopedService<IImportServices>* scope) { scope_ = scope; }

  void ImportFile(const std::string& f) override { hx::ImportFile(f); }
  void ImportDir(const std::string& d) override { hx::ImportDir(d); }
  void BatchGPXImport(const std::string& d) override { hx::BatchGPXImport(d); }
  void ImportInfoEnd() override { hx::ImportInfoEnd(list_); }

  void MarkFile(const std::string& f, bool r) override {
    if (list_)
      hx::MarkFile(f, r, *list_);
  }
  void PqDownSave(const TPqDownConfig& p) override { next().PqDownSave(p); }
  void GCliveLoadIni() override { next().GCliveLoadIni(); }
  void GCliveSaveIni() override { next().GCliveSaveIni(); }
  bool GcLiveLogin() override { return next().GcLiveLogin(); }
  int GCliveRest(const std::string& m, const std::string& p, const std::string& b, std::string& a,
                 const std::string& t) override {
    return next().GCliveRest(m, p, b, a, t);
  }
  std::string GetFileVer() override { return next().GetFileVer(); }
  void AnalAppStart() override { next().AnalAppStart(); }
  void AnalAppStop() override { next().AnalAppStop(); }
  void AnalEvent(const std::string& n, const std::string& t) override { next().AnalEvent(n, t); }

 private:
  IImportServices& next() const { return scope_ ? scope_->previous() : DefaultService<IImportServices>(); }

  const ScopedService<IImportServices>* scope_ = nullptr;
  IImportList* list_ = nullptr;
};

TImportRegistration::TImportRegistration(IImportList* list)
    : service_(std::make_unique<TImportServices>()), scope_(service_.get()) {
  service_->setList(list);
  service_->setScope(&scope_);
}

TImportRegistration::~TImportRegistration() = default;

void TImportRegistration::setList(IImportList* list) {
  service_->setList(list);
}

}  // namespace hx
