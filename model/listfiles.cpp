/*
 * Moves cache codes between files, the importer and the working list. On loading, ReadListFile
 * fetches the bytes, SplitListText decodes them into lines, and LoadListFile passes these to
 * AddLoadListStrings or SubLoadListStrings. Both work inside a TListUpdate, report progress, stop
 * on a cancel and sort the list again on the way out. TWorkListImport gives the importer the same
 * two operations through MarkCodes, and adds its own loops for showing and refreshing codes.
 * IntSaveSet goes the other way, from list to file.
 */
#include "model/listfiles.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/geodatabase.h"
#include "core/util/assert.h"
#include "core/util/codes.h"
#include "core/util/i18n.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"
#include "model/worklist.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// The callers have no error code at hand from a stream or a bool result, so io_error is reported
// for them. Callers further up thus meet one exception type for file errors.
[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& p) {
  throw fs::filesystem_error(what, p, std::make_error_code(std::errc::io_error));
}

// Joins bytes in pairs: 20 AC read as big-endian gives U+20AC, and AC 20 read as little-endian
// gives the same. An odd byte at the end is dropped.
std::u16string Utf16Of(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

// Delphi's StrToIntDef(s, 0): optional leading blanks and sign, decimal digits, nothing after.
int64_t IntOrZero(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos)
    return 0;
  // from_chars takes a minus sign but no plus sign, so the plus is skipped by hand.
  if (s[i] == '+')
    ++i;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // The whole string must be used up: "12" gives 12, while "12a" and "12 " give 0. A number too
  // large for int64_t sets ec and gives 0 too.
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

}  // namespace

std::vector<std::string> SplitListText(std::string_view bytes) {
  std::string text;
  // The mark itself is cut off before decoding; otherwise it would stick to the first code and
  // spoil its check.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    text = bytes.substr(3);
  else if (bytes.substr(0, 2) == "\xFF\xFE")
    text = Utf16ToUtf8(Utf16Of(bytes.substr(2), false));
  else if (bytes.substr(0, 2) == "\xFE\xFF")
    text = Utf16ToUtf8(Utf16Of(bytes.substr(2), true));
  else
    text = bytes;
  return SplitLines(text);
}

std::vector<std::string> ReadListFile(const std::string& fileName) {
  // Binary mode keeps the bytes as stored. Text mode on Windows would translate line ends and
  // could break UTF-16 pairs.
  std::ifstream in(fs::path(fileName), std::ios::binary);
  if (!in)
    ThrowFileError("cannot open list file", fileName);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    ThrowFileError("cannot read list file", fileName);
  return SplitListText(bytes);
}

std::string ListFileTitle(const std::string& fileName) {
  // Just the last extension goes: "trip.hxt.bak" becomes "trip.hxt".
  return fs::path(fileName).stem().string();
}

void IntSaveSet(TWorkList& list, const std::string& fileName) {
  const fs::path file(fileName);
  if (file.has_parent_path())
    fs::create_directories(file.parent_path());
  // The backup is made before the file is replaced, and a failed copy throws, so the old content
  // is still in place then. An older backup is overwritten.
  if (fs::exists(file))
    fs::copy_file(file, fs::path(fileName + ".bak"), fs::copy_options::overwrite_existing);
  // The text is built completely in memory before the file is touched. Waypoint lines are left
  // out; an empty list gives an empty file.
  std::string out;
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n))
    if (!n->rec.iswaypoint)
      out += n->rec.id + "\r\n";
  if (!ReplaceFileContent(file, out))
    ThrowFileError("cannot write list file", file);
}

namespace {

void LoadListFile(TWorkList& list, const std::string& fileName, bool add) {
  std::error_code ec;
  if (!fs::exists(fs::path(fileName), ec)) {
    // Missing is nothing to do; a file that cannot even be looked at is an error.
    if (ec)
      throw fs::filesystem_error("cannot read list file", fs::path(fileName), ec);
    return;
  }
  IBusy& busy = Busy();
  busy.BusyCaption(std::string(_("Loading list...")) + " " + ListFileTitle(fileName));
  busy.BusyKind(_("Wait a moment, please!"));
  busy.BusyValue("");
  // Opened after the display texts are set and before the file is read, so the scope covers both
  // the reading and the list changes.
  BusyScope scope;
  const std::vector<std::string> lines = ReadListFile(fileName);
  if (add)
    AddLoadListStrings(list, lines);
  else
    SubLoadListStrings(list, lines);
}

// Re-sorts on the way out, after a cancel or an error too. A failing sort cannot leave a destructor: it is
// shown instead.
class ResortAtEnd {
 public:
  explicit ResortAtEnd(TWorkList& list) : list_(list) {}
  ~ResortAtEnd() {
    try {
      list_.ResortList();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    } catch (...) {
      MyErrorMessage(_("The list could not be sorted again."));
    }
  }
  ResortAtEnd(const ResortAtEnd&) = delete;
  ResortAtEnd& operator=(const ResortAtEnd&) = delete;

