/*
 * Builds the tabbed settings dialog and moves values between its controls and a TConfigRec:
 * LoadFrom fills the controls, StoreTo reads them back. Many fields go through three tables that
 * pair a control's object name with a member pointer, so the names given to the controls must
 * match the tables. Showing the dialog refills the download and map profile lists, while the
 * languages are read when their tab is opened. Profile edits and the API login act at once,
 * outside LoadFrom and StoreTo, so Cancel does not undo them.
 */
#include "app/gui/settings/configdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/importservices.h"
#include "core/base/listingservices.h"
#include "core/base/messages.h"
#include "gui/guiutil.h"
#include "scripting/host/scripttrans.h"
#include "services/download/pqdownconfig.h"
#include "services/gui/pqdownform.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// The settings the dialog shows in check boxes, spin boxes and edits, by the control's object name.
// Tables in columns: kept as written.
// clang-format off
const std::pair<const char*, bool TConfigRec::*> kChecks[] = {
    {"gcliveExtLogin", &TConfigRec::gcliveExtLogin},
    {"genmap", &TConfigRec::genmap},
    {"imgresize", &TConfigRec::imgresize},
    {"logown", &TConfigRec::logown},
    {"logimp", &TConfigRec::logimp},
    {"mapcache", &TConfigRec::mapcache},
    {"NoDown", &TConfigRec::NoDown},
    {"Autoupdate", &TConfigRec::Autoupdate},
    {"updatebaloon", &TConfigRec::updatebaloon},
    {"importspoiler", &TConfigRec::importspoiler},
    {"importscript", &TConfigRec::importscript},
    {"importnotewp", &TConfigRec::importnotewp},
    {"offerpoly", &TConfigRec::offerpoly},
    {"offertime", &TConfigRec::offertime},
    {"offersrtm", &TConfigRec::offersrtm},
};
// A name here must belong to a QSpinBox inside the dialog: LoadFrom and StoreTo use the result of
// findChild directly, and a misspelt name would give them a null pointer. The same goes for the
// other two tables and their control types.
const std::pair<const char*, int TConfigRec::*> kSpins[] = {
    {"listfontsize", &TConfigRec::listfontsize},
    {"logcount", &TConfigRec::logcount},
    {"maprefresh", &TConfigRec::maprefresh},
    {"mapx", &TConfigRec::mapx},
    {"mapy", &TConfigRec::mapy},
    {"map1zoom", &TConfigRec::map1zoom},
    {"map2zoom", &TConfigRec::map2zoom},
    {"backupcnt", &TConfigRec::backupcnt},
};
const std::pair<const char*, std::string TConfigRec::*> kEdits[] = {
    {"proxyip", &TConfigRec::proxyip},       {"proxyport", &TConfigRec::proxyport},
    {"proxyuser", &TConfigRec::proxyuser},   {"proxypass", &TConfigRec::proxypass},
    {"gowner", &TConfigRec::gowner},         {"dateformat", &TConfigRec::dateformat},
    {"timeformat", &TConfigRec::timeformat}, {"savelog", &TConfigRec::savelog},
    {"webbrowser", &TConfigRec::webbrowser},
};
// clang-format on

const char* const kColorLabels[9] = {
    "Default (background)",  "Waypoint (background)", "User waypoint (background)",
    "Found (background)",    "Archived (background)", "Your own (background)",
    "Disabled (font color)", "Comment (font color)",  "Dummy (font color)"};

// Red sits in the lowest byte, then green, then blue: 0x0000FF is pure red, and 0xFF8000 gives red
// 0, green 128, blue 255. Bits above the lower 24 are ignored.
QColor FromBgr(uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}
// The inverse of FromBgr for the lower 24 bits. Qt gives the parts as 0 to 255, so they do not
// overlap once shifted; alpha is dropped and the top byte is zero.
uint32_t ToBgr(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// Ids count up from 0 in the order of the captions, and StoreTo writes these ids to the record. A
// caption's position is therefore part of the stored format: reordering the captions would change
// the meaning of saved settings, and a new one at the end also needs a wider clamp in LoadFrom.
QButtonGroup* Radios(QWidget* owner, QBoxLayout* into, const char* name,
                     std::initializer_list<const char*> captions) {
  auto* g = new QButtonGroup(owner);
  g->setObjectName(QString::fromLatin1(name));
  int id = 0;
  for (const char* c : captions) {
    auto* r = new QRadioButton(tr_(c));
    g->addButton(r, id++);
    into->addWidget(r);
  }
  return g;
}

// setLayout hands the layout to the new box, which also becomes the parent of the widgets already
// placed in it.
QGroupBox* Group(const char* caption, QLayout* layout) {
  auto* g = new QGroupBox(tr_(caption));
  g->setLayout(layout);
  return g;
}

// findText gives -1 for a text that is not in the list, which leaves no item selected. The edit
// line is set last, so a text without an entry, such as the name of a deleted profile, still shows
// and can be stored again.
void SetComboText(QComboBox* box, const std::string& text) {
  box->setCurrentIndex(box->findText(qs(text)));
  box->setEditText(qs(text));
}

}  // namespace

