#pragma once

// The dialogs of one point: "Edit Point" (a cache), "Add Waypoint"/"Edit Waypoint" and "Found settings".
// They are filled by the point actions, check their input when closed with OK, and are read back by the
// actions; they change nothing in the database themselves.

#include <QDialog>
#include <cstdint>
#include <string>

#include "core/util/delphifmt.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTimeEdit;
class QsciScintilla;

namespace hx {

class TCoordFrame;
class TGeo;
class TWpt;
class TSQLiteDatabase;

// Days since 1899-12-30 and back (the day part only).
QDate DateOf(TDateTime value);
// The settings' date format as a date editor's display format; empty before settings are loaded.
QString DateEditFormat();
TDateTime DateValue(const QDate& date);

class TEditForm : public QDialog {
 public:
  explicit TEditForm(QWidget* parent = nullptr);

  // Fills every box from the record; the country and state lists from the database. A new point keeps its
  // proposed code in the ID box and is checked on OK whatever the box holds.
  void Fill(TGeo& geo, TSQLiteDatabase& db, bool isNew);
  // Everything but the code into the record (texts as shown, coordinates as applied).
  void Store(TGeo& geo);
  std::string ID() const;
  std::string Note() const;
  std::string Hint() const;
  std::string ShortDesc() const;
  std::string LongDesc() const;

  void done(int result) override;

  std::string OrigID;
  bool IsNew = false;
  QLineEdit* Edit5;      // ID
  QComboBox* ComboBox3;  // status
  QLineEdit* Edit3;      // name
  QLineEdit* Edit4;      // author
  QComboBox *ComboBox1, *ComboBox2, *ComboBox6, *ComboBox7, *ComboBox4, *ComboBox5;
  QDateEdit* DateTimePicker1;
  QLabel *Label12, *Label14;
  TCoordFrame* CoordFrame1;
  QsciScintilla *SynMemo4, *SynMemo1, *SynMemo2, *SynMemo3;
  QTabWidget* PageControl;
};

class TWptForm : public QDialog {
 public:
  explicit TWptForm(QWidget* parent = nullptr);

  // A new waypoint (editkey 0) or the stored one; parentName is shown beside the parent's code.
  void Fill(TWpt& wpt, const std::string& parentName, bool isNew);
  // The boxes into the record: flags bit 0 (import may overwrite) and bit 2 (visited) as checked.
  void Store(TWpt& wpt);
  std::string Note() const;

  void done(int result) override;
  void SpeedButton1Click();
  void SpeedButton2Click();

  int64_t editkey = 0;
  QLabel *Label1, *Label9, *Label7;
  QLineEdit* Edit1;       // name
  QComboBox* ComboBox1;   // type
  QLineEdit* MaskEdit1;   // prefix
  QLineEdit* Edit2;       // comment
  QPlainTextEdit* Memo1;  // note
  TCoordFrame* CoordFrame1;
  QCheckBox *CheckBox1, *CheckBox2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Edit1Change();
  bool filling_ = false;
};

class TFoundDlg : public QDialog {
 public:
  explicit TFoundDlg(QWidget* parent = nullptr);

  void UpdateFoundState();
  void SetFoundState();
  void Button2Click();  // "Set Found"
  void Button1Click();  // "Set NotFound"
  TDateTime Result() const { return dtfound + dtfoundtime; }

  TDateTime dtfound = 0, dtfoundtime = 0;
  QLabel *Label1, *Label2, *Label3;
  QDateEdit* DateTimePicker1;
  QTimeEdit* DateTimePicker2;
};

}  // namespace hx
