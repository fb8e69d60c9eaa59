#include "core/geo/indexedcols.h"

#include <charconv>

#include "core/db/sqlitewrap.h"

namespace hx {

template <size_t kMaxTexts, size_t kMaxDates, size_t kMaxInts>
void TStoredColumns<kMaxTexts, kMaxDates, kMaxInts>::read(const TSQLiteTable& tab, int64_t key,
                                                          std::initializer_list<unsigned> textCols,
                                                          std::initializer_list<unsigned> dateCols,
                                                          std::initializer_list<unsigned> intCols) {
  key_ = 0;
  if (textCols.size() > kMaxTexts || dateCols.size() > kMaxDates || intCols.size() > kMaxInts)
    return;
  size_t i = 0;
  for (unsigned c : textCols) {
    if (!tab.FieldIsText(c))
      return;
    texts_[i++] = tab.FieldAsString(c);
  }
  i = 0;
  for (std::initializer_list<unsigned> cols : {dateCols, intCols})
    for (unsigned c : cols) {
      if (!tab.FieldIsInteger(c))
        return;
      numbers_[i++] = tab.FieldAsInteger(c);
    }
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
  for (const std::string* t : texts)
    if (*t != texts_[i++])
      return false;
  i = 0;
  for (std::string_view d : dates) {
    // A text of plain digits becomes that integer in an INTEGER column; any other form is left to the UPDATE.
    int64_t v = 0;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    if (ec != std::errc() || p != d.data() + d.size() || v != numbers_[i++])
      return false;
  }
  for (int64_t v : ints)
    if (v != numbers_[i++])
      return false;
  return true;
}

template class TStoredColumns<3, 2>;
template class TStoredColumns<11, 1, 2>;

}  // namespace hx