TConfigDlg::TConfigDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ConfigDlg"));
  setWindowTitle(tr_("Harlix Configuration"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->addTab(settingsPage(), tr_("Settings"));
  PageControl1->addTab(gettingDataPage(), tr_("Getting data"));
  PageControl1->addTab(proxyPage(), tr_("HTTP proxy"));
  PageControl1->addTab(cachePage(), tr_("Cache Information"));
  PageControl1->addTab(mapPreviewPage(), tr_("Map preview"));
  PageControl1->addTab(mapsPage(), tr_("Maps definition"));
  // Kept so that the tab handler can recognise the page by its widget; a fixed tab number would go
  // wrong as soon as a tab is put in front of it.
  languagePage_ = languagePage();
  PageControl1->addTab(languagePage_, tr_("Language"));
  PageControl1->addTab(databasePage(), tr_("Database"));
  PageControl1->addTab(apiPage(), tr_("Geocaching API"));
  PageControl1->addTab(colorsPage(), tr_("Colors"));
  PageControl1->addTab(advancedPage(), tr_("Advanced"));
  // The catalogues are read from disk when the user turns to the Language tab, not when the dialog
  // is built. As showEvent goes back to the first tab, opening Language after the next showing is
  // a change again and refreshes the list.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
    if (PageControl1->widget(i) == languagePage_)
      FillLanguages();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(tr_("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr_("Cancel"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addWidget(buttons);
}

// The object name is the key by which LoadFrom and StoreTo find the box, so it has to equal the
// name in kChecks letter for letter.
QCheckBox* TConfigDlg::check(const char* name, const char* caption) {
  auto* c = new QCheckBox(tr_(caption));
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// The range also limits what is loaded, because setValue clamps: a listfontsize of 30 in the
// record shows as 24 in the 1 to 24 box, and StoreTo then writes 24 back.
QSpinBox* TConfigDlg::spin(const char* name, int lo, int hi) {
  auto* s = new QSpinBox;
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  return s;
}

QLineEdit* TConfigDlg::edit(const char* name) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

QWidget* TConfigDlg::settingsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* after = new QVBoxLayout;
  // The ids are the afterstart values: 0 does nothing, 1 loads the list by the default filter, 2
  // downloads and imports.
  afterStart_ = Radios(this, after, "afterstart",
                       {"Do nothing", "Load list by default filter", "Download and import new PQ"});
  v->addWidget(Group("After start", after));
  auto* updates = new QVBoxLayout;
  updates->addWidget(check("Autoupdate", "Check after start"));
  updates->addWidget(check("updatebaloon", "Show notification balloon"));
  v->addWidget(Group("Check for updates", updates));
  auto* offer = new QVBoxLayout;
  offer->addWidget(check("offerpoly", "Country polygons"));
  offer->addWidget(check("offertime", "Timezone polygons"));
  offer->addWidget(check("offersrtm", "SRTM altimetry"));
  v->addWidget(Group("Offer on demand download", offer));
  auto* account = new QFormLayout;
  account->addRow(tr_("My account name:"), edit("gowner"));
  v->addWidget(Group("Geocaching", account));
  auto* browser = new QHBoxLayout;
  QLineEdit* web = edit("webbrowser");
  web->setToolTip(tr_("If empty, default system Web browser is used."));
  auto* pick = new QPushButton(QStringLiteral("..."));
  connect(pick, &QPushButton::clicked, this, [this, web] {
    const QString f = QFileDialog::getOpenFileName(
        this, QString(), web->text(),
        tr_("Executable Files (*.exe)") + QStringLiteral(";;") + tr_("All files (*)"));
    // A cancelled chooser returns an empty name, and the path already in the edit then stays.
    if (!f.isEmpty())
      web->setText(f);
  });
  browser->addWidget(web);
  browser->addWidget(pick);
  v->addWidget(Group("Browser for Web pages", browser));
  v->addStretch();
  return page;
}

QWidget* TConfigDlg::gettingDataPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* profiles = new QHBoxLayout;
  PqDownList = new QListWidget;
  PqDownList->setObjectName(QStringLiteral("PqDownList"));
  profiles->addWidget(PqDownList);
  auto* buttons = new QVBoxLayout;
  PqAdd = new QPushButton(tr_("Add..."));
  PqEdit = new QPushButton(tr_("Edit..."));
  PqDelete = new QPushButton(tr_("Delete"));
  PqUp = new QPushButton(tr_("Up"));
  PqDown = new QPushButton(tr_("Down"));
  const std::pair<QPushButton*, const char*> named[] = {
      {PqAdd, "PqAdd"}, {PqEdit, "PqEdit"}, {PqDelete, "PqDelete"}, {PqUp, "PqUp"}, {PqDown, "PqDown"}};
  for (const auto& [b, name] : named) {
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
  }
  buttons->addStretch();
  profiles->addLayout(buttons);
  // An exception must not escape from a slot into Qt's event loop, so the profile actions run
  // through here and a std::exception ends as an error box. The lambda captures nothing, so the
  // handlers can keep copies of it after this function has returned.
  const auto guarded = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  };
  connect(PqDownList, &QListWidget::currentRowChanged, this, [this] { updatePqButtons(); });
  connect(PqAdd, &QPushButton::clicked, this, [guarded, this] {
    guarded([this] {
      EditPqDown("", this);
      FillDownloadProfiles();
      // Comes after the refill, so that a profile just added is already in the list and gets its
      // place in the stored order.
      StorePqOrder();
    });
  });
  // Serves both the button and the double click. The name is copied out of the item first, because
  // the refill clears the list and deletes the item.
  const auto editSelected = [guarded, this] {
    if (QListWidgetItem* item = PqDownList->currentItem())
      guarded([this, name = ss(item->text())] {
        EditPqDown(name, this);
        FillDownloadProfiles();
      });
  };
  connect(PqEdit, &QPushButton::clicked, this, editSelected);
  connect(PqDownList, &QListWidget::itemDoubleClicked, this, editSelected);
  connect(PqDelete, &QPushButton::clicked, this, [guarded, this] {
    QListWidgetItem* item = PqDownList->currentItem();
    if (!item || MyConfirmMessage(_("Do you really want to delete this profile?")) != mrYes)
      return;
    // Deleting and refilling are guarded apart: if PqDownDel throws, its error is shown and the
    // list is still reread. The name is copied before the refill deletes the item it comes from.
    guarded([this, name = ss(item->text())] { PqDownDel(name); });
    guarded([this] {
      FillDownloadProfiles();
      StorePqOrder();
    });
  });
  connect(PqUp, &QPushButton::clicked, this, [guarded, this] { guarded([this] { MovePqProfile(-1); }); });
  connect(PqDown, &QPushButton::clicked, this, [guarded, this] { guarded([this] { MovePqProfile(1); }); });
  v->addWidget(Group("Data download profiles", profiles));
  auto* import = new QVBoxLayout;
  import->addWidget(
      check("importscript", "Assign elevation, territorial data and timezones to points after import"));
  import->addWidget(check("importspoiler", "Insert spoilers to the Geocache listing"));
  import->addWidget(check("importnotewp", "Parse waypoints from the cache note"));
  v->addWidget(Group("Import", import));
  return page;
}

QWidget* TConfigDlg::proxyPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* inner = new QVBoxLayout;
  // The ids are the proxyena values; updateProxyEdits relies on 1 being the manual setting.
  proxyMode_ = Radios(this, inner, "proxyena",
                      {"Do not use proxy", "Manual proxy setting", "Get system proxy setting"});
  auto* form = new QFormLayout;
  const std::pair<const char*, const char*> edits[] = {{"proxyip", "Proxy address:"},
                                                       {"proxyport", "Proxy port:"},
                                                       {"proxyuser", "Proxy username:"},
                                                       {"proxypass", "Proxy password:"}};
  for (const auto& [name, caption] : edits) {
    QLineEdit* e = edit(name);
    form->addRow(tr_(caption), e);
    proxyEdits_.push_back(e);
  }
  // back() is the password edit because proxypass is the last pair above. A pair added after it
  // would have its own edit masked instead.
  proxyEdits_.back()->setEchoMode(QLineEdit::Password);
  inner->addLayout(form);
  v->addWidget(Group("HTTP Proxy:", inner));
  v->addStretch();
  // idClicked comes from the user's clicks and not from setChecked, so LoadFrom calls
  // updateProxyEdits itself.
  connect(proxyMode_, &QButtonGroup::idClicked, this, [this] { updateProxyEdits(); });
  return page;
}

