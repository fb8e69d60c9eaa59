#include "scripting/engine/library.h"

#include <stdexcept>

#include "scripting/engine/compiler_impl.h"

namespace pse {

Library::Library(std::string name) : name_(std::move(name)) {}
Library::~Library() = default;

void Library::dependsOn(const Library& other) { deps_.push_back(&other); }

void Library::addType(std::string name, std::string text) {
  if (frozen_) throw std::logic_error("library is frozen");
  types_.push_back({std::move(name), std::move(text)});
}

void Library::addRoutine(std::string decl, HostFn fn, void* user) {
  if (frozen_) throw std::logic_error("library is frozen");
  HostRoutine r;
  r.decl = std::move(decl);
  r.fn = fn;
  r.user = user;
  routines_.push_back(std::move(r));
}

void Library::addIntConstant(std::string name, std::string typeName, std::int64_t value) {
  consts_.push_back({std::move(name), std::move(typeName), 0, value, 0, {}});
}
void Library::addFloatConstant(std::string name, long double value) {
  consts_.push_back({std::move(name), "Extended", 1, 0, value, {}});
}
void Library::addStringConstant(std::string name, std::u16string value) {
  consts_.push_back({std::move(name), "string", 2, 0, 0, std::move(value)});
}

void Library::freeze() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_) return;
  for (const Library* d : deps_) d->freeze();
  auto syms = std::make_unique<Symbols>();
  CompilerImpl::parseLibrary(*this, *syms);
  symbols_ = std::move(syms);
  frozen_ = true;
}

const Library::Symbols& Library::symbols() const {
  freeze();
  return *symbols_;
}

}  // namespace pse
