#include "scripting/gui/scriptforms.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>
#include <set>

#include "scripting/engine/bind.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/gui/graphics.h"
#include "scripting/host/geoscript.h"

namespace hx::scriptgui {

namespace {

QString toQ(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
std::u16string fromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// The first error of a handler that Qt called: it cannot pass through Qt's event loop, so the modal loops
// end and ShowModal raises it in the script.
std::exception_ptr& pendingError() {
  static std::exception_ptr e;
  return e;
}

std::set<QEventLoop*>& modalLoops() {
  static std::set<QEventLoop*> loops;
  return loops;
}

// Runs f for a signal of Qt.
template <class F>
void fromQt(F&& f) {
  try {
    f();
  } catch (...) {
    if (!pendingError())
      pendingError() = std::current_exception();
    TForm::EndAllModalLoops();
  }
}

}  // namespace

void ScriptEvent::fire(pse::TObject* sender) const {
  auto e = exec.lock();
  if (!method.assigned() || !e || !*e)
    return;
  const pse::RuntimeClass* cls = sender ? (*e)->classOfType(typeid(*sender)) : nullptr;
  pse::Value v = pse::Value::Object(cls ? dynamic_cast<void*>(sender) : nullptr, cls);
  method.invoke(std::span<const pse::Value>(&v, 1));
}

// ---- TControl

TControl::TControl(pse::TComponent* owner) : pse::TComponent(owner) {}

TControl::~TControl() {
  delete widget_.data();
}

void TControl::setWidget(QWidget* w) {
  widget_ = w;
}

QWidget& TControl::widget() const {
  if (!widget_)
    throw pse::NativeException("Exception", "Control '" + pse::utf16ToUtf8(Name()) + "' has no window");
  return *widget_;
}

std::int32_t TControl::Left() const {
  return widget().x();
}
void TControl::SetLeft(std::int32_t v) {
  widget().move(v, widget().y());
}
std::int32_t TControl::Top() const {
  return widget().y();
}
void TControl::SetTop(std::int32_t v) {
  widget().move(widget().x(), v);
}
std::int32_t TControl::Width() const {
  return widget().width();
}
void TControl::SetWidth(std::int32_t v) {
  widget().resize(std::max(0, v), widget().height());
}
std::int32_t TControl::Height() const {
  return widget().height();
}
void TControl::SetHeight(std::int32_t v) {
  widget().resize(widget().width(), std::max(0, v));
}
void TControl::SetVisible(bool v) {
  visible_ = v;
  // A control shows with its parent; without one there is nothing to show it on.
  if (widget().isWindow() || parent_)
    widget().setVisible(v);
}
bool TControl::Enabled() const {
  return widget().isEnabled();
}
void TControl::SetEnabled(bool v) {
  widget().setEnabled(v);
}
void TControl::SetParent(TWinControl* parent) {
  if (parent == this)
    throw pse::NativeException("EInvalidOperation", "A control cannot be its own parent");
  parent_ = parent;
  QPoint at = widget().pos();
  widget().setParent(parent ? &parent->widget() : nullptr);
  widget().move(at);
  if (parent)
    widget().setVisible(visible_);
}
std::u16string TControl::caption() const {
  return fromQ(widget().windowTitle());
}
void TControl::setCaption(const std::u16string& v) {
  widget().setWindowTitle(toQ(v));
}

// ---- TForm

TForm::TForm(pse::TComponent* owner) : TWinControl(owner), dialog_(new QDialog) {
  visible_ = false;
  dialog_->resize(300, 300);
  setWidget(dialog_);
  // The window's close box: the user cancels.
  QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] { fromQt([this] { SetModalResult(2); }); });
}

TForm::~TForm() {
  if (loop_)
    loop_->quit();
}

void TForm::EndAllModalLoops() {
  for (QEventLoop* l : modalLoops())
    l->quit();
}

void TForm::SetModalResult(std::int32_t v) {
  modalResult_ = v;
  if (v != 0 && loop_)
    loop_->quit();
}