// Modes 0 and 2 grey the four edits out but leave their texts, and StoreTo still saves them, so
// changing the mode does not lose a typed address.
void TConfigDlg::updateProxyEdits() {
  for (QLineEdit* e : proxyEdits_)
    e->setEnabled(proxyMode_->checkedId() == 1);
}

QWidget* TConfigDlg::cachePage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* listing = new QFormLayout;
  listing->addRow(check("imgresize", "Resize large images"));
  QCheckBox* offline = check("NoDown", "Offline mode");
  offline->setToolTip(tr_("Do not download images and maps for listings."));
  listing->addRow(offline);
  hint_ = new QComboBox;
  hint_->setObjectName(QStringLiteral("hint"));
  // The position in the box is the stored hint value: 0 for Normal, 1 for ROT13, 2 for Reverse.
  hint_->addItems({tr_("Normal"), tr_("ROT13"), tr_("Reverse")});
  listing->addRow(tr_("Display hint:"), hint_);
  font_ = new QFontComboBox;
  font_->setObjectName(QStringLiteral("listfont"));
  font_->setEditable(false);
  listing->addRow(tr_("Default font:"), font_);
  listing->addRow(tr_("Default font size:"), spin("listfontsize", 1, 24));
  v->addWidget(Group("Cache Listing", listing));
  auto* logs = new QFormLayout;
  // The range starts at -1 and not at 0 because -1 has a meaning of its own, saving all logs.
  QSpinBox* count = spin("logcount", -1, 10000);
  count->setToolTip(tr_("-1 = save all logs"));
  logs->addRow(tr_("Number of saved logs:"), count);
  logs->addRow(check("logown", "Save all your own logs"));
  QCheckBox* imp = check("logimp", "Save latest 'important' logs");
  imp->setToolTip(tr_("latest enable/disable logs, latest coordinate change, etc."));
  logs->addRow(imp);
  logs->addRow(tr_("Save logs of users (comma separated names):"), edit("savelog"));
  v->addWidget(Group("Cache Logs", logs));
  return page;
}

