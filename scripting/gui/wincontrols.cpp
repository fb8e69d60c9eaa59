/*
 * Gives scripts tab controls, page controls, a progress bar, a month calendar and a date-time
 * picker, each an object wrapped around a Qt widget. Values from scripts and form text reach the
 * widget through setters, and Qt's signals come back through lambdas run by fromQt, which fire the
 * script events. Dates cross as day counts with the time as a fraction, converted by one pair of
 * helpers. At the end one function declares names and types to the script compiler and another
 * binds them to the C++ members, so the two must agree on names.
 */
#include "scripting/gui/wincontrols.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCharFormat>
#include <cmath>
#include <functional>
#include <span>
#include <utility>

#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

namespace {

// Day 0 of a TDateTime value: 1.0 is 1899-12-31 and 2.0 is 1900-01-01.
const QDate kEpoch(1899, 12, 30);

// Splits a day count into whole days from kEpoch and the milliseconds of that day: 2.25 gives day
// 2 and 21600000 ms, which is 1900-01-01 06:00.
QDateTime fromDelphi(double v) {
  // Far past any calendar (or not a number): no date, which the controls ignore.
  if (!std::isfinite(v) || std::abs(v) > 1e9)
    return {};
  // floor keeps the remaining fraction from 0 up to 1 for negative values too, so ms cannot be
  // negative.
  double days = std::floor(v);
  qint64 ms = std::llround((v - days) * 86400000.0);
  // A time that rounds up to a whole day is the next day's midnight.
  if (ms >= 86400000) {
    // 5.999999999 rounds to 86400000 ms, and addMSecs would wrap that to 00:00 of day 5. Carrying
    // the day first gives midnight of day 6.
    days += 1;
    ms = 0;
  }
  return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(static_cast<int>(ms)));
}
// The way back from fromDelphi, to the millisecond: 1900-01-01 18:00 gives 2 + 64800000 / 86400000
// = 2.75.
double toDelphi(const QDateTime& dt) {
  return static_cast<double>(kEpoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}
// For a control without a time part. An invalid date gives 0, because daysTo returns 0 for it.
double toDelphi(const QDate& d) {
  return static_cast<double>(kEpoch.daysTo(d));
}

// The numbers are the ordinals of the script type TTabPosition: 1 is tpBottom, 2 tpLeft and 3
// tpRight. 0 and anything unknown put the tabs on top.
QTabWidget::TabPosition qtPosition(std::int32_t p) {
  switch (p) {
    case 1:
      return QTabWidget::South;
    case 2:
      return QTabWidget::West;
    case 3:
      return QTabWidget::East;
    default:
      return QTabWidget::North;
  }
}

// The clicks of the user on a date-time picker: its text field takes the mouse before the picker sees it, so
// both are watched. A left press released over the picker is a click; a double click is the double click,
// and the release that ends it no further click.
class PickerClicks : public QObject {
 public:
  // The picker becomes the QObject parent, so this filter goes with it and callers keep no
  // pointer. The text fields are looked up once, here, so they must already exist.
  PickerClicks(QWidget& picker, std::function<void()> click, std::function<void()> dblClick)
      : QObject(&picker), picker_(picker), click_(std::move(click)), dblClick_(std::move(dblClick)) {
    picker.installEventFilter(this);
    for (QLineEdit* field : picker.findChildren<QLineEdit*>())
      field->installEventFilter(this);
  }

 protected:
  // Watches without consuming: every path returns the base class's answer, which is false, so the
  // widgets still get their events. Press, release, double click, release gives one click and one
  // double click, because the double click clears pressed_ and the last release has nothing to
  // complete.
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
      return QObject::eventFilter(watched, e);
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton)
      return QObject::eventFilter(watched, e);
    // A field that leaves an event to the picker hands on this same event: it counts once.
    if (t == QEvent::MouseButtonDblClick) {
      // The first arrival of a double click sets doubled_, so the same event reaching the picker
      // after its field fires nothing. The next left press or release clears it again.
      if (!doubled_)
        fromQt(dblClick_);
      doubled_ = true;
      pressed_ = false;
      return QObject::eventFilter(watched, e);
    }
    doubled_ = false;
    if (t == QEvent::MouseButtonPress) {
      pressed_ = true;
    } else if (pressed_) {
      // Cleared before the callback, so neither the same release arriving at the picker nor a
      // handler that runs its own event loop can complete this click twice.
      pressed_ = false;
      // Positions are relative to the widget that got the event. Moved into the picker's
      // coordinates, a release after dragging off the picker falls outside its rectangle and is no
      // click.
      const QPoint at = static_cast<QWidget*>(watched)->mapTo(&picker_, me->position().toPoint());
      if (picker_.rect().contains(at))
        fromQt(click_);
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QWidget& picker_;
  std::function<void()> click_, dblClick_;
  bool pressed_ = false, doubled_ = false;
};

// The tab captions of a bar as a string list.
class TabStrings : public pse::TStrings {
 public:
  // The list is a view on the bar and stores no text of its own. The QPointer turns null if the
  // bar is destroyed first; the count is then 0 and Clear does nothing.
  explicit TabStrings(QTabBar& bar) : bar_(&bar) {}
  int GetCount() const override { return bar_ ? bar_->count() : 0; }
  std::u16string Get(int index) const override {
    checkIndex(index, GetCount());
    return bar_->tabText(index).toStdU16String();
  }
  void Put(int index, const std::u16string& s) override {
    checkIndex(index, GetCount());
    bar_->setTabText(index, toQ(s));
  }
  void Insert(int index, const std::u16string& s) override {
    // An index equal to the count is valid here and appends: with three tabs, 0 to 3 pass and 4
    // raises.
    if (index < 0 || index > GetCount())
      throw pse::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    if (bar_)
      bar_->insertTab(index, toQ(s));
  }
  void Delete(int index) override {
    checkIndex(index, GetCount());
    bar_->removeTab(index);
  }
  void Clear() override {
    // Removing a tab can make another one current and so run script code through the bar's signal,
    // so bar_ is checked again on each turn.
    while (bar_ && bar_->count() > 0)
      bar_->removeTab(0);
  }

 private:
  QPointer<QTabBar> bar_;
};

}  // namespace

// ---- tab controls

