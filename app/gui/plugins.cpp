/*
 * Connects script plugins to the main window and runs them, and exports the work list through a
 * chosen script. CallIntegrate gives a plugin one action and places it in the plugin menu, the
 * toolbar and the list's popup as its settings ask; CallClear takes all of that out again, finding
 * the items by a tag property. A click leads to CallPlugin, which runs the script inside a list
 * update and a busy state. The actions hold the addresses of plugin records, so they must be
 * cleared before the records go.
 */
#include "app/gui/plugins.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "app/gui/busyservice.h"
#include "app/gui/exportform.h"
#include "app/gui/list/worklistdelegate.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/util/crypto.h"
#include "gui/guiutil.h"
#include "scripting/gui/pluginmanagerform.h"
#include "scripting/host/geoscript.h"
#include "scripting/plugins/geoexport.h"
#include "services/import/importinfo.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Name of the dynamic property that marks plugin menus and items; an object that lacks it reads as
// 0.
const char* const kTag = "hxTag";

bool tagged(const QObject* o, int tag) {
  return o && o->property(kTag).toInt() == tag;
}

// Holds the busy state of a plugin run and leaves it wholly at the end, so that a plugin that left it
// unbalanced leaves nothing behind.
class TPluginBusy {
 public:
  explicit TPluginBusy(TBusyService& busy) : busy_(busy) { busy_.StartBusy(); }
  ~TPluginBusy() {
    // Stops until the count is 0, not just once: a script that called StartBusy twice without
    // stopping leaves 3, and three calls end it. This would also end a busy state begun outside,
    // so none may be open when the object is made.
    while (busy_.RefCnt() > 0)
      busy_.StopBusy();
  }
  // A copy would run the destructor a second time and end a busy state it did not start.
  TPluginBusy(const TPluginBusy&) = delete;
  TPluginBusy& operator=(const TPluginBusy&) = delete;

 private:
  TBusyService& busy_;
};

}  // namespace

void reportCompileError(const TPluginRec& plg) {
  MyErrorMessage(std::string(_("Cannot compile script:")) + "\n\"" + plg.PluginSource + "\"\n\n" +
                 plg.ScriptError);
}

QAction* newPluginAction(const TPluginRec& plg, QWidget& owner) {
  auto* a = new QAction(qs(plg.Caption), &owner);
  a->setObjectName(QStringLiteral("PluginAction"));
  // This tag is how CallClear tells plugin items from the window's own.
  a->setProperty(kTag, kPluginItemTag);
  // The hint is the plugin's plain text; a tooltip that looks like markup is shown as markup.
  const QString hint = qs(plg.Hint);
  a->setToolTip(Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap) : hint);
  a->setStatusTip(qs(plg.Hint));
  // The icon is 16 pixels at 96 dpi and grows with the screen, for example 24 at 144 dpi.
  a->setIcon(QIcon(PluginPixmap(plg.Icon, 16 * owner.logicalDpiX() / 96)));
  return a;
}

// Decodes a base64 icon into a square of the given size. An empty or unreadable icon is replaced
// by the built-in one. The cache is static and unlocked, and QPixmap belongs to the GUI thread, so
// call it only there.
QPixmap PluginPixmap(const std::string& iconBase64, int size) {
  // Most plugins share the built-in icon or a few of their own: decode each picture once per size.
  static QHash<QString, QPixmap> made;
  const QString key = QString::number(size) + QLatin1Char(':') + qs(iconBase64);
  if (const auto it = made.constFind(key); it != made.constEnd())
    return *it;
  // A full cache is emptied whole instead of entry by entry; icons still in use are simply decoded
  // again. The test runs before the insert, so up to 257 pictures can be held.
  if (made.size() > 256)
    made.clear();
  QPixmap pm = StringToPixmap(DecodeBase64(iconBase64.empty() ? DefaultPluginIcon() : iconBase64));
  if (pm.isNull())
    pm = StringToPixmap(DecodeBase64(DefaultPluginIcon()));
  if (pm.width() == size && pm.height() == size)
    return made[key] = pm;
  // Cut or extended, never rescaled.
  QPixmap out(size, size);
  // The picture keeps its top left corner: 16 pixels in a square of 24 leave a transparent edge at
  // the right and bottom, while 32 in 16 lose those sides.
  out.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the cache.
    QPainter p(&out);
    p.drawPixmap(0, 0, pm);
  }
  return made[key] = out;
}

