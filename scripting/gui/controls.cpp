/*
 * Wraps Qt widgets as the controls that scripts see. A constructor creates the widget, sets its
 * default size and routes user signals through fromQt to script events; setters called by scripts
 * act on the widget and fire the event themselves where a change by code should be noticed. Form
 * loading comes in through setFormProperty, with upper-case names, and often writes to the widget
 * directly to avoid events. String lists are WidgetStrings objects whose callbacks work on the
 * owning control. declareControls describes the classes to the script compiler and bindControls
 * ties the same names to C++ members, so the two must agree.
 */
#include "scripting/gui/controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "scripting/engine/library.h"
#include "scripting/forms/formtext.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

// The storage operations of a widget's list; everything else comes from TStrings.
class WidgetStrings : public pse::TStrings {
 public:
  // The callbacks are filled in by position where the lists are created, so the order of these
  // members matters. They capture the owning control and index its storage directly; range checks
  // are done by WidgetStrings before it calls them.
  struct Ops {
    std::function<int()> count;
    std::function<std::u16string(int)> get;
    std::function<void(int, const std::u16string&)> insert;
    std::function<void(int)> remove;
    std::function<void()> clear;
    std::function<void(int, const std::u16string&)> put;  // optional
  };
  explicit WidgetStrings(Ops ops) : ops_(std::move(ops)) {}
  // The engine is told that the list is going while the object still exists, since scripts can
  // hold a reference to it.
  ~WidgetStrings() override { pse::objectDestroyed(this); }
  int GetCount() const override { return ops_.count(); }
  // The callback reads its item without a check of its own, so a bad index has to be stopped here.
  std::u16string Get(int index) const override {
    CheckIndex(index, GetCount());
    return ops_.get(index);
  }
  void Put(int index, const std::u16string& s) override {
    CheckIndex(index, GetCount());
    // A list without its own put falls back to the way TStrings replaces a string.
    if (!ops_.put) {
      TStrings::Put(index, s);
      return;
    }
    ops_.put(index, s);
  }
  // The index may equal the count, which appends. With 3 strings, 0 to 3 are valid here, while Get
  // and Delete accept 0 to 2.
  void Insert(int index, const std::u16string& s) override {
    if (index < 0 || index > GetCount())
      Error("List index out of bounds (%d)", index);
    ops_.insert(index, s);
  }
  void Delete(int index) override {
    CheckIndex(index, GetCount());
    ops_.remove(index);
  }
  void Clear() override { ops_.clear(); }

 private:
  Ops ops_;
};

namespace {

// Index -1 is valid and means no item. With 3 items the range is -1 to 2, and for an empty list
// just -1. Callers that need a real item must exclude -1 themselves.
void checkItemIndex(std::int32_t index, int count) {
  if (index < -1 || index >= count)
    throw pse::NativeException("EListError", "List index out of bounds (" + std::to_string(index) + ")");
}

// Items := list copies the list's strings.
void assignStrings(pse::TStrings& to, pse::TStrings* from) {
  // A null list counts as an empty one and clears the target.
  if (from)
    to.Assign(from);
  else
    to.Clear();
}

// Replaces the strings with those of a form list. A value of another kind has no list entries, so
// the target ends up empty.
void fillStrings(pse::TStrings& to, const forms::FormValue& v) {
  to.Clear();
  for (const forms::FormValue& item : v.list)
    to.Add(formText(item));
}

}  // namespace

// ---- TMemo

TMemo::TMemo(pse::TComponent* owner) : TWinControl(owner) {
  auto* e = new QPlainTextEdit;
  e->resize(185, 89);
  setWidget(e);
  // The widget is also the connection's context, so the connection ends with it. Changes made by
  // code block this signal and fire OnChange in change() instead.
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { fromQt([this] { OnChange.fire(this); }); });
  // The memo keeps no separate line storage: each list operation splits the current text.
  // Splitting an empty text would give one empty string, so that case is turned into no lines.
  auto lines = [this] {
    QString t = edit().toPlainText();
    return t.isEmpty() ? QStringList() : t.split(u'\n');
  };
  // Each edit of the list writes the whole text back through change(), which fires OnChange at
  // most once per operation.
  auto store = [this](const QStringList& l) { change([&] { edit().setPlainText(l.join(u'\n')); }); };
  lines_ = std::make_unique<WidgetStrings>(WidgetStrings::Ops{
      [lines] { return static_cast<int>(lines().size()); }, [lines](int i) { return fromQ(lines()[i]); },
      [lines, store](int i, const std::u16string& s) {
        QStringList l = lines();
        l.insert(i, toQ(s));
        store(l);
      },
      [lines, store](int i) {
        QStringList l = lines();
        l.removeAt(i);
        store(l);
      },
      [store] { store({}); },
      [lines, store](int i, const std::u16string& s) {
        QStringList l = lines();
        l[i] = toQ(s);
        store(l);
      }});
}
TMemo::~TMemo() = default;
pse::TStrings* TMemo::Lines() const {
  return lines_.get();
}