TCustomTabControl::TCustomTabControl(pse::TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {}
TCustomTabControl::~TCustomTabControl() {
  // The canvas is reported while it still exists; the unique_ptr frees it only after this body has
  // run.
  pse::objectDestroyed(canvas_.get());
}

// x and y count from the corner of the whole control, while tabAt wants the bar's own coordinates.
// Where no tab lies the result is -1.
std::int32_t TCustomTabControl::IndexOfTabAt(std::int32_t x, std::int32_t y) {
  QTabBar& b = bar();
  return b.tabAt(b.mapFrom(&widget(), QPoint(x, y)));
}

TRect TCustomTabControl::TabRect(std::int32_t index) {
  QTabBar& b = bar();
  if (index < 0 || index >= b.count())
    return {};
  // Only the corner has to be moved from the bar to the control; the size is the same in both.
  const QRect r(b.mapTo(&widget(), b.tabRect(index).topLeft()), b.tabRect(index).size());
  // Right and bottom are one past the last pixel. A tab at left 10 with width 50 gives right 60,
  // where QRect::right() would say 59.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Moves the current tab by delta and stops at the ends: with five tabs and the fourth current, a
// delta of 4 gives index 4. The count is tested first, as clamp needs an upper limit that is not
// below 0.
void TCustomTabControl::ScrollTabs(std::int32_t delta) {
  QTabBar& b = bar();
  if (b.count() > 0)
    b.setCurrentIndex(std::clamp(b.currentIndex() + delta, 0, b.count() - 1));
}

// Asks the script through OnChanging. AllowChange starts as True, so a handler that does not touch
// it lets the change go ahead.
bool TCustomTabControl::allowChange() {
  pse::Value allow = pse::Value::Bool(true);
  OnChanging.fire(this, allow);
  return allow.i != 0;
}

// Names are compared in upper case. Names handled here return true, and the others go to the base
// class, whose answer is passed on. TabPosition goes through its setter because the widget has to
// follow; the other values are stored in the members.
bool TCustomTabControl::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "TABPOSITION")
    SetTabPosition(formEnum(v, {"tpTop", "tpBottom", "tpLeft", "tpRight"}));
  else if (n == "STYLE")
    Style = formEnum(v, {"tsTabs", "tsButtons", "tsFlatButtons"});
  else if (n == "HOTTRACK")
    HotTrack = formBool(v);
  else if (n == "MULTILINE")
    MultiLine = formBool(v);
  else if (n == "OWNERDRAW")
    OwnerDraw = formBool(v);
  else if (n == "RAGGEDRIGHT")
    RaggedRight = formBool(v);
  else if (n == "SCROLLOPPOSITE")
    ScrollOpposite = formBool(v);
  else if (n == "TABHEIGHT")
    TabHeight = formInt(v);
  else if (n == "TABWIDTH")
    TabWidth = formInt(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
ScriptEvent* TCustomTabControl::event(const std::string& n) {
  // A name that is not in this list makes namedEvent give null, and the search goes on in the base
  // class.
  if (ScriptEvent* e = namedEvent(n, {{"ONCHANGE", &OnChange},
                                      {"ONCHANGING", &OnChanging},
                                      {"ONDRAWTAB", &OnDrawTab},
                                      {"ONGETIMAGEINDEX", &OnGetImageIndex}}))
    return e;
  return TWinControl::event(n);
}

void TCustomTabControl::SetTabPosition(std::int32_t v) {
  // The clamp is needed, not only tidy: TTabControl::applyTabPosition uses the number as an index
  // into a table of four shapes.
  tabPosition_ = std::clamp(v, 0, 3);
  applyTabPosition();
}

TTabControl::TTabControl(pse::TComponent* owner) : TCustomTabControl(owner), bar_(new QTabBar) {
  // The host is the widget of the control and the bar only its strip of tabs. DisplayRect tells
  // scripts which part of the host is left for contents.
  auto* host = new QWidget;
  host->resize(289, 193);
  bar_->setParent(host);
  bar_->setExpanding(false);
  bar_->setDrawBase(true);
  setWidget(host);
  tabs_ = std::make_unique<TabStrings>(*bar_);
  // The bar is the context object as well as the sender, so the connection ends when the bar is
  // destroyed.
  QObject::connect(bar_.data(), &QTabBar::currentChanged, bar_.data(),
                   [this](int i) { fromQt([this, i] { tabChanged(i); }); });
}
// Qt has already switched when this runs, but OnChanging must see the tab being left. So the bar
// goes back to lastIndex_, the script is asked, and then the bar moves on. A click from tab 0 to
// tab 2 runs: back to 0, OnChanging, on to 2, OnChange.
void TTabControl::tabChanged(int index) {
  QTabBar& b = bar();
  // If lastIndex_ names no existing tab there is nothing to go back to, and OnChanging is not
  // asked.
  if (lastIndex_ >= 0 && lastIndex_ < b.count() && index != lastIndex_) {
    {
      // Unblocked, the step back would emit currentChanged and enter this method again. The inner
      // scope ends the block before the script's handler runs.
      QSignalBlocker block(&b);
      b.setCurrentIndex(lastIndex_);
    }
    // On a refusal the bar already shows the old tab and lastIndex_ still names it, so nothing is
    // left to undo.
    if (!allowChange())
      return;
    QSignalBlocker block(&b);
    b.setCurrentIndex(index);
  }
  // Read back from the bar instead of copied from index, so it names the tab really current even
  // if the handler changed the tabs.
  lastIndex_ = b.currentIndex();
  OnChange.fire(this);
}
TTabControl::~TTabControl() {
  // Reported before the member is freed, as with the canvas in the base class.
  pse::objectDestroyed(tabs_.get());
}

QTabBar& TTabControl::bar() const {
  // Keeps a null bar from becoming a reference. Usually widget() raises first; the throw after it
  // covers a host that exists without its bar.
  if (!bar_) {
    widget();  // raises that the control has no window
    throw pse::NativeException("Exception", "Control '" + pse::utf16ToUtf8(Name()) + "' has no window");
  }
  return *bar_;
}
void TTabControl::applyTabPosition() {
  // Indexed by tabPosition_, so the shapes must stay in the order of TTabPosition: top, bottom,
  // left, right.
  static const QTabBar::Shape shapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth, QTabBar::RoundedWest,
                                          QTabBar::RoundedEast};
  bar().setShape(shapes[tabPosition_]);
}
void TTabControl::SetTabs(pse::TStrings* v) {
  // The list object stays the same, because it is the view on the bar; only its contents come from
  // v.
  tabs_->Assign(v);
}
std::int32_t TTabControl::TabIndex() const {
  return bar().currentIndex();
}
void TTabControl::SetTabIndex(std::int32_t v) {
  // Setting the index by code changes the tab without OnChange, as the platform's.
  QTabBar& b = bar();
  QSignalBlocker block(&b);
  b.setCurrentIndex(v);
  // With signals blocked tabChanged does not run, so lastIndex_ must be brought up to date here,
  // or the next click would go back to the wrong tab. It is read back because the bar ignores an
  // index it does not have.
  lastIndex_ = b.currentIndex();
}
TRect TTabControl::DisplayRect() const {
  const QRect all = widget().rect();
  const int h = bar().sizeHint().height();
  // Leaves out the height of the tabs and a margin of 4 pixels. A host of 289 by 193 with tabs 25
  // high gives left 4, top 29, right 285 and bottom 189. The + 1 turns QRect's last pixel into the
  // edge after it.
  return {all.left() + 4, all.top() + h + 4, all.right() + 1 - 4, all.bottom() + 1 - 4};
}

// ---- pages

TTabSheet::TTabSheet(pse::TComponent* owner) : TWinControl(owner) {
  setWidget(new QWidget);
}
// Takes the sheet out of its page control while the object is still whole; otherwise pages_ would
// keep a pointer to a destroyed sheet.
TTabSheet::~TTabSheet() {
  if (pageControl_)
    pageControl_->removePage(this);
}
// Moves the sheet out of its old control and to the end of the new one; null only detaches it.
// Setting the same control again returns early, so the sheet keeps its place. pageControl_ is not
// assigned here because removePage and insertPage do that.
void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_)
    return;
  if (pageControl_)
    pageControl_->removePage(this);
  if (pc)
    pc->insertPage(this, pc->PageCount());
}
// Counts visible tabs, while ActivePageIndex counts all pages. With the first of three pages
// hidden and the second active, this gives 0 and ActivePageIndex gives 1.
std::int32_t TPageControl::TabIndex() const {
  const TTabSheet* active = ActivePage();
  return active ? active->TabIndex() : -1;
}
void TPageControl::SetTabIndex(std::int32_t v) {
  // Hidden pages report -1, so the test v >= 0 keeps a negative v from matching one of them. A
  // number that no visible tab has changes nothing.
  for (std::int32_t i = 0; i < PageCount(); ++i)
    if (Pages(i)->TabIndex() == v && v >= 0) {
      SetActivePage(Pages(i));
      return;
    }
}
// The number of visible pages before this one, or -1 for a sheet that is hidden or belongs to no
// page control.
std::int32_t TTabSheet::TabIndex() const {
  if (!pageControl_ || !tabVisible_)
    return -1;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < pageControl_->PageCount(); ++i) {
    TTabSheet* p = pageControl_->Pages(i);
    if (p == this)
      return n;
    if (p->tabVisible_)
      ++n;
  }
  return -1;
}
// The place among all pages, hidden ones included; -1 without a page control.
std::int32_t TTabSheet::PageIndex() const {
  if (!pageControl_)
    return -1;
  for (std::int32_t i = 0; i < pageControl_->PageCount(); ++i)
    if (pageControl_->Pages(i) == this)
      return i;
  return -1;
}
// Without a page control the number is dropped, not kept for later. An index out of range ends up
// at the nearest end, as movePage clamps it.
void TTabSheet::SetPageIndex(std::int32_t v) {
  if (pageControl_)
    pageControl_->movePage(this, v);
}
void TTabSheet::SetTabVisible(bool v) {
  // Set before syncTabs, which rebuilds the tabs from this flag.
  tabVisible_ = v;
  if (pageControl_)
    pageControl_->syncTabs();
}
void TTabSheet::setCaption(const std::u16string& v) {
  // Kept in the sheet, so a caption given before the sheet has a page control appears on the tab
  // once insertPage runs syncTabs.
  caption_ = v;
  if (pageControl_)
    pageControl_->syncTabs();
}

