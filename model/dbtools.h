#pragma once

// The database tools: archive the caches not updated since a date and remove the imported waypoints not
// updated since a date, optionally only in one country and one state. Each operation is one transaction.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/util/dates.h"

namespace hx {

class TSQLiteDatabase;

// The limits every statement of the tools is run with; empty country or state: no restriction.
struct TDbToolScope {
  std::string dt;  // the cut-off date as its stored YYYYMMDD text
  std::string country, state;
};

// A list name that is no single plain file name; the message is the one the user sees.
class EDbToolName : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "archive_" + the date as yyyymmdd: a new date gives a new default name.
std::string DbToolListName(TDateTime date);
// DataDir/<name>.hxt; raises EDbToolName ("Invalid name: %s") unless the name is one plain file name.
std::string DbToolListFile(const std::string& name);
// The distinct non-empty values of geocache.country or geocache.state (column "country" or "state").
std::vector<std::string> DbToolValues(TSQLiteDatabase& db, const std::string& column);

int64_t CountOlderCaches(TSQLiteDatabase& db, const TDbToolScope& scope);
int64_t CountOlderWaypoints(TSQLiteDatabase& db, const TDbToolScope& scope);

// Asked with the count before anything changes; false leaves the database as it was.
using TDbToolConfirm = std::function<bool(int64_t count)>;

// Counts, asks, then in one transaction saves the caches to be archived to listFile (when not empty) and
// marks them archived. A list that cannot be written raises EFileError and nothing changes. Result: the rows
// archived, -1 when the user declined.
int64_t ArchiveOlderCaches(TSQLiteDatabase& db, const TDbToolScope& scope, const std::string& listFile,
                           const TDbToolConfirm& confirm);
// As above for the imported waypoints (never a final location, never of an archived cache); their
// coordinate-index rows go with them. The list holds the caches the archive condition names.
int64_t RemoveOlderWaypoints(TSQLiteDatabase& db, const TDbToolScope& scope, const std::string& listFile,
                             const TDbToolConfirm& confirm);

}  // namespace hx

namespace hx {

// The dates of the statistics charts, in the charts' order; each point's running count is its place + 1.
// Finds: date and time of every found cache. Placements: the placement date of every cache that has one.
std::vector<TDateTime> DbStatFound(TSQLiteDatabase& db);
std::vector<TDateTime> DbStatPlaced(TSQLiteDatabase& db);

}  // namespace hx