// The cast relies on the constructor having installed a QPlainTextEdit; the other typed accessors
// in these classes depend on their constructors in the same way.
QPlainTextEdit& TMemo::edit() const {
  return static_cast<QPlainTextEdit&>(widget());
}
// Runs an edit made by code and reports it once. Qt may signal several times, or for text that did
// not change, so its signals are blocked and the text before and after is compared.
template <class F>
void TMemo::change(F&& f) {
  QString before = edit().toPlainText();
  {
    // The block ends before OnChange fires, so the script's handler finds the widget's signals
    // working again.
    QSignalBlocker quiet(&edit());
    f();
  }
  if (edit().toPlainText() != before)
    OnChange.fire(this);
}
void TMemo::SetLines(pse::TStrings* v) {
  assignStrings(*lines_, v);
}
std::u16string TMemo::Text() const {
  // As the platform gives it: every line ended by CR LF.
  return lines_->GetText();
}
// CR LF is replaced before lone CR; the other order would make two line breaks of each CR LF. The
// text a CR LF b CR c becomes three lines.
void TMemo::SetText(const std::u16string& v) {
  QString t = toQ(v);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  change([&] { edit().setPlainText(t); });
}
bool TMemo::ReadOnly() const {
  return edit().isReadOnly();
}
void TMemo::SetReadOnly(bool v) {
  edit().setReadOnly(v);
}
bool TMemo::WordWrap() const {
  return edit().lineWrapMode() != QPlainTextEdit::NoWrap;
}
void TMemo::SetWordWrap(bool v) {
  edit().setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
// Names are compared in upper case, so the caller must pass them that way. A name not known here
// goes to the base class, and its answer is returned; the other classes follow the same pattern.
bool TMemo::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "LINES.STRINGS") {
    QSignalBlocker quiet(&edit());
    fillStrings(*lines_, v);
  } else if (n == "READONLY")
    SetReadOnly(formBool(v));
  else if (n == "WORDWRAP")
    SetWordWrap(formBool(v));
  else if (n == "SCROLLBARS")
    ScrollBars = formEnum(v, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});
  else if (n == "WANTRETURNS")
    WantReturns = formBool(v);
  else if (n == "WANTTABS")
    WantTabs = formBool(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
// Event names are upper case too. The pointer leads to the control's own member, so it is valid as
// long as the control is.
ScriptEvent* TMemo::event(const std::string& n) {
  return n == "ONCHANGE" ? &OnChange : TWinControl::event(n);
}

// ---- TCheckBox

TCheckBox::TCheckBox(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QCheckBox;
  b->resize(97, 17);
  setWidget(b);
  // Qt emits clicked for a click but not when the state is set by code; SetState therefore fires
  // OnClick itself.
  QObject::connect(b, &QCheckBox::clicked, b, [this] { fromQt([this] { OnClick.fire(this); }); });
}
namespace {
QCheckBox& checkBox(const TControl& c) {
  return static_cast<QCheckBox&>(c.widget());
}
}  // namespace
// A grayed box counts as not checked.
bool TCheckBox::Checked() const {
  return checkBox(*this).checkState() == Qt::Checked;
}
// Going through SetState gives both properties the same rule: no event when nothing changes, one
// OnClick when it does.
void TCheckBox::SetChecked(bool v) {
  SetState(v ? 1 : 0);
}
// The numbers follow the script type's order: 0 unchecked, 1 checked, 2 grayed. Qt numbers its
// states differently, with partly checked before checked, so a plain cast would swap two of them.
std::int32_t TCheckBox::State() const {
  Qt::CheckState s = checkBox(*this).checkState();
  return s == Qt::Checked ? 1 : s == Qt::PartiallyChecked ? 2 : 0;
}
void TCheckBox::SetState(std::int32_t v) {
  if (v == State())
    return;
  // A grayed state needs a box with three states. This stays on afterwards, so AllowGrayed then
  // reads true.
  if (v == 2)
    checkBox(*this).setTristate(true);
  checkBox(*this).setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  OnClick.fire(this);
}
bool TCheckBox::AllowGrayed() const {
  return checkBox(*this).isTristate();
}
void TCheckBox::SetAllowGrayed(bool v) {
  checkBox(*this).setTristate(v);
}
std::u16string TCheckBox::caption() const {
  return fromQ(checkBox(*this).text());
}
void TCheckBox::setCaption(const std::u16string& v) {
  checkBox(*this).setText(toQ(v));
}
// Loading sets the box directly and not through SetChecked or SetState, so the values stored in a
// form do not fire OnClick.
bool TCheckBox::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "CHECKED")
    checkBox(*this).setChecked(formBool(v));
  else if (n == "ALLOWGRAYED")
    SetAllowGrayed(formBool(v));
  else if (n == "STATE") {
    // A grayed state turns three states on; another state keeps what ALLOWGRAYED may already have
    // set.
    std::int32_t s = formEnum(v, {"cbUnchecked", "cbChecked", "cbGrayed"});
    checkBox(*this).setTristate(s == 2 || checkBox(*this).isTristate());
    checkBox(*this).setCheckState(s == 1 ? Qt::Checked : s == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  } else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// ---- TRadioButton

TRadioButton::TRadioButton(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QRadioButton;
  b->resize(113, 17);
  setWidget(b);
  // A user's click reaches OnClick here; a change by code does not emit clicked and is reported in
  // SetChecked.
  QObject::connect(b, &QRadioButton::clicked, b, [this] { fromQt([this] { OnClick.fire(this); }); });
}
namespace {
QRadioButton& radio(const TControl& c) {
  return static_cast<QRadioButton&>(c.widget());
}
}  // namespace
bool TRadioButton::Checked() const {
  return radio(*this).isChecked();
}
void TRadioButton::SetChecked(bool v) {
  // Besides avoiding a needless event, this ends the calls made for siblings: those already off
  // return at once.
  if (v == Checked())
    return;
  QRadioButton& b = radio(*this);
  // Qt will not uncheck an exclusive radio button by code.
  b.setAutoExclusive(false);
  // With exclusivity off Qt leaves the siblings alone, so the loop below has to clear them.
  // Exclusivity is restored straight after for the user's next click.
  b.setChecked(v);
  b.setAutoExclusive(true);
  // Siblings are cleared through their own SetChecked, so the one that was on fires its OnClick
  // before this button fires its own. They are called with false and do not start a loop of their
  // own.
  if (v && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
        other->SetChecked(false);
  }
  OnClick.fire(this);
}
std::u16string TRadioButton::caption() const {
  return fromQ(radio(*this).text());
}
void TRadioButton::setCaption(const std::u16string& v) {
  radio(*this).setText(toQ(v));
}
bool TRadioButton::setFormProperty(const std::string& n, const forms::FormValue& v) {
  // The widget is set directly: Qt's exclusivity clears a checked sibling and no OnClick fires
  // during loading.
  if (n == "CHECKED")
    radio(*this).setChecked(formBool(v));
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// ---- TListBox

TListBox::TListBox(pse::TComponent* owner) : TWinControl(owner) {
  auto* l = new QListWidget;
  l->resize(121, 97);
  setWidget(l);
  // These signals come from the mouse on an item, so moving the selection by code fires neither
  // event.
  QObject::connect(l, &QListWidget::itemClicked, l, [this] { fromQt([this] { OnClick.fire(this); }); });
  QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                   [this] { fromQt([this] { OnDblClick.fire(this); }); });
  // The widget's own items are the storage. takeItem hands the removed item over to the caller,
  // which is why the remove callback deletes it.
  items_ = std::make_unique<WidgetStrings>(WidgetStrings::Ops{
      [this] { return list().count(); }, [this](int i) { return fromQ(list().item(i)->text()); },
      [this](int i, const std::u16string& s) {
        list().insertItem(i, toQ(s));
        // In a sorted list the new string moves to its sorted place, so it may not stay at the
        // index asked for.
        if (sorted_)
          list().sortItems();
      },
      [this](int i) { delete list().takeItem(i); }, [this] { list().clear(); },
      [this](int i, const std::u16string& s) { list().item(i)->setText(toQ(s)); }});
}
TListBox::~TListBox() = default;
pse::TStrings* TListBox::Items() const {
  return items_.get();
}
QListWidget& TListBox::list() const {
  return static_cast<QListWidget&>(widget());
}
void TListBox::SetItems(pse::TStrings* v) {
  assignStrings(*items_, v);
}
std::int32_t TListBox::ItemIndex() const {
  return list().currentRow();
}
// The index is checked first, and -1 is allowed. Qt keeps the current row apart from the
// selection, so for -1 the selection is cleared as well.
void TListBox::SetItemIndex(std::int32_t v) {
  checkItemIndex(v, list().count());
  list().setCurrentRow(v);
  if (v < 0)
    list().clearSelection();
}
bool TListBox::MultiSelect() const {
  return list().selectionMode() == QAbstractItemView::ExtendedSelection;
}
void TListBox::SetMultiSelect(bool v) {
  list().setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}
// checkItemIndex lets -1 through, but there is no item to ask at -1. A negative index is turned
// into -2 so that the check rejects it before item() is used.
bool TListBox::Selected(std::int32_t index) const {
  checkItemIndex(index < 0 ? -2 : index, list().count());
  return list().item(index)->isSelected();
}
// Uses the same mapping as Selected, since item() gives null for an index outside the list.
void TListBox::SetSelected(std::int32_t index, bool v) {
  checkItemIndex(index < 0 ? -2 : index, list().count());
  list().item(index)->setSelected(v);
}
// A count has meaning with multiple selection; in single mode the answer is -1, whether or not a
// row is selected.
std::int32_t TListBox::SelCount() const {
  return MultiSelect() ? static_cast<std::int32_t>(list().selectedItems().size()) : -1;
}
// Sorts the strings already there; later inserts look at the flag. Switching it off keeps the
// present order, as the earlier one is not stored.
void TListBox::SetSorted(bool v) {
  sorted_ = v;
  if (v)
    list().sortItems();
}
// Finds the item at the top left corner of the view. An empty list has none there and reports 0.
std::int32_t TListBox::TopIndex() const {
  QListWidgetItem* top = list().itemAt(0, 0);
  return top ? list().row(top) : 0;
}
// Index -1 passes the check and leaves the view where it is.
void TListBox::SetTopIndex(std::int32_t v) {
  checkItemIndex(v, list().count());
  if (v >= 0)
    list().scrollToItem(list().item(v), QAbstractItemView::PositionAtTop);
}
void TListBox::Clear() {
  list().clear();
}
void TListBox::ClearSelection() {
  list().clearSelection();
}
// ITEMINDEX is checked against the strings present at that moment, so the items must be loaded
// first; an index beyond them throws EListError.
bool TListBox::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "ITEMS.STRINGS")
    fillStrings(*items_, v);
  else if (n == "SORTED")
    SetSorted(formBool(v));
  else if (n == "MULTISELECT")
    SetMultiSelect(formBool(v));
  else if (n == "ITEMINDEX")
    SetItemIndex(formInt(v));
  else if (n == "COLUMNS")
    Columns = formInt(v);
  else if (n == "ITEMHEIGHT")
    ItemHeight = formInt(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// ---- TComboBox

TComboBox::TComboBox(pse::TComponent* owner) : TWinControl(owner) {
  auto* c = new QComboBox;
  // Being editable from the start gives the box the line edit that is connected below. NoInsert
  // keeps Qt from adding typed text to the list when Enter is pressed.
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->resize(145, 21);
  setWidget(c);
  // A choice in the list: OnClick, then OnSelect or OnChange, as the platform does.
  QObject::connect(c, &QComboBox::activated, c, [this] {
    fromQt([this] {
      OnClick.fire(this);
      if (OnSelect.assigned())
        OnSelect.fire(this);
      else
        OnChange.fire(this);
    });
  });
  // textEdited reports typing and not text set by code, so SetText and the list callbacks do not
  // set off OnChange through it.
  if (QLineEdit* e = c->lineEdit())
    QObject::connect(e, &QLineEdit::textEdited, c, [this] { fromQt([this] { OnChange.fire(this); }); });
  items_ = std::make_unique<WidgetStrings>(WidgetStrings::Ops{
      [this] { return combo().count(); }, [this](int i) { return fromQ(combo().itemText(i)); },
      [this](int i, const std::u16string& s) {
        // Qt selects the first item of an empty list; the platform keeps no selection.
        QString keep = combo().currentText();
        // Both the text and the missing selection must be noted before the insert, because Qt
        // changes them when the first item arrives.
        bool none = combo().currentIndex() < 0;
        combo().insertItem(i, toQ(s));
        // Sorting after the insert moves the new string to its place, whatever index was asked
        // for.
        if (sorted_)
          combo().model()->sort(0);
        // Clearing the selection also empties the edit line, so the kept text has to be put back
        // after this and not before. Style 2 has no edit line and skips that step.
        if (none)
          combo().setCurrentIndex(-1);
        if (style_ != 2)
          combo().setEditText(keep);
      },
      [this](int i) { combo().removeItem(i); },
      [this] {
        // The typed text is not one of the items, so it is emptied in a separate step.
        combo().clear();
        combo().setEditText({});
      },
      [this](int i, const std::u16string& s) { combo().setItemText(i, toQ(s)); }});
  combo().setCurrentIndex(-1);
}
TComboBox::~TComboBox() = default;
pse::TStrings* TComboBox::Items() const {
  return items_.get();
}
QComboBox& TComboBox::combo() const {
  return static_cast<QComboBox&>(widget());
}
void TComboBox::SetItems(pse::TStrings* v) {
  assignStrings(*items_, v);
}
std::int32_t TComboBox::ItemIndex() const {
  return combo().currentIndex();
}
// Index -1 removes the selection; in an editable box the text goes with it.
void TComboBox::SetItemIndex(std::int32_t v) {
  checkItemIndex(v, combo().count());
  combo().setCurrentIndex(v);
  if (v < 0 && combo().isEditable())
    combo().setEditText({});
}
std::u16string TComboBox::Text() const {
  return fromQ(combo().currentText());
}
// The search ignores case, so "abc" finds an item "ABC". In an editable box the item is selected
// first and the text set second, since selecting replaces the edit line; the text thus keeps the
// spelling given. A box without an edit line can just show its items, so a text not in the list
// changes nothing.
void TComboBox::SetText(const std::u16string& v) {
  int at = combo().findText(toQ(v), Qt::MatchFixedString);
  if (combo().isEditable()) {
    combo().setCurrentIndex(at);
    combo().setEditText(toQ(v));
  } else if (at >= 0) {
    combo().setCurrentIndex(at);
  }
}
// Style 2 is the one without an edit line; the simple and owner-drawn styles are editable like
// csDropDown. The list callbacks read style_ to know whether there is text to keep.
void TComboBox::SetStyle(std::int32_t v) {
  style_ = v;
  combo().setEditable(v != 2);  // csDropDownList
  combo().setInsertPolicy(QComboBox::NoInsert);
}
// As in the list box, the flag makes later inserts sort again, and switching it off leaves the
// items in their sorted order.
void TComboBox::SetSorted(bool v) {
  sorted_ = v;
  if (v)
    combo().model()->sort(0);
}
std::int32_t TComboBox::DropDownCount() const {
  return combo().maxVisibleItems();
}
// The list shows at least one row; zero or a negative number becomes 1.
void TComboBox::SetDropDownCount(std::int32_t v) {
  combo().setMaxVisibleItems(std::max(1, v));
}
bool TComboBox::DroppedDown() const {
  return combo().view()->isVisible();
}
void TComboBox::SetDroppedDown(bool v) {
  if (v)
    combo().showPopup();
  else
    combo().hidePopup();
}
// Clearing through the list object empties the edit text together with the items.
void TComboBox::Clear() {
  items_->Clear();
}
// ITEMINDEX needs its items loaded before it. TEXT and ITEMINDEX both set the selection and the
// edit line, so the one applied last decides what is shown.
bool TComboBox::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "ITEMS.STRINGS")
    fillStrings(*items_, v);
  else if (n == "STYLE")
    SetStyle(
        formEnum(v, {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}));
  else if (n == "SORTED")
    SetSorted(formBool(v));
  else if (n == "ITEMINDEX")
    SetItemIndex(formInt(v));
  else if (n == "TEXT")
    SetText(formText(v));
  else if (n == "DROPDOWNCOUNT")
    SetDropDownCount(formInt(v));
  else if (n == "MAXLENGTH")
    MaxLength = formInt(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
ScriptEvent* TComboBox::event(const std::string& n) {
  if (n == "ONCHANGE")
    return &OnChange;
  if (n == "ONDROPDOWN")
    return &OnDropDown;
  if (n == "ONSELECT")
    return &OnSelect;
  return TWinControl::event(n);
}

// ---- TScrollBar

TScrollBar::TScrollBar(pse::TComponent* owner) : TWinControl(owner) {
  auto* b = new QScrollBar(Qt::Horizontal);
  // With a page step of 1 the bar's own maximum equals the script's Max: 100 - 1 + 1 = 100. The
  // other methods build on this relation.
  b->setRange(0, 100);
  b->setPageStep(1);
  b->resize(121, 17);
  setWidget(b);
  // actionTriggered comes from the user's handling of the bar and not from setValue. The bar is
  // the timer's context, so a bar destroyed before the timer runs drops the pending event.
  QObject::connect(b, &QScrollBar::actionTriggered, b, [this, b] {
    // The slider's value follows this action; OnChange sees the new one.
    QTimer::singleShot(0, b, [this] { fromQt([this] { OnChange.fire(this); }); });
  });
}
namespace {
QScrollBar& bar(const TControl& c) {
  return static_cast<QScrollBar&>(c.widget());
}
}  // namespace
std::int32_t TScrollBar::Kind() const {
  return bar(*this).orientation() == Qt::Horizontal ? 0 : 1;
}
// Turning the bar swaps width and height: the default 121 by 17 becomes 17 by 121 at the same top
// left corner.
void TScrollBar::SetKind(std::int32_t v) {
  if (v == Kind())
    return;
  bar(*this).setOrientation(v == 0 ? Qt::Horizontal : Qt::Vertical);
  SetBounds(Left(), Top(), Height(), Width());
}
std::int32_t TScrollBar::Min() const {
  return bar(*this).minimum();
}
// Min, Max and Position all go through SetParams, so each of them checks the range, moves the
// position into it and fires OnChange if the value moved.
void TScrollBar::SetMin(std::int32_t v) {
  SetParams(Position(), v, Max());
}
// Undoes the room kept for the page: a bar maximum of 91 with a page step of 10 gives 91 + 10 - 1
// = 100.
std::int32_t TScrollBar::Max() const {
  // Reckoned wide: a maximum at the top of int plus its page runs past it.
  const std::int64_t max = std::int64_t{bar(*this).maximum()} + bar(*this).pageStep() - 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(max, std::numeric_limits<std::int32_t>::max()));
}
void TScrollBar::SetMax(std::int32_t v) {
  SetParams(Position(), Min(), v);
}
std::int32_t TScrollBar::Position() const {
  return bar(*this).value();
}
void TScrollBar::SetPosition(std::int32_t v) {
  SetParams(v, Min(), Max());
}
// Qt's page step is kept at 1 or more, so it cannot tell a page size of 0 from 1. The widget's
// "pageSize" property remembers the value asked for; while it is unset it reads as 0.
std::int32_t TScrollBar::PageSize() const {
  return bar(*this).pageStep() == 1 && bar(*this).property("pageSize").toInt() == 0 ? 0
                                                                                    : bar(*this).pageStep();
}
void TScrollBar::SetPageSize(std::int32_t v) {
  // 64 bits: the whole range of int is one more than int holds.
  const std::int64_t max = Max();
  // Max() is worked out from the page step, so it was read before the step changes. A page may
  // cover the whole range: with Min 0 and Max 100 the largest is 101.
  if (v < 0 || v > max - Min() + 1)
    throw pse::NativeException("EInvalidOperation", "Property value out of range");
  bar(*this).setProperty("pageSize", v);
  bar(*this).setPageStep(std::max(1, v));
  // With Max 100 a page of 10 gives a bar maximum of 91, from which Max() gets 100 again. A page
  // of 0 counts as 1 here and leaves the maximum at 100.
  bar(*this).setMaximum(static_cast<int>(max - std::max(1, v) + 1));
}
std::int32_t TScrollBar::SmallChange() const {
  return bar(*this).singleStep();
}
void TScrollBar::SetSmallChange(std::int32_t v) {
  bar(*this).setSingleStep(v);
}
// Kept as a property of the widget, apart from the page step, which belongs to PageSize. Until it
// is set the value is 1.
std::int32_t TScrollBar::LargeChange() const {
  return bar(*this).property("largeChange").isValid() ? bar(*this).property("largeChange").toInt() : 1;
}
void TScrollBar::SetLargeChange(std::int32_t v) {
  bar(*this).setProperty("largeChange", v);
}
// Sets position and range together, which lets a caller move to a range that does not overlap the
// old one. A maximum below the minimum throws before anything has changed.
void TScrollBar::SetParams(std::int32_t position, std::int32_t min, std::int32_t max) {
  if (max < min)
    throw pse::NativeException("EInvalidOperation", "Property value out of range");
  QScrollBar& b = bar(*this);
  // Read before the range is set, because setRange can already move the value.
  std::int32_t before = b.value();
  position = std::clamp(position, min, max);
  QSignalBlocker quiet(&b);
  // The bar's own maximum leaves room for the page; reckoned wide, a range at the bottom of int does not
  // overflow (Qt keeps a maximum below the minimum at the minimum).
  b.setRange(min, static_cast<int>(std::max<std::int64_t>(std::int64_t{max} - b.pageStep() + 1, min)));
  // Qt also holds the value to the bar's own maximum: with Max 100 and a page of 10, position 100
  // ends at 91. OnChange depends on the value really reached, not on the one asked for.
  b.setValue(position);
  if (b.value() != before)
    OnChange.fire(this);
}
// Range and position go straight to the bar, without the checks and the OnChange of SetParams. MAX
// is written as the bar's own maximum, which equals Max while the page step is 1; a PAGESIZE that
// follows then makes room for the page.
bool TScrollBar::setFormProperty(const std::string& n, const forms::FormValue& v) {
  QSignalBlocker quiet(&widget());
  if (n == "KIND")
    SetKind(formEnum(v, {"sbHorizontal", "sbVertical"}));
  else if (n == "MIN")
    bar(*this).setMinimum(formInt(v));
  else if (n == "MAX")
    bar(*this).setMaximum(formInt(v));
  else if (n == "POSITION")
    bar(*this).setValue(formInt(v));
  else if (n == "PAGESIZE")
    SetPageSize(formInt(v));
  else if (n == "SMALLCHANGE")
    SetSmallChange(formInt(v));
  else if (n == "LARGECHANGE")
    SetLargeChange(formInt(v));
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}
ScriptEvent* TScrollBar::event(const std::string& n) {
  return n == "ONCHANGE" ? &OnChange : TWinControl::event(n);
}

