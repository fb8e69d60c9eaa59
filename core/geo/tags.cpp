/*
 * Stores the tags of a cache as rows of geotag, each tying a cache id to a category row and a
 * value row of two dictionary tables shared by all caches, and reads them back as "category=value"
 * lines. The TGeo writers turn texts into keys through ensureKey, change geotag, and drop the
 * loaded lines so that the next Tags() reads afresh. Taking a tag off a cache leaves its
 * dictionary rows alone; TagDelOrphan sweeps up those no longer used. The free functions work on
 * the dictionary across all caches. A TTagKeyScope keeps keys between calls, so whatever deletes
 * or renames dictionary rows must empty it.
 */
#include "core/geo/tags.h"

#include <algorithm>
#include <string_view>

#include "core/db/importhash.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/storedids.h"
#include "core/geo/updatetimes.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

namespace {

// Innermost scope of this thread. Each scope holds a link to the one it replaced, so scopes must
// end in reverse order of their making and on the thread that made them.
thread_local TTagKeyScope* currentKeyScope = nullptr;

// Callers take 0 to mean that no such row exists. The table name becomes part of the statement
// because SQL cannot bind one as a parameter, so pass only fixed names; the text itself is bound.
int64_t lookupKey(TSQLiteDatabase& db, const char* table, const std::string& value) {
  db.AddParamText(":v", value);
  return db.GetTableValue(std::string("SELECT key FROM ") + table + " WHERE value=:v");
}

// The key of the row with that text; created when missing. created tells which.
int64_t ensureKey(TSQLiteDatabase& db, const char* table, const std::string& value, bool* created = nullptr) {
  // Stays null when no scope serves this connection; every call then asks the database.
  std::unordered_map<std::string, int64_t>* known = nullptr;
  if (TTagKeyScope* scope = TTagKeyScope::active(db)) {
    // Compares the characters, not the pointers. Any table name other than geotagcategory selects
    // the map of values.
    known = &scope->keys(std::string_view(table) == "geotagcategory");
    if (auto it = known->find(value); it != known->end()) {
      if (created)
        *created = false;
      return it->second;
    }
  }
  int64_t key = lookupKey(db, table, value);
  if (created)
    *created = key == 0;
  if (key == 0) {
    db.AddParamText(":v", value);
    db.ExecSQL(std::string("INSERT INTO ") + table + " (value) VALUES (:v)");
    key = db.LastInsertRowID();
  }
  // Keys found and keys just added are both remembered, so a second call for the same text within
  // the scope runs no SQL and reports created as false.
  if (known)
    known->emplace(value, key);
  return key;
}

// Needed wherever dictionary rows are removed or renamed: a remembered key would otherwise be
// written into geotag although its row is gone or now carries another text.
void forgetKeys(TSQLiteDatabase& db) {
  if (TTagKeyScope* scope = TTagKeyScope::active(db))
    scope->forget();
}

// Adds one assignment without looking for an equal one; TagAdd and TagReplaceList check that
// before they call. The flag column takes the time of writing, which TagCategoryLastUpdate reads
// back.
void insertTag(TSQLiteDatabase& db, const std::string& id, int64_t ckey, int64_t vkey) {
  db.AddParamText(":id", id);
  db.AddParamInt(":ckey", ckey);
  db.AddParamInt(":vkey", vkey);
  db.AddParamFloat(":flag", TRecordTimeScope::Now());
  db.ExecSQL("INSERT INTO geotag (id, ptrkat, ptrvalue, flag) VALUES (:id, :ckey, :vkey, :flag)");
  TStoredIdScope::Wrote(db, TIdColumn::TagCache, id);
}

// Assignment rows of one cache (category key, value key) in statements of up to kRowsAtOnce rows: each
// statement costs about as much again as the rows it writes.
void insertTags(TSQLiteDatabase& db, const std::string& id,
                const std::vector<std::pair<int64_t, int64_t>>& rows) {
  constexpr size_t kRowsAtOnce = 16;
  // Entry i of sql serves i + 1 rows, while entry i of ckey and vkey names the parameters of row
  // i.
  struct Texts {
    std::string sql[kRowsAtOnce];  // for 1..kRowsAtOnce rows
    std::string ckey[kRowsAtOnce], vkey[kRowsAtOnce];
  };
  // Built at the first call and only read afterwards; the language makes sure that threads
  // arriving together initialise it once.
  static const Texts texts = [] {
    Texts t;
    std::string values;
    for (size_t i = 0; i < kRowsAtOnce; ++i) {
      t.ckey[i] = ":c" + std::to_string(i);
      t.vkey[i] = ":v" + std::to_string(i);
      // Each pass appends one more row to the same text. After i = 1 it reads "(:id, :c0, :v0,
      // :flag), (:id, :c1, :v1, :flag)"; the id and the time are bound once and shared by all rows
      // of the statement.
      values += (i ? ", (:id, " : "(:id, ") + t.ckey[i] + ", " + t.vkey[i] + ", :flag)";
      t.sql[i] = "INSERT INTO geotag (id, ptrkat, ptrvalue, flag) VALUES " + values;
    }
    return t;
  }();
  // Read once, so all rows of the call carry the same time even when they take several statements.
  const TDateTime now = TRecordTimeScope::Now();
  const TOwnInserts own(db, TCacheRows::Tag, id);
  // 40 rows go out as 16, 16 and 8: at takes the values 0, 16 and 32, and the last pass uses
  // sql[7]. An empty list runs no statement.
  for (size_t at = 0; at < rows.size(); at += kRowsAtOnce) {
    const size_t n = std::min(kRowsAtOnce, rows.size() - at);
    db.AddParamText(":id", id);
    db.AddParamFloat(":flag", now);
    for (size_t i = 0; i < n; ++i) {
      db.AddParamInt(texts.ckey[i], rows[at + i].first);
      db.AddParamInt(texts.vkey[i], rows[at + i].second);
    }
    db.ExecSQL(texts.sql[n - 1]);
  }
  if (!rows.empty())
    TStoredIdScope::Wrote(db, TIdColumn::TagCache, id);
}

// Sorted, without repeats, both decided without regard to case; joined by CR LF.
std::string sortedUnique(std::vector<std::string> items) {
  // Stable, so of texts that differ only in case the one given first survives: "b", "A", "a"
  // becomes "A", "b".
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // Equal texts are neighbours after the sort, so a look at the previous item is enough, even if
    // that one was itself skipped.
    if (i > 0 && SameText(items[i], items[i - 1]))
      continue;
    if (!out.empty())
      out += "\r\n";
    out += items[i];
  }
  return Trim(out);
}

}  // namespace

