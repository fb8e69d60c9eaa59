#include "presentation/server/mapdata.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/util/hexdigit.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "presentation/maps/tilefetch.h"
#include "presentation/server/answerbuffer.h"
#include "presentation/server/coordwalk.h"
#include "presentation/server/mapdb.h"
#include "presentation/server/serverhost.h"

namespace hx {

namespace {

constexpr const char* kCrLf = "\r\n";

std::string text(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return p ? std::string(p, size_t(sqlite3_column_bytes(s, col))) : std::string();
}

// A column as a JSON number: integers as they are, other values read as numbers; empty or no number gives 0.
std::string number(sqlite3_stmt* s, int col) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(s, col));
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(s, col);
      return std::isfinite(v) ? fltostr(v) : "0";
    }
    case SQLITE_NULL:
      return "0";
    default: {
      const double v = strtofl(text(s, col));
      return std::isfinite(v) ? fltostr(v) : "0";
    }
  }
}

int64_t integer(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_INTEGER)
    return sqlite3_column_int64(s, col);
  const double v = strtofl(text(s, col));
  return std::isfinite(v) ? int64_t(v) : 0;
}

std::string quoted(const std::string& value) {
  return "\"" + EscapeJSON(value) + "\"";
}

// One object's members in order, written as the pages read them.
class Members {
 public:
  Members& num(const char* key, const std::string& value) { return add(key, value); }
  Members& str(const char* key, const std::string& value) { return add(key, quoted(value)); }
  std::string object() const { return "{ " + text_ + "}"; }
  const std::string& line() const { return text_; }

 private:
  Members& add(const char* key, const std::string& value) {
    if (!text_.empty())
      text_ += ", ";
    text_ += "\"";
    text_ += key;
    text_ += "\": ";
    text_ += value;
    return *this;
  }
  std::string text_;
};

struct ListNone : IListLookup {
  size_t CacheCount() const override { return 0; }
  bool HasCacheKey(int64_t) const override { return false; }
  bool HasWaypoint(const std::string&) const override { return false; }
};

void withList(const std::function<void(const IListLookup&)>& fn) {
  if (IServerHost* host = ServerHost())
    host->WithList(fn);
  else
    fn(ListNone());
}

struct BoxFilter {
  bool nop, noa, onlyl, nof, onlyf, noe, onlye;
  explicit BoxFilter(const std::string& words)
      : nop(has(words, "nop")),
        noa(has(words, "noa")),
        onlyl(has(words, "onlyl")),
        nof(has(words, "nof")),
        onlyf(has(words, "onlyf")),
        noe(has(words, "noe")),
        onlye(has(words, "onlye")) {}
  static bool has(const std::string& words, const char* w) { return words.find(w) != std::string::npos; }
  // The status, found date and type filters (for a waypoint those of its cache).
  bool hides(int64_t status, int64_t found, std::string_view type) const {
    const bool event = type.find("vent") != std::string::npos;
    return (nop && status < 2) || (noa && status >= 2) || (nof && found > 0) || (onlyf && found == 0) ||
           (noe && event) || (onlye && !event);
  }
};

// From this many rows on, a detail answer's parts are read side by side: its two halves (caches and
// waypoints), each of them cut in two from twice as many.
constexpr size_t kPartFrom = 1000;

const char* kArea = " minX>=?1 AND maxX<=?3 AND minY>=?2 AND maxY<=?4";

void bindArea(sqlite3_stmt* s, const double box[4]) {
  for (int i = 0; i < 4; ++i)
    sqlite3_bind_double(s, i + 1, box[i]);
}

// First 8 characters of SQLite's text of a stored position (its "%!.15g", as a real column reads as text);
// the full number where the cut would break an exponent.
std::string heatValue(double v) {
  char printed[40];
  sqlite3_snprintf(sizeof printed, printed, "%!.15g", v);
  std::string t = printed;
  if (t.find_first_of("eE") != std::string::npos)
    return std::isfinite(v) ? fltostr(v) : "0";
  if (t.size() > 8)
    t.resize(8);
  if (!t.empty() && t.back() == '.')
    t.pop_back();
  return t.empty() ? "0" : t;
}

