#pragma once

// One shape tab of the filter dialog (polygons, routes or point sets): the files of a category, the filter's
// chosen names, the criterion, and the commands that create, edit, show, delete and import shape files.

#include <QWidget>
#include <functional>
#include <string>

#include "model/shapefiles.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace hx {

class IShapeEditor;

class TShapeTab : public QWidget {
 public:
  TShapeTab(TShapeKind kind, QWidget* parent = nullptr);

  // The map commands need an editor; without one they stay disabled.
  void setEditor(IShapeEditor* editor);
  // Asks the name of a new or imported shape; the input box unless replaced (tests). False: cancelled.
  std::function<bool(const QString& prompt, std::string& name)> askName;

  // The files of the folder itself and its categories anew; "Selected:" keeps its names.
  void Refresh();
  // "Selected:", the filter's name list.
  void SetSelected(const std::vector<std::string>& names);
  std::vector<std::string> Selected() const;
  void AddSelected();
  void RemoveSelected();
  void ImportGpx();
  void CreateShape();
  void EditShape();
  void PreviewShape();
  void DeleteShape();
  // The prompt for a shape's name.
  QString NamePrompt() const;

  TShapeKind kind() const { return kind_; }
  QComboBox* CategoryBox;
  QListWidget* AvailableList;
  QListWidget* SelectedList;
  QCheckBox* Criterion;
  QCheckBox* Corrected;
  QLineEdit* DistanceEdit = nullptr;  // routes and point sets
  QLabel* UnitLabel = nullptr;
  QAction* DeleteAction;
  QAction* ImportAction;
  QAction* PreviewAction;
  QAction* EditAction;
  QAction* CreateAction;

 private:
  void fillAvailable();
  void insertSelected(const std::string& name);
  void updateActions();
  // The chosen item of "Available:" as the filter names it; empty when none is chosen.
  std::string chosenName() const;
  // Asks a name and saves the lines under it; an invalid name is reported and nothing is saved.
  void saveAsked(const std::vector<std::string>& lines);
  // Runs a command; a failure is shown.
  void guarded(const std::function<void()>& fn);

  TShapeKind kind_;
  IShapeEditor* editor_ = nullptr;
};

}  // namespace hx
