#pragma once

// The log download dialog: all logs or the newest n, stop at the own find, prune to the log limit.

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace hx {

class TGetLogForm : public QDialog {
 public:
  explicit TGetLogForm(QWidget* parent = nullptr);

  // The numlogs of the download: 0 for all, else the spin edit's count.
  int NumLogs() const;
  bool StopOnFound() const;
  bool Refine() const;

  QRadioButton* RadioButton1;  // "Get all logs"
  QRadioButton* RadioButton2;  // the newest n
  QSpinBox* SpinEdit1;
  QCheckBox* CheckBox1;  // stop at the own find
  QCheckBox* CheckBox2;  // the log limit
};

}  // namespace hx
