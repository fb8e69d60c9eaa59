/*
 * Edits one data-download profile. LoadProfile reads the record into loaded_ and spreads it over
 * the widgets, Profile builds a new record from them, and EditPqDown ties loading, the modal
 * dialog and saving together. The kind number 0 to 5 is at once tab index, page index and
 * pop3type, so tabs, pages and both switches must keep the same order. The kinds share fields of
 * the record: pop3server holds a mail server, a web address or a script path.
 */
#include "services/gui/pqdownform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "services/download/pqdownconfig.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Sizes the caption table and bounds the index in showKind; a new kind needs a tab, a page and a
// case in both switches.
constexpr int kKinds = 6;

QLineEdit* Password() {
  auto* e = new QLineEdit;
  // Hides the characters on screen only; text() still returns the password as typed.
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// The scripts of that ending below the script folder, as paths relative to it.
QStringList ScriptList(const char* ending) {
  QStringList out;
  std::vector<std::string> files;
  try {
    // Without a script service the list stays empty and the dialog still opens; a script path can
    // then be typed, as the boxes are editable.
    ScriptServices().PluginList(ending, files);
  } catch (const ServiceMissing&) {
    return out;
  }
  // A script sub/a.hxd.pas in the script folder is listed as "sub/a.hxd.pas". The relative path is
  // worked out from the text alone, without touching the disk.
  const fs::path root = fs::path(DataDir()) / "script";
  for (const std::string& f : files)
    out << qs(fs::path(f).lexically_relative(root).string());
  return out;
}

}  // namespace

