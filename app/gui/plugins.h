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
class QWidget;

namespace hx {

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

// The icon picture of a plugin (Base64 of BMP, PNG, GIF or JPEG bytes; empty: the built-in icon), cut or
// extended to size x size pixels without rescaling; the built-in icon when the bytes are no picture.
QPixmap PluginPixmap(const std::string& iconBase64, int size);

// The plugin's action as both windows show it: caption, hint, and its icon cut to 16 pixels at 96 dpi.
QAction* newPluginAction(const TPluginRec& plg, QWidget& owner);
// Says that the plugin's script does not compile, with the compiler's message.
void reportCompileError(const TPluginRec& plg);

// The "Export..." action: the chooser, the target file, the export through the chosen script.
void ExportExecute(TMainForm& form);

}  // namespace hx