// ---- TGroupBox, TPanel

TGroupBox::TGroupBox(pse::TComponent* owner) : TCustomControl(owner, new QGroupBox) {
  widget().resize(185, 105);
}
std::u16string TGroupBox::caption() const {
  return fromQ(static_cast<QGroupBox&>(widget()).title());
}
void TGroupBox::setCaption(const std::u16string& v) {
  static_cast<QGroupBox&>(widget()).setTitle(toQ(v));
}

// A panel's caption is drawn in its middle; a label is a frame that can carry children too.
TPanel::TPanel(pse::TComponent* owner) : TCustomControl(owner, new QLabel) {
  static_cast<QLabel&>(widget()).setTextFormat(Qt::PlainText);  // a caption is text, never markup
  widget().resize(185, 41);
  // A new label starts without a frame and with left-aligned text, so the members' starting values
  // have to be applied to it once here.
  updateFrame();
  SetAlignment(alignment_);
}
std::u16string TPanel::caption() const {
  return fromQ(static_cast<QLabel&>(widget()).text());
}
void TPanel::setCaption(const std::u16string& v) {
  static_cast<QLabel&>(widget()).setText(toQ(v));
}
// 0 is left, 1 is right and other values are centred, in the order of the form's names. The
// vertical centring is added each time because setAlignment replaces both directions.
void TPanel::SetAlignment(std::int32_t v) {
  alignment_ = v;
  Qt::Alignment h = v == 0 ? Qt::AlignLeft : v == 1 ? Qt::AlignRight : Qt::AlignHCenter;
  static_cast<QLabel&>(widget()).setAlignment(h | Qt::AlignVCenter);
}
void TPanel::SetBevelInner(std::int32_t v) {
  bevelInner_ = v;
  updateFrame();
}
void TPanel::SetBevelOuter(std::int32_t v) {
  bevelOuter_ = v;
  updateFrame();
}
// The widget has one frame for two bevels, so the outer one decides and the inner one counts when
// the outer is bvNone. Lowered becomes sunken, raised stays raised, and bvNone and bvSpace draw
// nothing.
void TPanel::updateFrame() {
  auto& f = static_cast<QLabel&>(widget());
  std::int32_t b = bevelOuter_ != 0 ? bevelOuter_ : bevelInner_;  // bvNone, bvLowered, bvRaised, bvSpace
  f.setFrameShape(b == 0 || b == 3 ? QFrame::NoFrame : QFrame::Panel);
  f.setFrameShadow(b == 1 ? QFrame::Sunken : QFrame::Raised);
  // The bevels are part of alignRect, so aligned children must be placed again after a change.
  AlignControls();
}
// The area left for aligned children. With a BorderWidth of 2, a BevelWidth of 1 and both bevels
// on, each side loses 2 + 1 + 1 = 4 pixels. A bvSpace bevel takes room too, though it draws no
// frame.
QRect TPanel::alignRect() const {
  const std::int32_t inset =
      BorderWidth + (bevelOuter_ != 0 ? BevelWidth : 0) + (bevelInner_ != 0 ? BevelWidth : 0);
  return widget().rect().adjusted(inset, inset, -inset, -inset);
}
// BEVELWIDTH and BORDERWIDTH are just stored; alignRect reads them the next time the children are
// aligned.
bool TPanel::setFormProperty(const std::string& n, const forms::FormValue& v) {
  static const std::initializer_list<const char*> kBevels = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
  if (n == "ALIGNMENT")
    SetAlignment(formEnum(v, {"taLeftJustify", "taRightJustify", "taCenter"}));
  else if (n == "BEVELINNER")
    SetBevelInner(formEnum(v, kBevels));
  else if (n == "BEVELOUTER")
    SetBevelOuter(formEnum(v, kBevels));
  else if (n == "BEVELWIDTH")
    BevelWidth = formInt(v);
  else if (n == "BORDERWIDTH")
    BorderWidth = formInt(v);
  else if (n == "BORDERSTYLE")
    BorderStyle = formEnum(v, {"bsNone", "bsSingle"});
  else
    return TCustomControl::setFormProperty(n, v);
  return true;
}

