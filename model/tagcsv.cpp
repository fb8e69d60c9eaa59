/*
 * Moves the tags of one category between the database and CSV text, keeping the text handling
 * apart from file and database access. Export runs a query, formats its rows into one byte string
 * and replaces the file with it in one go. Import reads the whole file first, parses it into rows
 * and adds those with a valid code through a single reused TGeo.
 */
#include "model/tagcsv.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& p, std::error_code ec = {}) {
  // Without a code from the caller the exception carries the general io_error.
  throw fs::filesystem_error(what, p, ec ? ec : std::make_error_code(std::errc::io_error));
}

// A value in double quotes loses them and its doubled quotes; a text that is not wholly quoted stays as it
// is.
std::string Dequote(const std::string& s) {
  if (s.size() < 2 || s.front() != '"')
    return s;
  std::string out;
  // Starts behind the opening quote. "a ""b""" in the file becomes a "b", while "ab with no
  // closing quote comes back unchanged, its quote included.
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '"') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '"') {
      out += '"';
      ++i;
    } else {
      return out;  // the closing quote; anything after it is not part of the value
    }
  }
  return s;  // no closing quote
}

}  // namespace

std::string FormatTagCsv(const std::vector<TTagCsvRow>& rows) {
  std::string out(kBom);
  for (const TTagCsvRow& r : rows) {
    out += r.code;
    out += ";\"";
    for (char c : r.value) {
      if (c == '"')
        out += '"';
      out += c;
    }
    out += "\"\r\n";
  }
  return out;
}

std::vector<TTagCsvRow> ParseTagCsv(std::string_view bytes) {
  // On input shorter than the mark, substr yields what there is, so the comparison just fails.
  if (bytes.substr(0, kBom.size()) == kBom)
    bytes.remove_prefix(kBom.size());
  std::vector<TTagCsvRow> rows;
  for (const std::string& line : SplitLines(std::string(bytes))) {
    const size_t semi = line.find(';');
    if (semi == std::string::npos)
      continue;
    // Only the first semicolon separates, so GC1; "a;b" gives GC1 and a;b. Trimming comes before
    // Dequote, which looks for the quote at the very front; spaces inside the quotes therefore
    // survive.
    rows.push_back({Trim(std::string_view(line).substr(0, semi)),
                    Dequote(Trim(std::string_view(line).substr(semi + 1)))});
  }
  return rows;
}

void ExportTagCategory(TSQLiteDatabase& db, int64_t categoryKey, const std::string& file) {
  std::vector<TTagCsvRow> rows;
  db.ParamsClear();
  db.AddParamInt(":catkey", categoryKey);
  auto tab = db.GetTable(
      "SELECT geotag.id AS id, geotagvalue.value AS val FROM geotag, geotagvalue, geotagcategory WHERE "
      "(geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key) AND "
      "(geotagcategory.key=:catkey) ORDER BY geotag.id, geotagvalue.value COLLATE NOCASE");
  for (; !tab->Eof(); tab->Next())
    rows.push_back({tab->FieldAsString(0), tab->FieldAsString(1)});
  const std::string bytes = FormatTagCsv(rows);
  // A failed write never leaves half a file.
  if (!ReplaceFileContent(fs::path(file), bytes))
    ThrowFileError("cannot write tag file", file);
}

int ImportTagCategory(const std::string& category, const std::string& file) {
  std::ifstream in(fs::path(file), std::ios::binary);
  if (!in)
    ThrowFileError("cannot open tag file", file);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    ThrowFileError("cannot read tag file", file);
  // Opened only after the file has been read in full, so an unreadable file throws before the
  // database is touched.
  TReleaseGuard t(GeoDB(), "TagImport");
  int taken = 0;
  TGeo geo;
  for (const TTagCsvRow& r : ParseTagCsv(bytes)) {
    if (!IsvalidID(r.code))
      continue;
    geo.SetID(r.code);
    geo.TagAdd(category, r.value);
    // Counts accepted lines, not new tags: a line repeated in the file counts twice.
    ++taken;
  }
  return taken;
}

}  // namespace hx
