#pragma once

// The main window's plugins: each "*.hxp.pas" becomes an action in the plugin menu (under its group's
// sub-menus), on the "Plugin" tool band and in the list's pop-up menu when its list files say so; choosing
// one runs it over the list (TMainPluginServices). Also the "Export..." action.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/startsteps.h"
#include "scripting/plugins/mainplugins.h"
#include "scripting/plugins/pluginunit.h"

class QAction;
class QMenu;
class QPixmap;
class QToolBar;

namespace hx {

class TCacheForm;
class TMainForm;
class TPluginManagerForm;

// Items the plugin host added carry this tag (the property "hxTag"), the plugin menu the tag 1.
inline constexpr int kPluginItemTag = 2;
inline constexpr int kPluginMenuTag = 1;
// Each plugin on the tool band widens it by this many pixels at 96 dpi.
inline constexpr int kPluginToolWidth = 26;

class TMainPlugins : public QObject, public TCustomPlugins, public IMainPlugins {
  Q_OBJECT
 public:
  // Registers itself as the window's plugins (IMainPlugins) and plugin services for its life.
  explicit TMainPlugins(TMainForm& form);
  ~TMainPlugins() override;

  void CallPlugin(TPluginRec& plg) override;
  void CallIntegrate(TPluginRec& plg) override;
  void CallClear() override;

  // Reloads the plugins (the window's start, the busy state's end after a reload request).
  void LoadPlugins() override { LoadPlugins(false); }
  void LoadPlugins(bool notify);

  QAction* actionOf(const TPluginRec& plg) const;
  QMenu* PopupMenu() const { return popup_; }
  QMenu* PluginMenu() const;
  // The plugin band's minimum width as designed.
  int plugwidth = 0;
  TMainPluginServices& services() { return services_; }
  // The plugin manager, made with the plugins and kept until they go.
  TPluginManagerForm& manager();
  // "Plugin Manager": shown modally; after OK the three plugin lists are written (a failed write is
  // reported) and the plugins reloaded when the manager changed them; the update notice follows in any case.
  void PlugManActionExecute();

 private:
  QAction* makeAction(TPluginRec& plg);
  // The list's pop-up menu: the window's point actions, then the pop-up plugins.
  void FillListPopup();
  int scaled(int pixels) const;

  TMainForm& form_;
  TMainPluginServices services_;
  ScopedService<IMainPlugins> scope_;
  std::unordered_map<const TPluginRec*, QPointer<QAction>> actions_;
  QMenu* popup_ = nullptr;
  QAction* pluginSeparator_ = nullptr;
  QPointer<TPluginManagerForm> manager_;
};

// The point window's plugins: each "*.hxc.pas" becomes a button on the window's plugin tool bar; pressing one
// runs the plugin's PluginWork once on the shown cache, which is then read again and drawn.
class TCachePlugins : public QObject, public TCustomPlugins {
  Q_OBJECT
 public:
  TCachePlugins(TCacheForm& form, QToolBar& bar);
  ~TCachePlugins() override;

  void CallPlugin(TPluginRec& plg) override;
  void CallIntegrate(TPluginRec& plg) override;
  void CallClear() override;

  QAction* actionOf(const TPluginRec& plg) const;

 private:
  TCacheForm& form_;
  QToolBar& bar_;
  std::unordered_map<const TPluginRec*, QPointer<QAction>> actions_;
};

// The icon picture of a plugin (Base64 of BMP, PNG, GIF or JPEG bytes; empty: the built-in icon), cut or
// extended to size x size pixels without rescaling; the built-in icon when the bytes are no picture.
QPixmap PluginPixmap(const std::string& iconBase64, int size);

// The "Export..." action: the chooser, the target file, the export through the chosen script.
void ExportExecute(TMainForm& form);

// What the enabling rules of the window's actions read of the list.
struct TListActionState {
  int roots = 0;
  int selected = 0;
  bool focused = false;
  bool focusedWaypoint = false;
  bool focusedDummy = false;
  std::string focusedCode;
};
// Whether the list lets the action run; nullopt for an action the list does not decide.
std::optional<bool> ListActionEnabled(std::string_view name, const TListActionState& state);
// Set (true) on each action of the main window whose work is connected: only those follow the rules.
inline constexpr const char* kActionWired = "hxWired";
// Applies the rules to every action of the window whose work exists, on idle and before the pop-up menu.
void UpdateListActions(TMainForm& form);

}  // namespace hx
