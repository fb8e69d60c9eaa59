/*
 * Answers the import service calls that concern the Geocaching API and hands the rest to the
 * service registered below it. The API members are thin: they convert arguments, add the
 * statistics object given at registration where something is imported, and call the free functions
 * that do the work. Operations that must not inherit an earlier Cancel clear the stop mark first.
 * A TGCliveRegistration object keeps the service registered for as long as it lives.
 */
#include "services/gclive/gcliveservices.h"

#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "services/gclive/gclivebookmark.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gclivelogin.h"
#include "services/gclive/gclivelogs.h"
#include "services/gclive/gcliverest.h"
#include "services/gclive/gclivestore.h"

namespace hx {

class TGCliveServices : public IImportServices {
 public:
  explicit TGCliveServices(TInfoStats& info) : info_(info) {}
  void setScope(const ScopedService<IImportServices>* scope) { scope_ = scope; }

  void ImportFile(const std::string& f) override { next().ImportFile(f); }
  void ImportDir(const std::string& d) override { next().ImportDir(d); }
  void BatchGPXImport(const std::string& d) override { next().BatchGPXImport(d); }
  void ImportInfoEnd() override { next().ImportInfoEnd(); }
  void MarkFile(const std::string& f, bool r) override { next().MarkFile(f, r); }
  void PqDownSave(const TPqDownConfig& p) override { next().PqDownSave(p); }
  // The hx:: is needed here and below: inside the class the plain name finds the member, which
  // hides the free function.
  void GCliveLoadIni() override { hx::GCliveLoadIni(ConfigRec()); }
  void GCliveSaveIni() override { hx::GCliveSaveIni(ConfigRec()); }
  bool GcLiveLogin() override { return hx::GcLiveLogin(); }
  int GCliveRest(const std::string& m, const std::string& p, const std::string& b, std::string& a,
                 const std::string& t) override {
    // The free function takes mime before the answer, the interface after it. Body and mime are
    // both constant strings, so exchanging them would compile unnoticed.
    return hx::GCliveRest(m, p, b, t, a);
  }
  bool GCliveOAuthHandOver(const std::string& target) override { return hx::GCliveOAuthHandOver(target); }
  int GCliveRestPaged(const std::string& m, const std::string& p, const std::string& b, const std::string& t,
                      int pageSize, std::string& a) override {
    return hx::GCliveRestPaged(info_, m, p, b, t, pageSize, a);
  }
  int ZUZImportCachePaged(const std::string& query) override {
    // With the mark still set, each request of the import would answer -1 without being sent.
    GCliveClearWantStop();
    return hx::ZUZImportCachePaged(info_, query);
  }
  void GcLiveUpdateStatus(const std::string& codes) override {
    std::vector<std::string> list = SplitCodes(codes);
    ZUZUpdateStatus(list);
  }
  void GcLiveUpdateListing2(const std::string& codes, int mode) override {
    std::vector<std::string> list = SplitCodes(codes);
    ZUZUpdateListing2(info_, list, mode);
  }
  std::string GCLiveExistsGC(const std::string& codes) override {
    std::vector<std::string> list = SplitCodes(codes);
    // Works on the list in place; what it leaves there is joined into the answer.
    GCLexistsGC(list);
    return JoinCodes(list);
  }
  bool GcLiveUpdateUserType(double& homeLat, double& homeLon) override {
    // Cleared first, so a failed read answers 0/0 and not the home point of an earlier read.
    GCliveHomeLat = GCliveHomeLon = 0;
    const bool read = ZUZUpdateUserType() == 1;
    homeLat = GCliveHomeLat;
    homeLon = GCliveHomeLon;
    return read;
  }
  void GCLiveGetListing(const TGCLSearch& search) override { ZUZGetListing(info_, search); }
  // Each call from a script is an operation of its own: an earlier Cancel of the error dialog ends there.
  int GcLiveGetLogs(const std::string& id, int numlogs, bool stoponfound, bool refine) override {
    GCliveClearWantStop();
    return ZUZGetLogs(info_, id, numlogs, stoponfound, refine);
  }
  int GCLiveGetUserLogs(const std::string& user) override {
    GCliveClearWantStop();
    return ZUZGetUserLogs(info_, user);
  }
  int GCLiveUpdateUserLogs(const std::string& user) override {
    GCliveClearWantStop();
    return ZUZUpdateUserLogs(info_, user);
  }
  std::string GCLiveSelectBookmark() override { return ZUZSelectBookmark(); }
  std::string GCLiveGetBookmark(const std::string& guid) override {
    GCliveClearWantStop();
    return ZUZGetBookmark(info_, guid);
  }
  void GCLiveAddToBookmark(const std::string& ids, const std::string& guid) override {
    GCliveClearWantStop();
    ZUZAddToBookmarkList(ids, guid);
  }
  void GCLiveLoadBookmark(const std::string& guid) override {
    GCliveClearWantStop();
    ZUZLoadBookmark(info_, guid);
  }
  void GCLiveImportBookmark(const std::string& guid) override {
    GCliveClearWantStop();
    ZUZImportBookmark(info_, guid);
  }
  int GCliveCallDummy() override {
    MyErrorMessage(_("Sorry, Geocaching Live support is suspended! Use the new API instead."));
    return -1;
  }
  std::string GetFileVer() override { return next().GetFileVer(); }
  void AnalAppStart() override { next().AnalAppStart(); }
  void AnalAppStop() override { next().AnalAppStop(); }
  void AnalEvent(const std::string& n, const std::string& t) override { next().AnalEvent(n, t); }

 private:
  // Looked up on each call. Until setScope has run there is no scope to ask, and the default
  // service answers.
  IImportServices& next() const { return scope_ ? scope_->previous() : DefaultService<IImportServices>(); }
  // Points into the TGCliveRegistration that also owns this object, so neither outlives the other
  // in use.
  const ScopedService<IImportServices>* scope_ = nullptr;
  // Only a reference: the statistics must live longer than the registration.
  TInfoStats& info_;
};

// service_ is declared before scope_ and so is built first and destroyed last; the registration
// ends before the object it points to is deleted. Changing the order of the members would break
// that.
TGCliveRegistration::TGCliveRegistration(TInfoStats& info)
    : service_(std::make_unique<TGCliveServices>(info)), scope_(service_.get()) {
  // Done in the body because the two need each other: the scope is built from the service, and the
  // service can learn the scope only afterwards.
  service_->setScope(&scope_);
}

// Defined here, where TGCliveServices is a complete type; unique_ptr cannot delete it from the
// header, which only declares the class.
TGCliveRegistration::~TGCliveRegistration() = default;

bool GCliveOAuthHandOver(const std::string& target) {
  TGCliveLogin& flow = GCliveLoginFlow();
  // The state must match exactly; a near miss leaves the running login waiting for its own callback.
  if (flow.oauthbit.empty() || QueryParam(target, "state") != flow.oauthbit)
    return false;
  // The listener hears of a failed end as well. The function's own true says only that the target
  // belonged to the running login, not that the login succeeded.
  bool ok = flow.LoginEnd(target);
  if (flow.onEnd)
    flow.onEnd(ok);
  return true;
}

}  // namespace hx
