#pragma once

// The online search dialog: where and what to search through the Geocaching API, or a list of codes to
// download; the caller reads the record or the codes after OK.

#include <QDialog>
#include <string>
#include <vector>

#include "services/gclive/gclivefunc.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;

namespace hx {

class TGcLiveModeFrame;

class TCacheSearchForm : public QDialog {
 public:
  explicit TCacheSearchForm(QWidget* parent = nullptr);

  // The centre point (latitude, longitude); the caller sets it and the name label before showing.
  double cx = 0, cy = 0;

  // Done on showing: first page, mode frame, unit, centre, countries, membership rule, mode switch.
  void FormShow();
  void ModeSwitch();
  void LoadCountry();
  void ComboBox1Change();
  void BitBtn3Click();
  // Reverses every entry's check (an undecided one becomes unchecked).
  static void ReverseChecks(QListWidget* list);

  // True with "Search caches with given GC codes".
  bool CodeMode() const;
  // The code list cleaned: trimmed, upper case, only valid GC codes, in order.
  std::vector<std::string> Codes() const;
  // The search record of the dialog's controls.
  TGCLSearch SearchRecord() const;

  QTabWidget* PageControl1;
  QWidget* TabArea;
  QWidget* TabProperties;
  QWidget* TabUsers;
  QWidget* TabSearch;
  QButtonGroup* RadioGroup1;
  QGroupBox* GroupBox7;
  QPlainTextEdit* Memo4;
  QLabel* Label5;  // the code list's note
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QLabel* Label6;     // the centre
  QLabel* CoordName;  // its name
  QLabel* Label4;     // the length unit
  QLineEdit* Edit1;   // radius
  QComboBox* ComboBox1;
  QComboBox* ComboBox2;
  TGcLiveModeFrame* GcLiveModeFrame1;
  QListWidget* CheckListBox1;  // cache types
  QListWidget* CheckListBox2;  // container sizes
  QCheckBox* CheckBox1;        // available (three states)
  QCheckBox* CheckBox3;        // premium only (three states)
  QCheckBox* CheckBox4;        // ignore list
  QPlainTextEdit* Memo1;       // not found by
  QPlainTextEdit* Memo2;       // hidden by
  QPlainTextEdit* Memo3;       // not hidden by
  QLineEdit* Edit2;            // geocache name
  QLineEdit* Edit3;            // found by user
  QCheckBox* CheckBox2;        // has personal note
  QCheckBox* CheckBox5;        // has corrected coordinates

 public:
  // OK: refused, with a message, while the chosen centre and radius have no usable radius.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool userListSet_ = false;
};

// Lines of a typed code list, cleaned as the dialog's Codes().
std::vector<std::string> CleanGcCodes(const std::vector<std::string>& lines);
// A three-state box as the search record counts it: 0 unchecked, 1 checked, 2 undecided.
int CheckState012(const QCheckBox* box);

}  // namespace hx
