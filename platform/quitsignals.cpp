/*
 * Carries a signal over to the event loop, where any code may run: onSignal writes to gPipe, the
 * notifier wakes on its read end, and readSignal empties it and calls onQuit_. The pipe is
 * file-wide because a signal handler is given no object.
 */
#include "platform/quitsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "core/util/assert.h"

namespace hx {
namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldTerm, gOldInt;

// Async-signal-safe: one write, errno kept for the code the signal interrupted.
void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TQuitSignals::TQuitSignals(std::function<void()> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
  // A failure here leaves notifier_ null, which tells the destructor there is nothing to undo.
  if (!HX_ASSERT(gPipe[0] < 0) || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::readSignal);
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, &gOldTerm);
  sigaction(SIGINT, &sa, &gOldInt);
}

TQuitSignals::~TQuitSignals() {
  if (!notifier_)
    return;
  // The old handlers return before the pipe closes, so onSignal is no longer installed when its
  // descriptor goes.
  sigaction(SIGTERM, &gOldTerm, nullptr);
  sigaction(SIGINT, &gOldInt, nullptr);
  delete notifier_;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TQuitSignals::readSignal() {
  char buf[64];
  while (::read(gPipe[0], buf, sizeof buf) > 0) {
  }
  if (onQuit_)
    onQuit_();
}

}  // namespace hx
