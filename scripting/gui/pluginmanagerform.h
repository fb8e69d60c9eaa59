#pragma once

// The "Plugin Manager": the installed packages with their versions, the versions offered on the web and the
// unmet dependencies, with install, update, uninstall and dependency installation through the package
// installer; the option files of the plugins; the menu group, tool-bar and pop-up choices of the main
// window's plugins. Packages and option files are acted on at once by the buttons; the three choices are
// written by the main window after OK (SavePluginLists).

#include <QDialog>
#include <QPixmap>
#include <QTreeWidgetItem>
#include <functional>
#include <string>
#include <vector>

#include "scripting/host/scoptions.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace hx {

class TCustomPlugins;

struct TPlugTreeRec {
  std::string name;
  std::string filename;
  std::string version;
  std::string desc;
  std::string dep;
  std::string deperr;
  std::string web;
  std::string uversion;
  std::string verweb;
  std::string updateweb;
  bool depok = true;
  bool empty = false;
};

// A line of the package tree with its record.
class TPlugNode : public QTreeWidgetItem {
 public:
  TPlugTreeRec rec;
};

class TPluginManagerForm : public QDialog {
 public:
  explicit TPluginManagerForm(QWidget* parent = nullptr);
  ~TPluginManagerForm() override;

  // Every page anew: option files, the main window's plugins, the package tree.
  void FillPlugList();
  // Asks each package's version address; the answers go to the version lists (the tree shows them at the
  // next fill). The result names each package whose address could not be asked, with the address and why.
  std::vector<std::string> CheckUpdateGUI();
  void UpdateBtn();
  // Back to the first page after a button's work, the buttons set for the focused package.
  void InstMan();
  // The first node in tree order (all levels) of that name, letter case ignored; null when none.
  TPlugNode* GetPlugNode(const std::string& name) const;
  void CreateConfRecursive(const std::string& folder);
  void LoadConfRecursive(const std::string& folder, const std::string& ending);

  // First page, every page filled, shown modally (through ModalWindows()); the modal result.
  int ShowModal();
  // The three plugin lists of the data folder from the plugin pages ("pltool.hxp.txt", "plpopup.hxp.txt",
  // "plgroup.hxp.txt"); each is tried, and the files that could not be written are named in the exception.
  void SavePluginLists();

  // The package buttons' work (the buttons call these).
  void InstallPackageClick();
  void InstallFromURLClick();
  void UpdatePackageClick();
  void CheckForUpdatesClick();
  void InstallDependenciesClick();
  void UninstallPackageClick();
  // The configuration page: load an entry (relative path without ".config.pas"), write the grid back.
  void LoadConfig(const std::string& entry);
  void SaveConfigClick();
  // The text the option grid draws for a value: eight asterisks for options whose name holds "pass".
  static QString ShownOptionValue(const QString& name, const QString& value);
  // The hint of a package line.
  static std::string NodeHint(const TPlugTreeRec& rec);

  // What the window is given: the main window's plugins, their reload (telling the other instances).
  TCustomPlugins* Plug = nullptr;
  std::function<void()> LoadPlugins;
  // The address of "Install from URL"; empty: nothing. Default: the input box.
  std::function<std::string()> AskURL;
  // Opens an address in the browser. Default: BrowseURL.
  std::function<void(const std::string&)> Browse;

  bool PlugChanged = false;
  TSCOList SCconf;
  std::vector<std::string> PlugFileName;
  std::vector<QPixmap> PlugImg;

  QTabWidget* PageControl1 = nullptr;
  QTreeWidget* PlugTree = nullptr;
  QPushButton* UpdateButton = nullptr;
  QPushButton* DependButton = nullptr;
  QPushButton* UninstallButton = nullptr;
  QPushButton* CheckButton = nullptr;
  QPushButton* InstallButton = nullptr;
  QPushButton* InstallURLButton = nullptr;
  QListWidget* ListBox3 = nullptr;
  QTableWidget* ValueListEditor2 = nullptr;
  QLabel* HintLabel = nullptr;
  QPushButton* SaveButton = nullptr;
  QTableWidget* ValueListEditor1 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QListWidget* CheckListBox2 = nullptr;
  QLabel* NewPluginsLink = nullptr;

 private:
  void buildPackagePage();
  void buildConfigPage();
  void buildPluginPages();
  void fillConfigPage();
  void fillPluginPages();
  void fillPackageTree();
  void showNode(TPlugNode& node);
  void paintGroupRow(int row);
  void showOptionHint(int row);
  TPlugNode* focusedNode() const;
  // Runs a button's work; InstMan follows, also when it throws.
  void managed(const std::function<void()>& work);
  void reload();

  std::string configEntry_;
  bool filling_ = false;
};

// A plugin icon (Base64 of the picture's bytes; empty: the built-in icon) as the manager lists it: alpha
// dropped, cut or extended to 16 x 16 pixels, its transparent colour (the bottom-left pixel) masked out.
QPixmap PluginListIcon(const std::string& iconBase64);

}  // namespace hx
