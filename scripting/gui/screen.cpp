/*
 * Answers a script's questions about monitors, desktop areas, system fonts, the cursor, input
 * methods and focus by asking Qt at the time of the call, apart from the font family list, which
 * is kept. Monitor objects are kept in step with Qt's screen list by position, so lookups sync
 * first and then index the monitors with a screen's index. Focus changes travel the other way:
 * Qt's signal fires the script's two events through fromQt. The second half makes this visible to
 * scripts in two tables, one of declarations for the compiler and one of native functions for the
 * run; their names must agree.
 */
#include "scripting/gui/screen.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/nothing.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

namespace {

// QRect's right() is left + width - 1, while a TRect's Right lies one past the last pixel, so the
// edges are computed from the size. A screen at 0 that is 1920 wide gives Right 1920, not 1919,
// and Right - Left is the true width.
TRect rectOf(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Numbers not in the list, -2 or 5 for example, show the arrow, so a value the table does not know
// still gives a visible cursor. Several numbers share one Qt shape.
Qt::CursorShape shapeOf(std::int32_t cursor) {
  switch (cursor) {
    case -1:
      return Qt::BlankCursor;
    case -3:
      return Qt::CrossCursor;
    case -4:
      return Qt::IBeamCursor;
    case -6:
      return Qt::SizeBDiagCursor;
    case -7:
      return Qt::SizeVerCursor;
    case -8:
      return Qt::SizeFDiagCursor;
    case -9:
      return Qt::SizeHorCursor;
    case -10:
      return Qt::UpArrowCursor;
    case -11:
    case -17:
      return Qt::WaitCursor;
    case -12:
    case -16:
      return Qt::DragMoveCursor;
    case -13:
    case -18:
      return Qt::ForbiddenCursor;
    case -14:
      return Qt::SplitHCursor;
    case -15:
      return Qt::SplitVCursor;
    case -19:
      return Qt::BusyCursor;
    case -20:
      return Qt::WhatsThisCursor;
    case -21:
      return Qt::PointingHandCursor;
    case -22:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

void setSystemFont(TFont& f, const QFont& q) {
  f.SetName(q.family().toStdU16String());
  // Qt reports -1 for a font whose size is set in pixels; the size the TFont already has is kept
  // then.
  if (q.pointSize() > 0)
    f.SetSize(q.pointSize());
  // Colour and style are reset too, so a font the script had changed comes back whole.
  f.SetColor(clWindowText);
  f.SetStyle(0);
}

}  // namespace

// Both sizes come from BoundsRect, whose right and bottom edges are exclusive, so no + 1 is
// needed.
std::int32_t TMonitor::Width() const {
  TRect r = BoundsRect();
  return r.Right - r.Left;
}
std::int32_t TMonitor::Height() const {
  TRect r = BoundsRect();
  return r.Bottom - r.Top;
}
// The QPointer turns null by itself when Qt deletes the screen, so a monitor a script still holds
// can be asked between two syncs.
TRect TMonitor::BoundsRect() const {
  return screen ? rectOf(screen->geometry()) : TRect{};
}
TRect TMonitor::WorkareaRect() const {
  return screen ? rectOf(screen->availableGeometry()) : TRect{};
}
// The first test matters when the application has no screen: a monitor without one would otherwise
// equal the null primary screen.
bool TMonitor::Primary() const {
  return screen && screen == QGuiApplication::primaryScreen();
}

TScreen::TScreen()
    : pse::TComponent(nullptr),
      hintFont_(std::make_unique<TFont>()),
      iconFont_(std::make_unique<TFont>()),
      menuFont_(std::make_unique<TFont>()) {
  // Writes into the three fonts, so it has to follow their creation above.
  ResetFonts();
  // Focus belongs to widgets, so the events need a QApplication; without one the object works but
  // does not report focus changes. The lambda may keep this because instance() never deletes the
  // object.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QApplication::focusChanged, app, [this](QWidget* from, QWidget* to) {
      if (from == to)
        return;
      // A script error cannot pass through Qt's event loop: the modal loops end and the error is raised
      // where the script waits.
      fromQt([&] {
        // The control's event comes before the form's. Going from an edit to a button of one
        // window fires just this one; going to another window, or from no focus at all, fires
        // both.
        OnActiveControlChange.fire(this);
        if ((from ? from->window() : nullptr) != (to ? to->window() : nullptr))
          OnActiveFormChange.fire(this);
      });
    });
  }
}

TScreen::~TScreen() = default;