void TForm::Close() {
  if (loop_)
    SetModalResult(2);
  else
    Hide();
}

std::int32_t TForm::ShowModal() {
  if (loop_)
    throw pse::NativeException("EInvalidOperation", "Cannot make a visible window modal");
  modalResult_ = 0;
  widget().setWindowModality(Qt::ApplicationModal);
  SetVisible(true);
  OnShow.fire(this);
  QEventLoop loop;
  loop_ = &loop;
  modalLoops().insert(&loop);
  struct LoopGuard {
    TForm* form;
    QEventLoop* loop;
    ~LoopGuard() {
      modalLoops().erase(loop);
      form->loop_ = nullptr;
    }
  } guard{this, &loop};
  while (modalResult_ == 0 && !pendingError())
    loop.exec();
  SetVisible(false);
  if (pendingError()) {
    std::exception_ptr e = pendingError();
    pendingError() = nullptr;
    std::rethrow_exception(e);
  }
  return modalResult_;
}

std::u16string TForm::caption() const {
  return fromQ(dialog_->windowTitle());
}
void TForm::setCaption(const std::u16string& v) {
  dialog_->setWindowTitle(toQ(v));
}

// ---- TButton

TButton::TButton(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QPushButton;
  b->resize(75, 25);
  setWidget(b);
  QObject::connect(b, &QPushButton::clicked, b, [this] { fromQt([this] { Click(); }); });
}

void TButton::Click() {
  if (ModalResult != 0) {
    for (TControl* c = Parent(); c; c = c->Parent()) {
      if (auto* form = dynamic_cast<TForm*>(c)) {
        form->SetModalResult(ModalResult);
        break;
      }
    }
  }
  OnClick.fire(this);
}

std::u16string TButton::caption() const {
  return fromQ(static_cast<QPushButton&>(widget()).text());
}
void TButton::setCaption(const std::u16string& v) {
  static_cast<QPushButton&>(widget()).setText(toQ(v));
}

// ---- TLabel

TLabel::TLabel(pse::TComponent* owner) : TControl(owner) {
  setWidget(new QLabel);
}
std::u16string TLabel::caption() const {
  return fromQ(static_cast<QLabel&>(widget()).text());
}
void TLabel::setCaption(const std::u16string& v) {
  auto& l = static_cast<QLabel&>(widget());
  l.setText(toQ(v));
  l.adjustSize();
}

// ---- TEdit

TEdit::TEdit(pse::TComponent* owner) : TWinControl(owner) {
  auto* e = new QLineEdit;
  e->resize(121, 21);
  setWidget(e);
  QObject::connect(e, &QLineEdit::textEdited, e, [this] { fromQt([this] { OnChange.fire(this); }); });
}
std::u16string TEdit::Text() const {
  return fromQ(static_cast<QLineEdit&>(widget()).text());
}
void TEdit::SetText(const std::u16string& v) {
  auto& e = static_cast<QLineEdit&>(widget());
  if (e.text() == toQ(v))
    return;
  e.setText(toQ(v));
  OnChange.fire(this);
}

// ---- TTimer

