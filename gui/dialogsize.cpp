#include "gui/dialogsize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

namespace hx {
namespace {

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

void CursorToFirstBlank(QLineEdit* edit) {
  edit->installEventFilter(new TBlankCursor(edit));
}

}  // namespace hx