// A stored text that number() would give back unchanged: an optional "-", an integer part without leading
// zeros, a fraction that ends in a non-zero digit, at least 0.1 and at most 15 significant digits (these read
// to a double and print back with the same digits in the general form, which takes no exponent there).
bool IsPlainDecimal(std::string_view t) {
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  const size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9')
    ++i;
  const size_t intLen = i - intStart;
  if (intLen == 0 || (intLen > 1 && t[intStart] == '0'))
    return false;
  const bool zeroInt = t[intStart] == '0';
  if (i == t.size())
    return !zeroInt && intLen <= 15;
  if (t[i] != '.')
    return false;
  const size_t fracStart = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9')
    ++i;
  const size_t fracLen = i - fracStart;
  if (i != t.size() || fracLen == 0 || t.back() == '0' || (zeroInt && t[fracStart] == '0'))
    return false;
  return (zeroInt ? 0 : intLen) + fracLen <= 15;
}

// heatValue() without SQLite printing the value, written at p: the value's exact decimal digits cut
// where the text would be cut (at most 8 characters); the end of what it wrote. Only for 1 <= |v| < 1e7 (no
// exponent there), and only where the digits between the cut and the 15th significant one are neither all 9
// nor all 0, so that rounding the 15th digit (or trailing zeros dropped) cannot reach the part that is kept.
// nullptr leaves the value to heatValue().
char* putHeat(char* p, double v) {
  const bool negative = v < 0;
  const double a = negative ? -v : v;
  if (!(a >= 1 && a < 1e7))
    return nullptr;
  const auto whole = static_cast<int64_t>(a);
  char digits[8];
  const auto r = std::to_chars(digits, digits + sizeof digits, whole);
  const int d = int(r.ptr - digits);
  // Fraction digits the 8 characters keep, and the fraction digits of 15 significant ones.
  const int keep = std::max(0, 7 - int(negative) - d), total = 15 - d;
  // The fraction in units of 2^-52, exactly: a value of at least 1 has no bit below that, and taking the
  // whole part off is exact. The kept digits are then the fraction times 10^keep, the digits after them up to
  // the 15th significant one what is left times 10^more, each one exact product in 128 bits (the x87 steps of
  // a long double were most of a large heat answer's time, a step per digit still a fifth of it).
  constexpr int kFractionBits = 52;
  constexpr uint64_t kOne = uint64_t(1) << kFractionBits;
  constexpr uint64_t kPow10[] = {1,           10,           100,           1000,           10000,
                                 100000,      1000000,      10000000,      100000000,      1000000000,
                                 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};
  const auto fraction = static_cast<uint64_t>((a - static_cast<double>(whole)) * static_cast<double>(kOne));
  using u128 = unsigned __int128;
  const u128 scaled = u128(fraction) * kPow10[keep];
  uint64_t kept = uint64_t(scaled >> kFractionBits);
  const uint64_t left = uint64_t(scaled) & (kOne - 1);
  const int more = total - keep;
  const auto after = uint64_t((u128(left) * kPow10[more]) >> kFractionBits);
  if (after == 0 || after == kPow10[more] - 1)  // all 0 or all 9: rounding or trimming could reach the cut
    return nullptr;
  if (negative)
    *p++ = '-';
  p = std::copy(digits, r.ptr, p);
  if (keep > 0) {
    // Two digits a step, from the last: a digit a step was a third of a heat line's time.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    *p = '.';
    int at = keep;
    for (; at >= 2; at -= 2, kept /= 100)
      std::copy_n(kPairs + 2 * (kept % 100), 2, p + at - 1);
    if (at == 1)
      p[1] = char('0' + kept);
    p += keep + 1;
  }
  return p;
}

// A decimal's fraction without its trailing zeros, and without the point when nothing is left of it
// ("17.389340" as "17.38934", "50.0" as "50"): what printing the number gives (coordinates are often stored
// with a fixed number of places).
std::string_view withoutTrailingZeros(std::string_view t) {
  if (t.find('.') == std::string_view::npos)
    return t;
  while (!t.empty() && t.back() == '0')
    t.remove_suffix(1);
  if (!t.empty() && t.back() == '.')
    t.remove_suffix(1);
  return t;
}

std::string_view view(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return p ? std::string_view(p, size_t(sqlite3_column_bytes(s, col))) : std::string_view();
}

