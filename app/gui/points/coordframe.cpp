/*
 * Keeps one position as two decimal texts, CoordX and CoordY, and shows it on several pages that
 * can each replace it. UpdateCoords goes from the texts to the widgets; SetClick goes back,
 * letting the open page's Read method change the texts and then calling UpdateCoords so that the
 * other pages follow. Typing in between only reaches CoordChange, which marks the frame as changed
 * and enables the Set buttons. The updating_ flag parts the two directions: while UpdateCoords
 * fills the fields, their change signals are ignored.
 */
#include "app/gui/points/coordframe.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/configrec.h"
#include "core/base/mapedit.h"
#include "core/base/messages.h"
#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "gui/guiutil.h"
#include "gui/styleicon.h"
#include "model/elevation.h"
#include "model/refpoints.h"

namespace hx {
namespace {

// Built at the first call and shared afterwards. Numbers go in and out with '.' whatever the
// user's locale is.
const TFormatSettings& invariant() {
  static const TFormatSettings fs = TFormatSettings::Invariant();
  return fs;
}

std::string fmt(const char* pattern, long double v) {
  return FormatFloat(pattern, v, invariant());
}

// Positions read back from a page: up to 13 decimals with '.'.
std::string posText(long double v) {
  // The digit places after the point are optional, so 50.5 stays "50.5" and 50 becomes "50"
  // without trailing zeros.
  return fmt("0.#############", v);
}

// A stored position in full precision, as the heading's FormatCoord reads it (0 when it is no number):
// through a double, a position at half a thousandth of a minute would round the other way in the fields.
long double position(const std::string& text) {
  long double v = 0;
  return TryStrToFloat(text, v, invariant()) ? v : 0;
}

// A number typed into a page: decimal point or comma, nothing else around it. Text that is no number is
// refused rather than read as 0, which would move the point to the equator without a word.
bool num(const QLineEdit* e, long double& v) {
  QString t = e->text().trimmed();
  // "50,5" is read as 50.5, but "1,234.5" turns into "1.234.5" and is refused: there are no
  // thousands separators here.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = QLocale::c().toDouble(t, &ok);
  if (ok && std::isfinite(d))
    v = d;
  // The finite test matters to the callers: a NaN would pass range checks like x < -90 || x > 90,
  // as both comparisons are false for it. On failure v keeps its value.
  return ok && std::isfinite(d);
}

// Takes an integer with an optional sign; "50.5" fails and leaves v alone. "-0" comes out as plain
// 0, so a caller who needs the sign must look at the text again, as readWgs does.
bool whole(const QLineEdit* e, int& v) {
  bool ok = false;
  const int n = e->text().trimmed().toInt(&ok);
  if (ok)
    v = n;
  return ok;
}

// Returns false so that a reader can report the field and give up in one statement. The typed text
// is put in by a plain replace, so a percent sign in it does no harm to the message.
bool refuse(const QLineEdit* e) {
  MyErrorMessage(
      ss(tr_("This is not a valid coordinate value: \"%s\"").replace(QStringLiteral("%s"), e->text())));
  return false;
}

const char* const kBands[] = {"C", "D", "E", "F", "G", "H", "J", "K", "L", "M",
                              "N", "P", "Q", "R", "S", "T", "U", "V", "W", "X"};

}  // namespace

// Builds an empty frame: the fields and the list of reference points are filled by the first
// UpdateCoords, which the owner has to call.
TCoordFrame::TCoordFrame(QWidget* parent) : QGroupBox(tr_("Geographical Coordinates:"), parent) {
  setObjectName(QStringLiteral("CoordFrame"));
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  coordLabel_ = new QLabel;
  coordLabel_->setObjectName(QStringLiteral("CoordLabel"));
  QFont bold = coordLabel_->font();
  bold.setBold(true);
  coordLabel_->setFont(bold);
  heightLabel_ = new QLabel;
  heightLabel_->setObjectName(QStringLiteral("HeightLabel"));
  mapButton_ = new QToolButton;
  mapButton_->setObjectName(QStringLiteral("MapButton"));
  mapButton_->setText(QStringLiteral("…"));
  mapButton_->setToolTip(tr_("Edit on the map..."));
  // Without the map editor there is nothing to open.
  mapButton_->setEnabled(MapEditPoint() != nullptr);
  connect(mapButton_, &QToolButton::clicked, this, [this] { editOnMap(); });
  head->addWidget(coordLabel_);
  head->addWidget(heightLabel_);
  head->addStretch();
  head->addWidget(mapButton_);
  top->addLayout(head);
  // The tab widget must exist before the page builders run, since setButton asks it for the page
  // count.
  pages_ = new QTabWidget;
  pages_->setObjectName(QStringLiteral("CoordPages"));
  // The tabs must be added in the order of enum Page. SetClick, setPage and the setButtons_ array
  // all use the tab index as a Page value.
  pages_->addTab(nativePage(), tr_("Native"));
  pages_->addTab(wgsPage(), tr_("WGS-84"));
  pages_->addTab(utmPage(), tr_("UTM"));
  pages_->addTab(projectionPage(), tr_("Projection"));
  pages_->addTab(refPage(), tr_("Ref. Point"));
  pages_->setCurrentIndex(kWgs84);
  top->addWidget(pages_);
}

QLineEdit* TCoordFrame::edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  // textChanged also fires for setText, so values put in by Paste count as an edit just like
  // typing. Only the filling by UpdateCoords is kept out, through updating_.
  connect(e, &QLineEdit::textChanged, this, [this] {
    if (!updating_)
      CoordChange();
  });
  return e;
}

