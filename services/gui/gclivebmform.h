#pragma once

// The basic member's limit dialog, shown before full listings are downloaded: how many are left until when.
// Without any left only Cancel remains.

#include <QDialog>

#include "services/gclive/gclivefunc.h"

class QLabel;
class QPushButton;

namespace hx {

class TGcLiveBMForm : public QDialog, public IGcLiveLimitDialog {
 public:
  explicit TGcLiveBMForm(QWidget* parent = nullptr);
  ~TGcLiveBMForm() override;

  // Shows the dialog modally; true on OK.
  bool Confirm() override;
  // The texts and OK for the current allowance (done on showing).
  void FormShow();

  QLabel* Label2;  // the allowance
  QLabel* Label3;  // what is left until the reset
  QPushButton* OkButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Creates the dialog and registers it with the API client; owned by parent.
TGcLiveBMForm* CreateGcLiveBMForm(QWidget* parent);

}  // namespace hx