// A box answer's lines, written straight into the answer: it lists up to 5000 caches and their waypoints, and
// a copy or a number conversion less per value is most of the handler's time.
class BoxWriter {
 public:
  explicit BoxWriter(std::string& out) : out_(out) {}
  void open() {
    out_ += first_ ? "  { " : ",\r\n  { ";
    first_ = false;
    member_ = false;
  }
  void close() { out_ += '}'; }
  void restart() { first_ = true; }
  void integer(const char* key, int64_t v) {
    name(key);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void flag(const char* key, bool v) {
    name(key);
    out_ += v ? '1' : '0';
  }
  // The same text as number() gives.
  void num(const char* key, sqlite3_stmt* s, int col) {
    name(key);
    if (sqlite3_column_type(s, col) == SQLITE_TEXT) {
      const std::string_view t = view(s, col);
      if (IsPlainDecimal(t) || IsPlainDecimal(withoutTrailingZeros(t))) {
        out_ += withoutTrailingZeros(t);
        return;
      }
    } else if (sqlite3_column_type(s, col) == SQLITE_INTEGER) {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(s, col));
      out_.append(buf, r.ptr);
      return;
    }
    out_ += number(s, col);
  }
  void str(const char* key, std::string_view v) {
    name(key);
    out_ += '"';
    if (v.find_first_of(kEscaped) == std::string_view::npos && !hasControl(v))
      out_ += v;
    else
      out_ += EscapeJSON(v);
    out_ += '"';
  }

 private:
  static constexpr std::string_view kEscaped{"\"\\/", 3};
  static bool hasControl(std::string_view v) {
    for (char c : v)
      if (static_cast<unsigned char>(c) < 0x20)
        return true;
    return false;
  }
  void name(const char* key) {
    if (member_)
      out_ += ", ";
    member_ = true;
    out_ += '"';
    out_ += key;
    out_ += "\": ";
  }
  std::string& out_;
  bool first_ = true, member_ = false;
};

// The keys of a coordinate index inside the box, in order.
bool keysInBox(TMapDb& db, const char* index, const double box[4], std::vector<int64_t>& keys) {
  TMapQuery q(db, std::string("SELECT key FROM ") + index + " WHERE" + kArea);
  if (!q)
    return false;
  bindArea(q.get(), box);
  while (sqlite3_step(q.get()) == SQLITE_ROW)
    keys.push_back(sqlite3_column_int64(q.get(), 0));
  std::sort(keys.begin(), keys.end());
  return true;
}

std::string jsonArray(const int64_t* begin, const int64_t* end) {
  std::string json(1, '[');
  char buf[24];
  for (const int64_t* k = begin; k != end; ++k) {
    if (k != begin)
      json += ',';
    json.append(buf, std::to_chars(buf, buf + sizeof buf, *k).ptr);
  }
  json += ']';
  return json;
}

// The rows of one half of a detail answer: the caches or the waypoints whose keys the coordinate index has
// inside the box, by key.
struct BoxRows {
  const char* index;   // the coordinate index
  const char* select;  // "SELECT ... FROM "
  const char* table;   // the table and its alias
  const char* alias;
  const char* join;  // what follows the table
};

// The statement of rows of the keys in the JSON array keys, which it walks in order: SQLite's own list of the
// keys of an "IN (SELECT ...)" cost more to build than the rows' look-ups themselves. Without keys (SQLite
// has no json_each), the statement with "IN" over the box.
bool openBoxRows(TMapDb& db, std::optional<TMapQuery>& q, const BoxRows& rows, const std::string* keys,
                 const double box[4]) {
  const std::string select = rows.select;
  if (keys) {
    q.emplace(db, select + "json_each(?1) j CROSS JOIN " + rows.table + " ON " + rows.alias +
                      ".key = j.value" + rows.join);
    if (!*q)
      return false;
    sqlite3_bind_text(q->get(), 1, keys->data(), int(keys->size()), SQLITE_STATIC);
    return true;
  }
  q.emplace(db, select + rows.table + rows.join + " WHERE " + rows.alias + ".key IN (SELECT key FROM " +
                    rows.index + " WHERE" + kArea + ") ORDER BY " + rows.alias + ".key");
  if (!*q)
    return false;
  bindArea(q->get(), box);
  return true;
}

