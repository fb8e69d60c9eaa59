#pragma once

// A shared library loaded on its first use rather than by the program loader (where dlopen is there): the
// stand-ins of libcurl and libarchive bind their functions through it.
#include <type_traits>

namespace hx {

class TLoadedLibrary {
 public:
  // Opens the library for good (its handles and strings may live until the program ends); when it cannot be
  // opened, says so on stderr with what is then impossible (withoutIt).
  TLoadedLibrary(const char* file, const char* withoutIt);
  // Points fn at the library's function of that name; a missing one is said on stderr.
  template <typename Fn>
  void bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(find(name));
  }
  // Whether the library was opened and every function bound.
  bool complete() const { return handle_ && complete_; }

 private:
  void* find(const char* name);

  const char* file_;
  void* handle_ = nullptr;
  bool complete_ = true;
};

// Inside the struct of a library's functions: a pointer for each function the X-macro LIST names, `loaded`,
// and bindAll. The struct names its library as kFile and what is impossible without it as kWithoutIt.
#define HX_LOADED_FUNCTIONS(LIST)           \
  LIST(HX_LOADED_FUNCTION_SLOT)             \
  bool loaded = false;                      \
  void bindAll(::hx::TLoadedLibrary& lib) { \
    LIST(HX_LOADED_FUNCTION_BIND)           \
  }
#define HX_LOADED_FUNCTION_SLOT(name) decltype(&::name) name = nullptr;
#define HX_LOADED_FUNCTION_BIND(name) lib.bind(name, #name);

// The library's functions, loaded once by whichever thread asks first; none (loaded false) when the library
// cannot be opened or lacks one of them.
template <typename Api>
const Api& LoadedApi() {
  static const Api api = [] {
    Api a;
    TLoadedLibrary lib(Api::kFile, Api::kWithoutIt);
    a.bindAll(lib);
    if (!lib.complete())
      return Api{};
    a.loaded = true;
    return a;
  }();
  return api;
}

// The library's function fn with the call's arguments; without the library, fail (nothing for a function
// without a result).
template <typename Api, typename Fn, typename R, typename... Args>
auto CallLoaded(Fn Api::*fn, R fail, Args... args) {
  const Api& a = LoadedApi<Api>();
  using Result = decltype((a.*fn)(args...));
  if constexpr (std::is_void_v<Result>) {
    (void)fail;
    if (a.loaded)
      (a.*fn)(args...);
  } else {
    if (!a.loaded)
      return static_cast<Result>(fail);
    return (a.*fn)(args...);
  }
}

}  // namespace hx
