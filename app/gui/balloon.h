#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

namespace hx {

enum TBalloonType { blnInfo, blnError, blnWarning };
enum TBalloonHoriz { blnLeft, blnMiddle, blnRight };
enum TBalloonVert { blnTop, blnCenter, blnBottom };
// Where the balloon lies relative to the point it marks.
enum TBalloonPosition { blnArrowTopLeft, blnArrowTopRight, blnArrowBottomLeft, blnArrowBottomRight };

// A self-closing notice window pointing with a small triangle at a screen point. It closes when clicked or
// when its time runs out, and deletes itself then.
class TBalloon : public QWidget {
  Q_OBJECT
 public:
  explicit TBalloon(QWidget* owner = nullptr);

  // The arrow's tip lies on the screen point (left, top).
  void ShowBalloon(int left, int top, const QString& title, const QString& text, TBalloonType type,
                   int duration, TBalloonPosition position);
  // Point and position from the control's rectangle on the screen.
  void ShowControlBalloon(QWidget* control, TBalloonHoriz horiz, TBalloonVert vert, const QString& title,
                          const QString& text, TBalloonType type, int duration);

  QLabel* lblTitle;
  QLabel* lblText;
  QLabel* iconBitmap;
  QTimer* tmrExit;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRegion shape_;
};

// The point and the balloon position for a control rectangle and the wanted side.
struct TBalloonAnchor {
  QPoint point;
  TBalloonPosition position;
};
TBalloonAnchor BalloonAnchor(const QRect& screenRect, TBalloonHoriz horiz, TBalloonVert vert);

// The component the main window holds: fills in the values, then shows a new balloon each time.
class TBalloonControl : public QObject {
  Q_OBJECT
 public:
  explicit TBalloonControl(QObject* owner = nullptr) : QObject(owner) {}

  QString Title;
  QStringList Text;
  int Duration = 10;
  int PixelCoordinateX = 0;
  int PixelCoordinateY = 0;
  TBalloonHoriz Horizontal = blnMiddle;
  TBalloonVert Vertical = blnBottom;
  TBalloonPosition Position = blnArrowBottomRight;
  QPointer<QWidget> Control;
  TBalloonType BalloonType = blnInfo;

  TBalloon* ShowControlBalloon();
  TBalloon* ShowPixelBalloon();
};

// A pixel size at the screen's pixels per inch (rounded multiply-divide, relative to 96).
int DPIsize(int value, int dpi);

}  // namespace hx