bool hasJsonEach(TMapDb& db) {
  return TMapQuery(db, "SELECT value FROM json_each('[1]')").get() != nullptr;
}

// Runs fn on a connection of its own in another thread while the caller goes on; wait() joins it, and
// rethrows what it threw. An answer's parts are mostly SQLite's look-ups of single rows, which do not wait
// for each other.
class Beside {
 public:
  explicit Beside(std::function<bool(TMapDb&)> fn)
      : thread_([this, fn = std::move(fn)] {
          try {
            if (TMapDbLease db; db)
              ok_ = fn(*db);
          } catch (...) {
            failed_ = std::current_exception();
          }
        }) {}
  bool wait() {
    thread_.join();
    if (failed_)
      std::rethrow_exception(failed_);
    return ok_;
  }

 private:
  bool ok_ = false;
  std::exception_ptr failed_;
  std::jthread thread_;  // last: joined before the members it writes go, should the caller throw
};

// A cache's final waypoint is looked for until the first is found; a cache of several finals (or of many
// waypoints) costs no grouping of the joined rows.
const BoxRows kCacheRows = {
    "coord_index",
    "SELECT g.key, g.id, g.x, g.y, g.cachetype, g.cachestatus, g.userstatus, g.dtfound, "
    "EXISTS (SELECT 1 FROM waypoint w WHERE w.id = g.id AND substr(w.wpttype, 1, 5) = "
    "'Final' AND (CAST(w.x AS REAL) <> 0 OR CAST(w.y AS REAL) <> 0)) FROM ",
    "geocache g", "g", ""};

// The lines of the caches of keys (nullptr: of the box); false when a statement does not prepare.
bool cacheLines(TMapDb& db, std::string& body, const std::string* keys, const double box[4],
                const BoxFilter& filter, const IListLookup& list) {
  std::optional<TMapQuery> q;
  if (!openBoxRows(db, q, kCacheRows, keys, box))
    return false;
  sqlite3_stmt* const r = q->get();
  BoxWriter json(body);
  while (sqlite3_step(r) == SQLITE_ROW) {
    const int64_t key = sqlite3_column_int64(r, 0);
    const int64_t status = integer(r, 5);
    const bool listed = list.HasCacheKey(key);
    if (filter.onlyl && !listed)
      continue;
    const std::string_view type = view(r, 4);
    if (filter.hides(status, integer(r, 7), type))
      continue;
    json.open();
    json.integer("k", key);
    json.str("id", view(r, 1));
    json.num("x", r, 2);
    json.num("y", r, 3);
    json.str("t", type);
    json.integer("cs", status);
    json.num("us", r, 6);
    json.num("df", r, 7);
    json.flag("l", listed);
    json.flag("fi", sqlite3_column_int(r, 8) != 0);
    json.close();
  }
  return true;
}

// A waypoint's cache by its code: of several caches of one code the first the join finds (its rows follow
// each other), as grouping by the waypoint took it, without the grouping's cost.
const BoxRows kWptRows = {"wpt_coord_index",
                          "SELECT w.key, w.id, w.x, w.y, w.wpttype, w.flag, g.cachestatus, g.dtfound, "
                          "g.cachetype, w.prefixid FROM ",
                          "waypoint w", "w", " LEFT JOIN geocache g ON g.id = w.id"};

// The lines of the waypoints of keys (nullptr: of the box); false when a statement does not prepare.
bool wptLines(TMapDb& db, std::string& body, const std::string* keys, const double box[4],
              const BoxFilter& filter, const IListLookup& list) {
  std::optional<TMapQuery> q;
  if (!openBoxRows(db, q, kWptRows, keys, box))
    return false;
  sqlite3_stmt* const r = q->get();
  BoxWriter json(body);
  std::string code;
  int64_t lastKey = 0;
  bool any = false;
  while (sqlite3_step(r) == SQLITE_ROW) {
    const int64_t key = sqlite3_column_int64(r, 0);
    if (any && key == lastKey)
      continue;
    any = true;
    lastKey = key;
    const std::string_view id = view(r, 1);
    code.assign(view(r, 9));
    if (id.size() > 2)
      code += id.substr(2);
    const bool listed = list.HasWaypointRow(code, id, key);
    const int64_t status = integer(r, 6), found = integer(r, 7);
    if ((filter.onlyl && !listed) || filter.hides(status, found, view(r, 8)))
      continue;
    json.open();
    json.integer("k", key);
    json.str("id", id);
    json.num("x", r, 2);
    json.num("y", r, 3);
    json.str("t", view(r, 4));
    json.num("f", r, 5);
    json.integer("cs", status);
    json.flag("l", listed);
    json.integer("df", found);
    json.close();
  }
  return true;
}