TMainPlugins::TMainPlugins(TMainForm& form)
    : QObject(&form), form_(form), services_(form.WorkList()), scope_(this) {
  PlugType = "hxp";
  if (QMenu* m = form_.menu(QStringLiteral("PluginsMenu")))
    m->setProperty(kTag, kPluginMenuTag);
  // The bar's width without plugin buttons, which CallClear restores after CallIntegrate has
  // widened it.
  if (QToolBar* bar = form_.band(4))
    plugwidth = bar->minimumWidth();
  popup_ = new QMenu(&form_);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  FillListPopup();
  // Reloads the groups on each request, then returns their names with a line break behind each
  // one, the last included.
  services_.ListGroups = [this] {
    ReloadGroups();
    std::string out;
    for (const auto& group : GetGroups())
      out += group.first + "\r\n";
    return out;
  };
  if (form_.Tree1) {
    form_.Tree1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.Tree1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
      // The items show the state of the line under the cursor, not that of the last idle pass.
      UpdateListActions(form_);
      popup_->popup(form_.Tree1->viewport()->mapToGlobal(pos));
    });
  }
  services_.whandle = static_cast<std::int64_t>(form_.effectiveWinId());
  whandle = services_.whandle;
  services_.WantStop = [this] { return form_.busy().WantStop(); };
  services_.Reload = [this] { form_.RequestReloadPlugin(); };
  services_.Purge = [this] { PurgeCache(); };
  services_.LastImportCodes = [] { return InfoForm().Codes(false); };
  manager_ = new TPluginManagerForm(&form_);
  manager_->Plug = this;
  manager_->LoadPlugins = [this] { LoadPlugins(true); };
  if (QAction* a = form_.action(QStringLiteral("PlugManAction"))) {
    a->setEnabled(true);
    // The busy test keeps a click from opening the manager in the middle of a run that still
    // processes events. Exceptions are caught here because they must not pass through Qt's event
    // handling.
    connect(a, &QAction::triggered, this, [this] {
      if (form_.busy().isBusy())
        return;
      try {
        PlugManActionExecute();
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
      }
    });
  }
  if (QAction* a = form_.action(QStringLiteral("ExportAction"))) {
    a->setEnabled(true);
    // EScriptAbort is caught ahead of the general handler, so that an error the user has already
    // seen does not bring up a second message.
    connect(a, &QAction::triggered, this, [this] {
      if (form_.busy().isBusy())
        return;
      try {
        ExportExecute(form_);
      } catch (const EScriptAbort&) {
        // The script's error was shown.
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
      }
    });
  }
}

TMainPlugins::~TMainPlugins() {
  // The manager goes first because it holds a pointer to this object. The actions follow, and the
  // records last, since actions_ is keyed by their addresses.
  delete manager_.data();
  CallClear();
  PlugList.clear();
}

TPluginManagerForm& TMainPlugins::manager() {
  return *manager_;
}

