#include "core/geo/storedids.h"

#include <climits>
#include <functional>
#include <iterator>

#include "core/db/sqlitewrap.h"
#include "core/util/textutil.h"

namespace hx {

namespace {

thread_local TStoredIdScope* currentStoredIdScope = nullptr;

struct TColumnName {
  const char* table;
  const char* column;
};
constexpr TColumnName kColumnNames[] = {
    {"geolog", "gs_logid"}, {"geolog", "id"},  {"waypoint", "id"},
    {"geotag", "id"},       {"geolist", "id"}, {"geocache", "id"},
};

}  // namespace

static_assert(std::size(kColumnNames) == TStoredIdScope::kColumns);

namespace {

uint64_t fingerprint(std::string_view value) {
  return std::hash<std::string_view>{}(value);
}

uint64_t fingerprint(std::string_view value, std::string_view detail) {
  return (std::hash<std::string_view>{}(value)*0x9E3779B97F4A7C15u) ^ std::hash<std::string_view>{}(detail);
}

// Texts a first filter takes, and its bits per text: with 8 bits set in a block, 16 bits a text keep false
// hits near one in a thousand in each full filter. Each filter after it takes kGrowth times as many: the logs
// of a 20 000-cache import fill two (32 KB and 256 KB), not five.
constexpr size_t kFirstCapacity = 16384, kBitsPerText = 16, kGrowth = 8;
// One odd multiplier for each word of a block: each picks its bit from other bits of the hash.
constexpr std::array<uint32_t, 8> kSalts = {0x47b6137bu, 0x44974d91u, 0x8824ad5bu, 0xa2b7289du,
                                            0x705495c7u, 0x2df1424bu, 0x9efc4947u, 0x5c6bfb31u};

// The block of a hash (from its upper half) and the bit in each word of it (from its lower half).
size_t blockOf(uint64_t h, size_t blocks) {
  return static_cast<size_t>(((h >> 32) * blocks) >> 32);
}
uint32_t bitOf(uint64_t h, size_t word) {
  return 1u << ((static_cast<uint32_t>(h) * kSalts[word]) >> 27);
}

}  // namespace

void TStoredIdScope::TWrittenFilter::insert(uint64_t h) {
  if (layers_.empty() || layers_.back().count >= layers_.back().capacity) {
    TLayer layer;
    layer.capacity = layers_.empty() ? kFirstCapacity : layers_.back().capacity * kGrowth;
    layer.blocks.assign(layer.capacity * kBitsPerText / 256, {});
    layers_.push_back(std::move(layer));
  }
  TLayer& last = layers_.back();
  auto& block = last.blocks[blockOf(h, last.blocks.size())];
  for (size_t w = 0; w < block.size(); ++w)
    block[w] |= bitOf(h, w);
  ++last.count;
}

bool TStoredIdScope::TWrittenFilter::contains(uint64_t h) const {
  for (const TLayer& layer : layers_) {
    const auto& block = layer.blocks[blockOf(h, layer.blocks.size())];
    bool all = true;
    for (size_t w = 0; w < block.size() && all; ++w)
      all = (block[w] & bitOf(h, w)) != 0;
    if (all)
      return true;
  }
  return false;
}

TStoredIdScope::TStoredIdScope(TSQLiteDatabase& db) : db_(db), previous_(currentStoredIdScope) {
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
  currentStoredIdScope = this;
}

TStoredIdScope::~TStoredIdScope() {
  currentStoredIdScope = previous_;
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
  for (const TStoredIdScope* s = currentStoredIdScope; s; s = s->previous_) {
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
  for (TStoredIdScope* s = currentStoredIdScope; s; s = s->previous_) {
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

std::optional<int64_t> TStoredIdScope::LogKeyBound(TSQLiteDatabase& db) {
  for (const TStoredIdScope* s = currentStoredIdScope; s; s = s->previous_) {
    if (&s->db_ != &db)
      continue;
    if (!s->logKeyNoted_ || !db.DB())
      return std::nullopt;
    const int64_t changes = db.TotalChanges() - s->logKeyChanges_;
    if (changes < 0 || s->logKey_ > INT64_MAX - changes)
      return std::nullopt;
    return s->logKey_ + changes;
  }
  return std::nullopt;
}

void TStoredIdScope::NoteLargestLogKey(TSQLiteDatabase& db, int64_t key) {
  if (!db.DB())
    return;
  const int64_t changes = db.TotalChanges();
  for (TStoredIdScope* s = currentStoredIdScope; s; s = s->previous_) {
    if (&s->db_ != &db)
      continue;
    s->logKeyNoted_ = true;
    s->logKey_ = key;
    s->logKeyChanges_ = changes;
  }
}

void TStoredIdScope::Forget(const TSQLiteDatabase& db) {
  for (TStoredIdScope* s = currentStoredIdScope; s; s = s->previous_)
    if (&s->db_ == &db)
      s->forgotten_ = true;
}

}  // namespace hx
