#pragma once

// The map editor's point mode, as the coordinate entry reaches it. The map editor registers it; until then
// the entry's map button stays disabled (nothing is registered, no default).

#include "core/base/services.h"

namespace hx {

class IMapEditPoint {
 public:
  virtual ~IMapEditPoint() = default;
  // Shows the map at the position and lets the user move it; true and the new position on OK.
  virtual bool EditPoint(double& x, double& y) = 0;
};

inline IMapEditPoint* MapEditPoint() {
  return ServiceSlot<IMapEditPoint>::current;
}

}  // namespace hx