TTagKeyScope::TTagKeyScope(TSQLiteDatabase& db) : db_(db), previous_(currentKeyScope) {
  currentKeyScope = this;
}

TTagKeyScope::~TTagKeyScope() {
  currentKeyScope = previous_;
}

// Looks at the innermost scope only. If that one belongs to another connection the answer is null,
// even when an outer scope serves db, and the callers fall back to plain lookups.
TTagKeyScope* TTagKeyScope::active(const TSQLiteDatabase& db) {
  return currentKeyScope && &currentKeyScope->db_ == &db ? currentKeyScope : nullptr;
}

// Empties the maps but leaves the scope in effect, so it fills again from the lookups that follow.
void TTagKeyScope::forget() {
  categories_.clear();
  values_.clear();
  categoryTexts_.clear();
  valueTexts_.clear();
}

// ----- a cache's tags
// --------------------------------------------------------------------------------------------

void TGeo::LoadTags() {
  // Records that the query was made, not that it found something: a cache without tags is not
  // queried again at each Tags().
  fTagsLoaded = true;
  FTags.clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  // Both joins are inner ones, so an assignment whose category or value row is missing gives no
  // line.
  auto tab = db.GetTable(
      "SELECT geotagcategory.value AS cat, geotagvalue.value AS val FROM geotag, geotagcategory, geotagvalue "
      "WHERE (geotag.id=:id) AND (geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key)");
  for (; !tab->Eof(); tab->Next())
    FTags.push_back(tab->FieldAsString(0) + "=" + tab->FieldAsString(1));
}