QWidget* TConfigDlg::mapPreviewPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* preview = new QFormLayout;
  preview->addRow(check("genmap", "Generate map preview"));
  auto* size = new QHBoxLayout;
  size->addWidget(spin("mapx", 0, 1024));
  size->addWidget(new QLabel(QStringLiteral("x")));
  size->addWidget(spin("mapy", 0, 768));
  preview->addRow(tr_("Size:"), size);
  v->addWidget(Group("Map preview in listing:", preview));
  auto* tiles = new QFormLayout;
  tiles->addRow(check("mapcache", "Enable"));
  tiles->addRow(tr_("Refresh old maps after this number of days:"), spin("maprefresh", 0, 1000));
  v->addWidget(Group("Tile cache", tiles));
  // Both passes build the same group. The type boxes are later reached through map1type_ and
  // map2type_, while the zoom boxes are found by their object names through kSpins.
  for (int m = 1; m <= 2; ++m) {
    auto* f = new QFormLayout;
    auto* type = new QComboBox;
    // Editable, so that a type missing from the profiles can be shown and kept; the items
    // themselves come from FillMapProfiles.
    type->setEditable(true);
    type->setObjectName(QStringLiteral("map%1type").arg(m));
    f->addRow(tr_("Type:"), type);
    f->addRow(tr_("Zoom:"), spin(m == 1 ? "map1zoom" : "map2zoom", 0, 19));
    v->addWidget(Group(m == 1 ? "Map 1" : "Map 2", f));
    (m == 1 ? map1type_ : map2type_) = type;
  }
  return page;
}

QWidget* TConfigDlg::mapsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(new QLabel(
      tr_("Make sure that you meet all the map providers conditions. Otherwise, do not use the map!")));
  auto* h = new QHBoxLayout;
  MapList = new QListWidget;
  MapList->setObjectName(QStringLiteral("MapList"));
  h->addWidget(MapList);
  auto* b = new QVBoxLayout;
  MapAdd = new QPushButton(tr_("Add..."));
  MapEdit = new QPushButton(tr_("Edit..."));
  MapDelete = new QPushButton(tr_("Delete"));
  MapUp = new QPushButton(tr_("Up"));
  MapDown = new QPushButton(tr_("Down"));
  for (QPushButton* p : {MapAdd, MapEdit, MapDelete, MapUp, MapDown})
    b->addWidget(p);
  b->addStretch();
  h->addLayout(b);
  v->addWidget(Group("Map profiles", h));
  const auto guarded = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  };
  // ss() gives the callers a string of their own, so the id does not depend on the list item,
  // which FillMapProfiles deletes.
  const auto editProfile = [this](const std::string& id) {
    ListingServices().EditMapFile(id);
    FillMapProfiles();
  };
  connect(MapList, &QListWidget::currentRowChanged, this, [this] { updateMapButtons(); });
  connect(MapAdd, &QPushButton::clicked, this, [guarded, editProfile, this] {
    // Capturing by reference is enough here, since guarded calls the function before it returns.
    guarded([&] {
      editProfile("");
      // editProfile has already reread the profiles, so the ids collected here include a new one,
      // and storing them fixes its place in the order.
      std::vector<std::string> ids;
      for (int i = 0; i < MapList->count(); ++i)
        ids.push_back(ss(MapList->item(i)->text()));
      ListingServices().SetMapFiles(ids);
    });
  });
  const auto editSelected = [guarded, editProfile, this] {
    if (QListWidgetItem* item = MapList->currentItem())
      guarded([&] { editProfile(ss(item->text())); });
  };
  connect(MapEdit, &QPushButton::clicked, this, editSelected);
  connect(MapList, &QListWidget::itemDoubleClicked, this, editSelected);
  connect(MapDelete, &QPushButton::clicked, this,
          [guarded, this] { guarded([this] { DeleteMapProfile(); }); });
  connect(MapUp, &QPushButton::clicked, this, [guarded, this] { guarded([this] { MoveMapProfile(-1); }); });
  connect(MapDown, &QPushButton::clicked, this, [guarded, this] { guarded([this] { MoveMapProfile(1); }); });
  return page;
}

