/*
 * Shows short-lived notice windows shaped as a rounded box with a small triangle whose tip lies on
 * a chosen screen point. For a control, the point and the side are first worked out from its
 * rectangle on the screen. One routine then lays out the texts, places the window and builds the
 * shape that both masks it and is traced by the paint handler. A single-shot timer or a click
 * closes the window, which also deletes it.
 */
#include "app/gui/balloon.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace hx {
namespace {

// Height of the strip kept for the triangle, and the distance of its tip from the window's left or
// right edge.
constexpr int kArrow = 20;

bool below(TBalloonPosition p) {
  return p == blnArrowBottomLeft || p == blnArrowBottomRight;
}

// Halves rounded to even, as the rectangle's centre is computed.
int halfEven(int v) {
  // nearbyint rounds ties to even in the default rounding mode: 5 gives 2.5 and then 2, 7 gives
  // 3.5 and then 4.
  return static_cast<int>(std::nearbyint(v / 2.0));
}

}  // namespace

TBalloon::TBalloon(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Balloon"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
  pal.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
  setPalette(pal);
  setFont(QFont(QStringLiteral("Tahoma")));
  lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont bold = font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblTitle->move(34, 12);
  // The texts may come from outside (the update server): shown as typed, never as markup.
  lblTitle->setTextFormat(Qt::PlainText);
  lblText = new QLabel(this);
  lblText->setObjectName(QStringLiteral("lblText"));
  lblText->move(10, 0);
  lblText->setTextFormat(Qt::PlainText);
  iconBitmap = new QLabel(this);
  iconBitmap->setGeometry(10, 10, 16, 16);
  tmrExit = new QTimer(this);
  tmrExit->setSingleShot(true);
  connect(tmrExit, &QTimer::timeout, this, &QWidget::close);
  // A press on a label reaches eventFilter first, so it closes the balloon just as a press beside
  // the labels does.
  for (QWidget* w :
       {static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(lblText), static_cast<QWidget*>(iconBitmap)})
    w->installEventFilter(this);
}

void TBalloon::ShowBalloon(int left, int top, const QString& title, const QString& text, TBalloonType type,
                           int duration, TBalloonPosition position) {
  const bool isBelow = below(position);
  lblTitle->setText(title);
  lblTitle->adjustSize();
  lblTitle->move(34, 12 + (isBelow ? kArrow : 0));
  lblText->setText(text);
  lblText->adjustSize();
  lblText->move(10, lblTitle->y() + lblTitle->height() + 8);
  iconBitmap->move(10, 10 + (isBelow ? kArrow : 0));
  const QStyle::StandardPixmap sp = type == blnError     ? QStyle::SP_MessageBoxCritical
                                    : type == blnWarning ? QStyle::SP_MessageBoxWarning
                                                         : QStyle::SP_MessageBoxInformation;
  iconBitmap->setPixmap(style()->standardIcon(sp).pixmap(16, 16));

  // 10 pixels of margin, plus 20 when the triangle is on the bottom edge; for a triangle on top,
  // the labels' y already includes them.
  const int h = lblText->y() + lblText->height() + (isBelow ? 10 : 30);
  const int w = std::max(lblTitle->x() + lblTitle->width(), lblText->x() + lblText->width()) + 10;
  int x = 0, y = 0;
  // Each case subtracts the tip's place inside the window from the marked point. With
  // blnArrowTopLeft, w = 200, h = 80 and the point (500, 300), the window goes to (320, 220), and
  // the tip at (180, 80) inside it falls on (500, 300).
  switch (position) {
    case blnArrowTopLeft:
      x = left - w + kArrow;
      y = top - h;
      break;
    case blnArrowTopRight:
      x = left - kArrow;
      y = top - h;
      break;
    case blnArrowBottomRight:
      x = left - kArrow;
      y = top - 2;
      break;
    case blnArrowBottomLeft:
      x = left - w + kArrow;
      y = top - 2;
      break;
  }
  setGeometry(x, y, w, h);

  QPainterPath body;
  QPolygon tri;
  // The tips here must stay in step with the offsets above. With the triangle at the bottom, the
  // box ends at h - 18 and the triangle starts at h - 20, so the two overlap and leave no gap.
  switch (position) {
    case blnArrowTopLeft:
      body.addRoundedRect(QRectF(0, 0, w, h - 18), 3.5, 3.5);
      tri << QPoint(w - 40, h - 20) << QPoint(w - 20, h) << QPoint(w - 20, h - 20);
      break;
    case blnArrowTopRight:
      body.addRoundedRect(QRectF(0, 0, w, h - 18), 3.5, 3.5);
      tri << QPoint(20, h - 20) << QPoint(20, h) << QPoint(40, h - 20);
      break;
    case blnArrowBottomRight:
      body.addRoundedRect(QRectF(0, 22, w, h - 22), 3.5, 3.5);
      tri << QPoint(20, 2) << QPoint(20, 22) << QPoint(40, 22);
      break;
    case blnArrowBottomLeft:
      body.addRoundedRect(QRectF(0, 22, w, h - 22), 3.5, 3.5);
      tri << QPoint(w - 20, 2) << QPoint(w - 20, 22) << QPoint(w - 40, 22);
      break;
  }
  shape_ = QRegion(body.toFillPolygon().toPolygon()).united(QRegion(tri));
  setMask(shape_);
  hide();
  show();
  // duration is in seconds. Starting a running timer begins its time anew, so a balloon shown
  // again gets the full duration.
  tmrExit->start(duration * 1000);
}