void TMainPlugins::PlugManActionExecute() {
  TPluginManagerForm& manager = *manager_;
  manager.PlugChanged = false;
  // An unattended run has nobody to show the window to: it counts as Cancel.
  if (!UnattendedRun() && manager.ShowModal() == QDialog::Accepted) {
    try {
      // Saved before the reload below, so that the reload can see the new lists. If saving fails,
      // the error is shown and a changed list is still reloaded.
      manager.SavePluginLists();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
    if (manager.PlugChanged)
      LoadPlugins(true);
  }
  // Queued, so it runs only after this method has returned to the event loop, and it is posted
  // after a cancel too.
  QMetaObject::invokeMethod(&form_, &TMainForm::WMUpdateNotice, Qt::QueuedConnection);
}

void TMainPlugins::FillListPopup() {
  // The window's point actions in the order of its menus; an empty name is a separator.
  static const char* const kItems[] = {
      "ShowCache",
      "ShowCacheGC",
      "CopyURLAction",
      "ShowMap",
      "OpenRTFAction",
      "ShowAttach",
      "",
      "CopyClipAction",
      "ReferentPoint",
      "",
      "EditCache",
      "SetFound",
      "PurgeCache",
      "",
      "AddWaypoint",
      "EditWaypoint",
      "DelWaypoint",
      "",
      "TagsEdit",
      "",
      "ZUZUpdateStatusAction",
      "ZUZUpdateListingAction",
      "ZUZDownLogAction",
      "ZUZAddBookAction",
      "WebLogAction",
      "ImportLabAction",
  };
  for (const char* name : kItems) {
    if (!*name) {
      popup_->addSeparator();
    } else if (QAction* a = form_.action(QString::fromLatin1(name))) {
      // The popup shares the window's own action objects, so their enabled state and handlers are
      // the same in both places. Names the window does not know are skipped.
      popup_->addAction(a);
    }
  }
  // The plugins follow behind this line, which shows only when there are some.
  pluginSeparator_ = popup_->addSeparator();
  pluginSeparator_->setVisible(false);
}

// Converts a length meant for 96 dpi to the window's dpi, rounding down: 25 pixels at 120 dpi give
// 31.
int TMainPlugins::scaled(int pixels) const {
  return pixels * form_.logicalDpiX() / 96;
}

// Finds the menu by the tag set in the constructor, so its title and position do not matter.
// Returns null if no menu has the tag, and callers must allow for that.
QMenu* TMainPlugins::PluginMenu() const {
  for (QAction* a : form_.menuBar()->actions())
    if (tagged(a->menu(), kPluginMenuTag))
      return a->menu();
  return nullptr;
}

QAction* TMainPlugins::actionOf(const TPluginRec& plg) const {
  const auto it = actions_.find(&plg);
  return it == actions_.end() ? nullptr : it->second.data();
}

QAction* TMainPlugins::makeAction(TPluginRec& plg) {
  QAction* a = newPluginAction(plg, form_);
  TPluginRec* rec = &plg;
  // The handler keeps the record's address, so the record must not move or be freed while the
  // action exists.
  connect(a, &QAction::triggered, this, [this, rec] {
    if (form_.busy().isBusy())
      return;
    CallPlugin(*rec);
  });
  actions_[&plg] = a;
  return a;
}

// Follows the plugin's group down from the plugin menu, making each missing level. With the group
// "Tools\Maps" it looks for "Tools", then for "Maps" inside it; a later plugin in "Tools\Other"
// reuses the first level. Without a plugin menu the action can still go to the toolbar and the
// popup.
void TMainPlugins::CallIntegrate(TPluginRec& plg) {
  QAction* a = makeAction(plg);
  if (QMenu* menu = PluginMenu()) {
    // An empty group (a package without a default group) places the plugin in the menu itself, not under a
    // sub-menu without a title.
    const QStringList levels = qs(GetGroup(plg)).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& level : levels) {
      QMenu* next = nullptr;
      for (QAction* item : menu->actions())
        if (item->menu() && item->text().remove(QLatin1Char('&')) == level) {
          next = item->menu();
          break;
        }
      if (!next) {
        next = menu->addMenu(level);
        // Both objects are tagged because CallClear tests the action to remove the entry and the
        // menu itself to delete it.
        next->menuAction()->setProperty(kTag, kPluginItemTag);
        next->setProperty(kTag, kPluginItemTag);
      }
      menu = next;
    }
    menu->addAction(a);
  }
  if (GetTool(plg)) {
    if (QToolBar* bar = form_.band(4)) {
      bar->addAction(a);
      bar->setMinimumWidth(bar->minimumWidth() + scaled(kPluginToolWidth));
    }
  }
  if (GetPopup(plg)) {
    popup_->addAction(a);
    pluginSeparator_->setVisible(true);
  }
}

