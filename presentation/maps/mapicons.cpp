/*
 * Finds the built-in PNG pictures by resource name in a linear scan, and turns marker letters into
 * such names through one shared table with a separate fallback for each caller.
 */
#include "presentation/maps/mapicons.h"

#include <utility>

#include "presentation/maps/mapicons_data.h"

namespace hx {

std::string_view MapResource(std::string_view name) {
  for (const auto& r : kMapIconData)
    if (name == r.name)
      return std::string_view(reinterpret_cast<const char*>(r.data), r.size);
  // The views refer to the built-in bytes themselves, so no picture is copied.
  return {};
}

namespace {

// The match is case-sensitive: 'F' gives tilorafinalPng, 'f' gives other.
std::string_view byLetter(char letter, std::string_view other) {
  static const std::pair<char, std::string_view> table[] = {
      {'F', "tilorafinalPng"},     {'P', "tiloraparkingPng"}, {'Q', "tiloraquestionPng"},
      {'R', "tilorareferencePng"}, {'S', "tilorastagesPng"},  {'T', "tiloratrailheadPng"},
      {'V', "tiloravquestionPng"}, {'W', "tiloravstagesPng"},
  };
  for (const auto& [l, name] : table)
    if (l == letter)
      return name;
  return other;
}

}  // namespace

std::string_view IcoResourceForLetter(char letter) {
  return byLetter(letter, "tiloragreenPng");
}

std::string_view WptIconForLetter(char letter) {
  return byLetter(letter, "tilorapointPng");
}

}  // namespace hx
