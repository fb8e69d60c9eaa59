// Window messages to the program's windows (scriptforms.h).

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <utility>

#include "scripting/gui/scriptforms.h"

namespace hx::scriptgui {

namespace {

const char* const kHandleProperty = "hxWindowHandle";
const char* const kHandlerName = "hxWindowMessages";

// Handles of controls inside windows: far above the small numbers offscreen windows get and the ids an X
// server hands out, so the two never meet.
std::int64_t nextControlHandle() {
  static std::atomic<std::int64_t> n{0x60000000};
  return ++n;
}

// Scripts pass handles as 32-bit integers.
bool sameHandle(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint32_t>(a) == static_cast<std::uint32_t>(b);
}

class HandlerHolder : public QObject {
 public:
  HandlerHolder(QWidget* owner, WindowMessageHandler h) : QObject(owner), handler(std::move(h)) {
    setObjectName(kHandlerName);
  }
  WindowMessageHandler handler;
};

QWidget* windowOf(std::int64_t handle) {
  if (handle == 0)
    return nullptr;
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->isWindow() ? sameHandle(static_cast<std::int64_t>(w->effectiveWinId()), handle)
                      : sameHandle(w->property(kHandleProperty).toLongLong(), handle))
      return w;
  }
  return nullptr;
}

std::int64_t deliver(QWidget* w, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
  if (auto* holder = w->findChild<HandlerHolder*>(kHandlerName, Qt::FindDirectChildrenOnly)) {
    const WindowMessageHandler handler = holder->handler;  // a handler may replace itself
    if (auto answer = handler(message, wParam, lParam))
      return *answer;
  }
  if (message == kWmClose && w->isWindow())
    w->close();
  return 0;
}

}  // namespace

std::int64_t WindowHandleOf(QWidget* w) {
  if (!w)
    return 0;
  // A window gets its system id here if it has none yet, as the platform makes a handle when asked for it.
  if (w->isWindow())
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(w->winId()));
  QVariant v = w->property(kHandleProperty);
  if (!v.isValid()) {
    v = QVariant::fromValue<qlonglong>(nextControlHandle());
    w->setProperty(kHandleProperty, v);
  }
  return v.toLongLong();
}

void SetWindowMessageHandler(QWidget* w, WindowMessageHandler handler) {
  if (auto* old = w->findChild<HandlerHolder*>(kHandlerName, Qt::FindDirectChildrenOnly))
    old->handler = std::move(handler);
  else
    new HandlerHolder(w, std::move(handler));
}

TWindowMessages& TWindowMessages::instance() {
  static TWindowMessages messages;
  return messages;
}

std::optional<std::int64_t> TWindowMessages::Send(std::int64_t window, std::uint32_t message,
                                                  std::int64_t wParam, std::int64_t lParam) {
  QWidget* w = windowOf(window);
  if (!w)
    return std::nullopt;
  return deliver(w, message, wParam, lParam);
}

bool TWindowMessages::Post(std::int64_t window, std::uint32_t message, std::int64_t wParam,
                           std::int64_t lParam) {
  QWidget* w = windowOf(window);
  if (!w)
    return false;
  // A window that is gone by then takes nothing.
  QTimer::singleShot(0, w, [target = QPointer<QWidget>(w), message, wParam, lParam] {
    if (target)
      fromQt([&] { deliver(target, message, wParam, lParam); });
  });
  return true;
}

}  // namespace hx::scriptgui