QPushButton* TCoordFrame::button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(tr_(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Push buttons in a dialog are auto-default unless told otherwise; Enter in a field could then
  // press Copy or Set instead of the dialog's OK.
  b->setAutoDefault(false);
  return b;
}

QPushButton* TCoordFrame::setButton(const char* name, QWidget* parent) {
  QPushButton* b = button(name, "Set", parent);
  connect(b, &QPushButton::clicked, this, [this] { SetClick(); });
  // Each page is built before it is added: the page's index is the count so far.
  setButtons_[pages_->count()] = b;
  return b;
}

QToolButton* TCoordFrame::eraseButton(const char* name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(StyleIcon(style(), QStyle::SP_DialogResetButton));
  b->setToolTip(tr_("Erase values"));
  return b;
}

QWidget* TCoordFrame::nativePage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  natLat_ = edit("NativeLat", page);
  natLon_ = edit("NativeLon", page);
  g->addWidget(new QLabel(tr_("Lat:")), 0, 0);
  g->addWidget(natLat_, 0, 1);
  g->addWidget(new QLabel(tr_("Lon:")), 1, 0);
  g->addWidget(natLon_, 1, 1);
  auto* row = new QHBoxLayout;
  QPushButton* copy = button("NativeCopy", "Copy", page);
  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(natLat_->text() + ' ' + natLon_->text()); });
  QPushButton* paste = button("NativePaste", "Paste", page);
  connect(paste, &QPushButton::clicked, this, [this] {
    long double x = 0, y = 0;
    // A clipboard text that is no position leaves the fields as they are, without a message. A
    // readable one only fills the fields; the position itself waits for Set.
    if (!ParseWgsStr(ss(QApplication::clipboard()->text()), x, y))
      return;
    natLat_->setText(qs(posText(x)));
    natLon_->setText(qs(posText(y)));
  });
  QToolButton* erase = eraseButton("NativeErase", page);
  connect(erase, &QToolButton::clicked, this, [this] {
    natLat_->setText(QStringLiteral("0"));
    natLon_->setText(QStringLiteral("0"));
    // setText sends no signal when the field already shows 0. The explicit call enables Set even
    // then, so that 0/0 can be applied.
    CoordChange();
  });
  row->addWidget(copy);
  row->addWidget(paste);
  row->addWidget(setButton("NativeSet", page));
  row->addWidget(erase);
  g->addLayout(row, 2, 0, 1, 2);
  return page;
}

QWidget* TCoordFrame::wgsPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  latDeg_ = edit("LatDeg", page);
  latMin_ = edit("LatMin", page);
  lonDeg_ = edit("LonDeg", page);
  lonMin_ = edit("LonMin", page);
  g->addWidget(new QLabel(tr_("Lat:")), 0, 0);
  g->addWidget(latDeg_, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("°")), 0, 2);
  g->addWidget(latMin_, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("´")), 0, 4);
  g->addWidget(new QLabel(tr_("Lon:")), 1, 0);
  g->addWidget(lonDeg_, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("°")), 1, 2);
  g->addWidget(lonMin_, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("´")), 1, 4);
  auto* row = new QHBoxLayout;
  QPushButton* copy = button("WgsCopy", "Copy", page);
  connect(copy, &QPushButton::clicked, this, [this] {
    long double x = 0, y = 0;
    // Reads without wrapping, so the copy has the values as typed. A field that cannot be read
    // brings up the error message and the clipboard keeps its content.
    if (readWgs(x, y, false))
      QApplication::clipboard()->setText(qs(FormatCoordNum(x, y)));
  });
  QPushButton* paste = button("WgsPaste", "Paste", page);
  connect(paste, &QPushButton::clicked, this, [this] {
    long double x = 0, y = 0;
    // Unlike the native page's Paste, this one brings the values into range before they are shown.
    if (ParseWgsStr(ss(QApplication::clipboard()->text()), x, y))
      fillWgs(validlat(x), validlon(y));
  });
  QToolButton* erase = eraseButton("WgsErase", page);
  connect(erase, &QToolButton::clicked, this, [this] {
    latDeg_->setText(QStringLiteral("0"));
    lonDeg_->setText(QStringLiteral("0"));
    latMin_->setText(QStringLiteral("0.0"));
    lonMin_->setText(QStringLiteral("0.0"));
    CoordChange();
  });
  row->addWidget(copy);
  row->addWidget(paste);
  row->addWidget(setButton("WgsSet", page));
  row->addWidget(erase);
  g->addLayout(row, 2, 0, 1, 5);
  return page;
}