TPageControl::TPageControl(pse::TComponent* owner) : TCustomTabControl(owner) {
  auto* w = new QTabWidget;
  w->resize(289, 193);
  setWidget(w);
  // Qt has already switched when this runs. A click from page A to page B gives: back to A,
  // OnChanging, on to B, OnHide of A, OnShow of B, OnChange. A refusal ends it with A showing and
  // no further event.
  QObject::connect(w, &QTabWidget::currentChanged, w, [this](int index) {
    if (syncing_)
      return;
    fromQt([this, index] {
      // Qt passes only the new index, so shown_ is the record of the page being left. It is null
      // when no page was showing or that page was removed.
      TTabSheet* before = shown_;
      QTabWidget& tw = tabs();
      // OnChanging sees the page the user leaves and may keep it.
      if (!byCode_ && before && tw.indexOf(&before->widget()) >= 0 && before != ActivePage()) {
        {
          // Blocked so that the step back does not start this handler again; the scope ends before
          // the script is asked.
          QSignalBlocker block(&tw);
          tw.setCurrentWidget(&before->widget());
        }
        if (!allowChange())
          return;
        QSignalBlocker block(&tw);
        tw.setCurrentIndex(index);
      }
      // Brought up to date before the events, so a handler that switches pages again starts from
      // the page now showing.
      shown_ = ActivePage();
      if (before == shown_)
        return;
      if (before)
        before->OnHide.fire(before);
      if (shown_)
        shown_->OnShow.fire(shown_);
      // A page chosen by code changes without OnChange, as the platform's.
      if (!byCode_)
        OnChange.fire(this);
    });
  });
}

TPageControl::~TPageControl() {
  // Pages may outlive the control. Without their link cleared, ~TTabSheet would call removePage on
  // a destroyed object.
  for (TTabSheet* p : pages_)
    p->pageControl_ = nullptr;
}

QTabWidget& TPageControl::tabs() const {
  // The constructor gives this control a QTabWidget as its widget, which is what makes the static
  // cast valid.
  return static_cast<QTabWidget&>(widget());
}
QTabBar& TPageControl::bar() const {
  return *tabs().tabBar();
}
void TPageControl::applyTabPosition() {
  tabs().setTabPosition(qtPosition(tabPosition_));
}

TTabSheet* TPageControl::Pages(std::int32_t index) const {
  checkIndex(index, PageCount());
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::insertPage(TTabSheet* page, std::int32_t index) {
  // An index below 0 inserts at the front and one beyond the count at the end. The page must not
  // be in a list already; SetPageControl sees to that by removing it from the old control first.
  pages_.insert(pages_.begin() + std::clamp<std::int32_t>(index, 0, PageCount()), page);
  page->pageControl_ = this;
  syncTabs();
}
void TPageControl::removePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end())
    return;
  pages_.erase(it);
  page->pageControl_ = nullptr;
  // A removed page must not stay in shown_, or the next change would fire OnHide on a sheet that
  // may no longer exist.
  if (shown_ == page)
    shown_ = nullptr;
  // A form that goes deletes the widgets before the controls.
  if (!hasWidget())
    return;
  if (QTabWidget* w = qobject_cast<QTabWidget*>(&widget())) {
    // Signals are not blocked for this removal, so the change handler can run if the current page
    // goes. As shown_ is already null, it asks no OnChanging and sends no OnHide for the page
    // removed.
    const int at = w->indexOf(&page->widget());
    if (at >= 0)
      w->removeTab(at);
  }
  syncTabs();
}
void TPageControl::movePage(TTabSheet* page, std::int32_t index) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end())
    return;
  pages_.erase(it);
  // The page is erased before the clamp, so the limit is the count without it: with three pages,
  // moving the first to index 9 inserts at 2, the end.
  pages_.insert(pages_.begin() + std::clamp<std::int32_t>(index, 0, PageCount()), page);
  syncTabs();
}

// Rebuilds the tabs from pages_, which decides their order, captions and visibility. Whatever
// changes one of these ends with a call here, and the active page stays current if it is still
// visible.
void TPageControl::syncTabs() {
  QTabWidget& w = tabs();
  // Asked before the tabs are cleared, because ActivePage reads the current tab of the widget.
  TTabSheet* active = ActivePage();
  {
    // Silences the rebuild, which would otherwise look like a series of page changes and fire
    // script events for each.
    syncing_ = true;
    QSignalBlocker block(&w);
    // removeTab takes a page's widget out without deleting it, so the same widgets can be added
    // again below.
    while (w.count() > 0)
      w.removeTab(0);
    for (TTabSheet* p : pages_)
      if (p->tabVisible_)
        w.addTab(&p->widget(), toQ(p->caption_));
    // If the active page has just been hidden, Qt's own choice stands: the first tab added to an
    // empty widget becomes current.
    if (active && active->tabVisible_)
      w.setCurrentWidget(&active->widget());
    syncing_ = false;
  }
  // Taken over without events, so that the next change is compared with the page that is really
  // showing.
  shown_ = ActivePage();
}

// Worked out from the widget's current tab instead of being stored, so it cannot drift from what
// is on screen. Null when no tab is current.
TTabSheet* TPageControl::ActivePage() const {
  QWidget* cur = tabs().currentWidget();
  for (TTabSheet* p : pages_)
    if (&p->widget() == cur)
      return p;
  return nullptr;
}
void TPageControl::SetActivePage(TTabSheet* page) {
  if (!page) {
    tabs().setCurrentIndex(-1);
    return;
  }
  if (page->pageControl_ != this)
    throw pse::NativeException("EInvalidOperation", "The page belongs to another page control");
  // A hidden page has no tab that could become current, so asking for one leaves the active page
  // as it is.
  if (page->tabVisible_) {
    const bool was = byCode_;
    // The change handler runs inside setCurrentWidget and reads byCode_: it skips OnChanging and
    // OnChange but still sends OnHide and OnShow.
    byCode_ = true;
    // Puts the former value back on every way out, an exception included. Restoring it, rather
    // than writing false, keeps the flag right when a handler sets the page again within this
    // call.
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{byCode_, was};
    tabs().setCurrentWidget(&page->widget());
  }
}
std::int32_t TPageControl::ActivePageIndex() const {
  TTabSheet* p = ActivePage();
  return p ? p->PageIndex() : -1;
}
void TPageControl::SetActivePageIndex(std::int32_t index) {
  SetActivePage(index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr);
}

// Walks round the pages from cur, wrapping at the ends. Null means there are no pages or, with
// checkTabVisible, no visible one.
TTabSheet* TPageControl::FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const {
  const std::int32_t n = PageCount();
  if (n == 0)
    return nullptr;
  // Without a page to start from, start is placed so that the first step lands on an end: forward,
  // n - 1 steps to 0; backward, 0 steps to the last page.
  std::int32_t start = cur ? cur->PageIndex() : -1;
  if (start < 0)
    start = goForward ? n - 1 : 0;
  std::int32_t i = start;
  // The n-th step comes back to the starting page, so a page that is the only visible one is found
  // as its own successor.
  for (std::int32_t k = 0; k < n; ++k) {
    // Adding n before subtracting keeps the remainder from going negative: backward from page 0 of
    // 3 is (0 + 3 - 1) % 3 = 2.
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* p = pages_[static_cast<size_t>(i)];
    if (!checkTabVisible || p->tabVisible_)
      return p;
  }
  return nullptr;
}
void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible) {
  // If no page fits, the active one stays. Going through SetActivePage makes this a change by
  // code, without OnChanging and OnChange.
  if (TTabSheet* p = FindNextPage(ActivePage(), goForward, checkTabVisible))
    SetActivePage(p);
}

bool TTabSheet::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "PAGECONTROL")
    return true;  // the nesting of the form text gave it
  if (n == "TABVISIBLE")
    SetTabVisible(formBool(v));
  else if (n == "HIGHLIGHTED")
    Highlighted = formBool(v);
  else if (n == "PAGEINDEX")
    SetPageIndex(formInt(v));
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
ScriptEvent* TTabSheet::event(const std::string& n) {
  if (ScriptEvent* e = namedEvent(n, {{"ONSHOW", &OnShow}, {"ONHIDE", &OnHide}}))
    return e;
  return TWinControl::event(n);
}

