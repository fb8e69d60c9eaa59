#pragma once

// Version texts and the environment, for packages, updates, the script pre-processor and scripts.

#include <string>
#include <string_view>

namespace hx {

// Splits a version part into its decimal digits (left in part, in their order) and its other characters.
void readver(std::string& part, std::string& suffix);
// True when ask is a newer version than cur: parts separated by "." compared as numbers, then by suffix
// ("1.10" > "1.9", "1.2b" > "1.2a" > "1.2", "1.0.1" > "1.0"). "-1" and "-1.0" stand for no version; nothing
// is newer than no version.
bool CompareVer(std::string_view ask, std::string_view cur);
// The text with its %NAME% references to environment variables expanded; unknown names stay as written.
std::string ExpandEnvir(std::string_view value);
// The value of an environment variable; empty when it does not exist.
std::string GetEnvir(std::string_view name);

}  // namespace hx
