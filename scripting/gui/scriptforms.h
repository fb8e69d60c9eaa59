#pragma once

// Windows and controls for scripts on Qt widgets: each script object wraps one widget and is a component
// (owner, Name, Components), so a form frees the controls it owns. Script events run as nested calls of the
// script's machine, also while ShowModal's local event loop is on the stack.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <Qt>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/windowmessages.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/runtime.h"
#include "scripting/gui/guitypes.h"

class QDialog;
class QEvent;
class QPainter;
class QImage;
class QInputEvent;
class QEventLoop;
class QTimer;
class QWidget;

namespace pse {
class Exec;
class Library;
class RuntimeClassImporter;
struct Value;
}  // namespace pse

namespace hx::forms {
struct FormValue;
}

namespace hx::scriptgui {

// Runs f for a signal of Qt: an error of a script handler cannot pass through Qt's event loop, so it is kept,
// every modal loop ends and the outermost ShowModal raises it in the script.
void fromQt(const std::function<void()>& f);

// The TCloseAction values.
enum CloseAction : std::int32_t { caNone, caHide, caFree, caMinimize };
// The TAlign values.
enum AlignKind : std::int32_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;
class TFont;
class TCanvas;
class TPopupMenu;

// A canvas that draws on a picture of a control's size, which the control shows under its children.
class ControlSurface {
 public:
  ControlSurface();
  ~ControlSurface();
  // The canvas, its picture made or resized (keeping what is drawn) to the widget's size. Drawing on it
  // outside a paint event repaints the widget.
  TCanvas* canvas(QWidget& w);
  // In w's paint event: onPaint (when given) draws on the canvas, then the picture shows (when there is one).
  void paint(QWidget& w, QPainter& p, const std::function<void()>& onPaint);

