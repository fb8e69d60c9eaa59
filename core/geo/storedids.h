#pragma once

// Whether a look-up of a record by one of its identifying texts can find a row at all, known for the life of
// a long run of writes (an import), so that a new cache's logs, waypoints and tags cost no look-up that can
// only come back empty.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

class TSQLiteDatabase;

// The columns the record classes look rows up by.
enum class TIdColumn {
  LogServiceId,   // geolog.gs_logid
  LogCache,       // geolog.id
  WaypointCache,  // waypoint.id
  TagCache,       // geotag.id
  ListCache,      // geolist.id
  Cache,          // geocache.id
};

// While one lives, the record writers on this thread answer for the connection whether a column can hold a
// text: the values stored when the scope began are known by their range (the ends of the column's index,
// when every stored value is a text compared byte for byte), those written since by their fingerprints. A
// "no" is certain; a "maybe" means the look-up is made as always. Like TTagKeyScope, a scope belongs inside
// the savepoint of the work it serves: rows a rolled-back savepoint brings back were stored when it began.
class TStoredIdScope {
 public:
  explicit TStoredIdScope(TSQLiteDatabase& db);
  ~TStoredIdScope();
  TStoredIdScope(const TStoredIdScope&) = delete;
  TStoredIdScope& operator=(const TStoredIdScope&) = delete;

  // False only when no row of the connection holds value in that column (compared as "column = value" with a
  // text value compares); always true without a scope.
  static bool MayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value);
  // The same for a look-up that asks for more of the row (detail, e.g. a waypoint's prefix): rows written in
  // the scope are told apart by that as well.
  static bool MayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                      std::string_view detail);
  // A row now holds value in that column (and the details asked for beside it); every scope of the connection
  // on this thread learns it.
  static void Wrote(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                    std::initializer_list<std::string_view> details = {});
  // Values changed in a way the writers do not report (a cache renamed): every look-up is made again.
  static void Forget(const TSQLiteDatabase& db);

  static constexpr size_t kColumns = 6;

  // An upper bound of table geolog's largest key, without asking, once a writer noted the largest key after
  // adding rows in the scope: the rows changed since (the connection's change count) can each have raised it
  // by one at most, since the writers add rows under the next key and never name one. Null before that, or
  // without a scope.
  static std::optional<int64_t> LogKeyBound(TSQLiteDatabase& db);
  // The largest key of table geolog is key now (rows were just added with the next keys).
  static void NoteLargestLogKey(TSQLiteDatabase& db, int64_t key);

 private:
  // Written texts as a Bloom filter of 256-bit blocks (one block of 32 bytes read a look-up, 16 bits a text:
  // about a fifth of what an exact table of their hashes took). It grows by adding a filter eight times the
  // size of the last one once that is full, since the texts are not kept to fill a larger one: a text not
  // written is looked for in every filter, and each is a read from memory no cache holds. A text seen there
  // costs a look-up, never a wrong answer; about one unwritten text in a few hundred is taken for a written
  // one.
  class TWrittenFilter {
   public:
    void insert(uint64_t h);
    bool contains(uint64_t h) const;

   private:
    struct TLayer {
      std::vector<std::array<uint32_t, 8>> blocks;
      size_t capacity = 0;
      size_t count = 0;
    };
    std::vector<TLayer> layers_;
  };
  static bool mayHold(const TSQLiteDatabase& db, TIdColumn column, std::string_view value,
                      const std::string_view* detail);
  struct TColumnState {
    bool bounded = false;  // stored values lie in [low, high] (a column without values: bounded and empty)
    bool empty = false;
    std::string low, high;
    TWrittenFilter written;
    std::string last;  // written last (once any was): a run of rows of one cache is taken in once
    bool anyWritten = false;
    bool inRange(std::string_view value) const;
  };

  TSQLiteDatabase& db_;
  TStoredIdScope* previous_;
  bool forgotten_ = false;
  std::array<TColumnState, kColumns> columns_;
  bool logKeyNoted_ = false;
  int64_t logKey_ = 0, logKeyChanges_ = 0;  // the largest key noted, and the change count then
};

}  // namespace hx
