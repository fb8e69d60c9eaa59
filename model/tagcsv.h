#pragma once

// The tag CSV file of one category: a UTF-8 byte-order mark, then one line per tag assignment ended by CR LF,
// the code, ";" and the value in double quotes (quotes inside doubled). The category itself is not in the
// file, so a category exported here can come back under another name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

class TSQLiteDatabase;

struct TTagCsvRow {
  std::string code;
  std::string value;
  bool operator==(const TTagCsvRow&) const = default;
};

// The file's bytes for rows in the order given.
std::string FormatTagCsv(const std::vector<TTagCsvRow>& rows);
// The rows of a file's bytes: a leading mark dropped, lines split at CR, LF or CR LF, each at its first ";";
// code and value trimmed, the value's quoting undone. Lines without ";" are skipped; codes are not checked.
std::vector<TTagCsvRow> ParseTagCsv(std::string_view bytes);

// Writes every assignment of the category (by key) to file, ordered by code, then by value without case; the
// file is replaced only once the new one is complete. Throws on a failed write.
void ExportTagCategory(TSQLiteDatabase& db, int64_t categoryKey, const std::string& file);
// Adds the file's tags under category to every valid point code it names (also codes the database lacks);
// the number of lines taken. Throws when the file cannot be read.
int ImportTagCategory(const std::string& category, const std::string& file);

}  // namespace hx
