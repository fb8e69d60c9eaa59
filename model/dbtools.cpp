/*
 * Counts, archives and removes old rows of a cache database by date and place, and reads the dates
 * for the charts. A scope becomes SQL in two halves that must agree: a condition builder writes
 * the placeholders and queueScope supplies their values. The public operations count first and
 * pass that count with their statements to runOperation, which asks, collects the list, runs the
 * statements and writes the file before keeping the work.
 */
#include "model/dbtools.h"

#include <memory>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"

namespace hx {

namespace {

// The statements' condition: the parameters are always queued, the text names only those in use.
std::string cacheCondition(const TDbToolScope& s) {
  // The comparison is strict, so a cache updated on the cut-off date itself stays. Status 2 is
  // what ArchiveOlderCaches sets, so rows it has archived are not picked again. With a country but
  // no state, the finished text names :dt and :c.
  std::string c = "(dtupdate < :dt) AND (cachestatus <> 2)";
  if (!s.country.empty())
    c += " AND (country = :c)";
  if (!s.state.empty())
    c += " AND (state = :s)";
  return c;
}

std::string waypointCondition(const TDbToolScope& s) {
  // The columns carry their table's name because both joined tables have an id and a dtupdate, and
  // a bare name would be ambiguous.
  std::string c =
      "(waypoint.dtupdate < :dt) AND ((waypoint.flag & 1)=1) AND (waypoint.wpttype <> 'Final Location') AND "
      "(geocache.cachestatus <> 2)";
  if (!s.country.empty())
    c += " AND (geocache.country = :c)";
  if (!s.state.empty())
    c += " AND (geocache.state = :s)";
  return c;
}

// An inner join: a waypoint whose id has no geocache row is neither counted nor removed.
const char* const kWaypointJoin = "waypoint INNER JOIN geocache ON (waypoint.id = geocache.id)";

void queueScope(TSQLiteDatabase& db, const TDbToolScope& s) {
  db.ParamsClear();
  db.AddParamText(":dt", s.dt);
  // The same tests as in the condition builders, so a value is queued just when its placeholder is
  // in the text. Change them together.
  if (!s.country.empty())
    db.AddParamText(":c", s.country);
  if (!s.state.empty())
    db.AddParamText(":s", s.state);
}

// The codes of the caches the archive condition names, one a line as working-list files hold them.
std::string listText(TSQLiteDatabase& db, const TDbToolScope& s) {
  // Callers must run this before an archiving UPDATE, after which the condition no longer matches
  // the rows just archived.
  queueScope(db, s);
  std::unique_ptr<TSQLiteTable> t = db.GetTable("SELECT key, id FROM geocache WHERE " + cacheCondition(s));
  std::string text;
  while (!t->Eof()) {
    text += t->FieldAsString(1) + "\r\n";
    t->Next();
  }
  return text;
}

int64_t runOperation(TSQLiteDatabase& db, const TDbToolScope& s, const std::string& listFile,
                     const TDbToolConfirm& confirm, int64_t count,
                     const std::vector<std::string>& statements) {
  // Asked before the savepoint is opened, so no transaction of this function is held while the
  // user decides. The -1 tells a refusal from an operation that changed 0 rows.
  if (!confirm(count))
    return -1;
  TSavepointGuard sp(db, "dbtools");
  // Taken before the statements change what the condition names; written only once they all ran, and
  // before the work is kept: a list that cannot be written undoes the work.
  const std::string list = listFile.empty() ? std::string() : listText(db, s);
  int64_t changed = 0;
  for (const std::string& sql : statements) {
    // Queued afresh for each statement, since queueScope clears the parameters before filling
    // them.
    queueScope(db, s);
    db.ExecSQL(sql);
    // Overwritten on each pass, so the last statement's count is the result: for waypoints the
    // rows deleted from waypoint, not those from the coordinate index.
    changed = db.LastChangedRows();
  }
  if (!listFile.empty())
    StringToFile(list, listFile);
  sp.release();
  return changed;
}

}  // namespace

std::string DbToolListName(TDateTime date) {
  return "archive_" + geodate(date);
}

std::string DbToolListFile(const std::string& name) {
  if (!IsValidFileName(name) || name == "." || name == "..")
    throw EDbToolName(Format(_("Invalid name: %s"), {name}));
  return (std::filesystem::path(DataDir()) / (name + ".hxt")).string();
}

// A column name cannot be bound as a parameter, so it is joined into the text from a fixed choice;
// a word other than "state" means country.
std::vector<std::string> DbToolValues(TSQLiteDatabase& db, const std::string& column) {
  // The column is one of two fixed names, never a text from outside.
  const std::string col = column == "state" ? "state" : "country";
  std::vector<std::string> all, out;
  db.GetTableStrings("SELECT DISTINCT " + col + " FROM geocache", all);
  for (std::string& v : all)
    if (!v.empty())
      out.push_back(std::move(v));
  return out;
}

int64_t CountOlderCaches(TSQLiteDatabase& db, const TDbToolScope& scope) {
  queueScope(db, scope);
  return db.GetTableValue("SELECT count(*) from geocache WHERE " + cacheCondition(scope));
}

int64_t CountOlderWaypoints(TSQLiteDatabase& db, const TDbToolScope& scope) {
  queueScope(db, scope);
  return db.GetTableValue(std::string("SELECT count(waypoint.key) from ") + kWaypointJoin + " WHERE " +
                          waypointCondition(scope));
}

int64_t ArchiveOlderCaches(TSQLiteDatabase& db, const TDbToolScope& scope, const std::string& listFile,
                           const TDbToolConfirm& confirm) {
  // The count is worked out as an argument, so it is ready before runOperation asks for
  // confirmation.
  return runOperation(db, scope, listFile, confirm, CountOlderCaches(db, scope),
                      {"UPDATE geocache SET cachestatus=2 WHERE " + cacheCondition(scope)});
}

int64_t RemoveOlderWaypoints(TSQLiteDatabase& db, const TDbToolScope& scope, const std::string& listFile,
                             const TDbToolConfirm& confirm) {
  // SQLite's DELETE takes no join, so the rows are named through a subselect. It is evaluated anew
  // in each of the two statements.
  const std::string keys =
      std::string("(SELECT waypoint.key from ") + kWaypointJoin + " WHERE " + waypointCondition(scope) + ")";
  // The coordinate index first: its rows are found through the waypoints still there.
  return runOperation(
      db, scope, listFile, confirm, CountOlderWaypoints(db, scope),
      {"DELETE FROM wpt_coord_index WHERE key IN " + keys, "DELETE FROM waypoint WHERE key IN " + keys});
}

}  // namespace hx

namespace hx {

std::vector<TDateTime> DbStatFound(TSQLiteDatabase& db) {
  std::vector<TDateTime> out;
  // Sorting by time within a date keeps finds of one day in sequence, which the running count by
  // place relies on.
  auto t = db.GetTable(
      "SELECT dtfound, dtfoundtime FROM geocache WHERE dtfound > 0 ORDER BY dtfound, dtfoundtime");
  for (; !t->Eof(); t->Next())
    out.push_back(ReGeoDate(static_cast<int>(t->FieldAsInteger(0))) +
                  ReGeoTime(static_cast<int>(t->FieldAsInteger(1))));
  return out;
}

std::vector<TDateTime> DbStatPlaced(TSQLiteDatabase& db) {
  std::vector<TDateTime> out;
  // The strict bound drops 18991230 itself and anything below it, such as 0; a NULL fails the
  // comparison and is dropped too.
  auto t = db.GetTable("SELECT dthidden FROM geocache WHERE dthidden > 18991230 ORDER BY dthidden");
  for (; !t->Eof(); t->Next())
    out.push_back(ReGeoDate(static_cast<int>(t->FieldAsInteger(0))));
  return out;
}

}  // namespace hx