QWidget* TCoordFrame::utmPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  zone_ = edit("UtmZone", page);
  band_ = new QComboBox(page);
  band_->setObjectName(QStringLiteral("UtmBand"));
  for (const char* b : kBands)
    band_->addItem(QString::fromLatin1(b));
  // Connected only after the list is filled: the first addItem selects an entry and signals it,
  // and CoordChange would then run over setButtons_ while the later pages' entries are still null.
  connect(band_, &QComboBox::currentIndexChanged, this, [this] {
    if (!updating_)
      CoordChange();
  });
  easting_ = edit("UtmEasting", page);
  northing_ = edit("UtmNorthing", page);
  g->addWidget(new QLabel(tr_("Zone:")), 0, 0);
  g->addWidget(zone_, 0, 1);
  g->addWidget(band_, 0, 2);
  g->addWidget(new QLabel(tr_("Easting:")), 1, 0);
  g->addWidget(easting_, 1, 1, 1, 2);
  g->addWidget(new QLabel(tr_("Northing:")), 2, 0);
  g->addWidget(northing_, 2, 1, 1, 2);
  auto* row = new QHBoxLayout;
  QPushButton* copy = button("UtmCopy", "Copy", page);
  connect(copy, &QPushButton::clicked, this, [this] {
    // Zone and band are written together, as in "33U 458000 5548000". The field texts are copied
    // unchecked.
    QApplication::clipboard()->setText(zone_->text() + band_->currentText() + ' ' + easting_->text() + ' ' +
                                       northing_->text());
  });
  QToolButton* erase = eraseButton("UtmErase", page);
  connect(erase, &QToolButton::clicked, this, [this] {
    // Zone and band have no zero to go back to, so Erase puts a fixed pair there.
    zone_->setText(QStringLiteral("33"));
    band_->setCurrentText(QStringLiteral("U"));
    easting_->setText(QStringLiteral("0"));
    northing_->setText(QStringLiteral("0"));
    CoordChange();
  });
  row->addWidget(copy);
  row->addWidget(setButton("UtmSet", page));
  row->addWidget(erase);
  g->addLayout(row, 3, 0, 1, 3);
  return page;
}

QWidget* TCoordFrame::projectionPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  // Distance and azimuth are relative to the applied position, not to something typed on another
  // page.
  distance_ = edit("ProjDistance", page);
  azimuth_ = edit("ProjAzimuth", page);
  g->addWidget(new QLabel(tr_("Distance (km):")), 0, 0);
  g->addWidget(distance_, 0, 1);
  g->addWidget(new QLabel(tr_("Azimuth (deg):")), 1, 0);
  g->addWidget(azimuth_, 1, 1);
  auto* row = new QHBoxLayout;
  QToolButton* erase = eraseButton("ProjErase", page);
  connect(erase, &QToolButton::clicked, this, [this] {
    distance_->setText(QStringLiteral("0"));
    azimuth_->setText(QStringLiteral("0"));
    CoordChange();
  });
  row->addWidget(setButton("ProjSet", page));
  row->addWidget(erase);
  g->addLayout(row, 2, 0, 1, 2);
  return page;
}

QWidget* TCoordFrame::refPage() {
  auto* page = new QWidget;
  auto* g = new QVBoxLayout(page);
  refCombo_ = new QComboBox(page);
  refCombo_->setObjectName(QStringLiteral("RefCombo"));
  // The list is cleared and refilled at each UpdateCoords, which changes the index several times;
  // updating_ keeps those changes from counting as a choice by the user.
  connect(refCombo_, &QComboBox::currentIndexChanged, this, [this] {
    if (!updating_)
      CoordChange();
  });
  g->addWidget(refCombo_);
  g->addWidget(setButton("RefSet", page));
  return page;
}

