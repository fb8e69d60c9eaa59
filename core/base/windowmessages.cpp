/*
 * Answers for a program without windows: Send gives nullopt, which stays distinct from a window's
 * answer of 0, and Post gives false.
 */
#include "core/base/windowmessages.h"

namespace hx {

template <>
IWindowMessages& DefaultService<IWindowMessages>() {
  class NoWindows : public IWindowMessages {
   public:
    std::optional<std::int64_t> Send(std::int64_t, std::uint32_t, std::int64_t, std::int64_t) override {
      return std::nullopt;
    }
    bool Post(std::int64_t, std::uint32_t, std::int64_t, std::int64_t) override { return false; }
  };
  static NoWindows instance;
  return instance;
}

}  // namespace hx