// ---- TImage, TShape, TBevel, TPaintBox

namespace {
// A widget that paints through a function.
class PaintWidget : public QWidget {
 public:
  // Set by the control after the widget exists. Until then the widget paints nothing.
  std::function<void(QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!paint)
      return;
    QPainter p(this);
    paint(p);
  }
};
}  // namespace

TImage::TImage(pse::TComponent* owner)
    : TGraphicControl(owner, new PaintWidget), picture_(std::make_unique<TPicture>()) {
  widget().resize(105, 105);
  // Changes inside the picture come back through this hook, so the image adjusts and repaints even
  // when a script works on the picture itself.
  picture_->nativeChange.f = [this] { pictureChanged(); };
  static_cast<PaintWidget&>(widget()).paint = [this](QPainter& p) {
    const TGraphic* g = picture_->Graphic();
    // A picture without a graphic gives a null image, and nothing is painted.
    const QImage img = g ? g->toImage() : QImage();
    if (img.isNull())
      return;
    const QRect area = widget().rect();
    // By default the picture lies at the top left in its own size, and what reaches beyond the
    // widget is cut off.
    QRect at(QPoint(0, 0), img.size());
    // Stretch fills the image (keeping the sides' ratio when Proportional); Proportional alone only shrinks.
    if (stretch_ || (proportional_ && (img.width() > area.width() || img.height() > area.height()))) {
      QSize size = area.size();
      // A 200 by 100 picture in a 105 by 105 area becomes 105 by 52. With Proportional alone, a 50
      // by 50 picture fits already and keeps its size.
      if (proportional_)
        size = img.size().scaled(area.size(), Qt::KeepAspectRatio);
      at.setSize(size);
    }
    // Comes after the scaling, since the middle depends on the final size.
    if (center_)
      at.moveCenter(area.center());
    p.drawImage(at, img);
  };
}
TImage::~TImage() {
  // The engine is told while the picture still exists; the unique_ptr frees it after this body.
  pse::objectDestroyed(picture_.get());
}
// An empty picture has no size to take over, so AutoSize leaves the control as it is and just the
// repaint follows.
void TImage::pictureChanged() {
  if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
    widget().resize(picture_->Width(), picture_->Height());
  widget().update();
}
// The picture object itself stays and takes over its contents from v, which keeps the change hook
// set in the constructor.
void TImage::SetPicture(TPicture* v) {
  picture_->Assign(v);
}
// Drawing needs a bitmap, so a picture holding another kind of graphic is refused and not
// converted.
TCanvas* TImage::Canvas() {
  TGraphic* g = picture_->Graphic();
  if (g && !dynamic_cast<TBitmap*>(g))
    throw pse::NativeException("EInvalidOperation", "Can only modify an image if it contains a bitmap");
  TBitmap* b = picture_->Bitmap();
  // g was read before Bitmap() was called, so it still tells whether the picture was empty. In
  // that case the bitmap gets the control's size; an existing one keeps its own.
  if (!g)
    b->setSize(Width(), Height());
  return b->Canvas();
}
// Calls pictureChanged so that switching it on fits the control to the present picture at once.
void TImage::SetAutoSize(bool v) {
  autoSize_ = v;
  pictureChanged();
}
void TImage::SetCenter(bool v) {
  center_ = v;
  widget().update();
}
void TImage::SetStretch(bool v) {
  stretch_ = v;
  widget().update();
}
void TImage::SetProportional(bool v) {
  proportional_ = v;
  widget().update();
}
// PICTURE.DATA passes on the raw bytes of a binary value; the picture reports the result through
// its change hook.
bool TImage::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "AUTOSIZE")
    SetAutoSize(formBool(v));
  else if (n == "CENTER")
    SetCenter(formBool(v));
  else if (n == "STRETCH")
    SetStretch(formBool(v));
  else if (n == "TRANSPARENT")
    Transparent = formBool(v);
  else if (n == "PROPORTIONAL")
    SetProportional(formBool(v));
  else if (n == "PICTURE.DATA")
    picture_->loadFormData(v.text);
  else
    return TGraphicControl::setFormProperty(n, v);
  return true;
}

