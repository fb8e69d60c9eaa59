#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hx {

class TSQLiteTable;

// The indexed columns of a cache or waypoint row as its load read them, so that a save can see without a
// statement that an UPDATE of them would change nothing (SQLite rewrites the index entries of every indexed
// column an UPDATE sets, changed or not). Only texts stored as texts and dates stored as integers are
// compared; anything else is left to the UPDATE.
class TIndexedColumns {
 public:
  void clear() { key_ = 0; }
  // Reads the text columns and the yyyymmdd integer columns of the table's row of that key; before any other
  // read of those columns, whose conversions would hide how they are stored.
  void read(const TSQLiteTable& tab, int64_t key, std::initializer_list<unsigned> textCols,
            std::initializer_list<unsigned> dateCols);
  // Whether the row of that key, as read, holds exactly these texts and the integers that these date texts
  // become when an INTEGER column stores them.
  bool same(int64_t key, std::initializer_list<const std::string*> texts,
            std::initializer_list<std::string_view> dates) const;

 private:
  static constexpr size_t kMaxTexts = 3, kMaxDates = 2;
  int64_t key_ = 0;  // 0: nothing known
  std::array<std::string, kMaxTexts> texts_;
  std::array<int64_t, kMaxDates> dates_{};
};

}  // namespace hx
