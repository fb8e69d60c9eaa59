/*
 * Builds the column editor's widgets and keeps them in step with ColConf, the column set being
 * edited. The handlers change ColConf first, then refill the widgets from it, so the lists never
 * hold state of their own. CurCol points into ColConf at the column selected in ListBox2. FillCol
 * sets it from the row, and it has to be let go before its column is deleted. FillColumns refills
 * with signals blocked, so a FillCol has to follow wherever the row may stand for another column.
 * On the sorting page fillSortColumns comes first and UpdateSortProp second, as the first leaves
 * nothing chosen.
 */
#include "app/gui/columns/viewform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/db/geodb.h"
#include "core/geo/tags.h"
#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "gui/dialogutil.h"
#include "gui/styleicon.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// The owner only lends its style for the icon. The button gets its parent later, from the layout
// it is put in.
QToolButton* IconButton(QStyle::StandardPixmap icon, const QString& hint, QWidget* owner) {
  auto* b = new QToolButton;
  b->setIcon(StyleIcon(owner->style(), icon));
  b->setToolTip(hint);
  return b;
}

}  // namespace

TViewForm::TViewForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewForm"));
  RememberSize(this);
  setWindowTitle(tr_("Column Editor"));

  // ---- "Columns"
  ListBox1 = new QListWidget;
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox2 = new QListWidget;
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  AddButton = IconButton(QStyle::SP_ArrowRight, tr_("Add"), this);
  RemoveButton = IconButton(QStyle::SP_ArrowLeft, tr_("Remove"), this);
  UpButton = IconButton(QStyle::SP_ArrowUp, tr_("Up"), this);
  DownButton = IconButton(QStyle::SP_ArrowDown, tr_("Down"), this);
  auto* moveButtons = new QVBoxLayout;
  moveButtons->addStretch();
  for (QToolButton* b : {AddButton, RemoveButton, UpButton, DownButton})
    moveButtons->addWidget(b);
  moveButtons->addStretch();
  auto* avail = new QVBoxLayout;
  avail->addWidget(new QLabel(tr_("Available columns:")));
  avail->addWidget(ListBox1);
  auto* chosen = new QVBoxLayout;
  chosen->addWidget(new QLabel(tr_("Selected columns:")));
  chosen->addWidget(ListBox2);
  auto* display = new QGroupBox(tr_("Display columns:"));
  auto* displayLayout = new QHBoxLayout(display);
  displayLayout->addLayout(avail);
  displayLayout->addLayout(moveButtons);
  displayLayout->addLayout(chosen);

  Edit1 = new QLineEdit;
  SpinEdit1 = new QSpinBox;
  // The spin box clamps what it is given: a stored width of 2000 would show as 1024, and Set would
  // store 1024.
  SpinEdit1->setRange(0, 1024);
  ComboBox1 = new QComboBox;
  // The position in this list is the alignment value itself: FillCol selects by align() and
  // SetExecute stores the index, so the order must match the ca_ constants.
  ComboBox1->addItems({tr_("Left"), tr_("Right"), tr_("Center")});
  CheckBox1 = new QCheckBox(tr_("Numeric sort"));
  ComboBox2 = new QComboBox;
  ComboBox2->setEditable(true);
  ComboBox3 = new QComboBox;
  ComboBox3->setEditable(true);
  SetButton = new QPushButton(tr_("Set"));
  auto* props = new QGroupBox(tr_("Column properties:"));
  auto* form = new QFormLayout(props);
  form->addRow(tr_("Caption:"), Edit1);
  form->addRow(tr_("Width:"), SpinEdit1);
  form->addRow(tr_("Alignment:"), ComboBox1);
  form->addRow(QString(), CheckBox1);
  form->addRow(tr_("Tag category:"), ComboBox2);
  form->addRow(tr_("Visualisation Script:"), ComboBox3);
  form->addRow(QString(), SetButton);
  auto* columnsTab = new QWidget;
  auto* columnsLayout = new QHBoxLayout(columnsTab);
  columnsLayout->addWidget(display, 3);
  columnsLayout->addWidget(props, 2);

  // ---- "Sorting"
  SortNone = new QRadioButton(tr_("None"));
  SortByColumn = new QRadioButton(tr_("Sort by column"));
  ComboBox4 = new QComboBox;
  ComboBox5 = new QComboBox;
  // The order matters: the handler below reads index 1 as descending and any other as ascending,
  // and UpdateSortProp selects by the same rule.
  ComboBox5->addItems({tr_("Ascending"), tr_("Descending")});
  CheckBox2 = new QCheckBox(tr_("Sort by azimuth"));
  auto* mode = new QGroupBox(tr_("Sorting mode"));
  auto* modeLayout = new QVBoxLayout(mode);
  modeLayout->addWidget(SortNone);
  modeLayout->addWidget(SortByColumn);
  auto* sorting = new QGroupBox(tr_("Set default sorting:"));
  auto* sortForm = new QFormLayout(sorting);
  sortForm->addRow(mode);
  sortForm->addRow(tr_("Column:"), ComboBox4);
  sortForm->addRow(tr_("Sort Direction:"), ComboBox5);
  sortForm->addRow(QString(), CheckBox2);
  auto* sortingTab = new QWidget;
  auto* sortingLayout = new QVBoxLayout(sortingTab);
  sortingLayout->addWidget(sorting);
  sortingLayout->addStretch();

  PageControl1 = new QTabWidget;
  PageControl1->addTab(columnsTab, tr_("Columns"));
  PageControl1->addTab(sortingTab, tr_("Sorting"));

  // ---- column sets
  ComboBox6 = new QComboBox;
  // Editable, so that a new name can be typed for saving. NoInsert keeps Enter from adding the
  // typed text to the list, which LoadColList alone fills.
  ComboBox6->setEditable(true);
  ComboBox6->setInsertPolicy(QComboBox::NoInsert);
  QFont bold = ComboBox6->font();
  bold.setBold(true);
  ComboBox6->setFont(bold);
  SaveSetButton = IconButton(QStyle::SP_DialogSaveButton, tr_("Save"), this);
  DeleteSetButton = IconButton(QStyle::SP_TrashIcon, tr_("Delete"), this);
  ResetSetButton = IconButton(QStyle::SP_DialogResetButton, tr_("Reset to default"), this);
  auto* sets = new QGroupBox(tr_("Column set:"));
  auto* setsLayout = new QHBoxLayout(sets);
  setsLayout->addWidget(ComboBox6, 1);
  setsLayout->addWidget(SaveSetButton);
  setsLayout->addWidget(DeleteSetButton);
  setsLayout->addWidget(ResetSetButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(sets);
  layout->addWidget(OkCancelButtons(this));
  resize(592, 427);

  connect(AddButton, &QToolButton::clicked, this, [this] { AddExecute(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { AddExecute(); });
  connect(RemoveButton, &QToolButton::clicked, this, [this] { RemoveExecute(); });
  connect(ListBox2, &QListWidget::itemDoubleClicked, this, [this] { RemoveExecute(); });
  connect(UpButton, &QToolButton::clicked, this, [this] { MoveExecute(-1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { MoveExecute(1); });
  connect(ListBox2, &QListWidget::currentRowChanged, this, [this] { FillCol(); });
  connect(SetButton, &QPushButton::clicked, this, [this] { SetExecute(); });
  // Columns may have been added, removed or moved on the first page, so the sort page is rebuilt
  // from ColConf each time it is entered.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == 1) {
      fillSortColumns();
      UpdateSortProp();
    }
  });
  // The signal activated comes only from the user's choice, not from setCurrentIndex, so refilling
  // the box never writes back into ColConf. The same holds for clicked on CheckBox2 below.
  connect(ComboBox4, &QComboBox::activated, this, [this](int i) {
    ColConf.SetColumn(i);
    UpdateSortProp();
  });
  connect(ComboBox5, &QComboBox::activated, this, [this](int i) {
    ColConf.SetDirection(i == 1 ? sd_descending : sd_ascending);
    UpdateSortProp();
  });
  connect(CheckBox2, &QCheckBox::clicked, this, [this](bool on) {
    ColConf.SetSortDirMode(on);
    UpdateSortProp();
  });
  // Unlike clicked, toggled also fires when code checks the button. Without the flag,
  // UpdateSortProp showing sort column 3 would land here and set the column to 0. SortNone needs
  // no connection of its own: the two buttons exclude each other, so choosing it switches this one
  // off.
  connect(SortByColumn, &QRadioButton::toggled, this, [this](bool on) {
    if (sortUpdating_)
      return;
    // Turning sorting on starts with the first column. -1 stands for no sorting.
    ColConf.SetColumn(on ? 0 : -1);
    UpdateSortProp();
  });
  connect(ComboBox6, &QComboBox::activated, this, [this](int i) { ChooseSet(ComboBox6->itemText(i)); });
  connect(SaveSetButton, &QToolButton::clicked, this, [this] { SaveSetExecute(); });
  connect(DeleteSetButton, &QToolButton::clicked, this, [this] { DeleteSetExecute(); });
  connect(ResetSetButton, &QToolButton::clicked, this, [this] { ResetSetExecute(); });
  FillAvailCol();
}

// Turns the shown name into the stored one. Only the default set's name differs; others pass
// unchanged.
std::string TViewForm::TransName(const std::string& shown) {
  return shown == _(f_default) ? std::string(f_default) : shown;
}

// The reverse of TransName, for showing a stored name.
std::string TViewForm::TransReName(const std::string& stored) {
  return stored == f_default ? std::string(_(f_default)) : stored;
}

// The filling waits until the window is shown, so it displays the ColConf put in after
// construction, and it is repeated at each showing. FillCol is called outright because FillColumns
// lets no row change through.
void TViewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  PageControl1->setCurrentIndex(0);
  FillColumns();
  FillCol();
  LoadColList();
}

