/*
 * Edits a TGeoFilter on the pages of a tabbed dialog. The page builders register their tri-state
 * boxes, date pickers and day counters in tris, dates and days under the name of a criterion;
 * SaveToGUI and LoadFromGUI walk tables with the same names to carry the values from the set to
 * the controls and back. Loading, saving and resetting a named set run through guarded, which
 * shows their errors. The closing buttons only end the dialog with a result code, and showing it
 * refreshes the lists of choices without loading the set into the controls, so both transfers are
 * up to the caller.
 */
#include "app/gui/filter/filterdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/filter/tristatebox.h"
#include "app/gui/points/pointforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/geo/tags.h"
#include "core/geo/vocabulary.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/geofilter.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// The value cells of the tag editors offer the values used in the row's category.
class TagValueDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The category comes from column 0 of the same row at the moment editing starts. The box stays
  // editable, so a value not used so far can be typed, and a failed query still leaves an editor
  // to type in.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    std::vector<std::string> values;
    try {
      if (CacheDB)
        GetTagValuesUni(ss(index.siblingAtColumn(0).data().toString()), values);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
    for (const std::string& v : values)
      box->addItem(qs(v));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // Sets the text instead of an index, as the cell may hold a value the list lacks.
    static_cast<QComboBox*>(editor)->setEditText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }
};

QListWidget* checkList(const char* name) {
  auto* l = new QListWidget;
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QTableWidget* tagGrid(const char* name) {
  auto* g = new QTableWidget(0, 2);
  g->setObjectName(QString::fromLatin1(name));
  g->setHorizontalHeaderLabels({tr_("Category"), tr_("Value")});
  g->horizontalHeader()->setStretchLastSection(true);
  // A view does not own its delegate; the grid as parent deletes it.
  g->setItemDelegateForColumn(1, new TagValueDelegate(g));
  return g;
}

// Names that differ only in case count as equal here, so their order among themselves is not fixed
// by the sort.
bool caseLess(const std::string& a, const std::string& b) {
  return AnsiLowerCase(a) < AnsiLowerCase(b);
}

}  // namespace

// From the shown name to the stored one. Only the default set has a translated name; any other
// name passes unchanged. Needed before a name is used to load, save or find a file.
std::string TransFilterName(const std::string& value) {
  return value == _(f_filterdefault) ? std::string(f_filterdefault) : value;
}

// The way back, from the stored name to the one shown in the lists.
std::string TransReFilterName(const std::string& value) {
  return value == f_filterdefault ? std::string(_(f_filterdefault)) : value;
}

// Has to be called after each change made by code too: the boxes are connected through clicked,
// which setCheckState does not emit.
void UpdateTypeCheck(QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Unchecked:
      box->setText(tr_("None of the following:"));
      break;
    case Qt::Checked:
      box->setText(tr_("One of the following:"));
      break;
    case Qt::PartiallyChecked:
      box->setText(tr_("Ignored"));
      break;
  }
}