 private:
  std::unique_ptr<TCanvas> canvas_;
  std::unique_ptr<QImage> image_;
  bool painting_ = false;
};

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
  virtual std::int32_t ClientWidth() const { return Width(); }
  virtual void SetClientWidth(std::int32_t v) { SetWidth(v); }
  virtual std::int32_t ClientHeight() const { return Height(); }
  virtual void SetClientHeight(std::int32_t v) { SetHeight(v); }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool v);
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  std::u16string Caption() const { return caption(); }
  void SetCaption(const std::u16string& v) { setCaption(v); }
  std::u16string Hint() const;
  void SetHint(const std::u16string& v);
  bool ShowHint = false;
  // TAlign. Any value but alNone lays the control out along its parent's client area, at once and whenever
  // the parent's size changes; switching between a top/bottom and a left/right value swaps width and height.
  std::int32_t Align() const { return align_; }
  void SetAlign(std::int32_t v);
  // The font: a change shows on the widget and on children that keep their parent's font.
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* v);
  // The background (clBtnFace unless set).
  std::int32_t Color() const { return color_; }
  void SetColor(std::int32_t v);
  bool ParentFont = true, ParentColor = false, ParentShowHint = true;
  std::int32_t DragCursor = -12, DragMode = 0;  // crDrag, dmManual
  // The menu a right click on the control shows; without one the click goes on to the parent. Reads nil
  // once the menu is freed.
  TPopupMenu* PopupMenu() const;
  void SetPopupMenu(TPopupMenu* v);
  void BringToFront();
  void SendToBack();
  void Repaint();
  // Paints what waits to be painted in the control's window now.
  void Update();
  ScriptEvent OnClick;
  ScriptEvent OnDblClick;
  // The user's mouse and keys on the widget (a handler that sets Key to 0 or #0 takes the key away from
  // the widget).
  ScriptEvent OnMouseDown, OnMouseUp, OnMouseMove, OnKeyDown, OnKeyUp, OnKeyPress;
  // Dragging between the script's controls, in process as the platform does it: OnStartDrag when it begins,
  // OnDragOver on each control the mouse passes (its Accept decides), OnDragDrop on the accepting control
  // the mouse is released over, OnEndDrag on the source last (Target nil when nothing took the drop).
  ScriptEvent OnDragDrop, OnDragOver, OnEndDrag, OnStartDrag;
  // Immediate starts at once; otherwise once the mouse moved 5 pixels with the button down.
  void BeginDrag(bool immediate);
  // Ends the drag this control is the source of: with Drop, on the control under the mouse if it accepts.
  void EndDrag(bool drop);
  bool Dragging() const;
  // What a drop of source (any object of the script) at (x, y) does: OnDragDrop.
  void DragDrop(const pse::Value& source, std::int32_t x, std::int32_t y);
  // An input event of the widget (or of its inner viewport, from) for the script's handlers; true when a
  // handler took it.
  bool input(QEvent* e, QWidget* from = nullptr);
  // The script control that shows w or holds it (a viewport's, a page's inner widget's); nullptr when none.
  static TControl* controlAt(QWidget* w);

  // The widget; a script error when it is gone with a parent freed before this control.
  QWidget& widget() const;
  bool hasWidget() const { return !widget_.isNull(); }

  // A property as a form file writes it; false when this control has no such property. Event properties are
  // not set here: the form reader binds them by name.
  virtual bool setFormProperty(const std::string& upperName, const forms::FormValue& v);
  // The event property by name (upper case), for the form reader; nullptr when none.
  virtual ScriptEvent* event(const std::string& upperName);

 protected:
  friend class TWinControl;
  void setWidget(QWidget* w);
  virtual std::u16string caption() const;
  virtual void setCaption(const std::u16string& v);

  bool visible_ = true;

 private:
  // After a change of this control's place, size, visibility or parent: its parent lays out its aligned
  // controls again (this one first among those of its kind), and a window control its own.
  void requestAlign();
  void applyFont();
  // Shows the control's own popup menu at global when it has one with AutoPopup on; false otherwise.
  bool popupOwnMenu(const QPoint& global);
  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  std::int32_t align_ = alNone;
  std::unique_ptr<TFont> font_;
  std::int32_t color_ = static_cast<std::int32_t>(0x8000000F);  // clBtnFace
  TPopupMenu* popupMenu_ = nullptr;
  QPointer<QObject> popupAlive_;  // the menu's widget, gone with the menu
  std::u16string hint_;           // as the script set it; the tooltip may hold it escaped
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  ~TWinControl() override;
  const char* ClassName() const override { return "TWinControl"; }
  // The controls whose parent this is, in the order they got it.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  // A script error outside 0 .. ControlCount - 1.
  TControl* Controls(int index) const;
  bool Focused() const;
  void SetFocus();
  bool CanFocus() const;
  // The handle window messages reach the control by (windowmessages.h).
  std::int32_t Handle() const;
  std::int32_t TabOrder = -1;
  bool TabStop = true;
  ScriptEvent OnEnter;
  ScriptEvent OnExit;

  // The widget that takes the children (a group box's or scroll box's inner area).
  virtual QWidget& clientWidget() const { return widget(); }
  // The part of clientWidget that aligned children share (inside a group box's frame and title).
  virtual QRect alignRect() const;
  // Lays out the visible aligned children as the platform does: alTop from the top down (ordered by Top),
  // alBottom from the bottom up, alLeft, alRight, then alClient takes what is left; each keeps its own
  // height (top, bottom) or width (left, right). changed, when aligned here, goes first among its kind.
  // Nothing happens while alignment is disabled.
  void AlignControls(TControl* changed = nullptr);
  // Alignment is held back while the count DisableAlign raised is above 0 (a form file being read, or the
  // script's Screen.DisableAlign); the EnableAlign that ends it lays out every form again.
  static void DisableAlign();
  static void EnableAlign();
  // Lays out every form's controls again, down the whole tree (Screen.Realign).
  static void RealignForms();

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(pse::TComponent* owner, QWidget* w = nullptr);
  const char* ClassName() const override { return "TGraphicControl"; }
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(pse::TComponent* owner, QWidget* w = nullptr);
  const char* ClassName() const override { return "TCustomControl"; }
};

