// The forms binding module: the form, button, label, edit and timer classes as scripts know them, with the
// standard controls and the menus, registered at program start.

#include <QWidget>

#include "scripting/engine/bind.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/gui/controls.h"
#include "scripting/gui/formload.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/guibind.h"
#include "scripting/gui/menus.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"

namespace hx {

namespace {

using namespace scriptgui;

// Adds the names the rest of the library is declared with. Order matters: a type or class comes
// before the text that names it, such as TCloseAction before TCloseEvent and TShiftStateEnum
// before TShiftState, so a new type goes above its first use.
void declareTypes(pse::Library& l) {
  // The position in this array is the constant's value: mrNone is 0, mrOk 1, mrCancel 2 and
  // mrYesToAll 10. Inserting a name in the middle would renumber those after it, so new names
  // belong at the end.
  static const char* const kResults[] = {"mrNone", "mrOk", "mrCancel", "mrAbort",   "mrRetry",   "mrIgnore",
                                         "mrYes",  "mrNo", "mrAll",    "mrNoToAll", "mrYesToAll"};
  // std::ssize gives a signed count, so the comparison with the signed index does not mix signed
  // and unsigned.
  for (std::int64_t i = 0; i < std::ssize(kResults); ++i)
    l.addIntConstant(kResults[i], "Integer", i);
  // A modal result is a plain Integer rather than an enumeration, so a script may also use numbers
  // of its own beyond the named ones.
  l.AddTypeS("TModalResult", "Integer");
  // Pascal numbers enumeration names from 0 in the order written, so alNone is 0 and alClient is
  // 5. Reordering the names here would change the number behind each one, and the C++ side of the
  // property would then read a different alignment.
  l.AddTypeS("TAlign", "(alNone, alTop, alBottom, alLeft, alRight, alClient)");
  l.AddTypeS("TAlignment", "(taLeftJustify, taRightJustify, taCenter)");
  l.AddTypeS("TFormBorderStyle", "(bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)");
  // A second name for the same enumeration. Listing the values again would declare bsNone,
  // bsSingle and the others twice in one scope.
  l.AddTypeS("TBorderStyle", "TFormBorderStyle");
  l.AddTypeS("TPosition",
             "(poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, "
             "poDesktopCenter, poMainFormCenter, poOwnerFormCenter)");
  l.AddTypeS("TFormStyle", "(fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)");
  l.AddTypeS("TWindowState", "(wsNormal, wsMinimized, wsMaximized)");
  l.AddTypeS("TCloseAction", "(caNone, caHide, caFree, caMinimize)");
  // Action is a var parameter: the handler changes the caller's variable, which is how its choice
  // gets back to the form. CanClose, Key, Accept and DragObject in the event types below work the
  // same way.
  l.AddTypeS("TCloseEvent", "procedure(Sender: TObject; var Action: TCloseAction) of object");
  l.AddTypeS("TCloseQueryEvent", "procedure(Sender: TObject; var CanClose: Boolean) of object");
  l.AddTypeS("TEditCharCase", "(ecNormal, ecUpperCase, ecLowerCase)");
  // Mouse, keyboard and dragging, which the window controls and the HTML viewer name in their events.
  l.AddTypeS("TMouseButton", "(mbLeft, mbRight, mbMiddle)");
  l.AddTypeS("TShiftStateEnum", "(ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)");
  // A set, so one value can carry several members at once, for example [ssCtrl, ssLeft] for a left
  // click with Ctrl held.
  l.AddTypeS("TShiftState", "set of TShiftStateEnum");
  l.AddTypeS("TMouseEvent",
             "procedure(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer) of object");
  l.AddTypeS("TMouseMoveEvent", "procedure(Sender: TObject; Shift: TShiftState; X, Y: Integer) of object");
  l.AddTypeS("TKeyEvent", "procedure(Sender: TObject; var Key: Word; Shift: TShiftState) of object");
  l.AddTypeS("TKeyPressEvent", "procedure(Sender: TObject; var Key: Char) of object");
  l.AddTypeS("TDragMode", "(dmManual, dmAutomatic)");
  l.AddTypeS("TDragState", "(dsDragEnter, dsDragLeave, dsDragMove)");
  l.AddTypeS("TDragDropEvent", "procedure(Sender, Source: TObject; X, Y: Integer) of object");
  l.AddTypeS(
      "TDragOverEvent",
      "procedure(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean) of object");
  l.AddTypeS("TEndDragEvent", "procedure(Sender, Target: TObject; X, Y: Integer) of object");
  // The class is added among the types because TStartDragEvent on the next line names it. It
  // declares no members of its own; bindForms supplies its runtime half under the same name.
  l.AddClassN(l.FindClass("TObject"), "TDragObject");
  l.AddTypeS("TStartDragEvent", "procedure(Sender: TObject; var DragObject: TDragObject) of object");
}

// The compile-time half of the classes: what the script compiler accepts. Nothing here reaches C++
// code; bindForms attaches the implementations by the same names, so a member added, renamed or
// removed here needs the same change there. An ancestor is added before its descendants, since
// AddClassN takes the parent class.
void declareForms(pse::Library& l) {
  pse::CompileTimeClass* control = l.AddClassN(l.FindClass("TComponent"), "TControl");
  // Added before any member of TControl is registered, because TControl's Parent property has the
  // type TWinControl, its own descendant.
  pse::CompileTimeClass* win = l.AddClassN(control, "TWinControl");
  // Declared once on TControl and inherited by the controls below, which is why TButton, TLabel
  // and TEdit declare no Create here. At run time each of them registers its own Create, so the
  // object made is of the class the script named.
  control->RegisterMethod("constructor Create(AOwner: TComponent)");
  for (const char* p : {"Left", "Top", "Width", "Height", "ClientWidth", "ClientHeight"})
    control->RegisterProperty(p, "Integer", pse::iptRW);
  control->RegisterProperty("Visible", "Boolean", pse::iptRW);
  control->RegisterProperty("Enabled", "Boolean", pse::iptRW);
  control->RegisterProperty("Parent", "TWinControl", pse::iptRW);
  control->RegisterProperty("Hint", "string", pse::iptRW);
  control->RegisterProperty("ShowHint", "Boolean", pse::iptRW);
  control->RegisterProperty("Align", "TAlign", pse::iptRW);
  // TColor and TFont are not among the types added by declareTypes. They have to come from a
  // library this one depends on, so the dependencies must be set before this function runs.
  control->RegisterProperty("Color", "TColor", pse::iptRW);
  control->RegisterProperty("Font", "TFont", pse::iptRW);
  for (const char* p : {"ParentFont", "ParentColor", "ParentShowHint"})
    control->RegisterProperty(p, "Boolean", pse::iptRW);
  control->RegisterMethod("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)");
  control->RegisterMethod("procedure Show");
  control->RegisterMethod("procedure Hide");
  control->RegisterMethod("procedure BringToFront");
  control->RegisterMethod("procedure SendToBack");
  control->RegisterMethod("procedure Repaint");
  control->RegisterMethod("procedure Refresh");
  control->RegisterMethod("procedure Invalidate");
  control->RegisterMethod("procedure Update");

  control->RegisterProperty("DragCursor", "TCursor", pse::iptRW);
  control->RegisterProperty("DragMode", "TDragMode", pse::iptRW);
  control->RegisterMethod("procedure BeginDrag(Immediate: Boolean)");
  control->RegisterMethod("procedure EndDrag(Drop: Boolean)");
  control->RegisterMethod("function Dragging: Boolean");
  // Source is a plain TObject, so a script may pass an object of any class. That is why the
  // runtime side uses the hand-written dragDrop instead of a generated method wrapper.
  control->RegisterMethod("procedure DragDrop(Source: TObject; X, Y: Integer)");
  control->RegisterProperty("OnDragDrop", "TDragDropEvent", pse::iptRW);
  control->RegisterProperty("OnDragOver", "TDragOverEvent", pse::iptRW);
  control->RegisterProperty("OnEndDrag", "TEndDragEvent", pse::iptRW);
  control->RegisterProperty("OnStartDrag", "TStartDragEvent", pse::iptRW);
  control->RegisterProperty("OnMouseDown", "TMouseEvent", pse::iptRW);
  control->RegisterProperty("OnMouseUp", "TMouseEvent", pse::iptRW);
  control->RegisterProperty("OnMouseMove", "TMouseMoveEvent", pse::iptRW);
  // The key events are declared from TWinControl down, although bindForms binds them on TControl.
  // The declaration decides what compiles: a script can set OnKeyDown on a TEdit but not on a
  // TLabel, which descends from TGraphicControl.
  win->RegisterProperty("OnKeyDown", "TKeyEvent", pse::iptRW);
  win->RegisterProperty("OnKeyUp", "TKeyEvent", pse::iptRW);
  win->RegisterProperty("OnKeyPress", "TKeyPressEvent", pse::iptRW);
  win->RegisterProperty("OnEnter", "TNotifyEvent", pse::iptRW);
  win->RegisterProperty("OnExit", "TNotifyEvent", pse::iptRW);
  win->RegisterProperty("ControlCount", "Integer", pse::iptR);
  // The type text holds two types for an indexed property: first the type of the value, then that
  // of the index. A script writes Controls[I] with an Integer and gets a TControl.
  win->RegisterProperty("Controls", "TControl Integer", pse::iptR);
  win->RegisterProperty("TabOrder", "Integer", pse::iptRW);
  win->RegisterProperty("TabStop", "Boolean", pse::iptRW);
  win->RegisterProperty("Focused", "Boolean", pse::iptR);
  win->RegisterProperty("Handle", "LongInt", pse::iptR);
  win->RegisterMethod("function CanFocus: Boolean");
  win->RegisterMethod("procedure SetFocus");
  l.AddClassN(control, "TGraphicControl");
  l.AddClassN(win, "TCustomControl");

  pse::CompileTimeClass* form = l.AddClassN(win, "TForm");
  // Differs from Create only in its signature for the compiler: both names are bound to the same
  // createComponent<TForm>.
  form->RegisterMethod("constructor CreateNew(AOwner: TComponent; Dummy: Integer)");
  form->RegisterMethod("function ShowModal: Integer");
  form->RegisterMethod("procedure Close");
  form->RegisterMethod("function CloseQuery: Boolean");
  form->RegisterProperty("Caption", "string", pse::iptRW);
  form->RegisterProperty("ModalResult", "TModalResult", pse::iptRW);
  form->RegisterProperty("BorderStyle", "TFormBorderStyle", pse::iptRW);
  form->RegisterProperty("Position", "TPosition", pse::iptRW);
  form->RegisterProperty("FormStyle", "TFormStyle", pse::iptRW);
  form->RegisterProperty("WindowState", "TWindowState", pse::iptRW);
  form->RegisterProperty("KeyPreview", "Boolean", pse::iptRW);
  form->RegisterProperty("ActiveControl", "TWinControl", pse::iptRW);
  for (const char* e :
       {"OnShow", "OnHide", "OnCreate", "OnDestroy", "OnActivate", "OnResize", "OnClick", "OnDblClick"})
    form->RegisterProperty(e, "TNotifyEvent", pse::iptRW);
  form->RegisterProperty("OnClose", "TCloseEvent", pse::iptRW);
  form->RegisterProperty("OnPaint", "TNotifyEvent", pse::iptRW);
  form->RegisterProperty("Canvas", "TCanvas", pse::iptR);
  form->RegisterProperty("OnCloseQuery", "TCloseQueryEvent", pse::iptRW);

  pse::CompileTimeClass* button = l.AddClassN(win, "TButton");
  button->RegisterMethod("procedure Click");
  button->RegisterProperty("Caption", "string", pse::iptRW);
  button->RegisterProperty("ModalResult", "TModalResult", pse::iptRW);
  button->RegisterProperty("Default", "Boolean", pse::iptRW);
  button->RegisterProperty("Cancel", "Boolean", pse::iptRW);
  button->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* label = l.AddClassN(l.FindClass("TGraphicControl"), "TLabel");
  label->RegisterProperty("Caption", "string", pse::iptRW);
  label->RegisterProperty("AutoSize", "Boolean", pse::iptRW);
  label->RegisterProperty("WordWrap", "Boolean", pse::iptRW);
  label->RegisterProperty("Alignment", "TAlignment", pse::iptRW);
  label->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  label->RegisterProperty("OnDblClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* edit = l.AddClassN(win, "TEdit");
  edit->RegisterProperty("Text", "string", pse::iptRW);
  edit->RegisterProperty("ReadOnly", "Boolean", pse::iptRW);
  edit->RegisterProperty("MaxLength", "Integer", pse::iptRW);
  edit->RegisterProperty("PasswordChar", "Char", pse::iptRW);
  edit->RegisterProperty("SelStart", "Integer", pse::iptRW);
  edit->RegisterProperty("SelLength", "Integer", pse::iptRW);
  edit->RegisterProperty("SelText", "string", pse::iptRW);
  edit->RegisterProperty("Modified", "Boolean", pse::iptRW);
  edit->RegisterMethod("procedure Clear");
  edit->RegisterMethod("procedure SelectAll");
  edit->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);
  edit->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  edit->RegisterProperty("OnEnter", "TNotifyEvent", pse::iptRW);
  edit->RegisterProperty("OnExit", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* timer = l.AddClassN(l.FindClass("TComponent"), "TTimer");
  // TTimer descends from TComponent directly, not from TControl, so it does not inherit the
  // constructor declared there and has to declare its own. For the same reason it has no Parent,
  // position or Visible.
  timer->RegisterMethod("constructor Create(AOwner: TComponent)");
  timer->RegisterProperty("Enabled", "Boolean", pse::iptRW);
  // Cardinal is unsigned, so the declared type has no room for a negative interval.
  timer->RegisterProperty("Interval", "Cardinal", pse::iptRW);
  timer->RegisterProperty("OnTimer", "TNotifyEvent", pse::iptRW);
}

// DragDrop's source is any object of the script, handed on to the handler as it is.
void dragDrop(pse::NativeCall& c) {
  // An object argument arrives as a box holding the pointer, its class and whether it is still
  // alive. The box itself is null when the script passes nil.
  const auto* box = static_cast<const pse::ObjBox*>(c.args[0].p);
  // The box outlives the object it describes, so a source that was already freed can be detected
  // here. The script gets an exception it can handle, and the stale pointer never reaches the
  // handler.
  if (box && !box->alive)
    throw pse::NativeException("Exception", "Access violation: the object was freed");
  // The value is rebuilt from both pointer and class, so the handler sees the source as the class
  // it really has. A nil source becomes an object value with neither. X and Y are narrowed to the
  // 32 bits of a script Integer.
  static_cast<TControl*>(c.self)->DragDrop(
      box ? pse::Value::Object(box->obj, box->cls) : pse::Value::Object(nullptr, nullptr),
      static_cast<std::int32_t>(c.args[1].i), static_cast<std::int32_t>(c.args[2].i));
}

// What a script's OnStartDrag may make and hand on as the thing dragged; the targets get it as the source.
struct TDragObject {
  // Being virtual, it lets an object of a derived type be destroyed correctly through a
  // TDragObject pointer.
  virtual ~TDragObject() = default;
};

// The runtime half of declareForms: it ties each name to C++ code. prop takes a getter and a
// setter, so assigning runs the setter; field takes a single member, so no separate setter is
// named for it; readOnly goes with the properties declared iptR. Parents are added before the
// classes that build on them.
void bindForms(pse::RuntimeClassImporter& rt) {
  // The parent is given by its script name, because this struct has no C++ base class to pass as a
  // template argument.
  rt.Add<TDragObject>("TDragObject", "TObject");
  pse::RuntimeClass& control = rt.Add<TControl, pse::TComponent>("TControl");
  prop<&TControl::Left, &TControl::SetLeft>(control, "Left");
  prop<&TControl::Top, &TControl::SetTop>(control, "Top");
  prop<&TControl::Width, &TControl::SetWidth>(control, "Width");
  prop<&TControl::Height, &TControl::SetHeight>(control, "Height");
  prop<&TControl::ClientWidth, &TControl::SetClientWidth>(control, "ClientWidth");
  prop<&TControl::ClientHeight, &TControl::SetClientHeight>(control, "ClientHeight");
  prop<&TControl::Visible, &TControl::SetVisible>(control, "Visible");
  prop<&TControl::Enabled, &TControl::SetEnabled>(control, "Enabled");
  prop<&TControl::Parent, &TControl::SetParent>(control, "Parent");
  prop<&TControl::Hint, &TControl::SetHint>(control, "Hint");
  field<&TControl::ShowHint>(control, "ShowHint");
  prop<&TControl::Align, &TControl::SetAlign>(control, "Align");
  prop<&TControl::Color, &TControl::SetColor>(control, "Color");
  prop<&TControl::Font, &TControl::SetFont>(control, "Font");
  field<&TControl::ParentFont>(control, "ParentFont");
  field<&TControl::ParentColor>(control, "ParentColor");
  field<&TControl::ParentShowHint>(control, "ParentShowHint");
  field<&TControl::DragCursor>(control, "DragCursor");
  field<&TControl::DragMode>(control, "DragMode");
  bindEvent<&TControl::OnMouseDown>(control, "OnMouseDown");
  bindEvent<&TControl::OnMouseUp>(control, "OnMouseUp");
  bindEvent<&TControl::OnMouseMove>(control, "OnMouseMove");
  bindEvent<&TControl::OnKeyDown>(control, "OnKeyDown");
  bindEvent<&TControl::OnKeyUp>(control, "OnKeyUp");
  bindEvent<&TControl::OnKeyPress>(control, "OnKeyPress");
  bindEvent<&TControl::OnDragDrop>(control, "OnDragDrop");
  bindEvent<&TControl::OnDragOver>(control, "OnDragOver");
  bindEvent<&TControl::OnEndDrag>(control, "OnEndDrag");
  bindEvent<&TControl::OnStartDrag>(control, "OnStartDrag");
  prop<&TControl::PopupMenu, &TControl::SetPopupMenu>(control, "PopupMenu");
  control.RegisterMethod(pse::method<&TControl::BeginDrag>(), "BeginDrag");
  control.RegisterMethod(pse::method<&TControl::EndDrag>(), "EndDrag");
  control.RegisterMethod(pse::method<&TControl::Dragging>(), "Dragging");
  control.RegisterMethod(dragDrop, "DragDrop");
  control.RegisterMethod(pse::method<&TControl::SetBounds>(), "SetBounds");
  control.RegisterMethod(pse::method<&TControl::Show>(), "Show");
  control.RegisterMethod(pse::method<&TControl::Hide>(), "Hide");
  control.RegisterMethod(pse::method<&TControl::BringToFront>(), "BringToFront");
  control.RegisterMethod(pse::method<&TControl::SendToBack>(), "SendToBack");
  control.RegisterMethod(pse::method<&TControl::Repaint>(), "Repaint");
  // Refresh and Invalidate are further names for Repaint, so a script sees no difference between
  // the three. Changing TControl::Repaint changes them all; only Update has its own
  // implementation.
  control.RegisterMethod(pse::method<&TControl::Repaint>(), "Refresh");
  control.RegisterMethod(pse::method<&TControl::Repaint>(), "Invalidate");
  control.RegisterMethod(pse::method<&TControl::Update>(), "Update");
  // TControl.Create in a script makes a TGraphicControl, the kind of control without a window of
  // its own. Descendants register their own Create under the same name.
  control.RegisterConstructor(createComponent<TGraphicControl>, "Create");

  pse::RuntimeClass& win = rt.Add<TWinControl, TControl>("TWinControl");
  // In the same way TWinControl.Create yields a TCustomControl.
  win.RegisterConstructor(createComponent<TCustomControl>, "Create");
  readOnly<&TWinControl::ControlCount>(win, "ControlCount");
  readOnly<&TWinControl::Controls>(win, "Controls");
  field<&TWinControl::TabOrder>(win, "TabOrder");
  field<&TWinControl::TabStop>(win, "TabStop");
  readOnly<&TWinControl::Focused>(win, "Focused");
  readOnly<&TWinControl::Handle>(win, "Handle");
  win.RegisterMethod(pse::method<&TWinControl::CanFocus>(), "CanFocus");
  win.RegisterMethod(pse::method<&TWinControl::SetFocus>(), "SetFocus");
  bindEvent<&TWinControl::OnEnter>(win, "OnEnter");
  bindEvent<&TWinControl::OnExit>(win, "OnExit");
  rt.Add<TGraphicControl, TControl>("TGraphicControl")
      .RegisterConstructor(createComponent<TGraphicControl>, "Create");
  rt.Add<TCustomControl, TWinControl>("TCustomControl")
      .RegisterConstructor(createComponent<TCustomControl>, "Create");

  pse::RuntimeClass& form = rt.Add<TForm, TWinControl>("TForm");
  form.RegisterConstructor(createComponent<TForm>, "Create");
  form.RegisterConstructor(createComponent<TForm>, "CreateNew");
  form.RegisterMethod(pse::method<&TForm::ShowModal>(), "ShowModal");
  form.RegisterMethod(pse::method<&TForm::Close>(), "Close");
  form.RegisterMethod(pse::method<&TForm::CloseQuery>(), "CloseQuery");
  // The accessors belong to TControl, but Caption is bound separately on the form, the button and
  // the label. TEdit gets no Caption here; its content is reached through Text.
  prop<&TControl::Caption, &TControl::SetCaption>(form, "Caption");
  prop<&TForm::ModalResult, &TForm::SetModalResult>(form, "ModalResult");
  field<&TForm::BorderStyle>(form, "BorderStyle");
  field<&TForm::Position>(form, "Position");
  field<&TForm::FormStyle>(form, "FormStyle");
  prop<&TForm::WindowState, &TForm::SetWindowState>(form, "WindowState");
  field<&TForm::KeyPreview>(form, "KeyPreview");
  prop<&TForm::ActiveControl, &TForm::SetActiveControl>(form, "ActiveControl");
  prop<&TForm::Menu, &TForm::SetMenu>(form, "Menu");
  bindEvent<&TForm::OnShow>(form, "OnShow");
  bindEvent<&TForm::OnHide>(form, "OnHide");
  bindEvent<&TForm::OnCreate>(form, "OnCreate");
  bindEvent<&TForm::OnDestroy>(form, "OnDestroy");
  bindEvent<&TForm::OnActivate>(form, "OnActivate");
  bindEvent<&TForm::OnResize>(form, "OnResize");
  bindEvent<&TForm::OnClick>(form, "OnClick");
  bindEvent<&TForm::OnDblClick>(form, "OnDblClick");
  bindEvent<&TForm::OnClose>(form, "OnClose");
  bindEvent<&TForm::OnCloseQuery>(form, "OnCloseQuery");
  bindEvent<&TForm::OnPaint>(form, "OnPaint");
  readOnly<&TForm::Canvas>(form, "Canvas");

  pse::RuntimeClass& button = rt.Add<TButton, TWinControl>("TButton");
  button.RegisterConstructor(createComponent<TButton>, "Create");
  button.RegisterMethod(pse::method<&TButton::Click>(), "Click");
  prop<&TControl::Caption, &TControl::SetCaption>(button, "Caption");
  // A plain field here, while the form's ModalResult goes through SetModalResult. Assigning it on
  // the button therefore only stores the value, whereas assigning it on the form runs code.
  field<&TButton::ModalResult>(button, "ModalResult");
  prop<&TButton::Default, &TButton::SetDefault>(button, "Default");
  field<&TButton::Cancel>(button, "Cancel");
  bindEvent<&TButton::OnClick>(button, "OnClick");

  pse::RuntimeClass& label = rt.Add<TLabel, TGraphicControl>("TLabel");
  label.RegisterConstructor(createComponent<TLabel>, "Create");
  prop<&TControl::Caption, &TControl::SetCaption>(label, "Caption");
  field<&TLabel::AutoSize>(label, "AutoSize");
  prop<&TLabel::WordWrap, &TLabel::SetWordWrap>(label, "WordWrap");
  prop<&TLabel::Alignment, &TLabel::SetAlignment>(label, "Alignment");
  bindEvent<&TLabel::OnClick>(label, "OnClick");
  bindEvent<&TLabel::OnDblClick>(label, "OnDblClick");

  pse::RuntimeClass& edit = rt.Add<TEdit, TWinControl>("TEdit");
  edit.RegisterConstructor(createComponent<TEdit>, "Create");
  prop<&TEdit::Text, &TEdit::SetText>(edit, "Text");
  prop<&TEdit::ReadOnly, &TEdit::SetReadOnly>(edit, "ReadOnly");
  prop<&TEdit::MaxLength, &TEdit::SetMaxLength>(edit, "MaxLength");
  prop<&TEdit::PasswordChar, &TEdit::SetPasswordChar>(edit, "PasswordChar");
  prop<&TEdit::SelStart, &TEdit::SetSelStart>(edit, "SelStart");
  prop<&TEdit::SelLength, &TEdit::SetSelLength>(edit, "SelLength");
  prop<&TEdit::SelText, &TEdit::SetSelText>(edit, "SelText");
  prop<&TEdit::Modified, &TEdit::SetModified>(edit, "Modified");
  edit.RegisterMethod(pse::method<&TEdit::Clear>(), "Clear");
  edit.RegisterMethod(pse::method<&TEdit::SelectAll>(), "SelectAll");
  bindEvent<&TEdit::OnChange>(edit, "OnChange");
  bindEvent<&TEdit::OnClick>(edit, "OnClick");
  bindEvent<&TEdit::OnEnter>(edit, "OnEnter");
  bindEvent<&TEdit::OnExit>(edit, "OnExit");

  pse::RuntimeClass& timer = rt.Add<TTimer, pse::TComponent>("TTimer");
  timer.RegisterConstructor(createComponent<TTimer>, "Create");
  prop<&TTimer::Enabled, &TTimer::SetEnabled>(timer, "Enabled");
  prop<&TTimer::Interval, &TTimer::SetInterval>(timer, "Interval");
  bindEvent<&TTimer::OnTimer>(timer, "OnTimer");
}

}  // namespace

// Builds the library on the first call and returns the same one afterwards; a function-local
// static is initialised once even if threads race to it. The object is never deleted, so
// references to it stay valid until the process ends.
const pse::Library& ScriptModuleForms() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("FORMS");
    // The dependencies come first because the declarations below look up TObject and TComponent
    // with FindClass and name types they do not add themselves.
    l->dependsOn(pse::systemLibrary());
    l->dependsOn(pse::classesLibrary());
    l->dependsOn(ScriptModuleGraphics());
    // Types go before classes, since the class members name them: Align needs TAlign and OnClose
    // needs TCloseEvent. Controls and menus follow, as they build on what is declared by then.
    declareTypes(*l);
    declareForms(*l);
    declareControls(*l);
    declareMenus(*l);
    bindForms(l->runtime());
    bindControls(l->runtime());
    bindMenus(l->runtime());
    // The script's own catalogue (its translation instance), through the domain given.
    l->addRoutine(
        "procedure RetranslateComponent(AnObject: TComponent; const TextDomain: string)",
        +[](pse::Exec& ex, pse::Slot* f, void*) {
          // The slots follow the order of the declared parameters: f[0] is AnObject and f[1] is
          // TextDomain, which is converted from the script's UTF-16 to the UTF-8 the C++ function
          // takes.
          pse::TComponent* component = pse::argObject<pse::TComponent>(ex, f[0]);
          TGeoScript* script = ScriptOf(ex);
          // With a nil component, or an engine that belongs to no TGeoScript, the call does
          // nothing and raises no error.
          if (component && script)
            RetranslateComponent(*script, *component, pse::utf16ToUtf8(pse::str16(f[1])));
        });
    // Comes last, once every declaration, binding and routine is in place; additions to the
    // library belong above this line.
    l->freeze();
    return l;
  }();
  return *lib;
}

// Calling ScriptModuleForms here builds the whole library at registration rather than at a
// script's first use. The registry is given its address, which stays good because the library is
// never freed.
void RegisterScriptGuiModules() {
  RegisterScriptModule({"uPSI_Forms", kOrderEngineExtra, &ScriptModuleForms()});
  RegisterScriptForms();
  RegisterScriptGuiExtraModules();
}

}  // namespace hx
