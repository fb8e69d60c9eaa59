// The main window's database handling: choosing, opening, creating, renaming, copying and deleting databases,
// the defaults a database brings (filter and column set), the associated settings and the SQL console.

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/gui/busyservice.h"
#include "app/gui/defaultsform.h"
#include "app/gui/filter/filterdlg.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/dbbackup.h"
#include "core/db/geodb.h"
#include "core/db/squdf.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "model/dbfiles.h"
#include "model/geocol.h"
#include "model/geofilter.h"

namespace hx {

namespace {

// The files that did not follow a renamed or copied database, each with the system's reason.
std::string companionsLeft(const QString& head, const std::vector<TDbFileFailure>& failed) {
  QString text = head;
  for (const TDbFileFailure& f : failed)
    text += QStringLiteral("\n") + qs(f.from) + QStringLiteral(" \u2192 ") + qs(f.to) + QStringLiteral(": ") +
            qs(f.reason);
  return ss(text);
}

}  // namespace

bool TMainForm::DatabaseOpen() const {
  return CacheDB != nullptr;
}

void TMainForm::setDatabaseChooser(std::function<std::string(const QString&)> chooser) {
  chooser_ = std::move(chooser);
}

std::string TMainForm::chooseDatabase(const QString& title) {
  if (chooser_)
    return chooser_(title);
  if (UnattendedRun())
    return {};
  // A plain chooser over the data folder's databases; one window for every database action, so its caption
  // stays the same whichever action asks.
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("DBSelectForm"));
  dialog.setWindowTitle(tr_("Select Database"));
  auto* group = new QGroupBox(tr_("Select Database"), &dialog);
  auto* list = new QListWidget(group);
  list->setObjectName(QStringLiteral("ListBox1"));
  (new QVBoxLayout(group))->addWidget(list);
  std::vector<std::string> names;
  GetDBList(names);
  for (const std::string& n : names)
    list->addItem(qs(n));
  if (auto found = list->findItems(qs(CurrentDBName()), Qt::MatchExactly); !found.isEmpty())
    list->setCurrentItem(found.first());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(group);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem())
    return {};
  return ss(list->currentItem()->text());
}

std::string TMainForm::inputName(const QString& title, const std::string& def) {
  if (UnattendedRun())
    return {};
  bool ok = false;
  const QString text = NameInputBox(this, title, tr_("Enter new name:"), qs(def), ok);
  return ok ? ss(text) : std::string();
}

void TMainForm::UpdateDBList() {
  updatingDbList_ = true;
  std::vector<std::string> names;
  GetDBList(names);
  ComboBox3->clear();
  for (const std::string& n : names)
    ComboBox3->addItem(qs(n));
  ComboBox3->setCurrentIndex(ComboBox3->findText(qs(CurrentDBName()), Qt::MatchExactly));
  updatingDbList_ = false;
}

void TMainForm::ComboBox3Select(int index) {
  if (updatingDbList_ || index < 0 || busy_->isBusy())
    return;
  try {
    if (!DBopen(ss(ComboBox3->itemText(index))))
      UpdateDBList();  // the box shows the database that is really open
  } catch (const EDatabaseTooNew&) {
    Terminate(kExitDatabaseTooNew);
  }
}

