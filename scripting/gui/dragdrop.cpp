// Dragging between the script's controls. The platform drags inside the process: the source captures the
// mouse, every control the mouse passes is asked whether it accepts (OnDragOver), and the release drops on
// the last one that did. Qt's drag and drop carries data between programs and runs a loop of its own, so the
// same is done here with an application-wide event filter that lives as long as one drag.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <utility>

#include "scripting/engine/exec.h"
#include "scripting/gui/guibind.h"
#include "scripting/gui/scriptforms.h"

namespace hx::scriptgui {

namespace {

enum TDragState : std::int32_t { dsDragEnter, dsDragLeave, dsDragMove };

// The platform's drag threshold in pixels.
constexpr int kDragThreshold = 5;

class DragTracker : public QObject {
 public:
  static DragTracker& instance() {
    static auto* t = new DragTracker;
    return *t;
  }

  bool active() const { return !source_.isNull(); }
  TControl* source() const { return source_ ? sourceControl_ : nullptr; }

  void begin(TControl& source, bool immediate, const QPoint& global) {
    if (active())
      finish(false);
    sourceControl_ = &source;
    source_ = &source.widget();
    sourceWidget_ = source_;
    started_ = false;
    start_ = global;
    dragObject_ = pse::Value::Object(nullptr, nullptr);
    qApp->installEventFilter(this);
    // OnStartDrag may hand a drag object of its own, which the targets then see as the source.
    pse::Value obj = pse::Value::Object(nullptr, nullptr);
    source.OnStartDrag.fire(&source, obj);
    if (obj.obj)
      dragObject_ = obj;
    if (immediate && active())
      moveTo(global);
  }

  // Ends the drag: with drop, on the target when it accepts; then the source's OnEndDrag. Handlers may free
  // either control, so each is looked at through its widget before it is used.
  void finish(bool drop) {
    if (!active())
      return;
    qApp->removeEventFilter(this);
    if (started_)
      QApplication::restoreOverrideCursor();
    TControl* src = sourceControl_;
    TControl* target = targetControl_;
    QPointer<QWidget> sourceAlive = source_, targetAlive = target_;
    const bool dropped = drop && targetAlive && accepted_;
    const QPoint at = at_;
    source_ = nullptr;
    target_ = nullptr;
    started_ = false;
    if (targetAlive && !dropped)
      over(*target, *src, at, dsDragLeave);
    if (dropped) {
      std::vector<pse::Value> args{sourceValue(target->OnDragDrop, *src), pse::Value::Int(at.x()),
                                   pse::Value::Int(at.y())};
      target->OnDragDrop.fire(target, args);
    }
    if (!sourceAlive)
      return;
    std::vector<pse::Value> args{
        dropped && targetAlive ? objectValue(src->OnEndDrag, target) : pse::Value::Object(nullptr, nullptr),
        pse::Value::Int(dropped ? at.x() : 0), pse::Value::Int(dropped ? at.y() : 0)};
    src->OnEndDrag.fire(src, args);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!active()) {
      // The source was freed while it was dragged: nothing is left to end.
      qApp->removeEventFilter(this);
      if (std::exchange(started_, false))
        QApplication::restoreOverrideCursor();
      return false;
    }
    if (!watched->isWidgetType())
      return false;
    switch (e->type()) {
      case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        if (!started_ && (global - start_).manhattanLength() < kDragThreshold)
          return false;
        fromQt([&] { moveTo(global); });
        return true;
      }
      case QEvent::MouseButtonRelease: {
        const bool started = started_;
        fromQt([&] {
          const QPoint global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
          if (started && global != last_)
            moveTo(global);
          finish(started);
        });
        return started;
      }
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape)
          return false;
        fromQt([&] { finish(false); });
        return true;
      default:
        return false;
    }
  }

 private:
  pse::Value sourceValue(const ScriptEvent& ev, TControl& src) const {
    if (dragObject_.obj)
      return dragObject_;
    return sourceWidget_ ? objectValue(ev, &src) : pse::Value::Object(nullptr, nullptr);
  }

  // OnDragOver of target; whether it accepts (no handler: it does not).
  bool over(TControl& target, TControl& src, const QPoint& at, TDragState state) {
    if (!target.OnDragOver.assigned())
      return false;
    std::vector<pse::Value> args{sourceValue(target.OnDragOver, src), pse::Value::Int(at.x()),
                                 pse::Value::Int(at.y()), pse::Value::Int(state), pse::Value::Bool(true)};
    target.OnDragOver.fire(&target, args);
    return args[4].i != 0;
  }

  void moveTo(const QPoint& global) {
    last_ = global;
    if (!started_) {
      started_ = true;
      QApplication::setOverrideCursor(Qt::ForbiddenCursor);
    }
    TControl* src = sourceControl_;
    TControl* now = TControl::controlAt(QApplication::widgetAt(global));
    TControl* before = target_ ? targetControl_ : nullptr;
    if (before && before != now)
      over(*before, *src, at_, dsDragLeave);
    // A handler may have ended the drag or freed the control under the mouse.
    if (!active())
      return;
    now = TControl::controlAt(QApplication::widgetAt(global));
    targetControl_ = now;
    target_ = now ? &now->widget() : nullptr;
    accepted_ = false;
    if (now) {
      at_ = now->widget().mapFromGlobal(global);
      accepted_ = over(*now, *src, at_, before == now ? dsDragMove : dsDragEnter);
    }
    if (active())
      QApplication::changeOverrideCursor(accepted_ ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
  }

  TControl* sourceControl_ = nullptr;
  QPointer<QWidget> source_;        // the control's widget while the drag lasts
  QPointer<QWidget> sourceWidget_;  // the same, kept to the end: gone with the control
  TControl* targetControl_ = nullptr;
  QPointer<QWidget> target_;
  bool started_ = false, accepted_ = false;
  QPoint start_, last_, at_;
  pse::Value dragObject_;
};

}  // namespace

void TControl::BeginDrag(bool immediate) {
  DragTracker::instance().begin(*this, immediate, QCursor::pos());
}

void TControl::EndDrag(bool drop) {
  if (DragTracker::instance().source() == this)
    DragTracker::instance().finish(drop);
}

bool TControl::Dragging() const {
  return DragTracker::instance().source() == this;
}

void TControl::DragDrop(const pse::Value& source, std::int32_t x, std::int32_t y) {
  std::vector<pse::Value> args{source, pse::Value::Int(x), pse::Value::Int(y)};
  OnDragDrop.fire(this, args);
}

// The press that starts a drag of a control whose DragMode is dmAutomatic.
void beginAutoDrag(TControl& control, const QPoint& global) {
  DragTracker::instance().begin(control, false, global);
}

}  // namespace hx::scriptgui
