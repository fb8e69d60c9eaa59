#pragma once

// The SQL functions of the cache database: uncz (accent-blind text), gdate (yyyymmdd -> yyyy-mm-dd),
// regexp (PCRE2, behind SQL's REGEXP operator), unzlib and dozlib (the stored compressed texts).

#include "core/db/sqlitewrap.h"

namespace hx {

// Registers the five functions on the connection; returns the result code of the last registration.
int RegisterUdf(TSQLiteDB db);

}  // namespace hx
