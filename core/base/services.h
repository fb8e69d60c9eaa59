#pragma once

// Service interfaces: where a lower layer calls up into a layer that owns the service, it calls one of these.
// Each interface is declared once, in its own header of this folder; the owning layer registers its
// implementation at start-up (SetService), tests register recording doubles (ScopedService).
// An interface with a harmless default (identity, no-op) returns it while nothing is registered; one without
// throws ServiceMissing from each call until its owner registers. Each default is defined beside its
// interface, in the source of the interface's header.

#include <cassert>
#include <stdexcept>
#include <string>

namespace hx {

// A call reached a service whose owning layer has not registered it (a start-up order fault).
class ServiceMissing : public std::logic_error {
 public:
  explicit ServiceMissing(const std::string& what) : std::logic_error("service not registered: " + what) {}
};

template <class I>
struct ServiceSlot {
  static inline I* current = nullptr;
};

// The registered implementation, or the interface's default (DefaultService<I>()) when none is registered.
template <class I>
I& DefaultService();

template <class I>
I& Service() {
  I* s = ServiceSlot<I>::current;
  return s ? *s : DefaultService<I>();
}

template <class I>
void SetService(I* implementation) {
  ServiceSlot<I>::current = implementation;
}

// Registers an implementation for the life of the object and restores the previous one after. Scopes end in
// the reverse order of their start (checked), so the one before a scope outlives it and may be forwarded to.
template <class I>
class ScopedService {
 public:
  explicit ScopedService(I* implementation) : previous_(ServiceSlot<I>::current), mine_(implementation) {
    ServiceSlot<I>::current = implementation;
  }
  ~ScopedService() {
    assert(ServiceSlot<I>::current == mine_ && "service scopes end in the reverse order of their start");
    ServiceSlot<I>::current = previous_;
  }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

  // What was registered before this scope (or the interface's default).
  I& previous() const { return previous_ ? *previous_ : DefaultService<I>(); }

 private:
  I* previous_;
  I* mine_;
};

}  // namespace hx
