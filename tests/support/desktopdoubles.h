#pragma once

// Doubles of what the program hands to the desktop or waits out: the browser and a deliberate pause. Each
// registers itself for its life.

#include <functional>
#include <string>
#include <vector>

#include "core/base/browser.h"
#include "core/base/services.h"
#include "core/base/wait.h"

namespace hx::test {

// Records each address it is asked to open (onOpen, when set, runs for each) and answers that it opened.
class RecordingBrowser : public IBrowser {
 public:
  RecordingBrowser() : scope_(this) {}
  bool BrowseURL(const std::string& url) override {
    opened.push_back(url);
    if (onOpen)
      onOpen(url);
    return true;
  }
  std::vector<std::string> opened;
  std::function<void(const std::string&)> onOpen;

 private:
  ScopedService<IBrowser> scope_;
};

// Notes each pause asked for and returns at once.
class RecordingWait : public IWait {
 public:
  RecordingWait() : scope_(this) {}
  void WaitSeconds(int s) override { seconds.push_back(s); }
  std::vector<int> seconds;

 private:
  ScopedService<IWait> scope_;
};

}  // namespace hx::test
