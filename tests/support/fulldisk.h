#pragma once

// A full disk for the length of a scope: no file of the process grows beyond a few bytes, as when the disk
// fills up during a write. The old content of a file written in place is gone once the write begins, so a
// writer that must keep the old version whole shows here whether it does.

#include <sys/resource.h>

#include <csignal>

namespace hx::test {

class ScopedFullDisk {
 public:
  explicit ScopedFullDisk(rlim_t bytes = 4) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit fails with EFBIG instead of ending the process.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  ScopedFullDisk(const ScopedFullDisk&) = delete;
  ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
};

}  // namespace hx::test
