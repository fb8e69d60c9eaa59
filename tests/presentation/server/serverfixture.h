#pragma once

// What the server tests share: a data folder with a run key, a thread standing in for the GUI thread, a
// recording host, and a raw loopback client that shows the answer's head as sent.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/appstate.h"
#include "presentation/server/guicall.h"
#include "presentation/server/serverhost.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// Runs posted work in order on a thread of its own.
class FakeGuiThread {
 public:
  FakeGuiThread();
  ~FakeGuiThread();
  std::thread::id id() const { return thread_.get_id(); }
  // Work posted from now on waits until Release.
  void Hold();
  void Release();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false, held_ = false;
  std::thread thread_;
};

// A working list of fixed keys and waypoint codes; records the changes and the thread they ran on.
class RecordingHost : public IServerHost, public IListLookup {
 public:
  std::set<int64_t> keys;
  std::set<std::string> waypoints;
  // Waypoints kept by their cache's code and their key, without a line.
  std::set<std::pair<std::string, int64_t>> keptWaypoints;
  std::vector<std::string> calls;
  std::thread::id callThread;
  std::string oauthState;  // the running login's state; empty: none runs

  void WithList(const std::function<void(const IListLookup&)>& fn) override { fn(*this); }
  std::string addFailure;  // not empty: AddorFocusID fails with it
  void AddorFocusID(const std::string& code) override {
    if (!addFailure.empty())
      throw std::runtime_error(addFailure);
    record("add " + code);
  }
  void DelID(const std::string& code) override { record("del " + code); }
  bool OAuthHandOver(const std::string& target) override;

  size_t CacheCount() const override { return keys.size(); }
  bool HasCacheKey(int64_t key) const override { return keys.count(key) > 0; }
  bool HasWaypoint(const std::string& code) const override { return waypoints.count(code) > 0; }
  bool HasWaypointRow(const std::string& code, std::string_view parentCode, int64_t key) const override {
    return HasWaypoint(code) || keptWaypoints.count({std::string(parentCode), key}) > 0;
  }

 private:
  void record(const std::string& call) {
    calls.push_back(call);
    callThread = std::this_thread::get_id();
  }
};

// The data folder, run key, host and GUI thread of one test.
class ServerEnv {
 public:
  ServerEnv();
  ~ServerEnv();
  TempEnv env;
  FakeGuiThread gui;
  RecordingHost host;
  std::string key = "0A1B2C3D";
  std::string savedData, savedKey, savedProg, savedDb, savedLocal;
};

// One answer as it came over the wire.
struct RawAnswer {
  std::string statusLine;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool ok = false;
};

// A plain connection to 127.0.0.1:port that sends raw requests and reads answers with Content-Length.
class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawAnswer Ask(const std::string& request);
  // True when the server closed the connection (a read finds its end within a second).
  bool ClosedByServer();

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace hx::test
