#pragma once

// The Geocaching API error dialog: the details of a failed request and Login..., Retry, Ignore and Cancel;
// a counted showing presses Retry by itself when its count runs out, unless the user clicks into the text.

#include <QDialog>
#include <string>

#include "services/gclive/gcliverest.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace hx {

class TGcliveErrorForm : public QDialog, public IGcliveErrorDialog {
 public:
  explicit TGcliveErrorForm(QWidget* parent = nullptr);
  ~TGcliveErrorForm() override;

  int ShowCounted(const std::string& memo, int countDown) override;
  int ShowNormal(const std::string& memo) override;

  // One second of the timer: counts down and, at 0, presses Retry.
  void Timer1Timer();
  int CountDown = 0;
  QString RetryText;

  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;  // Retry (4)
  QPushButton* BitBtn2;  // Cancel (2)
  QPushButton* BitBtn3;  // Login... (1)
  QPushButton* BitBtn4;  // Ignore (5)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int show(const std::string& memo);
  void caption();
  QTimer* Timer1;
};

// Creates the dialog and registers it with the request layer; owned by parent.
TGcliveErrorForm* CreateGcliveErrorForm(QWidget* parent);

}  // namespace hx