using LinesFn = bool (*)(TMapDb&, std::string&, const std::string*, const double*, const BoxFilter&,
                         const IListLookup&);

// The lines of one half of a detail answer. A long list of keys is cut in two, the second part read beside
// the first; the parts' lines follow each other in the keys' order.
bool halfLines(TMapDb& db, std::string& lines, const BoxRows& rows, LinesFn fn, const double box[4],
               const BoxFilter& filter, const IListLookup& list) {
  if (!hasJsonEach(db))
    return fn(db, lines, nullptr, box, filter, list);
  std::vector<int64_t> keys;
  if (!keysInBox(db, rows.index, box, keys))
    return false;
  const size_t cut = keys.size() >= 2 * kPartFrom ? keys.size() / 2 : keys.size();
  const int64_t* k = keys.data();
  const std::string first = jsonArray(k, k + cut), second = jsonArray(k + cut, k + keys.size());
  if (cut == keys.size())
    return fn(db, lines, &first, box, filter, list);
  std::string more;
  Beside beside([&](TMapDb& other) { return fn(other, more, &second, box, filter, list); });
  const size_t before = lines.size();
  const bool ok = fn(db, lines, &first, box, filter, list);
  if (!beside.wait() || !ok)
    return false;
  if (lines.size() > before && !more.empty())
    lines += ",\r\n";
  lines += more;
  return true;
}

// The heat list's lines, one for each position given (with "onlyl" those of caches in the list).
class THeatLines final : public ICoordRows {
 public:
  THeatLines(std::string& lines, const BoxFilter& filter, const IListLookup& list)
      : lines_(lines), start_(lines.size()), filter_(filter), list_(list) {}

  void Row(int64_t key, double x, double y) override {
    ++rows_;
    if (filter_.onlyl && !list_.HasCacheKey(key))
      return;
    // A line is put together here and appended once: this runs for every cache of a large database.
    constexpr std::string_view kFirst = "  [", kNext = ",\r\n  [", kBetween = ", ";
    char line[32];  // ",\r\n  [", two values of at most 8 characters, ", " and "]"
    const std::string_view open = lines_.size() == start_ ? kFirst : kNext;
    char* p = std::copy(open.begin(), open.end(), line);
    p = put(line, p, x);
    p = std::copy(kBetween.begin(), kBetween.end(), p);
    p = put(line, p, y);
    *p++ = ']';
    lines_.append(line, p);
  }

  // The positions given, in the list or not.
  int64_t rows() const { return rows_; }

 private:
  // v written at p, where the line goes on; a value only SQLite's printing gives is appended after the line
  // so far, which then starts anew.
  char* put(char* line, char* p, double v) {
    if (char* end = putHeat(p, v))
      return end;
    lines_.append(line, p);
    lines_ += heatValue(v);
    return line;
  }

  std::string& lines_;
  const size_t start_;
  const BoxFilter& filter_;
  const IListLookup& list_;
  int64_t rows_ = 0;
};

// The parts of a heat list read side by side: a million caches' list took a sixth of a second on one thread.
constexpr size_t kHeatParts = 4;

