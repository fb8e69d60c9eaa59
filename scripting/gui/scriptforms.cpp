/*
 * Gives the script's controls, forms and timers their Qt widgets and carries traffic both ways:
 * property calls go straight to the widget, and Qt's events come back through InputRelay or a
 * signal to the script's event handlers. Handlers called from Qt run inside fromQt, which stores
 * an exception and ends the modal loops, so that ShowModal can raise it where the script waits.
 * Controls keep their own parent lists beside Qt's, and AlignControls lays out children from them.
 * Widgets can die before their controls, so access goes through widget(), which raises a script
 * error then. The pending error, modal loops, live forms and align count are shared by the whole
 * process.
 */
#include "scripting/gui/scriptforms.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <set>

#include "core/base/messages.h"
#include "scripting/engine/exec.h"
#include "scripting/forms/formtext.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

namespace {

// Milliseconds; read when ShowModal starts its timer, so a change does not affect a form already
// waiting.
int& unattendedModalLimit() {
  static int ms = 10000;
  return ms;
}

// The error fromQt caught and ShowModal has yet to raise; null when there is none.
std::exception_ptr& pendingError() {
  static std::exception_ptr e;
  return e;
}

// The loops of the forms now shown modally, nested ones included. They live on ShowModal's stack,
// so its LoopGuard must take them out before they go.
std::set<QEventLoop*>& modalLoops() {
  static std::set<QEventLoop*> loops;
  return loops;
}

// Forms enter in their constructor and leave in their destructor. Code that calls into forms walks
// a copy, since a form may leave the set meanwhile.
std::set<TForm*>& liveForms() {
  static std::set<TForm*> forms;
  return forms;
}

// Counts nested DisableAlign calls; layout runs at zero.
int& alignDisabled() {
  static int count = 0;
  return count;
}

// The dialog of a form: the close box and Escape go through the form's Close, so OnCloseQuery may refuse.
class FormDialog : public QDialog {
 public:
  // The plain pointer suffices because the form owns the dialog and deletes it in ~TControl.
  explicit FormDialog(TForm* form) : form_(form) {}
  // QDialog's own reject is not called, as it would hide the window without asking; Close hides it
  // if the script agrees.
  void reject() override {
    fromQt([this] { form_->Close(); });
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignored first, so that Qt leaves the window open whatever Close decides.
    e->ignore();
    reject();
  }
  // The form's picture goes over the background that QDialog has drawn.
  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    QPainter p(this);
    form_->painted(p);
  }

 private:
  TForm* form_;
};

}  // namespace

// An exception must not unwind through Qt's event loop. The first one is kept, as later ones may
// just follow from it, and the loops are ended so that ShowModal wakes up and finds it.
void fromQt(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    if (!pendingError())
      pendingError() = std::current_exception();
    TForm::EndAllModalLoops();
  }
}

// A Float loses its fraction: 2.7 becomes 2.
std::int32_t formInt(const forms::FormValue& v) {
  return v.kind == forms::FormValue::Kind::Integer ? static_cast<std::int32_t>(v.integer)
                                                   : static_cast<std::int32_t>(v.number);
}
// True is the identifier "true" in any case; other kinds, the number 1 among them, read as false.
bool formBool(const forms::FormValue& v) {
  return v.kind == forms::FormValue::Kind::Identifier && QString::fromStdString(v.text).toLower() == "true";
}
// Builds a set with one bit per member, at the position of its enumerator. Key events carry no
// buttons, hence the cast below.
std::int32_t shiftState(const QInputEvent* ev) {
  std::int32_t s = 0;
  const Qt::KeyboardModifiers m = ev->modifiers();
  if (m & Qt::ShiftModifier)
    s |= 1 << ssShift;
  if (m & Qt::AltModifier)
    s |= 1 << ssAlt;
  if (m & Qt::ControlModifier)
    s |= 1 << ssCtrl;
  if (auto* me = dynamic_cast<const QMouseEvent*>(ev)) {
    // On a release, buttons() no longer holds the button let go; button() adds it.
    const Qt::MouseButtons b = me->buttons() | me->button();
    if (b & Qt::LeftButton)
      s |= 1 << ssLeft;
    if (b & Qt::RightButton)
      s |= 1 << ssRight;
    if (b & Qt::MiddleButton)
      s |= 1 << ssMiddle;
  }
  return s;
}
// Buttons other than right and middle count as the left one.
std::int32_t mouseButton(Qt::MouseButton b) {
  return b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0;
}