// The reference is to the member list itself. A later tag write on this object clears it, so copy
// what is still needed before writing.
const std::vector<std::string>& TGeo::Tags() {
  if (!fTagsLoaded)
    LoadTags();
  return FTags;
}

std::string TGeo::TagCategories() {
  std::vector<std::string> cats;
  for (const std::string& line : Tags())
    cats.push_back(line.substr(0, line.find('=')));
  return sortedUnique(std::move(cats));
}

std::string TGeo::TagValues(const std::string& Category) {
  std::vector<std::string> values;
  for (const std::string& line : Tags()) {
    // The first '=' divides the line: "Note=a=b" has the category "Note" and the value "a=b".
    size_t p = line.find('=');
    // The whole text before '=' must match, so "Col" does not find "Color". Case counts here,
    // whereas TagHaveCategory ignores it.
    if (line.compare(0, p, Category) == 0 && p == Category.size())
      values.push_back(line.substr(p + 1));
  }
  return sortedUnique(std::move(values));
}

bool TGeo::TagHaveCategory(const std::string& category) {
  for (const std::string& line : Tags())
    if (SameText(line.substr(0, line.find('=')), category))
      return true;
  return false;
}

// Latest time at which a tag of this category was written for the cache, or -1 when it has none.
// It asks the database because the loaded lines carry no times.
TDateTime TGeo::TagCategoryLastUpdate(const std::string& Category) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  db.AddParamText(":cat", Category);
  auto tab = db.GetTable(
      "SELECT geotag.flag AS dt FROM geotag, geotagcategory WHERE (geotag.id=:id) AND "
      "(geotag.ptrkat=geotagcategory.key) AND (geotagcategory.value=:cat)");
  TDateTime result = -1;
  for (; !tab->Eof(); tab->Next())
    result = std::max(result, tab->FieldAsDouble(0));
  return result;
}

void TGeo::TagInvalid() {
  fTagsLoaded = false;
  FTags.clear();
}

// Adding a tag that the cache already holds changes nothing, its time included.
void TGeo::TagAdd(const std::string& Category, const std::string& value) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagadd", true);  // what was done before a failure stays
  bool newCat = false, newVal = false;
  int64_t ckey = ensureKey(db, "geotagcategory", Category, &newCat);
  int64_t vkey = ensureKey(db, "geotagvalue", value, &newVal);
  // A dictionary row created just now cannot be in use by an assignment yet, so the search for a
  // duplicate is needed only when both rows existed before.
  if (!newCat && !newVal) {
    db.AddParamText(":id", fID);
    db.AddParamInt(":ckey", ckey);
    db.AddParamInt(":vkey", vkey);
    // With INDEXED BY, SQLite refuses the statement if gtididx is missing or cannot serve it, so
    // dropping or altering that index breaks this call and the others that name it.
    if (db.GetTableValue(
            "SELECT count(*) FROM geotag INDEXED BY gtididx WHERE (id=:id) AND (ptrkat=:ckey) AND "
            "(ptrvalue=:vkey) LIMIT 1") > 0)
      return;
  }
  TagInvalid();
  insertTag(db, fID, ckey, vkey);
}