// Refilled at each call, in the same list object: a script that kept the result of an earlier call
// sees the new content.
pse::TStrings* TScreen::Imes() {
  imes_.Clear();
  QStringList names;
  // The name is what remains between "lib" and the common ending:
  // "libibusplatforminputcontextplugin.so" has 36 characters, less 3 and 29 leaves the 4 of
  // "ibus".
  for (const QString& dir : QCoreApplication::libraryPaths())
    for (const QString& f :
         QDir(dir + "/platforminputcontexts").entryList({"lib*platforminputcontextplugin.so"}))
      names << f.mid(3, f.size() - 3 - static_cast<qsizetype>(qstrlen("platforminputcontextplugin.so")));
  // One plugin may lie in more than one library path.
  names.removeDuplicates();
  names.sort();
  for (const QString& n : names)
    imes_.Add(fromQ(n));
  return &imes_;
}

std::u16string TScreen::DefaultIme() const {
  return fromQ(qEnvironmentVariable("QT_IM_MODULE"));
}

// The first call should come after the QApplication exists, since the constructor connects to the
// focus signal once and does not try again.
TScreen& TScreen::instance() {
  // Lives as long as the process: scripts of later runs see the same object.
  static TScreen* s = new TScreen;
  return *s;
}

// Afterwards monitors_ has at least as many entries as Qt has screens, and entry i belongs to
// screen i. The callers below rely on this when they index monitors_ with a screen's index.
void TScreen::syncMonitors() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  // Monitor objects stay (scripts may hold them); a monitor whose screen went reads zeroes.
  while (monitors_.size() < static_cast<size_t>(screens.size()))
    monitors_.push_back(std::make_unique<TMonitor>());
  // Runs over the monitors, not the screens, so that the surplus ones are cleared: when two
  // screens become one, monitors_[1] stays but loses its screen.
  for (size_t i = 0; i < monitors_.size(); ++i) {
    monitors_[i]->MonitorNum = static_cast<std::int32_t>(i);
    monitors_[i]->screen =
        i < static_cast<size_t>(screens.size()) ? screens[static_cast<qsizetype>(i)] : nullptr;
  }
}

std::int32_t TScreen::MonitorCount() const {
  return static_cast<std::int32_t>(QGuiApplication::screens().size());
}

// The limit is the number of screens, not of monitor objects, so a monitor whose screen went
// cannot be reached by index, though it still exists.
TMonitor* TScreen::Monitors(std::int32_t index) {
  checkIndex(index, MonitorCount());
  syncMonitors();
  return monitors_[static_cast<size_t>(index)].get();
}

// The answer when no screen matched: nil for mdNull or without screens, else the primary monitor,
// whatever def says.
TMonitor* TScreen::fallback(std::int32_t def) {
  if (def == mdNull || MonitorCount() == 0)
    return nullptr;
  syncMonitors();
  // indexOf gives -1 when the primary screen is not in the list; the first monitor is taken then.
  const qsizetype primary = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
  return monitors_[static_cast<size_t>(std::max<qsizetype>(primary, 0))].get();
}

TMonitor* TScreen::MonitorFromPoint(TPoint p, std::int32_t def) {
  syncMonitors();
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (qsizetype i = 0; i < screens.size(); ++i)
    if (screens[i]->geometry().contains(p.X, p.Y))
      return monitors_[static_cast<size_t>(i)].get();
  // Off every screen: the one with the shortest distance is chosen. Squared distances order the
  // screens just as well, so no root is taken.
  if (def == mdNearest && !screens.isEmpty()) {
    qsizetype best = 0;
    // Below zero means that no screen has been measured yet. A later screen must be strictly
    // nearer, so a tie keeps the earlier one.
    long long bestDist = -1;
    for (qsizetype i = 0; i < screens.size(); ++i) {
      const QRect g = screens[i]->geometry();
      // Zero while the point is within the screen's span, else the gap to the nearer edge. For a
      // screen from 0 to 1919 and X = 2000 it is max(-2000, 0, 81) = 81. The squares are taken in
      // 64 bits because a gap of 50000 would already overflow 32.
      const long long dx = std::max({g.left() - p.X, 0, p.X - g.right()});
      const long long dy = std::max({g.top() - p.Y, 0, p.Y - g.bottom()});
      if (bestDist < 0 || dx * dx + dy * dy < bestDist) {
        bestDist = dx * dx + dy * dy;
        best = i;
      }
    }
    return monitors_[static_cast<size_t>(best)].get();
  }
  return fallback(def);
}