// The heat list's lines of the area into lines; the positions read (in the list or not), or -1 when the
// statement does not prepare.
int64_t heatLines(TMapDb& db, std::string& lines, const double box[4], const BoxFilter& filter,
                  const IListLookup& list) {
  const size_t start = lines.size();
  {
    TCoordWalk walk(db.handle(), box, kHeatParts);
    if (walk.ok()) {
      std::vector<std::string> more(walk.parts() - 1);
      std::vector<int64_t> moreRows(more.size());
      std::vector<std::unique_ptr<Beside>> beside;
      for (size_t i = 0; i < more.size(); ++i)
        beside.push_back(std::make_unique<Beside>([&, i](TMapDb& other) {
          more[i] = TakeAnswerBuffer();
          THeatLines part(more[i], filter, list);
          const bool ok = walk.walkPart(i + 1, other.handle(), part);
          moreRows[i] = part.rows();
          return ok;
        }));
      THeatLines heat(lines, filter, list);
      bool ok = walk.walkPart(0, db.handle(), heat);
      int64_t rows = heat.rows();
      for (size_t i = 0; i < more.size(); ++i) {
        ok = beside[i]->wait() && ok;
        if (!more[i].empty()) {
          if (lines.size() > start)
            lines += ",\r\n";
          lines += more[i];
        }
        rows += moreRows[i];
        KeepAnswerBuffer(std::move(more[i]));
      }
      if (ok)
        return rows;
      lines.resize(start);
    }
  }
  // A tree the walk does not read.
  TMapQuery s(db, std::string("SELECT key, minX, minY FROM coord_index WHERE") + kArea);
  if (!s)
    return -1;
  bindArea(s.get(), box);
  THeatLines heat(lines, filter, list);
  while (sqlite3_step(s.get()) == SQLITE_ROW)
    heat.Row(sqlite3_column_int64(s.get(), 0), sqlite3_column_double(s.get(), 1),
             sqlite3_column_double(s.get(), 2));
  return heat.rows();
}

void boxAnswer(TMapDb& db, std::string& out, const double box[4], const BoxFilter& filter,
               const IListLookup& list) {
  int64_t limit = 5000, count = 0;
  if (filter.onlyl) {
    count = int64_t(list.CacheCount());
    limit = 15000;
  }
  // Without "onlyl" the count needs no pass of its own over a large area: a probe tells whether it is above
  // the limit, and the heat list's rows, one for each cache there, are the count.
  bool countHeat = false;
  if (count == 0 || count > limit) {
    const bool probe = !filter.onlyl;
    TMapQuery s(db, probe ? std::string("SELECT count(*) FROM (SELECT 1 FROM coord_index WHERE") + kArea +
                                " LIMIT " + std::to_string(limit + 1) + ")"
                          : std::string("SELECT count(*) FROM coord_index WHERE") + kArea);
    if (!s)
      return;
    bindArea(s.get(), box);
    count = sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
    countHeat = probe && count > limit;
  }
  std::string body;
  if (count > limit) {
    std::string lines = TakeAnswerBuffer();
    if (!countHeat)
      lines.reserve(size_t(count) * 26);
    const int64_t rows = heatLines(db, lines, box, filter, list);
    if (rows < 0)
      return;
    if (countHeat)
      count = rows;
    const std::string head = std::string("{") + kCrLf + " \"count\": " + std::to_string(count) + "," + kCrLf +
                             " \"heat\": [" + kCrLf;
    // The lines become the body where they lie: a second buffer of their size (24 MB for a million caches)
    // cost its page faults and copy on every answer.
    lines.insert(0, head);
    body = std::move(lines);
    body += kCrLf;
  } else {
    body.reserve(size_t(count) * 260 + 64);
    body += std::string("{") + kCrLf + " \"count\": " + std::to_string(count) + "," + kCrLf +
            " \"cache\": [" + kCrLf;
    // The waypoints' half of a large answer is read beside the caches' half. The list stays locked for both,
    // as the caller holds it until this returns.
    std::string wpts;
    bool cachesOk = false, wptsOk = false;
    if (size_t(count) >= kPartFrom) {
      Beside beside(
          [&](TMapDb& other) { return halfLines(other, wpts, kWptRows, wptLines, box, filter, list); });
      cachesOk = halfLines(db, body, kCacheRows, cacheLines, box, filter, list);
      wptsOk = beside.wait();
    } else {
      cachesOk = halfLines(db, body, kCacheRows, cacheLines, box, filter, list);
      wptsOk = halfLines(db, wpts, kWptRows, wptLines, box, filter, list);
    }
    if (!cachesOk || !wptsOk)
      return;
    body += std::string(kCrLf) + " ]," + kCrLf + " \"wpt\": [" + kCrLf;
    body += wpts;
    body += kCrLf;
  }
  body += std::string(" ]") + kCrLf + "}" + kCrLf;
  out = std::move(body);
}