// Leaves the cache with a single tag in the category: the first row found takes the new value and
// the others are deleted. With rows (10, red) and (11, blue), replacing by blue turns row 10 into
// blue and deletes row 11.
void TGeo::TagReplace(const std::string& Category, const std::string& value) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagreplace", true);        // what was done before a failure stays
  std::vector<std::pair<int64_t, int64_t>> rows;  // assignment key, value key
  db.AddParamText(":id", fID);
  db.AddParamText(":cat", Category);
  {
    auto tab = db.GetTable(
        "SELECT DISTINCT geotag.key AS tkey, geotag.ptrvalue AS vkey FROM geotag INDEXED BY gtididx, "
        "geotagcategory WHERE (geotag.id=:id) AND (geotag.ptrkat=geotagcategory.key) AND "
        "(geotagcategory.value=:cat)");
    for (; !tab->Eof(); tab->Next())
      rows.emplace_back(tab->FieldAsInteger(0), tab->FieldAsInteger(1));
  }
  if (rows.empty()) {
    TagAdd(Category, value);
    return;
  }
  int64_t vkey = ensureKey(db, "geotagvalue", value);
  // A first row that already has the value is not written, so it keeps its old time.
  if (vkey != rows[0].second) {
    db.AddParamInt(":vkey", vkey);
    db.AddParamFloat(":flag", TRecordTimeScope::Now());
    db.AddParamInt(":key", rows[0].first);
    db.ExecSQL("UPDATE geotag SET ptrvalue=:vkey, flag=:flag WHERE key=:key");
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].first == rows[0].first)
      continue;
    db.AddParamInt(":key", rows[i].first);
    db.ExecSQL("DELETE FROM geotag WHERE key=:key");
  }
  TagInvalid();
}

// Works by difference: tags in both the list and the database keep their row, spelling and time,
// the others are deleted, and missing ones are inserted. Stored "red", "blue" and given "Blue",
// "green": red goes, blue stays as stored, green is added. An empty list clears the category for
// this cache.
void TGeo::TagReplaceList(const std::string& Category, const std::vector<std::string>& value) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagreplacelist", true);  // what was done before a failure stays
  bool newCat = false;
  int64_t ckey = ensureKey(db, "geotagcategory", Category, &newCat);
  std::vector<std::pair<std::string, int64_t>> scratch;  // value text, assignment key
  if (!newCat) {
    db.AddParamText(":id", fID);
    db.AddParamInt(":c", ckey);
    auto tab = db.GetTable(
        "SELECT geotag.key AS key, geotagvalue.value AS val FROM geotag INDEXED BY gtididx, geotagvalue "
        "WHERE "
        "(geotag.id=:id) AND (geotag.ptrkat=:c) AND (geotag.ptrvalue=geotagvalue.key)");
    for (; !tab->Eof(); tab->Next())
      scratch.emplace_back(tab->FieldAsString(1), tab->FieldAsInteger(0));
  }
  auto inGiven = [&](const std::string& s) {
    return std::any_of(value.begin(), value.end(), [&](const std::string& v) { return SameText(v, s); });
  };
  auto inScratch = [&](const std::string& s) {
    return std::any_of(scratch.begin(), scratch.end(), [&](const auto& e) { return SameText(e.first, s); });
  };
  // Runs from the end because erase shifts only the items behind i, which have been dealt with
  // already.
  for (size_t i = scratch.size(); i-- > 0;) {
    if (inGiven(scratch[i].first))
      continue;
    db.AddParamInt(":key", scratch[i].second);
    db.ExecSQL("DELETE FROM geotag WHERE key=:key");
    scratch.erase(scratch.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const std::string& item : value) {
    if (inScratch(item))
      continue;
    int64_t vkey = ensureKey(db, "geotagvalue", item);
    insertTag(db, fID, ckey, vkey);
    // A value listed twice is assigned once.
    scratch.emplace_back(item, db.LastInsertRowID());
  }
  TagInvalid();
}

void TGeo::TagAddNew(const std::string& Category, const std::vector<std::string>& value) {
  TagAddNew({{Category, value}});
}