TPqDownForm::TPqDownForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PqDownForm"));
  setWindowTitle(tr_("Edit data downloading details"));
  auto* v = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Edit1 = new QLineEdit;
  form->addRow(tr_("Profile name:"), Edit1);
  CheckBox1 = new QCheckBox(tr_("Enabled"));
  form->addRow(QString(), CheckBox1);
  auto* db = new QHBoxLayout;
  Edit4 = new QLineEdit;
  // The name can only come from "Select..." or from the loaded profile, not from typing.
  Edit4->setReadOnly(true);
  auto* select = new QPushButton(tr_("Select..."));
  select->setObjectName(QStringLiteral("SelectDb"));
  db->addWidget(Edit4);
  db->addWidget(select);
  form->addRow(tr_("For database:"), db);
  auto* rate = new QHBoxLayout;
  ComboBox3 = new QComboBox;
  // The entries are suggestions; another number of days can be typed, and Profile() parses the
  // text.
  ComboBox3->setEditable(true);
  ComboBox3->addItems({"0", "1", "3", "7", "14", "30"});
  rate->addWidget(ComboBox3);
  rate->addWidget(new QLabel(tr_("days. (0 = run allways)")));
  form->addRow(tr_("Run once per:"), rate);
  LastRun = new QLabel;
  form->addRow(tr_("Last run:"), LastRun);
  v->addLayout(form);

  ProfileControl = new QTabBar;
  ProfileControl->setObjectName(QStringLiteral("ProfileControl"));
  Pages = new QStackedWidget;
  const char* captions[kKinds] = {"POP3", "IMAP4", "GC.API", "HTTP/S", "Download Script", "Maintenance"};
  for (const char* c : captions)
    ProfileControl->addTab(tr_(c));
  // Pages are added in the order of the captions, since the stack finds a page by the index of its
  // tab.
  Pages->addWidget(mailPage(Pop3, "Download e-mail with attached PQ from a POP3 server", false));
  Pages->addWidget(mailPage(Imap, "Download e-mail with attached PQ from an IMAP4 server", true));
  {
    auto* page = new QWidget;
    auto* f = new QFormLayout(page);
    f->addRow(new QLabel(tr_("Pocket Query direct download by the Geocaching API")));
    f->addRow(new QLabel(tr_("Pocket Queries are available for Premium members only.")));
    ApiFilter = new QLineEdit;
    ApiFilter->setToolTip(
        tr_("Enter PQ name or  multiple names divided by a comma. You can use wildcards too!"));
    ApiFilter->setPlaceholderText(QStringLiteral("*"));
    f->addRow(tr_("Filter:"), ApiFilter);
    ApiUnread = new QCheckBox(tr_("Download new only"));
    f->addRow(QString(), ApiUnread);
    Pages->addWidget(page);
  }
  {
    auto* page = new QWidget;
    auto* f = new QFormLayout(page);
    f->addRow(new QLabel(tr_("Download GPX or PQ from a http/https web server")));
    HttpUrl = new QLineEdit;
    f->addRow(tr_("URL:"), HttpUrl);
    HttpUser = new QLineEdit;
    f->addRow(tr_("Username:"), HttpUser);
    HttpPass = Password();
    f->addRow(tr_("Password:"), HttpPass);
    HttpUnread = new QCheckBox(tr_("Download new only"));
    f->addRow(QString(), HttpUnread);
    Pages->addWidget(page);
  }
  // Both script pages look alike, so the table pairs each text with the address of the member that
  // receives the combo box. The loop must run before DownScript and MaintScript are used.
  const std::pair<const char*, QComboBox**> scripts[] = {
      {"Run HXD script for download some GPX or PQ files", &DownScript},
      {"Run HXP script on set of previously imported points after import ", &MaintScript}};
  for (const auto& [text, box] : scripts) {
    auto* page = new QWidget;
    auto* f = new QFormLayout(page);
    f->addRow(new QLabel(tr_(text)));
    *box = new QComboBox;
    (*box)->setEditable(true);
    f->addRow(tr_("Script:"), *box);
    Pages->addWidget(page);
  }
  // lineEdit() exists only because the loop made the box editable.
  DownScript->lineEdit()->setPlaceholderText(tr_("Select script..."));
  v->addWidget(ProfileControl);
  v->addWidget(Pages);
  // Connected after tabs and pages are filled, when both stand at index 0 and so already agree.
  connect(ProfileControl, &QTabBar::currentChanged, Pages, &QStackedWidget::setCurrentIndex);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &TPqDownForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TPqDownForm::reject);
  v->addWidget(buttons);

  connect(select, &QPushButton::clicked, this, [this] {
    std::string name;
    // Looked up at the click, so the function may be set after construction. Cancelling either way
    // of choosing leaves name empty, and the field then keeps its database.
    if (selectDatabase) {
      name = selectDatabase();
    } else {
      std::vector<std::string> dbs;
      GetDBList(dbs);
      QStringList items;
      for (const std::string& d : dbs)
        items << qs(d);
      bool ok = false;
      const QString chosen =
          QInputDialog::getItem(this, tr_("Select database"), tr_("Database:"), items, 0, false, &ok);
      if (ok)
        name = ss(chosen);
    }
    if (!name.empty())
      Edit4->setText(qs(name));
  });
}

// Builds a mail page and stores its widgets in m, which is the member Pop3 or Imap. Both kinds
// share this code and differ only in the folder field.
QWidget* TPqDownForm::mailPage(MailPage& m, const char* text, bool imap) {
  auto* page = new QWidget;
  auto* f = new QFormLayout(page);
  f->addRow(new QLabel(tr_(text)));
  m.server = new QLineEdit;
  m.server->setToolTip(tr_("Server host name, \":\" and the port, e.g. mail.example.com:995"));
  f->addRow(tr_("Server:"), m.server);
  m.security = new QComboBox;
  // The position of an entry is the number stored in pop3crypt, so the order must not change.
  m.security->addItems({tr_("Unsecured"), tr_("Explicit SSL/TLS (by AUTOTLS command)"),
                        tr_("Implicit SSL/TLS (tunnel mode on special port)")});
  f->addRow(tr_("Security:"), m.security);
  m.user = new QLineEdit;
  f->addRow(tr_("Username:"), m.user);
  m.pass = Password();
  f->addRow(tr_("Password:"), m.pass);
  // The struct has no initialisers, so the null is set here; the other methods test the folder for
  // null before they use it.
  m.folder = nullptr;
  if (imap) {
    m.folder = new QLineEdit;
    m.folder->setToolTip(tr_("Folder on the Mail server"));
    f->addRow(tr_("Folder:"), m.folder);
  }
  m.unread = new QCheckBox(tr_("Download new only"));
  f->addRow(QString(), m.unread);
  m.del = new QCheckBox(tr_("Delete after download"));
  f->addRow(QString(), m.del);
  return page;
}

