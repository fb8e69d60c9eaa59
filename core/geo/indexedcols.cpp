#include "core/geo/indexedcols.h"

#include <charconv>

#include "core/db/sqlitewrap.h"

namespace hx {

void TIndexedColumns::read(const TSQLiteTable& tab, int64_t key, std::initializer_list<unsigned> textCols,
                           std::initializer_list<unsigned> dateCols) {
  key_ = 0;
  if (textCols.size() > kMaxTexts || dateCols.size() > kMaxDates)
    return;
  size_t i = 0;
  for (unsigned c : textCols) {
    if (!tab.FieldIsText(c))
      return;
    texts_[i++] = tab.FieldAsString(c);
  }
  i = 0;
  for (unsigned c : dateCols) {
    if (!tab.FieldIsInteger(c))
      return;
    dates_[i++] = tab.FieldAsInteger(c);
  }
  key_ = key;
}

bool TIndexedColumns::same(int64_t key, std::initializer_list<const std::string*> texts,
                           std::initializer_list<std::string_view> dates) const {
  if (key_ == 0 || key != key_ || texts.size() > kMaxTexts || dates.size() > kMaxDates)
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
    if (ec != std::errc() || p != d.data() + d.size() || v != dates_[i++])
      return false;
  }
  return true;
}

}  // namespace hx
