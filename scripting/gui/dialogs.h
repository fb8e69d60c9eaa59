#pragma once

// The common dialogs of scripts (open, save, colour, font, print set-up, print, find, replace) and the
// message and input boxes, on Qt's dialogs. Execute shows the dialog modally and answers whether the user
// confirmed.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

class QWidget;

namespace hx::scriptgui {

class TCommonDialog : public pse::TComponent {
 public:
  explicit TCommonDialog(pse::TComponent* owner) : pse::TComponent(owner) {}
  const char* ClassName() const override { return "TCommonDialog"; }
  virtual bool Execute() = 0;
  bool Ctl3D = true;
  std::int32_t HelpContext = 0;
  ScriptEvent OnClose, OnShow;

 protected:
  // Runs the dialog modally with OnShow before and OnClose after; an error of a handler that Qt called
  // closes the dialog and is raised here.
  bool run(QDialog& d);
  // For handlers connected to the dialog's signals.
  void guarded(QDialog& d, const std::function<void()>& f);

 private:
  std::exception_ptr error_;
};

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing
};

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(pse::TComponent* owner);
  ~TOpenDialog() override;
  const char* ClassName() const override { return "TOpenDialog"; }
  bool Execute() override;
  pse::TStrings* Files() { return files_.get(); }
  pse::TStrings* HistoryList() { return history_.get(); }
  void SetHistoryList(pse::TStrings* v);
  std::int32_t FileEditStyle = 0;
  std::u16string DefaultExt, Filter, InitialDir, Title, FileName;
  std::int32_t FilterIndex = 1;
  std::int32_t Options = 1 << ofHideReadOnly | 1 << ofEnableSizing;
  ScriptEvent OnCanClose, OnFolderChange, OnSelectionChange, OnTypeChange;

 protected:
  bool save_ = false;

 private:
  std::unique_ptr<pse::TStringList> files_, history_;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(pse::TComponent* owner) : TOpenDialog(owner) { save_ = true; }
  const char* ClassName() const override { return "TSaveDialog"; }
};

class TColorDialog : public TCommonDialog {
 public:
  explicit TColorDialog(pse::TComponent* owner);
  ~TColorDialog() override;
  const char* ClassName() const override { return "TColorDialog"; }
  bool Execute() override;
  TColor Color = clBlack;
  pse::TStrings* CustomColors() { return custom_.get(); }
  void SetCustomColors(pse::TStrings* v);
  std::int32_t Options = 0;

 private:
  std::unique_ptr<pse::TStringList> custom_;
};

class TFontDialog : public TCommonDialog {
 public:
  explicit TFontDialog(pse::TComponent* owner);
  ~TFontDialog() override;
  const char* ClassName() const override { return "TFontDialog"; }
  bool Execute() override;
  TFont* Font() { return font_.get(); }
  void SetFont(TFont* f);
  std::int32_t Device = 0, MinFontSize = 0, MaxFontSize = 0;
  std::int32_t Options = 1 << 2;  // fdEffects
  ScriptEvent OnApply;

 private:
  std::unique_ptr<TFont> font_;
};

class TPrinterSetupDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  const char* ClassName() const override { return "TPrinterSetupDialog"; }
  bool Execute() override;
};

class TPrintDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  const char* ClassName() const override { return "TPrintDialog"; }
  bool Execute() override;
  bool Collate = false, PrintToFile = false;
  std::int32_t Copies = 0, FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0, Options = 0, PrintRange = 0;
};

enum TFindOption {
  frDown,
  frFindNext,
  frHideMatchCase,
  frHideWholeWord,
  frHideUpDown,
  frMatchCase,
  frDisableMatchCase,
  frDisableUpDown,
  frDisableWholeWord,
  frReplace,
  frReplaceAll,
  frWholeWord,
  frShowHelp
};

// Modeless, as the platform's: Execute shows it and returns; Find Next fires OnFind.
class TFindDialog : public TCommonDialog {
 public:
  explicit TFindDialog(pse::TComponent* owner);
  ~TFindDialog() override;
  const char* ClassName() const override { return "TFindDialog"; }
  bool Execute() override;
  void CloseDialog();
  std::int32_t Left() const { return left_; }
  void SetLeft(std::int32_t v);
  std::int32_t Top() const { return top_; }
  void SetTop(std::int32_t v);
  TPoint Position() const { return {left_, top_}; }
  void SetPosition(TPoint p);
  std::u16string FindText() const;
  void SetFindText(const std::u16string& v);
  std::int32_t Options() const;
  void SetOptions(std::int32_t v);
  ScriptEvent OnFind;
  QDialog* dialog() const { return dialog_; }

 protected:
  virtual std::u16string title() const;

 private:
  void build();
  QPointer<QDialog> dialog_;
  std::u16string findText_;
  std::int32_t options_ = 1 << frDown;
  std::int32_t left_ = -1, top_ = -1;
};

class TReplaceDialog : public TFindDialog {
 public:
  using TFindDialog::TFindDialog;
  const char* ClassName() const override { return "TReplaceDialog"; }

 protected:
  std::u16string title() const override;
};

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};

// The message box as a form, not shown (the script shows and frees it). Buttons: a set of TMsgDlgBtn.
TForm* CreateMessageDialog(const std::u16string& msg, std::int32_t type, std::int32_t buttons);
std::int32_t MessageDlgPos(const std::u16string& msg, std::int32_t type, std::int32_t buttons, std::int32_t x,
                           std::int32_t y);
// True and value changed when the user confirms; false and value kept when the user cancels.
bool InputQuery(const std::u16string& caption, const std::u16string& prompt, std::u16string& value);

}  // namespace hx::scriptgui

namespace hx {
const pse::Library& ScriptModuleDialogs();
}  // namespace hx
