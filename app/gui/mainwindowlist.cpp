// The main window's part of what scripts ask of the working list, the filter set, the column set and the
// database (IMainWindow). The work is the list actions' own, called directly: a script usually runs while the
// window is busy, when the actions themselves refuse to start. Also the window's filter dialog, filter-set
// box and list-file actions.

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>
#include <QTextDocument>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gui/busyservice.h"
#include "app/gui/filter/filterdlg.h"
#include "app/gui/filter/filtergui.h"
#include "app/gui/filter/shapeeditor.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "gui/styleicon.h"
#include "model/listfiles.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace hx {

namespace {

// The list name box's property that holds the list file's full name.
constexpr const char* kListFileProperty = "listFile";

}  // namespace

void TMainForm::ListClear() {
  list_->DeleteListExecute();
}

void TMainForm::ListLoad() {
  list_->FillListExecute();
}

void TMainForm::ListLoadAdd() {
  list_->FillListAddExecute();
}

void TMainForm::ListLoadSub() {
  list_->FillListSubExecute();
}

void TMainForm::ListUpdateAll() {
  list_->RefreshListActionExecute();
}

// The set is changed here without going through the dialog, so the shown name has to be synced by
// hand; otherwise the filter-set box would keep naming the previous set.
void TMainForm::FilterLoadFile(const std::string& file) {
  GUIfilter.LoadFromFile(file);
  SyncFilterName();
}

// A script's add or subtract leaves the list name box alone, so a later "Save List" still goes to
// the file named there before.
void TMainForm::ListFileAdd(const std::string& file) {
  AddLoadList(*list_, file);
}

void TMainForm::ListFileSub(const std::string& file) {
  SubLoadList(*list_, file);
}

// Writes the list without calling SetListName: a script can save a copy elsewhere and the window's
// own list file stays the target of "Save List".
void TMainForm::ListSave(const std::string& file) {
  IntSaveSet(*list_, file);
}

void TMainForm::ListUpdateID(const std::string& code) {
  list_->UpdateGeoID(code);
}

void TMainForm::StopWork() {
  busy_->cancel();
}

void TMainForm::SelectDatabase(const std::string& name) {
  // DBopen reports failure by returning false; it is turned into an exception here so that the
  // calling script cannot carry on as if the database were open.
  if (!DBopen(name))
    throw std::runtime_error("Cannot open the database " + name);
}

void TMainForm::RefreshHeaders() {
  UpdateColList();
  RebuildColumns();
  // The file name is tested first, so a column set that has none is only shown and not written.
  // The columns are already rebuilt when a failed write throws.
  if (!ColDef.Filename().empty() && !ColDef.SaveToFile(ColDef.Filename()))
    throw std::runtime_error("Cannot write the column set " + ColDef.Filename());
}

// ---------------------------------------------------------------------------------------------------------
// The filter dialog and the filter-set box

TFilterDlg* TMainForm::FilterDlg() {
  // Built on first use and then kept, so repeated calls return the same dialog with its state. The
  // dialog belongs to the window as its Qt parent, while the shape editor is owned by shapeEditor_
  // and the dialog gets only a plain pointer to it.
  if (!filterDlg_) {
    filterDlg_ = new TFilterDlg(GUIfilter, this);
    filterDlg_->setMainFilterList(ComboBox2);
    shapeEditor_ = std::make_unique<TMapShapeEditor>(filterDlg_);
    filterDlg_->setShapeEditor(shapeEditor_.get());
    // The name the set shows since its last change; the filter-set box shows it already.
    filterDlg_->FilterName->setEditText(ShownFilterName(GUIfilter));
  }
  return filterDlg_;
}

void TMainForm::SyncFilterName() {
  // An existing dialog does the sync itself. Without one, only the box is set, so that loading a
  // filter from a script does not build the whole dialog just to show a name.
  if (filterDlg_) {
    filterDlg_->SyncFilter();
    return;
  }
  SelectFilterName(ComboBox2, ShownFilterName(GUIfilter));
}