// Row 0 is the tag column and row n the column with id n, which is what AddExecute relies on.
// Sorting this list or leaving out a title would make it add the wrong column.
void TViewForm::FillAvailCol() {
  ListBox1->clear();
  ListBox1->addItem(tr_("Tag category"));
  for (int id = 1; id <= ci_custom; ++id)
    ListBox1->addItem(tr_(ColIdTitle(id)));
}

void TViewForm::FillVisScripts() {
  std::vector<std::string> files;
  try {
    Service<IScriptServices>().PluginList("hxv.pas", files);
  } catch (const ServiceMissing&) {
    // Without the script host no column can run a script: the list stays empty.
  }
  // Names are shown relative to this folder: a script at sub/a.hxv.pas below it is listed as
  // "sub/a.hxv.pas".
  const fs::path dir = fs::path(DataDir()) / "script";
  // Clearing the box empties its edit field and the first item added becomes the current one, so
  // the text is kept aside and put back at the end.
  const QString typed = ComboBox3->currentText();
  ComboBox3->clear();
  for (const std::string& f : files)
    ComboBox3->addItem(qs(fs::path(f).lexically_relative(dir).string()));
  ComboBox3->setEditText(typed);
}

// The row is kept by number, not by column. When the list has become shorter than that, nothing is
// selected.
void TViewForm::FillColumns() {
  const int row = ListBox2->currentRow();
  // Clearing and reselecting would otherwise call FillCol in the middle of the refill and
  // overwrite the property fields.
  const QSignalBlocker block(ListBox2);
  ListBox2->clear();
  for (int i = 0; i < ColConf.Count(); ++i)
    ListBox2->addItem(qs(ColConf.Items(i)->IdString()));
  if (row >= 0 && row < ListBox2->count())
    ListBox2->setCurrentRow(row);
}

