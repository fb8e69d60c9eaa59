#pragma once

// Field notes: the text file in which GPS devices and phone applications record visits, one line per visit
// (code, UTC time, log type, text). The caches named are created when missing, marked found and given the
// note's text.

#include <string>

namespace hx {

// The file's text as UTF-8: UTF-16 (little- or big-endian, told by the byte-order mark or a zero byte among
// the first two) and UTF-8 as they are, anything else as Windows-1252, so nothing stored is invalid UTF-8.
std::string FieldNotesText(const std::string& bytes);

// Imports one field-notes file inside the savepoint "importtxtfind". A failure to read or store is reported
// like any failed file (the lines stored before it stay); false then.
bool ImportTxtFind(const std::string& fileName);

}  // namespace hx
