/*
 * Keeps two lookup tables in an in-memory SQLite database: countries with their states and ids,
 * and country names with their abbreviations. The loaders parse text files line by line and
 * replace a table's rows inside a savepoint; the lookups then add their named parameters to the
 * connection and run one query. The connection, the loaded flag and the cached fingerprint are
 * shared by the whole module and reset together when the database is created or freed. Two
 * functions at the end read the open cache database instead.
 */
#include "core/db/dbcountry.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/db/squdf.h"
#include "core/util/htmlentities.h"

namespace hx {
namespace {

std::unique_ptr<TSQLiteDatabase> gCountryDB;
// True only while countrystate has rows; countryname does not affect it. Without it the validity
// checks accept everything and the lists stay empty.
bool gLoaded = false;
std::optional<uint64_t> gFingerprint;  // of the tables as loaded; gone with every load

std::string trimSpaces(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  // Empty or all-space text ends here, so the search from the end below must find a character.
  // Only the space is trimmed; a tab stays.
  if (a == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(a, e - a + 1);
}

// The whole text must be a number that fits an int: "12" and "+12" give 12, while "", "12x" and an
// overflowing number give -1.
int parseId(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars does not accept a leading plus sign.
  if (b != e && *b == '+')
    ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e)
    return -1;
  return v;
}

// Text before the first "|" (the whole rest when there is none); rest keeps what follows.
std::string takeField(std::string& rest) {
  size_t p = rest.find('|');
  std::string field;
  if (p == std::string::npos) {
    field = rest;
    rest.clear();
  } else {
    field = rest.substr(0, p);
    // The separator goes too, so the next call starts at the following field.
    rest.erase(0, p + 1);
  }
  return field;
}

template <class F>
void forEachLine(const std::filesystem::path& file, F&& f) {
  // Read as binary with the carriage return removed below, so both kinds of line ending give the
  // same text on every platform. A file that cannot be opened yields no lines.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    f(line);
  }
}

void loadTab(TSQLiteDatabase& db, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return;
  forEachLine(file, [&](const std::string& line) {
    if (line.empty() || line[0] == '#')
      return;
    size_t tab = line.find('\t');
    // Without a tab, substr takes the whole line as the abbreviation and the name stays empty.
    // "DE", a tab and "Germany" give abbr "DE" and country "Germany".
    std::string abbr = trimSpaces(line.substr(0, tab));
    std::string name = tab == std::string::npos ? std::string() : trimSpaces(line.substr(tab + 1));
    db.AddParamText(":c", name);
    db.AddParamText(":a", abbr);
    db.ExecSQL("INSERT INTO countryname (country, abbr) VALUES (:c, :a)");
  });
}

}  // namespace

// "1|Germany|5|Hessen" gives countryid 1, country "Germany", stateid 5 and state "Hessen". The
// state is all that follows the third bar, untrimmed and with any further bars.
bool ParseCountryLine(const std::string& line, TCountryLine& out) {
  std::string rest = line;
  std::string cid = trimSpaces(takeField(rest));
  std::string country = trimSpaces(takeField(rest));
  std::string sid = trimSpaces(takeField(rest));
  // Compared as text before any conversion: a missing or non-numeric state id also parses to -1,
  // but such a line is kept. A skipped line leaves out untouched.
  if (sid == "-1")
    return false;
  out.countryid = parseId(cid);
  out.country = UTF8HTMLDecode(country);
  out.stateid = parseId(sid);
  out.state = UTF8HTMLDecode(rest);
  return true;
}

