#pragma once

// The API client's part of the import services: registered above the file import's, it answers the API's
// members and hands every other call on to the registration below it. What the script routines import is
// counted in the statistics given at registration (the result window's).

#include <memory>

#include "core/base/importservices.h"

namespace hx {

class TGCliveServices;
class TInfoStats;

class TGCliveRegistration {
 public:
  explicit TGCliveRegistration(TInfoStats& info);
  ~TGCliveRegistration();
  TGCliveRegistration(const TGCliveRegistration&) = delete;
  TGCliveRegistration& operator=(const TGCliveRegistration&) = delete;

 private:
  std::unique_ptr<TGCliveServices> service_;
  ScopedService<IImportServices> scope_;
};

// The "/oauth" hand-over: when a login runs and its state occurs in the target, the login ends with it.
bool GCliveOAuthHandOver(const std::string& target);

}  // namespace hx
