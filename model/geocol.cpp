/*
 * Builds column sets from an INI file, from older settings or from built-in defaults, writes them
 * back, and turns stored values into shown text through each column's script. LoadByName makes a
 * path with ColSetPath and hands it to LoadFromFile, which falls back to LoadDefault when there is
 * nothing to read. Columns that carry a script name compile it through SetScriptName while loading
 * or copying, and TranslateValue later runs it cell by cell. The list owns its columns, so
 * reloading, replacing or deleting them ends the life of pointers obtained from Items.
 */
#include "model/geocol.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/base/appstate.h"
#include "core/base/objectgone.h"
#include "core/base/scriptservices.h"
#include "core/env/files.h"
#include "core/util/assert.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// Untranslated; translated where shown (IdString, the default captions).
constexpr const char* kTitles[] = {"None",       "ID",      "Info",    "Status",     "Distance",
                                   "Found",      "Name",    "Author",  "Created",    "Coordinates",
                                   "GUID",       "Type",    "Size",    "Difficulty", "Terrain",
                                   "Last found", "Updated", "Country", "State",      "Custom"};

// An id as the files hold it: any integer, of which the column keeps the low 8 bits (255 is a tag column).
TColId LowByte(int value) {
  // Both spellings of a tag column meet here: 255 and -1 each mask to 0xFF and become ci_cat (-1).
  // A larger number wraps, so 261 becomes 5.
  return static_cast<TColId>(static_cast<uint8_t>(value & 0xFF));
}

std::string ScriptDir() {
  return (fs::path(DataDir()) / "script").string();
}

// The script file of a column, or empty when the name leads outside the script folder (a column-set file is
// outside input: it must not make the program compile and run any file of the disk).
std::string ScriptFileInside(const std::string& name) {
  std::error_code ec;
  // Resolves links and ".." without needing the whole path to exist, so that both sides of the
  // comparison below are in the same form.
  fs::path dir = fs::weakly_canonical(ScriptDir(), ec);
  if (ec)
    return {};
  fs::path rel = fs::path(NativePath(name));
  // Joining an absolute path to dir would discard dir, so such names are refused before the join.
  if (rel.empty() || rel.is_absolute() || rel.has_root_name())
    return {};
  fs::path file = fs::weakly_canonical(dir / rel, ec);
  if (ec)
    return {};
  // Compares whole path components, not characters: a sibling folder "script2" differs from
  // "script" and is refused. A path that ends together with dir is the folder itself, not a file
  // in it.
  auto [dirEnd, fileIt] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  if (dirEnd != dir.end() || fileIt == file.end())
    return {};
  return file.string();
}

bool IsPlainName(const std::string& name) {
  return name != "." && name != ".." && IsValidFileName(name);
}

}  // namespace

// The tag id is negative, so it is handled before the range check, which would turn it into
// "None". The other ids index kTitles directly: its order must follow the ci_ constants, with
// ci_custom last.
const char* ColIdTitle(int id) {
  if (id == ci_cat)
    return "Tag: ";
  if (id < 0 || id > ci_custom)
    return kTitles[0];
  return kTitles[id];
}

// ----- TColRec ---------------------------------------------------------------------------------------------

TColRec::TColRec() = default;
// The call comes while the members still exist; script_ is destroyed only after this body ends.
TColRec::~TColRec() {
  ObjectGone(this);
}

void TColRec::SetScriptName(const std::string& value) {
  // The column's own script changing it while it runs would free the machine running it.
  if (translating_)
    throw std::logic_error("The column's script cannot be changed while it runs");
  // The name is emptied first, so each early return below leaves a column without a script.
  // TranslateValue goes by this name, because the script object itself is kept for the next
  // Compile.
  FScriptName.clear();
  if (script_)
    script_->Cleanup();
  if (value.empty())
    return;
  std::string name = value;
  // Either prefix is 7 characters long. The name is kept without it, so SaveToFile writes
  // "x.hxv.pas" for a given "script\x.hxv.pas".
  if (name.rfind("script\\", 0) == 0 || name.rfind("script/", 0) == 0)
    name.erase(0, 7);
  std::string file = ScriptFileInside(name);
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec))
    return;
  if (!script_)
    script_ = ScriptServices().NewGeoScript();
  if (!HX_ASSERT(script_))
    return;
  if (script_->Compile(file)) {
    // Set only after a successful compile, so a non-empty name means that script_ is ready to run.
    FScriptName = name;
    script_->PrepareRun();
  }
}

void TColRec::Assign(const TColRec& value) {
  fcaption = value.fcaption;
  fid = value.fid;
  fcategory = value.fcategory;
  fwidth = value.fwidth;
  falign = value.falign;
  fnumsort = value.fnumsort;
  // The machine belongs to one column alone, so only the name is passed on. This throws if the
  // target column's script is running.
  SetScriptName(value.FScriptName);
}

