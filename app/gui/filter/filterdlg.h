#pragma once

// The filter dialog: edits the main window's filter set, manages the named sets and the shape files, and
// answers what to do with the working list (the modal results below). It keeps no filter state of its own:
// SaveToGUI copies a set into the controls, LoadFromGUI copies the controls back (below).

#include <QDialog>
#include <map>
#include <string>

#include "app/gui/filter/shapetab.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace hx {

class IShapeEditor;
class TGeoFilter;

// The buttons' modal results besides OK (1).
inline constexpr int kFilterAdd = 6;
inline constexpr int kFilterLoad = 12;
inline constexpr int kFilterSub = 13;

class TFilterDlg : public QDialog {
 public:
  // filter: the set the set commands load, save and reset (the main window's).
  explicit TFilterDlg(TGeoFilter& filter, QWidget* parent = nullptr);

  TGeoFilter& filter() { return filter_; }
  // The main window's list of set names, kept in step with the dialog's.
  void setMainFilterList(QComboBox* list) { mainList_ = list; }
  void setShapeEditor(IShapeEditor* editor);

  // Shows the set's name in the name box and selects it in the main window's list.
  void SyncFilter();
  // The set commands.
  void FilterLoad();
  void FilterSave();
  void FilterDelete();
  void FilterDefault();
  void FilterList();
  // Enables the waypoint criteria by "Some waypoint exists", the type list by its box.
  void UpdateByWp();
  void RefreshCountries();
  void RefreshStates();
  void RefreshTagCategories();
  void RefreshShapes();

  // A tri-state box by the name of its filter field (the table of SaveToGUI and LoadFromGUI).
  QCheckBox* tri(const char* field) const;
  QTabWidget* Pages;
  std::map<std::string, QCheckBox*> tris;
  QRadioButton* Family[5];
  QLineEdit* FamilyPrefix;
  QCheckBox* TypeBox;
  QListWidget* TypeList;
  QListWidget* ContainerList;
  QListWidget* DifficultyList;
  QListWidget* TerrainList;
  // Absolute dates and day counts, by the names of their criteria.
  std::map<std::string, QDateEdit*> dates;
  std::map<std::string, QSpinBox*> days;
  QLineEdit* DistanceValue;
  QLabel* DistanceUnit;
  QComboBox* CountryBox;
  QComboBox* StateBox;
  QRadioButton* Handling[3];
  QCheckBox* WPolyCoord;
  QListWidget* WIgnoreList;
  QCheckBox* WptBox;
  QListWidget* WptList;
  QComboBox* TagHaveCategory;
  QComboBox* TagNotHaveCategory;
  QTableWidget* TagHaveGrid;
  QTableWidget* TagNotHaveGrid;
  TShapeTab* PolygonTab;
  TShapeTab* RouteTab;
  TShapeTab* PointsTab;
  QComboBox* FilterName;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape answers "Sub", the dialog's cancel button; closing the window answers Cancel.
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  QWidget* generalPage();
  QWidget* typePage();
  QWidget* propertiesPage();
  QWidget* byWaypointsPage();
  QWidget* tagsPage();
  QWidget* waypointsPage();
  QCheckBox* makeTri(const char* field, const char* caption);
  QDateEdit* makeDate(const char* field);
  QSpinBox* makeDays(const char* field);
  template <size_t N>
  void radios(QBoxLayout* layout, const char* name, const char* const (&captions)[N],
              QRadioButton* (&buttons)[N]);
  // Runs a command; a failure is shown, a refused name has been shown already.
  void guarded(void (TFilterDlg::*command)());

  TGeoFilter& filter_;
  QComboBox* mainList_ = nullptr;
};

// The names of the filter sets of the data folder into a list: its text is kept, "Default" shown
// translated and always present, the item equal to the text selected.
void LoadFilterList(QComboBox* value);
// The stored name of a shown one ("Default" for its translation) and back.
std::string TransFilterName(const std::string& value);
std::string TransReFilterName(const std::string& value);
// The name a set shows by: "Default" translated for the default set.
QString ShownFilterName(const TGeoFilter& filter);
// Selects the item showing the name (none when no item does).
void SelectFilterName(QComboBox* list, const QString& name);
// The caption of a type box by its state.
void UpdateTypeCheck(QCheckBox* box);

// The set into the controls; the type, size, grade and waypoint-type lists are refilled from the open
// database (the fixed lists without one).
void SaveToGUI(TGeoFilter& filter, TFilterDlg& dlg);
// The controls into the set; the shapes are rebuilt from the chosen names.
void LoadFromGUI(TGeoFilter& filter, TFilterDlg& dlg);

}  // namespace hx
