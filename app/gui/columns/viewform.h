#pragma once

// "Column Editor": edits a copy of the working list's column set (ColConf): the columns, their properties and
// the set's default sorting; it also saves, deletes and resets named column sets. The caller copies ColConf
// back only after OK.

#include <QDialog>
#include <string>

#include "model/geocol.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace hx {

class TViewForm : public QDialog {
 public:
  explicit TViewForm(QWidget* parent = nullptr);

  // "Tag category" and the titles of the ids 1 to 19; the position is the id (0 a tag column).
  void FillAvailCol();
  // Every visualisation script below the script folder, as its path relative to that folder.
  void FillVisScripts();
  // "Selected columns:" from ColConf, keeping the selected position when it still exists.
  void FillColumns();
  // The selected column's properties (CurCol).
  void FillCol();
  // The set names, showing the set loaded last.
  void LoadColList();
  void UpdateSortProp();
  // Set names are stored untranslated; the default set shows translated.
  static std::string TransName(const std::string& shown);
  static std::string TransReName(const std::string& stored);

  // The column-set box's actions and the column buttons.
  void SetExecute();
  void AddExecute();
  void RemoveExecute();
  void MoveExecute(int delta);
  void ChooseSet(const QString& shown);
  void SaveSetExecute();
  void DeleteSetExecute();
  void ResetSetExecute();

  TColList ColConf;
  TColRec* CurCol = nullptr;

  QTabWidget* PageControl1;
  QListWidget* ListBox1;  // available columns
  QListWidget* ListBox2;  // selected columns
  QToolButton *AddButton, *RemoveButton, *UpButton, *DownButton;
  QLineEdit* Edit1;      // caption
  QSpinBox* SpinEdit1;   // width
  QComboBox* ComboBox1;  // alignment
  QCheckBox* CheckBox1;  // numeric sort
  QComboBox* ComboBox2;  // tag category
  QComboBox* ComboBox3;  // visualisation script
  QPushButton* SetButton;
  QRadioButton *SortNone, *SortByColumn;
  QComboBox* ComboBox4;  // sort column
  QComboBox* ComboBox5;  // sort direction
  QCheckBox* CheckBox2;  // sort by azimuth
  QComboBox* ComboBox6;  // column-set names
  QToolButton *SaveSetButton, *DeleteSetButton, *ResetSetButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshLists();
  void fillSortColumns();
  bool sortUpdating_ = false;
};

}  // namespace hx