std::string TColRec::IdString() const {
  if (fid == ci_cat)
    return _(ColIdTitle(ci_cat)) + fcategory;
  std::string title = _(ColIdTitle(fid));
  // A custom column with the caption "Notes" gives "Custom: Notes"; an empty caption, or one equal
  // to the title, adds nothing.
  if (fid == ci_custom && !fcaption.empty() && fcaption != title)
    title += ": " + fcaption;
  return title;
}

void TColRec::TranslateValue(const std::string& cellid, const std::string& cellidpr, std::string& text,
                             int& bgcolor, std::string& icon, const std::string& value) {
  // The outputs get their scriptless values first, so the early return needs no more work.
  icon.clear();
  bgcolor = -1;
  text = value;
  if (FScriptName.empty() || !script_)
    return;
  script_->SetStringVariable("Harlix_VisKind", "list");
  script_->SetStringVariable("Harlix_VisCategory", fcategory);
  // Emptied before each run, as the background is set to -1 below, so that a script that leaves
  // them alone does not hand on the previous cell's icon or colour.
  script_->SetStringVariable("Harlix_VisData", "");
  script_->SetStringVariable("Harlix_VisID", cellid);
  script_->SetStringVariable("Harlix_VisID2", cellidpr);
  // The script gets the address of the pointer member, not of a local, so it stays valid for as
  // long as the column lives.
  script_->SetPointerToData("Harlix_VisColumn", &self_, "TColRec");
  script_->SetIntegerVariable("Harlix_VisBGColor", -1);
  // The destructor lowers the flag even when the run throws; otherwise SetScriptName would refuse
  // changes from then on.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(translating_);
  text = script_->RunSilentFunctionString("PluginVisual", value);
  icon = script_->GetStringVariable("Harlix_VisData");
  bgcolor = script_->GetIntegerVariable("Harlix_VisBGColor");
}

// ----- TColList --------------------------------------------------------------------------------------------

TColRec* TColList::Items(int index) const {
  if (!HX_ASSERT(index >= 0 && index < Count()))
    return nullptr;
  return items_[index].get();
}

// The pointer is taken by value: a column that fails the check is freed on return, and the old one
// stays.
void TColList::SetItems(int index, std::unique_ptr<TColRec> value) {
  if (HX_ASSERT(index >= 0 && index < Count() && value))
    items_[index] = std::move(value);
}

int TColList::Add(std::unique_ptr<TColRec> value) {
  if (!HX_ASSERT(value))
    return -1;
  items_.push_back(std::move(value));
  return Count() - 1;
}

// An index equal to Count() appends. The stored sort column is an index too and is not shifted
// here or in Delete.
void TColList::Insert(int index, std::unique_ptr<TColRec> value) {
  if (HX_ASSERT(index >= 0 && index <= Count() && value))
    items_.insert(items_.begin() + index, std::move(value));
}

void TColList::Delete(int index) {
  if (HX_ASSERT(index >= 0 && index < Count()))
    items_.erase(items_.begin() + index);
}

void TColList::LoadFromFile(const std::string& value) {
  Clear();
  // Copied before fFilename is overwritten, so the list's own Filename() may be passed in to
  // reload it.
  const std::string file = NativePath(value);
  fFilename = file;
  fFriendlyName = fs::path(file).stem().string();
  std::error_code ec;
  // file_size reports failure through ec, so ec is tested last. LoadDefault leaves the two names
  // set above as they are.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0 || ec) {
    LoadDefault();
    return;
  }
  TMemIniFile ini(file);
  fColumn = ini.ReadInteger("sort", "column", -1);
  fDirection = ini.ReadInteger("sort", "direction", 0) == sd_descending ? sd_descending : sd_ascending;
  fSortDirMode = ini.ReadBool("sort", "mode", false);
  // Reading stops at the first gap: with column_0, column_1 and column_3 present, two columns are
  // loaded.
  for (int i = 0;; ++i) {
    std::string sec = "column_" + std::to_string(i);
    if (!ini.SectionExists(sec))
      break;
    auto col = std::make_unique<TColRec>();
    col->setId(LowByte(ini.ReadInteger(sec, "id", 0)));
    col->setCaption(ini.ReadString(sec, "caption", ""));
    col->setCategory(ini.ReadString(sec, "category", ""));
    col->setWidth(ini.ReadInteger(sec, "width", 50));
    col->setAlign(ini.ReadInteger(sec, "align", 0));
    col->setNumsort(ini.ReadBool(sec, "numsort", false));
    col->SetScriptName(ini.ReadString(sec, "script", ""));
    items_.push_back(std::move(col));
  }
  // A sort column the set does not have would index past the columns.
  if (fColumn < -1 || fColumn >= Count())
    fColumn = -1;
}