class TMainMenu;

// How long an unattended run lets a modal form wait for its own script to close it before it is cancelled
// (10 s; tests shorten it).
void SetUnattendedModalLimit(int milliseconds);

class TForm : public TWinControl {
 public:
  explicit TForm(pse::TComponent* owner);
  ~TForm() override;
  const char* ClassName() const override { return "TForm"; }

  std::int32_t ClientWidth() const override;
  void SetClientWidth(std::int32_t v) override;
  std::int32_t ClientHeight() const override;
  void SetClientHeight(std::int32_t v) override;

  // Shows the form and runs a local event loop until ModalResult is not 0; then asks OnCloseQuery and runs
  // OnClose (caNone keeps the loop going, as when the query refuses); hides the form and returns the result.
  std::int32_t ShowModal();
  std::int32_t ModalResult() const { return modalResult_; }
  void SetModalResult(std::int32_t v);
  // In a modal loop: ModalResult := mrCancel. Otherwise OnCloseQuery, OnClose and what its action says.
  void Close();
  bool CloseQuery();
  std::int32_t BorderStyle = 3;  // bsDialog
  std::int32_t Position = 0;
  std::int32_t FormStyle = 0;
  std::int32_t WindowState() const;
  void SetWindowState(std::int32_t v);
  bool KeyPreview = false;
  // Nil once the menu or the control is freed: each is watched through its widget.
  TMainMenu* Menu() const { return menuAlive_ ? menu_ : nullptr; }
  void SetMenu(TMainMenu* menu);
  TControl* ActiveControl() const { return activeAlive_ ? activeControl_ : nullptr; }
  void SetActiveControl(TControl* c);

  // Drawing on the form, under its controls; OnPaint runs whenever the form is painted.
  TCanvas* Canvas() { return surface_.canvas(widget()); }
  ScriptEvent OnPaint;
  ScriptEvent OnShow;
  ScriptEvent OnHide;
  ScriptEvent OnCreate;
  ScriptEvent OnDestroy;
  ScriptEvent OnActivate;
  ScriptEvent OnResize;
  ScriptEvent OnClose;       // (Sender; var Action: TCloseAction)
  ScriptEvent OnCloseQuery;  // (Sender; var CanClose: Boolean)

  // The machine whose script uses this form; GeoAbort closes the forms of one machine.
  void setExec(std::weak_ptr<pse::Exec*> exec) { exec_ = std::move(exec); }
  // A form the host keeps (a form file's): caFree only hides it.
  void setHostHeld(bool v) { hostHeld_ = v; }
  // Ends a modal loop without asking the script (abort) and hides the form.
  void abort();
  // Ends the loops of every modal form (an error in a handler).
  static void EndAllModalLoops();
  // Closes every form of that machine (the script's abort).
  static void CloseFormsOf(const pse::Exec& exec);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;

 private:
  std::int32_t doClose();  // OnClose with caHide; the action it leaves
  void placeForShow();
  void release();

  QDialog* dialog_;
  std::int32_t modalResult_ = 0;
  QEventLoop* loop_ = nullptr;
  bool aborted_ = false;
  bool hostHeld_ = false;
  TMainMenu* menu_ = nullptr;
  QPointer<QObject> menuAlive_;  // the menu's bar, gone with the menu
  TControl* activeControl_ = nullptr;
  QPointer<QObject> activeAlive_;  // the control's widget, gone with the control
  std::weak_ptr<pse::Exec*> exec_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // ShowModal sees the form freed by a handler

 public:
  // The dialog paints: OnPaint, then what the canvas holds.
  void painted(QPainter& p);

 private:
  ControlSurface surface_;
};

