#pragma once

// Answers the program's modal windows in place of the user for the life of the object. answer, when set, gets
// each window once it shows (its modal loop running); exec, when set, stands in for a dialog's whole modal
// run and gives its result.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

#include "core/base/services.h"
#include "gui/modalwindows.h"

namespace hx::test {

class ModalAnswers : public IModalWindows {
 public:
  ModalAnswers() : scope_(this) {}
  void Showing(QWidget& window) override {
    if (!answer)
      return;
    QPointer<QWidget> shown(&window);
    QTimer::singleShot(0, &window, [fn = answer, shown] {
      if (shown)
        fn(shown.data());
    });
  }
  int Exec(QDialog& dialog) override {
    if (exec)
      return exec(dialog);
    Showing(dialog);
    return dialog.exec();
  }

  // exec for the windows of class W only; every other dialog runs as usual.
  template <class W>
  void execOf(std::function<int(W&)> fn) {
    exec = [fn = std::move(fn)](QDialog& dialog) {
      if (auto* w = dynamic_cast<W*>(&dialog))
        return fn(*w);
      return dialog.exec();
    };
  }

  std::function<void(QWidget*)> answer;
  std::function<int(QDialog&)> exec;

 private:
  ScopedService<IModalWindows> scope_;
};

}  // namespace hx::test