bool TColList::SaveToFile(const std::string& value) const {
  if (value.empty())
    return false;
  // Starts empty instead of reading the old file: after a set shrinks from five columns to three,
  // a leftover column_3 would be loaded again.
  TMemIniFile ini;
  ini.WriteInteger("sort", "column", fColumn);
  ini.WriteInteger("sort", "direction", fDirection);
  ini.WriteBool("sort", "mode", fSortDirMode);
  for (int i = 0; i < Count(); ++i) {
    const TColRec& col = *items_[i];
    std::string sec = "column_" + std::to_string(i);
    ini.WriteInteger(sec, "id", col.id());
    ini.WriteString(sec, "caption", col.caption());
    ini.WriteString(sec, "category", col.category());
    ini.WriteInteger(sec, "width", col.width());
    ini.WriteInteger(sec, "align", col.align());
    ini.WriteBool(sec, "numsort", col.numsort());
    ini.WriteString(sec, "script", col.ScriptName());
  }
  // A failed write never loses the former set.
  return ReplaceFileContent(NativePath(value), ini.GetText());
}

std::string TColList::ColSetPath(const std::string& name) {
  if (!IsPlainName(name))
    return {};
  // The extension is appended, not substituted, so "a.b" becomes "a.b.hcl" and LoadFromFile gets
  // "a.b" back as the friendly name.
  return ExistingExtensionCase((fs::path(DataDir()) / (name + "." + f_hcl)).string());
}

void TColList::LoadByName(const std::string& value) {
  std::string name = value.empty() ? std::string(f_default) : value;
  std::string path = ColSetPath(name);
  if (path.empty()) {
    Clear();
    // With no file name, passing Filename() to SaveToFile returns false and writes nothing.
    fFilename.clear();
    fFriendlyName = name;
    LoadDefault();
    return;
  }
  LoadFromFile(path);
}

void TColList::LoadDefault() {
  Clear();
  fColumn = -1;
  fDirection = sd_ascending;
  fSortDirMode = false;
  TMemIniFile ini((fs::path(DataDir()) / "harlix.ini").string());
  // Here -1 stands for a missing key. A stored count of 0 is a valid answer and gives an empty
  // set, not the built-in columns.
  int count = ini.ReadInteger("columns", "count", -1);
  if (count != -1) {
    // Each column was written with keys of its own: a damaged count must not make millions of columns.
    std::vector<std::string> keys;
    ini.ReadSection("columns", keys);
    // A negative count becomes 0, and a count of 1000000 beside 16 keys becomes 16.
    count = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), keys.size()));
    for (int i = 0; i < count; ++i) {
      std::string p = "col" + std::to_string(i);
      auto col = std::make_unique<TColRec>();
      col->setCaption(ini.ReadString("columns", p + "caption", ""));
      col->setId(LowByte(ini.ReadInteger("columns", p + "id", 0)));
      col->setCategory(ini.ReadString("columns", p + "cat", ""));
      col->setWidth(ini.ReadInteger("columns", p + "width", 50));
      col->setAlign(ini.ReadInteger("columns", p + "align", 0));
      col->setNumsort(ini.ReadBool("columns", p + "numsort", false));
      col->SetScriptName(ini.ReadString("columns", p + "script", ""));
      items_.push_back(std::move(col));
    }
    return;
  }
  struct Def {
    TColId id;
    int width;
    int align;
  };
  static constexpr Def kDefaults[] = {{ci_id, 90, ca_left},      {ci_info, 50, ca_left},
                                      {ci_status, 40, ca_left},  {ci_distance, 65, ca_right},
                                      {ci_found, 110, ca_right}, {ci_name, 270, ca_left},
                                      {ci_author, 60, ca_left},  {ci_created, 60, ca_left}};
  for (const Def& d : kDefaults) {
    auto col = std::make_unique<TColRec>();
    col->setId(d.id);
    // Translated once, at creation: a set saved afterwards keeps the caption in that language.
    col->setCaption(_(ColIdTitle(d.id)));
    col->setWidth(d.width);
    col->setAlign(d.align);
    items_.push_back(std::move(col));
  }
}

void TColList::AssignList(const TColList& value) {
  // Clear would destroy the source columns before they could be copied.
  if (&value == this)
    return;
  Clear();
  fFilename = value.fFilename;
  fFriendlyName = value.fFriendlyName;
  fColumn = value.fColumn;
  fDirection = value.fDirection;
  fSortDirMode = value.fSortDirMode;
  for (const auto& src : value.items_) {
    auto col = std::make_unique<TColRec>();
    col->Assign(*src);
    items_.push_back(std::move(col));
  }
}

void TColList::GetColList(std::vector<std::string>& value) {
  value.clear();
  const std::string def = _(f_default);
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing; the loop ends and the names
  // found so far are used.
  for (fs::directory_iterator it(DataDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!SameText(p.extension().string(), std::string(".") + f_hcl) || !it->is_regular_file(ec))
      continue;
    std::string name = p.stem().string();
    value.push_back(name == f_default ? def : name);
  }
  // Case is ignored first, then decides between names that differ in nothing else: "Home" comes
  // before "home", so the order does not depend on the folder's listing.
  std::sort(value.begin(), value.end(), [](const std::string& a, const std::string& b) {
    std::string la = AnsiLowerCase(a), lb = AnsiLowerCase(b);
    return la != lb ? la < lb : a < b;
  });
  if (std::find(value.begin(), value.end(), def) == value.end())
    value.insert(value.begin(), def);
}

}  // namespace hx
