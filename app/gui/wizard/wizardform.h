#pragma once

// The configuration wizard: online or not and through which proxy, the user's account name and home
// coordinates, an optional connection to the service's API. Each page writes its values into the settings
// as the user leaves it; the file is written only by the caller, on OK.

#include <QDialog>
#include <functional>
#include <string>

#include "core/base/configrec.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace hx {

class TBusyFrame;

class TWizardForm : public QDialog {
  Q_OBJECT
 public:
  // The pages, in their order.
  enum Page { Welcome, Proxy, Usage, GcApi, UserInfo, Information, Done };

  // The window's side: its current reference point, setting it, and the coordinate dialog.
  struct Hooks {
    std::function<void(double& x, double& y)> currentRef;
    std::function<void(double x, double y, const std::string& name)> setRef;
    std::function<bool(double& x, double& y)> editCoords;
    // Opens an address in the browser (the "Information" page's links); BrowseURL when not set.
    std::function<void(const std::string& url)> browse;
  };

  TWizardForm(TConfigRec& cfg, Hooks hooks, QWidget* parent = nullptr);

  void LoadConfig();
  // Before leaving page (the settings take its values) and after entering one (buttons and boxes).
  void WizardPagesChanging(int page);
  void WizardPagesChange();
  // Next/Previous: the next or previous visible page.
  void Move(int delta);
  // "Connect to the Geocaching API...".
  void ConnectApi();

  double rx = 0;
  double ry = 0;

  QTabWidget* WizardPages;
  QCheckBox* OfflineCheck;
  QButtonGroup* ProxyMode;
  QLineEdit* ProxyIp;
  QLineEdit* ProxyPort;
  QLineEdit* ProxyUser;
  QLineEdit* ProxyPass;
  QCheckBox* UseServiceCheck;
  QLabel* ApiResult;
  QPushButton* ApiButton;
  // "Working..." while the connection is made.
  TBusyFrame* BusyFrame1;
  QLineEdit* UserEdit;
  QLabel* CoordLabel;
  QPushButton* SearchButton;
  QCheckBox* CommunityWizardCheck;
  QCheckBox* DownFindsCheck;
  QPushButton* PrevButton;
  QPushButton* NextButton;
  QPushButton* OkButton;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* page(const QString& text, QWidget* content = nullptr);
  QWidget* informationLinks();
  std::string makerPage(const std::string& path) const;
  void updateProxyEdits();
  void showCoords();

  TConfigRec& cfg_;
  Hooks hooks_;
  int current_ = 0;
};

}  // namespace hx