// Resets the pages of all kinds, not just the visible one, so nothing of a profile loaded before
// shows up when the user changes the tab.
void TPqDownForm::clearFields() {
  for (MailPage* m : {&Pop3, &Imap}) {
    m->server->clear();
    m->security->setCurrentIndex(0);
    m->user->clear();
    m->pass->clear();
    if (m->folder)
      m->folder->clear();
    m->unread->setChecked(false);
    m->del->setChecked(false);
  }
  ApiFilter->clear();
  ApiUnread->setChecked(false);
  HttpUrl->clear();
  HttpUser->clear();
  HttpPass->clear();
  HttpUnread->setChecked(false);
  // Filling an empty combo box selects its first entry. Without this a new profile would appear to
  // have chosen the first script.
  DownScript->setCurrentText(QString());
  MaintScript->setCurrentText(QString());
}

void TPqDownForm::showKind(int kind) {
  // A stored kind outside the range still opens a page: -1 gives 0 and 9 gives 5. Saving then
  // writes the kind of the page shown.
  kind = std::clamp(kind, 0, kKinds - 1);
  ProfileControl->setCurrentIndex(kind);
  Pages->setCurrentIndex(kind);
}

// The order matters: the script lists are filled first, then clearFields() removes the selection
// this causes, and only then does the page of the loaded kind get its values.
void TPqDownForm::LoadProfile(const std::string& name) {
  DownScript->clear();
  DownScript->addItems(ScriptList("hxd.pas"));
  MaintScript->clear();
  MaintScript->addItems(ScriptList("hxp.pas"));
  // loaded_ is kept after the widgets are filled, because Profile() takes lastrun from it and
  // EditPqDown needs the old name.
  PqDownLoad(name, loaded_);
  const TPqDownConfig& p = loaded_;
  Edit1->setText(qs(p.name));
  CheckBox1->setChecked(p.enabled);
  Edit4->setText(qs(p.database));
  ComboBox3->setCurrentText(QString::number(p.rate));
  const TConfigRec& cfg = ConfigRec();
  LastRun->setText(p.lastrun == 0 ? QStringLiteral("---")
                                  : qs(FormatDateTime(cfg.dateformat + " " + cfg.timeformat, p.lastrun)));
  // Hiding the tab keeps the indexes of the others, so kinds 3 to 5 still match their pages.
  ProfileControl->setTabVisible(2, cfg.gcliveapi);
  clearFields();
  switch (p.pop3type) {
    case 0:
    case 1: {
      MailPage& m = p.pop3type == 0 ? Pop3 : Imap;
      m.server->setText(qs(p.pop3server));
      // A number outside the three entries would leave the box without a selection, so 7 becomes
      // 2.
      m.security->setCurrentIndex(std::clamp(p.pop3crypt, 0, 2));
      m.user->setText(qs(p.pop3user));
      m.pass->setText(qs(p.pop3pass));
      if (m.folder)
        m.folder->setText(qs(p.pop3mailbox));
      m.unread->setChecked(p.pop3unread);
      m.del->setChecked(p.pop3del);
      break;
    }
    case 2:
      ApiFilter->setText(qs(p.filter));
      ApiUnread->setChecked(p.pop3unread);
      break;
    case 3:
      HttpUrl->setText(qs(p.pop3server));
      HttpUser->setText(qs(p.pop3user));
      HttpPass->setText(qs(p.pop3pass));
      HttpUnread->setChecked(p.pop3unread);
      break;
    case 4:
      DownScript->setCurrentText(qs(p.pop3server));
      break;
    case 5:
      MaintScript->setCurrentText(qs(p.pop3server));
      break;
    default:
      break;
  }
  showKind(p.pop3type);
}

