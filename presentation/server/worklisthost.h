#pragma once

// The server's view of the main window's working list: look-ups under the list's index lock, changes on the
// GUI thread (the server calls them through RunOnGuiThread).

#include "presentation/server/serverhost.h"

namespace hx {

class TWorkList;

class TWorkListHost : public IServerHost {
 public:
  explicit TWorkListHost(TWorkList& list) : list_(list) {}
  void WithList(const std::function<void(const IListLookup&)>& fn) override;
  void AddorFocusID(const std::string& code) override;
  void DelID(const std::string& code) override;
  // The API login's callback goes to the import services' login.
  bool OAuthHandOver(const std::string& target) override;

 private:
  TWorkList& list_;
};

}  // namespace hx
