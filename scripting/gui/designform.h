#pragma once

// The "Form Designer" window: lays out a script form on the design surface, edits its controls in the
// property inspector and saves it as a script form file (.hfm) that scripts name as a unit.

#include <QMainWindow>
#include <filesystem>
#include <string>

#include "scripting/gui/designsurface.h"

class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QTimer;
class QToolButton;

namespace hx::scriptgui {

class TDesignInspector;

// The form itself as the inspector edits it.
struct TFormInfo {
  std::string Formname = "HXForm";
  std::string FormCaption = "Harlix";
  int FormWidth = 500;
  int FormHeight = 300;
  void Clear() { *this = TFormInfo(); }
};

class TDesignForm : public QMainWindow {
 public:
  // A top-level window of its own (owned by owner when given) that frees itself when closed.
  explicit TDesignForm(QWidget* owner = nullptr);
  ~TDesignForm() override;

  std::string DesignToString() const;
  // What the Source page shows: the form text, its first line naming the form rather than the panel that
  // holds its controls in the file.
  std::string SourceText() const;
  // Reads a form file into the designer; a file that is no form file, or whose header is short, changes
  // nothing.
  // False, and the designer as it was, when the file is no form file or its text cannot be read.
  bool LoadFromFile(const std::string& file);
  void UpdateCombo();
  void InspectClass(DesignItem* component);
  void InspectForm();
  // Asks whether to save the work first; false when the save asked for failed, so that the caller keeps the
  // controls rather than lose them.
  bool AskSave();

  // The menu commands.
  void NewExecute();
  void OpenExecute();
  // False when the chosen file could not be written (a cancelled dialog is no failure).
  bool SaveAsExecute();
  // Writes formname; false after a failure, which was shown and left the previous file as it was.
  bool SaveExecute();
  void PreviewToggle(bool preview);
  // A palette button: the class the next click places (shift: for every click until "Select").
  void PaletteClick(const std::string& className, bool shift);
  // The surface's pop-up menu, its commands enabled (and the page commands shown) for the inspected control.
  void UpdatePopup();
  void Timer1Timer();

  std::string DesignClass;
  bool StickyClass = false;
  std::string formname;
  TFormInfo FormInfo;
  std::filesystem::file_time_type formtime{};
  DesignItem* InspectObject = nullptr;

  TDesignSurface* Designer = nullptr;
  QWidget* DesignPanel = nullptr;
  TDesignInspector* JvInspector1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QPlainTextEdit* SourceView = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* SaveAction = nullptr;
  QAction* CutAction = nullptr;
  QAction* CopyAction = nullptr;
  QAction* PasteAction = nullptr;
  QAction* DeleteAction = nullptr;
  QAction* PreviewAction = nullptr;
  QAction* SelectParentAction = nullptr;
  QAction* NewPageAction = nullptr;
  QAction* NextPageAction = nullptr;
  QAction* PrevPageAction = nullptr;
  QAction* DeletePageAction = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  QWidget* buildPalette();
  void selectionChanged();
  void sizeDesignArea();
  void updateEditActions();
  void pageCommand(int which);

  std::vector<QToolButton*> selectButtons_;
  bool loading_ = false;
};

// Registers the designer as the script editor's "Form Designer" command; the windows it opens are owned by
// owner.
void InstallFormDesigner(QWidget* owner);

}  // namespace hx::scriptgui