TPqDownConfig TPqDownForm::Profile() const {
  TPqDownConfig p;
  p.name = ss(Edit1->text());
  p.enabled = CheckBox1->isChecked();
  p.database = ss(Edit4->text());
  bool ok = false;
  // Blanks around the number are ignored, so " 7 " gives 7; text that is no whole number gives 0,
  // which means run every time.
  const int rate = ComboBox3->currentText().trimmed().toInt(&ok);
  p.rate = ok ? rate : 0;
  p.lastrun = loaded_.lastrun;
  // The visible tab decides the kind. What was typed on the other pages is dropped.
  p.pop3type = ProfileControl->currentIndex();
  // Every kind-dependent field starts empty; only the chosen kind's page fills its own.
  p.pop3server.clear();
  p.pop3user.clear();
  p.pop3pass.clear();
  p.pop3crypt = 0;
  p.pop3mailbox.clear();
  p.pop3unread = false;
  p.pop3del = false;
  p.filter.clear();
  switch (p.pop3type) {
    case 0:
    case 1: {
      const MailPage& m = p.pop3type == 0 ? Pop3 : Imap;
      p.pop3server = ss(m.server->text());
      p.pop3crypt = m.security->currentIndex();
      p.pop3user = ss(m.user->text());
      p.pop3pass = ss(m.pass->text());
      if (m.folder)
        p.pop3mailbox = ss(m.folder->text());
      p.pop3unread = m.unread->isChecked();
      p.pop3del = m.del->isChecked();
      break;
    }
    case 2:
      p.filter = ss(ApiFilter->text());
      p.pop3unread = ApiUnread->isChecked();
      break;
    case 3:
      p.pop3server = ss(HttpUrl->text());
      p.pop3user = ss(HttpUser->text());
      p.pop3pass = ss(HttpPass->text());
      p.pop3unread = HttpUnread->isChecked();
      break;
    case 4:
      p.pop3server = ss(DownScript->currentText());
      break;
    case 5:
      p.pop3server = ss(MaintScript->currentText());
      break;
    default:
      break;
  }
  return p;
}

// Overrides the virtual slot so that OK can be refused. The cleaned name goes back into the field
// before the test, so Profile() later reads the same name that was checked.
void TPqDownForm::accept() {
  // A name of blanks only would make a file named by blanks.
  Edit1->setText(qs(Trim(safechar(ss(Edit1->text())))));
  if (Edit1->text().isEmpty()) {
    MyErrorMessage(_("You must enter a profile name!"));
    // Leaving without the base call keeps the dialog open with all its input.
    return;
  }
  QDialog::accept();
}

bool EditPqDown(const std::string& name, QWidget* parent) {
  TPqDownForm form(parent);
  form.LoadProfile(name);
  // Nothing has been written up to here, so Cancel leaves the files alone.
  if (form.exec() != QDialog::Accepted)
    return false;
  const TPqDownConfig p = form.Profile();
  // A new name is a rename: the old file goes, and its lastrun with it, but only once the new one is written.
  PqDownSave(p);
  // A new profile has no loaded name and so nothing to delete. Two different names can lead to the
  // same file; without comparing the files the profile just saved would be deleted again.
  if (!form.LoadedName().empty() && p.name != form.LoadedName() &&
      PqDownFile(form.LoadedName()) != PqDownFile(p.name))
    PqDownDel(form.LoadedName());
  return true;
}

}  // namespace hx
