#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hx {

class TSQLiteTable;

// Columns of a cache or waypoint row as its load read them, so that a save can see without a statement that
// an UPDATE of them would change nothing. Only texts stored as texts, dates stored as integers and integers
// stored as integers are compared; anything else is left to the UPDATE.
template <size_t kMaxTexts, size_t kMaxDates, size_t kMaxInts = 0>
class TStoredColumns {
 public:
  void clear() { key_ = 0; }
  // Reads the text columns, the yyyymmdd integer columns and the integer columns of the table's row of that
  // key; before any other read of those columns, whose conversions would hide how they are stored.
  void read(const TSQLiteTable& tab, int64_t key, std::initializer_list<unsigned> textCols,
            std::initializer_list<unsigned> dateCols, std::initializer_list<unsigned> intCols = {});
  // Whether the row of that key, as read, holds exactly these texts, the integers that these date texts
  // become when an INTEGER column stores them, and these integers.
  bool same(int64_t key, std::initializer_list<const std::string*> texts,
            std::initializer_list<std::string_view> dates, std::initializer_list<int64_t> ints = {}) const;

 private:
  int64_t key_ = 0;    // 0: nothing known
  std::string bytes_;  // the texts one after another
  std::array<uint32_t, kMaxTexts> ends_{};
  std::array<int64_t, kMaxDates + kMaxInts> numbers_{};
};

// The indexed columns (SQLite rewrites the index entries of every indexed column an UPDATE sets, changed or
// not): a cache's code, type, size, hidden and update day; a waypoint's parent code and update day.
using TIndexedColumns = TStoredColumns<3, 2>;
// The other columns an import's save of a cache writes: its texts, last found day, status and user status.
using TPlainCacheColumns = TStoredColumns<11, 1, 2>;
// The other columns an import's save of a waypoint writes: its texts and flags.
using TPlainWptColumns = TStoredColumns<8, 0, 1>;

}  // namespace hx