// Picks the screen that shares the largest area with the rectangle; equal areas keep the earlier
// screen.
TMonitor* TScreen::MonitorFromRect(const TRect& r, std::int32_t def) {
  syncMonitors();
  // The reverse of rectOf: a TRect's exclusive edges become QRect's inclusive ones.
  const QRect want(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
  const QList<QScreen*> screens = QGuiApplication::screens();
  qsizetype best = -1;
  long long bestArea = 0;
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const QRect common = screens[i]->geometry().intersected(want);
    const long long area = static_cast<long long>(common.width()) * common.height();
    if (!common.isEmpty() && area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  if (best >= 0)
    return monitors_[static_cast<size_t>(best)].get();
  // No shared area, as with a rectangle of no width or one off the screens: its centre decides.
  // Left 2000 and Right 2100 are measured from X = 2050.
  if (def == mdNearest)
    return MonitorFromPoint({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, def);
  return fallback(def);
}

// The handle is ignored, so mdNearest and mdPrimary give the same answer.
TMonitor* TScreen::MonitorFromWindow(std::int32_t, std::int32_t def) {
  // Window handles are no numbers on this system: the window is taken to be on the primary monitor.
  return fallback(def == mdNull ? mdNull : mdPrimary);
}

// Spans the screens that form one virtual desktop with the primary one. Left and top can be
// negative when a screen stands to the left of it or above.
TRect TScreen::DesktopRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? rectOf(s->virtualGeometry()) : TRect{};
}
// The primary screen without the space that panels reserve; Width and Height below count the
// primary screen in full.
TRect TScreen::WorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? rectOf(s->availableGeometry()) : TRect{};
}
std::int32_t TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}
std::int32_t TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}
// Qt's value can be fractional and is rounded; 96 stands in when there is no screen.
std::int32_t TScreen::PixelsPerInch() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? static_cast<std::int32_t>(std::lround(s->logicalDotsPerInch())) : 96;
}

// Qt keeps override cursors on a stack. Taking the old one off before putting the new one on
// leaves at most one entry from here: 0, -11, -4, 0 runs as push, pop and push, pop.
void TScreen::SetCursor(std::int32_t v) {
  if (v == cursor_)
    return;
  if (cursor_ != 0)
    QGuiApplication::restoreOverrideCursor();
  cursor_ = v;
  if (v != 0)
    QGuiApplication::setOverrideCursor(QCursor(shapeOf(v)));
}

// The screen's own font object stays and takes over the settings, so a font a script got from
// HintFont remains valid and f still belongs to the caller. Nil is ignored; the two setters below
// work the same way.
void TScreen::SetHintFont(TFont* f) {
  if (f)
    hintFont_->Assign(f);
}
void TScreen::SetIconFont(TFont* f) {
  if (f)
    iconFont_->Assign(f);
}
void TScreen::SetMenuFont(TFont* f) {
  if (f)
    menuFont_->Assign(f);
}

void TScreen::ResetFonts() {
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  setSystemFont(*hintFont_, general);
  setSystemFont(*iconFont_, general);
  // Qt can hold a separate font for menus, which may differ from the general one.
  setSystemFont(*menuFont_, QApplication::font("QMenu"));
  // Has to follow setSystemFont, which sets the window text colour.
  hintFont_->SetColor(0x80000017);  // clInfoText
}

// Filled when empty, so normally once: families installed later do not appear.
pse::TStrings* TScreen::Fonts() {
  if (fonts_.GetCount() == 0) {
    // Sorting and the rule for duplicates are set before the names go in, so that they apply to
    // each added name.
    fonts_.SetSorted(true);
    fonts_.SetDuplicates(pse::dupIgnore);
    for (const QString& family : QFontDatabase::families())
      fonts_.Add(family.toStdU16String());
  }
  return &fonts_;
}

// Hidden windows count too, since Qt lists top-level widgets whether shown or not. Menus and
// tooltips are top-level as well, which is why the type is tested.
std::int32_t TScreen::FormCount() const {
  std::int32_t n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w))
      ++n;
  return n;
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

