#pragma once

// The transfer loop shared by the HTTP client and the FTP functions: one libcurl easy handle driven through a
// multi handle on the calling (GUI) thread, so the busy heartbeat runs every 200 ms, Cancel stops the
// transfer, and the read time-out is an inactivity limit rather than a limit on the whole transfer.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/busy.h"

namespace hx::net {

// Called every 200 ms while a transfer runs; true stops it (the user cancelled).
using HeartbeatHandler = std::function<bool()>;
// Socket activity for the network display; true stops the transfer.
using StatusHandler =
    std::function<bool(SocketReason reason, const std::string& value, int64_t expectedSize)>;

constexpr std::chrono::milliseconds kHeartbeatRate{200};

// libcurl's process-wide set-up, done once.
void CurlGlobalInit();

// Per-transfer state the callbacks see. Install() points the easy handle's write, header, progress and
// pre-request callbacks at it; the caller supplies where body bytes and header lines go.
class TransferState {
 public:
  std::function<bool(const char* data, size_t size)> onBody;  // false fails the transfer
  std::function<void(const std::string& line)> onHeaderLine;  // one line without CR LF
  HeartbeatHandler heartbeat;
  StatusHandler status;
  std::string hostPort;                          // shown while resolving and connecting
  std::function<int64_t()> expectedSize;         // total of the progress display; 0 unknown
  std::chrono::milliseconds inactivityLimit{0};  // 0 = none

  void Install(CURL* easy);
  // Runs the transfer to its end. Returns libcurl's result; CURLE_ABORTED_BY_CALLBACK after Cancel and
  // CURLE_OPERATION_TIMEDOUT after the inactivity limit.
  CURLcode Run(CURLM* multi, CURL* easy);

  bool stopped() const { return stopped_; }

 private:
  static size_t WriteCb(char* data, size_t size, size_t n, void* self);
  static size_t HeaderCb(char* data, size_t size, size_t n, void* self);
  static int ProgressCb(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow);
  static int PrereqCb(void* self, char* conn_primary_ip, char* conn_local_ip, int conn_primary_port,
                      int conn_local_port);
  bool report(SocketReason reason, const std::string& value);
  void touch() { lastActivity_ = std::chrono::steady_clock::now(); }

  bool stopped_ = false;
  bool connected_ = false;
  curl_off_t lastUp_ = -1, lastDown_ = -1;
  std::chrono::steady_clock::time_point lastActivity_{};
};

}  // namespace hx::net
