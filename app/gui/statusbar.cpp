/*
 * Draws the main window's status bar as child widgets placed by hand, and builds the texts and
 * icons that go with it. Panels turn left-button presses and double clicks into signals carrying
 * their index, which the bar passes on as its own signals. Every position comes from one shared
 * table of widths: panelWidth reads it, layoutPanels applies it, and GetStatusPanel walks it to
 * map a position back to a panel. A setter that changes a width must therefore lay the panels out
 * again, while icon and text setters only repaint.
 */
#include "app/gui/statusbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

#include "core/util/version.h"
#include "gui/guiutil.h"
#include "gui/styleicon.h"

namespace hx {

TStatusPanel::TStatusPanel(int index, QWidget* parent) : QWidget(parent), index_(index) {
  setObjectName(QStringLiteral("StatusPanel%1").arg(index));
}

void TStatusPanel::setIcon(const QIcon& icon) {
  icon_ = icon;
  update();
}

void TStatusPanel::setText(const QString& text) {
  text_ = text;
  // The text holds names of files and folders: a tooltip that looks like markup is shown as markup.
  setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text);
  update();
}

// In a panel 22 pixels high the 16-pixel icon starts at y = 3. The text starts at x = 20 even
// without an icon, so it does not shift when one comes or goes.
void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!icon_.isNull())
    icon_.paint(&p, QRect(0, (height() - 16) / 2, 16, 16));
  if (!text_.isEmpty())
    p.drawText(rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// Fires on the press, not the release, so a double click sends clicked first and doubleClicked
// after it.
void TStatusPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    Q_EMIT clicked(index_);
}

// Replaces Qt's default handler, which would call mousePressEvent and so send clicked a second
// time.
void TStatusPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    Q_EMIT doubleClicked(index_);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar1"));
  setSizeGripEnabled(false);
  setMinimumHeight(22);
  // Panels 1 and 2 start at width 0 and stay hidden until setUpdatePanels gives them room.
  widths_ = {20, 0, 0, 20, 140, 260, 100, 70};
  // The busy timer shows up to "hhh:nn:ss" in the bar's own font, with the panel's frame around it.
  widths_[7] = std::max(widths_[7], fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16);
  for (int i = 0; i < kPanels; ++i) {
    auto* p = new TStatusPanel(i, this);
    panels_[static_cast<size_t>(i)] = p;
    connect(p, &TStatusPanel::clicked, this, &TStatusBar::panelClicked);
    connect(p, &TStatusPanel::doubleClicked, this, &TStatusBar::panelDoubleClicked);
    // Panels that react to the mouse show the hand.
    if (i == 0 || i == 1 || i == 2 || i == 6 || i == 7)
      p->setCursor(Qt::PointingHandCursor);
  }
  QStyle* s = QApplication::style();
  panel(0)->setIcon(StyleIcon(s, QStyle::SP_FileDialogDetailedView));
  panel(1)->setIcon(PuzzleIcon());
  panel(2)->setIcon(StyleIcon(s, QStyle::SP_ComputerIcon));
  panel(4)->setIcon(StyleIcon(s, QStyle::SP_FileDialogListView));
  panel(5)->setIcon(StyleIcon(s, QStyle::SP_DriveHDIcon));
  panel(6)->setIcon(StyleIcon(s, QStyle::SP_DirIcon));
  // These setters reach through panel(), so they must come after the loop that creates the panels.
  setDbBackupResult(-2);
  setDuration(QString());
  layoutPanels();
  // The panels are the whole bar: a hint of a button or menu item shows as the tool tip at the mouse, and a
  // status message written across the panels would make both unreadable.
  connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
    // clearMessage emits messageChanged again with an empty text; this test ends the recursion.
    if (!text.isEmpty())
      clearMessage();
  });
}

void TStatusBar::setPanelWidth(int i, int width) {
  widths_.at(static_cast<size_t>(i)) = width;
  layoutPanels();
}

// With a bar 1000 wide, panels 0 to 5 at 20, 0, 0, 20, 140 and 260, and a timer of 80, panel 6
// gets 1000 - 440 - 80 - 10 = 470.
int TStatusBar::panelWidth(int i) const {
  if (i != 6)
    return widths_.at(static_cast<size_t>(i));
  // Panel 6 takes what panels 0 to 5 leave, less the timer panel and a margin for the size grip.
  int fixed = 0;
  for (int k = 0; k < 6; ++k)
    fixed += widths_[static_cast<size_t>(k)];
  // A bar too narrow for the fixed panels yields 0 instead of a negative width, and layoutPanels
  // then hides panel 6.
  return std::max(0, width() - fixed - widths_[7] - 10);
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  layoutPanels();
}

void TStatusBar::layoutPanels() {
  int x = 0;
  for (int i = 0; i < kPanels; ++i) {
    const int w = panelWidth(i);
    panels_[static_cast<size_t>(i)]->setGeometry(x, 0, w, height());
    panels_[static_cast<size_t>(i)]->setVisible(w > 0);
    x += w;
  }
}

// Compares x with the running right edge, so a panel of width 0 is never hit before the last one.
// With widths 20, 0, 0, 20, x = 19 gives panel 0 and x = 20 gives panel 3.
int TStatusBar::GetStatusPanel(int x) const {
  int right = 0;
  for (int i = 0; i < kPanels; ++i) {
    right += panelWidth(i);
    if (right > x)
      return i;
  }
  return kPanels - 1;
}

