#pragma once

// The data-download profile editor "Edit data downloading details": one page per profile kind; OK saves the
// profile (a new name deletes the old file), Cancel changes nothing.

#include <QDialog>
#include <functional>
#include <string>

#include "core/base/importservices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;

namespace hx {

class TPqDownForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPqDownForm(QWidget* parent = nullptr);

  // Fills the script lists and shows the profile of that name (empty: a new profile).
  void LoadProfile(const std::string& name);
  // After OK: the record as the fields give it (the kind's own fields only), with lastrun as loaded.
  TPqDownConfig Profile() const;
  const std::string& LoadedName() const { return loaded_.name; }

  // Chooses a database for "Select..."; empty keeps the field. Unset: a list of the data folder's databases.
  std::function<std::string()> selectDatabase;

  QLineEdit* Edit1;      // profile name
  QCheckBox* CheckBox1;  // enabled
  QLineEdit* Edit4;      // database
  QComboBox* ComboBox3;  // rate
  QLabel* LastRun;
  QTabBar* ProfileControl;
  QStackedWidget* Pages;
  // Per kind: server, security, user, password, folder, "Download new only", "Delete after download".
  struct MailPage {
    QLineEdit* server;
    QComboBox* security;
    QLineEdit* user;
    QLineEdit* pass;
    QLineEdit* folder;  // IMAP only
    QCheckBox* unread;
    QCheckBox* del;
  };
  MailPage Pop3, Imap;
  QLineEdit* ApiFilter;
  QCheckBox* ApiUnread;
  QLineEdit* HttpUrl;
  QLineEdit* HttpUser;
  QLineEdit* HttpPass;
  QCheckBox* HttpUnread;
  QComboBox* DownScript;
  QComboBox* MaintScript;

  void accept() override;

 private:
  QWidget* mailPage(MailPage& page, const char* text, bool imap);
  void clearFields();
  void showKind(int kind);

  TPqDownConfig loaded_;
};

// Opens the editor on the profile (empty: a new one) and saves it on OK; true when saved.
bool EditPqDown(const std::string& name, QWidget* parent = nullptr);

}  // namespace hx
