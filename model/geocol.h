#pragma once

// Column sets of the working list: the ordered column definitions with the set's default sorting, kept as
// <datadir>/<name>.hcl. A column shows one field of the line or the values of one tag category; either kind
// may pass its text through a visualisation script (*.hxv.pas, entry point PluginVisual).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hx {

class IGeoScript;

// What a column shows (a signed 8-bit value in the files and for scripts).
using TColId = int8_t;
inline constexpr TColId ci_cat = -1;
inline constexpr TColId ci_none = 0;
inline constexpr TColId ci_id = 1;
inline constexpr TColId ci_info = 2;
inline constexpr TColId ci_status = 3;
inline constexpr TColId ci_distance = 4;
inline constexpr TColId ci_found = 5;
inline constexpr TColId ci_name = 6;
inline constexpr TColId ci_author = 7;
inline constexpr TColId ci_created = 8;
inline constexpr TColId ci_coords = 9;
inline constexpr TColId ci_GUID = 10;
inline constexpr TColId ci_type = 11;
inline constexpr TColId ci_size = 12;
inline constexpr TColId ci_diff = 13;
inline constexpr TColId ci_terr = 14;
inline constexpr TColId ci_lastfound = 15;
inline constexpr TColId ci_updated = 16;
inline constexpr TColId ci_country = 17;
inline constexpr TColId ci_state = 18;
inline constexpr TColId ci_custom = 19;

// The default set's name and the file extension without its point.
inline constexpr const char* f_default = "Default";
inline constexpr const char* f_hcl = "hcl";

// Column alignment; sort direction.
enum TColAlign : int { ca_left = 0, ca_right = 1, ca_center = 2 };
enum TSortDirection : int { sd_ascending = 0, sd_descending = 1 };

// The untranslated title of a column id ("None" for ids without one; "Tag: " for a tag column).
const char* ColIdTitle(int id);

class TColRec {
 public:
  TColRec();
  ~TColRec();
  TColRec(const TColRec&) = delete;
  TColRec& operator=(const TColRec&) = delete;

  const std::string& ScriptName() const { return FScriptName; }
  // Compiles <datadir>/script/<value> (a leading "script\" dropped); the name stays empty when the file is
  // missing, lies outside the script folder or does not compile.
  void SetScriptName(const std::string& value);
  const std::string& caption() const { return fcaption; }
  void setCaption(const std::string& value) { fcaption = value; }
  TColId id() const { return fid; }
  void setId(TColId value) { fid = value; }
  const std::string& category() const { return fcategory; }
  void setCategory(const std::string& value) { fcategory = value; }
  int width() const { return fwidth; }
  void setWidth(int value) { fwidth = value; }
  int align() const { return falign; }
  void setAlign(int value) { falign = value; }
  bool numsort() const { return fnumsort; }
  void setNumsort(bool value) { fnumsort = value; }
  // The compiled visualisation script; null while the column has none.
  IGeoScript* script() const { return script_.get(); }

  // Copies caption, id, category, width, alignment and numeric sorting, then the script name (compiled anew).
  void Assign(const TColRec& value);
  // The translated title of the column's id.
  std::string IdString() const;
  // The shown text, background (-1: none of its own) and icon bytes of a stored value; without a script the
  // value itself, -1 and no icon. cellid is the line's code, cellidpr its waypoint prefix.
  void TranslateValue(const std::string& cellid, const std::string& cellidpr, std::string& text, int& bgcolor,
                      std::string& icon, const std::string& value);

 private:
  std::string FScriptName;
  std::string fcaption;
  TColId fid = ci_none;
  std::string fcategory;
  int fwidth = 50;
  int falign = ca_left;
  bool fnumsort = false;
  std::unique_ptr<IGeoScript> script_;
  bool translating_ = false;  // the script runs PluginVisual: it stays until that returns
  // The script's Harlix_VisColumn refers to the object held here.
  TColRec* self_ = this;
};

class TColList {
 public:
  TColList() = default;
  TColList(const TColList&) = delete;
  TColList& operator=(const TColList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TColRec* Items(int index) const;
  // Replaces (and frees) the column at index.
  void SetItems(int index, std::unique_ptr<TColRec> value);
  int Add(std::unique_ptr<TColRec> value);
  void Insert(int index, std::unique_ptr<TColRec> value);
  void Delete(int index);
  void Clear() { items_.clear(); }

  const std::string& Filename() const { return fFilename; }
  const std::string& FriendlyName() const { return fFriendlyName; }
  void SetFilename(const std::string& value) { fFilename = value; }
  void SetFriendlyName(const std::string& value) { fFriendlyName = value; }
  int Column() const { return fColumn; }
  void SetColumn(int value) { fColumn = value; }
  int Direction() const { return fDirection; }
  void SetDirection(int value) { fDirection = value; }
  bool SortDirMode() const { return fSortDirMode; }
  void SetSortDirMode(bool value) { fSortDirMode = value; }

  // A missing or empty file gives the default set under the file's name.
  void LoadFromFile(const std::string& value);
  // Writes the set; the file is replaced only once the new one is complete. False when it cannot be written
  // (the former file is then untouched). Nothing for an empty value.
  bool SaveToFile(const std::string& value) const;
  // <datadir>/<value>.hcl; an empty value means "Default". A name that is no plain file name gives the
  // default set without a file name.
  void LoadByName(const std::string& value);
  // The older column definitions of the settings file when present, else the eight default columns.
  void LoadDefault();
  void AssignList(const TColList& value);
  // Names of the sets in the data folder, sorted, the translated "Default" among them (first when no file).
  static void GetColList(std::vector<std::string>& value);
  // <datadir>/<name>.hcl (the extension in the case of the file there, as listed), or empty when the name is
  // no plain file name.
  static std::string ColSetPath(const std::string& name);

 private:
  std::vector<std::unique_ptr<TColRec>> items_;
  std::string fFilename;
  std::string fFriendlyName;
  int fColumn = 0;
  int fDirection = sd_ascending;
  bool fSortDirMode = false;
};

}  // namespace hx
