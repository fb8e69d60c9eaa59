#pragma once

// Small helpers private to the database layer.

#include <string>

namespace hx::dbtext {

// Trims characters up to and including the space at both ends, as the stored texts are trimmed.
std::string TrimBytes(const std::string& s);

// The local calendar date of the program clock as "yyyymmdd".
std::string LocalDateText();

}  // namespace hx::dbtext