// Refills a list with the stems of the filter files in the data folder, sorted without regard to
// case, and keeps the text the box showed. Serves both the dialog's own box and the list outside
// it.
void LoadFilterList(QComboBox* value) {
  const QString kept = value->currentText();
  std::vector<std::string> names;
  std::error_code ec;
  // The iterator reports through ec instead of throwing, so a missing folder ends the loop at once
  // and leaves just the default entry.
  for (fs::directory_iterator it(fs::path(DataDir()), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && SameText(it->path().extension().string(), fext))
      names.push_back(TransReFilterName(it->path().stem().string()));
  std::sort(names.begin(), names.end(), caseLess);
  const std::string def = _(f_filterdefault);
  // The default set is offered even without a file of its own. Added here it stands first; found
  // as a file it keeps its sorted place.
  if (std::find(names.begin(), names.end(), def) == names.end())
    names.insert(names.begin(), def);
  // Clearing and refilling would otherwise signal changes of the current item that the user never
  // made.
  QSignalBlocker block(value);
  value->clear();
  for (const std::string& n : names)
    value->addItem(qs(n));
  const int i = value->findText(kept, Qt::MatchExactly);
  // For a name that is gone, -1 also undoes the automatic choice of the first item. It empties the
  // edit line, so the kept text can only return afterwards.
  value->setCurrentIndex(i);
  if (i < 0 && value->isEditable())
    value->setEditText(kept);
}

TFilterDlg::TFilterDlg(TGeoFilter& filter, QWidget* parent) : QDialog(parent), filter_(filter) {
  setObjectName(QStringLiteral("FilterDlg"));
  setWindowTitle(tr_("Filter Dialog"));
  resize(600, 434);
  Pages = new QTabWidget;
  Pages->setObjectName(QStringLiteral("Pages"));
  Pages->addTab(generalPage(), tr_("General"));
  Pages->addTab(typePage(), tr_("Point Type"));
  Pages->addTab(propertiesPage(), tr_("Properties"));
  Pages->addTab(byWaypointsPage(), tr_("By Waypoints"));
  PolygonTab = new TShapeTab(TShapeKind::Polygon);
  PolygonTab->setObjectName(QStringLiteral("PolygonTab"));
  RouteTab = new TShapeTab(TShapeKind::Route);
  RouteTab->setObjectName(QStringLiteral("RouteTab"));
  PointsTab = new TShapeTab(TShapeKind::Points);
  PointsTab->setObjectName(QStringLiteral("PointsTab"));
  // The shape tabs bring their own criterion boxes, so these are registered by hand under the
  // names that kTris looks up.
  tris["InPoly"] = PolygonTab->Criterion;
  tris["InRoute"] = RouteTab->Criterion;
  tris["InPoints"] = PointsTab->Criterion;
  Pages->addTab(PolygonTab, tr_("Polygon"));
  Pages->addTab(RouteTab, tr_("Route"));
  Pages->addTab(PointsTab, tr_("Vicinity"));
  Pages->addTab(tagsPage(), tr_("Tags"));
  Pages->addTab(waypointsPage(), tr_("Waypoints"));

  auto* setBox = new QGroupBox(tr_("Filter set:"));
  auto* setRow = new QHBoxLayout(setBox);
  FilterName = new QComboBox;
  FilterName->setObjectName(QStringLiteral("FilterName"));
  FilterName->setEditable(true);
  FilterName->setMinimumWidth(160);
  QFont bold = FilterName->font();
  bold.setBold(true);
  FilterName->setFont(bold);
  setRow->addWidget(FilterName, 1);
  const std::pair<const char*, void (TFilterDlg::*)()> setButtons[] = {
      {"Save", &TFilterDlg::FilterSave},
      {"Delete", &TFilterDlg::FilterDelete},
      {"Reset to default", &TFilterDlg::FilterDefault},
  };
  // Paired with setButtons by index, so both arrays have to keep the same order.
  const char* const buttonNames[] = {"FilterSave", "FilterDelete", "FilterDefault"};
  for (size_t i = 0; i < std::size(setButtons); ++i) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(buttonNames[i]));
    b->setText(tr_(setButtons[i].first));
    b->setToolTip(tr_(setButtons[i].first));
    // The array ends with the constructor; the click handler needs its own copy of the member
    // pointer.
    auto cmd = setButtons[i].second;
    connect(b, &QToolButton::clicked, this, [this, cmd] { guarded(cmd); });
    setRow->addWidget(b);
  }
  // activated comes only from a choice by the user, so refills and SyncFilter do not load a set
  // again.
  connect(FilterName, &QComboBox::activated, this, [this] { guarded(&TFilterDlg::FilterLoad); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(setBox, 1);
  // The caller tells the buttons apart by these codes, which exec() returns; 1 equals
  // QDialog::Accepted.
  const std::pair<const char*, int> results[] = {
      {"Sub", kFilterSub}, {"Add", kFilterAdd}, {"Load", kFilterLoad}, {"OK", 1}};
  for (const auto& [caption, result] : results) {
    auto* b = new QPushButton(tr_(caption));
    b->setObjectName(QStringLiteral("Button") + QString::fromLatin1(caption));
    // Push buttons in a dialog are auto-default, and the focused one would then take the Enter
    // key; this keeps Enter with OK.
    b->setAutoDefault(false);
    if (result == 1)
      b->setDefault(true);
    // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
    const int r = result;
    connect(b, &QPushButton::clicked, this, [this, r] { done(r); });
    buttons->addWidget(b);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addLayout(buttons);
}

// The field serves as object name and as key in tris, and has to be spelled as in kTris for the
// transfer to find the box. The caller places the box in a layout.
QCheckBox* TFilterDlg::makeTri(const char* field, const char* caption) {
  auto* b = new TTriStateBox(tr_(caption));
  b->setObjectName(QString::fromLatin1(field));
  tris[field] = b;
  return b;
}

QDateEdit* TFilterDlg::makeDate(const char* field) {
  auto* d = new QDateEdit;
  // The suffix keeps the object name apart from the tri-state box of the same criterion: "Created"
  // is the box and "CreatedDate" the picker. The key in dates stays without it.
  d->setObjectName(QString::fromLatin1(field) + QStringLiteral("Date"));
  d->setCalendarPopup(true);
  dates[field] = d;
  return d;
}

QSpinBox* TFilterDlg::makeDays(const char* field) {
  auto* s = new QSpinBox;
  s->setObjectName(QString::fromLatin1(field) + QStringLiteral("Days"));
  // The spin box clamps to this range: a set with 20000 days shows 18250, and LoadFromGUI then
  // stores 18250.
  s->setRange(0, 18250);
  s->setValue(7);
  days[field] = s;
  return s;
}

// N is deduced from both arrays, so a caption too many or too few does not compile. A button's
// index is the number the set stores, so the order of the captions must not change.
template <size_t N>
void TFilterDlg::radios(QBoxLayout* layout, const char* name, const char* const (&captions)[N],
                        QRadioButton* (&buttons)[N]) {
  for (size_t i = 0; i < N; ++i) {
    buttons[i] = new QRadioButton(tr_(captions[i]));
    buttons[i]->setObjectName(QString::fromLatin1(name) + QString::number(i));
    layout->addWidget(buttons[i]);
  }
}

// Gives null for an unknown name. The transfer functions use the result unchecked, so a name in
// kTris without a box would crash them.
QCheckBox* TFilterDlg::tri(const char* field) const {
  auto it = tris.find(field);
  return it == tris.end() ? nullptr : it->second;
}

QWidget* TFilterDlg::generalPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto* state = new QGroupBox(tr_("Point State:"));
  auto* sl = new QVBoxLayout(state);
  sl->addWidget(makeTri("Archived", "Archived"));
  sl->addWidget(makeTri("Disabled", "Disabled"));
  sl->addWidget(makeTri("IsFound", "Found"));
  sl->addWidget(makeTri("Own", "My own"));
  sl->addWidget(makeTri("HaveListing", "Have listing"));
  auto* user = new QGroupBox(tr_("User data:"));
  auto* ul = new QVBoxLayout(user);
  ul->addWidget(makeTri("HaveComment", "Have comment"));
  ul->addWidget(makeTri("HaveAttach", "Have attachment"));
  auto* country = new QGroupBox(tr_("Country:"));
  auto* cl = new QGridLayout(country);
  CountryBox = new QComboBox;
  CountryBox->setObjectName(QStringLiteral("CountryBox"));
  CountryBox->setEditable(true);
  StateBox = new QComboBox;
  StateBox->setObjectName(QStringLiteral("StateBox"));
  StateBox->setEditable(true);
  cl->addWidget(makeTri("InCountry", "In country:"), 0, 0);
  cl->addWidget(CountryBox, 0, 1);
  cl->addWidget(makeTri("InCountryState", "In state:"), 1, 0);
  cl->addWidget(StateBox, 1, 1);
  // Fires on typing and on changes by code as well, so each new country text rereads the states
  // unless signals are blocked.
  connect(CountryBox, &QComboBox::currentTextChanged, this, [this] { RefreshStates(); });
  auto* coords = new QGroupBox(tr_("Coordinates"));
  auto* ol = new QGridLayout(coords);
  ol->addWidget(makeTri("EmptyCoord", "Empty coordinates"), 0, 0, 1, 3);
  ol->addWidget(makeTri("Distance", "Distance from current Reference Point is less"), 1, 0);
  DistanceValue = new QLineEdit;
  DistanceValue->setObjectName(QStringLiteral("DistanceValue"));
  DistanceValue->setMaximumWidth(80);
  DistanceUnit = new QLabel;
  DistanceUnit->setObjectName(QStringLiteral("DistanceUnit"));
  ol->addWidget(DistanceValue, 1, 1);
  ol->addWidget(DistanceUnit, 1, 2);
  // The legend of the three states; it only shows them.
  auto* help = new QGroupBox(tr_("Help"));
  help->setEnabled(false);
  auto* hl = new QVBoxLayout(help);
  const std::pair<const char*, Qt::CheckState> legend[] = {{"...is ignored", Qt::PartiallyChecked},
                                                           {"...must have this", Qt::Checked},
                                                           {"...must not have this", Qt::Unchecked}};
  for (const auto& [caption, st] : legend) {
    auto* b = new QCheckBox(tr_(caption));
    b->setTristate(true);
    b->setCheckState(st);
    hl->addWidget(b);
  }
  grid->addWidget(state, 0, 0);
  grid->addWidget(user, 1, 0);
  grid->addWidget(help, 2, 0);
  grid->addWidget(country, 0, 1);
  grid->addWidget(coords, 1, 1, 2, 1);
  return page;
}

QWidget* TFilterDlg::typePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* family = new QGroupBox(tr_("Family:"));
  auto* fl = new QHBoxLayout(family);
  // The positions are the values of FamilyIndex, from 0 for all to 4 for the prefix typed in the
  // field beside it.
  radios(fl, "Family", {"All", "Geocache (GC)", "Waymark (WM)", "Opencache (OC, OZ,...)", "Other prefix:"},
         Family);
  FamilyPrefix = new QLineEdit;
  FamilyPrefix->setObjectName(QStringLiteral("FamilyPrefix"));
  // Applies to text set by code too: a longer prefix from a set is cut to two characters.
  FamilyPrefix->setMaxLength(2);
  FamilyPrefix->setMaximumWidth(40);
  fl->addWidget(FamilyPrefix);
  auto* types = new QGroupBox(tr_("Point Type:"));
  auto* tl = new QVBoxLayout(types);
  TypeBox = makeTri("TypeKind", "Ignored");
  tris.erase("TypeKind");  // its caption follows its state; SaveToGUI sets it apart
  TypeList = checkList("TypeList");
  TypeList->setViewMode(QListView::ListMode);
  TypeList->setFlow(QListView::TopToBottom);
  TypeList->setWrapping(true);
  TypeList->setToolTip(tr_("Double-click - reverse selection"));
  tl->addWidget(TypeBox);
  tl->addWidget(TypeList);
  // The caption follows the new state, and UpdateByWp locks the type list while the criterion is
  // ignored.
  connect(TypeBox, &QCheckBox::clicked, this, [this] {
    UpdateTypeCheck(TypeBox);
    UpdateByWp();
  });
  // Inverts each item: with 3 of 10 types checked, the other 7 are checked afterwards.
  connect(TypeList, &QListWidget::itemDoubleClicked, this, [this] {
    for (int i = 0; i < TypeList->count(); ++i) {
      QListWidgetItem* it = TypeList->item(i);
      it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
  });
  layout->addWidget(family);
  layout->addWidget(types, 1);
  return page;
}

QWidget* TFilterDlg::propertiesPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  ContainerList = checkList("ContainerList");
  DifficultyList = checkList("DifficultyList");
  TerrainList = checkList("TerrainList");
  const std::pair<const char*, QListWidget*> lists[] = {
      {"Container:", ContainerList}, {"Difficulty:", DifficultyList}, {"Terrain:", TerrainList}};
  int col = 0;
  for (const auto& [caption, list] : lists) {
    auto* box = new QGroupBox(tr_(caption));
    (new QVBoxLayout(box))->addWidget(list);
    grid->addWidget(box, 0, col++);
  }
  auto* date = new QGroupBox(tr_("Date:"));
  auto* dateTabs = new QTabWidget;
  auto* absolute = new QWidget;
  auto* al = new QGridLayout(absolute);
  const std::pair<const char*, const char*> abs[] = {{"Created", "Created after:"},
                                                     {"Updated", "Updated after:"},
                                                     {"LastFound", "Last found after:"},
                                                     {"Found", "Found after:"}};
  int row = 0;
  for (const auto& [field, caption] : abs) {
    al->addWidget(makeTri(field, caption), row, 0);
    // The row advances only with the second widget, so the box and its picker share one row.
    al->addWidget(makeDate(field), row++, 1);
  }
  auto* relative = new QWidget;
  auto* rl = new QGridLayout(relative);
  // These criteria have boxes of their own beside the absolute ones. The tab in front does not
  // choose between them; LoadFromGUI reads both.
  const std::pair<const char*, const char*> rel[] = {{"DCreated", "Created in last:"},
                                                     {"DUpdated", "Updated in last:"},
                                                     {"DLastFound", "Last Found in last:"},
                                                     {"DFound", "Found in last:"}};
  row = 0;
  for (const auto& [field, caption] : rel) {
    rl->addWidget(makeTri(field, caption), row, 0);
    rl->addWidget(makeDays(field), row++, 1);
  }
  dateTabs->addTab(absolute, tr_("Absolute"));
  dateTabs->addTab(relative, tr_("Relative"));
  (new QVBoxLayout(date))->addWidget(dateTabs);
  grid->addWidget(date, 1, 0, 1, 3);
  return page;
}

