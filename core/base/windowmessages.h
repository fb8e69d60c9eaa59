#pragma once

#include <cstdint>
#include <optional>

#include "core/base/services.h"

namespace hx {

// Window messages to the program's own windows, as scripts send and post them (PostMessage, SendMessage). A
// window is named by its handle: the number Harlix_HWND and the Handle of a script's control give.
class IWindowMessages {
 public:
  virtual ~IWindowMessages() = default;
  // Delivers the message now: the window's answer (0 for a message it does not handle); nullopt when no
  // window of the program has that handle.
  virtual std::optional<std::int64_t> Send(std::int64_t window, std::uint32_t message, std::int64_t wParam,
                                           std::int64_t lParam) = 0;
  // Queues the message for the window, delivered once the caller is back in the event loop; false when no
  // window of the program has that handle.
  virtual bool Post(std::int64_t window, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) = 0;
};

// Without windows every handle names none.
template <>
IWindowMessages& DefaultService<IWindowMessages>();

}  // namespace hx