// Does not look at what the cache already holds, so it suits only a cache without these tags;
// otherwise assignments double. Repeats are dropped within one list, not between two entries
// naming the same category.
void TGeo::TagAddNew(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagaddnew", true);  // what was done before a failure stays
  std::vector<std::pair<int64_t, int64_t>> rows;
  for (const auto& [category, value] : lists) {
    const int64_t ckey = ensureKey(db, "geotagcategory", category);
    for (size_t i = 0; i < value.size(); ++i) {
      // A value listed twice is assigned once, as TagReplaceList does.
      if (std::any_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(i),
                      [&item = value[i]](const std::string& earlier) { return SameText(earlier, item); }))
        continue;
      // Keys are settled first and the assignments collected, so that insertTags can write rows of
      // several categories in one statement.
      rows.emplace_back(ckey, ensureKey(db, "geotagvalue", value[i]));
    }
  }
  insertTags(db, fID, rows);
  TagInvalid();
}

// The inner SELECT turns the texts into assignment keys; a category or value that is not in the
// dictionary yields none, and nothing is deleted.
void TGeo::TagDel(const std::string& Category, const std::string& value) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagdel", true);  // what was done before a failure stays
  TagInvalid();
  db.AddParamText(":id", fID);
  db.AddParamText(":cat", Category);
  db.AddParamText(":val", value);
  db.ExecSQL(
      "DELETE FROM geotag WHERE key IN (SELECT geotag.key AS key FROM geotag, geotagcategory, geotagvalue "
      "WHERE "
      "(geotag.id=:id) AND (geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key) AND "
      "(geotagcategory.value=:cat) AND (geotagvalue.value=:val))");
}

void TGeo::TagClear(const std::string& Category) {
  TSQLiteDatabase& db = GeoDB();
  TReleaseGuard t(db, "tagclear", true);  // what was done before a failure stays
  TagInvalid();
  db.AddParamText(":id", fID);
  db.AddParamText(":cat", Category);
  db.ExecSQL(
      "DELETE FROM geotag WHERE key IN (SELECT geotag.key AS key FROM geotag, geotagcategory WHERE "
      "(geotag.id=:id) AND (geotag.ptrkat=geotagcategory.key) AND (geotagcategory.value=:cat))");
}

void TGeo::RemoveTags() {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  db.ExecSQL("DELETE FROM geotag WHERE id=:id");
  TagInvalid();
}

// ----- the dictionary
// ----------------------------------------------------------------------------------------------

void GetTagCategories(std::vector<TKeyedText>& result) {
  result.clear();
  auto tab = GeoDB().GetTable("SELECT key,value FROM geotagcategory ORDER BY value COLLATE NOCASE");
  for (; !tab->Eof(); tab->Next())
    result.emplace_back(tab->FieldAsString(1), tab->FieldAsInteger(0));
}

void GetTagCategoriesUni(std::vector<TKeyedText>& result) {
  GetTagCategories(result);
}

// Starts from the assignments of all caches, so a value left in the dictionary without any use in
// this category is not listed.
void GetTagValues(const std::string& Category, std::vector<std::string>& result) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":cat", Category);
  db.GetTableStrings(
      "SELECT DISTINCT geotagvalue.value AS val FROM geotag, geotagvalue, geotagcategory WHERE "
      "(geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key) AND "
      "(geotagcategory.value=:cat) "
      "ORDER BY geotagvalue.value COLLATE NOCASE",
      result);
}

// The limit sits in the inner SELECT and applies before the sort: beyond 1000 values, the result
// is some 1000 of them in order, not the alphabetically first 1000.
void GetTagValuesUni(const std::string& Category, std::vector<std::string>& result) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":cat", Category);
  db.GetTableStrings(
      "SELECT value FROM geotagvalue WHERE key IN (SELECT DISTINCT geotag.ptrvalue FROM geotag, "
      "geotagcategory "
      "WHERE (geotagcategory.value=:cat) AND (geotag.ptrkat=geotagcategory.key) LIMIT 1000) ORDER BY value "
      "COLLATE NOCASE",
      result);
}

void TagDelOrphan() {
  TSQLiteDatabase& db = GeoDB();
  forgetKeys(db);
  db.ExecSQL("DELETE FROM geotagcategory WHERE key NOT IN (SELECT ptrkat FROM geotag)");
  db.ExecSQL("DELETE FROM geotagvalue WHERE key NOT IN (SELECT ptrvalue FROM geotag)");
}