// currentRow() is -1 when nothing is selected, which disables all four buttons. With three
// profiles, row 0 can move just down and row 2 just up.
void TConfigDlg::updateMapButtons() {
  const int row = MapList->currentRow();
  MapEdit->setEnabled(row >= 0);
  MapDelete->setEnabled(row >= 0);
  MapUp->setEnabled(row > 0);
  MapDown->setEnabled(row >= 0 && row < MapList->count() - 1);
}

// Whether Down is enabled depends on the number of rows as well as on the current one, and the
// number can change while the current row stays the same. The functions that refill or reorder the
// list therefore call this themselves, besides the row signal.
void TConfigDlg::updatePqButtons() {
  const int row = PqDownList->currentRow();
  PqEdit->setEnabled(row >= 0);
  PqDelete->setEnabled(row >= 0);
  PqUp->setEnabled(row > 0);
  PqDown->setEnabled(row >= 0 && row < PqDownList->count() - 1);
}

void TConfigDlg::FillMapProfiles() {
  std::vector<std::string> ids;
  // showEvent calls this without a guard, so a failed read is reported here and does not leave the
  // event handler as an exception.
  try {
    ListingServices().GetMapFiles(ids);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  const int row = MapList->currentRow();
  MapList->clear();
  // clear() empties the edit line of an editable box too, so both texts are saved before it and
  // put back once the new items are in. What the user typed or LoadFrom set survives the refill.
  const QString t1 = map1type_->currentText(), t2 = map2type_->currentText();
  map1type_->clear();
  map2type_->clear();
  for (const std::string& id : ids) {
    MapList->addItem(qs(id));
    map1type_->addItem(qs(id));
    map2type_->addItem(qs(id));
  }
  SetComboText(map1type_, ss(t1));
  SetComboText(map2type_, ss(t2));
  // Keeps the selection at the same position where it can: after the last of three rows is
  // deleted, min(2, 1) selects row 1, the new last one. An empty list gives -1, no selection.
  MapList->setCurrentRow(std::min(row, MapList->count() - 1));
  updateMapButtons();
}

// delta is -1 for up and 1 for down. The new position counts in the list without the moved item:
// for A, B, C with B selected and delta 1, taking B out leaves A, C, and inserting at 2 gives A,
// C, B.
void TConfigDlg::MoveMapProfile(int delta) {
  const int row = MapList->currentRow();
  const int to = row + delta;
  // The first row moved up gives -1 and the last row moved down gives count(), both outside the
  // list; a row of -1 means nothing is selected.
  if (row < 0 || to < 0 || to >= MapList->count())
    return;
  // takeItem hands the item over to this function and insertItem gives it back to the list, so
  // nothing has to be deleted. Taking it out moves the selection, which is why the row is set
  // again afterwards.
  QListWidgetItem* item = MapList->takeItem(row);
  MapList->insertItem(to, item);
  MapList->setCurrentRow(to);
  std::vector<std::string> ids;
  for (int i = 0; i < MapList->count(); ++i)
    ids.push_back(ss(MapList->item(i)->text()));
  ListingServices().SetMapFiles(ids);
  updateMapButtons();
}

void TConfigDlg::DeleteMapProfile() {
  QListWidgetItem* item = MapList->currentItem();
  if (!item || MyConfirmMessage(_("Do you really want to delete this profile?")) != mrYes)
    return;
  // The text is read while the item still exists, as the refill deletes it. If MapFileDel throws,
  // the refill and the storing of the order are skipped and the button's handler shows the error.
  ListingServices().MapFileDel(ss(item->text()));
  FillMapProfiles();
  std::vector<std::string> ids;
  for (int i = 0; i < MapList->count(); ++i)
    ids.push_back(ss(MapList->item(i)->text()));
  ListingServices().SetMapFiles(ids);
}

void TConfigDlg::FillDownloadProfiles() {
  // Read before clear(), after which there is no current row left to restore.
  const int row = PqDownList->currentRow();
  PqDownList->clear();
  std::vector<std::string> names;
  try {
    GetPqDownList(names);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  for (const std::string& n : names)
    PqDownList->addItem(qs(n));
  PqDownList->setCurrentRow(std::min(row, PqDownList->count() - 1));
  updatePqButtons();
}

// The list widget is the source of the order, so callers refill or rearrange it before they call
// this.
void TConfigDlg::StorePqOrder() {
  std::vector<std::string> names;
  for (int i = 0; i < PqDownList->count(); ++i)
    names.push_back(ss(PqDownList->item(i)->text()));
  SetPqDownList(names);
}

void TConfigDlg::MovePqProfile(int delta) {
  const int row = PqDownList->currentRow();
  const int to = row + delta;
  if (row < 0 || to < 0 || to >= PqDownList->count())
    return;
  QListWidgetItem* item = PqDownList->takeItem(row);
  PqDownList->insertItem(to, item);
  PqDownList->setCurrentRow(to);
  // The buttons are set before the order is stored, so they match the list even when SetPqDownList
  // throws.
  updatePqButtons();
  StorePqOrder();
}

QWidget* TConfigDlg::languagePage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* lang = new QVBoxLayout;
  LangList = new QListWidget;
  LangList->setObjectName(QStringLiteral("LangList"));
  lang->addWidget(LangList);
  lang->addWidget(new QLabel(tr_("You must restart application for apply the language change.")));
  auto* langGroup = Group("GUI language", lang);
  v->addWidget(langGroup);
  // Without a current row the earlier choice stays. Otherwise lang follows the selection and
  // becomes empty for the system default. The member needs this-> to tell it from the layout of
  // the same name in the enclosing function.
  connect(LangList, &QListWidget::currentTextChanged, this, [this](const QString& t) {
    if (LangList->currentRow() >= 0)
      this->lang = LanguageCode(t);
  });
  auto* formats = new QFormLayout;
  formats->addRow(tr_("Date format:"), edit("dateformat"));
  formats->addRow(tr_("Time Format:"), edit("timeformat"));
  v->addWidget(Group("Date and time format", formats));
  auto* dist = new QVBoxLayout;
  // Id 0 is kilometres and id 1 statute miles, stored as metricsystem.
  distance_ = Radios(this, dist, "metricsystem", {"Kilometer", "Statute mile"});
  v->addWidget(Group("Distance unit", dist));
  return page;
}

std::vector<std::string> TConfigDlg::CatalogueLanguages() {
  std::vector<std::string> codes;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable locale folder from throwing: ec is set, the
  // loop ends and the result is whatever was found so far, plus en.
  for (fs::directory_iterator it(fs::path(ProgDir()) / "locale", ec), end; !ec && it != end; it.increment(ec))
    if (fs::exists(it->path() / "LC_MESSAGES" / "harlix.mo"))
      codes.push_back(it->path().filename().string());
  // The order in which a directory is read is unspecified; sorting keeps the list the same from
  // one visit to the next.
  std::sort(codes.begin(), codes.end());
  // English is offered without a catalogue too and then goes to the front: cs, de becomes en, cs,
  // de. With a catalogue of its own it stays in its sorted place.
  if (std::find(codes.begin(), codes.end(), "en") == codes.end())
    codes.insert(codes.begin(), "en");
  return codes;
}

// Takes the text between the first parentheses: in "Czech (cs)" they are at 6 and 9, so mid(7, 2)
// gives cs. An entry with no opening one, such as "System default", gives an empty code; if the
// closing one is missing, the rest of the entry is taken.
std::string TConfigDlg::LanguageCode(const QString& entry) {
  const qsizetype open = entry.indexOf(QLatin1Char('('));
  if (open < 0)
    return {};
  const qsizetype close = entry.indexOf(QLatin1Char(')'), open + 1);
  return ss(entry.mid(open + 1, close < 0 ? -1 : close - open - 1));
}

void TConfigDlg::FillLanguages() {
  const std::string chosen = lang;
  const std::vector<std::string> codes = CatalogueLanguages();
  TMoCatalog names;
  names.LoadFromFile((fs::path(ProgDir()) / "locale" / "isotolanguagenames.mo").string());
  // Without the block, clearing and refilling would fire currentTextChanged, and its handler would
  // overwrite lang with entries that are current just for a moment.
  const QSignalBlocker block(LangList);
  LangList->clear();
  LangList->addItem(tr_("System default"));
  // Row 0 is the system default and stays selected when lang matches no code. It shifts the others
  // by one, so codes[0] is in row 1.
  int select = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string* name = names.Find(codes[i]);
    LangList->addItem(qs(name ? *name : codes[i]));
    if (codes[i] == chosen)
      select = static_cast<int>(i) + 1;
  }
  LangList->setCurrentRow(select);
}