// ---- progress bar

bool TProgressBar::setFormProperty(const std::string& n, const forms::FormValue& v) {
  // The values take effect in the order they arrive. SetPosition clamps to the range of that
  // moment, so with the maximum still at 100 a position of 150 becomes 100; MAX has to come before
  // it.
  if (n == "MIN")
    SetMin(formInt(v));
  else if (n == "MAX")
    SetMax(formInt(v));
  else if (n == "POSITION")
    SetPosition(formInt(v));
  else if (n == "STEP")
    Step = formInt(v);
  else if (n == "ORIENTATION")
    SetOrientation(formEnum(v, {"pbHorizontal", "pbVertical"}));
  else if (n == "SMOOTH")
    Smooth = formBool(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

TProgressBar::TProgressBar(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QProgressBar;
  b->setRange(0, 100);
  // A new QProgressBar stands below its minimum until it gets a value; setting 0 makes Position
  // start inside the range.
  b->setValue(0);
  b->setTextVisible(false);
  b->resize(150, 16);
  setWidget(b);
}
QProgressBar& TProgressBar::bar() const {
  return static_cast<QProgressBar&>(widget());
}
void TProgressBar::StepIt() {
  // Past the maximum the platform's bar starts again at the minimum, by as far as the step went past it
  // (around the range as often as it takes). 64 bits: a step near the ends of Integer cannot overflow.
  std::int64_t next = std::int64_t{Position()} + Step;
  // With the range 0 to 100, position 95 and step 10, next is 105 and becomes 0 + (105 - 100 - 1)
  // % 101 = 4. A step of 300 from 50 gives 350, then 249 % 101 = 47.
  if (next > Max())
    next = Min() + (next - Max() - 1) % (std::int64_t{Max()} - Min() + 1);
  // A negative step does not wrap: from 5 with step -10, next is -5 and the clamp holds the bar at
  // 0.
  SetPosition(static_cast<std::int32_t>(std::clamp<std::int64_t>(next, Min(), Max())));
}
// Stops at the ends where StepIt wraps: 95 plus 10 gives 100. The sum is made in 64 bits, so a
// large delta cannot overflow before the clamp.
void TProgressBar::StepBy(std::int32_t delta) {
  SetPosition(
      static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{Position()} + delta, Min(), Max())));
}
std::int32_t TProgressBar::Min() const {
  return bar().minimum();
}
void TProgressBar::SetMin(std::int32_t v) {
  // Qt keeps the range in order: a minimum above the maximum raises the maximum to the same value.
  bar().setMinimum(v);
}
std::int32_t TProgressBar::Max() const {
  return bar().maximum();
}
void TProgressBar::SetMax(std::int32_t v) {
  // Likewise a maximum below the minimum pulls the minimum down with it.
  bar().setMaximum(v);
}
std::int32_t TProgressBar::Position() const {
  return bar().value();
}
void TProgressBar::SetPosition(std::int32_t v) {
  // QProgressBar ignores a value outside its range, so without the clamp such a call would leave
  // the old position. The clamp relies on Min not exceeding Max, which Qt's range setters ensure.
  bar().setValue(std::clamp(v, Min(), Max()));
}
std::int32_t TProgressBar::Orientation() const {
  return bar().orientation() == Qt::Vertical ? 1 : 0;
}
void TProgressBar::SetOrientation(std::int32_t v) {
  // 1 is pbVertical in the script type; any other number gives a horizontal bar.
  bar().setOrientation(v == 1 ? Qt::Vertical : Qt::Horizontal);
}

// ---- calendars

void TCommonCalendar::BoldDays(const std::vector<std::uint32_t>& days, std::uint32_t& monthBoldInfo) {
  // Day d sets bit d - 1, and bits already in the mask stay: days 1, 3 and 31 added to 0 give
  // 0x40000005. Numbers outside 1 to 31 are skipped, which also keeps the shift within the 32
  // bits.
  for (std::uint32_t d : days)
    if (d >= 1 && d <= 31)
      monthBoldInfo |= 1u << (d - 1);
}

void TMonthCalColors::Assign(pse::TPersistent* Source) {
  // Copies the six colours from another TMonthCalColors. The cast gives null for a different class
  // and for a null Source, and the base class then decides what happens.
  if (auto* c = dynamic_cast<TMonthCalColors*>(Source)) {
    BackColor = c->BackColor;
    TextColor = c->TextColor;
    TitleBackColor = c->TitleBackColor;
    TitleTextColor = c->TitleTextColor;
    MonthBackColor = c->MonthBackColor;
    TrailingTextColor = c->TrailingTextColor;
    return;
  }
  pse::TPersistent::Assign(Source);
}

TMonthCalendar::TMonthCalendar(pse::TComponent* owner)
    : TCommonCalendar(owner), colors_(std::make_unique<TMonthCalColors>(this)) {
  auto* c = new QCalendarWidget;
  c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  c->resize(191, 154);
  setWidget(c);
  // The end of the selection starts on the selected day, so Date and EndDate agree in a new
  // calendar.
  endDate_ = toDelphi(c->selectedDate());
  QObject::connect(c, &QCalendarWidget::clicked, c,
                   [this](QDate) { fromQt([this] { OnClick.fire(this); }); });
  // Qt sends activated for a double click on a date and also when Enter is pressed there, so both
  // fire OnDblClick.
  QObject::connect(c, &QCalendarWidget::activated, c,
                   [this](QDate) { fromQt([this] { OnDblClick.fire(this); }); });
  QObject::connect(c, &QCalendarWidget::currentPageChanged, c,
                   [this](int year, int month) { fromQt([this, year, month] { monthShown(year, month); }); });
}
// Asks the script which days of the month just shown are to be bold. Without a handler the day
// formats are left alone.
void TMonthCalendar::monthShown(int year, int month) {
  if (!OnGetMonthInfo.assigned())
    return;
  // The second value is the var parameter: it goes in as 0, the handler changes it in place, and
  // it is read back from the same array.
  pse::Value args[] = {pse::Value::Int(month), pse::Value::Int(0)};
  OnGetMonthInfo.fire(this, args);
  const auto bold = static_cast<std::uint32_t>(args[1].i);
  const QDate first(year, month, 1);
  for (int d = 1; d <= first.daysInMonth(); ++d) {
    QTextCharFormat f = cal().dateTextFormat(QDate(year, month, d));
    // Bit d - 1 stands for day d, the layout BoldDays produces. Normal is written as well as bold,
    // so a day loses the bold of an earlier visit. The format was read first, so its other
    // settings stay.
    f.setFontWeight(bold & (1u << (d - 1)) ? QFont::Bold : QFont::Normal);
    cal().setDateTextFormat(QDate(year, month, d), f);
  }
}
bool TMonthCalendar::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "DATE")
    SetDate(formFloat(v));
  else if (n == "ENDDATE")
    SetEndDate(formFloat(v));
  else if (n == "MAXDATE")
    SetMaxDate(formFloat(v));
  else if (n == "MINDATE")
    SetMinDate(formFloat(v));
  else if (n == "MULTISELECT")
    MultiSelect = formBool(v);
  else if (n == "SHOWTODAY")
    SetShowToday(formBool(v));
  else if (n == "SHOWTODAYCIRCLE")
    ShowTodayCircle = formBool(v);
  else if (n == "WEEKNUMBERS")
    SetWeekNumbers(formBool(v));
  else if (n == "MAXSELECTRANGE")
    MaxSelectRange = formInt(v);
  else
    return TCommonCalendar::setFormProperty(n, v);
  return true;
}
ScriptEvent* TMonthCalendar::event(const std::string& n) {
  if (ScriptEvent* e = namedEvent(
          n, {{"ONCLICK", &OnClick}, {"ONDBLCLICK", &OnDblClick}, {"ONGETMONTHINFO", &OnGetMonthInfo}}))
    return e;
  return TCommonCalendar::event(n);
}
TMonthCalendar::~TMonthCalendar() {
  pse::objectDestroyed(colors_.get());
}
QCalendarWidget& TMonthCalendar::cal() const {
  return static_cast<QCalendarWidget&>(widget());
}
double TMonthCalendar::Date() const {
  // The calendar holds a day without a time, so the result is a whole number.
  return toDelphi(cal().selectedDate());
}
void TMonthCalendar::SetDate(double v) {
  cal().setSelectedDate(fromDelphi(v).date());
  // Without MultiSelect the selection is one day and its end follows. Date() is read back instead
  // of using v, so the end is the day the calendar really holds, without a time part.
  if (!MultiSelect)
    endDate_ = Date();
}
double TMonthCalendar::MaxDate() const {
  return toDelphi(cal().maximumDate());
}
void TMonthCalendar::SetMaxDate(double v) {
  cal().setMaximumDate(fromDelphi(v).date());
}
double TMonthCalendar::MinDate() const {
  return toDelphi(cal().minimumDate());
}
void TMonthCalendar::SetMinDate(double v) {
  cal().setMinimumDate(fromDelphi(v).date());
}
bool TMonthCalendar::WeekNumbers() const {
  // The header format itself is the state; no separate flag could disagree with it.
  return cal().verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers;
}
void TMonthCalendar::SetWeekNumbers(bool v) {
  cal().setVerticalHeaderFormat(v ? QCalendarWidget::ISOWeekNumbers : QCalendarWidget::NoVerticalHeader);
}