// The counterpart of formInt: kinds other than Float are read from the integer.
double formFloat(const forms::FormValue& v) {
  return v.kind == forms::FormValue::Kind::Float ? v.number : static_cast<double>(v.integer);
}
std::u16string formText(const forms::FormValue& v) {
  return pse::utf8ToUtf16(v.text);
}
// The place of a name in the list is its value, so the list must follow the order of the script's
// enumeration: for {"dmManual", "dmAutomatic"}, "DMAUTOMATIC" gives 1. A value that is no
// identifier is taken as the number itself; an unknown name gives 0.
std::int32_t formEnum(const forms::FormValue& v, std::initializer_list<const char*> names) {
  if (v.kind != forms::FormValue::Kind::Identifier)
    return formInt(v);
  std::int32_t i = 0;
  for (const char* n : names) {
    if (QString::fromStdString(v.text).compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
      return i;
    ++i;
  }
  return 0;
}

// ---- drawing surfaces of controls

ControlSurface::ControlSurface() : canvas_(std::make_unique<TCanvas>()) {}
ControlSurface::~ControlSurface() {
  // Called while the canvas still exists; the member is destroyed after this body.
  pse::objectDestroyed(canvas_.get());
}

// Scripts draw into an image of the widget's size, which paint later copies to the screen, so a
// drawing outlives the handler that made it. A size of zero is raised to 1, because Qt cannot
// paint on an empty image.
TCanvas* ControlSurface::canvas(QWidget& w) {
  const QSize size(std::max(1, w.width()), std::max(1, w.height()));
  if (!image_ || image_->size() != size) {
    QImage next(size, QImage::Format_RGB32);
    next.fill(w.palette().color(w.backgroundRole()));
    // After a resize the old picture is kept at the top left; the added area shows the background.
    if (image_) {
      QPainter p(&next);
      p.drawImage(0, 0, *image_);
    }
    image_ = std::make_unique<QImage>(std::move(next));
    // The old image is gone after the assignment above, so the canvas must be given the new one
    // before anything draws.
    canvas_->setImage(image_.get());
    QPointer<QWidget> shown(&w);
    // Drawing outside a paint event asks for a repaint. During one it must not, or each paint
    // would request the next without end. The QPointer covers a widget that goes before its
    // canvas.
    canvas_->nativeChange.f = [this, shown] {
      if (shown && !painting_)
        shown->update();
    };
  }
  return canvas_.get();
}

// With a handler, the script draws into the image first; without one, the image drawn earlier, if
// there is one, is shown again.
void ControlSurface::paint(QWidget& w, QPainter& p, const std::function<void()>& onPaint) {
  if (onPaint) {
    canvas(w);
    painting_ = true;
    // Lowers the flag however the block is left.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{painting_};
    // An error in the handler is stored, not thrown, so what was drawn until then still appears.
    fromQt(onPaint);
  }
  if (image_)
    p.drawImage(0, 0, *image_);
}

// ---- TControl

TControl::TControl(pse::TComponent* owner) : pse::TComponent(owner), font_(std::make_unique<TFont>()) {}

TControl::~TControl() {
  // Leaves the parent's list before the layout below runs, which would otherwise place a control
  // half destroyed.
  if (parent_)
    std::erase(parent_->controls_, this);
  pse::objectDestroyed(font_.get());
  // Null when Qt has already deleted the widget together with its parent widget; deleting null
  // does nothing.
  delete widget_.data();
  if (parent_ && align_ != alNone && visible_)
    parent_->AlignControls();  // the others take its place
}

namespace {
// Hands a widget's mouse, key and focus events to its control. A scrolling widget's text or list area is a
// viewport of its own that gets the mouse: its relay hands on the mouse and the right click only.
class InputRelay : public QObject {
 public:
  // The widget is the relay's QObject parent, so both go together and nobody has to delete the
  // relay.
  InputRelay(QWidget* w, TControl* control, bool viewport)
      : QObject(w), control_(control), viewport_(viewport) {
    w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (viewport_ && !isMouse(e->type()) && e->type() != QEvent::ContextMenu)
      return QObject::eventFilter(watched, e);
    bool taken = false;
    // If the script fails, taken stays false and the widget still gets the event.
    fromQt([&] { taken = control_->input(e, static_cast<QWidget*>(watched)); });
    return taken || QObject::eventFilter(watched, e);
  }

 private:
  static bool isMouse(QEvent::Type t) {
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ||
           t == QEvent::MouseButtonDblClick;
  }
  TControl* control_;
  bool viewport_;
};

// The widget property that leads from a widget back to its control: set in setWidget, read in
// controlAt.
constexpr const char* kControlProperty = "hxScriptControl";

// Whether a mouse event is one the script heard already: a child that ignores the mouse hands the event on to
// its parent widget, and the parent's control must not report it again.
bool heardBefore(const QMouseEvent* me) {
  // Remembers the last event across all controls. The global position is compared because the
  // local one differs between a child and its parent for the same click.
  static QEvent::Type type = QEvent::None;
  static quint64 time = 0;
  static QPointF global;
  const bool same = me->type() == type && me->timestamp() == time && me->globalPosition() == global;
  type = me->type();
  time = me->timestamp();
  global = me->globalPosition();
  return same;
}

// The platform's virtual key code of a Qt key (letters and digits are their upper-case characters).
std::int32_t virtualKey(int key) {
  // Keys that are in neither this table nor the ranges below give 0, which input() takes as no
  // code.
  static const std::pair<int, std::int32_t> keys[] = {
      {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},
      {Qt::Key_Shift, 16},    {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},      {Qt::Key_Escape, 27},
      {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},  {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
      {Qt::Key_Home, 36},     {Qt::Key_Left, 37},    {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
      {Qt::Key_Down, 40},     {Qt::Key_Insert, 45},  {Qt::Key_Delete, 46}};
  // Qt numbers these keys by their characters, so Key_A is already 65.
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return key;
  // F1 is 112 and the rest follow in order: F5 gives 112 + 4 = 116.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return 112 + (key - Qt::Key_F1);
  for (const auto& [qt, vk] : keys)
    if (qt == key)
      return vk;
  return 0;
}
}  // namespace

// Climbs from w to the first widget that carries the property, so an inner part such as a viewport
// leads to the control around it. Nil when no parent has it, or when w is null.
TControl* TControl::controlAt(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (const QVariant v = w->property(kControlProperty); v.isValid())
      return static_cast<TControl*>(v.value<void*>());
  return nullptr;
}

// Turns a Qt event into the script's event. True means that the script has used it up and the
// widget must not see it.
bool TControl::input(QEvent* e, QWidget* from) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (heardBefore(me))
        return false;
      // Positions are the control's own, also over its viewport.
      QPoint at = me->position().toPoint();
      // A point (10, 10) in a viewport that starts at (1, 1) becomes (11, 11) in the control.
      if (from && from != widget_)
        at = from->mapTo(&widget(), at);
      if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && DragMode == 1) {
        // dmAutomatic: the press begins a drag, which starts once the mouse moves.
        beginAutoDrag(*this, me->globalPosition().toPoint());
        return false;
      }
      std::vector<pse::Value> args;
      // A move names no button: its handler gets shift, x and y, while press and release get the
      // button in front.
      if (e->type() != QEvent::MouseMove)
        args.push_back(pse::Value::Int(mouseButton(me->button())));
      args.push_back(pse::Value::Int(shiftState(me)));
      args.push_back(pse::Value::Int(at.x()));
      args.push_back(pse::Value::Int(at.y()));
      const ScriptEvent& ev = e->type() == QEvent::MouseButtonPress     ? OnMouseDown
                              : e->type() == QEvent::MouseButtonRelease ? OnMouseUp
                                                                        : OnMouseMove;
      ev.fire(this, args);
      return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* ke = static_cast<QKeyEvent*>(e);
      // The handler receives the key as a variable and can change it; the test below reads it
      // back.
      pse::Value key[] = {pse::Value::Int(virtualKey(ke->key())), pse::Value::Int(shiftState(ke))};
      (e->type() == QEvent::KeyPress ? OnKeyDown : OnKeyUp).fire(this, key);
      // A handler that sets the key to 0 swallows the event. The second half keeps a key without a
      // code, which was 0 from the start, from being swallowed by mistake.
      if (key[0].i == 0 && virtualKey(ke->key()) != 0)
        return true;
      // Keys that produce no text, such as arrows, or more than one UTF-16 unit raise no
      // OnKeyPress.
      if (e->type() == QEvent::KeyPress && OnKeyPress.assigned() && ke->text().size() == 1) {
        pse::Value ch = pse::Value::Int(ke->text().at(0).unicode());
        OnKeyPress.fire(this, ch);
        // Setting the character to 0 swallows the key here as well.
        if (ch.i == 0)
          return true;
      }
      return false;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Enter and exit events exist on TWinControl alone.
      if (auto* win = dynamic_cast<TWinControl*>(this))
        (e->type() == QEvent::FocusIn ? win->OnEnter : win->OnExit).fire(this);
      return false;
    case QEvent::Resize:
      // Also the user's resizing of a form and Qt's of a page or a group box's inside.
      if (auto* win = dynamic_cast<TWinControl*>(this))
        win->AlignControls();
      return false;
    case QEvent::ContextMenu:
      // Without a menu of its own (or with AutoPopup off) the click goes on: the widget's own menu or the
      // parent's.
      return popupOwnMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
    default:
      return false;
  }
}