// Undoes what CallIntegrate did. Removing an action from a menu or bar does not delete it, so the
// actions themselves are deleted at the end through actions_. That also takes them out of
// sub-menus, which the loops here do not enter.
void TMainPlugins::CallClear() {
  if (QMenu* menu = PluginMenu()) {
    const QList<QAction*> items = menu->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (tagged(*it, kPluginItemTag)) {
        menu->removeAction(*it);
        // Deletion waits for the event loop, so a sub-menu that is still handling an event is not
        // destroyed under it.
        if (QMenu* sub = (*it)->menu(); sub && tagged(sub, kPluginItemTag))
          sub->deleteLater();
      }
  }
  for (QAction* a : popup_->actions())
    if (tagged(a, kPluginItemTag))
      popup_->removeAction(a);
  pluginSeparator_->setVisible(false);
  if (QToolBar* bar = form_.band(4)) {
    for (QAction* a : bar->actions())
      if (tagged(a, kPluginItemTag))
        bar->removeAction(a);
    bar->setMinimumWidth(plugwidth);
  }
  for (auto& [rec, action] : actions_)
    delete action.data();
  actions_.clear();
}

// Menu and toolbar are disabled, and the bar is hidden with its updates off, so that nobody can
// click a plugin while its action is being replaced and the bar is not redrawn for each button. A
// failed load is caught, so the code that restores them still runs. The broadcast depends only on
// notify, not on success.
void TMainPlugins::LoadPlugins(bool notify) {
  QToolBar* bar = form_.band(4);
  const bool visible = bar && bar->isVisible();
  form_.menuBar()->setEnabled(false);
  if (bar) {
    bar->setEnabled(false);
    bar->setUpdatesEnabled(false);
    bar->hide();
  }
  try {
    Load("hxp.pas");
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  if (bar) {
    bar->setVisible(visible);
    bar->setUpdatesEnabled(true);
    bar->setEnabled(true);
  }
  form_.menuBar()->setEnabled(true);
  if (notify)
    Service<IInstanceMessages>().ReloadPluginsBroadcast();
}

void TMainPlugins::CallPlugin(TPluginRec& plg) {
  TWorkList& list = form_.WorkList();
  {
    // Declared before the busy object, so it is destroyed after it: the busy state ends first,
    // then the list update.
    TListUpdate bracket(list);
    // Clears what earlier work left, because TPluginBusy ends by stopping everything that is still
    // counted.
    form_.busy().BusyClear();
    InfoForm().Clear();
    TPluginBusy busy(form_.busy());
    try {
      services_.CallScript(plg);
    } catch (const EScriptAbort&) {
      // The script's error was shown.
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
    // A compile error is read from the record, apart from the exceptions above, and is shown while
    // the list update is still open.
    if (!plg.ScriptError.empty())
      reportCompileError(plg);
  }
}

// Lets the user choose an exporter and, if it has a file extension, a target file, then runs its
// script on the work list. Without an extension no file is asked for and the script gets an empty
// target. Script errors are not caught here; the caller must handle them.
void ExportExecute(TMainForm& form) {
  TExportForm chooser(&form, static_cast<std::int64_t>(form.effectiveWinId()));
  if (UnattendedRun() || chooser.exec() != QDialog::Accepted || chooser.Exporter.empty())
    return;
  std::string target;
  if (!chooser.ExportExt.empty()) {
    QFileDialog dialog(&form, tr_("Export"), qs(ConfigRec().lastdirexport),
                       ExportSaveFilter(chooser.ExportDesc, chooser.ExportExt));
    dialog.setObjectName(QStringLiteral("SaveDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The extension "*" stands for any file, so nothing is appended to the name typed.
    if (chooser.ExportExt != "*")
      dialog.setDefaultSuffix(qs(chooser.ExportExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return;
    const QFileInfo chosen(dialog.selectedFiles().first());
    target = ss(chosen.absoluteFilePath());
    // Stored before the script runs, so the folder is remembered even if the export fails.
    ConfigRec().lastdirexport = ss(chosen.absolutePath());
  }
  const std::string script = (fs::path(DataDir()) / "script" / NativePath(chooser.Exporter)).string();
  std::string result;
  ScriptExport(script, target, form.WorkList(), result, "", static_cast<std::int64_t>(form.effectiveWinId()));
  if (!result.empty())
    MyShowMessage(result);
}

}  // namespace hx
