#include "core/geo/storedids.h"

#include <functional>
#include <iterator>

#include "core/db/sqlitewrap.h"
#include "core/util/textutil.h"

namespace hx {

namespace {

thread_local TStoredIdScope* currentScope = nullptr;

struct TColumnName {
  const char* table;
  const char* column;
};
constexpr TColumnName kColumnNames[] = {
    {"geolog", "gs_logid"},
    {"geolog", "id"},
    {"waypoint", "id"},
    {"geotag", "id"},
};

}  // namespace

static_assert(std::size(kColumnNames) == TStoredIdScope::kColumns);

namespace {

uint64_t fingerprint(std::string_view value) {
  uint64_t h = std::hash<std::string_view>{}(value);
  return h == 0 ? 1 : h;  // 0 marks a free slot
}

uint64_t fingerprint(std::string_view value, std::string_view detail) {
  uint64_t h =
      (std::hash<std::string_view>{}(value)*0x9E3779B97F4A7C15u) ^ std::hash<std::string_view>{}(detail);
  return h == 0 ? 1 : h;
}

}  // namespace

void TStoredIdScope::TFingerprints::insert(uint64_t h) {
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (uint64_t o : old)
      if (o != 0)
        insert(o);
  }
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h)
      return;
    if (slots_[i] == 0) {
      slots_[i] = h;
      ++count_;
      return;
    }
  }
}

bool TStoredIdScope::TFingerprints::contains(uint64_t h) const {
  if (slots_.empty())
    return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h)
      return true;
    if (slots_[i] == 0)
      return false;
  }
}

TStoredIdScope::TStoredIdScope(TSQLiteDatabase& db) : db_(db), previous_(currentScope) {
  // Byte order of the stored texts is the order of their UTF-8 bytes only in a UTF-8 database, and "="
  // compares bytes only under the default collation: otherwise nothing is bounded and every look-up is made.
  const bool utf8 = LowerCase(db.GetTableString("PRAGMA encoding")) == "utf-8";
  for (size_t i = 0; i < kColumns && utf8; ++i) {
    const TColumnName& name = kColumnNames[i];
    db.AddParamText(":t", name.table);
    std::string sql = db.GetTableString("SELECT sql FROM sqlite_master WHERE type='table' AND name=:t");
    if (sql.empty() || LowerCase(sql).find("collate") != std::string::npos)
      continue;
    // Each end from the column's index; the lowest and highest value tell whether any is not a text (numbers
    // sort before texts, blobs after them).
    const std::string col = name.column, table = name.table;
    auto tab =
        db.GetTable("SELECT typeof(lo), lo, typeof(hi), hi FROM (SELECT (SELECT MIN(" + col + ") FROM " +
                    table + ") AS lo, (SELECT MAX(" + col + ") FROM " + table + ") AS hi)");
    if (tab->Eof())
      continue;
    TColumnState& c = columns_[i];
    const std::string lowType = tab->FieldAsString(0), highType = tab->FieldAsString(2);
    if (lowType == "null" && highType == "null") {
      c.bounded = c.empty = true;
    } else if (lowType == "text" && highType == "text") {
      c.bounded = true;
      c.low = tab->FieldAsString(1);
      c.high = tab->FieldAsString(3);
    }
  }
  currentScope = this;
}

TStoredIdScope::~TStoredIdScope() {
  currentScope = previous_;
}

bool TStoredIdScope::MayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value) {
  return mayHold(db, column, value, nullptr);
}

bool TStoredIdScope::MayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                             std::string_view detail) {
  return mayHold(db, column, value, &detail);
}

bool TStoredIdScope::TColumnState::inRange(std::string_view value) const {
  return !empty && value >= std::string_view(low) && value <= std::string_view(high);
}

bool TStoredIdScope::mayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                             const std::string_view* detail) {
  for (const TStoredIdScope* s = currentScope; s; s = s->previous_) {
    if (&s->db_ != &db)
      continue;
    // The innermost scope of the connection began last: it knows the most.
    const TColumnState& c = s->columns_[static_cast<size_t>(column)];
    if (s->forgotten_ || !c.bounded || c.inRange(value))
      return true;
    return c.written.contains(detail ? fingerprint(value, *detail) : fingerprint(value));
  }
  return true;
}

void TStoredIdScope::Wrote(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                           std::initializer_list<std::string_view> details) {
  for (TStoredIdScope* s = currentScope; s; s = s->previous_) {
    TColumnState& c = s->columns_[static_cast<size_t>(column)];
    // A value in the stored range is always looked up: it need not be remembered.
    if (&s->db_ != &db || s->forgotten_ || !c.bounded || c.inRange(value))
      continue;
    for (std::string_view d : details)
      c.written.insert(fingerprint(value, d));
    if (c.anyWritten && c.last == value)
      continue;
    c.written.insert(fingerprint(value));
    c.last = value;
    c.anyWritten = true;
  }
}

void TStoredIdScope::Forget(const TSQLiteDatabase& db) {
  for (TStoredIdScope* s = currentScope; s; s = s->previous_)
    if (&s->db_ == &db)
      s->forgotten_ = true;
}

}  // namespace hx