// Sets CurCol from the selected row and loads the fields from it. Values typed for the previous
// column but not yet stored with Set are lost here.
void TViewForm::FillCol() {
  const int row = ListBox2->currentRow();
  CurCol = row >= 0 && row < ColConf.Count() ? ColConf.Items(row) : nullptr;
  const bool on = CurCol != nullptr;
  // Everything is enabled first; the branch for columns other than tag columns switches two of the
  // controls off again below.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, ComboBox1, ComboBox2, SetButton, CheckBox1,
                                                    ComboBox3, SpinEdit1})
    w->setEnabled(on);
  if (!on) {
    Edit1->clear();
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->clear();
    ComboBox2->setEditText(QString());
    CheckBox1->setChecked(false);
    ComboBox3->setEditText(QString());
    SpinEdit1->clear();
    return;
  }
  Edit1->setText(qs(CurCol->caption()));
  ComboBox1->setCurrentIndex(CurCol->align());
  ComboBox3->setEditText(qs(CurCol->ScriptName()));
  SpinEdit1->setValue(CurCol->width());
  ComboBox2->clear();
  // Only a tag column has a category and a numeric sort. Without an open database the category
  // list stays empty, but a name can still be typed.
  if (CurCol->id() == ci_cat) {
    std::vector<TKeyedText> cats;
    if (CacheDB)
      GetTagCategories(cats);
    for (const auto& c : cats)
      ComboBox2->addItem(qs(c.first));
    // This has to come after the filling, because the first item added to an empty box takes over
    // its text.
    ComboBox2->setEditText(qs(CurCol->category()));
    CheckBox1->setChecked(CurCol->numsort());
  } else {
    ComboBox2->setEditText(QString());
    ComboBox2->setEnabled(false);
    CheckBox1->setChecked(false);
    CheckBox1->setEnabled(false);
  }
}

