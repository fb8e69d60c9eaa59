#pragma once

// Service interfaces: where a lower layer calls up into a layer that owns the service, it calls one of these.
// The owning layer registers its implementation at start-up; tests register recording doubles.

namespace hx {

}  // namespace hx