// Runs a one-row query with the text parameter bound; fn gets the row, or nothing happens.
void oneRow(TMapDb& db, const std::string& sql, const std::string& param,
            const std::function<void(sqlite3_stmt*)>& fn) {
  TMapQuery s(db, sql);
  if (!s)
    return;
  sqlite3_bind_text(s.get(), 1, param.c_str(), int(param.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) == SQLITE_ROW)
    fn(s.get());
}

std::string wrapped(const std::string& line) {
  return std::string("{") + kCrLf + (line.empty() ? "" : " " + line + kCrLf) + "}" + kCrLf;
}

// The one-object answer of a row key: "{", the members of the row when there is one, "}".
void rowAnswer(std::string& out, const char* sql, const std::string& key,
               const std::function<void(sqlite3_stmt*, Members&)>& fill) {
  TMapDbLease db;
  if (!db)
    return;
  std::string line;
  oneRow(*db, sql, key, [&](sqlite3_stmt* r) {
    Members m;
    fill(r, m);
    line = m.line();
  });
  out = wrapped(line);
}

// The short link, for the codes of the service that has one.
void addUrl(Members& m, const std::string& id) {
  if (id.compare(0, 2, "GC") == 0)
    m.str("url", ShortLinkUrl(id));
}

void pointAnswer(std::string& out, const std::string& key, bool full) {
  rowAnswer(out,
            "SELECT g.id, g.dtfound, g.name, g.author, g.cachetype, g.cachesize, g.difficulty, g.terrain, "
            "g.cachestatus, g.dthidden, g.comment, l.hint FROM geocache g LEFT JOIN geolist l ON l.id = g.id "
            "WHERE g.key = ?1",
            key, [&](sqlite3_stmt* r, Members& m) {
              const std::string id = text(r, 0);
              m.str("id", id)
                  .str("df", text(r, 1))
                  .str("name", text(r, 2))
                  .str("author", text(r, 3))
                  .str("t", text(r, 4))
                  .str("cachesize", text(r, 5))
                  .str("diff", text(r, 6))
                  .str("terr", text(r, 7))
                  .num("cs", number(r, 8))
                  .num("dthidden", number(r, 9));
              if (full) {
                m.str("comment", text(r, 10)).str("hint", text(r, 11));
                addUrl(m, id);
              }
            });
}

void wptAnswer(std::string& out, const std::string& key, bool full) {
  rowAnswer(
      out,
      "SELECT w.id, w.name, w.prefixid, w.wpttype, w.cmt, w.comment, w.flag, g.name, g.cachestatus, "
      "g.author, g.dthidden, g.cachesize, g.difficulty, g.terrain FROM waypoint w LEFT JOIN geocache g ON "
      "g.id = w.id WHERE w.key = ?1",
      key, [&](sqlite3_stmt* r, Members& m) {
        const std::string id = text(r, 0);
        m.str("id", id).str("name", text(r, 1)).str("prefixid", text(r, 2)).str("t", text(r, 3));
        if (full)
          m.str("cachesize", text(r, 11)).str("diff", text(r, 12)).str("terr", text(r, 13));
        m.str("cmt", text(r, 4)).str("comment", text(r, 5)).str("flag", text(r, 6)).str("gcname", text(r, 7));
        // The short answer has the status before the author, the full one at its end.
        if (!full)
          m.num("cs", number(r, 8));
        m.str("author", text(r, 9)).str("dthidden", text(r, 10));
        if (full) {
          m.num("cs", number(r, 8));
          addUrl(m, id);
        }
      });
}

}  // namespace

void AjaxBox(std::string& out, const std::string& query) {
  out.clear();
  double box[4];  // south, west, north, east
  size_t pos = 0;
  for (double& v : box) {
    size_t comma = query.find(',', pos);
    std::string part = query.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const auto b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
    part = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
    v = strtofl(part);
    if (!std::isfinite(v))
      return;
    pos = comma == std::string::npos ? query.size() : comma + 1;
  }
  const BoxFilter filter(query.substr(std::min(pos, query.size())));
  TMapDbLease db;
  if (!db)
    return;
  // One state of the list for the whole answer: the count, the membership marks and "onlyl" agree.
  withList([&](const IListLookup& list) { boxAnswer(*db, out, box, filter, list); });
}

