#pragma once

// Window controls for scripts: tab control, page control and its pages, progress bar, month calendar and
// date-time picker, on QTabBar, QTabWidget, QProgressBar, QCalendarWidget and QDateTimeEdit. Dates cross as
// TDateTime (days since 1899-12-30).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

class QCalendarWidget;
class QDateTimeEdit;
class QProgressBar;
class QTabBar;
class QTabWidget;

namespace hx::scriptgui {

class TCustomTabControl : public TWinControl {
 public:
  explicit TCustomTabControl(pse::TComponent* owner);
  ~TCustomTabControl() override;
  const char* ClassName() const override { return "TCustomTabControl"; }
  std::int32_t IndexOfTabAt(std::int32_t x, std::int32_t y);
  TRect TabRect(std::int32_t index);
  std::int32_t RowCount() { return 1; }
  void ScrollTabs(std::int32_t delta);
  // Controls draw themselves on this system: the canvas has no surface.
  TCanvas* Canvas() const { return canvas_.get(); }
  std::int32_t TabPosition() const { return tabPosition_; }
  void SetTabPosition(std::int32_t v);
  std::int32_t Style = 0;
  bool HotTrack = false, MultiLine = false, MultiSelect = false, OwnerDraw = false, RaggedRight = false,
       ScrollOpposite = false;
  std::int32_t TabHeight = 0, TabWidth = 0;
  ScriptEvent OnChange, OnChanging;
  // Held for the script; the tabs are drawn by the system and carry no images, so neither is called.
  ScriptEvent OnDrawTab, OnGetImageIndex;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 protected:
  // OnChanging: whether the user may leave the current tab.
  bool allowChange();
  // The bar of tabs (of the tab control, or of the page control's tab widget).
  virtual QTabBar& bar() const = 0;
  virtual void applyTabPosition() = 0;
  std::int32_t tabPosition_ = 0;

 private:
  std::unique_ptr<TCanvas> canvas_;
};

class TTabControl : public TCustomTabControl {
 public:
  explicit TTabControl(pse::TComponent* owner);
  ~TTabControl() override;
  const char* ClassName() const override { return "TTabControl"; }
  // The tab captions, bound to the bar: a change either side shows on the other.
  pse::TStrings* Tabs() { return tabs_.get(); }
  void SetTabs(pse::TStrings* v);
  std::int32_t TabIndex() const;
  void SetTabIndex(std::int32_t v);
  TRect DisplayRect() const;

 protected:
  QTabBar& bar() const override;
  void applyTabPosition() override;

 private:
  // The user changed the tab: OnChanging sees the old one and may keep it, then OnChange.
  void tabChanged(int index);
  // Gone with the host widget when a parent form is freed before the control.
  QPointer<QTabBar> bar_;
  std::unique_ptr<pse::TStrings> tabs_;
  int lastIndex_ = -1;
};

class TPageControl;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(pse::TComponent* owner);
  ~TTabSheet() override;
  const char* ClassName() const override { return "TTabSheet"; }
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pc);
  // The index among the visible tabs; -1 when the tab is hidden or the sheet has no page control.
  std::int32_t TabIndex() const;
  std::int32_t PageIndex() const;
  void SetPageIndex(std::int32_t v);
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  bool Highlighted = false;
  ScriptEvent OnHide, OnShow;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 protected:
  std::u16string caption() const override { return caption_; }
  void setCaption(const std::u16string& v) override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  std::u16string caption_;
  bool tabVisible_ = true;
};

class TPageControl : public TCustomTabControl {
 public:
  explicit TPageControl(pse::TComponent* owner);
  ~TPageControl() override;
  const char* ClassName() const override { return "TPageControl"; }
  std::int32_t PageCount() const { return static_cast<std::int32_t>(pages_.size()); }
  // A script error outside 0 .. PageCount - 1.
  TTabSheet* Pages(std::int32_t index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  std::int32_t ActivePageIndex() const;
  void SetActivePageIndex(std::int32_t index);
  // The active page's place among the visible tabs (-1: none); set, the page of that tab becomes active (a
  // place no visible tab has changes nothing).
  std::int32_t TabIndex() const;
  void SetTabIndex(std::int32_t v);
  TTabSheet* FindNextPage(TTabSheet* cur, bool goForward, bool checkTabVisible) const;
  void SelectNextPage(bool goForward, bool checkTabVisible);

  // Pages in page order; the tab widget shows the visible ones.
  void insertPage(TTabSheet* page, std::int32_t index);
  void removePage(TTabSheet* page);
  void movePage(TTabSheet* page, std::int32_t index);
  void syncTabs();
  QTabWidget& tabs() const;

 protected:
  QTabBar& bar() const override;
  void applyTabPosition() override;

 private:
  std::vector<TTabSheet*> pages_;
  TTabSheet* shown_ = nullptr;
  bool syncing_ = false;
  bool byCode_ = false;  // the script, not the user, changes the page
};

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(pse::TComponent* owner);
  const char* ClassName() const override { return "TProgressBar"; }
  void StepIt();
  void StepBy(std::int32_t delta);
  std::int32_t Min() const;
  void SetMin(std::int32_t v);
  std::int32_t Max() const;
  void SetMax(std::int32_t v);
  std::int32_t Position() const;
  void SetPosition(std::int32_t v);
  std::int32_t Step = 10;
  std::int32_t Orientation() const;
  void SetOrientation(std::int32_t v);
  bool Smooth = false;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  QProgressBar& bar() const;
};