// The only place where the property fields reach ColConf; typing in them changes nothing by
// itself.
void TViewForm::SetExecute() {
  if (!CurCol)
    return;
  // A tag column still captioned as it was made ("Tag: " and its old category, or nothing) is captioned
  // with its new category: "Tag:" alone says nothing about what the column shows.
  const bool autoCaption = CurCol->id() == ci_cat && (Trim(ss(Edit1->text())).empty() ||
                                                      Trim(ss(Edit1->text())) == Trim(CurCol->IdString()));
  CurCol->setCaption(ss(Edit1->text()));
  // With no alignment chosen the index is -1, which is no alignment value, so left is stored.
  CurCol->setAlign(ComboBox1->currentIndex() < 0 ? ca_left : ComboBox1->currentIndex());
  CurCol->setNumsort(CheckBox1->isChecked());
  if (CurCol->id() == ci_cat) {
    // autoCaption had to be worked out before this line, while IdString still gave the old
    // category. With category "Size" changed to "Terrain", a caption "Tag: Size" becomes "Tag:
    // Terrain", while a caption "My tag" stays.
    CurCol->setCategory(ss(ComboBox2->currentText()));
    if (autoCaption)
      CurCol->setCaption(CurCol->IdString());
  }
  CurCol->SetScriptName(ss(ComboBox3->currentText()));
  CurCol->setWidth(SpinEdit1->value());
  FillColumns();
}

// Makes a new column from the selected title and appends it, captioned with its IdString. ColConf
// takes over ownership.
void TViewForm::AddExecute() {
  const int pos = ListBox1->currentRow();
  if (pos < 0)
    return;
  auto col = std::make_unique<TColRec>();
  // The row is the id: row 5 gives id 5, and row 0 the tag column.
  col->setId(pos == 0 ? ci_cat : static_cast<TColId>(pos));
  col->setCaption(col->IdString());
  ColConf.Add(std::move(col));
  FillColumns();
  // Selects the new last row, which loads the new column into the property fields, ready for
  // editing.
  ListBox2->setCurrentRow(ListBox2->count() - 1);
  ListBox2->scrollToItem(ListBox2->currentItem());
  FillCol();
}

void TViewForm::RemoveExecute() {
  const int row = ListBox2->currentRow();
  if (!CurCol || row < 0 || row >= ColConf.Count())
    return;
  // CurCol points at the column about to be deleted. It is cleared first and set again by the
  // FillCol in refreshLists.
  CurCol = nullptr;
  ColConf.Delete(row);
  // The row number is kept, so the next column moves under the selection: with four columns,
  // removing row 1 selects the former row 2, while removing row 3 leaves nothing selected.
  refreshLists();
}

// Moves the selected column up for -1 and down for 1. At either end of the list nothing happens.
void TViewForm::MoveExecute(int delta) {
  const int row = ListBox2->currentRow();
  const int to = row + delta;
  if (row < 0 || row >= ColConf.Count() || to < 0 || to >= ColConf.Count())
    return;
  // A copy takes the column's place: its script is compiled anew for it.
  auto copy = std::make_unique<TColRec>();
  copy->Assign(*ColConf.Items(row));
  CurCol = nullptr;
  // The target needs no correction after the deletion. With A B C D, moving C down deletes row 2,
  // leaving A B D, and inserts at 3: A B D C. Moving C up inserts at 1: A C B D.
  ColConf.Delete(row);
  ColConf.Insert(to, std::move(copy));
  FillColumns();
  // The refill kept the old row, which now holds the neighbour, so the selection has to follow the
  // moved column.
  ListBox2->setCurrentRow(to);
  refreshLists();
}

// The sort page is refreshed only while it is in front; otherwise it is rebuilt when the user
// turns to it.
void TViewForm::refreshLists() {
  FillColumns();
  FillCol();
  if (PageControl1->currentIndex() == 1) {
    fillSortColumns();
    UpdateSortProp();
  }
}

void TViewForm::LoadColList() {
  std::vector<std::string> names;
  TColList::GetColList(names);
  const QSignalBlocker block(ComboBox6);
  ComboBox6->clear();
  for (const std::string& n : names)
    ComboBox6->addItem(qs(n));
  // A set without a name counts as the default set.
  const QString current =
      qs(TransReName(ColConf.FriendlyName().empty() ? f_default : ColConf.FriendlyName()));
  const int i = ComboBox6->findText(current, Qt::MatchExactly);
  // With no match the index is -1, which empties the field, so the name is then written in as
  // plain text.
  ComboBox6->setCurrentIndex(i);
  if (i < 0)
    ComboBox6->setEditText(current);
}

