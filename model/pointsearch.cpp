/*
 * Runs one database search and puts the hits into the working list. Searches by code or author
 * load their geocache rows directly through addRows. The others first gather codes in a CodeSet,
 * since several logs, waypoints or texts may lead to the same cache, and addCodeRows then loads
 * the rows for these codes. Parameters are bound on the database object just before the query that
 * uses them, and that order has to be kept.
 */
#include "model/pointsearch.h"

#include <set>

#include "core/coord/gpscoord.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/textutil.h"
#include "model/worklist.h"

namespace hx {
namespace {

// Codes are collected first where one cache may match several times; each is added once, in code order.
using CodeSet = std::set<std::string>;

// The caller binds the parameters of sql beforehand. The set drops repeated codes, so several
// queries may feed the same one.
void addCodes(TSQLiteDatabase& db, const std::string& sql, CodeSet& codes) {
  auto tab = db.GetTable(sql);
  while (!tab->Eof()) {
    codes.insert(tab->FieldAsString(0));
    tab->Next();
  }
}

// Every row of the query goes into the list; the line added last is focused.
void addRows(TSQLiteDatabase& db, TWorkList& list, const std::string& sql) {
  auto tab = db.GetTable(sql);
  TGeo geo;
  TListNode* last = nullptr;
  while (!tab->Eof()) {
    geo.clear();
    geo.LoadCurrent(*tab);
    // AddCache may give no node; last then keeps the previous one, and the focus stays untouched
    // if no row gave a node.
    if (TListNode* n = list.AddCache(geo))
      last = n;
    tab->Next();
  }
  if (last)
    list.FocusNode(last);
}

// The rows of each code in code order, as one query per code would give them, fetched a few hundred codes
// at a time.
void addCodeRows(TSQLiteDatabase& db, TWorkList& list, const CodeSet& codes) {
  // SQLite limits the parameters of one statement, so this must stay below that limit. 1200 codes
  // make batches of 500, 500 and 200, with the names starting again at :c0 in each. Every batch
  // that adds a line moves the focus, so the last such batch decides it.
  constexpr size_t kBatch = 500;
  auto it = codes.begin();
  while (it != codes.end()) {
    std::string in;
    for (size_t i = 0; i < kBatch && it != codes.end(); ++i, ++it) {
      const std::string name = ":c" + std::to_string(i);
      db.AddParamText(name, *it);
      in += (i ? "," : "") + name;
    }
    addRows(db, list, "SELECT * FROM geocache WHERE id IN (" + in + ") ORDER BY id, key");
  }
}

// The codes of the rows of keyTable's box, each turned into its code by codeTable's key.
void addBoxCodes(TSQLiteDatabase& db, const std::string& keyTable, const std::string& codeTable,
                 long double x, long double y, CodeSet& codes) {
  std::vector<int64_t> keys;
  // 1/448 is about 0.00223 degrees, so x = 14.5 searches from about 14.49777 to 14.50223. An index
  // entry counts when it lies wholly inside the box, edges included.
  db.AddParamFloat(":minx", static_cast<double>(x - kSearchBox));
  db.AddParamFloat(":maxx", static_cast<double>(x + kSearchBox));
  db.AddParamFloat(":miny", static_cast<double>(y - kSearchBox));
  db.AddParamFloat(":maxy", static_cast<double>(y + kSearchBox));
  auto tab = db.GetTable("SELECT key FROM " + keyTable +
                         " WHERE  minx>=:minx AND maxx<=:maxx AND miny>=:miny AND maxy<=:maxy");
  while (!tab->Eof()) {
    keys.push_back(tab->FieldAsInteger(0));
    tab->Next();
  }
  // The keys are copied out and the result is released before the queries per key start.
  tab.reset();
  for (int64_t key : keys) {
    db.AddParamInt(":key", key);
    // In the waypoint table, id is the code of the parent cache, so a waypoint hit brings in its
    // cache.
    addCodes(db, "SELECT id FROM " + codeTable + " WHERE key=:key", codes);
  }
}

}  // namespace

void SearchDatabase(TSQLiteDatabase& db, TWorkList& list, TSearchKind kind, const std::string& text,
                    bool alsoWaypoints) {
  // The percent signs make LIKE match the text anywhere in the field, and an empty text matches
  // every non-null value. Accents are removed here because uncz does so on the column side.
  const std::string plain = "%" + AnsiToAscii(text) + "%";
  CodeSet codes;
  switch (kind) {
    case TSearchKind::ID:
      db.AddParamText(":id", "%" + text + "%");
      addRows(db, list, "SELECT * FROM geocache WHERE id LIKE :id");
      return;
    case TSearchKind::Author:
      db.AddParamText(":auth", plain);
      addRows(db, list, "SELECT * FROM geocache WHERE uncz(author) like :auth");
      return;
    case TSearchKind::Name:
      db.AddParamText(":name", plain);
      addCodes(db, "SELECT id FROM geocache WHERE (uncz(name) like :name)", codes);
      if (alsoWaypoints) {
        db.AddParamText(":name", plain);
        addCodes(db, "SELECT id FROM waypoint WHERE (uncz(name) like :name)", codes);
      }
      break;
    case TSearchKind::Coordinates: {
      long double x = 0, y = 0;
      // Text that cannot be read as a position ends the search with the list unchanged.
      if (!ParseWgsStr(text, x, y))
        return;
      addBoxCodes(db, "coord_index", "geocache", x, y, codes);
      if (alsoWaypoints)
        addBoxCodes(db, "wpt_coord_index", "waypoint", x, y, codes);
      break;
    }
    case TSearchKind::Listing:
      db.AddParamText(":value", plain);
      // The text is unpacked and stripped of accents inside the query, row by row, so this costs
      // far more than a search by name.
      addCodes(db, "SELECT id FROM geolist WHERE (uncz(unzlib(shortdesc)) like :value)", codes);
      db.AddParamText(":value", plain);
      addCodes(db, "SELECT id FROM geolist WHERE (uncz(unzlib(longdesc)) like :value)", codes);
      break;
    case TSearchKind::LogWriter:
      db.AddParamText(":x", plain);
      addCodes(db, "SELECT id FROM geolog WHERE (uncz(finder) like :x)", codes);
      break;
    case TSearchKind::LogText:
      db.AddParamText(":x", plain);
      addCodes(db, "SELECT id FROM geolog WHERE (uncz(unzlib(logtext)) like :x)", codes);
      break;
  }
  // With no codes collected, no query runs and the list stays as it is.
  addCodeRows(db, list, codes);
}

void AddSearchHistory(std::vector<std::string>& history, const std::string& text) {
  history.insert(history.begin(), text);
  // Twenty entries are left alone; the twenty-first cuts the list to 19, dropping the two oldest.
  // Repeated texts are kept as separate entries.
  if (history.size() > 20)
    history.resize(19);
}

}  // namespace hx