class TCommonCalendar : public TWinControl {
 public:
  explicit TCommonCalendar(pse::TComponent* owner) : TWinControl(owner) {}
  // Sets bit d - 1 of MonthBoldInfo for each day d of 1 .. 31.
  void BoldDays(const std::vector<std::uint32_t>& days, std::uint32_t& monthBoldInfo);
  const char* ClassName() const override { return "TCommonCalendar"; }
};

class TMonthCalColors : public pse::TPersistent {
 public:
  TMonthCalColors() = default;
  explicit TMonthCalColors(TCommonCalendar* owner) : owner_(owner) {}
  const char* ClassName() const override { return "TMonthCalColors"; }
  void Assign(pse::TPersistent* Source) override;
  TColor BackColor = 0x80000005, TextColor = 0x80000008, TitleBackColor = 0x80000002,
         TitleTextColor = 0x80000009, MonthBackColor = 0x80000005, TrailingTextColor = 0x80000011;

 private:
  TCommonCalendar* owner_ = nullptr;
};

class TMonthCalendar : public TCommonCalendar {
 public:
  explicit TMonthCalendar(pse::TComponent* owner);
  ~TMonthCalendar() override;
  const char* ClassName() const override { return "TMonthCalendar"; }
  TMonthCalColors* CalColors() const { return colors_.get(); }
  void SetCalColors(TMonthCalColors* v) { colors_->Assign(v); }
  double Date() const;
  void SetDate(double v);
  double EndDate() const { return MultiSelect ? endDate_ : Date(); }
  void SetEndDate(double v) { endDate_ = v; }
  double MaxDate() const;
  void SetMaxDate(double v);
  double MinDate() const;
  void SetMinDate(double v);
  bool ShowToday() const { return showToday_; }
  void SetShowToday(bool v) { showToday_ = v; }
  bool WeekNumbers() const;
  void SetWeekNumbers(bool v);
  bool MultiSelect = false, ShowTodayCircle = true;
  std::int32_t MaxSelectRange = 31;
  ScriptEvent OnClick, OnDblClick;
  // (Sender; Month: LongWord; var MonthBoldInfo: LongWord), asked whenever another month shows: bit d - 1 of
  // the answer makes day d bold.
  ScriptEvent OnGetMonthInfo;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  QCalendarWidget& cal() const;
  void monthShown(int year, int month);
  std::unique_ptr<TMonthCalColors> colors_;
  double endDate_ = 0;
  bool showToday_ = true;
};

class TDateTimePicker : public TCommonCalendar {
 public:
  explicit TDateTimePicker(pse::TComponent* owner);
  ~TDateTimePicker() override;
  const char* ClassName() const override { return "TDateTimePicker"; }
  double DateTime() const;
  void SetDateTime(double v);
  double Date() const;
  void SetDate(double v);
  double Time() const;
  void SetTime(double v);
  double MaxDate() const;
  void SetMaxDate(double v);
  double MinDate() const;
  void SetMinDate(double v);
  // Whether the calendar is open under the field.
  bool DroppedDown() const;
  std::u16string Format() const { return format_; }
  void SetFormat(const std::u16string& v);
  std::int32_t Kind() const { return kind_; }
  void SetKind(std::int32_t v);
  std::int32_t DateFormat() const { return dateFormat_; }
  void SetDateFormat(std::int32_t v);
  std::int32_t CalAlignment = 0, DateMode = 0;
  bool ShowCheckbox = false, Checked = true, ParseInput = false;
  TMonthCalColors* CalColors() const { return colors_.get(); }
  void SetCalColors(TMonthCalColors* v) { colors_->Assign(v); }
  ScriptEvent OnChange, OnCloseUp, OnDropDown, OnUserInput, OnDblClick;

  // The user finished typing: with ParseInput, OnUserInput may give the date and time or refuse the text.
  void userInput();
  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  QDateTimeEdit& edit() const;
  void applyFormat();
  std::unique_ptr<TMonthCalColors> colors_;
  std::u16string format_;
  std::int32_t kind_ = 0, dateFormat_ = 0;
};

}  // namespace hx::scriptgui

namespace hx {
const pse::Library& ScriptModuleWinCtrls();
}  // namespace hx
