#pragma once

// The open cache database as every record module reaches it.

namespace hx {

class TSQLiteDatabase;

// The open cache database; throws std::logic_error when none is open.
TSQLiteDatabase& GeoDB();

}  // namespace hx
