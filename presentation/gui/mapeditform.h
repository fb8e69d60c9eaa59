#pragma once

// The map editor window: an embedded browser showing the editor page of the local server, an instruction line
// and a status line. The values and the page's reports live in TMapEditModel; the window shows them.

#include <QDialog>

#include "presentation/server/mapeditmodel.h"

class QLabel;
class QPushButton;
class QWidget;

namespace hx {

class TMapEditForm : public QDialog {
 public:
  explicit TMapEditForm(QWidget* parent = nullptr);
  ~TMapEditForm() override;

  TMapEditModel& model() { return model_; }

  // Each prepares the page, shows the window modally and gives the modal result (1 OK, 2 Cancel). After OK
  // the edited values are in the arguments (a list only when the page reported a shape).
  int EditPoint(long double& lat, long double& lon);
  int EditMarkers(TCoordList& points);
  int EditPolygon(TCoordList& polygon);
  int EditPolyline(TCoordList& route);
  int NewMarkers(long double lat, long double lon);
  int NewPolygon(long double lat, long double lon);
  int NewPolyline(long double lat, long double lon);
  int PreviewMarkers(const TCoordList& points);
  int PreviewPolygon(const TCoordList& polygon);
  int PreviewPolyline(const TCoordList& route);
  int PreviewCache(const std::string& title, const std::string& bounds, const std::string& entries);

  // Prepares the page and loads it without waiting (what each operation does before it shows the window).
  void Open(const TMapEditModel::TTexts& texts);
  // The embedded browser (a QWebEngineView of the web views' library).
  QWidget* browser() const { return EmbeddedWB1; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  int show(const TMapEditModel::TTexts& texts);
  int showFor(const TMapEditModel::TTexts& texts, TCoordList& list);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TMapEditModel model_;
  QLabel* Label1;
  QLabel* Label2;
  QWidget* EmbeddedWB1;
  QPushButton* Button1;
  QPushButton* Button2;
};

}  // namespace hx