QWidget* TFilterDlg::byWaypointsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  QCheckBox* have = makeTri("HaveWaypoint", "Some waypoint exists");
  layout->addWidget(have);
  layout->addWidget(makeTri("HaveFinal", "Have your Final waypoint"));
  auto* box = new QGroupBox(tr_("One of Waypoints must be:"));
  auto* bl = new QVBoxLayout(box);
  WptBox = makeTri("WptKind", "Ignored");
  // Like TypeKind, this box changes its caption with its state, so it is left out of the common
  // table and transferred by hand.
  tris.erase("WptKind");
  WptList = checkList("WptList");
  bl->addWidget(WptBox);
  bl->addWidget(WptList, 1);
  bl->addWidget(makeTri("WptImported", "Imported waypoint"));
  bl->addWidget(makeTri("WptEmptyCoord", "Empty coordinates"));
  layout->addWidget(box, 1);
  connect(WptBox, &QCheckBox::clicked, this, [this] { UpdateTypeCheck(WptBox); });
  connect(have, &QCheckBox::clicked, this, [this] { UpdateByWp(); });
  return page;
}

QWidget* TFilterDlg::tagsPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  // Builds one of the two tag columns. category and grid are references to the members, which
  // receive the new widgets; name is the stem of the object names, as in "TagHaveAdd".
  auto column = [this, layout](const char* caption, const char* name, QComboBox*& category,
                               QTableWidget*& grid) {
    auto* box = new QGroupBox(tr_(caption));
    auto* bl = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    category = new QComboBox;
    category->setObjectName(QString::fromLatin1(name) + QStringLiteral("Category"));
    category->setEditable(true);
    auto* add = new QPushButton(tr_("Add"));
    add->setObjectName(QString::fromLatin1(name) + QStringLiteral("Add"));
    row->addWidget(category, 1);
    row->addWidget(add);
    grid = tagGrid((std::string(name) + "Grid").c_str());
    bl->addLayout(row);
    bl->addWidget(grid, 1);
    layout->addWidget(box);
    QComboBox* c = category;
    QTableWidget* g = grid;
    // Adds a row with the category and an empty value, to be filled in through the delegate.
    // Neither an empty category nor a repeated one is refused.
    connect(add, &QPushButton::clicked, this, [c, g] {
      const int r = g->rowCount();
      g->insertRow(r);
      g->setItem(r, 0, new QTableWidgetItem(c->currentText()));
      g->setItem(r, 1, new QTableWidgetItem(QString()));
    });
  };
  column("Must have:", "TagHave", TagHaveCategory, TagHaveGrid);
  column("Must not have:", "TagNotHave", TagNotHaveCategory, TagNotHaveGrid);
  return page;
}

