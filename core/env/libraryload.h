#pragma once

// A shared library loaded on its first use rather than by the program loader (where dlopen is there): the
// stand-ins of libcurl and libarchive bind their functions through it.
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

}  // namespace hx
