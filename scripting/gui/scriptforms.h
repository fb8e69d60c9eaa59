#pragma once

// Windows and controls for scripts on Qt widgets: each script object wraps one widget and is a component
// (owner, Name, Components), so a form frees the controls it owns. Script events run as nested calls of the
// script's machine, also while ShowModal's local event loop is on the stack.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/runtime.h"

class QDialog;
class QEventLoop;
class QTimer;
class QWidget;

namespace pse {
class Exec;
class Library;
}  // namespace pse

namespace hx::scriptgui {

// An event property's value: the script routine and the machine that runs it.
struct ScriptEvent {
  pse::ScriptMethod method;
  std::weak_ptr<pse::Exec*> exec;
  bool assigned() const { return method.assigned(); }
  // Calls the routine with the sender; an uncaught script error propagates.
  void fire(pse::TObject* sender) const;
};

class TWinControl;

class TControl : public pse::TComponent {
 public:
  explicit TControl(pse::TComponent* owner);
  ~TControl() override;
  const char* ClassName() const override { return "TControl"; }

  std::int32_t Left() const;
  void SetLeft(std::int32_t v);
  std::int32_t Top() const;
  void SetTop(std::int32_t v);
  std::int32_t Width() const;
  void SetWidth(std::int32_t v);
  std::int32_t Height() const;
  void SetHeight(std::int32_t v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const;
  void SetEnabled(bool v);
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  std::u16string Caption() const { return caption(); }
  void SetCaption(const std::u16string& v) { setCaption(v); }

  // The widget; a script error when it is gone with a parent freed before this control.
  QWidget& widget() const;

 protected:
  void setWidget(QWidget* w);
  virtual std::u16string caption() const;
  virtual void setCaption(const std::u16string& v);

  bool visible_ = true;

 private:
  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  const char* ClassName() const override { return "TWinControl"; }
};

class TForm : public TWinControl {
 public:
  explicit TForm(pse::TComponent* owner);
  ~TForm() override;
  const char* ClassName() const override { return "TForm"; }

  // Shows the form and runs a local event loop until ModalResult is not 0 (or the script is ended); then
  // hides the form and returns the result.
  std::int32_t ShowModal();
  std::int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(std::int32_t v);
  // In a modal loop: ModalResult := mrCancel; otherwise the form is hidden.
  void Close();
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  ScriptEvent OnShow;

  // Ends the loops of every modal form (an error in a handler, the script's abort).
  static void EndAllModalLoops();

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;

 private:
  QDialog* dialog_;
  std::int32_t modalResult_ = 0;
  QEventLoop* loop_ = nullptr;
};

class TButton : public TWinControl {
 public:
  explicit TButton(pse::TComponent* owner);
  const char* ClassName() const override { return "TButton"; }
  // Sets its form's ModalResult to its own (when not 0), then fires OnClick.
  void Click();
  std::int32_t ModalResult = 0;
  ScriptEvent OnClick;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TLabel : public TControl {
 public:
  explicit TLabel(pse::TComponent* owner);
  const char* ClassName() const override { return "TLabel"; }

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(pse::TComponent* owner);
  const char* ClassName() const override { return "TEdit"; }
  std::u16string Text() const;
  // A change fires OnChange, as the user's typing does.
  void SetText(const std::u16string& v);
  ScriptEvent OnChange;
};

class TTimer : public pse::TComponent {
 public:
  explicit TTimer(pse::TComponent* owner);
  ~TTimer() override;
  const char* ClassName() const override { return "TTimer"; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  std::int32_t Interval() const { return interval_; }
  void SetInterval(std::int32_t v);
  ScriptEvent OnTimer;

 private:
  void update();
  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  std::int32_t interval_ = 1000;
};

}  // namespace hx::scriptgui

namespace hx {
// The forms and controls binding module (needs a QApplication before a script runs).
const pse::Library& ScriptModuleForms();
// Adds the module to every script; called once at program start.
void RegisterScriptGuiModules();
}  // namespace hx