TDateTimePicker::TDateTimePicker(pse::TComponent* owner)
    : TCommonCalendar(owner), colors_(std::make_unique<TMonthCalColors>(this)) {
  auto* e = new QDateTimeEdit(QDateTime::currentDateTime());
  e->setCalendarPopup(true);
  e->resize(186, 21);
  setWidget(e);
  // Must come after setWidget, since it works on edit(). It also runs before the signals are
  // connected, so setting up the display fires no script event.
  applyFormat();
  QObject::connect(e, &QDateTimeEdit::dateTimeChanged, e,
                   [this](const QDateTime&) { fromQt([this] { OnChange.fire(this); }); });
  // Qt sends editingFinished on Enter or when the field loses the focus, so the script sees a
  // finished entry and not each key.
  QObject::connect(e, &QDateTimeEdit::editingFinished, e, [this] { fromQt([this] { userInput(); }); });
  // Not stored: the filter belongs to the edit field as its QObject child and is deleted with it.
  new PickerClicks(
      *e, [this] { OnClick.fire(this); }, [this] { OnDblClick.fire(this); });
}
bool TDateTimePicker::DroppedDown() const {
  const auto* e = static_cast<const QDateTimeEdit*>(&widget());
  // calendarWidget() gives null when the display format has no date part, so it is tested before
  // it is asked for its visibility.
  return e->calendarPopup() && e->calendarWidget() && e->calendarWidget()->isVisible();
}
// Offers what the user typed to the script: the text, the value Qt read from it, and AllowChange
// as True. The handler may change the last two, and the value is set only if AllowChange is still
// true afterwards.
void TDateTimePicker::userInput() {
  if (!ParseInput || !OnUserInput.assigned())
    return;
  // The order is that of the parameters after Sender in TDTParseInputEvent, because the results
  // are read back by position below.
  pse::Value args[] = {pse::Value::Str(edit().text().toStdString()), pse::Value::Real(DateTime()),
                       pse::Value::Bool(true)};
  OnUserInput.fire(this, args);
  if (args[2].i != 0)
    SetDateTime(static_cast<double>(args[1].r));
}
bool TDateTimePicker::setFormProperty(const std::string& n, const forms::FormValue& v) {
  // DATE and TIME can come in either order, as each setter keeps the other part of the value.
  if (n == "DATE")
    SetDate(formFloat(v));
  else if (n == "TIME")
    SetTime(formFloat(v));
  else if (n == "MAXDATE")
    SetMaxDate(formFloat(v));
  else if (n == "MINDATE")
    SetMinDate(formFloat(v));
  else if (n == "FORMAT")
    SetFormat(formText(v));
  else if (n == "KIND")
    SetKind(formEnum(v, {"dtkDate", "dtkTime"}));
  else if (n == "DATEFORMAT")
    SetDateFormat(formEnum(v, {"dfShort", "dfLong"}));
  else if (n == "DATEMODE")
    DateMode = formEnum(v, {"dmComboBox", "dmUpDown"});
  else if (n == "CALALIGNMENT")
    CalAlignment = formEnum(v, {"dtaLeft", "dtaRight"});
  else if (n == "SHOWCHECKBOX")
    ShowCheckbox = formBool(v);
  else if (n == "CHECKED")
    Checked = formBool(v);
  else if (n == "PARSEINPUT")
    ParseInput = formBool(v);
  else
    return TCommonCalendar::setFormProperty(n, v);
  return true;
}
ScriptEvent* TDateTimePicker::event(const std::string& n) {
  // ONCLICK is not in this list, so that name is left to the base class.
  if (ScriptEvent* e = namedEvent(n, {{"ONCHANGE", &OnChange},
                                      {"ONCLOSEUP", &OnCloseUp},
                                      {"ONDROPDOWN", &OnDropDown},
                                      {"ONUSERINPUT", &OnUserInput},
                                      {"ONDBLCLICK", &OnDblClick}}))
    return e;
  return TCommonCalendar::event(n);
}
TDateTimePicker::~TDateTimePicker() {
  pse::objectDestroyed(colors_.get());
}
QDateTimeEdit& TDateTimePicker::edit() const {
  return static_cast<QDateTimeEdit&>(widget());
}
double TDateTimePicker::DateTime() const {
  return toDelphi(edit().dateTime());
}
void TDateTimePicker::SetDateTime(double v) {
  edit().setDateTime(fromDelphi(v));
}
// Together with Time this splits DateTime: 2.75 gives 2 here and 0.75 there.
double TDateTimePicker::Date() const {
  return std::floor(DateTime());
}
// A fraction in v is dropped: setting 5.4 while the picker holds 2.75 gives 5.75.
void TDateTimePicker::SetDate(double v) {
  // The time part stays.
  SetDateTime(std::floor(v) + (DateTime() - Date()));
}
double TDateTimePicker::Time() const {
  return DateTime() - Date();
}
void TDateTimePicker::SetTime(double v) {
  SetDateTime(Date() + (v - std::floor(v)));
}
double TDateTimePicker::MaxDate() const {
  return toDelphi(edit().maximumDate());
}
void TDateTimePicker::SetMaxDate(double v) {
  // The limit is a day; the time part of v is cut off by date().
  edit().setMaximumDate(fromDelphi(v).date());
}
double TDateTimePicker::MinDate() const {
  return toDelphi(edit().minimumDate());
}
void TDateTimePicker::SetMinDate(double v) {
  edit().setMinimumDate(fromDelphi(v).date());
}
void TDateTimePicker::SetFormat(const std::u16string& v) {
  // An empty string is valid and returns to the locale's format.
  format_ = v;
  applyFormat();
}
void TDateTimePicker::SetKind(std::int32_t v) {
  kind_ = v;
  applyFormat();
}
void TDateTimePicker::SetDateFormat(std::int32_t v) {
  dateFormat_ = v;
  applyFormat();
}
// Works out the display from all the settings together, which is why the setters for format, kind
// and date format end here. An explicit format wins. Otherwise kind 1 (dtkTime) shows the locale's
// short time, and any other kind its date, long when the date format is 1 (dfLong).
void TDateTimePicker::applyFormat() {
  QDateTimeEdit& e = edit();
  if (!format_.empty())
    e.setDisplayFormat(toQ(format_));
  else if (kind_ == 1)
    e.setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat));
  else
    e.setDisplayFormat(QLocale().dateFormat(dateFormat_ == 1 ? QLocale::LongFormat : QLocale::ShortFormat));
  // The calendar drops down only for dtkDate with dmComboBox. With the pop-up off, QDateTimeEdit
  // shows up and down buttons instead.
  e.setCalendarPopup(kind_ == 0 && DateMode == 0);
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

using ByName = std::pair<const char*, const char*>;

// What every window control of this module offers by name: dragging, the pop-up menu, the mouse and focus.
constexpr ByName kControlByName[] = {
    {"DragCursor", "Longint"},          {"DragMode", "TDragMode"},          {"ParentShowHint", "Boolean"},
    {"PopupMenu", "TPopupMenu"},        {"OnDragDrop", "TDragDropEvent"},   {"OnDragOver", "TDragOverEvent"},
    {"OnEndDrag", "TEndDragEvent"},     {"OnEnter", "TNotifyEvent"},        {"OnExit", "TNotifyEvent"},
    {"OnMouseDown", "TMouseEvent"},     {"OnMouseMove", "TMouseMoveEvent"}, {"OnMouseUp", "TMouseEvent"},
    {"OnStartDrag", "TStartDragEvent"},
};