void CountryDBCreate() {
  if (gCountryDB)
    return;
  // Held locally until the schema is complete, so an exception leaves gCountryDB null and the next
  // call starts afresh.
  auto db = std::make_unique<TSQLiteDatabase>(":memory:");
  db->ExecSQL("PRAGMA auto_vacuum = 0");
  // SQLite fixes the encoding once the database has content, so this must come before the first
  // table.
  db->ExecSQL("PRAGMA encoding = \"UTF-8\"");
  db->ExecSQL("PRAGMA page_size = 4096");
  db->ExecSQL(
      "CREATE TABLE countrystate (key INTEGER PRIMARY KEY, country TEXT, countryid INTEGER DEFAULT 0,state "
      "TEXT,stateid INTEGER DEFAULT 0)");
  // Serves the exact state lookups; ValidState wraps the column in a function and cannot use it.
  db->ExecSQL("CREATE INDEX stateidx ON countrystate (state)");
  db->ExecSQL("CREATE TABLE countryname (key INTEGER PRIMARY KEY, country TEXT, abbr TEXT)");
  // Must be done on this very connection, since SQLite functions belong to a connection; UNCZ in
  // ValidState is not built into SQLite.
  RegisterUdf(db->DB());
  gCountryDB = std::move(db);
  gLoaded = false;
  gFingerprint.reset();
}

void CountryDBFree() {
  gCountryDB.reset();
  gLoaded = false;
  gFingerprint.reset();
}

uint64_t CountryDataFingerprint() {
  // Computed on first request and kept until a load, creation or free resets it, so repeated calls
  // do not read the tables again.
  if (!gFingerprint) {
    // FNV-1a over every row of both tables, fields apart: stable from one run and version to the next.
    uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&h](std::string_view s) {
      for (const char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
      // The byte 0xff does not occur in UTF-8, so it marks the field's end: without it "ab", "c"
      // would hash like "a", "bc".
      h = (h ^ 0xffu) * 0x100000001b3ULL;
    };
    if (gCountryDB) {
      // The order by key fixes the row sequence, which the hash depends on; the key itself is not
      // hashed.
      for (const char* sql : {"SELECT country, countryid, state, stateid FROM countrystate ORDER BY key",
                              "SELECT country, abbr FROM countryname ORDER BY key"}) {
        auto t = gCountryDB->GetTable(sql);
        for (; !t->Eof(); t->Next())
          for (unsigned i = 0; i < t->ColCount(); ++i)
            add(t->FieldAsView(i));
      }
    }
    gFingerprint = h;
  }
  return *gFingerprint;
}

TSQLiteDatabase& CountryDB() {
  CountryDBCreate();
  // The reference is valid until CountryDBFree, so callers fetch it anew rather than keep it.
  return *gCountryDB;
}

bool CountryTableLoaded() {
  return gLoaded;
}

void CountryLoad(const std::filesystem::path& fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec))
    return;
  TSQLiteDatabase& db = CountryDB();
  gFingerprint.reset();
  {
    // The delete and all inserts share one savepoint, released only after the last line has gone
    // in.
    TSavepointGuard sp(db, "countryload");
    db.ExecSQL("DELETE FROM countrystate");
    forEachLine(fileName, [&](const std::string& line) {
      TCountryLine l;
      if (!ParseCountryLine(line, l))
        return;
      db.AddParamText(":c", l.country);
      db.AddParamInt(":cid", l.countryid);
      db.AddParamText(":s", l.state);
      db.AddParamInt(":sid", l.stateid);
      db.ExecSQL("INSERT INTO countrystate (country, countryid, state, stateid) VALUES (:c, :cid, :s, :sid)");
    });
    sp.release();
  }
  // Taken from the rows really stored: a file without usable lines leaves the flag false, even if
  // an earlier load had set it.
  gLoaded = db.GetTableValue("SELECT count(*) FROM countrystate") > 0;
}

// Unlike CountryLoad, this empties the table even when the files are missing. Both files add to
// the same table, so an abbreviation found in both has two rows.
void CountryNameLoad(const std::filesystem::path& dataDir) {
  TSQLiteDatabase& db = CountryDB();
  gFingerprint.reset();
  TSavepointGuard sp(db, "countryload");
  db.ExecSQL("DELETE FROM countryname");
  loadTab(db, dataDir / "gsiso3166.tab");
  loadTab(db, dataDir / "iso3166.tab");
  sp.release();
}

