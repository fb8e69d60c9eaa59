#pragma once

// The Geocaching API login window: the service's login pages in an embedded browser with a fresh
// off-the-record profile per login (no account remembered), or a note while the user logs in with the
// external web browser and the local listener brings the callback back.

#include <QDialog>
#include <string>

#include "services/gclive/gclivelogin.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace hx {

class TGCliveForm : public QDialog, public IGCliveLoginWindow {
 public:
  explicit TGCliveForm(QWidget* parent = nullptr);
  ~TGCliveForm() override;

  // Shows the window modally and runs a login; true when it ended with an access token.
  bool Login() override;
  // Begins (or, from Retry, restarts) the login.
  void StartLogin();
  // Finishes the running login with the callback address.
  void LoginEnd(const std::string& value);

  void ShowStatus(const QString& text);
  void ShowError(const QString& text);
  // While the token exchange waits, closing or Cancel only asks it to stop; the window closes after it.
  void reject() override;

  QLabel* status() const { return status_; }

 private:
  QWidget* ensureBrowser();
  // The exchange's wait: shows it, pumps the window's events; true when the user cancelled.
  bool waitExchange();
  void finishExchange(bool ok);

  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* retry_;
  bool exchanging_ = false;
  bool cancelled_ = false;
  QVBoxLayout* layout_;
  QWidget* browser_ = nullptr;  // made by the first login: the web engine is loaded only then
};

// Creates the one login window and registers it with the API client; the returned window lives until the
// program ends (owned by parent).
TGCliveForm* CreateGCliveForm(QWidget* parent);

}  // namespace hx
