// The main window's settings dialog, configuration wizard, clipboard monitor, package queue and the messages
// between running instances.

#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "app/gui/balloon.h"
#include "app/gui/busyservice.h"
#include "app/gui/cacheform.h"
#include "app/gui/instance/clipboardmonitor.h"
#include "app/gui/instance/instancelink.h"
#include "app/gui/instance/qtclipboard.h"
#include "app/gui/mainwindow.h"
#include "app/gui/plugins.h"
#include "app/gui/qtmessages.h"
#include "app/gui/settings/configdlg.h"
#include "app/gui/settings/settingsexecute.h"
#include "app/gui/smallforms.h"
#include "app/gui/wizard/wizardform.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/base/startsteps.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "model/settings.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "scripting/plugins/communitypackage.h"
#include "scripting/plugins/installunit.h"

namespace hx {
namespace {

// A diagnostic line of the messages between instances: a log that cannot be written is said on standard error
// and stops neither the message nor the program.
void debugLine(const std::string& text) {
  if (!ConfigRec().debug)
    return;
  try {
    DebugLog(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Harlix: %s\n", e.what());
  }
}

// The message number of "reload your plugins" between instances.
constexpr std::uint32_t kReloadPluginsMessage = 4024;

// What the window adds to its actions here; lives as a child of the window.
class TWindowDialogs : public QObject, public IInstanceMessages {
 public:
  explicit TWindowDialogs(TMainForm& form)
      : QObject(&form),
        form_(form),
        monitor_([this](const std::vector<TLinkRequest>& r) { apply(r); }, this),
        link_(
            TInstanceLink::DefaultFolder(), static_cast<int64_t>(::getpid()),
            [this](int64_t sender) { onReloadMessage(sender); }, this),
        clipScope_(&monitor_),
        messagesScope_(this),
        clipboardScope_(&clipboard_) {
    link_.Start();
    // What scripts send the window (PostMessage, SendMessage): the plugin reload of the other instances and
    // the update notice.
    scriptgui::SetWindowMessageHandler(
        &form_,
        [this](std::uint32_t message, std::int64_t wParam, std::int64_t) -> std::optional<std::int64_t> {
          if (message == kReloadPluginsMessage) {
            // This window's own broadcast is not for itself.
            if (static_cast<std::uint32_t>(wParam) != static_cast<std::uint32_t>(form_.WindowHandle()))
              onReloadMessage(wParam);
            return 0;
          }
          if (message == scriptgui::kWmUser + 9) {
            form_.WMUpdateNotice();
            return 0;
          }
          return std::nullopt;
        });
    queueTimer_ = new QTimer(this);
    queueTimer_->setInterval(200);
    connect(queueTimer_, &QTimer::timeout, this, [this] { installQueued(); });
    queueTimer_->start();
  }

  void ReloadPluginsBroadcast() override {
    const int reached = link_.ReloadPluginsBroadcast();
    debugLine("ReloadPluginsBroadcast reached=" + std::to_string(reached));
  }

  void settings() {
    if (!dlg_) {
      dlg_ = new TConfigDlg(&form_);
      RememberSize(dlg_, QStringLiteral("ConfigDlg"));
    }
    if (!SettingsExecute(*dlg_, ConfigRec()))
      return;
    form_.saveini();
    form_.update();
    form_.ShowOfflineState();
    form_.action(QStringLiteral("ClipboardMonitorAction"))->setChecked(ConfigRec().clipboardmonitor);
  }

  void wizard() {
    // A program on its way out (a start-up script that ended it) leads no one through anything.
    if (form_.Ending())
      return;
    form_.saveini();
    LoadSettingsAgain();
    TWizardForm::Hooks hooks;
    hooks.currentRef = [this](double& x, double& y) {
      x = static_cast<double>(form_.WorkList().refx);
      y = static_cast<double>(form_.WorkList().refy);
    };
    hooks.setRef = [this](double x, double y, const std::string& name) {
      form_.UpdateRefCombo();
      form_.SetRefPoint(fltostr(x), fltostr(y), name);
    };
    hooks.editCoords = [this](double& x, double& y) {
      return form_.CoordDialog(_("HOME"), _("HOME"), 0, x, y);
    };
    TWizardForm wizard(ConfigRec(), std::move(hooks), &form_);
    wizard.LoadConfig();
    wizard.CommunityWizardCheck->setVisible(ConfigRec().eazyinstall);
    wizard.CommunityWizardCheck->setChecked(ConfigRec().eazyinstall);
    if (NotShownUnattended(_("Configuration Wizard")))
      return;
    if (wizard.exec() != QDialog::Accepted || form_.Ending())
      return;
    form_.saveini();
    form_.UpdateRefCombo();
    if (wizard.CommunityWizardCheck->isChecked())
      CommunityInstall();
    if (wizard.DownFindsCheck->isChecked())
      form_.action(QStringLiteral("ZUZDownFoundsAction"))->trigger();
  }

  // The community plugin set: its package installed without questions, then its installer script run as a
  // plugin of this window. A silent install shows no result of its own, so every failure of the step is
  // shown here: the user would otherwise take the add-ons for installed.
  void CommunityInstall() {
    struct Silent {
      Silent() { SilentInstall() = true; }
      ~Silent() { SilentInstall() = false; }
    } silent;
    IBusy& busy = Busy();
    busy.BusyClear();
    busy.BusyKind(_("Wait a moment, please!"));
    BusyScope scope;
    try {
      TInstallLog log;
      std::string name;
      const bool installed = InstallCommunityPackage(ConfigRec().communityinstallurl, log, name);
      if (!installed) {
        MyErrorMessage(Format(_("The community add-ons were not installed.\r\n\r\n%s"), {LogText(log)}));
        return;
      }
      // The package's plugins join the menus as after any install (when the busy state ends).
      form_.RequestReloadPlugin();
      if (!log.empty())
        MyErrorMessage(
            Format(_("Error occured during the installation of the package \"%s\"!\r\n\r\nUse Plugin "
                     "Manager to check your plugin and unresolved dependecies.\r\nDetailed error "
                     "log:\r\n\r\n%s"),
                   {name, LogText(log)}));
      auto* plugins = dynamic_cast<TMainPlugins*>(&Service<IMainPlugins>());
      TPluginRec plg;
      const std::string script =
          (std::filesystem::path(DataDir()) / NativePath(ConfigRec().communityinstallscript)).string();
      if (!plugins || !plg.Load(script)) {
        MyErrorMessage(Format(_("The community add-ons' installer \"%s\" cannot be started."), {script}) +
                       (plg.ScriptError.empty() ? std::string() : "\r\n\r\n" + plg.ScriptError));
        return;
      }
      plugins->services().CallScript(plg);
      if (!plg.ScriptError.empty())
        MyErrorMessage(std::string(_("Cannot compile script:")) + "\n\"" + plg.PluginSource + "\"\n\n" +
                       plg.ScriptError);
    } catch (const EScriptAbort&) {
      // The script's error was shown.
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }

  TClipboardMonitor& monitor() { return monitor_; }

  // Text dropped onto the list goes through the clipboard's link parser.
  void droppedText(const QString& text) {
    try {
      apply(TClipboardMonitor::Parse(ss(text)));
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }

 private:
  // The wizard starts from what the file holds, as written a moment ago.
  void LoadSettingsAgain() {
    TMainFormState state;
    state.bands = DefaultBands();
    try {
      loadini(ConfigRec(), state);
    } catch (const ServiceMissing& e) {
      // The API token store comes with the online services; the settings themselves are read by then.
      std::fprintf(stderr, "Harlix: %s\n", e.what());
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }

  void apply(const std::vector<TLinkRequest>& requests) {
    for (const TLinkRequest& r : requests) {
      switch (r.kind) {
        case TLinkRequest::Install:
          queue_.push_back(r.value);
          break;
        case TLinkRequest::Add:
          if (CacheDB)
            form_.WorkList().AddorFocusID(r.value);
          break;
        case TLinkRequest::Open:
          if (CacheDB) {
            TSQLiteDatabase& db = GeoDB();
            db.AddParamText(":id", r.value);
            auto tab = db.GetTable("SELECT key FROM geocache WHERE (id=:id) LIMIT 1");
            if (!tab->Eof())
              ShowCacheForm(tab->FieldAsInteger(0), r.value);
          }
          break;
      }
    }
    form_.UpdateStatus();
  }

  // Each queued package is installed only after the user saw its address and agreed, and only over https.
  void installQueued() {
    if (queue_.empty() || form_.busy().isBusy() || form_.Ending())
      return;
    const std::deque<std::string> links = std::move(queue_);
    queue_.clear();
    for (const std::string& url : links) {
      if (!PackageUrlAllowed(url)) {
        MyErrorMessage(ss(trArg("Packages are installed only over https: %s", qs(url))));
        continue;
      }
      if (MyConfirmMessage(ss(trArg("Install the plugin package from this address?\n\n%s", qs(url)))) !=
          mrYes)
        continue;
      try {
        ScriptServices().InstallGUIURL(url);
      } catch (const ServiceMissing&) {
        MyErrorMessage(ss(trArg("Packages cannot be installed yet: %s", qs(url))));
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
      }
    }
    form_.RequestReloadPlugin();
  }

  void onReloadMessage(int64_t sender) {
    debugLine("ReloadPlugins from " + std::to_string(sender));
    // Deferred to the end of the current long work when busy.
    form_.busy().requestReload();
  }

  TMainForm& form_;
  TClipboardMonitor monitor_;
  TInstanceLink link_;
  ScopedService<IClipboardMonitor> clipScope_;
  ScopedService<IInstanceMessages> messagesScope_;
  TQtClipboard clipboard_;
  ScopedService<IClipboard> clipboardScope_;
  TConfigDlg* dlg_ = nullptr;
  std::deque<std::string> queue_;
  QTimer* queueTimer_ = nullptr;
};

}  // namespace

void TMainForm::RequestReloadPlugin() {
  Service<IInstanceMessages>().ReloadPluginsBroadcast();
  // At once when idle, else when the outermost busy state ends (the window's reload hook).
  busy_->requestReload();
  QMetaObject::invokeMethod(this, &TMainForm::WMUpdateNotice, Qt::QueuedConnection);
}

QString TMainForm::GetUpdateText() {
  const TUpdateNotice notice = hx::GetUpdateText(
      PluginVersions ? PluginVersions() : std::vector<TPluginVersion>{}, HXWebVer, GetFileVer());
  StatusBar1->setUpdatePanels(notice.plugins, notice.program);
  return notice.text;
}

void TMainForm::WMUpdateNotice() {
  const QString text = GetUpdateText();
  if (!BaloonFlag && !text.isEmpty())
    ShowVerCheckBaloon(text);
  UpdateStatusHints();
  StatusBar1->update();
  BaloonFlag = true;
}

void TMainForm::ShowVerCheckBaloon(const QString& text) {
  if (!ConfigRec().updatebaloon)
    return;
  Baloon->Title = tr_("There are updates available!");
  Baloon->Text = text.split(QLatin1Char('\n'));
  Baloon->Duration = 10;
  Baloon->Position = blnArrowTopRight;
  Baloon->BalloonType = blnWarning;
  const QPoint at = StatusBar1->mapToGlobal(QPoint(40, 10));
  Baloon->PixelCoordinateX = at.x();
  Baloon->PixelCoordinateY = at.y();
  Baloon->ShowPixelBalloon();
}

void TMainForm::installDialogActions() {
  auto* dialogs = new TWindowDialogs(*this);
  for (const char* name : {"SettingsAction", "WizardAction", "ClipboardMonitorAction"})
    action(QString::fromLatin1(name))->setEnabled(true);
  runAction(action(QStringLiteral("SettingsAction")), [dialogs] { dialogs->settings(); });
  runAction(action(QStringLiteral("WizardAction")), [dialogs] { dialogs->wizard(); });
  QAction* clip = action(QStringLiteral("ClipboardMonitorAction"));
  clip->setChecked(ConfigRec().clipboardmonitor);
  connect(this, &TMainForm::dropText, dialogs,
          [dialogs](const QString& text) { dialogs->droppedText(text); });
  runAction(clip, [clip] {
    ConfigRec().clipboardmonitor = !ConfigRec().clipboardmonitor;
    clip->setChecked(ConfigRec().clipboardmonitor);
  });
}

}  // namespace hx