bool TMainForm::DBopen(const std::string& name) {
  if (!IsValidFileName(name)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(name))));
    return false;
  }
  // Refused before anything is touched: the list and the open database stay as they are.
  if (CacheDB && CacheDB->InTransaction()) {
    MyErrorMessage(_("Unable to change database while transaction is open!"));
    return false;
  }
  ++dbBackupRun_;
  SetDbBackupResult(kBackupRunning);
  // The list holds lines of the database that goes; the list name goes with it.
  list_->DeleteListExecute();
  Edit2->clear();
  Edit2->setToolTip(QString());
  if (CacheDB) {
    CacheDBFree();
    DBBackupStop();
  }
  updateDbActions();

  const bool entered = !busy_->splash();
  if (entered) {
    busy_->BusyClear();
    busy_->StartBusy();
  }
  const std::string file = DbFileName(name);
  bool ok = false;
  try {
    struct Leave {
      TMainForm* f;
      bool entered;
      ~Leave() {
        f->busy_->BusyKind("");
        if (entered)
          f->busy_->StopBusy();
      }
    } leave{this, entered};
    busy_->BusyKind(std::string(_("Opening database:")) + " " + name);
    SetCurrentDBName(name);
    BackupWarningPanel->setVisible(LooksLikeDatedCopy(name));
    if (CacheDbNeedsCreate(file)) {
      TSQLiteDatabase create(file);
      create.SetChunkSize("main", 262144);
      create.SetChunkSize("temp", 262144);
      CreateTable(create);
    }
    CacheDB = std::make_unique<TSQLiteDatabase>(file);
    CacheDB->SetTimeout(10000);
    CacheDB->ExecSQL("PRAGMA cache_size=" + std::to_string(ConfigRec().sqlcache));
    CacheDB->EnableLoadExtension(true);
    CacheDB->SetChunkSize("main", 262144);
    CacheDB->SetChunkSize("temp", 262144);
    RegisterUdf(CacheDB->DB());
    UpgradeTable(*CacheDB);
    ok = true;
  } catch (const EDatabaseTooNew&) {
    CacheDBFree();
    updateDbActions();
    throw;
  } catch (const std::exception& e) {
    // A failed creation or open leaves no connection; the program stays usable without one.
    CacheDBFree();
    updateDbActions();
    UpdateDBList();
    showCounts();  // nothing open: no counts of the database that went
    MyErrorMessage(e.what());
    return false;
  }
  lastOpenedDb_ = name;
  updateDbActions();
  // The result is posted from the backup thread; it may arrive after another database was opened.
  StartDBBackup(file, [this, run = dbBackupRun_](int result) {
    QMetaObject::invokeMethod(
        this,
        [this, run, result] {
          if (run == dbBackupRun_)
            SetDbBackupResult(result);
        },
        Qt::QueuedConnection);
  });
  showCounts();
  UpdateDBList();
  loadDbDefaults(name);
  return ok;
}

void TMainForm::loadDbDefaults(const std::string& name) {
  // A set that cannot be read leaves the defaults in place; the database stays open.
  try {
    GUIfilter.LoadFromName(GetDefaultFilter(name));
  } catch (const std::exception& e) {
    GUIfilter.LoadDefault();
    MyErrorMessage(e.what());
  }
  SyncFilterName();
  try {
    ColDef.LoadByName(GetDefaultColumns(name));
  } catch (const std::exception& e) {
    ColDef.LoadDefault();
    MyErrorMessage(e.what());
  }
  UpdateColList();
  RebuildColumns();
}

void TMainForm::UpdateColList() {
  std::vector<std::string> names;
  TColList::GetColList(names);
  ComboBox4->clear();
  for (const std::string& n : names)
    ComboBox4->addItem(qs(n));
  // The default set shows under its translated name.
  const std::string current =
      ColDef.FriendlyName() == f_default ? std::string(_(f_default)) : ColDef.FriendlyName();
  ComboBox4->setCurrentIndex(ComboBox4->findText(qs(current), Qt::MatchExactly));
}

void TMainForm::ComboBox4Select(int index) {
  if (index < 0 || busy_->isBusy())
    return;
  std::string name = ss(ComboBox4->itemText(index));
  if (name == _(f_default))
    name = f_default;
  ColDef.LoadByName(name);
  UpdateColList();
  RebuildColumns();
  saveini();
}

void TMainForm::RebuildColumns() {
  Tree1->RebuildColumns();
}

bool TMainForm::CreateDatabase(const std::string& name) {
  if (!IsValidFileName(name)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(name))));
    return false;
  }
  return DBopen(name);
}

bool TMainForm::acceptNewDbName(const std::string& oldName, const std::string& newName) {
  if (newName.empty() || newName == oldName)
    return false;
  if (!IsValidFileName(newName) || !IsValidFileName(oldName)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(newName))));
    return false;
  }
  if (DatabaseExists(newName)) {
    MyErrorMessage(ss(trArg("A database of this name exists already: %s", qs(newName))));
    return false;
  }
  return true;
}