// Exact match; for a state name that occurs in several countries, one of them is returned.
std::string GetCountry(const std::string& state) {
  if (!gLoaded)
    return {};
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", state);
  return db.GetTableString("SELECT country FROM countrystate WHERE state=:c LIMIT 1");
}

bool ValidCountry(const std::string& country) {
  // With no table to check against, no country can be called wrong.
  if (!gLoaded)
    return true;
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", country);
  return db.GetTableValue("SELECT count(*) FROM countrystate WHERE country=:c LIMIT 1") > 0;
}

bool ValidState(const std::string& state) {
  if (!gLoaded)
    return true;
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", state);
  // UNCZ is applied to both sides, so the stored and the given name are compared in the same form.
  return db.GetTableValue("SELECT count(*) FROM countrystate WHERE UNCZ(state)=UNCZ(:c) LIMIT 1") > 0;
}

void GetCountryList(std::vector<std::string>& list) {
  list.clear();
  if (!gLoaded)
    return;
  CountryDB().GetTableStrings("SELECT DISTINCT country FROM countrystate", list);
}

void GetStateList(const std::string& country, std::vector<std::string>& list) {
  list.clear();
  if (!gLoaded)
    return;
  TSQLiteDatabase& db = CountryDB();
  if (country.empty()) {
    db.GetTableStrings("SELECT state FROM countrystate", list);
  } else {
    db.AddParamText(":c", country);
    db.GetTableStrings("SELECT state FROM countrystate WHERE country=:c", list);
  }
}

// The id lookups do not check gLoaded: CountryDB creates the tables when needed, so the query at
// worst runs on an empty one.
int GetCountryID(const std::string& value) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", value);
  return static_cast<int>(db.GetTableValue("SELECT DISTINCT countryid FROM countrystate WHERE country=:c"));
}

int GetStateID(const std::string& value) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", value);
  return static_cast<int>(db.GetTableValue("SELECT DISTINCT stateid FROM countrystate WHERE state=:c"));
}

std::string GetCountryByID(int id) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamInt(":c", id);
  return db.GetTableString("SELECT DISTINCT country FROM countrystate WHERE countryid=:c");
}

// The id is matched without its country, so the answer is definite only if state ids are unique
// across countries.
std::string GetStateByID(int id) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamInt(":c", id);
  return db.GetTableString("SELECT DISTINCT state FROM countrystate WHERE stateid=:c");
}

// Reads countryname, so it depends on CountryNameLoad and works without CountryLoad.
std::string GetCountryName(const std::string& abbr) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", abbr);
  return db.GetTableString("SELECT country FROM countryname WHERE abbr=:c LIMIT 1");
}

std::string GetCountryAbbr(const std::string& country) {
  TSQLiteDatabase& db = CountryDB();
  db.AddParamText(":c", country);
  return db.GetTableString("SELECT abbr FROM countryname WHERE country=:c LIMIT 1");
}

void GetDBCountryList(std::vector<std::string>& list) {
  list.clear();
  // With no cache open the list comes back empty rather than with old entries.
  if (!CacheDB)
    return;
  CacheDB->GetTableStrings("SELECT DISTINCT country FROM geocache ORDER BY country", list);
}

void GetDBStateList(const std::string& country, std::vector<std::string>& list) {
  list.clear();
  if (!CacheDB)
    return;
  // An empty country means the states of all countries, each name once, unlike GetStateList.
  if (country.empty()) {
    CacheDB->GetTableStrings("SELECT DISTINCT state FROM geocache ORDER BY state", list);
  } else {
    CacheDB->AddParamText(":c", country);
    CacheDB->GetTableStrings("SELECT DISTINCT state FROM geocache WHERE country=:c ORDER BY state", list);
  }
}

}  // namespace hx
