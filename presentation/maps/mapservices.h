#pragma once

// The map-profile members of the listing services, as this library provides them. The profile dialog is a
// window: the GUI registers it, and until then "Edit" does nothing.

#include <functional>
#include <string>

namespace hx {

// Registers the map members over the listing services registered so far (which keep the other members).
void RegisterMapServices();
// The profile dialog for a profile id (empty: a new profile).
void SetMapDefDialog(std::function<void(const std::string& id)> dialog);

}  // namespace hx