// Constructors call this once the widget exists. It ties the two together: the property for
// controlAt, the relays for input, and the font.
void TControl::setWidget(QWidget* w) {
  widget_ = w;
  w->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  new InputRelay(w, this, false);
  if (auto* area = dynamic_cast<QAbstractScrollArea*>(w))
    new InputRelay(area->viewport(), this, true);
  // The font reads as the widget shows it until the script or the form file sets it.
  font_->nativeChange.f = nullptr;
  const QFont f = w->font();
  font_->SetName(fromQ(f.family()));
  // A font sized in pixels has no point size, and the TFont keeps its own.
  if (f.pointSize() > 0)
    font_->SetSize(f.pointSize());
  font_->SetStyle((f.bold() ? 1 << fsBold : 0) | (f.italic() ? 1 << fsItalic : 0) |
                  (f.underline() ? 1 << fsUnderline : 0) | (f.strikeOut() ? 1 << fsStrikeOut : 0));
  font_->SetColor(clWindowText);
  // Connected last: while the values above were copied, applyFont would have cleared ParentFont
  // and fixed the widget's font and colours.
  font_->nativeChange.f = [this] { applyFont(); };
}

// Runs on changes of font_ once setWidget has connected it. From then on the control no longer
// counts as using its parent's font.
void TControl::applyFont() {
  if (!widget_)
    return;
  ParentFont = false;
  widget_->setFont(font_->qfont());
  QPalette pal = widget_->palette();
  const QColor c = toQColor(font_->Color());
  // Labels, edits and buttons take their text colour from different palette roles, so the three
  // are set together.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(role, c);
  widget_->setPalette(pal);
}

void TControl::SetFont(TFont* v) {
  if (v)
    font_->Assign(v);
}

void TControl::SetColor(std::int32_t v) {
  color_ = v;
  ParentColor = false;
  QWidget& w = widget();
  QPalette pal = w.palette();
  const QColor c = toQColor(v);
  // Three roles again, because windows, input fields and buttons paint their background from
  // different ones.
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
    pal.setColor(role, c);
  w.setPalette(pal);
  // Qt lets a child widget show its parent's background unless it is told to fill its own; a
  // window fills it anyway.
  if (!w.isWindow())
    w.setAutoFillBackground(true);
}

// The one way to the widget for code that needs it to exist. It is missing when Qt deleted it
// along with its parent's; the script then gets an error it can handle.
QWidget& TControl::widget() const {
  if (!widget_)
    throw pse::NativeException("Exception", "Control '" + pse::utf16ToUtf8(Name()) + "' has no window");
  return *widget_;
}

