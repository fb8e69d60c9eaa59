#pragma once

// "Search database" (the kind of search, the text with its history, waypoints too) and "Find text" (a text
// to find in a listing). Both keep their choices and history for the run.

#include <QDialog>
#include <string>
#include <vector>

#include "model/pointsearch.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace hx {

class TSearchForm : public QDialog {
 public:
  explicit TSearchForm(QWidget* parent = nullptr);

  // Shows the dialog with an empty text; the trimmed text on OK (kept in the history when not empty), else
  // empty.
  std::string FindBox();
  void UpdateButtons();
  void PickCoordButtonClick();
  TSearchKind Kind() const;
  void SetKind(TSearchKind kind);
  bool AlsoWaypoints() const;

  QComboBox* ComboBox1;
  QCheckBox* SearchWpt;
  QToolButton* PickCoordButton;
  QLabel* Label3;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QButtonGroup* kinds_;
  std::vector<std::string> history_;
};

class TFindTextForm : public QDialog {
 public:
  explicit TFindTextForm(QWidget* parent = nullptr);
  std::string FindBox();
  QComboBox* ComboBox1;

 private:
  std::vector<std::string> history_;
};

}  // namespace hx
