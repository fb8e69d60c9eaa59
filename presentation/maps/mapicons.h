#pragma once

// The marker pictures and provider logos (PNG) built into the program.

#include <string_view>

namespace hx {

// The picture of that resource name ("tilorafinalPng", "googlelogoPng", ...); empty when unknown.
std::string_view MapResource(std::string_view name);
// The server's marker icon for a name's first letter ("tiloragreenPng" for any other).
std::string_view IcoResourceForLetter(char letter);
// A listing map's waypoint marker by type letter ("tilorapointPng" for any other).
std::string_view WptIconForLetter(char letter);

}  // namespace hx