// Declares each name as readable and writable, so read-only properties are registered on their
// own. The list for TTabSheet leaves out the first entry of kControlByName by position, so
// DragCursor must stay first in that table.
void registerByName(pse::CompileTimeClass* c, std::span<const ByName> names) {
  for (const auto& [name, type] : names)
    c->RegisterProperty(name, type, pse::iptRW);
}

// The order of the calls matters, as a type has to be known before a declaration names it.
// TCustomTabControl is therefore named first under TObject, because TDrawTabEvent mentions it.
void SIRegister_WinCtrls(pse::Library& l) {
  pse::CompileTimeClass* custom = l.AddClassN(l.FindClass("TObject"), "TCustomTabControl");
  l.AddTypeS("TTabChangingEvent", "Procedure ( Sender : TObject; var AllowChange : Boolean)");
  // The order of the names gives their numbers, which the C++ side stores and switches on. The
  // name lists in the setFormProperty methods have to keep the same order.
  l.AddTypeS("TTabPosition", "( tpTop, tpBottom, tpLeft, tpRight )");
  l.AddTypeS("TTabStyle", "( tsTabs, tsButtons, tsFlatButtons )");
  l.AddTypeS(
      "TDrawTabEvent",
      "Procedure ( Control : TCustomTabControl; TabIndex : Integer; const Rect : TRect; Active : Boolean)");
  l.AddTypeS("TTabGetImageEvent",
             "Procedure ( Sender : TObject; TabIndex : Integer; var ImageIndex : Integer)");
  // Named again with its real parent, now that the event types exist; the methods and properties
  // are added to this one.
  custom = l.AddClassN(l.FindClass("TWinControl"), "TCustomTabControl");
  custom->RegisterMethod("Function IndexOfTabAt( X, Y : Integer) : Integer");
  custom->RegisterMethod("Function TabRect( Index : Integer) : TRect");
  custom->RegisterMethod("Function RowCount : Integer");
  custom->RegisterMethod("Procedure ScrollTabs( Delta : Integer)");
  custom->RegisterProperty("Canvas", "TCanvas", pse::iptR);

  // Properties reached by name on both tab controls (the page control has all but MultiSelect and Tabs).
  const ByName tabsByName[] = {
      {"Font", "TFont"},
      {"HotTrack", "Boolean"},
      {"MultiLine", "Boolean"},
      {"MultiSelect", "Boolean"},
      {"OwnerDraw", "Boolean"},
      {"ParentFont", "Boolean"},
      {"RaggedRight", "Boolean"},
      {"ScrollOpposite", "Boolean"},
      {"Style", "TTabStyle"},
      {"TabHeight", "Smallint"},
      {"TabWidth", "Smallint"},
      {"TabPosition", "TTabPosition"},
      {"Tabs", "TStrings"},
      {"TabIndex", "Integer"},
      {"OnChange", "TNotifyEvent"},
      {"OnChanging", "TTabChangingEvent"},
      {"OnDrawTab", "TDrawTabEvent"},
      {"OnGetImageIndex", "TTabGetImageEvent"},
  };
  pse::CompileTimeClass* tab = l.AddClassN(custom, "TTabControl");
  tab->RegisterProperty("DisplayRect", "TRect", pse::iptR);
  registerByName(tab, kControlByName);
  registerByName(tab, tabsByName);

  // Sheet and page control refer to each other. The page control is named here first so that the
  // sheet's PageControl property has a type, and gets its parent and members once the sheet is
  // declared.
  pse::CompileTimeClass* page = l.AddClassN(l.FindClass("TObject"), "TPageControl");
  pse::CompileTimeClass* sheet = l.AddClassN(l.FindClass("TWinControl"), "TTabSheet");
  sheet->RegisterProperty("PageControl", "TPageControl", pse::iptRW);
  sheet->RegisterProperty("TabIndex", "Integer", pse::iptR);
  sheet->RegisterProperty("Highlighted", "Boolean", pse::iptRW);
  sheet->RegisterProperty("TabVisible", "Boolean", pse::iptRW);
  sheet->RegisterProperty("PageIndex", "Integer", pse::iptRW);
  sheet->RegisterProperty("OnHide", "TNotifyEvent", pse::iptRW);
  sheet->RegisterProperty("OnShow", "TNotifyEvent", pse::iptRW);
  // The sheet's list is the common one less DragCursor.
  registerByName(sheet, std::span(kControlByName).subspan(1));
  const ByName sheetByName[] = {{"Caption", "String"}, {"Font", "TFont"}, {"ParentFont", "Boolean"}};
  registerByName(sheet, sheetByName);

  page = l.AddClassN(custom, "TPageControl");
  page->RegisterMethod(
      "Function FindNextPage( CurPage : TTabSheet; GoForward, CheckTabVisible : Boolean) : TTabSheet");
  page->RegisterMethod("Procedure SelectNextPage( GoForward : Boolean; CheckTabVisible : Boolean)");
  page->RegisterProperty("ActivePageIndex", "Integer", pse::iptRW);
  page->RegisterProperty("PageCount", "Integer", pse::iptR);
  page->RegisterProperty("Pages", "TTabSheet Integer", pse::iptR);
  page->RegisterProperty("ActivePage", "TTabSheet", pse::iptRW);
  registerByName(page, kControlByName);
  // std::string makes this a comparison of the text; == on two const char pointers would compare
  // addresses.
  for (const auto& [name, type] : tabsByName)
    if (std::string(name) != "MultiSelect" && std::string(name) != "Tabs")
      page->RegisterProperty(name, type, pse::iptRW);

  l.AddTypeS("TProgressRange", "Integer");
  l.AddTypeS("TProgressBarOrientation", "( pbHorizontal, pbVertical )");
  pse::CompileTimeClass* bar = l.AddClassN(l.FindClass("TWinControl"), "TProgressBar");
  bar->RegisterMethod("Procedure StepIt");
  bar->RegisterMethod("Procedure StepBy( Delta : Integer)");
  for (const char* p : {"Min", "Max", "Position", "Step"})
    bar->RegisterProperty(p, "Integer", pse::iptRW);
  bar->RegisterProperty("Orientation", "TProgressBarOrientation", pse::iptRW);
  bar->RegisterProperty("Smooth", "Boolean", pse::iptRW);
  registerByName(bar, kControlByName);

  // Named ahead of its full declaration because the constructor of TMonthCalColors takes it as a
  // parameter.
  pse::CompileTimeClass* common = l.AddClassN(l.FindClass("TObject"), "TCommonCalendar");
  l.AddClassN(l.FindClass("TObject"), "ECommonCalendarError");
  pse::CompileTimeClass* colors = l.AddClassN(l.FindClass("TPersistent"), "TMonthCalColors");
  colors->RegisterMethod("Constructor Create( AOwner : TCommonCalendar)");
  for (const char* c :
       {"BackColor", "TextColor", "TitleBackColor", "TitleTextColor", "MonthBackColor", "TrailingTextColor"})
    colors->RegisterProperty(c, "TColor", pse::iptRW);
  l.AddTypeS("TCalDayOfWeek",
             "( dowMonday, dowTuesday, dowWednesday, dowThursday, dowFriday, dowSaturday, dowSunday, "
             "dowLocaleDefault )");
  // After Sender the parameters must match, in number and order, the array that monthShown passes
  // to the event.
  l.AddTypeS("TOnGetMonthInfoEvent",
             "Procedure ( Sender : TObject; Month : LongWord; var MonthBoldInfo : LongWord)");
  common = l.AddClassN(l.FindClass("TWinControl"), "TCommonCalendar");
  common->RegisterMethod("Procedure BoldDays( Days : array of LongWord; var MonthBoldInfo : LongWord)");
  l.AddClassN(l.FindClass("TObject"), "EMonthCalError");
  pse::CompileTimeClass* month = l.AddClassN(common, "TMonthCalendar");
  const std::pair<const char*, const char*> monthProps[] = {
      {"CalColors", "TMonthCalColors"},
      {"MultiSelect", "Boolean"},
      {"ParentFont", "Boolean"},
      {"ParentShowHint", "Boolean"},
      {"ShowToday", "Boolean"},
      {"ShowTodayCircle", "Boolean"},
      {"WeekNumbers", "Boolean"},
      {"Date", "TDateTime"},
      {"EndDate", "TDateTime"},
      {"MaxDate", "TDateTime"},
      {"MinDate", "TDateTime"},
      {"DragCursor", "Longint"},
      {"DragMode", "TDragMode"},
      {"Font", "TFont"},
      {"MaxSelectRange", "Integer"},
      {"PopupMenu", "TPopupMenu"},
      {"OnClick", "TNotifyEvent"},
      {"OnDblClick", "TNotifyEvent"},
      {"OnEnter", "TNotifyEvent"},
      {"OnExit", "TNotifyEvent"},
      {"OnDragDrop", "TDragDropEvent"},
      {"OnDragOver", "TDragOverEvent"},
      {"OnEndDrag", "TEndDragEvent"},
      {"OnStartDrag", "TStartDragEvent"},
      {"OnGetMonthInfo", "TOnGetMonthInfoEvent"},
      {"OnKeyDown", "TKeyEvent"},
      {"OnKeyUp", "TKeyEvent"},
      {"OnKeyPress", "TKeyPressEvent"},
  };
  for (const auto& [name, type] : monthProps)
    month->RegisterProperty(name, type, pse::iptRW);

  l.AddClassN(l.FindClass("TObject"), "EDateTimeError");
  l.AddTypeS("TDateTimeKind", "( dtkDate, dtkTime )");
  l.AddTypeS("TDTDateMode", "( dmComboBox, dmUpDown )");
  l.AddTypeS("TDTDateFormat", "( dfShort, dfLong )");
  l.AddTypeS("TDTCalAlignment", "( dtaLeft, dtaRight )");
  l.AddTypeS("TDTParseInputEvent",
             "Procedure ( Sender : TObject; const UserString : string; var DateAndTime : TDateTime; var "
             "AllowChange : Boolean)");
  l.AddTypeS("TDateTimeColors", "TMonthCalColors");
  pse::CompileTimeClass* picker = l.AddClassN(common, "TDateTimePicker");
  // Unlike the calendar's table, this one carries the access with each entry, because DroppedDown
  // can only be read.
  const std::tuple<const char*, const char*, pse::PropAccess> pickerProps[] = {
      {"DateTime", "TDateTime", pse::iptRW},
      {"Time", "TDateTime", pse::iptRW},
      {"DroppedDown", "Boolean", pse::iptR},
      {"CalAlignment", "TDTCalAlignment", pse::iptRW},
      {"Format", "String", pse::iptRW},
      {"ShowCheckbox", "Boolean", pse::iptRW},
      {"Checked", "Boolean", pse::iptRW},
      {"ParseInput", "Boolean", pse::iptRW},
      {"DateFormat", "TDTDateFormat", pse::iptRW},
      {"DateMode", "TDTDateMode", pse::iptRW},
      {"Kind", "TDateTimeKind", pse::iptRW},
      {"OnCloseUp", "TNotifyEvent", pse::iptRW},
      {"OnChange", "TNotifyEvent", pse::iptRW},
      {"OnDropDown", "TNotifyEvent", pse::iptRW},
      {"OnUserInput", "TDTParseInputEvent", pse::iptRW},
      {"OnDblClick", "TNotifyEvent", pse::iptRW},
      {"CalColors", "TMonthCalColors", pse::iptRW},
      {"Date", "TDateTime", pse::iptRW},
      {"MaxDate", "TDateTime", pse::iptRW},
      {"MinDate", "TDateTime", pse::iptRW},
      {"Color", "Longint", pse::iptRW},
      {"DragCursor", "Longint", pse::iptRW},
      {"DragMode", "TDragMode", pse::iptRW},
      {"Font", "TFont", pse::iptRW},
      {"ParentColor", "Boolean", pse::iptRW},
      {"ParentFont", "Boolean", pse::iptRW},
      {"ParentShowHint", "Boolean", pse::iptRW},
      {"PopupMenu", "TPopupMenu", pse::iptRW},
      {"OnClick", "TNotifyEvent", pse::iptRW},
      {"OnEnter", "TNotifyEvent", pse::iptRW},
      {"OnExit", "TNotifyEvent", pse::iptRW},
      {"OnDragDrop", "TDragDropEvent", pse::iptRW},
      {"OnDragOver", "TDragOverEvent", pse::iptRW},
      {"OnEndDrag", "TEndDragEvent", pse::iptRW},
      {"OnStartDrag", "TStartDragEvent", pse::iptRW},
      {"OnKeyDown", "TKeyEvent", pse::iptRW},
      {"OnKeyPress", "TKeyPressEvent", pse::iptRW},
      {"OnKeyUp", "TKeyEvent", pse::iptRW},
  };
  for (const auto& [name, type, access] : pickerProps)
    picker->RegisterProperty(name, type, access);
}

