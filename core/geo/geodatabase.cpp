#include "core/geo/geodatabase.h"

#include <stdexcept>

#include "core/db/geodb.h"

namespace hx {

TSQLiteDatabase& GeoDB() {
  if (!CacheDB)
    throw std::logic_error("no cache database is open");
  return *CacheDB;
}

}  // namespace hx
