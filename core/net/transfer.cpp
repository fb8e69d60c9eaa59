/*
 * Drives one libcurl easy handle through a multi handle in waits of at most 200 ms, so the
 * caller's heartbeat can run and stop the transfer. Install must come before Run; it ties the
 * static callbacks to a TransferState. Run resets the flags and loops until libcurl finishes, a
 * stop is requested or the connection stays idle too long. The callbacks pass data and status to
 * the caller's functions and note activity; stopped_ carries a stop request between them and Run,
 * and connected_ arms the idle limit.
 */
#include "core/net/transfer.h"

#include <algorithm>
#include <mutex>

namespace hx::net {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void TransferState::Install(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferState::WriteCb);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferState::HeaderCb);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferState::ProgressCb);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress callback only with this switched off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &TransferState::PrereqCb);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

// A stop is sticky: once a status handler has returned true, later reports return true as well,
// until Run starts again.
bool TransferState::report(SocketReason reason, const std::string& value) {
  if (status && status(reason, value, expectedSize ? expectedSize() : 0))
    stopped_ = true;
  return stopped_;
}

// The callbacks below are called from C; nothing may escape them.

size_t TransferState::WriteCb(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<TransferState*>(self);
  size_t bytes = size * n;
  try {
    t->touch();
    t->connected_ = true;
    // Returning a count other than the one received makes libcurl fail the transfer. A refusal by
    // onBody does not set stopped_.
    if (t->onBody && !t->onBody(data, bytes))
      return 0;
    if (t->report(SocketReason::Read, std::to_string(bytes)))
      return 0;
    return bytes;
  } catch (...) {
    return 0;
  }
}

size_t TransferState::HeaderCb(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<TransferState*>(self);
  size_t bytes = size * n;
  try {
    t->touch();
    t->connected_ = true;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (t->onHeaderLine)
      t->onHeaderLine(line);
    return t->stopped_ ? 0 : bytes;
  } catch (...) {
    return 0;
  }
}

int TransferState::ProgressCb(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<TransferState*>(self);
  // libcurl also calls this when nothing moves, so only a changed count is activity; otherwise the
  // idle limit would never expire.
  if (dlnow != t->lastDown_ || ulnow != t->lastUp_) {
    t->lastDown_ = dlnow;
    t->lastUp_ = ulnow;
    t->touch();
  }
  return t->stopped_ ? 1 : 0;
}

int TransferState::PrereqCb(void* self, char*, char*, int, int) {
  auto* t = static_cast<TransferState*>(self);
  try {
    t->touch();
    if (!t->connected_) {
      t->connected_ = true;
      t->report(SocketReason::Connect, t->hostPort);
    }
    return t->stopped_ ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  } catch (...) {
    return CURL_PREREQFUNC_ABORT;
  }
}

CURLcode TransferState::Run(CURLM* multi, CURL* easy) {
  using Clock = std::chrono::steady_clock;
  stopped_ = false;
  connected_ = false;
  // No real count is -1, so the first progress call registers as a change.
  lastUp_ = lastDown_ = -1;
  touch();
  // Reported before the handle is added, so a stop here has nothing to detach.
  if (report(SocketReason::ResolvingBegin, hostPort))
    return CURLE_ABORTED_BY_CALLBACK;

  if (curl_multi_add_handle(multi, easy) != CURLM_OK)
    return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  auto nextBeat = Clock::now() + kHeartbeatRate;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done)
      break;
    if (stopped_) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    auto now = Clock::now();
    if (now >= nextBeat) {
      nextBeat = now + kHeartbeatRate;
      if (heartbeat && heartbeat()) {
        stopped_ = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
    if (inactivityLimit.count() > 0 && connected_ && now - lastActivity_ > inactivityLimit) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextBeat - now);
    if (inactivityLimit.count() > 0 && connected_) {
      auto untilIdle =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastActivity_ + inactivityLimit - now);
      // The extra millisecond makes up for truncation, so the wait ends past the limit: with 80 ms
      // left until idle and the beat due in 150, it waits 81.
      wait = std::min(wait, untilIdle + std::chrono::milliseconds(1));
    }
    // At least 1 ms, so the loop does not spin.
    int ms = static_cast<int>(std::clamp<long long>(wait.count(), 1, kHeartbeatRate.count()));
    curl_multi_poll(multi, nullptr, 0, ms, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace hx::net