QWidget* TConfigDlg::databasePage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* after = new QVBoxLayout;
  dbMode_ =
      Radios(this, after, "lastdbmode", {"use default database (named 'harlix')", "use last used database"});
  v->addWidget(Group("After start", after));
  auto* backup = new QFormLayout;
  backup->addRow(new QLabel(tr_("Backup is performed automatically once per day.")));
  QSpinBox* count = spin("backupcnt", 0, 30);
  count->setToolTip(tr_("Zero = no backup"));
  backup->addRow(tr_("Number of backup files kept:"), count);
  v->addWidget(Group("Database backup", backup));
  v->addStretch();
  return page;
}

QWidget* TConfigDlg::apiPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* text =
      new QLabel(tr_("The Geocaching API lets Harlix download geocaches, logs and your finds "
                     "straight from the service."));
  text->setWordWrap(true);
  v->addWidget(text);
  auto* login = new QFormLayout;
  GcUserLabel = new QLabel;
  GcUserLabel->setObjectName(QStringLiteral("GcUserLabel"));
  GcUserLabel->setTextFormat(Qt::PlainText);  // the name as the service spells it
  GcTypeLabel = new QLabel;
  GcTypeLabel->setObjectName(QStringLiteral("GcTypeLabel"));
  login->addRow(tr_("You are logged as:"), GcUserLabel);
  login->addRow(tr_("Your account type:"), GcTypeLabel);
  auto* button = new QPushButton(tr_("Login to the Geocaching API..."));
  QCheckBox* ext = check("gcliveExtLogin", "Use alternate login by an external Web browser");
  connect(button, &QPushButton::clicked, this, [this, ext] {
    // Written to the running configuration before the login and without waiting for OK, so the
    // record already holds the choice on screen when GcLiveLogin runs.
    ConfigRec().gcliveExtLogin = ext->isChecked();
    ConfigRec().gcliverefresh.clear();
    try {
      ImportServices().GcLiveLogin();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
    // Reached after a failed login as well, so the labels show what the record holds in either
    // case.
    UpdateGcLive(ConfigRec());
  });
  login->addRow(button);
  login->addRow(ext);
  for (const auto& [caption, url] :
       {std::pair{"Check Geocaching Server Status", "https://status.geocaching.com/"},
        std::pair{"Manage your Geocaching API authorizations",
                  "https://www.geocaching.com/account/settings/authorizations"}}) {
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(url), tr_(caption)));
    // Without this a click would just emit linkActivated, to which nothing is connected here.
    link->setOpenExternalLinks(true);
    login->addRow(link);
  }
  v->addWidget(Group("Login", login));
  v->addStretch();
  return page;
}