TBalloonAnchor BalloonAnchor(const QRect& r, TBalloonHoriz horiz, TBalloonVert vert) {
  // r is taken as the window rectangle: right and bottom lie one past the last pixel.
  const int right = r.x() + r.width();
  const int bottom = r.y() + r.height();
  QPoint p;
  p.setY(vert == blnTop ? r.y() : vert == blnCenter ? r.y() + halfEven(r.height()) : bottom);
  p.setX(horiz == blnLeft ? r.x() : horiz == blnMiddle ? r.x() + halfEven(r.width()) : right);
  // Rows follow TBalloonHoriz and columns TBalloonVert, so the order of those enums matters. A
  // control at (100, 50), 81 wide and 25 high, with blnMiddle and blnBottom gives the point (140,
  // 75) and blnArrowBottomRight.
  static const TBalloonPosition table[3][3] = {
      {blnArrowTopLeft, blnArrowBottomLeft, blnArrowBottomLeft},
      {blnArrowTopLeft, blnArrowBottomRight, blnArrowBottomRight},
      {blnArrowTopRight, blnArrowTopRight, blnArrowBottomRight},
  };
  return {p, table[horiz][vert]};
}

void TBalloon::ShowControlBalloon(QWidget* control, TBalloonHoriz horiz, TBalloonVert vert,
                                  const QString& title, const QString& text, TBalloonType type,
                                  int duration) {
  const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
  const TBalloonAnchor a = BalloonAnchor(r, horiz, vert);
  ShowBalloon(a.point.x(), a.point.y(), title, text, type, duration, a.position);
}

void TBalloon::mousePressEvent(QMouseEvent*) {
  close();
}

bool TBalloon::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TBalloon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  QPainterPath outline;
  // The region is added as separate rectangles; simplified() merges them, so the outer contour is
  // drawn without their inner edges.
  outline.addRegion(shape_);
  p.drawPath(outline.simplified());
}

// Gives null when Control is unset or its widget has been destroyed. The balloon deletes itself on
// closing, so a caller that keeps the pointer must guard it.
TBalloon* TBalloonControl::ShowControlBalloon() {
  if (!Control)
    return nullptr;
  auto* b = new TBalloon(qobject_cast<QWidget*>(parent()));
  b->ShowControlBalloon(Control, Horizontal, Vertical, Title, Text.join(QLatin1Char('\n')).trimmed(),
                        BalloonType, Duration);
  return b;
}

TBalloon* TBalloonControl::ShowPixelBalloon() {
  auto* b = new TBalloon(nullptr);
  b->ShowBalloon(PixelCoordinateX, PixelCoordinateY, Title, Text.join(QLatin1Char('\n')).trimmed(),
                 BalloonType, Duration, Position);
  return b;
}

int DPIsize(int value, int dpi) {
  // MulDiv: rounded to nearest, halves away from zero.
  const long long n = static_cast<long long>(value) * dpi;
  // 1 at 144 dpi gives (144 + 48) / 96 = 2, and -1 gives -2.
  return static_cast<int>(n >= 0 ? (n + 48) / 96 : -((-n + 48) / 96));
}

}  // namespace hx