void caption(pse::RuntimeClass& c) {
  // Uses the accessors of TControl, so one helper can bind Caption for a class derived from it.
  c.RegisterPropertyHelper(pse::method<&TControl::Caption>(), pse::method<&TControl::SetCaption>(),
                           "Caption");
}

void* createColors(pse::NativeCall& c) {
  // The colours are a TPersistent and not a component, so createComponent does not serve here. The
  // one argument is the owning calendar, AOwner in the declared constructor.
  return new TMonthCalColors(pse::argObject<TCommonCalendar>(c.exec, c.args[0]));
}

// Connects the declared names to C++ members. prop goes through a getter and a setter, for values
// the widget must follow, while field reaches the data member directly, so a script's write to it
// runs none of the code above.
void RIRegister_WinCtrls(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& custom = rt.Add<TCustomTabControl, TWinControl>("TCustomTabControl");
  custom.RegisterMethod(pse::method<&TCustomTabControl::IndexOfTabAt>(), "IndexOfTabAt");
  custom.RegisterMethod(pse::method<&TCustomTabControl::TabRect>(), "TabRect");
  custom.RegisterMethod(pse::method<&TCustomTabControl::RowCount>(), "RowCount");
  custom.RegisterMethod(pse::method<&TCustomTabControl::ScrollTabs>(), "ScrollTabs");
  // A null setter makes the property read-only, in line with iptR in the declaration.
  custom.RegisterPropertyHelper(pse::method<&TCustomTabControl::Canvas>(), nullptr, "Canvas");
  prop<&TCustomTabControl::TabPosition, &TCustomTabControl::SetTabPosition>(custom, "TabPosition");
  field<&TCustomTabControl::Style>(custom, "Style");
  field<&TCustomTabControl::HotTrack>(custom, "HotTrack");
  field<&TCustomTabControl::MultiLine>(custom, "MultiLine");
  field<&TCustomTabControl::MultiSelect>(custom, "MultiSelect");
  field<&TCustomTabControl::OwnerDraw>(custom, "OwnerDraw");
  field<&TCustomTabControl::RaggedRight>(custom, "RaggedRight");
  field<&TCustomTabControl::ScrollOpposite>(custom, "ScrollOpposite");
  field<&TCustomTabControl::TabHeight>(custom, "TabHeight");
  field<&TCustomTabControl::TabWidth>(custom, "TabWidth");
  bindEvent<&TCustomTabControl::OnChange>(custom, "OnChange");
  bindEvent<&TCustomTabControl::OnChanging>(custom, "OnChanging");
  bindEvent<&TCustomTabControl::OnDrawTab>(custom, "OnDrawTab");
  bindEvent<&TCustomTabControl::OnGetImageIndex>(custom, "OnGetImageIndex");

  pse::RuntimeClass& tab = rt.Add<TTabControl, TCustomTabControl>("TTabControl");
  tab.RegisterConstructor(createComponent<TTabControl>, "Create");
  tab.RegisterPropertyHelper(pse::method<&TTabControl::DisplayRect>(), nullptr, "DisplayRect");
  prop<&TTabControl::Tabs, &TTabControl::SetTabs>(tab, "Tabs");
  prop<&TTabControl::TabIndex, &TTabControl::SetTabIndex>(tab, "TabIndex");

  pse::RuntimeClass& page = rt.Add<TPageControl, TCustomTabControl>("TPageControl");
  page.RegisterConstructor(createComponent<TPageControl>, "Create");
  page.RegisterMethod(pse::method<&TPageControl::FindNextPage>(), "FindNextPage");
  page.RegisterMethod(pse::method<&TPageControl::SelectNextPage>(), "SelectNextPage");
  prop<&TPageControl::ActivePageIndex, &TPageControl::SetActivePageIndex>(page, "ActivePageIndex");
  page.RegisterPropertyHelper(pse::method<&TPageControl::PageCount>(), nullptr, "PageCount");
  // An indexed property: the getter's parameter is the Integer in the declared type \"TTabSheet
  // Integer\".
  page.RegisterPropertyHelper(pse::method<&TPageControl::Pages>(), nullptr, "Pages");
  prop<&TPageControl::ActivePage, &TPageControl::SetActivePage>(page, "ActivePage");
  // TabIndex is bound on each control separately because the two count differently: a tab control
  // gives the bar's index, a page control the place among its visible pages.
  prop<&TPageControl::TabIndex, &TPageControl::SetTabIndex>(page, "TabIndex");

  pse::RuntimeClass& sheet = rt.Add<TTabSheet, TWinControl>("TTabSheet");
  sheet.RegisterConstructor(createComponent<TTabSheet>, "Create");
  prop<&TTabSheet::PageControl, &TTabSheet::SetPageControl>(sheet, "PageControl");
  sheet.RegisterPropertyHelper(pse::method<&TTabSheet::TabIndex>(), nullptr, "TabIndex");
  field<&TTabSheet::Highlighted>(sheet, "Highlighted");
  prop<&TTabSheet::TabVisible, &TTabSheet::SetTabVisible>(sheet, "TabVisible");
  prop<&TTabSheet::PageIndex, &TTabSheet::SetPageIndex>(sheet, "PageIndex");
  bindEvent<&TTabSheet::OnHide>(sheet, "OnHide");
  bindEvent<&TTabSheet::OnShow>(sheet, "OnShow");
  caption(sheet);

  pse::RuntimeClass& bar = rt.Add<TProgressBar, TWinControl>("TProgressBar");
  bar.RegisterConstructor(createComponent<TProgressBar>, "Create");
  bar.RegisterMethod(pse::method<&TProgressBar::StepIt>(), "StepIt");
  bar.RegisterMethod(pse::method<&TProgressBar::StepBy>(), "StepBy");
  prop<&TProgressBar::Min, &TProgressBar::SetMin>(bar, "Min");
  prop<&TProgressBar::Max, &TProgressBar::SetMax>(bar, "Max");
  prop<&TProgressBar::Position, &TProgressBar::SetPosition>(bar, "Position");
  field<&TProgressBar::Step>(bar, "Step");
  prop<&TProgressBar::Orientation, &TProgressBar::SetOrientation>(bar, "Orientation");
  field<&TProgressBar::Smooth>(bar, "Smooth");

  pse::RuntimeClass& common = rt.Add<TCommonCalendar, TWinControl>("TCommonCalendar");
  common.RegisterMethod(pse::method<&TCommonCalendar::BoldDays>(), "BoldDays");
  // Known to the runtime by name and parent only; no C++ class of this module stands behind it.
  rt.AddNamed("ECommonCalendarError", "Exception");
  pse::RuntimeClass& colors = rt.Add<TMonthCalColors, pse::TPersistent>("TMonthCalColors");
  colors.RegisterConstructor(createColors, "Create");
  field<&TMonthCalColors::BackColor>(colors, "BackColor");
  field<&TMonthCalColors::TextColor>(colors, "TextColor");
  field<&TMonthCalColors::TitleBackColor>(colors, "TitleBackColor");
  field<&TMonthCalColors::TitleTextColor>(colors, "TitleTextColor");
  field<&TMonthCalColors::MonthBackColor>(colors, "MonthBackColor");
  field<&TMonthCalColors::TrailingTextColor>(colors, "TrailingTextColor");
  rt.AddNamed("EMonthCalError", "Exception");

  pse::RuntimeClass& month = rt.Add<TMonthCalendar, TCommonCalendar>("TMonthCalendar");
  month.RegisterConstructor(createComponent<TMonthCalendar>, "Create");
  prop<&TMonthCalendar::CalColors, &TMonthCalendar::SetCalColors>(month, "CalColors");
  prop<&TMonthCalendar::Date, &TMonthCalendar::SetDate>(month, "Date");
  prop<&TMonthCalendar::EndDate, &TMonthCalendar::SetEndDate>(month, "EndDate");
  prop<&TMonthCalendar::MaxDate, &TMonthCalendar::SetMaxDate>(month, "MaxDate");
  prop<&TMonthCalendar::MinDate, &TMonthCalendar::SetMinDate>(month, "MinDate");
  prop<&TMonthCalendar::ShowToday, &TMonthCalendar::SetShowToday>(month, "ShowToday");
  prop<&TMonthCalendar::WeekNumbers, &TMonthCalendar::SetWeekNumbers>(month, "WeekNumbers");
  field<&TMonthCalendar::MultiSelect>(month, "MultiSelect");
  field<&TMonthCalendar::ShowTodayCircle>(month, "ShowTodayCircle");
  field<&TMonthCalendar::MaxSelectRange>(month, "MaxSelectRange");
  bindEvent<&TMonthCalendar::OnClick>(month, "OnClick");
  bindEvent<&TMonthCalendar::OnDblClick>(month, "OnDblClick");
  bindEvent<&TMonthCalendar::OnGetMonthInfo>(month, "OnGetMonthInfo");

  rt.AddNamed("EDateTimeError", "Exception");
  pse::RuntimeClass& picker = rt.Add<TDateTimePicker, TCommonCalendar>("TDateTimePicker");
  picker.RegisterConstructor(createComponent<TDateTimePicker>, "Create");
  prop<&TDateTimePicker::DateTime, &TDateTimePicker::SetDateTime>(picker, "DateTime");
  prop<&TDateTimePicker::Date, &TDateTimePicker::SetDate>(picker, "Date");
  prop<&TDateTimePicker::Time, &TDateTimePicker::SetTime>(picker, "Time");
  prop<&TDateTimePicker::MaxDate, &TDateTimePicker::SetMaxDate>(picker, "MaxDate");
  prop<&TDateTimePicker::MinDate, &TDateTimePicker::SetMinDate>(picker, "MinDate");
  picker.RegisterPropertyHelper(pse::method<&TDateTimePicker::DroppedDown>(), nullptr, "DroppedDown");
  prop<&TDateTimePicker::Format, &TDateTimePicker::SetFormat>(picker, "Format");
  prop<&TDateTimePicker::Kind, &TDateTimePicker::SetKind>(picker, "Kind");
  prop<&TDateTimePicker::DateFormat, &TDateTimePicker::SetDateFormat>(picker, "DateFormat");
  field<&TDateTimePicker::CalAlignment>(picker, "CalAlignment");
  field<&TDateTimePicker::DateMode>(picker, "DateMode");
  field<&TDateTimePicker::ShowCheckbox>(picker, "ShowCheckbox");
  field<&TDateTimePicker::Checked>(picker, "Checked");
  field<&TDateTimePicker::ParseInput>(picker, "ParseInput");
  prop<&TDateTimePicker::CalColors, &TDateTimePicker::SetCalColors>(picker, "CalColors");
  bindEvent<&TDateTimePicker::OnChange>(picker, "OnChange");
  bindEvent<&TDateTimePicker::OnCloseUp>(picker, "OnCloseUp");
  bindEvent<&TDateTimePicker::OnDropDown>(picker, "OnDropDown");
  bindEvent<&TDateTimePicker::OnUserInput>(picker, "OnUserInput");
  bindEvent<&TDateTimePicker::OnDblClick>(picker, "OnDblClick");
  bindEvent<&TDateTimePicker::OnClick>(picker, "OnClick");
}

}  // namespace

const pse::Library& ScriptModuleWinCtrls() {
  // Built on the first call and shared from then on. Naming the graphics and forms modules as
  // arguments makes them exist before this one is put together.
  static const pse::Library* lib = makeLibrary("WINCTRLS", {&ScriptModuleGraphics(), &ScriptModuleForms()},
                                               SIRegister_WinCtrls, RIRegister_WinCtrls);
  return *lib;
}

}  // namespace hx
