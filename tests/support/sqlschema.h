#pragma once
// What another program sees of a SQLite file's schema, read straight through SQLite: each table's columns
// (name, declared type, default, not-null, key), each index's uniqueness and columns, each trigger and view,
// and the file's pragmas. Two files compare equal when a program reading either one finds the same.

#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace hx::test {

class SqlFile {
 public:
  explicit SqlFile(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_close_v2(db_);
      throw std::runtime_error(path + ": " + msg);
    }
  }
  SqlFile(const SqlFile&) = delete;
  SqlFile& operator=(const SqlFile&) = delete;
  ~SqlFile() { sqlite3_close_v2(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(sql + ": " + msg);
    }
  }
  void exec(const std::vector<std::string>& statements) {
    for (const std::string& s : statements)
      exec(s);
  }

  // Every row, its columns joined by "|", NULL shown as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  std::string value(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "" : r.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Object ("table x", "index x", "trigger x", "view x", "pragma x") -> what a reader finds of it. Tables:
// type, then each column "name type default notnull pk"; virtual tables also their statement; indexes: the
// table, uniqueness and the columns in order; triggers and views: their statement.
inline std::map<std::string, std::string> DescribeSchema(SqlFile& f) {
  std::map<std::string, std::string> out;
  for (const char* p : {"user_version", "page_size", "auto_vacuum", "encoding"})
    out[std::string("pragma ") + p] = f.value(std::string("PRAGMA ") + p);
  for (const std::string& row : f.rows("SELECT type, name, tbl_name, ifnull(sql,'') FROM sqlite_master")) {
    const size_t a = row.find('|'), b = row.find('|', a + 1), c = row.find('|', b + 1);
    const std::string type = row.substr(0, a), name = row.substr(a + 1, b - a - 1),
                      table = row.substr(b + 1, c - b - 1), sql = row.substr(c + 1);
    std::string d;
    if (type == "table") {
      if (sql.rfind("CREATE VIRTUAL TABLE", 0) == 0)
        d = sql + "\n";
      for (const std::string& col : f.rows("SELECT name, type, ifnull(dflt_value,'NULL'), \"notnull\", pk "
                                           "FROM pragma_table_info('" +
                                           name + "')"))
        d += col + "\n";
    } else if (type == "index") {
      d = "on " + table + " unique=" +
          f.value("SELECT \"unique\" FROM pragma_index_list('" + table + "') WHERE name='" + name + "'") +
          ":";
      for (const std::string& col :
           f.rows("SELECT ifnull(name,'<expr>') FROM pragma_index_info('" + name + "') ORDER BY seqno"))
        d += " " + col;
    } else {
      d = sql;
    }
    out[type + " " + name] = d;
  }
  return out;
}

// The differences of the actual file from the expected one, one line each. An object only the actual file has
// is a difference unless `allowedExtra` names it (by exact name, or by a prefix ending in "*").
inline std::vector<std::string> SchemaDifferences(const std::map<std::string, std::string>& expected,
                                                  const std::map<std::string, std::string>& actual,
                                                  const std::set<std::string>& allowedExtra = {}) {
  auto allowed = [&](const std::string& object) {
    for (const std::string& a : allowedExtra) {
      if (a == object)
        return true;
      if (!a.empty() && a.back() == '*' && object.rfind(a.substr(0, a.size() - 1), 0) == 0)
        return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (const auto& [object, want] : expected) {
    auto it = actual.find(object);
    if (it == actual.end())
      out.push_back("missing " + object);
    else if (it->second != want)
      out.push_back("differs " + object + ":\n  expected: " + want + "\n  actual:   " + it->second);
  }
  for (const auto& [object, have] : actual)
    if (!expected.count(object) && !allowed(object))
      out.push_back("extra " + object + ": " + have);
  return out;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

}  // namespace hx::test
