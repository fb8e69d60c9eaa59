#pragma once

// Service interfaces: where a lower layer calls up into a layer that owns the service, it calls one of these.
// Each interface is declared once, in its own header of this folder; the owning layer registers its
// implementation at start-up (SetService), tests register recording doubles (ScopedService).
// An interface with a harmless default (identity, no-op) returns it while nothing is registered; one without
// throws ServiceMissing from each call until its owner registers.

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

// Registers an implementation for the life of the object and restores the previous one after.
template <class I>
class ScopedService {
 public:
  explicit ScopedService(I* implementation) : previous_(ServiceSlot<I>::current) {
    ServiceSlot<I>::current = implementation;
  }
  ~ScopedService() { ServiceSlot<I>::current = previous_; }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  I* previous_;
};

}  // namespace hx