void TMainForm::installFilterActions() {
  runAction(action(QStringLiteral("SetFilter")), [this] { SetFilterExecute(); });
  // The activated signal comes only from a user's choice, so setting the box from code does not
  // load a filter. This connection does not go through runAction, hence its own test for running
  // work.
  connect(ComboBox2, &QComboBox::activated, this, [this](int i) {
    if (!busy_->isBusy())
      ComboBox2Select(i);
  });
  // "Filtered search" shows its state by its image, in the menu and the tool bar alike.
  QAction* find = action(QStringLiteral("FindFilter"));
  const QIcon on = StyleIcon(style(), QStyle::SP_DialogApplyButton);
  const QIcon off = StyleIcon(style(), QStyle::SP_DialogCancelButton);
  const auto image = [find, on, off](bool checked) { find->setIcon(checked ? on : off); };
  connect(find, &QAction::toggled, this, image);
  // The toggled signal fires only on a change, so the image for the starting state has to be set
  // once by hand.
  image(find->isChecked());
}

void TMainForm::updateFilterActions(bool databaseOpen) {
  static const char* const kNeedDb[] = {
      "SetFilter",        "NewListAction", "OpenListAction", "SaveListAction",
      "SaveListAsAction", "SubListAction", "AddListAction",  "OpenByFilePlus",
      "OpenByFileMinus",  "OpenByDirPlus", "OpenByDirMinus",
  };
  // The actions are used without a null check: each name in the table must exist in the window, or
  // this loop crashes.
  for (const char* name : kNeedDb)
    action(QString::fromLatin1(name))->setEnabled(databaseOpen);
  ComboBox2->setEnabled(databaseOpen);
}

void TMainForm::SetFilterExecute() {
  TFilterDlg& dlg = *FilterDlg();
  // An unattended run leaves before exec, which would otherwise wait for a user; the filter set is
  // then untouched.
  if (NotShownUnattended(ss(dlg.windowTitle())))
    return;
  // The dialog edits its own controls, not the set: the set is copied into them before exec and
  // read back afterwards. The list fills below must come after that read, or they would search
  // with the old conditions.
  SaveToGUI(GUIfilter, dlg);
  const int result = dlg.exec();
  // The edited set is kept whichever way the dialog closed.
  LoadFromGUI(GUIfilter, dlg);
  switch (result) {
    case kFilterAdd:
      list_->FillListAddExecute();
      break;
    case kFilterLoad:
      list_->FillListExecute();
      break;
    case kFilterSub:
      list_->FillListSubExecute();
      break;
    // Closing the dialog without choosing add, load or subtract leaves the list as it is, so the
    // status needs no update.
    default:
      return;
  }
  UpdateStatus();
}