TShape::TShape(pse::TComponent* owner)
    : TGraphicControl(owner, new PaintWidget),
      brush_(std::make_unique<TBrush>()),
      pen_(std::make_unique<TPen>()) {
  widget().resize(65, 65);
  // Scripts can change the brush or pen object directly, without going through SetBrush or SetPen;
  // these hooks make the shape repaint then too.
  brush_->nativeChange.f = [this] { widget().update(); };
  pen_->nativeChange.f = [this] { widget().update(); };
  static_cast<PaintWidget&>(widget()).paint = [this](QPainter& p) { draw(p); };
}
// Both objects are reported to the engine before their unique_ptrs free them.
TShape::~TShape() {
  pse::objectDestroyed(brush_.get());
  pse::objectDestroyed(pen_.get());
}
// The shape is drawn with a TCanvas into an image of the widget's size, which is then copied to
// the screen, so it follows the same drawing code as a script's canvas.
void TShape::draw(QPainter& p) {
  QWidget& w = widget();
  // A side of 0 would give a null image that cannot be drawn on, so each is at least 1.
  QImage img(std::max(1, w.width()), std::max(1, w.height()), QImage::Format_RGB32);
  // A new QImage has undefined pixels and this format has no transparency; the background colour
  // fills what the shape leaves open.
  img.fill(w.palette().color(w.backgroundRole()));
  TCanvas c;
  c.setImage(&img);
  c.SetPen(pen_.get());
  c.SetBrush(brush_.get());
  // The platform's placement: inside by half the pen's width; squares and circles on the shorter side.
  const std::int32_t pw = pen_->Width();
  // For a 65 pixel side, a pen of 1 gives offset 0 and size 65, and a pen of 3 gives offset 1 and
  // size 63. A pen of 0 would come out at 66, hence the correction below.
  std::int32_t x = pw / 2, y = x, cw = w.width() - pw + 1, ch = w.height() - pw + 1;
  if (pw == 0) {
    --cw;
    --ch;
  }
  const std::int32_t side = std::min(cw, ch);
  // The odd numbers are the square, the rounded square and the circle. In a 100 by 60 widget with
  // a pen of 1 the side is 60 and the shape starts at x = 20, in the middle.
  if (shape_ == 1 || shape_ == 3 || shape_ == 5) {
    x += (cw - side) / 2;
    y += (ch - side) / 2;
    cw = ch = side;
  }
  // The squared forms share the call of their plain form, since the box has been made equal-sided
  // already. Rounded corners measure a quarter of the shorter side.
  if (shape_ == 4 || shape_ == 5)
    c.Ellipse(x, y, x + cw, y + ch);
  else if (shape_ == 2 || shape_ == 3)
    c.RoundRect(x, y, x + cw, y + ch, side / 4, side / 4);
  else
    c.Rectangle(x, y, x + cw, y + ch);
  // The canvas holds a pointer to the local image, so it is detached before the image is used up
  // and destroyed.
  c.setImage(nullptr);
  p.drawImage(0, 0, img);
}
void TShape::SetShape(std::int32_t v) {
  shape_ = v;
  widget().update();
}
// The contents are copied into the shape's own brush, which keeps its repaint hook; null is
// ignored. SetPen works the same way.
void TShape::SetBrush(TBrush* v) {
  if (v)
    brush_->Assign(v);
}
void TShape::SetPen(TPen* v) {
  if (v)
    pen_->Assign(v);
}
bool TShape::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "SHAPE")
    SetShape(
        formEnum(v, {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"}));
  else if (n == "BRUSH.COLOR")
    brush_->SetColor(formColor(v));
  else if (n == "BRUSH.STYLE")
    brush_->SetStyle(formEnum(v, {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                                  "bsBDiagonal", "bsCross", "bsDiagCross"}));
  else if (n == "PEN.COLOR")
    pen_->SetColor(formColor(v));
  else if (n == "PEN.WIDTH")
    pen_->SetWidth(formInt(v));
  else if (n == "PEN.STYLE")
    pen_->SetStyle(
        formEnum(v, {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"}));
  else
    return TGraphicControl::setFormProperty(n, v);
  return true;
}

TBevel::TBevel(pse::TComponent* owner) : TGraphicControl(owner, new QFrame) {
  widget().resize(50, 50);
  updateFrame();
}
void TBevel::SetShape(std::int32_t v) {
  shape_ = v;
  updateFrame();
}
void TBevel::SetStyle(std::int32_t v) {
  style_ = v;
  updateFrame();
}
// Style and shape share one Qt frame, so both setters come here and the whole look is set again
// from the two members.
void TBevel::updateFrame() {
  auto& f = static_cast<QFrame&>(widget());
  // bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer
  f.setFrameShape(shape_ == 6                  ? QFrame::NoFrame
                  : shape_ >= 2 && shape_ <= 3 ? QFrame::HLine
                  : shape_ >= 4 && shape_ <= 5 ? QFrame::VLine
                                               : QFrame::Box);
  f.setFrameShadow(style_ == 0 ? QFrame::Sunken : QFrame::Raised);
}
bool TBevel::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "SHAPE")
    SetShape(formEnum(
        v, {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"}));
  else if (n == "STYLE")
    SetStyle(formEnum(v, {"bsLowered", "bsRaised"}));
  else
    return TGraphicControl::setFormProperty(n, v);
  return true;
}

TPaintBox::TPaintBox(pse::TComponent* owner) : TGraphicControl(owner, new PaintWidget) {
  widget().resize(105, 105);
  // Painting happens inside the widget's paint event: surface_ gets the painter and a callback
  // that fires OnPaint, so a script draws when the widget needs it.
  static_cast<PaintWidget&>(widget()).paint = [this](QPainter& p) {
    surface_.paint(widget(), p, [this] { OnPaint.fire(this); });
  };
}
ScriptEvent* TPaintBox::event(const std::string& n) {
  return n == "ONPAINT" ? &OnPaint : TGraphicControl::event(n);
}

// ---- TRadioGroup

TRadioGroup::TRadioGroup(pse::TComponent* owner) : TCustomControl(owner, new QGroupBox) {
  widget().resize(185, 105);
  // Given the widget as parent, the layout installs itself there, and rebuild() finds it again
  // through layout(). The button group is a child of the widget as well and goes with it.
  new QGridLayout(&widget());
  group_ = new QButtonGroup(&widget());
  // The id is the item's index, assigned in rebuild(). itemIndex_ is set before OnClick so that
  // the handler reads the new choice.
  QObject::connect(group_, &QButtonGroup::idClicked, group_, [this](int id) {
    fromQt([this, id] {
      itemIndex_ = id;
      OnClick.fire(this);
    });
  });
  // texts_ is the real storage and the buttons are made from it, so each callback that changes it
  // ends with a rebuild.
  auto changed = [this] { rebuild(); };
  items_ = std::make_unique<WidgetStrings>(
      WidgetStrings::Ops{[this] { return static_cast<int>(texts_.size()); },
                         [this](int i) { return texts_[static_cast<size_t>(i)]; },
                         [this, changed](int i, const std::u16string& s) {
                           texts_.insert(texts_.begin() + i, s);
                           changed();
                         },
                         [this, changed](int i) {
                           texts_.erase(texts_.begin() + i);
                           changed();
                         },
                         [this, changed] {
                           texts_.clear();
                           changed();
                         },
                         [this, changed](int i, const std::u16string& s) {
                           texts_[static_cast<size_t>(i)] = s;
                           changed();
                         }});
}
TRadioGroup::~TRadioGroup() = default;
pse::TStrings* TRadioGroup::Items() const {
  return items_.get();
}

// Makes all buttons anew from texts_, columns_ and itemIndex_. Pointers to the old buttons are
// invalid afterwards.
void TRadioGroup::rebuild() {
  auto* grid = static_cast<QGridLayout*>(widget().layout());
  // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
  // loop. Deleting a button also takes it out of the layout.
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  // An index beyond the remaining strings means no choice any more; clearing the list therefore
  // always ends at -1.
  if (itemIndex_ >= static_cast<std::int32_t>(texts_.size()))
    itemIndex_ = -1;
  int n = static_cast<int>(texts_.size());
  int cols = std::max(1, columns_);
  // Rounds up, and the items then run down each column: 7 items in 3 columns give 3 rows, and item
  // 4 lands in row 1, column 1, counted from 0.
  int rows = (n + cols - 1) / cols;
  for (int i = 0; i < n; ++i) {
    auto* b = new QRadioButton(toQ(texts_[static_cast<size_t>(i)]));
    group_->addButton(b, i);
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
    b->setChecked(i == itemIndex_);
  }
}
void TRadioGroup::SetItems(pse::TStrings* v) {
  assignStrings(*items_, v);
}
// An index outside the list throws before anything changes, and setting the present index again
// fires no event.
void TRadioGroup::SetItemIndex(std::int32_t v) {
  checkItemIndex(v, static_cast<int>(texts_.size()));
  if (v == itemIndex_)
    return;
  itemIndex_ = v;
  // An exclusive group does not let its checked button be unchecked, which -1 needs. It is made
  // exclusive again before the script's handler runs.
  group_->setExclusive(false);
  for (QAbstractButton* b : group_->buttons())
    b->setChecked(group_->id(b) == v);
  group_->setExclusive(true);
  OnClick.fire(this);
}
// Keeps the number between 1 and 16, then lays the buttons out again; the choice is kept because
// it lives in itemIndex_.
void TRadioGroup::SetColumns(std::int32_t v) {
  columns_ = std::clamp(v, 1, 16);
  rebuild();
}
std::u16string TRadioGroup::caption() const {
  return fromQ(static_cast<QGroupBox&>(widget()).title());
}
void TRadioGroup::setCaption(const std::u16string& v) {
  static_cast<QGroupBox&>(widget()).setTitle(toQ(v));
}
bool TRadioGroup::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "ITEMS.STRINGS")
    fillStrings(*items_, v);
  else if (n == "COLUMNS")
    SetColumns(formInt(v));
  else if (n == "ITEMINDEX") {
    // Loading limits the index where SetItemIndex would throw, and fires no OnClick. With 3 items
    // a stored 5 becomes 2, and with none it becomes -1, so the strings must be loaded first.
    itemIndex_ = std::clamp(formInt(v), -1, static_cast<std::int32_t>(texts_.size()) - 1);
    rebuild();
  } else
    return TCustomControl::setFormProperty(n, v);
  return true;
}

// ---- TBitBtn, TSpeedButton

TBitBtn::TBitBtn(pse::TComponent* owner) : TButton(owner) {}

// A ready-made kind fills in caption, modal result and the default or cancel role. Kind 2, for
// example, gives "Cancel", result 2 and Cancel = true. Kind 0 leaves those settings as they are.
void TBitBtn::SetKind(std::int32_t v) {
  kind_ = v;
  // bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll
  static const char16_t* const kCaptions[] = {u"",       u"OK",    u"Cancel", u"&Help",   u"&Yes", u"&No",
                                              u"&Close", u"Abort", u"&Retry", u"&Ignore", u"&All"};
  // Both tables are indexed by the kind, so they need one entry for each name in the order above.
  // The range check below guards the access.
  static const std::int32_t kResults[] = {0, 1, 2, 0, 6, 7, 0, 3, 4, 5, 8};
  if (v <= 0 || v > 10)
    return;
  SetCaption(kCaptions[v]);
  ModalResult = kResults[v];
  // OK and Yes become the default button, Cancel and No the cancel button. The flags are switched
  // on here and not off, so changing to another kind keeps them.
  if (v == 1 || v == 4)
    SetDefault(true);
  if (v == 2 || v == 5)
    Cancel = true;
}
// KIND overwrites the caption and the modal result, so a value of the form's own for these has to
// be applied after it.
bool TBitBtn::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "KIND")
    SetKind(formEnum(v, {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort",
                         "bkRetry", "bkIgnore", "bkAll"}));
  else if (n == "LAYOUT")
    Layout = formEnum(v, {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"});
  else if (n == "MARGIN")
    Margin = formInt(v);
  else if (n == "SPACING")
    Spacing = formInt(v);
  else if (n == "NUMGLYPHS")
    NumGlyphs = formInt(v);
  else if (n.starts_with("GLYPH.")) {
  } else
    return TButton::setFormProperty(n, v);
  return true;
}

TSpeedButton::TSpeedButton(pse::TComponent* owner) : TGraphicControl(owner, new QToolButton) {
  widget().resize(23, 22);
  // A click by the user goes through the same Click method that scripts can call, so both treat
  // the button group alike.
  QObject::connect(static_cast<QToolButton*>(&widget()), &QToolButton::clicked, &widget(),
                   [this] { fromQt([this] { Click(); }); });
}
namespace {
QToolButton& tool(const TControl& c) {
  return static_cast<QToolButton&>(c.widget());
}
}  // namespace
// The down state is settled before OnClick fires, so the handler can read it. A button with
// GroupIndex 0 has no such state and just fires the event.
void TSpeedButton::Click() {
  if (GroupIndex != 0)
    SetDown(AllowAllUp ? !Down() : true);
  OnClick.fire(this);
}
bool TSpeedButton::Down() const {
  return tool(*this).isChecked();
}
void TSpeedButton::SetDown(bool v) {
  if (GroupIndex == 0)
    v = false;  // only a button of a group stays down
  // Must come before setChecked, because Qt ignores a check on a button that is not checkable.
  tool(*this).setCheckable(GroupIndex != 0);
  tool(*this).setChecked(v);
  // One button of a group is down at a time: those with the same GroupIndex on the same parent are
  // released. This goes straight to their widgets, so their OnClick does not fire.
  if (v && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
          other && other != this && other->GroupIndex == GroupIndex)
        tool(*other).setChecked(false);
  }
}
bool TSpeedButton::Flat() const {
  return tool(*this).autoRaise();
}
void TSpeedButton::SetFlat(bool v) {
  tool(*this).setAutoRaise(v);
}
std::u16string TSpeedButton::caption() const {
  return fromQ(tool(*this).text());
}
void TSpeedButton::setCaption(const std::u16string& v) {
  tool(*this).setText(toQ(v));
}
// DOWN takes effect just when GROUPINDEX is already set, since SetDown turns it to false for group
// 0.
bool TSpeedButton::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "GROUPINDEX")
    GroupIndex = formInt(v);
  else if (n == "DOWN")
    SetDown(formBool(v));
  else if (n == "ALLOWALLUP")
    AllowAllUp = formBool(v);
  else if (n == "FLAT")
    SetFlat(formBool(v));
  else if (n == "LAYOUT")
    Layout = formEnum(v, {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"});
  else if (n == "MARGIN")
    Margin = formInt(v);
  else if (n == "SPACING")
    Spacing = formInt(v);
  else if (n == "NUMGLYPHS")
    NumGlyphs = formInt(v);
  else if (n.starts_with("GLYPH.")) {
  } else
    return TGraphicControl::setFormProperty(n, v);
  return true;
}

// ---- TScrollBox

TScrollBox::TScrollBox(pse::TComponent* owner) : TWinControl(owner) {
  auto* area = new QScrollArea;
  area->resize(185, 41);
  // The box has two widgets: the scroll area is the control itself, and this inner one carries the
  // children.
  inner_ = new QWidget;
  // Children keep absolute positions; the area scrolls over what they cover.
  inner_->resize(4000, 4000);
  area->setWidget(inner_);
  setWidget(area);
}
// Children belong on the inner widget, or they would not scroll. The outer one stands in while
// there is no inner widget.
QWidget& TScrollBox::clientWidget() const {
  if (!inner_)
    return widget();
  return *inner_;
}
// Aligned children are fitted to the visible part inside the frame, not to the 4000 by 4000 inner
// widget, where a right-aligned child would be far out of view.
QRect TScrollBox::alignRect() const {
  return QRect(QPoint(0, 0), widget().contentsRect().size());
}
bool TScrollBox::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "AUTOSCROLL")
    AutoScroll = formBool(v);
  else if (n == "BORDERSTYLE")
    BorderStyle = formEnum(v, {"bsNone", "bsSingle"});
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// ---- declarations and bindings

namespace {

// Registers a list property from its getter and setter. Reading gives the control's own list
// object, while assigning calls a setter that copies the strings.
template <class C, pse::TStrings* (C::*Get)() const, void (C::*Set)(pse::TStrings*)>
void stringsProperty(pse::RuntimeClass& rc, const char* name) {
  rc.RegisterPropertyHelper(pse::method<Get>(), pse::method<Set>(), name);
}

}  // namespace

// The types come first because the properties below name them. The order within each type fixes
// the numbers that the setters test, such as stSquare = 1, and must match the name lists given to
// formEnum.
void declareControls(pse::Library& l) {
  l.AddTypeS("TScrollStyle", "(ssNone, ssHorizontal, ssVertical, ssBoth)");
  l.AddTypeS("TCheckBoxState", "(cbUnchecked, cbChecked, cbGrayed)");
  l.AddTypeS("TComboBoxStyle",
             "(csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)");
  l.AddTypeS("TScrollBarKind", "(sbHorizontal, sbVertical)");
  l.AddTypeS("TPanelBevel", "(bvNone, bvLowered, bvRaised, bvSpace)");
  l.AddTypeS("TBevelWidth", "Integer");
  l.AddTypeS("TShapeType", "(stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle)");
  l.AddTypeS("TBevelShape", "(bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)");
  l.AddTypeS("TBevelStyle", "(bsLowered, bsRaised)");
  l.AddTypeS("TBitBtnKind",
             "(bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll)");
  l.AddTypeS("TButtonLayout", "(blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom)");

  // The base classes must have been declared in the library before this runs.
  pse::CompileTimeClass* win = l.FindClass("TWinControl");
  pse::CompileTimeClass* graphic = l.FindClass("TGraphicControl");
  pse::CompileTimeClass* custom = l.FindClass("TCustomControl");

  pse::CompileTimeClass* memo = l.AddClassN(win, "TMemo");
  memo->RegisterProperty("Lines", "TStrings", pse::iptRW);
  memo->RegisterProperty("Text", "string", pse::iptRW);
  memo->RegisterProperty("ReadOnly", "Boolean", pse::iptRW);
  memo->RegisterProperty("WordWrap", "Boolean", pse::iptRW);
  memo->RegisterProperty("ScrollBars", "TScrollStyle", pse::iptRW);
  memo->RegisterProperty("WantReturns", "Boolean", pse::iptRW);
  memo->RegisterProperty("WantTabs", "Boolean", pse::iptRW);
  memo->RegisterMethod("procedure Clear");
  memo->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);
  memo->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* check = l.AddClassN(win, "TCheckBox");
  check->RegisterProperty("Caption", "string", pse::iptRW);
  check->RegisterProperty("Checked", "Boolean", pse::iptRW);
  check->RegisterProperty("State", "TCheckBoxState", pse::iptRW);
  check->RegisterProperty("AllowGrayed", "Boolean", pse::iptRW);
  check->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* radio = l.AddClassN(win, "TRadioButton");
  radio->RegisterProperty("Caption", "string", pse::iptRW);
  radio->RegisterProperty("Checked", "Boolean", pse::iptRW);
  radio->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  radio->RegisterProperty("OnDblClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* list = l.AddClassN(win, "TListBox");
  list->RegisterProperty("Items", "TStrings", pse::iptRW);
  list->RegisterProperty("ItemIndex", "Integer", pse::iptRW);
  list->RegisterProperty("MultiSelect", "Boolean", pse::iptRW);
  // The second word is the type of the index, so scripts write Selected[i].
  list->RegisterProperty("Selected", "Boolean Integer", pse::iptRW);
  list->RegisterProperty("SelCount", "Integer", pse::iptR);
  list->RegisterProperty("Sorted", "Boolean", pse::iptRW);
  list->RegisterProperty("TopIndex", "Integer", pse::iptRW);
  list->RegisterProperty("Columns", "Integer", pse::iptRW);
  list->RegisterProperty("ItemHeight", "Integer", pse::iptRW);
  list->RegisterMethod("procedure Clear");
  list->RegisterMethod("procedure ClearSelection");
  list->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  list->RegisterProperty("OnDblClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* combo = l.AddClassN(win, "TComboBox");
  combo->RegisterProperty("Items", "TStrings", pse::iptRW);
  combo->RegisterProperty("ItemIndex", "Integer", pse::iptRW);
  combo->RegisterProperty("Text", "string", pse::iptRW);
  combo->RegisterProperty("Style", "TComboBoxStyle", pse::iptRW);
  combo->RegisterProperty("Sorted", "Boolean", pse::iptRW);
  combo->RegisterProperty("DropDownCount", "Integer", pse::iptRW);
  combo->RegisterProperty("DroppedDown", "Boolean", pse::iptRW);
  combo->RegisterProperty("MaxLength", "Integer", pse::iptRW);
  combo->RegisterMethod("procedure Clear");
  combo->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);
  combo->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  combo->RegisterProperty("OnDropDown", "TNotifyEvent", pse::iptRW);
  combo->RegisterProperty("OnSelect", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* scroll = l.AddClassN(win, "TScrollBar");
  scroll->RegisterProperty("Kind", "TScrollBarKind", pse::iptRW);
  scroll->RegisterProperty("Min", "Integer", pse::iptRW);
  scroll->RegisterProperty("Max", "Integer", pse::iptRW);
  scroll->RegisterProperty("Position", "Integer", pse::iptRW);
  scroll->RegisterProperty("PageSize", "Integer", pse::iptRW);
  scroll->RegisterProperty("SmallChange", "Integer", pse::iptRW);
  scroll->RegisterProperty("LargeChange", "Integer", pse::iptRW);
  scroll->RegisterMethod("procedure SetParams(APosition, AMin, AMax: Integer)");
  scroll->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);

  l.AddClassN(custom, "TGroupBox")->RegisterProperty("Caption", "string", pse::iptRW);

  pse::CompileTimeClass* panel = l.AddClassN(custom, "TPanel");
  panel->RegisterProperty("Caption", "string", pse::iptRW);
  panel->RegisterProperty("Alignment", "TAlignment", pse::iptRW);
  panel->RegisterProperty("BevelInner", "TPanelBevel", pse::iptRW);
  panel->RegisterProperty("BevelOuter", "TPanelBevel", pse::iptRW);
  panel->RegisterProperty("BevelWidth", "TBevelWidth", pse::iptRW);
  panel->RegisterProperty("BorderWidth", "Integer", pse::iptRW);
  panel->RegisterProperty("BorderStyle", "TBorderStyle", pse::iptRW);
  panel->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* image = l.AddClassN(graphic, "TImage");
  image->RegisterProperty("AutoSize", "Boolean", pse::iptRW);
  image->RegisterProperty("Center", "Boolean", pse::iptRW);
  image->RegisterProperty("Stretch", "Boolean", pse::iptRW);
  image->RegisterProperty("Transparent", "Boolean", pse::iptRW);
  image->RegisterProperty("Proportional", "Boolean", pse::iptRW);
  image->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);
  image->RegisterProperty("Picture", "TPicture", pse::iptRW);
  // Canvas can be read but not assigned; scripts draw on the object it returns.
  image->RegisterProperty("Canvas", "TCanvas", pse::iptR);

  pse::CompileTimeClass* shape = l.AddClassN(graphic, "TShape");
  shape->RegisterProperty("Shape", "TShapeType", pse::iptRW);
  shape->RegisterProperty("Brush", "TBrush", pse::iptRW);
  shape->RegisterProperty("Pen", "TPen", pse::iptRW);
  pse::CompileTimeClass* bevel = l.AddClassN(graphic, "TBevel");
  bevel->RegisterProperty("Shape", "TBevelShape", pse::iptRW);
  bevel->RegisterProperty("Style", "TBevelStyle", pse::iptRW);
  pse::CompileTimeClass* paintBox = l.AddClassN(graphic, "TPaintBox");
  paintBox->RegisterProperty("OnPaint", "TNotifyEvent", pse::iptRW);
  paintBox->RegisterProperty("Canvas", "TCanvas", pse::iptR);

  pse::CompileTimeClass* group = l.AddClassN(custom, "TRadioGroup");
  group->RegisterProperty("Caption", "string", pse::iptRW);
  group->RegisterProperty("Items", "TStrings", pse::iptRW);
  group->RegisterProperty("ItemIndex", "Integer", pse::iptRW);
  group->RegisterProperty("Columns", "Integer", pse::iptRW);
  group->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  // Built on TButton, so the button's own members are inherited and just the additions are
  // declared.
  pse::CompileTimeClass* bitbtn = l.AddClassN(l.FindClass("TButton"), "TBitBtn");
  bitbtn->RegisterProperty("Kind", "TBitBtnKind", pse::iptRW);
  bitbtn->RegisterProperty("Layout", "TButtonLayout", pse::iptRW);
  bitbtn->RegisterProperty("Margin", "Integer", pse::iptRW);
  bitbtn->RegisterProperty("Spacing", "Integer", pse::iptRW);
  bitbtn->RegisterProperty("NumGlyphs", "Integer", pse::iptRW);

  pse::CompileTimeClass* speed = l.AddClassN(graphic, "TSpeedButton");
  speed->RegisterMethod("procedure Click");
  speed->RegisterProperty("Caption", "string", pse::iptRW);
  speed->RegisterProperty("Down", "Boolean", pse::iptRW);
  speed->RegisterProperty("GroupIndex", "Integer", pse::iptRW);
  speed->RegisterProperty("AllowAllUp", "Boolean", pse::iptRW);
  speed->RegisterProperty("Flat", "Boolean", pse::iptRW);
  speed->RegisterProperty("Layout", "TButtonLayout", pse::iptRW);
  speed->RegisterProperty("Margin", "Integer", pse::iptRW);
  speed->RegisterProperty("Spacing", "Integer", pse::iptRW);
  speed->RegisterProperty("NumGlyphs", "Integer", pse::iptRW);
  speed->RegisterProperty("OnClick", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* box = l.AddClassN(win, "TScrollBox");
  box->RegisterProperty("AutoScroll", "Boolean", pse::iptRW);
  box->RegisterProperty("BorderStyle", "TBorderStyle", pse::iptRW);
}

// Registers the C++ side under the names used in declareControls. A property declared there needs
// its counterpart here with the same name and a fitting type, and each class names the same
// parent.
void bindControls(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& memo = rt.Add<TMemo, TWinControl>("TMemo");
  memo.RegisterConstructor(createComponent<TMemo>, "Create");
  stringsProperty<TMemo, &TMemo::Lines, &TMemo::SetLines>(memo, "Lines");
  prop<&TMemo::Text, &TMemo::SetText>(memo, "Text");
  prop<&TMemo::ReadOnly, &TMemo::SetReadOnly>(memo, "ReadOnly");
  prop<&TMemo::WordWrap, &TMemo::SetWordWrap>(memo, "WordWrap");
  // Bound with field, a property is a plain member: setting it stores the value and runs no
  // setter, so the widget is not touched.
  field<&TMemo::ScrollBars>(memo, "ScrollBars");
  field<&TMemo::WantReturns>(memo, "WantReturns");
  field<&TMemo::WantTabs>(memo, "WantTabs");
  memo.RegisterMethod(pse::method<&TMemo::Clear>(), "Clear");
  bindEvent<&TMemo::OnChange>(memo, "OnChange");
  bindEvent<&TMemo::OnClick>(memo, "OnClick");

  pse::RuntimeClass& check = rt.Add<TCheckBox, TWinControl>("TCheckBox");
  check.RegisterConstructor(createComponent<TCheckBox>, "Create");
  // Captions are bound through the base class's accessors, while caption() and setCaption() in
  // each class deal with its own widget.
  prop<&TControl::Caption, &TControl::SetCaption>(check, "Caption");
  prop<&TCheckBox::Checked, &TCheckBox::SetChecked>(check, "Checked");
  prop<&TCheckBox::State, &TCheckBox::SetState>(check, "State");
  prop<&TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed>(check, "AllowGrayed");
  bindEvent<&TCheckBox::OnClick>(check, "OnClick");

  pse::RuntimeClass& radio = rt.Add<TRadioButton, TWinControl>("TRadioButton");
  radio.RegisterConstructor(createComponent<TRadioButton>, "Create");
  prop<&TControl::Caption, &TControl::SetCaption>(radio, "Caption");
  prop<&TRadioButton::Checked, &TRadioButton::SetChecked>(radio, "Checked");
  bindEvent<&TRadioButton::OnClick>(radio, "OnClick");
  bindEvent<&TRadioButton::OnDblClick>(radio, "OnDblClick");

  pse::RuntimeClass& list = rt.Add<TListBox, TWinControl>("TListBox");
  list.RegisterConstructor(createComponent<TListBox>, "Create");
  stringsProperty<TListBox, &TListBox::Items, &TListBox::SetItems>(list, "Items");
  prop<&TListBox::ItemIndex, &TListBox::SetItemIndex>(list, "ItemIndex");
  prop<&TListBox::MultiSelect, &TListBox::SetMultiSelect>(list, "MultiSelect");
  // Selected takes an index besides its value, so it is registered directly and not through prop.
  list.RegisterPropertyHelper(pse::method<&TListBox::Selected>(), pse::setter<&TListBox::SetSelected>(),
                              "Selected");
  readOnly<&TListBox::SelCount>(list, "SelCount");
  prop<&TListBox::Sorted, &TListBox::SetSorted>(list, "Sorted");
  prop<&TListBox::TopIndex, &TListBox::SetTopIndex>(list, "TopIndex");
  field<&TListBox::Columns>(list, "Columns");
  field<&TListBox::ItemHeight>(list, "ItemHeight");
  list.RegisterMethod(pse::method<&TListBox::Clear>(), "Clear");
  list.RegisterMethod(pse::method<&TListBox::ClearSelection>(), "ClearSelection");
  bindEvent<&TListBox::OnClick>(list, "OnClick");
  bindEvent<&TListBox::OnDblClick>(list, "OnDblClick");

  pse::RuntimeClass& combo = rt.Add<TComboBox, TWinControl>("TComboBox");
  combo.RegisterConstructor(createComponent<TComboBox>, "Create");
  stringsProperty<TComboBox, &TComboBox::Items, &TComboBox::SetItems>(combo, "Items");
  prop<&TComboBox::ItemIndex, &TComboBox::SetItemIndex>(combo, "ItemIndex");
  prop<&TComboBox::Text, &TComboBox::SetText>(combo, "Text");
  prop<&TComboBox::Style, &TComboBox::SetStyle>(combo, "Style");
  prop<&TComboBox::Sorted, &TComboBox::SetSorted>(combo, "Sorted");
  prop<&TComboBox::DropDownCount, &TComboBox::SetDropDownCount>(combo, "DropDownCount");
  prop<&TComboBox::DroppedDown, &TComboBox::SetDroppedDown>(combo, "DroppedDown");
  field<&TComboBox::MaxLength>(combo, "MaxLength");
  combo.RegisterMethod(pse::method<&TComboBox::Clear>(), "Clear");
  bindEvent<&TComboBox::OnChange>(combo, "OnChange");
  bindEvent<&TComboBox::OnClick>(combo, "OnClick");
  bindEvent<&TComboBox::OnDropDown>(combo, "OnDropDown");
  bindEvent<&TComboBox::OnSelect>(combo, "OnSelect");

  pse::RuntimeClass& scroll = rt.Add<TScrollBar, TWinControl>("TScrollBar");
  scroll.RegisterConstructor(createComponent<TScrollBar>, "Create");
  prop<&TScrollBar::Kind, &TScrollBar::SetKind>(scroll, "Kind");
  prop<&TScrollBar::Min, &TScrollBar::SetMin>(scroll, "Min");
  prop<&TScrollBar::Max, &TScrollBar::SetMax>(scroll, "Max");
  prop<&TScrollBar::Position, &TScrollBar::SetPosition>(scroll, "Position");
  prop<&TScrollBar::PageSize, &TScrollBar::SetPageSize>(scroll, "PageSize");
  prop<&TScrollBar::SmallChange, &TScrollBar::SetSmallChange>(scroll, "SmallChange");
  prop<&TScrollBar::LargeChange, &TScrollBar::SetLargeChange>(scroll, "LargeChange");
  scroll.RegisterMethod(pse::method<&TScrollBar::SetParams>(), "SetParams");
  bindEvent<&TScrollBar::OnChange>(scroll, "OnChange");

  pse::RuntimeClass& groupBox = rt.Add<TGroupBox, TCustomControl>("TGroupBox");
  groupBox.RegisterConstructor(createComponent<TGroupBox>, "Create");
  prop<&TControl::Caption, &TControl::SetCaption>(groupBox, "Caption");

  pse::RuntimeClass& panel = rt.Add<TPanel, TCustomControl>("TPanel");
  panel.RegisterConstructor(createComponent<TPanel>, "Create");
  prop<&TControl::Caption, &TControl::SetCaption>(panel, "Caption");
  prop<&TPanel::Alignment, &TPanel::SetAlignment>(panel, "Alignment");
  prop<&TPanel::BevelInner, &TPanel::SetBevelInner>(panel, "BevelInner");
  prop<&TPanel::BevelOuter, &TPanel::SetBevelOuter>(panel, "BevelOuter");
  field<&TPanel::BevelWidth>(panel, "BevelWidth");
  field<&TPanel::BorderWidth>(panel, "BorderWidth");
  field<&TPanel::BorderStyle>(panel, "BorderStyle");
  bindEvent<&TPanel::OnClick>(panel, "OnClick");

  pse::RuntimeClass& image = rt.Add<TImage, TGraphicControl>("TImage");
  image.RegisterConstructor(createComponent<TImage>, "Create");
  prop<&TImage::AutoSize, &TImage::SetAutoSize>(image, "AutoSize");
  prop<&TImage::Center, &TImage::SetCenter>(image, "Center");
  prop<&TImage::Stretch, &TImage::SetStretch>(image, "Stretch");
  field<&TImage::Transparent>(image, "Transparent");
  prop<&TImage::Proportional, &TImage::SetProportional>(image, "Proportional");
  prop<&TImage::Picture, &TImage::SetPicture>(image, "Picture");
  // Reading this can change the image: for an empty picture the getter prepares a bitmap of the
  // control's size.
  readOnly<&TImage::Canvas>(image, "Canvas");
  bindEvent<&TImage::OnClick>(image, "OnClick");

  pse::RuntimeClass& shape = rt.Add<TShape, TGraphicControl>("TShape");
  shape.RegisterConstructor(createComponent<TShape>, "Create");
  prop<&TShape::Shape, &TShape::SetShape>(shape, "Shape");
  prop<&TShape::Brush, &TShape::SetBrush>(shape, "Brush");
  prop<&TShape::Pen, &TShape::SetPen>(shape, "Pen");

  pse::RuntimeClass& bevel = rt.Add<TBevel, TGraphicControl>("TBevel");
  bevel.RegisterConstructor(createComponent<TBevel>, "Create");
  prop<&TBevel::Shape, &TBevel::SetShape>(bevel, "Shape");
  prop<&TBevel::Style, &TBevel::SetStyle>(bevel, "Style");

  pse::RuntimeClass& paint = rt.Add<TPaintBox, TGraphicControl>("TPaintBox");
  paint.RegisterConstructor(createComponent<TPaintBox>, "Create");
  bindEvent<&TPaintBox::OnPaint>(paint, "OnPaint");
  readOnly<&TPaintBox::Canvas>(paint, "Canvas");

  pse::RuntimeClass& group = rt.Add<TRadioGroup, TCustomControl>("TRadioGroup");
  group.RegisterConstructor(createComponent<TRadioGroup>, "Create");
  prop<&TControl::Caption, &TControl::SetCaption>(group, "Caption");
  stringsProperty<TRadioGroup, &TRadioGroup::Items, &TRadioGroup::SetItems>(group, "Items");
  prop<&TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex>(group, "ItemIndex");
  prop<&TRadioGroup::Columns, &TRadioGroup::SetColumns>(group, "Columns");
  bindEvent<&TRadioGroup::OnClick>(group, "OnClick");

  pse::RuntimeClass& bitbtn = rt.Add<TBitBtn, TButton>("TBitBtn");
  bitbtn.RegisterConstructor(createComponent<TBitBtn>, "Create");
  prop<&TBitBtn::Kind, &TBitBtn::SetKind>(bitbtn, "Kind");
  field<&TBitBtn::Layout>(bitbtn, "Layout");
  field<&TBitBtn::Margin>(bitbtn, "Margin");
  field<&TBitBtn::Spacing>(bitbtn, "Spacing");
  field<&TBitBtn::NumGlyphs>(bitbtn, "NumGlyphs");

  pse::RuntimeClass& speed = rt.Add<TSpeedButton, TGraphicControl>("TSpeedButton");
  speed.RegisterConstructor(createComponent<TSpeedButton>, "Create");
  speed.RegisterMethod(pse::method<&TSpeedButton::Click>(), "Click");
  prop<&TControl::Caption, &TControl::SetCaption>(speed, "Caption");
  prop<&TSpeedButton::Down, &TSpeedButton::SetDown>(speed, "Down");
  // GroupIndex is just stored, so the button becomes checkable at the next SetDown or click and
  // not at the assignment.
  field<&TSpeedButton::GroupIndex>(speed, "GroupIndex");
  field<&TSpeedButton::AllowAllUp>(speed, "AllowAllUp");
  prop<&TSpeedButton::Flat, &TSpeedButton::SetFlat>(speed, "Flat");
  field<&TSpeedButton::Layout>(speed, "Layout");
  field<&TSpeedButton::Margin>(speed, "Margin");
  field<&TSpeedButton::Spacing>(speed, "Spacing");
  field<&TSpeedButton::NumGlyphs>(speed, "NumGlyphs");
  bindEvent<&TSpeedButton::OnClick>(speed, "OnClick");

  pse::RuntimeClass& box = rt.Add<TScrollBox, TWinControl>("TScrollBox");
  box.RegisterConstructor(createComponent<TScrollBox>, "Create");
  field<&TScrollBox::AutoScroll>(box, "AutoScroll");
  field<&TScrollBox::BorderStyle>(box, "BorderStyle");
}

}  // namespace hx::scriptgui
