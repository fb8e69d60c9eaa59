#pragma once

// The "Script Editor" window: edits one script file (plain or encrypted) with Pascal highlighting, checks its
// syntax with the script host's compiler and jumps to a message's place, lists the declarations the engine
// offers beside the text, watches the file for outside changes, starts new scripts from templates and
// converts files to and from Base64 text for scripts. It never runs the script.

#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/services.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QsciScintilla;

namespace hx::scriptgui {

class TDebugForm : public QMainWindow {
 public:
  // A top-level window of its own (owned by owner when given) that frees itself when closed.
  explicit TDebugForm(QWidget* owner = nullptr);
  ~TDebugForm() override;

  // Reads the file into the editor; an encrypted one only after its password was given.
  void LoadScript(const std::string& file);
  // Writes the editor's text as the file (encrypted when ScriptEnc); false after a failure, which was shown
  // and left the previous file as it was.
  bool SaveScript(const std::string& file);
  void UpdatePos();
  void CaptionEnc();
  // Asks whether to save the text first; false when the save asked for failed, so that the caller keeps the
  // text rather than lose it.
  bool AskSave();
  void LoadAutoComplete();
  void EncryptActionExecute();

  // The menu commands.
  void NewExecute();
  void OpenExecute();
  // False when the chosen file could not be written (a cancelled dialog is no failure).
  bool SaveAsExecute();
  bool SaveExecute();
  void SyntaxCheck();
  void File2String();
  void String2File();
  // The message list was clicked on this line (0-based).
  void JumpToMessage(int line);
  // The watch's tick: an outside change of the file is announced once.
  void Timer1Timer();

  // The editor's text as stored bytes (UTF-8; 8-bit text survives unchanged).
  std::string EditorText() const;
  void SetEditorText(const std::string& bytes);
  // The declarations pane's lines and the message list's lines.
  QStringList Declarations() const;
  QStringList Messages() const;
  QString StatusPos() const;
  QString StatusFile() const;

  std::string scriptname;
  bool ScriptEnc = false;
  std::string ScriptPass;
  std::string scriptExt;
  std::filesystem::file_time_type ScriptTime{};  // the epoch: none

  QsciScintilla* SynEdit1 = nullptr;
  QsciScintilla* SynEdit2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QSplitter* Splitter = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* SaveAction = nullptr;
  QAction* WordWrapAction = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  bool askPassword(std::string& password);
  void editCommand(int which);

  QLabel* posPanel_ = nullptr;
  QLabel* filePanel_ = nullptr;
  bool shown_ = false;
};

// The settings of both editors: fixed-pitch font, line numbers, Pascal highlighting, tabs of 2 typed as
// spaces, auto-indent, scrolling past the line end.
void SetupScriptEditor(QsciScintilla& editor);

// The "Form Designer" command of the editor's Tools menu, registered by the designer's module.
class IFormDesigner {
 public:
  virtual ~IFormDesigner() = default;
  // False while none is registered: the command is then disabled.
  virtual bool Available() const { return true; }
  virtual void OpenFormDesigner() = 0;
};

// Told of every script file the editor saved (the program reloads its plugins for a plugin).
class IScriptSaved {
 public:
  virtual ~IScriptSaved() = default;
  virtual void ScriptSaved(const std::string& file) = 0;
};

}  // namespace hx::scriptgui

namespace hx {
// None: the command is disabled and does nothing.
template <>
scriptgui::IFormDesigner& DefaultService<scriptgui::IFormDesigner>();
// Nobody is told.
template <>
scriptgui::IScriptSaved& DefaultService<scriptgui::IScriptSaved>();

}  // namespace hx
