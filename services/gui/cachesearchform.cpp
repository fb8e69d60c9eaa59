/*
 * Collects the conditions of a geocache download in a tabbed dialog and turns them into plain
 * values. There are two modes: in code mode the GC codes come from Codes(), otherwise the
 * conditions come from SearchRecord(); both read the widgets directly, so the form must still
 * exist when they are called. The constructor builds the widgets once, while FormShow() brings
 * whatever depends on the settings up to date at each showing. ModeSwitch() keeps the visible tabs
 * in line with the chosen mode, and accept() holds the dialog open while the radius of an area
 * search is unusable.
 */
#include "services/gui/cachesearchform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/configrec.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/coord/gpscoord.h"
#include "core/db/dbcountry.h"
#include "core/util/codes.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "services/gui/gclivemodeframe.h"

namespace hx {

namespace {

// The order matters only on screen. What reaches the search record is the text of the checked
// items, so changing a spelling here changes the search itself.
const char* const kCacheTypes[] = {"Traditional Cache",
                                   "Multi-cache",
                                   "Virtual Cache",
                                   "Letterbox Hybrid",
                                   "Event Cache",
                                   "Unknown (Mystery) Cache",
                                   "Project APE Cache",
                                   "Webcam Cache",
                                   "Locationless (Reverse) Cache",
                                   "Cache In Trash Out Event",
                                   "Earthcache",
                                   "Mega-Event Cache",
                                   "Giga-Event Cache",
                                   "GPS Adventures Exhibit",
                                   "Wherigo Cache",
                                   "Lost and Found Event Caches",
                                   "Groundspeak HQ",
                                   "Groundspeak Lost and Found Celebration",
                                   "Groundspeak Block Party"};
const char* const kSizes[] = {"Not chosen", "Micro", "Small", "Regular", "Large", "Virtual", "Other"};

// The names are the API's own: they go into the search untranslated.
QListWidget* checkList(const char* const* names, size_t count) {
  auto* list = new QListWidget;
  for (size_t i = 0; i < count; ++i) {
    auto* item = new QListWidgetItem(QString::fromLatin1(names[i]), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is also what makes the box appear: Qt draws none for an item that is
    // checkable but has no check state yet.
    item->setCheckState(Qt::Checked);
  }
  list->setToolTip(tr_("Double-click - reverse selection"));
  return list;
}

// Joins the checked names with line breaks between them and none at the end: with only Micro and
// Small checked the result is "Micro\r\nSmall". With nothing checked it is an empty string.
std::string checkedNames(const QListWidget* list) {
  std::string out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked)
      out += (out.empty() ? "" : "\r\n") + ss(list->item(i)->text());
  return out;
}

// A memo's text with its line breaks as the record keeps them.
std::string memoText(const QPlainTextEdit* memo) {
  QString t = memo->toPlainText();
  // toPlainText() separates lines with a bare \n, so replacing each one cannot double a \r.
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ss(t);
}

QPlainTextEdit* memo() {
  auto* m = new QPlainTextEdit;
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  return m;
}

// Fills a drop-down list without blank entries; what is typed in it stays.
void fill(QComboBox* box, const std::vector<std::string>& items) {
  // The text has to be saved first: clear() empties the edit, and the first item added to an empty
  // box becomes the current one and puts its own text there.
  const QString text = box->currentText();
  box->clear();
  for (const std::string& s : items)
    if (!Trim(s).empty())
      box->addItem(qs(s));
  box->setEditText(text);
}

}  // namespace

// Normalizes before it tests, so " gc1a2b " is judged as "GC1A2B". Lines that fail are dropped
// without a message; the order of the rest and repeated codes are kept.
std::vector<std::string> CleanGcCodes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string code = UpperCase(Trim(line));
    if (IsvalidGC(code))
      out.push_back(code);
  }
  return out;
}