std::int32_t TControl::Left() const {
  return widget().x();
}
// Moves the widget, then lets the layout have its say: an aligned control is put back at its edge,
// perhaps in a new order among its neighbours.
void TControl::SetLeft(std::int32_t v) {
  widget().move(v, widget().y());
  requestAlign();
}
std::int32_t TControl::Top() const {
  return widget().y();
}
void TControl::SetTop(std::int32_t v) {
  widget().move(widget().x(), v);
  requestAlign();
}
std::int32_t TControl::Width() const {
  return widget().width();
}
// A negative width counts as 0.
void TControl::SetWidth(std::int32_t v) {
  widget().resize(std::max(0, v), widget().height());
  requestAlign();
}
std::int32_t TControl::Height() const {
  return widget().height();
}
void TControl::SetHeight(std::int32_t v) {
  widget().resize(widget().width(), std::max(0, v));
  requestAlign();
}
void TControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  // QRect keeps its right and bottom edges (left + width - 1) in an int: a script's extreme values are
  // brought just inside that range instead of overflowing it.
  auto fit = [](std::int32_t& pos, std::int32_t& size) {
    // With a size of 0 the far edge is pos - 1, so the smallest int has to be left out.
    pos = std::max(pos, std::numeric_limits<std::int32_t>::min() + 1);
    // For a position of 2147483600 and a size of 1000, the limit is 47 and the far edge
    // 2147483646. The limit is worked out in 64 bits because subtracting a negative position would
    // overflow 32.
    size = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(size, 0, std::int64_t{std::numeric_limits<std::int32_t>::max()} - pos));
  };
  fit(left, width);
  fit(top, height);
  widget().setGeometry(left, top, width, height);
  requestAlign();
}
void TControl::SetVisible(bool v) {
  // Kept even if nothing can be shown yet; SetParent applies it later.
  visible_ = v;
  // A control shows with its parent; without one there is nothing to show it on.
  if (widget().isWindow() || parent_)
    widget().setVisible(v);
  // Hidden controls take no space, so the neighbours have to move.
  if (parent_ && align_ != alNone)
    parent_->AlignControls(this);
}
bool TControl::Enabled() const {
  return widget().isEnabled();
}
void TControl::SetEnabled(bool v) {
  widget().setEnabled(v);
}
// Keeps three things in step: the parents' lists, parent_ and Qt's widget tree. A nil parent takes
// the control out of its form.
void TControl::SetParent(TWinControl* parent) {
  if (parent == this)
    throw pse::NativeException("EInvalidOperation", "A control cannot be its own parent");
  // Climbs from the new parent; meeting this control on the way would close a circle, and loops
  // over Parent() would not end.
  for (TControl* p = parent; p; p = p->Parent())
    if (p == this)
      throw pse::NativeException("EInvalidOperation", "A control cannot be the parent of its own parent");
  TWinControl* old = parent_;
  // Taken out even when the parent stays the same, so the control is not listed twice; it then
  // moves to the end of the list.
  if (parent_)
    std::erase(parent_->controls_, this);
  parent_ = parent;
  // Qt's setParent moves a widget to (0, 0) and hides it, so the position is saved here and the
  // visibility set again below.
  QPoint at = widget().pos();
  widget().setParent(parent ? &parent->clientWidget() : nullptr);
  widget().move(at);
  if (parent) {
    parent->controls_.push_back(this);
    widget().setVisible(visible_);
  }
  if (align_ != alNone) {
    // The old parent closes the gap before the new one makes room; with the parent unchanged, one
    // layout is enough.
    if (old && old != parent)
      old->AlignControls();
    if (parent)
      parent->AlignControls(this);
  }
}

void TControl::SetAlign(std::int32_t v) {
  if (v == align_)
    return;
  // Both flags describe the old alignment and must be read before align_ changes.
  const bool wasVertical = align_ == alTop || align_ == alBottom;
  const bool wasHorizontal = align_ == alLeft || align_ == alRight;
  align_ = v;
  // A bar turned on its side: the height it had across becomes its width, and the other way round.
  if ((wasVertical && (v == alLeft || v == alRight)) || (wasHorizontal && (v == alTop || v == alBottom)))
    widget().resize(widget().height(), widget().width());
  // Also when v is alNone: the others then fill the space this control gives up.
  if (parent_)
    parent_->AlignControls(this);
}

// A change of size matters in two directions: to the neighbours around the control and to the
// children inside it.
void TControl::requestAlign() {
  if (parent_ && align_ != alNone)
    parent_->AlignControls(this);
  if (auto* win = dynamic_cast<TWinControl*>(this))
    win->AlignControls();
}
std::u16string TControl::Hint() const {
  return hint_;
}
void TControl::SetHint(const std::u16string& v) {
  // Hint() returns this text, not the converted tooltip.
  hint_ = v;
  // A tooltip that looks like markup is shown as markup; a hint is the script's plain text.
  const QString tip = toQ(v);
  widget().setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap) : tip);
}
void TControl::BringToFront() {
  widget().raise();
}
void TControl::SendToBack() {
  widget().lower();
}
void TControl::Repaint() {
  widget().repaint();
}
void TControl::Update() {
  // The window's pending repaint requests, which the event loop would handle later.
  QCoreApplication::sendPostedEvents(widget().window(), QEvent::UpdateRequest);
}
std::int32_t TWinControl::Handle() const {
  return static_cast<std::int32_t>(WindowHandleOf(&widget()));
}
std::u16string TControl::caption() const {
  return fromQ(widget().windowTitle());
}
void TControl::setCaption(const std::u16string& v) {
  widget().setWindowTitle(toQ(v));
}

