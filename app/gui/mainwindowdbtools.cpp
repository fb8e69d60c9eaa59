// The main window's database tools, database statistics and offline mirror actions.

#include <QAction>

#include "app/gui/dbstatform.h"
#include "app/gui/dbtoolform.h"
#include "app/gui/mainwindow.h"
#include "app/gui/offlinerun.h"
#include "core/base/listingservices.h"
#include "core/base/messages.h"
#include "gui/guiutil.h"

namespace hx {

namespace {

// The listing services with the offline mirror of this window's list; the rest as registered before.
class TOfflineServices : public QObject, public IListingServices {
 public:
  // Parented to the window, so Qt deletes it with the window. It doesn't own the wrapped services,
  // which must outlive it because the destructor may register them again.
  TOfflineServices(TMainForm& form, IListingServices& others)
      : QObject(&form), form_(form), others_(others) {}
  ~TOfflineServices() override {
    // Puts the earlier services back only while this object is still the registered one; a
    // replacement set later stays. form_ is left alone here, since the window may already be
    // partly destroyed when it deletes its children.
    if (ServiceSlot<IListingServices>::current == this)
      SetService<IListingServices>(&others_);
  }

  // Goes through the action, so a call from elsewhere runs the same handler as the menu, with this
  // window's list.
  void GenOffline() override { form_.action(QStringLiteral("OfflinePda"))->trigger(); }
  void GenHtmlListing(std::vector<std::string>& list, TGeo& geo) override {
    others_.GenHtmlListing(list, geo);
  }
  void ConvertHXfile(std::vector<std::string>& list, const std::string& prefix) override {
    others_.ConvertHXfile(list, prefix);
  }
  std::string UTF8HTMLDecode(const std::string& value) override { return others_.UTF8HTMLDecode(value); }
  void DbImgClearID(const std::string& code) override { others_.DbImgClearID(code); }
  std::string ImageExifRemove(const std::string& bytes) override { return others_.ImageExifRemove(bytes); }
  void GetMapFiles(std::vector<std::string>& list) override { others_.GetMapFiles(list); }
  void SetMapFiles(const std::vector<std::string>& list) override { others_.SetMapFiles(list); }
  void EditMapFile(const std::string& id) override { others_.EditMapFile(id); }
  void MapFileDel(const std::string& id) override { others_.MapFileDel(id); }
  void GenLFDef(const std::string& fileName) override { others_.GenLFDef(fileName); }

 private:
  TMainForm& form_;
  IListingServices& others_;
};

}  // namespace

void TMainForm::installDbToolActions() {
  // Created once and kept, so that the pickers and the list name keep what the user set.
  runAction(action(QStringLiteral("DbTools")), [this] {
    // The empty name matches by type alone, and the search skips dialogs nested deeper in other
    // children.
    auto* form = findChild<TDbToolForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
      form = new TDbToolForm(this);
    // The title comes from the form, so the form is created even in an unattended run that never
    // shows it.
    if (!NotShownUnattended(ss(form->windowTitle())))
      form->exec();
  });
  runAction(action(QStringLiteral("DbChart")), [this] {
    auto* form = findChild<TDBStatForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
      form = new TDBStatForm(this);
    if (!NotShownUnattended(ss(form->windowTitle())))
      form->exec();
  });
  runAction(action(QStringLiteral("OfflinePda")), [this] { GenOffline(*list_, TabBusy, this); });
  // The argument is evaluated first, so the wrapper holds the services registered until now and
  // not itself.
  SetService<IListingServices>(new TOfflineServices(*this, ListingServices()));
}

}  // namespace hx