// The chosen name is passed on through the dialog's name field before its FilterLoad runs, which
// creates the dialog if it was never opened. A failed load ends as a message here, since an
// exception must not leave a Qt signal handler.
void TMainForm::ComboBox2Select(int index) {
  TFilterDlg& dlg = *FilterDlg();
  dlg.FilterName->setEditText(ComboBox2->itemText(index));
  try {
    dlg.FilterLoad();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

// ---------------------------------------------------------------------------------------------------------
// List files

void TMainForm::SetListName(const std::string& fileName) {
  // The box shows just the title, and an empty name clears text, property and tooltip together.
  // SaveListAction relies on this: an empty text means there is no file to write to.
  Edit2->setText(qs(fileName.empty() ? std::string() : ListFileTitle(fileName)));
  // The full name goes with the box for "Save List"; a tooltip that looks like markup would be shown as
  // markup.
  const QString full = qs(fileName);
  Edit2->setProperty(kListFileProperty, full);
  // A name such as "<b>trip.hxt" could be taken for markup; converting it escapes the brackets,
  // and the no-wrap mode keeps a long path on one line.
  Edit2->setToolTip(Qt::mightBeRichText(full) ? Qt::convertFromPlainText(full, Qt::WhiteSpaceNoWrap) : full);
}

void TMainForm::installListFileActions() {
  // Wraps a handler so that the status is updated after it, even when it returns early because the
  // file dialog was cancelled. The result holds its own copy of fn, as the actions run long after
  // this method has returned.
  const auto withCounts = [this](const std::function<void()>& fn) {
    return [this, fn] {
      fn();
      UpdateStatus();
    };
  };
  runAction(action(QStringLiteral("NewListAction")), withCounts([this] {
              list_->DeleteListExecute();
              SetListName("");
            }));
  const auto open = [](const char* title, const char* filter, std::string& file) {
    return Service<IMessages>().OpenDlg(_(title), DataDir(), filter, file);
  };
  runAction(action(QStringLiteral("OpenListAction")), withCounts([this, open] {
              std::string file;
              // Cancelling returns before anything is changed, so the current list and its name
              // survive.
              if (!open("Open List...", kListOpenFilter, file))
                return;
              SetListName(file);
              // AddLoadList adds to what is there, so the old lines must go first for the file to
              // replace the list.
              list_->DeleteListExecute();
              AddLoadList(*list_, file);
            }));
  runAction(action(QStringLiteral("AddListAction")), withCounts([this, open] {
              std::string file;
              // The list keeps its name after adding or subtracting: "Save List" then writes the
              // combined result to the file opened earlier.
              if (open("Add List...", kListOpenFilter, file))
                AddLoadList(*list_, file);
            }));
  runAction(action(QStringLiteral("SubListAction")), withCounts([this, open] {
              std::string file;
              if (open("Subtract List...", kListOpenFilter, file))
                SubLoadList(*list_, file);
            }));
  const auto saveAs = [this] {
    std::string file;
    if (!Service<IMessages>().SaveDlg(_("Save List as..."), DataDir(), kListSaveFilter, file))
      return;
    // Only a name without any extension gets one: "trip" becomes "trip.hxt", while "trip.txt"
    // stays as typed.
    if (std::filesystem::path(file).extension().empty())
      file += ".hxt";
    IntSaveSet(*list_, file);
    // The name is taken over after the save, so a save that throws leaves the box and its stored
    // path on the former file.
    SetListName(file);
  };
  runAction(action(QStringLiteral("SaveListAsAction")), saveAs);
  runAction(action(QStringLiteral("SaveListAction")), [this, saveAs] {
    // A list that has no name yet asks for one; otherwise the full path comes from the property,
    // because the visible text is only the title.
    if (Edit2->text().isEmpty())
      saveAs();
    else
      IntSaveSet(*list_, ss(Edit2->property(kListFileProperty).toString()));
  });
  // One factory serves both directions: the outer call fixes remove, and the returned handler
  // carries it for as long as the action exists.
  const auto byFile = [this](bool remove) {
    return [this, remove] {
      std::vector<std::string> chosen;
      if (!Service<IMessages>().OpenFilesDlg(
              _(remove ? "Subtract by File Content..." : "Add by File Content..."), DataDir(),
              kListByFileFilter, chosen))
        return;
      // Emptied only after files were chosen, so a cancelled dialog keeps the messages of the
      // previous import readable.
      InfoForm().Clear();
      OpenByFiles(chosen, remove, listImport_);
      UpdateCountPanel();
      UpdateStatus();
    };
  };
  runAction(action(QStringLiteral("OpenByFilePlus")), byFile(false));
  runAction(action(QStringLiteral("OpenByFileMinus")), byFile(true));
  const auto byDir = [this](bool remove) {
    return [this, remove] {
      const std::string dir =
          Service<IMessages>().AdvSelectDirectory(_("Loading by file..."), ImportFolder());
      // An empty folder name means the selection was cancelled; it must not reach OpenByDir as a
      // path.
      if (dir.empty())
        return;
      OpenByDir(dir, remove, listImport_);
      UpdateCountPanel();
      UpdateStatus();
    };
  };
  runAction(action(QStringLiteral("OpenByDirPlus")), byDir(false));
  runAction(action(QStringLiteral("OpenByDirMinus")), byDir(true));
}

}  // namespace hx
