#pragma once

// The program's own modal windows and the dialogs scripts open are run through this service: the default
// leaves them to the user; a test registers one that answers each window as it shows.

#include <QDialog>

#include "core/base/services.h"

class QWidget;

namespace hx {

class IModalWindows {
 public:
  virtual ~IModalWindows() = default;
  // The window is about to be shown (modal or not).
  virtual void Showing(QWidget& window) { (void)window; }
  // Runs the dialog modally; its result.
  virtual int Exec(QDialog& dialog) { return dialog.exec(); }
};

// Shows each window to the user.
template <>
IModalWindows& DefaultService<IModalWindows>();

inline IModalWindows& ModalWindows() {
  return Service<IModalWindows>();
}

}  // namespace hx
