#pragma once

// "Database Tools": archive the caches not updated since a date and remove old imported waypoints, both
// optionally in one country and state. The work is done by model/dbtools; the dialog only collects the
// values.

#include <QDialog>

#include "core/util/dates.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace hx {

class TDbToolForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDbToolForm(QWidget* parent = nullptr);

  // Fills the pickers from the open database, keeping what they show.
  void LoadCountry();
  void BitBtn6Click();  // "Archive older caches..."
  void BitBtn3Click();  // "Remove older waypoints..."

  // The picker's date as a day number.
  TDateTime date() const;
  void setDate(TDateTime value);

  QTabWidget* PageControl1;
  QComboBox* ComboBox1;  // "In country:"
  QComboBox* ComboBox2;  // "In state:"
  QDateEdit* DateTimePicker1;
  QPushButton* BitBtn6;
  QPushButton* BitBtn3;
  QCheckBox* CheckBox1;
  QLineEdit* Edit1;
  QPushButton* BitBtn2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void DateTimePicker1Change();
  // Runs one of the two operations with the dialog's values; errors go to an error box.
  // question has %s for the count; nothing is said instead when the count is 0.
  template <typename Op>
  void run(Op op, const char* question, const char* nothing);
};

}  // namespace hx
