/*
 * Lets the user pick shape files for a filter and manage those files, with one class serving
 * polygons, routes and point sets. The kind given at construction selects the texts, the distance
 * field and the smallest drawing that is kept. The category fills "Available:", and the item
 * chosen there supplies both the name added to "Selected:" and the file that the commands work on.
 * Toolbar commands run inside a wrapper that shows exceptions as messages. Creating, editing and
 * previewing also need an editor, which is handed over after construction.
 */
#include "app/gui/filter/shapetab.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/gui/filter/shapeeditor.h"
#include "app/gui/filter/tristatebox.h"
#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/coord/shapes.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/geofilter.h"

namespace hx {

namespace {

// The texts are stored untranslated and go through tr_ or _ where they are used.
struct KindTexts {
  const char* box;
  const char* criterion;
  const char* importHint;
  const char* prompt;
  const char* deleteQuestion;
  int minPoints;  // a drawing with fewer points is not kept
};

// Whatever is neither Polygon nor Route gets the texts for points. The minimum decides what
// CreateShape keeps: a drawing of two points passes as a route (2) but not as a polygon (3).
const KindTexts& textsOf(TShapeKind kind) {
  static const KindTexts polygon{"Inside a Polygon",
                                 "Is Inside",
                                 "Import polygon from GPX route",
                                 "Polygon name:",
                                 "Really want to permanently delete polygon %s ?",
                                 3};
  static const KindTexts route{"Along a Route",
                               "Nearest then:",
                               "Import route from GPX file",
                               "Route name:",
                               "Really want to permanently delete route %s ?",
                               2};
  static const KindTexts points{"Near to points:",
                                "Nearest then:",
                                "Import points from GPX",
                                "Points name:",
                                "Really want to permanently delete points %s ?",
                                1};
  return kind == TShapeKind::Polygon ? polygon : kind == TShapeKind::Route ? route : points;
}

}  // namespace

TShapeTab::TShapeTab(TShapeKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  const KindTexts& t = textsOf(kind);
  // Default way to ask for a name; it is a public member, so a caller can replace it before a
  // command runs. The name is overwritten on cancel too, so the returned flag has to be checked
  // first.
  askName = [this](const QString& prompt, std::string& name) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, tr_("Save imported data"), prompt, QLineEdit::Normal, QString(), &ok);
    name = ss(answer);
    return ok;
  };
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("ShapeBar"));
  DeleteAction = bar->addAction(tr_("Delete"));
  DeleteAction->setObjectName(QStringLiteral("DeleteAction"));
  ImportAction = bar->addAction(tr_("Import GPX"));
  ImportAction->setObjectName(QStringLiteral("ImportAction"));
  ImportAction->setToolTip(tr_(t.importHint));
  bar->addSeparator();
  PreviewAction = bar->addAction(tr_("Preview"));
  PreviewAction->setObjectName(QStringLiteral("PreviewAction"));
  EditAction = bar->addAction(tr_("Edit"));
  EditAction->setObjectName(QStringLiteral("EditAction"));
  CreateAction = bar->addAction(tr_("Create"));
  CreateAction->setObjectName(QStringLiteral("CreateAction"));

  // These widgets are made without a parent; they get one when their layouts are installed on the
  // tab or on the group box.
  CategoryBox = new QComboBox;
  CategoryBox->setObjectName(QStringLiteral("CategoryBox"));
  CategoryBox->setToolTip(tr_("Category"));
  AvailableList = new QListWidget;
  AvailableList->setObjectName(QStringLiteral("AvailableList"));
  SelectedList = new QListWidget;
  SelectedList->setObjectName(QStringLiteral("SelectedList"));
  auto* add = new QPushButton(QStringLiteral(">"));
  add->setObjectName(QStringLiteral("AddButton"));
  auto* remove = new QPushButton(QStringLiteral("<"));
  remove->setObjectName(QStringLiteral("RemoveButton"));

  Criterion = new TTriStateBox(tr_(t.criterion));
  Criterion->setObjectName(QStringLiteral("Criterion"));
  Corrected = new QCheckBox(tr_("Use corrected coordinates"));
  Corrected->setObjectName(QStringLiteral("Corrected"));
  Corrected->setToolTip(tr_("Use coordinates from final waypoint."));

  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(CategoryBox);
  left->addWidget(new QLabel(tr_("Available:")));
  left->addWidget(AvailableList);
  auto* mid = new QVBoxLayout;
  mid->addStretch();
  mid->addWidget(add);
  mid->addWidget(remove);
  mid->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(tr_("Selected:")));
  right->addWidget(SelectedList);
  lists->addLayout(left);
  lists->addLayout(mid);
  lists->addLayout(right);

  auto* box = new QGroupBox(tr_(t.box));
  auto* boxLayout = new QVBoxLayout(box);
  auto* crit = new QHBoxLayout;
  crit->addWidget(Criterion);
  // A polygon is tested for inside or outside and has no distance, so on that tab DistanceEdit and
  // UnitLabel stay null and users of these members must check for it.
  if (kind != TShapeKind::Polygon) {
    DistanceEdit = new QLineEdit;
    DistanceEdit->setObjectName(QStringLiteral("DistanceEdit"));
    DistanceEdit->setMaximumWidth(80);
    UnitLabel = new QLabel;
    UnitLabel->setObjectName(QStringLiteral("UnitLabel"));
    crit->addWidget(DistanceEdit);
    crit->addWidget(UnitLabel);
  }
  crit->addStretch();
  boxLayout->addLayout(crit);
  boxLayout->addWidget(Corrected);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar);
  layout->addLayout(lists, 1);
  layout->addWidget(box);

  connect(add, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(AvailableList, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(SelectedList, &QListWidget::itemDoubleClicked, this, [this] { RemoveSelected(); });
  connect(CategoryBox, &QComboBox::currentIndexChanged, this, [this] { fillAvailable(); });
  connect(AvailableList, &QListWidget::itemSelectionChanged, this, [this] { updateActions(); });
  // Commands started from the toolbar pass through guarded, because an exception must not travel
  // out through Qt's signal delivery. Code that calls the public methods directly gets the
  // exception itself.
  connect(DeleteAction, &QAction::triggered, this, [this] { guarded([this] { DeleteShape(); }); });
  connect(ImportAction, &QAction::triggered, this, [this] { guarded([this] { ImportGpx(); }); });
  connect(PreviewAction, &QAction::triggered, this, [this] { guarded([this] { PreviewShape(); }); });
  connect(EditAction, &QAction::triggered, this, [this] { guarded([this] { EditShape(); }); });
  connect(CreateAction, &QAction::triggered, this, [this] { guarded([this] { CreateShape(); }); });
  updateActions();
}

// The tab keeps the bare pointer and does not delete the editor, which must therefore stay alive
// while it is set. Null is allowed and disables the map commands again.
void TShapeTab::setEditor(IShapeEditor* editor) {
  editor_ = editor;
  updateActions();
}

QString TShapeTab::NamePrompt() const {
  return tr_(textsOf(kind_).prompt);
}

// Since an exception leaves the command at once, the steps after the failing one are skipped, such
// as the Refresh that follows a save.
void TShapeTab::guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

void TShapeTab::updateActions() {
  // A list can have a current item that is not selected, so both are tested, just as chosenName
  // does. Otherwise a button could be enabled with no name behind it.
  const bool chosen = AvailableList->currentItem() && AvailableList->currentItem()->isSelected();
  DeleteAction->setEnabled(chosen);
  PreviewAction->setEnabled(chosen && editor_);
  EditAction->setEnabled(chosen && editor_);
  CreateAction->setEnabled(editor_ != nullptr);
}

void TShapeTab::Refresh() {
  // Clearing and refilling the box changes its current index, and every such change would read the
  // folder again through fillAvailable. With the signals blocked, the list is filled once, by the
  // call at the end.
  QSignalBlocker block(CategoryBox);
  CategoryBox->clear();
  CategoryBox->addItem(QString());
  for (const std::string& c : ShapeCategories(kind_))
    CategoryBox->addItem(qs(c));
  // The first entry is the empty category, which stands for the folder itself. A command that ends
  // in Refresh therefore also leaves the category the user had open.
  CategoryBox->setCurrentIndex(0);
  fillAvailable();
}

void TShapeTab::fillAvailable() {
  AvailableList->clear();
  for (const std::string& f : ShapeFiles(kind_, ss(CategoryBox->currentText())))
    AvailableList->addItem(qs(f));
  // Clearing the list drops the selection by a model reset, which sends no selection signal, so
  // the buttons are updated here.
  updateActions();
}

std::string TShapeTab::chosenName() const {
  QListWidgetItem* item = AvailableList->currentItem();
  if (!item || !item->isSelected())
    return {};
  // The category is part of the name, so the same file name under two categories gives two
  // different choices.
  return ShapeListName(ss(CategoryBox->currentText()), ss(item->text()));
}

// Names go in one by one through insertSelected, so Selected may return them in another order than
// given here and without repeats.
void TShapeTab::SetSelected(const std::vector<std::string>& names) {
  SelectedList->clear();
  for (const std::string& n : names)
    insertSelected(n);
}

std::vector<std::string> TShapeTab::Selected() const {
  std::vector<std::string> out;
  for (int i = 0; i < SelectedList->count(); ++i)
    out.push_back(ss(SelectedList->item(i)->text()));
  return out;
}

void TShapeTab::insertSelected(const std::string& name) {
  // Sorted without regard to case, as "Available:" is; a name is listed once.
  const std::string key = AnsiLowerCase(name);
  // The row found is the first whose lower-case text is greater, or the end of the list. With
  // "alpha" and "Park" present, "Lake" stops at "Park" and goes into row 1. Only an exact match
  // counts as a duplicate, so "Lake" and "lake" can both be listed.
  int row = 0;
  for (; row < SelectedList->count(); ++row) {
    const std::string text = ss(SelectedList->item(row)->text());
    if (text == name)
      return;
    if (key < AnsiLowerCase(text))
      break;
  }
  SelectedList->insertItem(row, qs(name));
}

void TShapeTab::AddSelected() {
  const std::string name = chosenName();
  if (!name.empty())
    insertSelected(name);
  // Grayed means that the criterion is ignored, so adding a name switches it to "must". An
  // unchecked box, "must not", is a deliberate choice and stays.
  if (Criterion->checkState() == Qt::PartiallyChecked)
    Criterion->setCheckState(Qt::Checked);
}

void TShapeTab::RemoveSelected() {
  // Deleting an item also takes it out of its list widget, and with no current item this deletes
  // null, which does nothing.
  delete SelectedList->currentItem();
}

void TShapeTab::saveAsked(const std::vector<std::string>& lines) {
  std::string name;
  // An empty name is treated like a cancel, without a message.
  if (!askName(NamePrompt(), name) || name.empty())
    return;
  // An empty path is the sign that the name cannot be used for a file.
  const std::string path = NewShapeFilePath(kind_, name);
  if (path.empty()) {
    MyErrorMessage(Format(_("Invalid name: %s"), {name}));
    return;
  }
  SaveShapeLines(path, lines);
}

void TShapeTab::ImportGpx() {
  std::string file;
  if (!Service<IMessages>().OpenDlg(_(textsOf(kind_).importHint), DataDir(), "GPX file (*.gpx)|*.gpx", file))
    return;
  // Point sets are read from the waypoints of the GPX file, polygons and routes from its route
  // lines. ShapeImportLines then turns them into lines for the kind, and an empty result ends the
  // import before a name is asked.
  const std::vector<std::string> read =
      kind_ == TShapeKind::Points ? GpxWaypointLines(file) : GpxRouteLines(file);
  const std::vector<std::string> lines = ShapeImportLines(kind_, read);
  if (lines.empty())
    return;
  saveAsked(lines);
  Refresh();
}

void TShapeTab::CreateShape() {
  if (!editor_)
    return;
  TCoordList drawn;
  const TRefPoint& ref = MainRefPoint();
  // The drawing is looked at after OK (1) alone. One with too few points is dropped without a
  // message and before the name is asked.
  if (editor_->New(kind_, ref.refx, ref.refy, drawn) != 1 || drawn.Count() < textsOf(kind_).minPoints)
    return;
  std::vector<std::string> lines;
  drawn.SaveToStrings(lines);
  saveAsked(lines);
  Refresh();
}

void TShapeTab::EditShape() {
  const std::string name = chosenName();
  const std::string path = ShapeFilePath(kind_, name);
  if (!editor_ || path.empty())
    return;
  TCoordList list;
  list.LoadFromFile(path);
  // The editor works on a list in memory, so any result but OK leaves the file as it was. After OK
  // the same path is written again, and the shape keeps its name.
  if (editor_->Edit(kind_, list) != 1)
    return;
  list.SaveToFile(path);
  Refresh();
}

void TShapeTab::PreviewShape() {
  const std::string path = ShapeFilePath(kind_, chosenName());
  if (!editor_ || path.empty())
    return;
  TCoordList list;
  list.LoadFromFile(path);
  // The modal result is not needed: the list is a local copy and nothing is written back.
  editor_->Preview(kind_, list);
}

void TShapeTab::DeleteShape() {
  const std::string name = chosenName();
  const std::string path = ShapeFilePath(kind_, name);
  if (path.empty())
    return;
  // Any answer other than yes keeps the file.
  if (MyConfirmMessage(Format(_(textsOf(kind_).deleteQuestion), {name})) != mrYes)
    return;
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a file already gone is no failure
  // Thrown rather than shown here, so that guarded reports it like the failures of the other
  // commands.
  if (ec)
    throw std::filesystem::filesystem_error("Cannot delete file", path, ec);
  Refresh();
}

}  // namespace hx
