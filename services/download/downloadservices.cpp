/*
 * Puts the download library's own functions behind the program's service interfaces.
 * TDownloadServices answers the pocket query and analytics calls itself and hands the other import
 * calls to the service registered before it, which it finds through the scope object.
 * TDownloadRegistration owns the services and the scopes that register them, so its lifetime is
 * that of the registration.
 */
#include "services/download/downloadservices.h"

#include "services/download/analytics.h"
#include "services/download/pqdown.h"
#include "services/download/pqdownconfig.h"
#include "services/download/vercheck.h"

namespace hx {

// The members this library does not own go on to the registration before it.
class TDownloadServices : public IImportServices, public IDownloadServices {
 public:
  explicit TDownloadServices(TInfoStats& info) : info_(info) {}
  void setScope(const ScopedService<IImportServices>* scope) { scope_ = scope; }

  void ImportFile(const std::string& f) override { next().ImportFile(f); }
  void ImportDir(const std::string& d) override { next().ImportDir(d); }
  void BatchGPXImport(const std::string& d) override { next().BatchGPXImport(d); }
  void ImportInfoEnd() override { next().ImportInfoEnd(); }
  void MarkFile(const std::string& f, bool r) override { next().MarkFile(f, r); }
  // The hx:: prefix reaches the free function; without it the member would call itself.
  void PqDownSave(const TPqDownConfig& p) override { hx::PqDownSave(p); }
  void GCliveLoadIni() override { next().GCliveLoadIni(); }
  void GCliveSaveIni() override { next().GCliveSaveIni(); }
  bool GcLiveLogin() override { return next().GcLiveLogin(); }
  int GCliveRest(const std::string& m, const std::string& p, const std::string& b, std::string& a,
                 const std::string& t) override {
    return next().GCliveRest(m, p, b, a, t);
  }
  std::string GetFileVer() override { return next().GetFileVer(); }
  void AnalAppStart() override { hx::AnalAppStart(); }
  void AnalAppStop() override { hx::AnalAppStop(); }
  // Never fails towards the caller.
  void AnalEvent(const std::string& n, const std::string& t) override {
    try {
      hx::AnalEvent(n, t);
    } catch (...) {
    }
  }

  void DoDownPQimport() override { hx::DoDownPQimport(info_); }

 private:
  // Looked up at each call; until a scope is set, the default service answers.
  IImportServices& next() const { return scope_ ? scope_->previous() : DefaultService<IImportServices>(); }

  const ScopedService<IImportServices>* scope_ = nullptr;
  TInfoStats& info_;
};

TDownloadRegistration::TDownloadRegistration(TInfoStats& info)
    : service_(std::make_unique<TDownloadServices>(info)),
      importScope_(service_.get()),
      downloadScope_(service_.get()),
      versionCheck_(std::make_unique<TVersionCheck>()),
      versionScope_(versionCheck_.get()) {
  // The scope needs the service to register it and the service needs the scope to forward, so this
  // link is made last.
  service_->setScope(&importScope_);
}

// Defined here, where the types held by the unique pointers are complete. Members go in reverse
// order, so each scope ends before the service it registered.
TDownloadRegistration::~TDownloadRegistration() = default;

}  // namespace hx