TTimer::TTimer(pse::TComponent* owner) : pse::TComponent(owner), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                   [this] { fromQt([this] { OnTimer.fire(this); }); });
  update();
}
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  update();
}
void TTimer::SetInterval(std::int32_t v) {
  interval_ = v;
  update();
}
void TTimer::update() {
  timer_->stop();
  if (enabled_ && interval_ > 0)
    timer_->start(interval_);
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

template <class T>
void* create(pse::NativeCall& c) {
  return new T(pse::argObject<pse::TComponent>(c.exec, c.args[0]));
}

template <auto Member>
void eventRead(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  pse::retMethod(*c.result, (static_cast<C*>(c.self)->*Member).method);
}
template <auto Member>
void eventWrite(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  ScriptEvent& ev = static_cast<C*>(c.self)->*Member;
  ev.method = pse::argMethod(c.exec, c.args[0]);
  ev.exec = c.exec.weakSelf();
}

void declare(pse::Library& l) {
  l.addIntConstant("mrNone", "Integer", 0);
  l.addIntConstant("mrOk", "Integer", 1);
  l.addIntConstant("mrCancel", "Integer", 2);
  l.addIntConstant("mrAbort", "Integer", 3);
  l.addIntConstant("mrRetry", "Integer", 4);
  l.addIntConstant("mrIgnore", "Integer", 5);
  l.addIntConstant("mrYes", "Integer", 6);
  l.addIntConstant("mrNo", "Integer", 7);
  l.addIntConstant("mrAll", "Integer", 8);
  l.addIntConstant("mrNoToAll", "Integer", 9);
  l.addIntConstant("mrYesToAll", "Integer", 10);
  l.AddTypeS("TModalResult", "Integer");

  pse::CompileTimeClass* control = l.AddClassN(l.FindClass("TComponent"), "TControl");
  pse::CompileTimeClass* win = l.AddClassN(control, "TWinControl");
  control->RegisterProperty("Left", "Integer", pse::iptRW);
  control->RegisterProperty("Top", "Integer", pse::iptRW);
  control->RegisterProperty("Width", "Integer", pse::iptRW);
  control->RegisterProperty("Height", "Integer", pse::iptRW);
  control->RegisterProperty("Visible", "Boolean", pse::iptRW);
  control->RegisterProperty("Enabled", "Boolean", pse::iptRW);
  control->RegisterProperty("Parent", "TWinControl", pse::iptRW);
  control->RegisterMethod("constructor Create(AOwner: TComponent)");

  pse::CompileTimeClass* form = l.AddClassN(win, "TForm");
  form->RegisterMethod("constructor CreateNew(AOwner: TComponent; Dummy: Integer)");
  form->RegisterMethod("function ShowModal: Integer");
  form->RegisterMethod("procedure Close");
  form->RegisterMethod("procedure Show");
  form->RegisterMethod("procedure Hide");
  form->RegisterProperty("Caption", "string", pse::iptRW);
  form->RegisterProperty("ModalResult", "TModalResult", pse::iptRW);
  form->RegisterProperty("OnShow", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* button = l.AddClassN(win, "TButton");
  button->RegisterMethod("procedure Click");
  button->RegisterProperty("Caption", "string", pse::iptRW);
  button->RegisterProperty("ModalResult", "TModalResult", pse::iptRW);
  button->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* label = l.AddClassN(control, "TLabel");
  label->RegisterProperty("Caption", "string", pse::iptRW);

  pse::CompileTimeClass* edit = l.AddClassN(win, "TEdit");
  edit->RegisterProperty("Text", "string", pse::iptRW);
  edit->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* timer = l.AddClassN(l.FindClass("TComponent"), "TTimer");
  timer->RegisterMethod("constructor Create(AOwner: TComponent)");
  timer->RegisterProperty("Enabled", "Boolean", pse::iptRW);
  timer->RegisterProperty("Interval", "Cardinal", pse::iptRW);
  timer->RegisterProperty("OnTimer", "TNotifyEvent", pse::iptRW);
}

void bind(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& control = rt.Add<TControl, pse::TComponent>("TControl");
  control.RegisterPropertyHelper(pse::method<&TControl::Left>(), pse::method<&TControl::SetLeft>(), "Left");
  control.RegisterPropertyHelper(pse::method<&TControl::Top>(), pse::method<&TControl::SetTop>(), "Top");
  control.RegisterPropertyHelper(pse::method<&TControl::Width>(), pse::method<&TControl::SetWidth>(),
                                 "Width");
  control.RegisterPropertyHelper(pse::method<&TControl::Height>(), pse::method<&TControl::SetHeight>(),
                                 "Height");
  control.RegisterPropertyHelper(pse::method<&TControl::Visible>(), pse::method<&TControl::SetVisible>(),
                                 "Visible");
  control.RegisterPropertyHelper(pse::method<&TControl::Enabled>(), pse::method<&TControl::SetEnabled>(),
                                 "Enabled");
  control.RegisterPropertyHelper(pse::method<&TControl::Parent>(), pse::method<&TControl::SetParent>(),
                                 "Parent");
  control.RegisterConstructor(create<TControl>, "Create");
  rt.Add<TWinControl, TControl>("TWinControl").RegisterConstructor(create<TWinControl>, "Create");

  pse::RuntimeClass& form = rt.Add<TForm, TWinControl>("TForm");
  form.RegisterConstructor(create<TForm>, "Create");
  form.RegisterConstructor(create<TForm>, "CreateNew");
  form.RegisterMethod(pse::method<&TForm::ShowModal>(), "ShowModal");
  form.RegisterMethod(pse::method<&TForm::Close>(), "Close");
  form.RegisterMethod(pse::method<&TForm::Show>(), "Show");
  form.RegisterMethod(pse::method<&TForm::Hide>(), "Hide");
  form.RegisterPropertyHelper(pse::method<&TControl::Caption>(), pse::method<&TControl::SetCaption>(),
                              "Caption");
  form.RegisterPropertyHelper(pse::method<&TForm::ModalResult>(), pse::method<&TForm::SetModalResult>(),
                              "ModalResult");
  form.RegisterPropertyHelper(eventRead<&TForm::OnShow>, eventWrite<&TForm::OnShow>, "OnShow");

  pse::RuntimeClass& button = rt.Add<TButton, TWinControl>("TButton");
  button.RegisterConstructor(create<TButton>, "Create");
  button.RegisterMethod(pse::method<&TButton::Click>(), "Click");
  button.RegisterPropertyHelper(pse::method<&TControl::Caption>(), pse::method<&TControl::SetCaption>(),
                                "Caption");
  button.RegisterPropertyHelper(pse::fieldReader<&TButton::ModalResult>(),
                                pse::fieldWriter<&TButton::ModalResult>(), "ModalResult");
  button.RegisterPropertyHelper(eventRead<&TButton::OnClick>, eventWrite<&TButton::OnClick>, "OnClick");

  pse::RuntimeClass& label = rt.Add<TLabel, TControl>("TLabel");
  label.RegisterConstructor(create<TLabel>, "Create");
  label.RegisterPropertyHelper(pse::method<&TControl::Caption>(), pse::method<&TControl::SetCaption>(),
                               "Caption");

  pse::RuntimeClass& edit = rt.Add<TEdit, TWinControl>("TEdit");
  edit.RegisterConstructor(create<TEdit>, "Create");
  edit.RegisterPropertyHelper(pse::method<&TEdit::Text>(), pse::method<&TEdit::SetText>(), "Text");
  edit.RegisterPropertyHelper(eventRead<&TEdit::OnChange>, eventWrite<&TEdit::OnChange>, "OnChange");

  pse::RuntimeClass& timer = rt.Add<TTimer, pse::TComponent>("TTimer");
  timer.RegisterConstructor(create<TTimer>, "Create");
  timer.RegisterPropertyHelper(pse::method<&TTimer::Enabled>(), pse::method<&TTimer::SetEnabled>(),
                               "Enabled");
  timer.RegisterPropertyHelper(pse::method<&TTimer::Interval>(), pse::method<&TTimer::SetInterval>(),
                               "Interval");
  timer.RegisterPropertyHelper(eventRead<&TTimer::OnTimer>, eventWrite<&TTimer::OnTimer>, "OnTimer");
}

}  // namespace

const pse::Library& ScriptModuleForms() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("FORMS");
    l->dependsOn(pse::systemLibrary());
    l->dependsOn(pse::classesLibrary());
    l->dependsOn(ScriptModuleGraphics());
    declare(*l);
    bind(l->runtime());
    l->freeze();
    return l;
  }();
  return *lib;
}

void RegisterScriptGuiModules() {
  RegisterScriptModule({"uPSI_Forms", kOrderEngineExtra, &ScriptModuleForms()});
  RegisterScriptGuiExtraModules();
}

}  // namespace hx