void AjaxPointInfo(std::string& out, const std::string& query) {
  out.clear();
  pointAnswer(out, query, false);
}

void AjaxPoint(std::string& out, const std::string& query) {
  out.clear();
  pointAnswer(out, query, true);
}

void AjaxWptInfo(std::string& out, const std::string& query) {
  out.clear();
  wptAnswer(out, query, false);
}

void AjaxWpt(std::string& out, const std::string& query) {
  out.clear();
  wptAnswer(out, query, true);
}

void AjaxSibling(std::string& out, const std::string& query) {
  out.clear();
  TMapDbLease db;
  if (!db)
    return;
  std::string body = std::string("{") + kCrLf + " \"cache\": ";
  std::string cache = "null";
  oneRow(*db,
         "SELECT g.key, g.id, g.x, g.y, g.cachetype, g.cachestatus, g.userstatus, g.dtfound, max(w.wpttype) "
         "FROM geocache g LEFT JOIN waypoint w ON w.id = g.id AND substr(w.wpttype, 1, 5) = 'Final' AND "
         "(CAST(w.x AS REAL) <> 0 OR CAST(w.y AS REAL) <> 0) WHERE g.id = ?1 GROUP BY g.key LIMIT 1",
         query, [&](sqlite3_stmt* r) {
           Members m;
           m.num("k", number(r, 0))
               .str("id", text(r, 1))
               .num("x", number(r, 2))
               .num("y", number(r, 3))
               .str("t", text(r, 4))
               .num("cs", number(r, 5))
               .num("us", number(r, 6))
               .num("df", number(r, 7))
               .num("l", "0")
               .num("fi", sqlite3_column_type(r, 8) == SQLITE_NULL ? "0" : "1");
           cache = m.object();
         });
  body += cache + "," + kCrLf + " \"wpt\": [" + kCrLf;
  TMapQuery s(*db,
              "SELECT w.key, w.id, w.x, w.y, w.wpttype, w.flag, g.cachestatus, g.dtfound FROM waypoint w "
              "LEFT JOIN geocache g ON g.id = w.id WHERE w.id = ?1 GROUP BY w.key ORDER BY w.prefixid");
  if (!s)
    return;
  sqlite3_bind_text(s.get(), 1, query.c_str(), int(query.size()), SQLITE_TRANSIENT);
  bool first = true;
  while (sqlite3_step(s.get()) == SQLITE_ROW) {
    sqlite3_stmt* r = s.get();
    Members m;
    m.num("k", number(r, 0))
        .str("id", text(r, 1))
        .num("x", number(r, 2))
        .num("y", number(r, 3))
        .str("t", text(r, 4))
        .num("f", number(r, 5))
        .num("cs", number(r, 6))
        .num("df", number(r, 7));
    if (!first)
      body += std::string(",") + kCrLf;
    first = false;
    body += "  " + m.object() + kCrLf;
  }
  body += std::string(" ]") + kCrLf + "}" + kCrLf;
  out = std::move(body);
}

void AjaxProxy(std::string& out, std::string& contentType, const std::string& url, const std::string& pin) {
  out.clear();
  contentType = "text/plain";
  TTileFetch fetch;
  std::string type;
  if (fetch.Get(url, GetReferer(url), out, &type, /*useProxySettings=*/true, pin))
    contentType = type.empty() ? "application/octet-stream" : type;
  else
    out.clear();
}

std::string GetReferer(const std::string& url) {
  std::string u = url;
  const auto b = u.find_first_not_of(" \t\r\n"), e = u.find_last_not_of(" \t\r\n");
  u = b == std::string::npos ? std::string() : u.substr(b, e - b + 1);
  const size_t sep = u.find("://");
  if (sep == std::string::npos)
    return std::string();
  const std::string protocol = u.substr(0, sep);
  std::string host = u.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const size_t at = host.find('@'); at != std::string::npos)
    host = host.substr(at + 1);
  if (const size_t dot = host.find('.'); dot != std::string::npos)
    host = host.substr(dot + 1);
  return protocol + "://" + host + "/";
}

std::string ShortLinkUrl(const std::string& code) {
  return "https://coord.info/" + code;
}

}  // namespace hx