bool TMainForm::RenameDatabase(const std::string& oldName, const std::string& newName) {
  if (!acceptNewDbName(oldName, newName))
    return false;
  const bool wasOpen = CacheDB && CurrentDBName() == oldName;
  if (wasOpen) {
    if (CacheDB->InTransaction()) {
      MyErrorMessage(_("Unable to change database while transaction is open!"));
      return false;
    }
    // Closed first, so that its files move whole and no connection writes to a vanished name.
    CacheDBFree();
    DBBackupStop();
    updateDbActions();
  }
  const TDbFilesResult moved = MoveDbFiles(oldName, newName);
  if (!moved.database) {
    MyErrorMessage(ss(trArg("Cannot rename database: %s", qs(oldName))));
    if (wasOpen)
      DBopen(oldName);
    UpdateDBList();
    return false;
  }
  if (!moved.failed.empty())
    MyErrorMessage(companionsLeft(tr_("The database was renamed, but not all of its files:"), moved.failed));
  // The renamed database is the one to work with now, whichever was open before.
  return DBopen(newName) && moved.failed.empty();
}

bool TMainForm::CopyDatabase(const std::string& oldName, const std::string& newName) {
  if (!acceptNewDbName(oldName, newName))
    return false;
  if (CacheDB && CurrentDBName() == oldName && CacheDB->InTransaction()) {
    // A copy taken in the middle of a transaction would miss its pages.
    MyErrorMessage(_("Unable to change database while transaction is open!"));
    return false;
  }
  const TDbFilesResult copied = CopyDbFiles(oldName, newName);
  UpdateDBList();
  if (!copied.database) {
    MyErrorMessage(ss(trArg("Cannot copy database: %s", qs(oldName))));
    return false;
  }
  if (!copied.failed.empty())
    MyErrorMessage(companionsLeft(tr_("The database was copied, but not all of its files:"), copied.failed));
  return copied.failed.empty();
}

bool TMainForm::DeleteDatabase(const std::string& name) {
  if (!IsValidFileName(name))
    return false;
  if (name == CurrentDBName() && CacheDB) {
    MyErrorMessage(_("Cannot delete opened database!"));
    return false;
  }
  const bool deleted = DeleteDbFiles(name);
  UpdateDBList();
  if (!deleted)
    MyErrorMessage(ss(trArg("Cannot delete database: %s", qs(name))));
  return deleted;
}

void TMainForm::AssociateActionExecute() {
  const std::vector<TDbDefaults> rows = ReadDbDefaults();
  // The names offered: the filter sets and column sets of the data folder by their file names ("Default"
  // first), and those already chosen whose files are gone.
  QStringList filters, columns;
  {
    QComboBox box;
    LoadFilterList(&box);
    for (int i = 0; i < box.count(); ++i)
      filters << qs(TransFilterName(ss(box.itemText(i))));
  }
  std::vector<std::string> sets;
  TColList::GetColList(sets);
  for (const std::string& n : sets)
    columns << qs(n == _(f_default) ? std::string(f_default) : n);
  for (const TDbDefaults& r : rows) {
    if (!filters.contains(qs(r.filter)))
      filters << qs(r.filter);
    if (!columns.contains(qs(r.columns)))
      columns << qs(r.columns);
  }
  TDefaultsForm dialog(rows, filters, columns, this);
  if (UnattendedRun() || dialog.exec() != QDialog::Accepted)
    return;
  if (!WriteDbDefaults(dialog.rows()))
    MyErrorMessage(ss(trArg("Cannot write the settings file: %s", qs(DataDir() + "/dbdef.ini"))));
}

void TMainForm::SQLConsole() {
  if (!CacheDB)
    return;
  if (MyConfirmMessage(
          _("SQL console is very dangerous! You can easily destroy your database.\r\nDo you wish to "
            "continue?")) != mrYes)
    return;
  if (ExecNoWait(SqlConsoleCommand(DbFileName(CurrentDBName()))) <= 0)
    MyErrorMessage(_("Cannot start the SQL console (x-terminal-emulator with sqlite3)."));
}

}  // namespace hx