void TCoordFrame::setPage(int index) {
  pages_->setCurrentIndex(index);
}

void TCoordFrame::fillWgs(long double x, long double y) {
  // "-0" keeps the sign of a position less than a degree south or west.
  const auto fill = [](QLineEdit* deg, QLineEdit* min, long double v) {
    int d = 0;
    long double m = 0;
    DegToMin(v, d, m);
    deg->setText(QString::fromLatin1(d == 0 && v < 0 ? "-" : "") + QString::number(d));
    // Minutes are shown to a thousandth, which is about 1.85 m of latitude. Applying this page
    // reads all four fields back, so the position is then rounded to that step, also in the
    // coordinate that was not edited.
    min->setText(qs(fmt("0.000", m)));
  };
  fill(latDeg_, latMin_, x);
  fill(lonDeg_, lonMin_, y);
}

// Rebuilds the heading and the pages from CoordX and CoordY. Whatever was typed and not applied is
// overwritten, on the other pages too, so this may only run after a page was read or when the
// owner has set a new position.
void TCoordFrame::UpdateCoords() {
  updating_ = true;
  const long double x = position(CoordX), y = position(CoordY);
  coordLabel_->setText(qs(FormatCoord(CoordX, CoordY)));
  const int height = srtmElevation("", x, y);
  // At or below kNoElevation there is no height for the place, and the label disappears instead of
  // showing the marker value.
  if (height <= kNoElevation) {
    heightLabel_->clear();
    heightLabel_->hide();
  } else {
    heightLabel_->setText(tr_("Elevation: %dm").replace(QStringLiteral("%d"), QString::number(height)));
    heightLabel_->show();
  }
  // The native page gets the stored texts themselves, so no digit is lost there, while the pages
  // below show rounded values.
  natLat_->setText(qs(CoordX));
  natLon_->setText(qs(CoordY));
  fillWgs(x, y);
  TUtmPos utm;
  LLtoUTM(false, x, y, utm);
  zone_->setText(QString::number(utm.zone));
  band_->setCurrentText(QString(QChar::fromLatin1(utm.band)));
  // Whole metres: applying the UTM page moves the position onto the metre grid.
  easting_->setText(qs(fmt("0", utm.easting)));
  northing_->setText(qs(fmt("0", utm.northing)));
  // Back to zero after each application, so a projection that was carried out is not still
  // standing there to be applied a second time.
  distance_->setText(QStringLiteral("0"));
  azimuth_->setText(QStringLiteral("0"));
  // clear drops the selection, so the index is saved first. It is the place in the list that is
  // kept, not the name; with index 4 and only three entries left, the first is chosen.
  const int kept = refCombo_->currentIndex();
  refCombo_->clear();
  for (const std::string& name : RefPointNames(ConfigRec()))
    refCombo_->addItem(qs(name));
  refCombo_->setCurrentIndex(kept >= 0 && kept < refCombo_->count() ? kept : 0);
  Changed = false;
  // The loop stops before the reference page. Its Set stays enabled because the point already
  // shown can be applied without a change of the combo box, and so without a signal that would
  // enable the button.
  for (int i = kNative; i <= kProjection; ++i)
    setButtons_[i]->setEnabled(false);
  updating_ = false;
}

// The Read methods only change the two texts. UpdateCoords afterwards carries the result to the
// heading and the other pages and clears Changed.
bool TCoordFrame::SetClick() {
  bool read = true;
  switch (pages_->currentIndex()) {
    case kNative:
      read = ReadNative();
      break;
    case kWgs84:
      read = ReadWGS84();
      break;
    case kUtm:
      read = ReadUTM();
      break;
    case kProjection:
      read = ReadProjection();
      break;
    case kRefPoint:
      ReadRefPoint();
      break;
  }
  // A refused page keeps the position it had and what was typed, to be mended.
  if (!read)
    return false;
  UpdateCoords();
  return true;
}

void TCoordFrame::setPosition(long double x, long double y) {
  CoordX = posText(x);
  CoordY = posText(y);
}

// Values out of range are refused here, whereas the degrees and minutes page wraps them. The poles
// and 180 degrees themselves are accepted.
bool TCoordFrame::ReadNative() {
  long double x = 0, y = 0;
  if (!num(natLat_, x) || x < -90 || x > 90)
    return refuse(natLat_);
  if (!num(natLon_, y) || y < -180 || y > 180)
    return refuse(natLon_);
  // Stored only after both fields have passed, so a bad longitude does not leave a new latitude
  // with the old longitude.
  CoordX = fltostr(static_cast<double>(x));
  CoordY = fltostr(static_cast<double>(y));
  return true;
}

