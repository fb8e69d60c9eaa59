/*
 * Keeps a snapshot of one row's columns and tests whether a save would write the same values
 * again. The read packs the texts into one buffer and the dates, then integers, into one array.
 * The comparison walks both in that order, so the two calls must list their columns alike.
 */
#include "core/geo/indexedcols.h"

#include <charconv>

#include "core/db/sqlitewrap.h"

namespace hx {

template <size_t kMaxTexts, size_t kMaxDates, size_t kMaxInts>
void TStoredColumns<kMaxTexts, kMaxDates, kMaxInts>::read(const TSQLiteTable& tab, int64_t key,
                                                          std::initializer_list<unsigned> textCols,
                                                          std::initializer_list<unsigned> dateCols,
                                                          std::initializer_list<unsigned> intCols) {
  // Zero until the last line, so every early return leaves a snapshot that matches nothing.
  key_ = 0;
  if (textCols.size() > kMaxTexts || dateCols.size() > kMaxDates || intCols.size() > kMaxInts)
    return;
  // The texts' bytes, not copied into strings of their own, then kept in one allocation.
  std::array<std::string_view, kMaxTexts> texts;
  size_t i = 0, size = 0;
  for (unsigned c : textCols) {
    if (!tab.FieldStoredText(c, texts[i]))
      return;
    size += texts[i++].size();
  }
  bytes_.clear();
  bytes_.reserve(size);
  // Texts "ab", "" and "cde" give the ends 2, 2 and 5; an empty text is an empty slice.
  for (size_t t = 0; t < i; ++t) {
    bytes_.append(texts[t]);
    ends_[t] = static_cast<uint32_t>(bytes_.size());
  }
  i = 0;
  // The index runs on across both lists: integers follow directly after the dates read.
  for (std::initializer_list<unsigned> cols : {dateCols, intCols})
    for (unsigned c : cols)
      if (!tab.FieldStoredInteger(c, numbers_[i++]))
        return;
  key_ = key;
}

template <size_t kMaxTexts, size_t kMaxDates, size_t kMaxInts>
bool TStoredColumns<kMaxTexts, kMaxDates, kMaxInts>::same(int64_t key,
                                                          std::initializer_list<const std::string*> texts,
                                                          std::initializer_list<std::string_view> dates,
                                                          std::initializer_list<int64_t> ints) const {
  if (key_ == 0 || key != key_ || texts.size() > kMaxTexts || dates.size() > kMaxDates ||
      ints.size() > kMaxInts)
    return false;
  size_t i = 0;
  size_t begin = 0;
  for (const std::string* t : texts) {
    if (std::string_view(bytes_).substr(begin, ends_[i] - begin) != *t)
      return false;
    begin = ends_[i++];
  }
  i = 0;
  for (std::string_view d : dates) {
    // A text of plain digits becomes that integer in an INTEGER column; any other form is left to the UPDATE.
    int64_t v = 0;
    // "20240131" parses whole; "2024-01-31" stops at the first dash and an empty text is an error,
    // so both count as different.
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    if (ec != std::errc() || p != d.data() + d.size() || v != numbers_[i++])
      return false;
  }
  for (int64_t v : ints)
    if (v != numbers_[i++])
      return false;
  return true;
}

// The template bodies are visible only here, so each size combination used elsewhere needs its
// instantiation, or linking fails.
template class TStoredColumns<3, 2>;
template class TStoredColumns<11, 1, 2>;
template class TStoredColumns<8, 0, 1>;

}  // namespace hx
