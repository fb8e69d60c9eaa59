// The main window's data-download, version and tools actions.

#include <QAction>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/gui/mainwindow.h"
#include "app/gui/plugins.h"
#include "app/gui/points/coordframe.h"
#include "app/gui/statusbar.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "gui/guiutil.h"
#include "model/worklist.h"
#include "scripting/gui/pluginmanagerform.h"
#include "scripting/plugins/installunit.h"
#include "services/download/analytics.h"
#include "services/download/pqdown.h"
#include "services/download/pqdownconfig.h"
#include "services/download/vercheck.h"
#include "services/download/webupdate.h"
#include "services/gui/gctoolform.h"
#include "services/import/importinfo.h"

namespace hx {
namespace {

// What "Download data and Import" would work on: a profile of the open database that is switched on, or a
// file already waiting in the pq folder.
bool anythingToDownload() {
  std::vector<std::string> names;
  GetPqDownList(names);
  for (const std::string& name : names) {
    TPqDownConfig p;
    PqDownLoad(name, p);
    if (p.enabled && isDbName(p.database))
      return true;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::path(DataDir()) / "pq", ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      return true;
  return false;
}

// The program's own version check: a valid answer becomes HXWebVer and posts the update notice; the result is
// the new-version text when the offered version is newer.
std::string GetWebVersion(TMainForm& form) {
  const std::string web = FetchWebVersion();
  if (web.empty())
    return {};
  form.HXWebVer = web;
  form.BaloonFlag = false;
  QMetaObject::invokeMethod(&form, &TMainForm::WMUpdateNotice, Qt::QueuedConnection);
  return WebVersionNotice(web, GetFileVer());
}

void UpdateCheckExecute(TMainForm& form) {
  auto* plugins = dynamic_cast<TMainPlugins*>(&Service<IMainPlugins>());
  QString text;
  {
    IBusy& busy = Busy();
    busy.BusyCaption(_("Checking updates..."));
    busy.BusyKind("");
    busy.BusyValue("");
    BusyScope scope;
    if (plugins) {
      plugins->manager().FillPlugList();
      plugins->manager().CheckUpdateGUI();
    }
    GetWebVersion(form);
    text = form.GetUpdateText();
  }
  if (text.isEmpty())
    MyShowMessage(_("There are no updates available."));
  else if (plugins)
    plugins->PlugManActionExecute();  // after the busy state: the manager's buttons start their own
  else
    MyShowMessage(ss(text));
}

void DoUpdateActionExecute(TMainForm& form) {
  if (GetWebVersion(form).empty()) {
    MyShowMessage(_("You have a current version of the Harlix."));
    return;
  }
  // Downloaded code comes over https only, after the user saw where from.
  const std::string address = UpdateAddress();
  if (address.empty()) {
    MyErrorMessage(_("Unable to download Harlix update!"));
    return;
  }
  if (MyConfirmMessage(std::string(_("Do you want to download and install the current version of Harlix?")) +
                       "\n" + _(" (Warning: This Harlix session will be closed during the update process!)") +
                       "\n" + address) != mrYes)
    return;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Harlix update"));
  busy.BusyKind(_("Downloading Harlix update..."));
  busy.BusyValue("");
  {
    BusyScope scope;
    StartHarlixUpdate(DownloadHarlixUpdate(address));
  }
  // The installer replaces this program: it ends as the user closes it, the settings written.
  QTimer::singleShot(1000, &form, [&form] { form.close(); });
}

// The program's coordinate frame as a point of the tools window: any of its buttons may have set a position.
class FrameCoordEntry : public ICoordEntry {
 public:
  explicit FrameCoordEntry(const QString& title) : frame_(new TCoordFrame) {
    frame_->setTitle(title);
    for (QPushButton* b : frame_->findChildren<QPushButton*>())
      QObject::connect(b, &QPushButton::clicked, frame_, [this] {
        if (onSet)
          onSet();
      });
  }
  QWidget* widget() override { return frame_; }
  void setCoord(const std::string& lat, const std::string& lon) override {
    frame_->CoordX = lat;
    frame_->CoordY = lon;
    frame_->UpdateCoords();
  }
  std::string lat() const override { return frame_->CoordX; }
  std::string lon() const override { return frame_->CoordY; }

 private:
  TCoordFrame* frame_;
};

// A new tools window on the focused line's position ("0", "0" without one), owned by the desktop.
void GCToolActionExecute(TMainForm& form) {
  auto* tools =
      new TGCToolForm([](const QString& title) { return std::make_unique<FrameCoordEntry>(title); });
  std::string lat = "0", lon = "0";
  if (const TListNode* node = form.WorkList().FocusedNode()) {
    lat = fltostr(static_cast<double>(static_cast<long double>(node->rec.x)));
    lon = fltostr(static_cast<double>(static_cast<long double>(node->rec.y)));
  }
  tools->SetCoord(lat, lon);
  tools->show();
}

}  // namespace

void TMainForm::installDownloadActions() {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    SetAnalyticsScreen(screen->size().width(), screen->size().height());
  runAction(action(QStringLiteral("DownPQimport")), [this] {
    // With nothing to run the result window would stay empty, and the user would not learn why.
    if (!anythingToDownload()) {
      MyShowMessage(
          _("No data download profile is set up for this database yet. Add one in Settings, page \"Getting "
            "data\", under \"Data download profiles\"."));
      return;
    }
    DownPQimportExecute(InfoForm(), [this] { UpdateStatus(); });
  });
  for (const char* name : {"UpdateCheck", "DoUpdateAction", "GCToolAction"})
    action(QString::fromLatin1(name))->setEnabled(true);
  runAction(action(QStringLiteral("UpdateCheck")), [this] { UpdateCheckExecute(*this); });
  runAction(action(QStringLiteral("DoUpdateAction")), [this] { DoUpdateActionExecute(*this); });
  runAction(action(QStringLiteral("GCToolAction")), [this] { GCToolActionExecute(*this); });
  PluginVersions = [] {
    std::vector<TPluginVersion> out;
    for (const TPackageVersion& p : PackageVersionsSnapshot())
      out.push_back({p.name, p.installed, p.web});
    return out;
  };
  // The background check's answers reach the window on its own thread; the window stops the check (and waits
  // for it) before it goes.
  if (auto* check = dynamic_cast<TVersionCheck*>(&Service<IVersionCheck>()))
    check->onDone = [this](const TVerCheckResult& r) {
      QMetaObject::invokeMethod(
          this,
          [this, r] {
            if (!r.hxWebVer.empty())
              HXWebVer = r.hxWebVer;
            // The plugin manager's lists hold what any check found; an empty answer keeps an earlier one.
            for (const TPackageVersion& p : r.packages)
              StorePackageVersion(p.name, p.installed, p.web);
            WMUpdateNotice();
          },
          Qt::QueuedConnection);
    };
}

}  // namespace hx