 private:
  // A reference, so the list must outlive this guard.
  TWorkList& list_;
};

}  // namespace

void AddLoadList(TWorkList& list, const std::string& fileName) {
  LoadListFile(list, fileName, true);
}

void SubLoadList(TWorkList& list, const std::string& fileName) {
  LoadListFile(list, fileName, false);
}

void AddLoadListStrings(TWorkList& list, const std::vector<std::string>& lines) {
  TGeo geo;
  // The order of these locals matters, as they are destroyed in reverse: the read batch goes
  // first, then ResortAtEnd sorts, and the update ends last. The sort therefore still runs inside
  // the update.
  TListUpdate update(list);
  ResortAtEnd resort(list);
  IBusy& busy = Busy();
  TListNode* last = nullptr;
  TReadBatch reads(GeoDB());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The one record is reused for each line, so it is cleared to keep fields of the previous
    // cache out of the next.
    geo.clear();
    if (IsvalidID(lines[i])) {
      geo.LoadByGC(lines[i]);
      if (TListNode* n = list.AddCache(geo))
        last = n;
    }
    // Lines that hold no valid code are skipped but still counted, so the progress reaches the
    // total.
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(lines.size()));
    // A cancel keeps what was added so far; the focus and the sort still follow.
    if (TestBusyOutside(reads))
      break;
  }
  // Paused before the focus moves, so that FocusNode runs outside the read batch.
  reads.pause();
  list.FocusNode(last);
}

void SubLoadListStrings(TWorkList& list, const std::vector<std::string>& lines) {
  TListUpdate update(list);
  ResortAtEnd resort(list);
  IBusy& busy = Busy();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // A valid code is looked up first, then a non-zero number as a key. A line that is neither
    // leaves this null and still reaches DeleteNode, which therefore has to accept null.
    TListNode* node = nullptr;
    if (IsvalidID(line)) {
      node = list.FindGeoID(line);
    } else if (int64_t key = IntOrZero(line); key != 0) {
      node = list.FindGeoNode(key);
    }
    list.DeleteNode(node);
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(lines.size()));
    if (busy.TestBusy())
      break;
  }
}

std::string ImportFolder() {
  // Without a data folder the path would be relative to wherever the program runs.
  if (!HX_ASSERT(!DataDir().empty()))
    return {};
  fs::path dir = fs::path(DataDir()) / "import";
  // An existing folder is no error; one that cannot be created throws.
  fs::create_directories(dir);
  return dir.string();
}

void TWorkListImport::MarkCodes(const std::vector<std::string>& codes, bool remove) {
  if (remove)
    SubLoadListStrings(list_, codes);
  else
    AddLoadListStrings(list_, codes);
}

// Unlike MarkCodes, this neither sorts the list again nor asks for a cancel. Codes are not checked
// beforehand; one whose record has key 0 after loading is skipped.
void TWorkListImport::ShowCodes(const std::vector<std::string>& codes) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Add to list..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  TListUpdate update(list_);
  TGeo geo;
  TListNode* last = nullptr;
  TReadBatch reads(GeoDB());
  for (size_t i = 0; i < codes.size(); ++i) {
    // Counts the codes finished before this one, so three codes show 0, 1 and 2 of 3.
    busy.BusyProgress(static_cast<int>(i), static_cast<int>(codes.size()));
    geo.LoadByGC(codes[i]);
    if (geo.Key() == 0)
      continue;
    if (TListNode* node = list_.AddCache(geo))
      last = node;
  }
  reads.pause();
  // When nothing was added, the focus stays where it was.
  if (last)
    list_.FocusNode(last);
}

// Sets the busy texts and progress but opens no BusyScope of its own, unlike ShowCodes.
void TWorkListImport::UpdateCodes(const std::vector<std::string>& codes) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Refreshing list..."));
  busy.BusyKind(_("Wait a moment, please!"));
  TReadBatch reads(GeoDB());
  for (size_t i = 0; i < codes.size(); ++i) {
    busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(codes.size()));
    list_.UpdateGeoID(codes[i]);
  }
  reads.pause();
}

void TWorkListImport::Refresh() {
  list_.RefreshListActionExecute();
}

void TWorkListImport::Clear() {
  list_.DeleteListExecute();
}

}  // namespace hx