// Declares names and types for the script compiler. TMonitor and TMonitorDefaultTo come first
// because TScreen's methods name them.
void SIRegister_screen(pse::Library& l) {
  pse::CompileTimeClass* mon = l.AddClassN(l.FindClass("TObject"), "TMonitor");
  mon->RegisterProperty("Handle", "integer", pse::iptR);
  mon->RegisterProperty("MonitorNum", "Integer", pse::iptR);
  mon->RegisterProperty("Left", "Integer", pse::iptR);
  mon->RegisterProperty("Height", "Integer", pse::iptR);
  mon->RegisterProperty("Top", "Integer", pse::iptR);
  mon->RegisterProperty("Width", "Integer", pse::iptR);
  mon->RegisterProperty("BoundsRect", "TRect", pse::iptR);
  mon->RegisterProperty("WorkareaRect", "TRect", pse::iptR);
  mon->RegisterProperty("Primary", "Boolean", pse::iptR);
  // The order gives the values 0, 1 and 2, which must match the C++ enum: the lookups receive the
  // value as a plain number.
  l.AddTypeS("TMonitorDefaultTo", "( mdNearest, mdNull, mdPrimary )");
  pse::CompileTimeClass* scr = l.AddClassN(l.FindClass("TComponent"), "TScreen");
  for (const char* m : {
           "Procedure DisableAlign",
           "Procedure EnableAlign",
           "Function MonitorFromPoint( const Point : TPoint; MonitorDefault : TMonitorDefaultTo) : TMonitor",
           "Function MonitorFromRect( const Rect : TRect; MonitorDefault : TMonitorDefaultTo) : TMonitor",
           "Function MonitorFromWindow( const Handle : THandle; MonitorDefault : TMonitorDefaultTo) : "
           "TMonitor",
           "Procedure Realign",
           "Procedure ResetFonts",
       })
    scr->RegisterMethod(m);
  // "TMonitor Integer" is an indexed property: the result type, then the type of the index. An
  // entry marked iptRW needs a setter in RIRegister_screen.
  const std::tuple<const char*, const char*, pse::PropAccess> props[] = {
      {"ActiveControl", "TWinControl", pse::iptR},
      {"CustomFormCount", "Integer", pse::iptR},
      {"Cursor", "TCursor", pse::iptRW},
      {"DataModuleCount", "Integer", pse::iptR},
      {"MonitorCount", "Integer", pse::iptR},
      {"Monitors", "TMonitor Integer", pse::iptR},
      {"DesktopRect", "TRect", pse::iptR},
      {"DesktopHeight", "Integer", pse::iptR},
      {"DesktopLeft", "Integer", pse::iptR},
      {"DesktopTop", "Integer", pse::iptR},
      {"DesktopWidth", "Integer", pse::iptR},
      {"WorkAreaRect", "TRect", pse::iptR},
      {"WorkAreaHeight", "Integer", pse::iptR},
      {"WorkAreaLeft", "Integer", pse::iptR},
      {"WorkAreaTop", "Integer", pse::iptR},
      {"WorkAreaWidth", "Integer", pse::iptR},
      {"HintFont", "TFont", pse::iptRW},
      {"IconFont", "TFont", pse::iptRW},
      {"MenuFont", "TFont", pse::iptRW},
      {"Fonts", "TStrings", pse::iptR},
      {"FormCount", "Integer", pse::iptR},
      {"Imes", "TStrings", pse::iptR},
      {"DefaultIme", "string", pse::iptR},
      {"Height", "Integer", pse::iptR},
      {"PixelsPerInch", "Integer", pse::iptR},
      {"Width", "Integer", pse::iptR},
      {"OnActiveControlChange", "TNotifyEvent", pse::iptRW},
      {"OnActiveFormChange", "TNotifyEvent", pse::iptRW},
  };
  for (const auto& [name, type, access] : props)
    scr->RegisterProperty(name, type, access);
}

template <auto F>
void readOnly(pse::RuntimeClass& c, const char* name) {
  // The null is the missing setter.
  c.RegisterPropertyHelper(pse::method<F>(), nullptr, name);
}

// The script's control that has the focus; nil when the focus is in none of them.
void activeControl(pse::NativeCall& c) {
  // The focus may sit in an inner widget of a control; controlAt climbs to the control that owns
  // it. The cast below yields nil for a control that is no TWinControl.
  TControl* control = TControl::controlAt(QApplication::focusWidget());
  pse::retObject<TWinControl>(c.exec, *c.result, dynamic_cast<TWinControl*>(control));
}

