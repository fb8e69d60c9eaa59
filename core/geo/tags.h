#pragma once

// The tag dictionary: categories and values shared by all caches. The cache-side operations are methods of
// TGeo (geo.h). Texts are UTF-8, which is both the stored form and the display form here, so the "Uni"
// routines differ from the others only where their statements differ.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hx {

class TSQLiteDatabase;

// A text with the key of its row.
using TKeyedText = std::pair<std::string, int64_t>;

// Every category with its key, sorted without regard to case.
void GetTagCategories(std::vector<TKeyedText>& result);
void GetTagCategoriesUni(std::vector<TKeyedText>& result);
// The distinct values used in the category.
void GetTagValues(const std::string& Category, std::vector<std::string>& result);
// At most 1000 of them.
void GetTagValuesUni(const std::string& Category, std::vector<std::string>& result);
// Deletes categories and values that no assignment uses.
void TagDelOrphan();
void DelTagCategoryByKey(int64_t Key);
void DelTagCategory(const std::string& Category);
// Renames a category. Onto a name that exists already, the two categories become one: the other's tags join
// the existing category (a cache's tag held in both is kept once).
void DelRenameTagCategory(const std::string& Oldcat, const std::string& newcat);
void DelRenameTagCategoryByKey(int64_t Key, const std::string& newcat);

// While one lives, the tag writers on this thread remember the dictionary keys they looked up or added on the
// connection, so that a long run of tag writes (an import) asks the database once per text. A scope starts
// empty and forgets on its end what it learned: rows a rolled-back savepoint removed are never answered from
// it, as long as the scope ends inside that savepoint. Deleting or renaming dictionary rows forgets them.
class TTagKeyScope {
 public:
  explicit TTagKeyScope(TSQLiteDatabase& db);
  ~TTagKeyScope();
  TTagKeyScope(const TTagKeyScope&) = delete;
  TTagKeyScope& operator=(const TTagKeyScope&) = delete;

  // The scope in effect on this thread for that connection, or null.
  static TTagKeyScope* active(const TSQLiteDatabase& db);
  // Keys by text: of categories or of values.
  std::unordered_map<std::string, int64_t>& keys(bool categories) {
    return categories ? categories_ : values_;
  }
  // Texts by key, as read from the dictionary's rows (a row's text may be null): of categories or of values.
  std::unordered_map<int64_t, std::optional<std::string>>& texts(bool categories) {
    return categories ? categoryTexts_ : valueTexts_;
  }
  void forget();

 private:
  TSQLiteDatabase& db_;
  TTagKeyScope* previous_;
  std::unordered_map<std::string, int64_t> categories_, values_;
  std::unordered_map<int64_t, std::optional<std::string>> categoryTexts_, valueTexts_;
};

}  // namespace hx
