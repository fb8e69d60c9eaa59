#pragma once

// The map profile dialog of the settings' profile list: opens a profile (or the dummy values for a new one)
// and writes it back under its possibly new name.

#include <QDialog>
#include <string>

#include "presentation/maps/mapdef.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace hx {

class TMapDefForm : public QDialog {
 public:
  explicit TMapDefForm(QWidget* parent = nullptr);
  void Fill(const TMapDef& def);
  TMapDef Values() const;

  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
  QComboBox* ComboBox1;
  QSpinBox *SpinEdit1, *SpinEdit2;
  QLabel* ErrorLabel;

  // OK: the name made file-name-safe; an empty one keeps the dialog open with an error.
  void accept() override;
};

// The dialog for a profile id (empty: a new profile); true when a profile was written.
bool EditMapFile(const std::string& id, QWidget* parent = nullptr);
// Makes EditMapFile the listing services' profile dialog.
void RegisterMapDefDialog();

}  // namespace hx
