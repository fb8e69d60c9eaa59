#pragma once

// The dialog for a hand-entered bookmark list: a name and the list's code, both checked on OK.

#include <QDialog>

class QLineEdit;

namespace hx {

class TAddBookForm : public QDialog {
 public:
  explicit TAddBookForm(QWidget* parent = nullptr);

  // OK: refused (the dialog stays) with the error shown unless the name and the code pass.
  void accept() override;

  QLineEdit* Edit1;  // name
  QLineEdit* Edit2;  // code
};

}  // namespace hx
