/*
 * Adds five scalar functions to an SQLite connection: text conversion, date reshaping, regular
 * expression matching, and zlib packing and unpacking. RegisterUdf binds each SQL name to a
 * callback, which SQLite then calls once per evaluation. A callback reads its arguments as raw
 * bytes, does its work inside a wrapper that turns C++ exceptions into SQL errors, and sets the
 * result on the context. Only the pattern matcher keeps state between calls, and SQLite holds that
 * state with the running statement.
 */
#include "core/db/squdf.h"

#include "core/db/dbtext.h"
#include "core/util/crypto.h"
#include "core/util/textutil.h"

// Must stand before the include: it maps the generic pcre2_ names to the 8-bit library, so lengths
// and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sqlite3.h>

#include <string>

namespace hx {
namespace {

// An argument's bytes; NULL reads as empty.
std::string argBytes(sqlite3_value* v) {
  const void* p = sqlite3_value_type(v) == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
  // Asked for only after the blob or text call, because reading a number as text converts it and
  // changes the byte count.
  int n = sqlite3_value_bytes(v);
  if (!p || n <= 0)
    return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

void resultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, since the string dies when the callback
  // returns. An empty string gives an empty text, not NULL.
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// No C++ exception may cross into SQLite: every function body runs through this.
template <class F>
void guarded(sqlite3_context* ctx, F&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(ctx, "unexpected error in SQL function", -1);
  }
}

void fnUncz(sqlite3_context* ctx, int, sqlite3_value** argv) {
  guarded(ctx, [&] { resultText(ctx, UtfToAscii(dbtext::TrimBytes(argBytes(argv[0])))); });
}

void fnGdate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  guarded(ctx, [&] {
    std::string s = dbtext::TrimBytes(argBytes(argv[0]));
    // Only the byte length is tested, not for digits: "20240131" becomes "2024-01-31", while
    // "2024" passes through merely trimmed.
    if (s.size() == 8)
      s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
    resultText(ctx, s);
  });
}

struct CompiledPattern {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  ~CompiledPattern() {
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }
};

void freePattern(void* p) {
  delete static_cast<CompiledPattern*>(p);
}

// SQLite turns "x REGEXP y" into regexp(y, x), so argument 0 is the pattern and argument 1 the
// subject.
void fnRegexp(sqlite3_context* ctx, int, sqlite3_value** argv) {
  guarded(ctx, [&] {
    // The compiled pattern is kept with the statement while the pattern argument stays the same.
    auto* cp = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!cp) {
      std::string pattern = dbtext::TrimBytes(argBytes(argv[0]));
      int err = 0;
      PCRE2_SIZE offset = 0;
      // With no options set, matching is case-sensitive and works on bytes: a dot takes one byte
      // of a multi-byte UTF-8 letter unless the pattern itself switches UTF on.
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &err,
                                       &offset, nullptr);
      if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        std::string msg = "regexp: " + std::string(reinterpret_cast<const char*>(buf)) + " at offset " +
                          std::to_string(offset);
        sqlite3_result_error(ctx, msg.c_str(), -1);
        return;
      }
      auto owned = std::make_unique<CompiledPattern>();
      owned->code = code;
      owned->match = pcre2_match_data_create_from_pattern(code, nullptr);
      if (!owned->match)
        throw std::bad_alloc();
      cp = owned.release();
      // Ownership passes to SQLite here, which calls freePattern when it drops the entry; deleting
      // cp in this function would free it twice.
      sqlite3_set_auxdata(ctx, 0, cp, freePattern);
      // SQLite may have freed it at once; fetch it again to be sure it is still ours.
      cp = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
      if (!cp) {
        sqlite3_result_error(ctx, "regexp: out of memory", -1);
        return;
      }
    }
    std::string subject = dbtext::TrimBytes(argBytes(argv[1]));
    int rc = pcre2_match(cp->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         cp->match, nullptr);
    // The search is unanchored, so pattern "b" finds "abc" and yields 1.
    if (rc >= 0) {
      sqlite3_result_int(ctx, 1);
    } else if (rc == PCRE2_ERROR_NOMATCH) {
      sqlite3_result_int(ctx, 0);
    } else {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(rc, buf, sizeof buf);
      sqlite3_result_error(ctx, ("regexp: " + std::string(reinterpret_cast<const char*>(buf))).c_str(), -1);
    }
  });
}

void fnUnzlib(sqlite3_context* ctx, int, sqlite3_value** argv) {
  guarded(ctx, [&] {
    std::string out;
    try {
      out = zDecompress(argBytes(argv[0]));
    } catch (const std::bad_alloc&) {
      // Rethrown so that guarded reports memory exhaustion as such, not as bad input.
      throw;
    } catch (const std::exception&) {
      sqlite3_result_error(ctx, "unzlib: value is not a zlib stream", -1);
      return;
    }
    resultText(ctx, out);
  });
}

void fnDozlib(sqlite3_context* ctx, int, sqlite3_value** argv) {
  guarded(ctx, [&] { resultText(ctx, zCompress(argBytes(argv[0]))); });
}

}  // namespace

int RegisterUdf(TSQLiteDB db) {
  // Without SQLITE_DETERMINISTIC, SQLite refuses these functions in index expressions.
  const int flags = SQLITE_UTF8;
  sqlite3_create_function(db, "uncz", 1, flags, nullptr, fnUncz, nullptr, nullptr);
  sqlite3_create_function(db, "gdate", 1, flags, nullptr, fnGdate, nullptr, nullptr);
  sqlite3_create_function(db, "regexp", 2, flags, nullptr, fnRegexp, nullptr, nullptr);
  sqlite3_create_function(db, "unzlib", 1, flags, nullptr, fnUnzlib, nullptr, nullptr);
  return sqlite3_create_function(db, "dozlib", 1, flags, nullptr, fnDozlib, nullptr, nullptr);
}

}  // namespace hx