QWidget* TFilterDlg::waypointsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* handling = new QGroupBox(tr_("Associated waypoint handling:"));
  auto* hl = new QVBoxLayout(handling);
  // The positions 0 to 2 are the values of WaypointHandling.
  radios(hl, "Handling", {"Show points and waypoints", "Show waypoints only", "Do not show waypoints"},
         Handling);
  auto* show = new QGroupBox(tr_("Show this waypoints:"));
  auto* sl = new QVBoxLayout(show);
  sl->addWidget(makeTri("WImported", "Imported waypoint"));
  sl->addWidget(makeTri("WEmptyCoord", "Empty coordinates"));
  // An ordinary box with two states, so it is not in tris and is carried over as a bool.
  WPolyCoord = new QCheckBox(tr_("Apply polygon filter"));
  WPolyCoord->setObjectName(QStringLiteral("WPolyCoord"));
  sl->addWidget(WPolyCoord);
  WIgnoreList = checkList("WIgnoreList");
  sl->addWidget(WIgnoreList, 1);
  auto* date = new QGroupBox(tr_("Waypoint Date:"));
  auto* dateTabs = new QTabWidget;
  auto* absolute = new QWidget;
  auto* al = new QHBoxLayout(absolute);
  al->addWidget(makeTri("WUpdated", "Updated after:"));
  al->addWidget(makeDate("WUpdated"));
  auto* relative = new QWidget;
  auto* rl = new QHBoxLayout(relative);
  rl->addWidget(makeTri("WDUpdated", "Updated in last:"));
  rl->addWidget(makeDays("WDUpdated"));
  dateTabs->addTab(absolute, tr_("Absolute"));
  dateTabs->addTab(relative, tr_("Relative"));
  (new QVBoxLayout(date))->addWidget(dateTabs);
  auto* top = new QHBoxLayout;
  top->addWidget(handling);
  top->addWidget(date);
  layout->addLayout(top);
  layout->addWidget(show, 1);
  return page;
}