// The type is an index into the table, so 3 reads Premium. The range is tested before the table is
// used, and a value outside 0 to 3 reads Unknown.
void TConfigDlg::UpdateGcLive(const TConfigRec& cfg) {
  GcUserLabel->setText(QString::fromUtf8(cfg.gcliveuser.c_str()));
  const char* types[] = {"Guest", "Basic", "Charter", "Premium"};
  GcTypeLabel->setText(cfg.gcliveusertype >= 0 && cfg.gcliveusertype <= 3 ? tr_(types[cfg.gcliveusertype])
                                                                          : tr_("Unknown"));
}

QWidget* TConfigDlg::colorsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* inner = new QVBoxLayout;
  ColorList = new QListWidget;
  ColorList->setObjectName(QStringLiteral("ColorList"));
  ColorList->setToolTip(tr_("Doubleclick to change..."));
  ColorList->setIconSize(QSize(30, 14));
  // The row number doubles as the index into ListColor, in EditColor and paintSwatches alike, so
  // the order of the labels must stay that of the stored colours.
  for (const char* label : kColorLabels)
    ColorList->addItem(tr_(label));
  inner->addWidget(ColorList);
  v->addWidget(Group("Colors in the List", inner));
  connect(ColorList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { EditColor(ColorList->row(item)); });
  return page;
}

void TConfigDlg::EditColor(int index) {
  // Nine colours, 0 to 8; row() gives -1 for an item that is not in the list.
  if (index < 0 || index > 8)
    return;
  QColorDialog dialog(FromBgr(ListColor[index]), this);
  dialog.setObjectName(QStringLiteral("ColorDialog"));
  // The first two custom slots offer the colour as it was and its default, so the user can go back
  // to either. Qt shares these slots among its colour dialogs, hence they are set again before
  // this one opens.
  QColorDialog::setCustomColor(0, FromBgr(ListColor[index]));
  QColorDialog::setCustomColor(1, FromBgr(ColorGetDefault(index)));
  if (dialog.exec() != QDialog::Accepted)
    return;
  ListColor[index] = ToBgr(dialog.selectedColor());
  // All swatches are painted again, not just the changed one, because a new font colour also shows
  // on the six background swatches.
  paintSwatches();
}

void TConfigDlg::paintSwatches() {
  // The background swatches carry the three font colours as small circles.
  const auto colors = ListColor;
  for (int i = 0; i < 9; ++i) {
    // The size equals the icon size set in colorsPage, so the list shows the swatch unscaled.
    QPixmap swatch(30, 14);
    swatch.fill(FromBgr(colors[i]));
    // Rows 0 to 5 are backgrounds and get three circles, at x 4, 12 and 20, in colours 6, 7 and 8.
    // The last three rows are those font colours themselves and stay a plain fill.
    if (i < 6) {
      QPainter p(&swatch);
      for (int f = 0; f < 3; ++f) {
        p.setPen(FromBgr(colors[6 + f]));
        p.drawEllipse(4 + f * 8, 4, 5, 5);
      }
    }
    ColorList->item(i)->setIcon(swatch);
  }
}

QWidget* TConfigDlg::advancedPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* warning = new QLabel(tr_("For advanced users only!"));
  QFont bold = warning->font();
  bold.setBold(true);
  warning->setFont(bold);
  v->addWidget(warning);
  v->addWidget(new QLabel(tr_("You must restart application for apply all changes.")));
  AdvConfEditor = new QTableWidget(0, 2);
  AdvConfEditor->setObjectName(QStringLiteral("AdvConfEditor"));
  AdvConfEditor->setHorizontalHeaderLabels({tr_("Name"), tr_("Value")});
  AdvConfEditor->setColumnWidth(0, 150);
  AdvConfEditor->setColumnWidth(1, 317);
  AdvConfEditor->verticalHeader()->hide();
  v->addWidget(AdvConfEditor);
  return page;
}