// Takes the category off every cache but leaves its dictionary row for TagDelOrphan. TGeo objects
// that have loaded their tags go on showing the old lines until TagInvalid.
void DelTagCategoryByKey(int64_t Key) {
  if (Key <= 0)
    return;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":k", Key);
  db.ExecSQL("DELETE FROM geotag WHERE ptrkat=:k");
}

void DelTagCategory(const std::string& Category) {
  int64_t key = lookupKey(GeoDB(), "geotagcategory", Category);
  if (key > 0)
    DelTagCategoryByKey(key);
}

namespace {

// Moves every assignment of category from to category into and drops from; an assignment the cache holds in
// both is kept once.
void mergeCategory(TSQLiteDatabase& db, int64_t from, int64_t into) {
  // The move comes first, so that double tags become visible as equal (id, ptrvalue) pairs within
  // one category. If a cache has value 7 as row 5 in one and row 9 in the other, row 5 survives as
  // the smaller key. The category row goes last, when no assignment points to it.
  db.AddParamInt(":t", into);
  db.AddParamInt(":o", from);
  db.ExecSQL("UPDATE geotag SET ptrkat=:t WHERE ptrkat=:o");
  db.AddParamInt(":t", into);
  db.AddParamInt(":t2", into);
  db.ExecSQL(
      "DELETE FROM geotag WHERE ptrkat=:t AND key NOT IN (SELECT min(key) FROM geotag WHERE ptrkat=:t2 GROUP "
      "BY "
      "id, ptrvalue)");
  db.AddParamInt(":o", from);
  db.ExecSQL("DELETE FROM geotagcategory WHERE key=:o");
}

// If newcat exists, all sources are merged into it. If not, the first source is renamed in place,
// so its assignments need no change, and the rest are merged into that one.
void renameCategories(TSQLiteDatabase& db, std::vector<int64_t> sources, const std::string& newcat) {
  if (sources.empty())
    return;
  forgetKeys(db);
  TSavepointGuard sp(db, "tagrename");
  int64_t target = lookupKey(db, "geotagcategory", newcat);
  if (target != 0) {
    // The target must not be merged into itself, since mergeCategory ends by deleting the source's
    // row. Renaming key 4 to the name it already has empties the list here, and nothing changes.
    sources.erase(std::remove(sources.begin(), sources.end(), target), sources.end());
  } else {
    target = sources.front();
    sources.erase(sources.begin());
    db.AddParamText(":n", newcat);
    db.AddParamInt(":k", target);
    db.ExecSQL("UPDATE geotagcategory SET value=:n WHERE key=:k");
  }
  for (int64_t from : sources)
    mergeCategory(db, from, target);
  sp.release();
}

}  // namespace

void DelRenameTagCategory(const std::string& Oldcat, const std::string& newcat) {
  if (Oldcat == newcat)
    return;
  TSQLiteDatabase& db = GeoDB();
  std::vector<int64_t> keys;
  db.AddParamText(":o", Oldcat);
  auto tab = db.GetTable("SELECT key FROM geotagcategory WHERE value=:o ORDER BY key");
  // Several rows may carry the same text. The lowest key comes first and is the one kept when
  // newcat is a new name.
  for (; !tab->Eof(); tab->Next())
    keys.push_back(tab->FieldAsInteger(0));
  // Lets go of the result before the rows it was read from are changed.
  tab.reset();
  renameCategories(db, std::move(keys), newcat);
}

void DelRenameTagCategoryByKey(int64_t Key, const std::string& newcat) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":k", Key);
  // An unknown key ends here, because renameCategories takes its sources to be existing rows.
  if (db.GetTableValue("SELECT count(*) FROM geotagcategory WHERE key=:k") == 0)
    return;
  renameCategories(db, {Key}, newcat);
}

}  // namespace hx
