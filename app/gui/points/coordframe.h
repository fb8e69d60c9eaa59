#pragma once

// The one control through which a position is entered: the formatted position and the terrain height above
// five pages (decimal degrees, degrees and minutes, UTM, projection by distance and azimuth, a stored
// reference point). The owner puts CoordX/CoordY in, calls UpdateCoords, and reads them back; a typed page
// changes the position only when applied with Set (or SaveCoord).

#include <QGroupBox>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace hx {

class TCoordFrame : public QGroupBox {
  Q_OBJECT

 public:
  enum Page { kNative = 0, kWgs84 = 1, kUtm = 2, kProjection = 3, kRefPoint = 4 };

  explicit TCoordFrame(QWidget* parent = nullptr);

  // Decimal degrees with '.'.
  std::string CoordX, CoordY;
  // A page was edited and not applied.
  bool Changed = false;
  // Called after every edit.
  std::function<void()> OnChange;

  void UpdateCoords();
  // Applies the active page; false (a message shown, the position kept) when its text is no position.
  bool SetClick();
  bool SaveCoord() { return SetClick(); }
  bool ReadNative();
  bool ReadWGS84();
  bool ReadUTM();
  bool ReadProjection();
  void ReadRefPoint();
  void CoordChange();

  QTabWidget* pages() const { return pages_; }
  void setPage(int index);

 private:
  QWidget* nativePage();
  QWidget* wgsPage();
  QWidget* utmPage();
  QWidget* projectionPage();
  QWidget* refPage();
  QLineEdit* edit(const char* name, QWidget* parent);
  QPushButton* button(const char* name, const char* text, QWidget* parent);
  QToolButton* eraseButton(const char* name, QWidget* parent);
  QPushButton* setButton(const char* name, QWidget* parent);
  void setPosition(long double x, long double y);
  void fillWgs(long double x, long double y);
  // The WGS-84 page's values, wrapped or as typed.
  bool readWgs(long double& x, long double& y, bool wrap) const;
  void editOnMap();

  QLabel* coordLabel_;
  QLabel* heightLabel_;
  QToolButton* mapButton_;
  QTabWidget* pages_;
  QLineEdit *natLat_, *natLon_;
  QLineEdit *latDeg_, *latMin_, *lonDeg_, *lonMin_;
  QLineEdit *zone_, *easting_, *northing_;
  QComboBox* band_;
  QLineEdit *distance_, *azimuth_;
  QComboBox* refCombo_;
  QPushButton* setButtons_[5] = {};
  bool updating_ = false;
};

}  // namespace hx
