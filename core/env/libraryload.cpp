/*
 * Opens a shared library in the constructor and looks its functions up by name, remembering a
 * missing one so that complete() can turn down the whole set.
 */
#include "core/env/libraryload.h"

#include <dlfcn.h>

#include <cstdio>

namespace hx {

TLoadedLibrary::TLoadedLibrary(const char* file, const char* withoutIt) : file_(file) {
  // RTLD_NOW brings out unresolved symbols here, not at some later call.
  handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    std::fprintf(stderr, "Harlix: %s cannot be loaded, %s: %s\n", file, withoutIt, why ? why : "");
  }
}

void* TLoadedLibrary::find(const char* name) {
  if (!handle_)
    return nullptr;
  void* fn = dlsym(handle_, name);
  if (!fn) {
    std::fprintf(stderr, "Harlix: %s is missing from %s\n", name, file_);
    complete_ = false;
  }
  return fn;
}

}  // namespace hx