// Qt numbers the states 0 unchecked, 1 partly checked and 2 checked, so a plain cast would swap
// the last two. Here 1 means checked and 2 the middle state.
int CheckState012(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Unchecked:
      return 0;
    case Qt::Checked:
      return 1;
    default:
      return 2;
  }
}

TCacheSearchForm::TCacheSearchForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CacheSearchForm"));
  setWindowTitle(tr_("Download Geocache from Geocaching.com"));
  auto* intro =
      new QLabel(tr_("Geocache is downloaded using Geocaching API functionality of Geocaching.com "
                     "servers. Only Premium Members have all options available."));
  intro->setWordWrap(true);
  PageControl1 = new QTabWidget;
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  // Mode
  auto* modePage = new QWidget;
  auto* modeGroup = new QGroupBox(tr_("Search mode"));
  RadioGroup1 = new QButtonGroup(this);
  auto* around = new QRadioButton(tr_("Search around some place"));
  auto* byCodes = new QRadioButton(tr_("Search caches with given GC codes"));
  // The ids are what CodeMode() tests: 1 stands for the search by codes.
  RadioGroup1->addButton(around, 0);
  RadioGroup1->addButton(byCodes, 1);
  around->setChecked(true);
  auto* modeLayout = new QVBoxLayout(modeGroup);
  modeLayout->addWidget(around);
  modeLayout->addWidget(byCodes);
  GroupBox7 = new QGroupBox(tr_("GC codes"));
  Memo4 = memo();
  Memo4->setObjectName(QStringLiteral("Memo4"));
  Label5 = new QLabel(tr_("Enter one or more GC codes, each one per line."));
  auto* codesLayout = new QVBoxLayout(GroupBox7);
  codesLayout->addWidget(Memo4);
  codesLayout->addWidget(Label5);
  auto* modePageLayout = new QVBoxLayout(modePage);
  modePageLayout->addWidget(modeGroup);
  modePageLayout->addWidget(GroupBox7, 1);
  // idClicked comes only from the user's clicks, not from setChecked(), so FormShow() calls
  // ModeSwitch() itself to set the first state.
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { ModeSwitch(); });

  // Area
  TabArea = new QWidget;
  auto* areaGroup = new QGroupBox(tr_("Select area"));
  // The three area buttons need no button group: the layout gives them the same parent, and Qt
  // keeps radio buttons with a common parent exclusive.
  RadioButton1 = new QRadioButton(tr_("Center point and radius"));
  RadioButton1->setChecked(true);
  auto* select = new QPushButton(tr_("Select..."));
  select->setObjectName(QStringLiteral("BitBtn3"));
  connect(select, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  Label6 = new QLabel;
  CoordName = new QLabel;
  CoordName->setTextFormat(Qt::PlainText);  // a cache's name, never markup
  Edit1 = new QLineEdit(QStringLiteral("10.0"));
  Edit1->setToolTip(tr_("Maximum is cca 56km/35mi"));
  Label4 = new QLabel;
  RadioButton2 = new QRadioButton(tr_("Country and State"));
  ComboBox1 = new QComboBox;
  ComboBox1->setEditable(true);
  // Without this, pressing Enter in the edit would add the typed text to the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2 = new QComboBox;
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  // activated is sent for a choice by the user, not for changes made in code, so refilling the
  // boxes does not set off another round of ComboBox1Change().
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  RadioButton3 = new QRadioButton(tr_("Any location"));
  auto* area = new QGridLayout(areaGroup);
  area->addWidget(RadioButton1, 0, 0, 1, 4);
  area->addWidget(select, 1, 1);
  area->addWidget(Label6, 1, 2);
  area->addWidget(CoordName, 1, 3);
  area->addWidget(new QLabel(tr_("Maximum distance from the center point:")), 2, 1, 1, 2);
  area->addWidget(Edit1, 2, 3);
  area->addWidget(Label4, 2, 4);
  area->addWidget(RadioButton2, 3, 0, 1, 4);
  area->addWidget(ComboBox1, 4, 1, 1, 3);
  area->addWidget(new QLabel(tr_("State:")), 5, 1);
  area->addWidget(ComboBox2, 5, 2, 1, 2);
  area->addWidget(RadioButton3, 6, 0, 1, 4);
  // The radio buttons start in column 0 and the fields in column 1, so this empty width indents
  // the fields under their buttons.
  area->setColumnMinimumWidth(0, 16);
  auto* areaLayout = new QVBoxLayout(TabArea);
  areaLayout->addWidget(areaGroup);
  areaLayout->addStretch(1);

  // Options
  auto* optionsPage = new QWidget;
  GcLiveModeFrame1 = new TGcLiveModeFrame;
  auto* optionsLayout = new QVBoxLayout(optionsPage);
  optionsLayout->addWidget(GcLiveModeFrame1);
  optionsLayout->addStretch(1);

  // Cache properties
  TabProperties = new QWidget;
  CheckListBox1 = checkList(kCacheTypes, std::size(kCacheTypes));
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox2 = checkList(kSizes, std::size(kSizes));
  CheckListBox2->setObjectName(QStringLiteral("CheckListBox2"));
  connect(CheckListBox1, &QListWidget::itemDoubleClicked, this, [this] { ReverseChecks(CheckListBox1); });
  connect(CheckListBox2, &QListWidget::itemDoubleClicked, this, [this] { ReverseChecks(CheckListBox2); });
  CheckBox1 = new QCheckBox(tr_("Available caches"));
  CheckBox3 = new QCheckBox(tr_("Premium only caches"));
  for (QCheckBox* b : {CheckBox1, CheckBox3}) {
    b->setTristate(true);
    // Both filters start in the middle state, which CheckState012() hands on as 2, so neither yes
    // nor no is asked for until the user clicks.
    b->setCheckState(Qt::PartiallyChecked);
  }
  CheckBox4 = new QCheckBox(tr_("Apply your ignore list"));
  CheckBox4->setChecked(true);
  auto* props = new QGridLayout(TabProperties);
  props->addWidget(new QLabel(tr_("Cache type")), 0, 0);
  props->addWidget(new QLabel(tr_("Container size")), 0, 1);
  props->addWidget(CheckListBox1, 1, 0, 4, 1);
  props->addWidget(CheckListBox2, 1, 1);
  props->addWidget(CheckBox1, 2, 1);
  props->addWidget(CheckBox3, 3, 1);
  props->addWidget(CheckBox4, 4, 1);

  // User relations
  TabUsers = new QWidget;
  Memo1 = memo();
  Memo2 = memo();
  Memo3 = memo();
  auto* users = new QGridLayout(TabUsers);
  const std::pair<const char*, QPlainTextEdit*> userLists[] = {
      {"Not found by users", Memo1}, {"Hidden by users", Memo2}, {"Not hidden by users", Memo3}};
  int column = 0;
  for (const auto& [title, m] : userLists) {
    users->addWidget(new QLabel(tr_(title)), 0, column);
    // The column moves on only here, after the title has used it, so each title stands above its
    // own memo.
    users->addWidget(m, 1, column++);
  }
  auto* usersHint = new QLabel(tr_("One Geocaching.com user name per line."));
  users->addWidget(usersHint, 2, 0, 1, 3);

  // Search options
  TabSearch = new QWidget;
  Edit2 = new QLineEdit;
  Edit3 = new QLineEdit;
  CheckBox2 = new QCheckBox(tr_("Has personal note"));
  CheckBox5 = new QCheckBox(tr_("Has corrected coordinates"));
  auto* searchGroup = new QGroupBox(tr_("Search options"));
  auto* searchForm = new QFormLayout(searchGroup);
  searchForm->addRow(tr_("Geocache Name"), Edit2);
  searchForm->addRow(tr_("Found by User"), Edit3);
  auto* personal = new QGroupBox(tr_("Personal options"));
  auto* personalLayout = new QVBoxLayout(personal);
  personalLayout->addWidget(CheckBox2);
  personalLayout->addWidget(new QLabel(tr_("...and...")));
  personalLayout->addWidget(CheckBox5);
  auto* searchLayout = new QVBoxLayout(TabSearch);
  searchLayout->addWidget(searchGroup);
  searchLayout->addWidget(personal);
  searchLayout->addStretch(1);

  PageControl1->addTab(modePage, tr_("Mode"));
  PageControl1->addTab(TabArea, tr_("Area"));
  PageControl1->addTab(optionsPage, tr_("Options"));
  PageControl1->addTab(TabProperties, tr_("Cache properties"));
  PageControl1->addTab(TabUsers, tr_("User relations"));
  PageControl1->addTab(TabSearch, tr_("Search options"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(tr_("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(tr_("Cancel"));
  // accept() is virtual, so the signal reaches the override with the radius check although
  // QDialog's member is named here.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(buttons);
}

void TCacheSearchForm::showEvent(QShowEvent* event) {
  // Runs before the base class handles the event, so the dialog does not first appear with the
  // values of an earlier showing.
  FormShow();
  QDialog::showEvent(event);
}

void TCacheSearchForm::FormShow() {
  // The account's own finds are left out unless the user says otherwise. Set at the first showing, when the
  // settings are read, and never again: the user's later entries stay.
  if (!userListSet_) {
    userListSet_ = true;
    const std::string user = Trim(ConfigRec().gcliveuser);
    if (!user.empty())
      Memo1->setPlainText(qs(user));
  }
  PageControl1->setCurrentIndex(0);
  GcLiveModeFrame1->Update();
  // Names the unit the radius is typed in. SearchRecord() converts with the same setting, so the
  // label and the conversion agree.
  Label4->setText(qs(LenToStr(ConfigRec().metricsystem)));
  Label6->setText(qs(FormatCoordNum(cx, cy)));
  LoadCountry();
  // Only premium members may choose types, sizes, the premium filter and the ignore list.
  const int level = ConfigRec().gcliveusertype;
  const bool premium = level == 2 || level == 3;
  CheckListBox1->setEnabled(premium);
  CheckBox3->setEnabled(premium);
  CheckListBox2->setEnabled(premium);
  CheckBox4->setEnabled(premium);
  // Disabling alone is not enough, since SearchRecord() reads these controls whether they are
  // enabled or not. Cleared, they give an empty list of types, 0 for the premium filter and false
  // for the ignore list.
  if (!premium) {
    for (int i = 0; i < CheckListBox1->count(); ++i)
      CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
    CheckBox3->setCheckState(Qt::Unchecked);
    CheckBox4->setChecked(false);
  }
  ModeSwitch();
}

bool TCacheSearchForm::CodeMode() const {
  return RadioGroup1->checkedId() == 1;
}

void TCacheSearchForm::ModeSwitch() {
  const bool codes = CodeMode();
  GroupBox7->setEnabled(codes);
  Memo4->setEnabled(codes);
  Label5->setEnabled(codes);
  // The tabs are hidden, not removed: indexOf() still finds each page when the mode changes back,
  // and what was entered on it is kept. Looking pages up by widget also leaves the order of the
  // tabs free to change.
  for (QWidget* page : {TabArea, TabProperties, TabUsers, TabSearch})
    PageControl1->setTabVisible(PageControl1->indexOf(page), !codes);
  GcLiveModeFrame1->SearchEnabled(!codes);
}

void TCacheSearchForm::LoadCountry() {
  const QString state = ComboBox2->currentText();
  ComboBox2->clear();
  ComboBox2->setEditText(state);
  std::vector<std::string> countries;
  GetCountryList(countries);
  // The countries go in first and fill() puts the typed country back, because ComboBox1Change()
  // reads that text to decide which states to list.
  fill(ComboBox1, countries);
  ComboBox1Change();
}

void TCacheSearchForm::ComboBox1Change() {
  std::vector<std::string> states;
  GetStateList(ss(ComboBox1->currentText()), states);
  fill(ComboBox2, states);
}

void TCacheSearchForm::BitBtn3Click() {
  MainWindow().CoordDialog(_("Center point"), "", 1, cx, cy);
  Label6->setText(qs(FormatCoordNum(cx, cy)));
  // The name described the former center point, so it and its tooltip go once the coordinates have
  // been through the dialog.
  CoordName->clear();
  CoordName->setToolTip(QString());
}

// A double-click on one item turns over the whole list: with all seven sizes checked, it leaves
// none checked. Checking a single item afterwards is then a quick way to search for just that one.
void TCacheSearchForm::ReverseChecks(QListWidget* list) {
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    item->setCheckState(item->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
  }
}

void TCacheSearchForm::accept() {
  // An unreadable radius reads as 0, and the search would then ignore the area the user chose.
  if (!CodeMode() && RadioButton1->isChecked()) {
    const double radius = strtofl(ss(Edit1->text()));
    // "0", "-5" and unreadable text, which reads as 0, are all refused. The finite test is needed
    // besides: infinity is greater than 0, and a comparison with NaN is false, so both would pass
    // the second test alone.
    if (!std::isfinite(radius) || radius <= 0) {
      // The user may press OK on any tab, so the area page is brought forward first; an edit on a
      // page that is not shown could not take the focus visibly.
      PageControl1->setCurrentWidget(TabArea);
      Edit1->setFocus();
      MyErrorMessage(_("The maximum distance from the center point must be a number greater than 0."));
      return;
    }
  }
  QDialog::accept();
}

std::vector<std::string> TCacheSearchForm::Codes() const {
  std::vector<std::string> lines;
  // Splitting an empty memo gives one empty line, not none, so blank lines are left for
  // CleanGcCodes() to judge like any other.
  for (const QString& l : Memo4->toPlainText().split(QLatin1Char('\n')))
    lines.push_back(ss(l));
  return CleanGcCodes(lines);
}

// Fills only the area fields that belong to the chosen button: the center and radius for the
// first, country and state for the second. Those not filled keep the defaults of TGCLSearch, and
// with "Any location" that holds for both groups. The other conditions are copied in every case.
TGCLSearch TCacheSearchForm::SearchRecord() const {
  TGCLSearch s;
  if (RadioButton1->isChecked()) {
    s.cx = cx;
    s.cy = cy;
    s.cr = GUIToLen(strtofl(ss(Edit1->text())), ConfigRec().metricsystem);
  }
  s.islite = GcLiveModeFrame1->IsLite;
  s.cachetypes = checkedNames(CheckListBox1);
  s.cachesizes = checkedNames(CheckListBox2);
  s.available = CheckState012(CheckBox1);
  // The dialog has no control for archived caches, so this field gets the fixed value 2, the
  // number CheckState012() gives for a box in its middle state.
  s.archived = 2;
  s.pmo = CheckState012(CheckBox3);
  s.ignorelist = CheckBox4->isChecked();
  // The names go over as typed, one per line with \r\n between them; blank lines and surrounding
  // spaces are not taken out here.
  s.notfoundby = memoText(Memo1);
  s.hiddenby = memoText(Memo2);
  s.nothiddenby = memoText(Memo3);
  s.mode = GcLiveModeFrame1->Mode;
  if (RadioButton2->isChecked()) {
    s.Country = ss(ComboBox1->currentText());
    s.State = ss(ComboBox2->currentText());
  }
  s.foundbyuser = ss(Edit3->text());
  s.geocachename = ss(Edit2->text());
  s.hasNote = CheckBox2->isChecked();
  s.hasCorrected = CheckBox5->isChecked();
  return s;
}

}  // namespace hx