// Binds the declared names to native code. A name added to SIRegister_screen needs its partner
// here.
void RIRegister_screen(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& mon = rt.Add<TMonitor>("TMonitor", "TObject");
  readOnly<&TMonitor::Handle>(mon, "Handle");
  // A plain field, hence the field reader instead of a method.
  mon.RegisterPropertyHelper(pse::fieldReader<&TMonitor::MonitorNum>(), nullptr, "MonitorNum");
  readOnly<&TMonitor::Left>(mon, "Left");
  readOnly<&TMonitor::Top>(mon, "Top");
  readOnly<&TMonitor::Width>(mon, "Width");
  readOnly<&TMonitor::Height>(mon, "Height");
  readOnly<&TMonitor::BoundsRect>(mon, "BoundsRect");
  readOnly<&TMonitor::WorkareaRect>(mon, "WorkareaRect");
  readOnly<&TMonitor::Primary>(mon, "Primary");

  pse::RuntimeClass& scr = rt.Add<TScreen, pse::TComponent>("TScreen");
  // Forms themselves are not aligned to the screen here; these hold back and redo the layout of their
  // controls.
  scr.RegisterMethod(pse::method<&TScreen::DisableAlign>(), "DisableAlign");
  scr.RegisterMethod(pse::method<&TScreen::EnableAlign>(), "EnableAlign");
  scr.RegisterMethod(pse::method<&TScreen::Realign>(), "Realign");
  scr.RegisterMethod(pse::method<&TScreen::ResetFonts>(), "ResetFonts");
  scr.RegisterMethod(pse::method<&TScreen::MonitorFromPoint>(), "MonitorFromPoint");
  scr.RegisterMethod(pse::method<&TScreen::MonitorFromRect>(), "MonitorFromRect");
  scr.RegisterMethod(pse::method<&TScreen::MonitorFromWindow>(), "MonitorFromWindow");
  scr.RegisterPropertyHelper(activeControl, nullptr, "ActiveControl");
  // Both counts come from one function, so they are equal.
  readOnly<&TScreen::FormCount>(scr, "CustomFormCount");
  readOnly<&TScreen::FormCount>(scr, "FormCount");
  scr.RegisterPropertyHelper(pse::method<&TScreen::Cursor>(), pse::method<&TScreen::SetCursor>(), "Cursor");
  // The program has no data modules.
  scr.RegisterPropertyHelper(pse::nothing::AnswerZero, nullptr, "DataModuleCount");
  readOnly<&TScreen::MonitorCount>(scr, "MonitorCount");
  readOnly<&TScreen::Monitors>(scr, "Monitors");
  readOnly<&TScreen::DesktopRect>(scr, "DesktopRect");
  readOnly<&TScreen::DesktopHeight>(scr, "DesktopHeight");
  readOnly<&TScreen::DesktopLeft>(scr, "DesktopLeft");
  readOnly<&TScreen::DesktopTop>(scr, "DesktopTop");
  readOnly<&TScreen::DesktopWidth>(scr, "DesktopWidth");
  readOnly<&TScreen::WorkAreaRect>(scr, "WorkAreaRect");
  readOnly<&TScreen::WorkAreaHeight>(scr, "WorkAreaHeight");
  readOnly<&TScreen::WorkAreaLeft>(scr, "WorkAreaLeft");
  readOnly<&TScreen::WorkAreaTop>(scr, "WorkAreaTop");
  readOnly<&TScreen::WorkAreaWidth>(scr, "WorkAreaWidth");
  scr.RegisterPropertyHelper(pse::method<&TScreen::HintFont>(), pse::method<&TScreen::SetHintFont>(),
                             "HintFont");
  scr.RegisterPropertyHelper(pse::method<&TScreen::IconFont>(), pse::method<&TScreen::SetIconFont>(),
                             "IconFont");
  scr.RegisterPropertyHelper(pse::method<&TScreen::MenuFont>(), pse::method<&TScreen::SetMenuFont>(),
                             "MenuFont");
  readOnly<&TScreen::Fonts>(scr, "Fonts");
  readOnly<&TScreen::Imes>(scr, "Imes");
  readOnly<&TScreen::DefaultIme>(scr, "DefaultIme");
  readOnly<&TScreen::Height>(scr, "Height");
  readOnly<&TScreen::Width>(scr, "Width");
  readOnly<&TScreen::PixelsPerInch>(scr, "PixelsPerInch");
  bindEvent<&TScreen::OnActiveControlChange>(scr, "OnActiveControlChange");
  bindEvent<&TScreen::OnActiveFormChange>(scr, "OnActiveFormChange");
}

}  // namespace

// Built at the first call and kept; later calls return the same library.
const pse::Library& ScriptModuleScreen() {
  // The controls' classes: the active control is a TWinControl.
  static const pse::Library* lib = makeLibrary("SCREEN", {&ScriptModuleGraphics(), &ScriptModuleForms()},
                                               SIRegister_screen, RIRegister_screen);
  return *lib;
}

}  // namespace hx
