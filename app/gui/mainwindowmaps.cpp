// The main window's ways into the map editor: "Show Map" of the focused point with its waypoints, and the
// coordinate entry's map button (the editor's point mode, registered for the window's life).

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "app/gui/mainwindow.h"
#include "app/gui/qtmessages.h"
#include "core/base/mapedit.h"
#include "core/base/messages.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "presentation/gui/mapeditform.h"

namespace hx {
namespace {

// The point mode of the map editor, over the window that is active when the entry asks.
class TMainMapEditPoint : public IMapEditPoint {
 public:
  explicit TMainMapEditPoint(QWidget* owner) : owner_(owner) {}
  bool EditPoint(double& x, double& y) override {
    QWidget* parent = QApplication::activeModalWidget();
    TMapEditForm form(parent ? parent : owner_);
    long double lat = x, lon = y;
    if (form.EditPoint(lat, lon) != 1)
      return false;
    x = static_cast<double>(lat);
    y = static_cast<double>(lon);
    return true;
  }

 private:
  QWidget* owner_;
};

struct TBounds {
  double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
  void take(double lat, double lon) {
    minLat = std::min(minLat, lat);
    maxLat = std::max(maxLat, lat);
    minLon = std::min(minLon, lon);
    maxLon = std::max(maxLon, lon);
  }
  std::string text() const {
    if (minLat == maxLat && minLon == maxLon)
      return "[" + fltostr(minLat) + ", " + fltostr(minLon) + "]";
    return "[" + fltostr(minLat) + ", " + fltostr(minLon) + "], [" + fltostr(maxLat) + ", " +
           fltostr(maxLon) + "]";
  }
};

// The list becomes script text of the map page: a stored position goes as written only while it is a plain
// decimal number, anything else (a file may bring any text) as the number it reads as.
std::string jsNumber(const std::string& stored, long double value) {
  size_t i = !stored.empty() && stored[0] == '-' ? 1 : 0;
  const size_t digitsFrom = i;
  bool point = false;
  for (; i < stored.size(); ++i) {
    if (stored[i] == '.' && !point && i > digitsFrom)
      point = true;
    else if (stored[i] < '0' || stored[i] > '9')
      break;
  }
  const bool plain = i == stored.size() && i > digitsFrom && stored.back() != '.';
  return plain ? stored : fltostr(static_cast<double>(value));
}

std::string entry(const std::string& letter, const TCoordFields& point, const std::string& label) {
  return "[\"" + letter + "\", " + jsNumber(point.Lat(), point.LatNum()) + ", " +
         jsNumber(point.Lon(), point.LonNum()) + ", \"" + label + "\"]";
}

}  // namespace

TMapPreview MapPreviewOf(TGeo& geo) {
  TBounds bounds;
  bounds.take(static_cast<double>(geo.LatNum()), static_cast<double>(geo.LonNum()));
  std::string points = entry("X", geo, javascriptquote(geo.ID()));
  TWptList& wpts = geo.Waypoints();
  for (int i = 0; i < wpts.Count(); ++i) {
    TWpt& w = *wpts[i];
    if (w.LatNum() == 0 && w.LonNum() == 0)
      continue;
    std::string letter = w.TypeID();
    if (w.IsVisitedWaypoint() && letter == "Q")
      letter = "V";
    else if (w.IsVisitedWaypoint() && letter == "S")
      letter = "W";
    points += ", " + entry(javascriptquote(letter), w, javascriptquote(w.PrefixID() + ": " + w.Name()));
    bounds.take(static_cast<double>(w.LatNum()), static_cast<double>(w.LonNum()));
  }
  return {geo.Name(), bounds.text(), points};
}

void TMainForm::installMapActions() {
  mapEditPoint_ = std::make_unique<TMainMapEditPoint>(this);
  SetService<IMapEditPoint>(mapEditPoint_.get());
  runAction(action(QStringLiteral("ShowMap")), [this] { ShowMapExecute(); });
}

void TMainForm::uninstallMapActions() {
  if (ServiceSlot<IMapEditPoint>::current == mapEditPoint_.get())
    SetService<IMapEditPoint>(nullptr);
}

void TMainForm::OfferAddress(const std::string& url) {
  const QString text = tr_("No web browser could open the page. Set one in Settings, or open this address "
                           "in a browser yourself:") +
                       QStringLiteral("\n\n") + qs(url);
  if (UnattendedRun()) {
    MyErrorMessage(ss(text));
    return;
  }
  QMessageBox box(QMessageBox::Warning, tr_("Cache Map"), text, QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("AddressBox"));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* copy = box.addButton(tr_("Copy address"), QMessageBox::AcceptRole);
  box.addButton(tr_("Close"), QMessageBox::RejectRole);
  box.exec();
  if (box.clickedButton() == copy)
    QApplication::clipboard()->setText(qs(url));
}

void TMainForm::ShowMapExecute() {
  const int64_t key = list_->GetCachekey(list_->FocusedNode());
  if (key == 0)
    return;
  TGeo geo;
  geo.LoadByKey(key);
  const TMapPreview preview = MapPreviewOf(geo);
  TMapEditForm form(this);
  form.PreviewCache(preview.title, preview.bounds, preview.points);
}

}  // namespace hx