// Replaces the columns in ColConf with those of the chosen set.
void TViewForm::ChooseSet(const QString& shown) {
  ColConf.LoadByName(TransName(ss(shown)));
  // The old row would now point at an unrelated column of the new set. Dropping the selection
  // makes FillCol set CurCol to null and grey out the fields.
  ListBox2->setCurrentRow(-1);
  refreshLists();
  fillSortColumns();
  UpdateSortProp();
}

void TViewForm::SaveSetExecute() {
  // Typing the translated default name saves under the stored one, so the file does not depend on
  // the language.
  const std::string name = TransName(ss(ComboBox6->currentText().trimmed()));
  // The typed name becomes one plain file name in the data folder, or nothing is written.
  const std::string path = TColList::ColSetPath(name);
  if (name.empty() || path.empty()) {
    MyErrorMessage(ss(trArg("Invalid name: %s", ComboBox6->currentText())));
    return;
  }
  if (!ColConf.SaveToFile(path))
    MyErrorMessage(ss(trArg("Cannot write the file %s", qs(path))));
  // The names are read again after a failure too, so the box shows what is there.
  LoadColList();
}

// Deletes the file of the named set. The columns in ColConf stay as they are.
void TViewForm::DeleteSetExecute() {
  const QString shown = ComboBox6->currentText();
  const std::string path = TColList::ColSetPath(TransName(ss(shown)));
  if (path.empty()) {
    MyErrorMessage(ss(trArg("Invalid name: %s", shown)));
    return;
  }
  if (MyConfirmMessage(_("Delete column set:") + std::string(" ") + ss(shown) + "?") != mrYes)
    return;
  std::error_code ec;
  // A file that does not exist is no error for this call: it returns false with ec clear, so no
  // message appears.
  fs::remove(fs::path(path), ec);
  if (ec)
    MyErrorMessage(ss(trArg("Cannot delete the file %s", qs(path))) + ": " + ec.message());
  LoadColList();
}

void TViewForm::ResetSetExecute() {
  ColConf.LoadDefault();
  // As in ChooseSet, the old row means nothing in the default set.
  ListBox2->setCurrentRow(-1);
  refreshLists();
}

void TViewForm::fillSortColumns() {
  const QSignalBlocker block(ComboBox4);
  ComboBox4->clear();
  for (int i = 0; i < ColConf.Count(); ++i)
    ComboBox4->addItem(qs(ColConf.Items(i)->IdString()));
  // The first item added became the current one. It is deselected so that UpdateSortProp finds a
  // known state.
  ComboBox4->setCurrentIndex(-1);
}

// Shows ColConf's sort settings in the widgets. It expects ComboBox4 to list ColConf's columns in
// their order, so that the index is the column number.
void TViewForm::UpdateSortProp() {
  // The radio buttons' signals are not blocked, so this flag keeps their handler from writing to
  // ColConf. Checking SortNone also toggles SortByColumn.
  sortUpdating_ = true;
  const QSignalBlocker b4(ComboBox4), b5(ComboBox5), b2(CheckBox2);
  // A sort column beyond the list leaves the box as it is: after fillSortColumns that is -1, shown
  // as no sorting.
  if (ColConf.Column() < ComboBox4->count())
    ComboBox4->setCurrentIndex(ColConf.Column() < 0 ? -1 : ColConf.Column());
  const int sel = ComboBox4->currentIndex();
  if (sel >= 0) {
    ComboBox4->setEnabled(true);
    SortByColumn->setChecked(true);
    ComboBox5->setEnabled(true);
    ComboBox5->setCurrentIndex(ColConf.Direction() == sd_descending ? 1 : 0);
    CheckBox2->setChecked(ColConf.SortDirMode());
    // Sorting by azimuth is offered only when the sort column is the distance column.
    CheckBox2->setEnabled(sel < ColConf.Count() && ColConf.Items(sel)->id() == ci_distance);
  } else {
    ComboBox4->setEnabled(false);
    SortNone->setChecked(true);
    ComboBox5->setEnabled(false);
    CheckBox2->setEnabled(false);
  }
  sortUpdating_ = false;
}

}  // namespace hx