void TConfigDlg::SetAdvancedLines(const std::vector<std::string>& lines) {
  AdvConfEditor->setRowCount(static_cast<int>(lines.size()));
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    // Split at the first '=', so a value may contain more of them: "a=b=c" gives the name a and
    // the value b=c. Without one, eq is npos, substr takes the whole line as the name and the
    // value is empty.
    const size_t eq = l.find('=');
    auto* name = new QTableWidgetItem(qs(l.substr(0, eq)));
    // Names are read-only, so the user changes values alone and AdvancedLines returns the same
    // names in the same order.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    // The table takes ownership of the items and deletes the ones they replace, so loading a
    // second time leaks nothing.
    AdvConfEditor->setItem(i, 0, name);
    AdvConfEditor->setItem(i, 1, new QTableWidgetItem(qs(eq == std::string::npos ? "" : l.substr(eq + 1))));
  }
}

// Both cells of a row are read without a null test, which holds because SetAdvancedLines fills
// them for the rows it creates. A line that came in as a bare name goes back with "=" at its end.
std::vector<std::string> TConfigDlg::AdvancedLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < AdvConfEditor->rowCount(); ++i)
    lines.push_back(ss(AdvConfEditor->item(i, 0)->text()) + "=" + ss(AdvConfEditor->item(i, 1)->text()));
  return lines;
}

// Runs whenever the dialog is shown, so profiles changed elsewhere since the last time appear.
// LoadFrom may come first: FillMapProfiles keeps the map types it has set, even though the boxes
// had no matching items then.
void TConfigDlg::showEvent(QShowEvent* e) {
  PageControl1->setCurrentIndex(0);
  updateProxyEdits();
  FillDownloadProfiles();
  FillMapProfiles();
  QDialog::showEvent(e);
}

void TConfigDlg::LoadFrom(const TConfigRec& cfg) {
  for (const auto& [name, field] : kChecks)
    findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(cfg.*field);
  for (const auto& [name, field] : kSpins)
    findChild<QSpinBox*>(QString::fromLatin1(name))->setValue(cfg.*field);
  for (const auto& [name, field] : kEdits)
    findChild<QLineEdit*>(QString::fromLatin1(name))->setText(qs(cfg.*field));
  // button() returns null for an id that no button has, so values from the record are clamped
  // first: a proxyena of 7 checks button 2 and -1 checks button 0. The groups below follow the
  // same rule with their own highest id.
  proxyMode_->button(std::clamp(cfg.proxyena, 0, 2))->setChecked(true);
  afterStart_->button(std::clamp(cfg.afterstart, 0, 2))->setChecked(true);
  dbMode_->button(std::clamp(cfg.lastdbmode, 0, 1))->setChecked(true);
  distance_->button(std::clamp(cfg.metricsystem, 0, 1))->setChecked(true);
  hint_->setCurrentIndex(std::clamp(cfg.hint, 0, 2));
  // A font that is not installed shows no selection.
  font_->setCurrentIndex(font_->findText(qs(cfg.listfont), Qt::MatchFixedString));
  SetComboText(map1type_, cfg.map1type);
  SetComboText(map2type_, cfg.map2type);
  lang = cfg.lang;
  // A copy, so colours changed in the dialog stay out of the record until StoreTo. It has to be in
  // place before paintSwatches, which reads it.
  ListColor = cfg.ListColor;
  paintSwatches();
  updateProxyEdits();
}

// Assigns field by field into the caller's record, and what is not assigned keeps its value. The
// advanced table is not read here; its lines come from AdvancedLines.
void TConfigDlg::StoreTo(TConfigRec& cfg) const {
  for (const auto& [name, field] : kChecks)
    cfg.*field = findChild<QCheckBox*>(QString::fromLatin1(name))->isChecked();
  for (const auto& [name, field] : kSpins)
    cfg.*field = findChild<QSpinBox*>(QString::fromLatin1(name))->value();
  for (const auto& [name, field] : kEdits)
    cfg.*field = ss(findChild<QLineEdit*>(QString::fromLatin1(name))->text());
  // checkedId() is -1 while no button is checked. LoadFrom checks one in each of the four groups,
  // so it has to run before the first StoreTo.
  cfg.proxyena = proxyMode_->checkedId();
  cfg.afterstart = afterStart_->checkedId();
  cfg.lastdbmode = dbMode_->checkedId();
  cfg.metricsystem = distance_->checkedId();
  cfg.hint = hint_->currentIndex();
  // An index of -1 means no font is selected, and an empty name is stored for it.
  cfg.listfont = font_->currentIndex() < 0 ? std::string() : ss(font_->currentText());
  cfg.map1type = ss(map1type_->currentText());
  cfg.map2type = ss(map2type_->currentText());
  cfg.ListColor = ListColor;
}

}  // namespace hx
