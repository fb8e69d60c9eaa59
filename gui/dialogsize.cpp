#include "gui/dialogsize.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace hx {
namespace {

// PlaceOnScreen with the caller's word on whether the window has a place of its own already.
void placeWindow(QWidget* window, bool placed);

class TSizeKeeper : public QObject {
 public:
  TSizeKeeper(QWidget* window, QString key) : QObject(window), window_(window), key_(std::move(key)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      if (event->type() == QEvent::Show && !restored_) {
        restored_ = true;
        restore();
      } else if (event->type() == QEvent::Hide) {
        save();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString name() const { return QStringLiteral("size/") + (key_.isEmpty() ? window_->objectName() : key_); }

  void restore() {
    QSize size = window_->size().expandedTo(window_->sizeHint());
    if (!DialogSizeFile().isEmpty()) {
      const QSize saved = QSettings(DialogSizeFile(), QSettings::IniFormat).value(name()).toSize();
      if (saved.isValid() && !saved.isEmpty())
        size = saved;
    }
    // Never larger than the screen it opens on.
    if (const QScreen* screen = window_->screen())
      size = size.boundedTo(screen->availableGeometry().size());
    window_->resize(size.expandedTo(window_->minimumSizeHint()));
    // Its first show: a place of its own only when one was given (a dialog is placed over its parent).
    if (window_->isWindow())
      placeWindow(window_, window_->testAttribute(Qt::WA_Moved));
  }

  void save() {
    if (DialogSizeFile().isEmpty() || window_->isMaximized() || window_->isMinimized())
      return;
    QSettings settings(DialogSizeFile(), QSettings::IniFormat);
    settings.setValue(name(), window_->size());
  }

  QWidget* window_;
  QString key_;
  bool restored_ = false;
};

class TScreenKeeper : public QObject {
 public:
  explicit TScreenKeeper(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before the window is mapped: the window manager gets the place we chose, and a
    // window without one is not left to the window manager's placement (which may put it partly outside).
    // The window counts as visible already here; shown again, it keeps the place it had.
    if (watched == window_ && event->type() == QEvent::Show && !window_->isMinimized() &&
        !window_->isMaximized() && !window_->isFullScreen()) {
      placeWindow(window_, shown_ || window_->testAttribute(Qt::WA_Moved));
      shown_ = true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  bool shown_ = false;
};

// The frame's margins, estimated while the window manager has not framed the window yet.
QMargins frameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  if (window->testAttribute(Qt::WA_WState_Created) && frame != inner)
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
  const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  return {border, border + window->style()->pixelMetric(QStyle::PM_TitleBarHeight), border, border};
}

class TBlankCursor : public QObject {
 public:
  explicit TBlankCursor(QLineEdit* edit) : QObject(edit), edit_(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_) {
      // After the line edit placed the cursor itself: a release follows the press that moved it, the focus
      // is placed once the focus change is done.
      if (event->type() == QEvent::MouseButtonRelease && !edit_->hasSelectedText())
        toFirstBlank();
      else if (event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, edit_, [this] { toFirstBlank(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void toFirstBlank() {
    const int blank = edit_->displayText().indexOf(QLatin1Char(' '));
    if (blank >= 0 && blank < edit_->cursorPosition())
      edit_->setCursorPosition(blank);
  }

  QLineEdit* edit_;
};

}  // namespace

// One per process: every window's size is kept in the one file of the data folder.
QString& DialogSizeFile() {
  static QString file;
  return file;
}

void RememberSize(QWidget* window, const QString& key) {
  window->installEventFilter(new TSizeKeeper(window, key));
}

QPoint KeepInside(const QRect& frame, const QRect& area) {
  return {std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
          std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()))};
}

namespace {

void placeWindow(QWidget* window, bool placed) {
  if (!window || !window->isWindow())
    return;
  const QMargins margins = frameMargins(window);
  // pos() is the frame's corner (the client's while there is no frame yet).
  QRect frame(window->pos(), window->size().grownBy(margins));
  const QWidget* over = QApplication::activeWindow();
  if (over == window || (over && !over->isVisible()))
    over = nullptr;
  const QScreen* screen = placed ? QGuiApplication::screenAt(frame.center())
                          : over ? over->screen()
                                 : window->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  if (!placed)
    frame.moveCenter(over ? over->frameGeometry().center() : area.center());
  // A window larger than the area is made smaller, as far as its minimum size lets it.
  const QSize inner = window->size();
  const QSize room = (area.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
                         .expandedTo(window->minimumSize());
  if (inner.width() > room.width() || inner.height() > room.height()) {
    window->resize(inner.boundedTo(room));
    frame.setSize(window->size().grownBy(margins));
  }
  const QPoint corner = KeepInside(frame, area);
  if (!placed || corner != window->pos())
    window->move(corner);  // move() places the frame
}

}  // namespace

void PlaceOnScreen(QWidget* window) {
  if (window)
    placeWindow(window, window->testAttribute(Qt::WA_Moved) || window->isVisible());
}

void CentreOver(QWidget* window, const QWidget* over) {
  if (!window || !over)
    return;
  const QMargins margins = frameMargins(window);
  QRect frame(QPoint(0, 0), window->size().grownBy(margins));
  frame.moveCenter(over->frameGeometry().center());
  window->move(frame.topLeft());
  PlaceOnScreen(window);
}

void KeepOnScreen(QWidget* window) {
  window->installEventFilter(new TScreenKeeper(window));
}

void FitTitle(QWidget& dialog) {
  // The title bar's font is the window manager's; the application's bold font is a fair stand-in. The room
  // added is for the icon and the buttons of a usual title bar.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const int title = QFontMetrics(font).horizontalAdvance(dialog.windowTitle());
  dialog.setMinimumWidth(std::max(dialog.minimumWidth(), title + 160));
}

void CursorToFirstBlank(QLineEdit* edit) {
  edit->installEventFilter(new TBlankCursor(edit));
}

}  // namespace hx
