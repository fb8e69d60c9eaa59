/*
 * Puts the program's global state on a temporary footing for the Geocaching tests and restores it
 * afterwards. The fixture redirects the program directories, the configuration, the login window
 * and the shared login flow, and writes a harlixboot.ini that names the fake service. When a login
 * is needed, BrowserLoginWindow plays the user: it starts the flow, fetches the authorize address
 * and passes the redirect back to the flow.
 */
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/net/http.h"
#include "services/gclive/gclivelogin.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/fakegclive.h"
#include "tests/support/desktopdoubles.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// Stands in for the embedded browser: opens the authorize address and hands a redirect to the callback to
// the flow before it would be loaded.
class BrowserLoginWindow : public IGCliveLoginWindow {
 public:
  int shown = 0;
  std::string authorizeUrl;
  bool Login() override {
    ++shown;
    TGCliveLogin& flow = GCliveLoginFlow();
    authorizeUrl = flow.StartLogin();
    if (authorizeUrl.empty())
      return false;
    // libcurl, not httplib's client: that one decodes the Location value.
    THttpClient browser;
    // The redirect itself is wanted here, not the page behind it. A sign-in form answered with
    // 200, as with authStays, makes the login fail.
    if (!browser.httpMethod("GET", authorizeUrl) || browser.resultCode / 100 != 3)
      return false;
    std::string location;
    // Both spellings are ten characters long with the colon and space, hence substr(10). If there
    // are several such headers, the last one counts.
    for (const std::string& h : browser.resultHeaders)
      if (h.rfind("Location: ", 0) == 0 || h.rfind("location: ", 0) == 0)
        location = h.substr(10);
    while (!location.empty() && (location.back() == '\r' || location.back() == '\n'))
      location.pop_back();
    return flow.IsCallback(location) && flow.LoginEnd(location);
  }
};

class GCliveFixture {
 public:
  // cfg is declared before cfgScope_, so it exists when its address is taken and outlives the
  // scope.
  GCliveFixture() : cfgScope_(&cfg) {
    cfg.proxyena = 0;
    cfg.gclivedebug = true;
    // The destructor restores by index, so this order must match the one used there.
    saved_ = {ProgDir(), DataDir(), LocalDataDir()};
    ProgDir() = env.path("prog/").string();
    DataDir() = env.path("data").string();
    LocalDataDir() = env.path("local").string();
    std::filesystem::create_directories(DataDir());
    std::filesystem::create_directories(LocalDataDir());
    fake.writeBootIni(ProgDir());
    SetGCliveLoginWindow(&window);
    GCliveClearWantStop();
    TGCliveLogin& flow = GCliveLoginFlow();
    // The flow is one shared object; a fresh value keeps a login begun in an earlier test out of
    // this one.
    flow = TGCliveLogin();
  }
  ~GCliveFixture() {
    // The window is a member of this fixture, so the global pointer must be cleared before it is
    // destroyed.
    SetGCliveLoginWindow(nullptr);
    SetGcliveErrorDialog(nullptr);
    GCliveClearWantStop();
    GCliveLoginFlow() = TGCliveLogin();
    ProgDir() = saved_[0];
    DataDir() = saved_[1];
    LocalDataDir() = saved_[2];
  }

  TempEnv env;
  ClearedProxyEnv proxyEnv;
  TConfigRec cfg;
  RecordingBusy busy;
  RecordingMessages messages;
  FakeGCLive fake;
  BrowserLoginWindow window;
  RecordingWait wait;
  // What the operations report, in place of the result window's statistics.
  TInfoStats info;
  // An alias for the recorded seconds; it must stay declared after wait, which it refers to.
  std::vector<int>& waited = wait.seconds;

 private:
  ScopedConfigRec cfgScope_;
  std::vector<std::string> saved_;
};

}  // namespace hx::test