class TButton : public TWinControl {
 public:
  explicit TButton(pse::TComponent* owner);
  const char* ClassName() const override { return "TButton"; }
  // Sets its form's ModalResult to its own (when not 0), then fires OnClick.
  virtual void Click();
  std::int32_t ModalResult = 0;
  bool Default() const;
  void SetDefault(bool v);
  bool Cancel = false;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(pse::TComponent* owner);
  const char* ClassName() const override { return "TLabel"; }
  bool AutoSize = true;
  bool WordWrap() const;
  void SetWordWrap(bool v);
  std::int32_t Alignment() const { return alignment_; }
  void SetAlignment(std::int32_t v);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;

 private:
  std::int32_t alignment_ = 0;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(pse::TComponent* owner);
  const char* ClassName() const override { return "TEdit"; }
  std::u16string Text() const;
  // A change fires OnChange, as the user's typing does.
  void SetText(const std::u16string& v);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  std::int32_t MaxLength() const;
  void SetMaxLength(std::int32_t v);
  char16_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char16_t c);
  std::int32_t SelStart() const;
  void SetSelStart(std::int32_t v);
  std::int32_t SelLength() const;
  void SetSelLength(std::int32_t v);
  std::u16string SelText() const;
  void SetSelText(const std::u16string& v);
  bool Modified() const;
  void SetModified(bool v);
  void Clear() { SetText(u""); }
  void SelectAll();
  ScriptEvent OnChange;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  char16_t passwordChar_ = 0;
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

// The platform's TShiftState bits and TMouseButton of a Qt input event.
enum TShiftStateBit { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
std::int32_t shiftState(const QInputEvent* ev);
std::int32_t mouseButton(Qt::MouseButton b);
// A left press on a control whose DragMode is dmAutomatic: a drag begins, to start when the mouse moves.
void beginAutoDrag(TControl& control, const QPoint& global);

// Integer, boolean, string and identifier values of a form file's property, for setFormProperty.
std::int32_t formInt(const forms::FormValue& v);
bool formBool(const forms::FormValue& v);
double formFloat(const forms::FormValue& v);
std::u16string formText(const forms::FormValue& v);
// An enumeration's identifier as its ordinal (0 when none matches); an integer as it stands.
std::int32_t formEnum(const forms::FormValue& v, std::initializer_list<const char*> names);

// ---- window messages
// The program's windows as scripts' PostMessage and SendMessage reach them. A window is named by its handle:
// a top-level window by its system id (the main window's is Harlix_HWND), a control inside one by a number
// of its own (the Handle a script's control gives). WM_CLOSE closes a top-level window, as the system's
// default handling does; a window takes further messages through a handler of its own (the main window's
// plugin reload and update notice, a script form's close, the HTML viewer's link action). Any other message
// to a window of the program is taken and has no effect (SendMessage answers 0).

inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmUser = 1024;

// A window's answer to a message; nullopt when the window does not handle it.
using WindowMessageHandler = std::function<std::optional<std::int64_t>(
    std::uint32_t message, std::int64_t wParam, std::int64_t lParam)>;

// The handle that names the widget (0 for none).
std::int64_t WindowHandleOf(QWidget* w);
// The widget's own messages go to handler for as long as the widget lives (a later handler replaces it).
void SetWindowMessageHandler(QWidget* w, WindowMessageHandler handler);

class TWindowMessages : public IWindowMessages {
 public:
  static TWindowMessages& instance();
  std::optional<std::int64_t> Send(std::int64_t window, std::uint32_t message, std::int64_t wParam,
                                   std::int64_t lParam) override;
  bool Post(std::int64_t window, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) override;
};

}  // namespace hx::scriptgui

namespace hx {
// The forms and controls binding module (needs a QApplication before a script runs).
const pse::Library& ScriptModuleForms();
// Adds the module to every script and the script forms of form files; called once at program start.
void RegisterScriptGuiModules();
}  // namespace hx