// Names must come in upper case, as the comparison is exact. False means the property is unknown;
// derived classes test their own names first and pass the rest on to here.
bool TControl::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "LEFT")
    SetLeft(formInt(v));
  else if (n == "TOP")
    SetTop(formInt(v));
  else if (n == "WIDTH")
    SetWidth(formInt(v));
  else if (n == "HEIGHT")
    SetHeight(formInt(v));
  else if (n == "CLIENTWIDTH")
    SetClientWidth(formInt(v));
  else if (n == "CLIENTHEIGHT")
    SetClientHeight(formInt(v));
  else if (n == "VISIBLE")
    SetVisible(formBool(v));
  else if (n == "ENABLED")
    SetEnabled(formBool(v));
  else if (n == "CAPTION")
    SetCaption(formText(v));
  else if (n == "HINT")
    SetHint(formText(v));
  else if (n == "SHOWHINT")
    ShowHint = formBool(v);
  else if (n == "TAG")
    SetTag(formInt(v));
  else if (n == "COLOR")
    SetColor(formColor(v));
  else if (n == "PARENTFONT")
    ParentFont = formBool(v);
  else if (n == "PARENTCOLOR")
    ParentColor = formBool(v);
  else if (n == "PARENTSHOWHINT")
    ParentShowHint = formBool(v);
  else if (n == "DRAGCURSOR")
    DragCursor = formInt(v);
  else if (n == "DRAGMODE")
    DragMode = formEnum(v, {"dmManual", "dmAutomatic"});
  else if (n == "ALIGN")
    SetAlign(formEnum(v, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}));
  else if (n == "FONT.CHARSET") {
  }  // one character set here
  else if (n == "FONT.COLOR")
    font_->SetColor(formColor(v));
  else if (n == "FONT.HEIGHT")
    font_->SetHeight(formInt(v));
  else if (n == "FONT.SIZE")
    font_->SetSize(formInt(v));
  else if (n == "FONT.NAME")
    font_->SetName(formText(v));
  else if (n == "FONT.PITCH")
    font_->SetPitch(formEnum(v, {"fpDefault", "fpVariable", "fpFixed"}));
  else if (n == "FONT.STYLE") {
    // The set becomes one bit per style: fsBold and fsUnderline give 1 + 4 = 5. The list must keep
    // the order of the style bits used in setWidget.
    std::int32_t style = 0;
    for (const std::string& e : v.set)
      style |= 1 << formEnum(forms::FormValue{.kind = forms::FormValue::Kind::Identifier, .text = e},
                             {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
    font_->SetStyle(style);
  } else
    return false;
  return true;
}

// Finds the event for an upper-case name. Derived classes look in their own events first and end
// here.
ScriptEvent* TControl::event(const std::string& n) {
  if (auto* win = dynamic_cast<TWinControl*>(this))
    if (ScriptEvent* e = namedEvent(n, {{"ONENTER", &win->OnEnter}, {"ONEXIT", &win->OnExit}}))
      return e;
  return namedEvent(n, {{"ONCLICK", &OnClick},
                        {"ONDBLCLICK", &OnDblClick},
                        {"ONMOUSEDOWN", &OnMouseDown},
                        {"ONMOUSEUP", &OnMouseUp},
                        {"ONMOUSEMOVE", &OnMouseMove},
                        {"ONKEYDOWN", &OnKeyDown},
                        {"ONKEYUP", &OnKeyUp},
                        {"ONKEYPRESS", &OnKeyPress},
                        {"ONDRAGDROP", &OnDragDrop},
                        {"ONDRAGOVER", &OnDragOver},
                        {"ONENDDRAG", &OnEndDrag},
                        {"ONSTARTDRAG", &OnStartDrag}});
}

// ---- TWinControl and the two kinds of custom controls

TWinControl::~TWinControl() {
  // Children this control does not own stay, without a parent (their widgets go with this one's).
  for (TControl* c : std::vector<TControl*>(controls_))
    c->parent_ = nullptr;
}

TControl* TWinControl::Controls(int index) const {
  checkIndex(index, ControlCount());
  return controls_[static_cast<size_t>(index)];
}
bool TWinControl::Focused() const {
  return widget().hasFocus();
}
void TWinControl::SetFocus() {
  widget().setFocus();
}
// Qt calls a widget visible when its parents are shown too, so a control on a hidden form cannot
// take the focus.
bool TWinControl::CanFocus() const {
  return widget().isEnabled() && widget().isVisible();
}

QRect TWinControl::alignRect() const {
  return clientWidget().contentsRect();
}

// Places the aligned children along the edges of the free rectangle, which shrinks after each one.
// changed, if given, is the control that caused the call. Without a widget, or while alignment is
// disabled, nothing happens; EnableAlign makes up for the latter.
void TWinControl::AlignControls(TControl* changed) {
  if (alignDisabled() > 0 || !hasWidget())
    return;
  const QRect area = alignRect();
  // right and bottom lie one past the area, so differences are plain sizes.
  int left = area.left(), top = area.top(), right = left + area.width(), bottom = top + area.height();
  // Which of two controls of one kind comes first: the one nearer the edge it is aligned to. A tie keeps the
  // order of the list (the changed control, then the order the parent got them); at the bottom and right the
  // later one goes nearer the edge.
  auto before = [](const QWidget& a, const QWidget& b, std::int32_t kind) {
    switch (kind) {
      case alTop:
        return a.y() < b.y();
      case alBottom:
        return a.y() + a.height() >= b.y() + b.height();
      case alLeft:
        return a.x() < b.x();
      case alRight:
        return a.x() + a.width() >= b.x() + b.width();
      default:
        return false;
    }
  };
  std::vector<TControl*> list;
  // The order of kinds decides who gets the corners: top and bottom bars take the full width, side
  // bars the height left over, and alClient the rest. In 200 x 100, a top bar 20 high and a left
  // bar 50 wide leave the client 150 x 80 at (50, 20).
  for (std::int32_t kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    list.clear();
    auto takes = [kind](const TControl* c) { return c->align_ == kind && c->visible_ && c->hasWidget(); };
    // Put in first, so that it wins a tie at the top or left against a control that already stands
    // there.
    if (changed && changed->parent_ == this && takes(changed))
      list.push_back(changed);
    for (TControl* c : controls_) {
      if (c == changed || !takes(c))
        continue;
      auto at = std::find_if(list.begin(), list.end(),
                             [&](const TControl* o) { return before(*c->widget_, *o->widget_, kind); });
      // Inserted ahead of the first control it precedes, which keeps the list sorted. For
      // alClient, before() is false throughout, so the list order stays.
      list.insert(at, c);
    }
    for (TControl* c : list) {
      QWidget& w = *c->widget_;
      // Across the space left; when none is left the control keeps its own size.
      const int width = kind == alLeft || kind == alRight || right < left ? w.width() : right - left;
      const int height = kind == alTop || kind == alBottom || bottom < top ? w.height() : bottom - top;
      int x = left, y = top;
      switch (kind) {
        case alTop:
          top += height;
          break;
        case alBottom:
          bottom -= height;
          y = bottom;
          break;
        case alLeft:
          left += width;
          break;
        case alRight:
          right -= width;
          x = right;
          break;
        default:
          break;
      }
      // The widget may refuse the size, so the space is corrected by what it really took. A top
      // bar asked for 20 with a minimum of 30 first moves top by 20, then by another 10.
      w.setGeometry(x, y, width, height);
      // A widget held to a minimum or maximum size leaves the rest its true size.
      if (kind == alTop)
        top -= height - w.height();
      else if (kind == alBottom)
        bottom += height - w.height();
      else if (kind == alLeft)
        left -= width - w.width();
      else if (kind == alRight)
        right += width - w.width();
      // A hidden widget hears of its new size only once it is shown; its own children follow now.
      if (auto* win = dynamic_cast<TWinControl*>(c))
        win->AlignControls();
    }
  }
}

// Calls nest, and the count holds for the forms of every script.
void TWinControl::DisableAlign() {
  ++alignDisabled();
}

void TWinControl::EnableAlign() {
  // The call that brings the count from 1 to 0 does the layout; a surplus call changes nothing.
  if (alignDisabled() > 0 && --alignDisabled() == 0)
    RealignForms();
}

void TWinControl::RealignForms() {
  // A parent is laid out before its children, whose space depends on its new size. Copies of the
  // lists are walked, so a change to a list does not upset the loop.
  std::function<void(TWinControl&)> down = [&](TWinControl& w) {
    w.AlignControls();
    for (TControl* c : std::vector<TControl*>(w.controls_))
      if (auto* win = dynamic_cast<TWinControl*>(c))
        down(*win);
  };
  for (TForm* f : std::vector<TForm*>(liveForms().begin(), liveForms().end()))
    down(*f);
}

TGraphicControl::TGraphicControl(pse::TComponent* owner, QWidget* w) : TControl(owner) {
  // A derived class may bring its own widget; otherwise an empty one is made. ~TControl deletes
  // it.
  setWidget(w ? w : new QWidget);
}
TCustomControl::TCustomControl(pse::TComponent* owner, QWidget* w) : TWinControl(owner) {
  setWidget(w ? w : new QWidget);
}

// ---- TForm

TForm::TForm(pse::TComponent* owner) : TWinControl(owner), dialog_(new FormDialog(this)) {
  // A form stays hidden until it is shown, unlike other controls, which appear with their parent.
  visible_ = false;
  dialog_->resize(300, 300);
  setWidget(dialog_);
  liveForms().insert(this);
  // WM_CLOSE closes the form as Close does, with its events.
  SetWindowMessageHandler(dialog_, [this](std::uint32_t message, std::int64_t, std::int64_t) {
    if (message != kWmClose)
      return std::optional<std::int64_t>();
    Close();
    return std::optional<std::int64_t>(0);
  });
}

TForm::~TForm() {
  liveForms().erase(this);
  // The form is being freed while shown modally. ShowModal wakes up, finds alive_ expired and
  // touches the form no more.
  if (loop_)
    loop_->quit();
}

// quit merely asks: each ShowModal returns from its loop in turn, the innermost first, and decides
// for itself whether to go on.
void TForm::EndAllModalLoops() {
  for (QEventLoop* l : modalLoops())
    l->quit();
}

void TForm::CloseFormsOf(const pse::Exec& exec) {
  for (TForm* f : std::vector<TForm*>(liveForms().begin(), liveForms().end())) {
    // exec_ is a weak reference, so a form whose script engine is already gone is passed over.
    auto e = f->exec_.lock();
    if (e && *e == &exec)
      f->abort();
  }
}

// Closes without asking the script: a modal form through its loop, another by hiding it. The flag
// tells ShowModal to skip the close query.
void TForm::abort() {
  aborted_ = true;
  if (loop_)
    loop_->quit();
  else
    Hide();
}

// A Qt widget's size leaves out the window frame, so it is the client size already.
std::int32_t TForm::ClientWidth() const {
  return widget().width();
}
void TForm::SetClientWidth(std::int32_t v) {
  SetWidth(v);
}
std::int32_t TForm::ClientHeight() const {
  return widget().height();
}
void TForm::SetClientHeight(std::int32_t v) {
  SetHeight(v);
}

void TForm::placeForShow() {
  // poScreenCenter, poDesktopCenter: the screen; poMainFormCenter, poOwnerFormCenter: the window in front.
  if (Position < 4)
    return;
  QWidget& w = widget();
  // Without an active window, or when that is this form itself, the screen is used instead.
  QWidget* over = Position >= 6 ? QApplication::activeWindow() : nullptr;
  QRect area =
      over && over != &w ? over->frameGeometry() : (w.screen() ? w.screen()->availableGeometry() : QRect());
  if (area.isValid())
    w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
}

// A value other than 0 ends the modal wait, but not yet the form: ShowModal still runs the close
// query. Outside a modal loop the value is just stored.
void TForm::SetModalResult(std::int32_t v) {
  modalResult_ = v;
  if (v != 0 && loop_)
    loop_->quit();
}

// Starts as true, so a form without a handler may close; the handler can set it to false.
bool TForm::CloseQuery() {
  pse::Value can = pse::Value::Bool(true);
  OnCloseQuery.fire(this, can);
  return can.i != 0;
}

std::int32_t TForm::doClose() {
  // What happens if the handler leaves the action alone: the form is hidden, not freed.
  pse::Value action = pse::Value::Int(caHide);
  OnClose.fire(this, action);
  return static_cast<std::int32_t>(action.i);
}

void TForm::release() {
  if (hostHeld_)
    return;
  // Later, from the event loop: the handler that closed the form may still use it. The dialog is the
  // context, so a form the script frees first is not freed twice.
  QTimer::singleShot(0, dialog_, [this] { delete this; });
}

// A modal form just gets a result here, because ShowModal runs the query and OnClose itself;
// asking here too would ask twice. Otherwise the query may stop the close, and then OnClose picks
// what happens.
void TForm::Close() {
  if (loop_) {
    SetModalResult(2);
    return;
  }
  if (!CloseQuery())
    return;
  std::int32_t action = doClose();
  if (action == caNone)
    return;
  if (action == caMinimize) {
    widget().showMinimized();
    return;
  }
  // Hidden at once, while freeing waits for the event loop.
  Hide();
  if (action == caFree)
    release();
}

std::int32_t TForm::WindowState() const {
  // Tested first, because a maximised window that was then minimised has both states and should
  // read as 1.
  if (widget().isMinimized())
    return 1;
  if (widget().isMaximized())
    return 2;
  return 0;
}
void SetUnattendedModalLimit(int milliseconds) {
  unattendedModalLimit() = milliseconds;
}

void TForm::SetActiveControl(TControl* c) {
  activeControl_ = c;
  activeAlive_ = c ? &c->widget() : nullptr;
}
void TForm::SetWindowState(std::int32_t v) {
  widget().setWindowState(v == 1 ? Qt::WindowMinimized : v == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

// Shows the form and waits in an event loop of its own until a result is set, an error is pending,
// the form is aborted or the script frees it. Returns the modal result; an error from a handler is
// raised here. After anything that runs script code the form may be gone, which is what alive is
// for.
std::int32_t TForm::ShowModal() {
  if (loop_)
    throw pse::NativeException("EInvalidOperation", "Cannot make a visible window modal");
  // Clears what the last showing left; an old result would end this one at once.
  modalResult_ = 0;
  aborted_ = false;
  // Set before the window is shown, since Qt applies a change of modality only at the next show.
  widget().setWindowModality(Qt::ApplicationModal);
  placeForShow();
  SetVisible(true);
  QEventLoop loop;
  // Set before OnShow fires, so a Close or a button's Click in that handler already counts as
  // modal.
  loop_ = &loop;
  modalLoops().insert(&loop);
  std::weak_ptr<int> alive = alive_;
  // Tidies up however ShowModal is left, exceptions included. The loop leaves the set first, which
  // needs no form; the rest is skipped if the form has been freed.
  struct LoopGuard {
    TForm* form;
    QEventLoop* loop;
    std::weak_ptr<int>& alive;
    ~LoopGuard() {
      modalLoops().erase(loop);
      if (alive.expired())
        return;
      form->loop_ = nullptr;
      form->SetVisible(false);
    }
  } guard{this, &loop, alive};
  OnShow.fire(this);
  // An unattended run waits for no user: a form its own script does not close in time is cancelled, as the
  // quit path ends it (no close query that could keep it open).
  QTimer unattendedLimit;
  if (UnattendedRun()) {
    unattendedLimit.setSingleShot(true);
    // The loop is the context object, so the connection ends with this showing.
    QObject::connect(&unattendedLimit, &QTimer::timeout, &loop, [this, alive, &loop] {
      if (alive.expired() || modalResult_ != 0)
        return;
      std::fprintf(stderr, "%s: cancelled after %d ms (unattended run)\n",
                   widget().windowTitle().toLocal8Bit().constData(), unattendedModalLimit());
      modalResult_ = mrCancel;
      aborted_ = true;
      loop.quit();
    });
    unattendedLimit.start(unattendedModalLimit());
  }
  std::int32_t action = caHide;
  for (;;) {
    // The conditions are tested before exec because a quit sent before the loop runs is lost, as
    // when OnShow sets the result. They are tested again after it because a loop may be ended for
    // another form's sake. alive comes first: the others read the form.
    while (!alive.expired() && modalResult_ == 0 && !pendingError() && !aborted_)
      loop.exec();
    if (alive.expired())
      throw pse::NativeException("EInvalidOperation", "The form was freed while it was shown modally");
    if (pendingError() || aborted_)
      break;
    // As the platform closes a modal form: the query may refuse, and caNone keeps it open.
    action = CloseQuery() ? doClose() : caNone;
    if (action != caNone)
      break;
    // The close was refused. Without the reset the wait above would end at once and ask again.
    modalResult_ = 0;
  }
  if (pendingError()) {
    std::exception_ptr e = pendingError();
    // Cleared before it is raised. If the calling script handles the error, the outer modal forms
    // whose loops were also ended go on waiting; if not, fromQt stores it again for the next one
    // out.
    pendingError() = nullptr;
    std::rethrow_exception(e);
  }
  // An aborted form returns a result already set, else 2, the value Close uses.
  if (aborted_)
    return modalResult_ != 0 ? modalResult_ : 2;
  // release works later from the event loop, so modalResult_ can still be read below.
  if (action == caFree)
    release();
  return modalResult_;
}

std::u16string TForm::caption() const {
  return fromQ(dialog_->windowTitle());
}
void TForm::setCaption(const std::u16string& v) {
  dialog_->setWindowTitle(toQ(v));
}

bool TForm::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "BORDERSTYLE")
    BorderStyle =
        formEnum(v, {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
  else if (n == "POSITION")
    Position = formEnum(v, {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                            "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"});
  else if (n == "KEYPREVIEW")
    KeyPreview = formBool(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

void TForm::painted(QPainter& p) {
  // Without a handler the surface gets no function and shows again what the script drew earlier.
  surface_.paint(widget(), p,
                 OnPaint.assigned() ? std::function<void()>([this] { OnPaint.fire(this); }) : nullptr);
}

ScriptEvent* TForm::event(const std::string& n) {
  // Member pointers keep one table for all forms; the lookup applies them to this one.
  static const std::pair<const char*, ScriptEvent TForm::*> kEvents[] = {
      {"ONSHOW", &TForm::OnShow},         {"ONHIDE", &TForm::OnHide},
      {"ONCREATE", &TForm::OnCreate},     {"ONDESTROY", &TForm::OnDestroy},
      {"ONACTIVATE", &TForm::OnActivate}, {"ONRESIZE", &TForm::OnResize},
      {"ONCLOSE", &TForm::OnClose},       {"ONCLOSEQUERY", &TForm::OnCloseQuery},
      {"ONPAINT", &TForm::OnPaint},
  };
  for (const auto& [name, member] : kEvents)
    if (n == name)
      return &(this->*member);
  return TWinControl::event(n);
}

// ---- TButton

TButton::TButton(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QPushButton;
  // In a dialog Qt makes push buttons auto-default, and Enter could then press one the script
  // never chose as Default.
  b->setAutoDefault(false);
  b->resize(75, 25);
  setWidget(b);
  QObject::connect(b, &QPushButton::clicked, b, [this] { fromQt([this] { Click(); }); });
}

// The result goes to the nearest form around the button before OnClick runs. The form does not
// close in between: the loop looks at the result after the handler returns, so OnClick can still
// set it back to 0.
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

bool TButton::Default() const {
  return static_cast<QPushButton&>(widget()).isDefault();
}
void TButton::SetDefault(bool v) {
  static_cast<QPushButton&>(widget()).setDefault(v);
}

std::u16string TButton::caption() const {
  return fromQ(static_cast<QPushButton&>(widget()).text());
}
void TButton::setCaption(const std::u16string& v) {
  static_cast<QPushButton&>(widget()).setText(toQ(v));
}

bool TButton::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "MODALRESULT")
    ModalResult = formInt(v);
  else if (n == "DEFAULT")
    SetDefault(formBool(v));
  else if (n == "CANCEL")
    Cancel = formBool(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// ---- TLabel

TLabel::TLabel(pse::TComponent* owner) : TGraphicControl(owner, new QLabel) {
  static_cast<QLabel&>(widget()).setTextFormat(Qt::PlainText);  // a caption is text, never markup
}
std::u16string TLabel::caption() const {
  return fromQ(static_cast<QLabel&>(widget()).text());
}
void TLabel::setCaption(const std::u16string& v) {
  auto& l = static_cast<QLabel&>(widget());
  l.setText(toQ(v));
  // After the text is set, since the size is measured from it.
  if (AutoSize)
    l.adjustSize();
}
bool TLabel::WordWrap() const {
  return static_cast<QLabel&>(widget()).wordWrap();
}
void TLabel::SetWordWrap(bool v) {
  static_cast<QLabel&>(widget()).setWordWrap(v);
}
// 1 is right and 2 is centre, the order of names used in setFormProperty below.
void TLabel::SetAlignment(std::int32_t v) {
  alignment_ = v;
  static_cast<QLabel&>(widget()).setAlignment(v == 1   ? Qt::AlignRight
                                              : v == 2 ? Qt::AlignHCenter
                                                       : Qt::AlignLeft);
}
bool TLabel::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "AUTOSIZE")
    AutoSize = formBool(v);
  else if (n == "WORDWRAP")
    SetWordWrap(formBool(v));
  else if (n == "ALIGNMENT")
    SetAlignment(formEnum(v, {"taLeftJustify", "taRightJustify", "taCenter"}));
  else
    return TGraphicControl::setFormProperty(n, v);
  return true;
}

// ---- TEdit

TEdit::TEdit(pse::TComponent* owner) : TWinControl(owner) {
  auto* e = new QLineEdit;
  e->resize(121, 21);
  setWidget(e);
  // textEdited reports the user's typing but not setText, so SetText can fire OnChange itself
  // without doubling it.
  QObject::connect(e, &QLineEdit::textEdited, e, [this] { fromQt([this] { OnChange.fire(this); }); });
}
namespace {
// The cast holds because the constructor gives each TEdit a QLineEdit; widget() raises an error if
// it is gone.
QLineEdit& lineEdit(const TEdit& e) {
  return static_cast<QLineEdit&>(e.widget());
}
}  // namespace
std::u16string TEdit::Text() const {
  return fromQ(lineEdit(*this).text());
}
void TEdit::SetText(const std::u16string& v) {
  auto& e = lineEdit(*this);
  // The same text again is no change and fires no event, which also stops a handler that sets the
  // text it already has from calling itself forever.
  if (e.text() == toQ(v))
    return;
  e.setText(toQ(v));
  OnChange.fire(this);
}
bool TEdit::ReadOnly() const {
  return lineEdit(*this).isReadOnly();
}
void TEdit::SetReadOnly(bool v) {
  lineEdit(*this).setReadOnly(v);
}
std::int32_t TEdit::MaxLength() const {
  int m = lineEdit(*this).maxLength();
  // 32767 is QLineEdit's own default; scripts see it as 0, for no limit. SetMaxLength translates
  // the other way.
  return m == 32767 ? 0 : m;
}
void TEdit::SetMaxLength(std::int32_t v) {
  lineEdit(*this).setMaxLength(v <= 0 ? 32767 : v);
}
void TEdit::SetPasswordChar(char16_t c) {
  // Which character it is does not affect the display: anything but 0 turns on Qt's password mode.
  passwordChar_ = c;
  lineEdit(*this).setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}
std::int32_t TEdit::SelStart() const {
  auto& e = lineEdit(*this);
  // Without a selection the cursor marks the start.
  return e.hasSelectedText() ? e.selectionStart() : e.cursorPosition();
}
void TEdit::SetSelStart(std::int32_t v) {
  lineEdit(*this).setCursorPosition(v);
}
std::int32_t TEdit::SelLength() const {
  return lineEdit(*this).selectionLength();
}
void TEdit::SetSelLength(std::int32_t v) {
  auto& e = lineEdit(*this);
  // The selection begins at the cursor, so a script sets SelStart first and SelLength after it.
  e.setSelection(e.cursorPosition(), v);
}
std::u16string TEdit::SelText() const {
  return fromQ(lineEdit(*this).selectedText());
}
void TEdit::SetSelText(const std::u16string& v) {
  lineEdit(*this).insert(toQ(v));
  OnChange.fire(this);
}
bool TEdit::Modified() const {
  return lineEdit(*this).isModified();
}
void TEdit::SetModified(bool v) {
  lineEdit(*this).setModified(v);
}
void TEdit::SelectAll() {
  lineEdit(*this).selectAll();
}
// TEXT goes straight to the widget instead of through SetText, so loading a form fires no
// OnChange.
bool TEdit::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "TEXT")
    lineEdit(*this).setText(toQ(formText(v)));
  else if (n == "READONLY")
    SetReadOnly(formBool(v));
  else if (n == "MAXLENGTH")
    SetMaxLength(formInt(v));
  else if (n == "PASSWORDCHAR")
    SetPasswordChar(formText(v).empty() ? 0 : formText(v)[0]);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
ScriptEvent* TEdit::event(const std::string& n) {
  return n == "ONCHANGE" ? &OnChange : TWinControl::event(n);
}

// ---- TTimer

TTimer::TTimer(pse::TComponent* owner) : pse::TComponent(owner), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                   [this] { fromQt([this] { OnTimer.fire(this); }); });
  // Applies the initial values, so a timer enabled by default runs without a further call.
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
// Stops before starting, so a change to either property begins a full new interval. An interval of
// 0 or less keeps the timer off; a QTimer started with 0 would fire on every pass of the event
// loop.
void TTimer::update() {
  timer_->stop();
  if (enabled_ && interval_ > 0)
    timer_->start(interval_);
}

}  // namespace hx::scriptgui