bool TCoordFrame::readWgs(long double& x, long double& y, bool wrap) const {
  const auto read = [](const QLineEdit* deg, const QLineEdit* min, long double& v) {
    int d = 0;
    long double m = 0;
    if (!whole(deg, d))
      return refuse(deg);
    // Minutes carry no sign of their own, that belongs to the degrees, and 60 is already refused:
    // it has to be typed as the next degree.
    if (!num(min, m) || m < 0 || m >= 60)
      return refuse(min);
    // The sign comes from the text since "-0" has lost it as a number. "-0" and 30 give
    // MinToDeg(0, -30), half a degree south or west; "-50" and 30 give MinToDeg(-50, -30), so
    // degrees and minutes pull the same way.
    const long double sign = deg->text().contains('-') ? -1 : 1;
    v = MinToDeg(d, m * sign);
    return true;
  };
  // The first refused field ends the reading, so there is one message at most. x may already be
  // set when the longitude fails: callers must use the values only after true.
  if (!read(latDeg_, latMin_, x) || !read(lonDeg_, lonMin_, y))
    return false;
  // Set wraps what it stores; Copy asks for the values as typed.
  if (wrap) {
    x = validlat(x);
    y = validlon(y);
  }
  return true;
}

bool TCoordFrame::ReadWGS84() {
  long double x = 0, y = 0;
  if (!readWgs(x, y, true))
    return false;
  setPosition(x, y);
  return true;
}

bool TCoordFrame::ReadUTM() {
  TUtmPos utm;
  utm.zone = 33;
  // whole must come first: zone is compared with 1 to 60 only once it has been read from the
  // field.
  if (!whole(zone_, utm.zone) || utm.zone < 1 || utm.zone > 60)
    return refuse(zone_);
  const QString band = band_->currentText();
  utm.band = band.isEmpty() ? 'U' : band[0].toLatin1();
  long double n = 0, e = 0;
  if (!num(northing_, n))
    return refuse(northing_);
  if (!num(easting_, e))
    return refuse(easting_);
  utm.northing = n;
  utm.easting = e;
  long double x = 0, y = 0;
  // The result is checked, not the inputs, as easting and northing have no fixed limits here. A
  // bad longitude is reported on the easting field, a bad latitude on the northing field.
  UTMtoLL(utm, x, y);
  // Far off the grid the series give no place on the globe (beyond the poles, or no number at all).
  if (!std::isfinite(y) || y < -180 || y > 180)
    return refuse(easting_);
  if (!std::isfinite(x) || x < -90 || x > 90)
    return refuse(northing_);
  setPosition(x, y);
  return true;
}

bool TCoordFrame::ReadProjection() {
  long double azimuth = 0, distance = 0;
  if (!num(azimuth_, azimuth))
    return refuse(azimuth_);
  if (!num(distance_, distance))
    return refuse(distance_);
  long double x = 0, y = 0;
  // Starts from the last applied position. A distance of 0, as UpdateCoords leaves it, is no move,
  // so it does no harm to apply an untouched page.
  ProjectPoint(strtofl(CoordX, invariant()), strtofl(CoordY, invariant()), azimuth, distance, x, y);
  // The projection adds the longitude's change as it is: across the date line it runs past 180.
  setPosition(x, validlon(y));
  return true;
}

void TCoordFrame::ReadRefPoint() {
  double x = 0, y = 0;
  // The shown name is all the lookup gets, so two stored points with the same name cannot be told
  // apart here.
  RefPointGet(ConfigRec(), ss(refCombo_->currentText()), x, y);
  setPosition(x, y);
}

void TCoordFrame::CoordChange() {
  Changed = true;
  // An edit enables the Set button of every page, not just its own. This relies on all five
  // entries being filled, so it must not be reached while the constructor is still building pages.
  for (QPushButton* b : setButtons_)
    b->setEnabled(true);
  if (OnChange)
    OnChange();
}

void TCoordFrame::editOnMap() {
  IMapEditPoint* map = MapEditPoint();
  // Asked again although the button is disabled without an editor: that was decided once, when the
  // frame was built.
  if (!map)
    return;
  double x = strtofl(CoordX, invariant()), y = strtofl(CoordY, invariant());
  if (!map->EditPoint(x, y))
    return;
  // A point picked on the map is applied at once, without Set. UpdateCoords then drops unapplied
  // typing, and OnChange is not called.
  CoordX = fltostr(x);
  CoordY = fltostr(y);
  UpdateCoords();
}

}  // namespace hx
