#pragma once

// The non-GUI half of the list display: what each cell of the working list shows (text, icons, colours), how
// the lines sort by a column, the header's sort cycle, and the cache of cells made by column scripts. The
// view delegate asks TListDisplay for a cell and paints what it answers.

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/geocol.h"
#include "model/worklist.h"

namespace hx {

struct TConfigRec;

// ----- text comparison
// ---------------------------------------------------------------------------------------

// The list's "locale-aware, case-sensitive" order, the same on every machine, in three levels: letters
// compare case-folded with Latin accents set aside ("Ecluse" < "école" < "Zebra"; Greek and Cyrillic by their
// case-folded letters), then texts equal so far put the unaccented letter first ("cote" < "côte"), and
// only texts equal but for case put lower case first ("a" < "A" < "b").
int CompareTextLocale(std::string_view a, std::string_view b);

// ----- colours
// -----------------------------------------------------------------------------------------------

// A colour 0x00BBGGRR darkened by amount (also 0x00BBGGRR), channel by channel, each clamped at 0.
uint32_t DarkenColor(uint32_t color, uint32_t amount);

// ----- the cell cache
// ---------------------------------------------------------------------------------------------

// Rendered cells of script-visualised columns, keyed by the line and the column object; at most kLimit
// cells, the one written longest ago giving way to a new one.
class TCellCache {
 public:
  static constexpr size_t kLimit = 1000;
  struct Cell {
    std::string text;
    int background = -1;
    std::vector<std::string> pictures;
  };

  // False (and an empty cell) when the cell is not held.
  bool TreeCacheGet(const void* node, const void* column, Cell& cell) const;
  void TreeCacheAdd(const void* node, const void* column, Cell cell);
  // Every cell of the line (each refresh of a line calls this first).
  void TreeCacheDel(const void* node);
  void Clear();
  size_t Count() const { return cells_.size(); }

 private:
  struct Key {
    const void* node;
    const void* column;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Cell cell;
    std::list<Key>::iterator age;
  };
  std::unordered_map<Key, Entry, KeyHash> cells_;
  std::list<Key> ages_;  // oldest write first
  std::unordered_multimap<const void*, const void*> byNode_;
};

// ----- one cell
// -----------------------------------------------------------------------------------------------------

// The tag values of a line's category, one a line ("\r\n"), as the record holds them; empty for waypoint
// lines.
using TTagLookup = std::function<std::string(const TTreeRec& rec, const std::string& category)>;
// The line's own record copy when it has one, else the cache's tags read from the open database.
std::string NodeTagValues(const TTreeRec& rec, const std::string& category);

// What the list shows in one cell.
struct TCellContent {
  std::string text;
  // The text before the column script changed it.
  std::string origText;
  // The cell's own background (0x00BBGGRR); -1: the line's colour.
  int background = -1;
  // Pictures (image file bytes as scripts give them) drawn left of the text, left to right, 2 pixels apart.
  std::vector<std::string> pictures;
  // The last icon bytes a script gave, as received.
  std::string bitStr;
};

// The text a cell shows before any column script: the field of the line for the column id. Tag columns (-1)
// give their values joined by ", " (see TListDisplay::CellText); any other id an empty text.
std::string ColumnFieldText(const TTreeRec& rec, TColId id, const TConfigRec& config);

// An image of the list's image set (ListImageName) for the column of a line; -1 for none.
int CellImageIndex(const TTreeRec& rec, TColId id);
// The resource path of a list image (":/icons/list/NN-name.svg"); empty for an index without an image.
std::string ListImageName(int index);
inline constexpr int kListImageCount = 42;
// The header image of a distance column sorted by direction.
inline constexpr int kHeaderImageDirSort = 3;

// The status column's icons: each image drawn at x pixels from the cell's left edge.
struct TStatusIcon {
  int x;
  int image;
};
std::vector<TStatusIcon> StatusIcons(const std::string& statusText);

// Text colour of a line starting from the list font's colour.
uint32_t LineTextColor(const TTreeRec& rec, uint32_t fontColor, const TConfigRec& config);
// The line's own background before darkening.
uint32_t LineBackground(const TTreeRec& rec, const TConfigRec& config);
// How a cell is painted beyond its text.
struct TCellPaintState {
  bool oddRow = false;          // index among its siblings is odd
  bool focusedLine = false;     // the focused line
  bool multiSelection = false;  // more than one line selected
  bool focusedColumn = false;   // the focused column
};
// The colour the cell rectangle is filled with: the cell's own background when it has one (>= 0), else the
// line's; then darkened for odd rows, the focused line of a multiple selection and the focused cell.
uint32_t CellBackgroundColor(const TTreeRec& rec, int cellBackground, const TCellPaintState& state,
                             const TConfigRec& config);
// The status column is drawn in "Courier New" one point smaller than the list font.
inline bool UsesStatusFont(TColId id) {
  return id == ci_status;
}
inline constexpr const char* kStatusFont = "Courier New";

// ----- sorting
// ----------------------------------------------------------------------------------------------------------

// What sorting needs of a column; a copy, so that a sort order outlives changes to the column set.
struct TColSort {
  TColId id = ci_none;
  std::string category;
  bool numsort = false;
  TColSort() = default;
  explicit TColSort(const TColRec& col) : id(col.id()), category(col.category()), numsort(col.numsort()) {}
};

// Ascending order of two lines by a column: negative, 0 or positive. dirSort: the distance column sorts by
// compass sector first. Tag columns read each line's values through tags.
int CompareLines(const TTreeRec& a, const TTreeRec& b, const TColSort& column, bool dirSort,
                 const TTagLookup& tags);

// ----- the display of a column set
// --------------------------------------------------------------------------

class TListDisplay {
 public:
  // The display draws the columns of the set (the main window's ColDef), which must outlive it.
  explicit TListDisplay(TColList& columns);

  TColList& Columns() const { return columns_; }
  TCellCache& CellCache() { return cache_; }
  // Tests and tools may read tags from elsewhere than the database.
  void SetTagLookup(TTagLookup lookup) { tags_ = std::move(lookup); }

  // After the set changed: the sort column, direction and direction-sort flag come from the set, and the cell
  // cache is emptied (a new column may sit where a former one was). The caller rebuilds the header and
  // re-sorts the list with LineCompare().
  void RebuildColumns();

  // The cell of a line in the column at index; empty for an index outside the columns.
  TCellContent CellText(const TListNode* node, int column);
  // Image of the cell; -1 for none.
  int CellImage(const TListNode* node, int column) const;

  // ----- sorting: the header cycle
  int SortColumn() const { return sortColumn_; }
  int SortDirection() const { return sortDirection_; }
  bool DirSort() const { return dirSort_; }
  // A header click on column index; false (nothing changed) for an index outside the columns. The caller
  // then re-sorts the list with LineCompare(). The state is not written back into the set.
  bool HeaderClick(int index);
  // The header image of a column: kHeaderImageDirSort for a distance column sorted by direction, else -1.
  int HeaderImage(int index) const;
  // The list's order for the current sort state ("a before b"); empty when the list is unsorted.
  TLineCompare LineCompare() const;

 private:
  void translate(TColRec& col, const TTreeRec& rec, const std::string& value, TCellContent& out);

  TColList& columns_;
  TCellCache cache_;
  TTagLookup tags_;
  int sortColumn_ = -1;
  int sortDirection_ = sd_ascending;
  bool dirSort_ = false;
};

}  // namespace hx