void TFilterDlg::setShapeEditor(IShapeEditor* editor) {
  for (TShapeTab* t : {PolygonTab, RouteTab, PointsTab})
    t->setEditor(editor);
}

// Runs a command of the filter set row so that no exception escapes into Qt's event loop. A
// command that throws stops where it is: after a failed SaveToName, for instance, the lists are
// not refreshed.
void TFilterDlg::guarded(void (TFilterDlg::*command)()) {
  try {
    (this->*command)();
  } catch (const EFilterAbort&) {
    // the refusal was shown by the set
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

// Both an empty name and the stored default name appear as the translated default.
QString ShownFilterName(const TGeoFilter& filter) {
  const std::string& name = filter.FilterName();
  return qs(name.empty() || name == f_filterdefault ? std::string(_(f_filterdefault)) : name);
}

void SelectFilterName(QComboBox* list, const QString& name) {
  // A name the list does not hold gives -1, which clears the choice instead of leaving the former
  // one.
  list->setCurrentIndex(list->findText(name, Qt::MatchExactly));
}

// The name comes from the set, not from what was typed, so both boxes show what the set really is.
// The list outside the dialog is optional.
void TFilterDlg::SyncFilter() {
  FilterName->setEditText(ShownFilterName(filter_));
  if (mainList_)
    SelectFilterName(mainList_, FilterName->currentText());
}

void TFilterDlg::FilterLoad() {
  // If this throws, the controls and the shown name stay as they were.
  filter_.LoadFromName(TransFilterName(ss(FilterName->currentText())));
  SaveToGUI(filter_, *this);
  SyncFilter();
}

void TFilterDlg::FilterSave() {
  // SaveToName writes filter_, so the controls have to be read into it first; saving therefore
  // also changes the set in use.
  LoadFromGUI(filter_, *this);
  filter_.SaveToName(TransFilterName(ss(FilterName->currentText())));
  // Before SyncFilter, which can select a newly saved name in the outer list only when it is
  // already there.
  FilterList();
  SyncFilter();
}

// Removes only the file: filter_ and the criteria in the controls stay, and the name remains as
// text in the box because LoadFilterList keeps it.
void TFilterDlg::FilterDelete() {
  const std::string shown = ss(FilterName->currentText());
  if (MyConfirmMessage(std::string(_("Delete filter set:")) + " " + shown + "?") != mrYes)
    return;
  const std::string path = TGeoFilter::FilterPath(TransFilterName(shown));
  if (!path.empty()) {
    std::error_code ec;
    // A file that does not exist is no error for remove, so ec is set only when a deletion really
    // failed.
    fs::remove(path, ec);
    if (ec)
      MyErrorMessage(fs::filesystem_error("Cannot delete file", path, ec).what());
  }
  FilterList();
}

void TFilterDlg::FilterDefault() {
  filter_.LoadDefault();
  SaveToGUI(filter_, *this);
  // SaveToGUI has emptied the country and state lists; this offers their choices again and keeps
  // the text.
  RefreshCountries();
}

void TFilterDlg::FilterList() {
  LoadFilterList(FilterName);
  if (mainList_)
    LoadFilterList(mainList_);
}

// Locks the controls that ask about a point's waypoints once the point must have none; both
// "ignored" and "must have" leave them open. Locked controls keep their values, and LoadFromGUI
// still reads them.
void TFilterDlg::UpdateByWp() {
  const bool on = tri("HaveWaypoint")->checkState() != Qt::Unchecked;
  for (QWidget* w : std::initializer_list<QWidget*>{tri("WptImported"), tri("WptEmptyCoord"), WptBox, WptList,
                                                    tri("HaveFinal")})
    w->setEnabled(on);
  TypeList->setEnabled(TypeBox->checkState() != Qt::PartiallyChecked);
}

void TFilterDlg::RefreshCountries() {
  if (!CacheDB)
    return;
  const QString text = CountryBox->currentText();
  std::vector<std::string> list;
  GetDBCountryList(list);
  // Each step of the refill would otherwise reread the states; one call at the end does it.
  QSignalBlocker block(CountryBox);
  CountryBox->clear();
  for (const std::string& c : list)
    CountryBox->addItem(qs(c));
  CountryBox->setEditText(text);
  RefreshStates();
}

// Fills the states of the country now in CountryBox. The state text is kept even when the new
// country has no such state, so changing the country does not lose an entry.
void TFilterDlg::RefreshStates() {
  if (!CacheDB)
    return;
  const QString text = StateBox->currentText();
  std::vector<std::string> list;
  try {
    // After an error the box is still refilled with whatever list holds.
    GetDBStateList(ss(CountryBox->currentText()), list);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  StateBox->clear();
  for (const std::string& s : list)
    if (!s.empty())
      StateBox->addItem(qs(s));
  StateBox->setEditText(text);
}

void TFilterDlg::RefreshTagCategories() {
  if (!CacheDB)
    return;
  std::vector<TKeyedText> cats;
  GetTagCategories(cats);
  for (QComboBox* box : {TagHaveCategory, TagNotHaveCategory}) {
    box->clear();
    for (const TKeyedText& c : cats)
      box->addItem(qs(c.first));
    // Takes back the automatic choice of the first category. Unlike the country boxes, these do
    // not keep what was typed.
    box->setEditText(QString());
  }
}

void TFilterDlg::RefreshShapes() {
  for (TShapeTab* t : {PolygonTab, RouteTab, PointsTab})
    t->Refresh();
}

void TFilterDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SyncFilter();
  Pages->setCurrentIndex(0);
  // A database error skips the rest of this block, but the dialog still opens with its controls
  // locked properly and the filter names listed.
  try {
    RefreshCountries();
    RefreshTagCategories();
    RefreshShapes();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  UpdateByWp();
  // Keeps the current text, and so the name SyncFilter has put there.
  FilterList();
}

void TFilterDlg::keyPressEvent(QKeyEvent* event) {
  // Escape alone ends the dialog as the Sub button does; without this, QDialog would turn it into
  // reject.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    done(kFilterSub);
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog also comes here when the window is closed by its title bar, so the caller gets mrCancel
// then.
void TFilterDlg::reject() {
  done(mrCancel);
}

// ----- the set into the controls and back

namespace {

// The tri-state criteria: the box's name and the set's field.
struct TriField {
  // The key in tris.
  const char* name;
  int (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(int);
};
// HX_TRI(Own) gives "Own", &TGeoFilter::Own and &TGeoFilter::SetOwn, so the box, the getter and
// the setter have to share one spelling.
#define HX_TRI(Name) \
  { #Name, &TGeoFilter::Name, &TGeoFilter::Set##Name }
// A new tri-state criterion needs an entry here and a box in tris under the same name. TypeKind
// and WptKind are missing on purpose, as the transfer handles them one by one.
const TriField kTris[] = {
    HX_TRI(Archived),       HX_TRI(Disabled),    HX_TRI(IsFound),       HX_TRI(Own),
    HX_TRI(HaveListing),    HX_TRI(HaveComment), HX_TRI(HaveAttach),    HX_TRI(InCountry),
    HX_TRI(InCountryState), HX_TRI(EmptyCoord),  HX_TRI(Distance),      HX_TRI(Created),
    HX_TRI(Updated),        HX_TRI(LastFound),   HX_TRI(Found),         HX_TRI(DCreated),
    HX_TRI(DUpdated),       HX_TRI(DLastFound),  HX_TRI(DFound),        HX_TRI(HaveWaypoint),
    HX_TRI(HaveFinal),      HX_TRI(WptImported), HX_TRI(WptEmptyCoord), HX_TRI(WImported),
    HX_TRI(WEmptyCoord),    HX_TRI(WUpdated),    HX_TRI(WDUpdated),     HX_TRI(InPoly),
    HX_TRI(InRoute),        HX_TRI(InPoints),
};
#undef HX_TRI

struct DateField {
  const char* name;
  TDateTime (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(TDateTime);
};
// The bare name is the key in dates and belongs to the tri-state; the day itself has the accessors
// ending in Date.
const DateField kDates[] = {
    {"Created", &TGeoFilter::CreatedDate, &TGeoFilter::SetCreatedDate},
    {"Updated", &TGeoFilter::UpdatedDate, &TGeoFilter::SetUpdatedDate},
    {"LastFound", &TGeoFilter::LastFoundDate, &TGeoFilter::SetLastFoundDate},
    {"Found", &TGeoFilter::FoundDate, &TGeoFilter::SetFoundDate},
    {"WUpdated", &TGeoFilter::WUpdatedDate, &TGeoFilter::SetWUpdatedDate},
};

struct DaysField {
  const char* name;
  int (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(int);
};
const DaysField kDays[] = {
    {"DCreated", &TGeoFilter::DCreatedDays, &TGeoFilter::SetDCreatedDays},
    {"DUpdated", &TGeoFilter::DUpdatedDays, &TGeoFilter::SetDUpdatedDays},
    {"DLastFound", &TGeoFilter::DLastFoundDays, &TGeoFilter::SetDLastFoundDays},
    {"DFound", &TGeoFilter::DFoundDays, &TGeoFilter::SetDFoundDays},
    {"WDUpdated", &TGeoFilter::WDUpdatedDays, &TGeoFilter::SetWDUpdatedDays},
};

// 0 is "must not", 1 is "must", and any other number counts as ignored.
Qt::CheckState stateOf(int value) {
  return value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked;
}

// The reverse of stateOf. Ignored comes back as 2, so a set that held -1 holds 2 after a round
// trip.
int valueOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Unchecked:
      return 0;
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      break;
  }
  return 2;
}

// Refills a check list, every item in state.
void fill(QListWidget* list, const std::vector<std::string>& items, Qt::CheckState state) {
  list->clear();
  for (const std::string& s : items) {
    auto* it = new QListWidgetItem(qs(s), list);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    // An item without a check state shows no box at all, so it is set even when it is Unchecked.
    it->setCheckState(state);
  }
}

// Gives the equal items of the names the state. A name the list lacks (a type the open database does not
// hold) is added with it, so that the set comes back whole.
void mark(QListWidget* list, const std::vector<std::string>& names, Qt::CheckState state) {
  for (const std::string& n : names) {
    const QList<QListWidgetItem*> found = list->findItems(qs(n), Qt::MatchExactly);
    if (found.isEmpty()) {
      auto* it = new QListWidgetItem(qs(n), list);
      it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
      it->setCheckState(state);
    }
    for (QListWidgetItem* it : found)
      it->setCheckState(state);
  }
}

// The names come in the order of the list, not in the order the set had them.
std::vector<std::string> itemsIn(const QListWidget* list, Qt::CheckState state) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == state)
      out.push_back(ss(list->item(i)->text()));
  return out;
}

// get fills a vector from the open database. The fallback serves only when no database is open; an
// open one that yields nothing gives an empty list.
template <typename Get>
std::vector<std::string> vocabulary(Get get, std::vector<std::string> fallback = {}) {
  if (!CacheDB)
    return fallback;
  std::vector<std::string> v;
  get(v);
  return v;
}

// Kilometres to the user's unit with three decimals, so a distance that goes through the dialog is
// rounded to a thousandth of that unit.
std::string distanceText(double km) {
  return FormatFloat("0.000", LenToGUI(km, ConfigRec().metricsystem));
}

double distanceOf(const QLineEdit* edit) {
  return GUIToLen(strtofl(ss(edit->text())), ConfigRec().metricsystem);
}

void setTags(QTableWidget* grid, const std::vector<std::string>& lines) {
  grid->setRowCount(0);
  for (const std::string& l : lines) {
    // Only the first equals sign separates: "a=b=c" gives the category "a" and the value "b=c". A
    // line without one becomes a category with an empty value.
    const size_t eq = l.find('=');
    const int r = grid->rowCount();
    grid->insertRow(r);
    grid->setItem(r, 0, new QTableWidgetItem(qs(l.substr(0, eq))));
    grid->setItem(r, 1, new QTableWidgetItem(qs(eq == std::string::npos ? std::string() : l.substr(eq + 1))));
  }
}

std::vector<std::string> tagsOf(const QTableWidget* grid) {
  std::vector<std::string> out;
  for (int r = 0; r < grid->rowCount(); ++r) {
    // A cell that never got an item reads as empty. Together with setTags this turns a line "x"
    // into "x=".
    auto text = [&](int c) { return grid->item(r, c) ? ss(grid->item(r, c)->text()) : std::string(); };
    out.push_back(text(0) + "=" + text(1));
  }
  return out;
}

}  // namespace

// Fills all controls from the set. Changes made by code emit no clicked signal, so the captions
// and the locking that follow a click are brought up to date here by explicit calls.
void SaveToGUI(TGeoFilter& f, TFilterDlg& d) {
  for (const TriField& t : kTris)
    d.tri(t.name)->setCheckState(stateOf((f.*t.get)()));
  d.WPolyCoord->setChecked(f.WPolyCoord());
  d.PolygonTab->Corrected->setChecked(f.PolyCorrected());
  d.RouteTab->Corrected->setChecked(f.RouteCorrected());
  d.PointsTab->Corrected->setChecked(f.PointsCorrected());

  const int family = f.FamilyIndex();
  // A number outside 1 to 4 selects the first button, so 7 becomes 0 when the dialog is read back.
  // Checking one button releases the others of its group.
  d.Family[family >= 1 && family <= 4 ? family : 0]->setChecked(true);
  d.FamilyPrefix->setText(qs(f.FamilyPrefix()));

  // fill drops the old items and unchecks the new ones, so the names of the set can only be marked
  // afterwards. The other lists below follow the same order.
  fill(d.TypeList, vocabulary(GetCacheTypes), Qt::Unchecked);
  d.TypeBox->setCheckState(stateOf(f.TypeKind()));
  UpdateTypeCheck(d.TypeBox);
  mark(d.TypeList, f.TypeNames().Strings(), Qt::Checked);

  // at() throws for a name without a picker, so each entry of kDates needs its makeDate; the day
  // counters follow the same rule.
  for (const DateField& t : kDates)
    d.dates.at(t.name)->setDate(DateOf((f.*t.get)()));
  for (const DaysField& t : kDays)
    d.days.at(t.name)->setValue((f.*t.get)());

  // Without an open database the default sizes are offered, so that containers can still be
  // chosen.
  fill(d.ContainerList, vocabulary(GetCacheSizes, DefaultCacheSizes()), Qt::Unchecked);
  std::vector<std::string> grades;
  GetGradeValues(grades);
  fill(d.TerrainList, grades, Qt::Unchecked);
  fill(d.DifficultyList, grades, Qt::Unchecked);
  mark(d.ContainerList, f.Container().Strings(), Qt::Checked);
  mark(d.TerrainList, f.Terrain().Strings(), Qt::Checked);
  mark(d.DifficultyList, f.Difficulty().Strings(), Qt::Checked);

  d.DistanceValue->setText(qs(distanceText(f.DistanceValue())));
  d.DistanceUnit->setText(qs(LenToStr(ConfigRec().metricsystem)));
  // Drops the choices together with the text. RefreshCountries fills both lists again when the
  // dialog is shown or reset.
  d.CountryBox->clear();
  d.CountryBox->setEditText(qs(f.Country()));
  d.StateBox->clear();
  d.StateBox->setEditText(qs(f.CountryState()));

  const int handling = f.WaypointHandling();
  d.Handling[handling >= 0 && handling <= 2 ? handling : 0]->setChecked(true);
  std::vector<std::string> wptTypes;
  GetWptTypes(wptTypes);
  // Reversed against the other lists: a check means that the type is shown, while the set stores
  // the ignored ones. A type the set does not mention therefore starts checked.
  fill(d.WIgnoreList, wptTypes, Qt::Checked);
  mark(d.WIgnoreList, f.WIgnoreNames().Strings(), Qt::Unchecked);

  fill(d.WptList, wptTypes, Qt::Unchecked);
  d.WptBox->setCheckState(stateOf(f.WptKind()));
  UpdateTypeCheck(d.WptBox);
  mark(d.WptList, f.WptNames().Strings(), Qt::Checked);

  d.PolygonTab->SetSelected(f.PolyName());
  d.RouteTab->SetSelected(f.RouteName());
  d.PointsTab->SetSelected(f.PointsName());
  d.RouteTab->DistanceEdit->setText(qs(distanceText(f.RouteDistance())));
  d.PointsTab->DistanceEdit->setText(qs(distanceText(f.PointsDistance())));
  for (TShapeTab* t : {d.RouteTab, d.PointsTab})
    t->UnitLabel->setText(qs(LenToStr(ConfigRec().metricsystem)));

  setTags(d.TagHaveGrid, f.TagHave());
  setTags(d.TagNotHaveGrid, f.TagNotHave());
  // Last, because it reads the states of HaveWaypoint and TypeBox set above.
  d.UpdateByWp();
}

// Writes all controls into the set, the locked ones and those on hidden pages included. It uses
// the same tables as SaveToGUI, so a control added there by hand needs its line here too.
void LoadFromGUI(TGeoFilter& f, TFilterDlg& d) {
  for (const TriField& t : kTris)
    (f.*t.set)(valueOf(d.tri(t.name)));
  f.SetWPolyCoord(d.WPolyCoord->isChecked());
  f.SetPolyCorrected(d.PolygonTab->Corrected->isChecked());
  f.SetRouteCorrected(d.RouteTab->Corrected->isChecked());
  f.SetPointsCorrected(d.PointsTab->Corrected->isChecked());

  // Starts from 0, so the first button needs no test, and no checked button at all also means 0.
  int family = 0;
  for (int i = 1; i <= 4; ++i)
    if (d.Family[i]->isChecked())
      family = i;
  f.SetFamilyIndex(family);
  f.SetFamilyPrefix(ss(d.FamilyPrefix->text()));

  f.SetTypeKind(valueOf(d.TypeBox));
  f.TypeNames().Assign(itemsIn(d.TypeList, Qt::Checked));
  for (const DateField& t : kDates)
    (f.*t.set)(DateValue(d.dates.at(t.name)->date()));
  for (const DaysField& t : kDays)
    (f.*t.set)(d.days.at(t.name)->value());
  f.Container().Assign(itemsIn(d.ContainerList, Qt::Checked));
  f.Terrain().Assign(itemsIn(d.TerrainList, Qt::Checked));
  f.Difficulty().Assign(itemsIn(d.DifficultyList, Qt::Checked));

  // Converted back from the user's unit, so the set holds kilometres whatever the field shows.
  f.SetDistanceValue(distanceOf(d.DistanceValue));
  f.SetCountry(ss(d.CountryBox->currentText()));
  f.SetCountryState(ss(d.StateBox->currentText()));

  int handling = 0;
  for (int i = 1; i <= 2; ++i)
    if (d.Handling[i]->isChecked())
      handling = i;
  f.SetWaypointHandling(handling);
  // The unchecked types are the ignored ones, in line with SaveToGUI; Checked here would reverse
  // the choice with each round trip.
  f.WIgnoreNames().Assign(itemsIn(d.WIgnoreList, Qt::Unchecked));
  f.SetWptKind(valueOf(d.WptBox));
  f.WptNames().Assign(itemsIn(d.WptList, Qt::Checked));

  f.PolyName() = d.PolygonTab->Selected();
  f.RouteName() = d.RouteTab->Selected();
  f.PointsName() = d.PointsTab->Selected();
  f.SetRouteDistance(distanceOf(d.RouteTab->DistanceEdit));
  f.SetPointsDistance(distanceOf(d.PointsTab->DistanceEdit));

  f.TagHave() = tagsOf(d.TagHaveGrid);
  f.TagNotHave() = tagsOf(d.TagNotHaveGrid);
  // Comes after the shape names, distances and switches have been stored, so that it works on the
  // new choice.
  f.LoadShapes();
}

}  // namespace hx