QIcon OfflineIcon(QStyle* style) {
  const QIcon online = StyleIcon(style, QStyle::SP_DriveNetIcon);
  QIcon icon;
  for (const int size : {16, 24, 32}) {
    QPixmap pm = online.pixmap(size, size, QIcon::Disabled);
    // Without a network picture from the style, the cross is drawn alone on a transparent square.
    if (pm.isNull()) {
      pm = QPixmap(size, size);
      pm.fill(Qt::transparent);
    }
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), std::max(2, size / 8), Qt::SolidLine, Qt::RoundCap));
    // The margin and pen grow with the size: at 16 the lines run from 2 to 14 with a pen of 2, at
    // 32 from 5 to 27 with a pen of 4.
    const int m = size / 6;
    p.drawLine(m, m, size - m, size - m);
    p.drawLine(m, size - m, size - m, m);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QIcon PuzzleIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is given in units of a 16 x 16 grid; at size 24 everything, the outline included,
    // is scaled by 1.5.
    p.scale(size / 16.0, size / 16.0);
    // A square body with a knob on top and one on the right.
    QPainterPath piece;
    piece.addRoundedRect(QRectF(2, 5, 9.5, 9.5), 1.2, 1.2);
    piece.addEllipse(QPointF(6.75, 4), 2.4, 2.4);
    piece.addEllipse(QPointF(12, 9.75), 2.4, 2.4);
    // The knobs overlap the body. Winding fill counts the overlaps as inside, where the default
    // odd-even rule would leave holes, and simplified() then merges the parts so that the pen
    // follows only the outer edge.
    piece.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(0x1E, 0x5C, 0x1E), 1.0));
    p.setBrush(QColor(0x4C, 0xAF, 0x50));
    p.drawPath(piece.simplified());
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

void TStatusBar::setScriptError(bool critical) {
  QStyle* s = QApplication::style();
  panel(0)->setIcon(critical ? StyleIcon(s, QStyle::SP_MessageBoxCritical)
                             : StyleIcon(s, QStyle::SP_FileDialogDetailedView));
  // The property holds the state itself, which could not be read back from the icon.
  panel(0)->setProperty("critical", critical);
}

// Showing or hiding a panel is only a change of width: each 20 pixels given here are taken from
// panel 6 by the new layout.
void TStatusBar::setUpdatePanels(bool plugins, bool program) {
  widths_[1] = plugins ? 20 : 0;
  widths_[2] = program ? 20 : 0;
  layoutPanels();
}

// -2 shows the reload icon, -1 a warning and 0 the check mark; any other value, negative ones
// below -2 included, counts as an error.
void TStatusBar::setDbBackupResult(int result) {
  QStyle* s = QApplication::style();
  QStyle::StandardPixmap sp = result == -2   ? QStyle::SP_BrowserReload
                              : result == -1 ? QStyle::SP_MessageBoxWarning
                              : result == 0  ? QStyle::SP_DialogApplyButton
                                             : QStyle::SP_MessageBoxCritical;
  panel(3)->setIcon(StyleIcon(s, sp));
  panel(3)->setProperty("backupResult", result);
}

void TStatusBar::setDuration(const QString& hhnnss) {
  panel(7)->setText(hhnnss);
  // The help icon stands in while there is no duration; a null icon removes it once there is a
  // text.
  panel(7)->setIcon(hhnnss.isEmpty() ? StyleIcon(nullptr, QStyle::SP_DialogHelpButton) : QIcon());
}

// A plugin with either version unknown is skipped. When both kinds of update exist, the plugin
// part comes first and a blank line separates the two.
TUpdateNotice GetUpdateText(const std::vector<TPluginVersion>& plugins, const std::string& webVersion,
                            const std::string& ownVersion) {
  TUpdateNotice notice;
  QStringList names;
  for (const TPluginVersion& p : plugins)
    if (!p.installed.empty() && !p.web.empty() && CompareVer(p.web, p.installed))
      names << qs(p.name);
  if (!names.isEmpty()) {
    notice.plugins = true;
    notice.text = trArg("Plugin updates were found. (%s)", names.join(QStringLiteral(", "))) +
                  QLatin1Char('\n') + tr_("Double-click the puzzle icon to open Plugin Manager.");
  }
  if (!webVersion.empty() && CompareVer(webVersion, ownVersion)) {
    notice.program = true;
    if (!notice.text.isEmpty())
      notice.text += QStringLiteral("\n\n");
    notice.text += trArg("Harlix update found. Available version is %s", qs(webVersion)) + QLatin1Char('\n') +
                   tr_("Double-click the Harlix icon to install it.");
  }
  return notice;
}

// Position 3 with 10 top-level rows of 25 in total and 2 selected gives "3/10+15 (2)"; a position
// of 0 or less gives "x/10+15 (2)".
QString ListStatusText(int focusedTopPosition, int topLevel, int total, int selected) {
  const QString pos = focusedTopPosition > 0 ? QString::number(focusedTopPosition) : QStringLiteral("x");
  return QStringLiteral("%1/%2+%3 (%4)").arg(pos).arg(topLevel).arg(total - topLevel).arg(selected);
}

}  // namespace hx
