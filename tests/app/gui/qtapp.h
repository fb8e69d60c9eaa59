#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace hx::test {

// The one QApplication of a widget test binary, made on first use (never at static initialisation, so that
// test discovery needs no display).
QApplication& EnsureApp();

// Runs fn on the first modal dialog that opens after the call (polling every 10 ms, giving up after 5 s), so
// a test never waits for a human.
void OnNextModal(std::function<void(QWidget*)> fn);

// Counts the paints a widget gets.
class TPaintCount : public QObject {
 public:
  explicit TPaintCount(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      ++paints;
    return false;
  }
};

}  // namespace hx::test
