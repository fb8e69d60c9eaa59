/*
 * Edits a tree of items, each pairing a control's form data with the widget that shows it. Input
 * reaches the overlay, which turns it into calls such as Select, MoveSelection and AddControl.
 * Property edits go through SetProperty, which changes the data first, then has Relook bring the
 * widget in line and changed tell the listener. New, pasted and loaded controls are all made by
 * build and taken out by remove, which also drops them from the selection, since that holds plain
 * pointers. Saving reads the items' data, not their widgets, so a control's widget changed
 * directly is not saved.
 */
#include "scripting/gui/designsurface.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <algorithm>
#include <stdexcept>

#include "core/util/textutil.h"
#include "scripting/forms/formwrite.h"
#include "scripting/gui/designclasses.h"

namespace hx::scriptgui {

using forms::FormObject;
using forms::FormValue;

namespace {

// Paste accepts only this format; the plain text placed beside it on the clipboard is for other
// programs.
const char* const kClipFormat = "application/x-harlix-components";
constexpr int kHandle = 5;
// Side of the corner square that resizes the form, and also the smallest width and height the form
// can be dragged to.
constexpr int kGrip = 20;

// A letter or underscore, then letters, digits or underscores: "Button_1" passes, "1Button" and
// the empty string do not. The casts matter because isalpha and isalnum are undefined for negative
// char values.
bool isIdent(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
    return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Leaves kind at its default, which must be Integer for intProp to read the value back.
FormValue integer(int v) {
  FormValue f;
  f.integer = v;
  return f;
}

FormValue identifier(const std::string& s) {
  FormValue f;
  f.kind = FormValue::Kind::Identifier;
  f.text = s;
  return f;
}

// A property that is missing or holds another kind of value gives def, so callers need not check
// for either.
int intProp(const DesignItem& item, const char* name, int def) {
  const FormValue* v = item.data.Find(name);
  return v && v->kind == FormValue::Kind::Integer ? static_cast<int>(v->integer) : def;
}

}  // namespace

// Lies over the whole surface: takes the mouse and the keys while designing and draws the handles.
class DesignOverlay : public QWidget {
 public:
  explicit DesignOverlay(TDesignSurface& s) : QWidget(&s), s_(s) {
    setObjectName(QStringLiteral("DesignOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The form's outline: the surface has the colour of the area around it, and the user sees where the
    // form ends (and where its size grip is).
    p.setPen(QPen(palette().color(QPalette::Dark), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::NoPen);
    for (DesignItem* item : s_.selection_) {
      if (!item->widget || !item->widget->isVisibleTo(&s_))
        continue;
      const QRect r(item->widget->mapTo(&s_, QPoint(0, 0)), item->widget->size());
      // Black marks a lone selection, the only case in which mousePressEvent lets the handles
      // resize; with several controls selected they are grey markers.
      p.setBrush(s_.selection_.size() == 1 ? Qt::black : Qt::gray);
      for (const QPoint& h : handles(r))
        p.drawRect(QRect(h - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)));
    }
    p.setBrush(Qt::gray);
    // Three dots along the bottom and three up the right side, 4, 9 and 14 pixels in from the
    // corner; the corner dot is drawn twice.
    for (int i = 0; i < 3; ++i)  // the size grip
      p.drawRect(width() - 4 - i * 5, height() - 4, 2, 2),
          p.drawRect(width() - 4, height() - 4 - i * 5, 2, 2);
  }

  void mousePressEvent(QMouseEvent* e) override {
    setFocus();
    const QPoint at = e->position().toPoint();
    if (e->button() != Qt::LeftButton)
      return;
    const std::string cls = s_.OnGetAddClass ? s_.OnGetAddClass() : std::string();
    // A class chosen in the palette turns the click into a placement. It returns before dragging_
    // is set, so moving the mouse afterwards does not drag the new control.
    if (!cls.empty()) {
      DesignItem* container = s_.ContainerAt(at);
      // Left and Top count from the widget that holds the children, so the point is converted from
      // surface to host coordinates. A null container means the surface itself.
      const QPoint local = s_.hostOf(container)->mapFrom(&s_, at);
      try {
        s_.AddControl(cls, container, local.x(), local.y());
      } catch (const std::exception&) {
        // A class that cannot go there (a tab sheet outside a page control) places nothing.
      }
      return;
    }
    resizing_ = -1;
    if (s_.selection_.size() == 1 && s_.selection_[0]->className() != "TTabSheet") {
      const QRect r(s_.selection_[0]->widget->mapTo(&s_, QPoint(0, 0)), s_.selection_[0]->widget->size());
      const auto hs = handles(r);
      // The hit squares are 10 pixels wide, twice the drawn size, to make them easier to grab.
      // Where they overlap on a small control the later handle wins.
      for (int i = 0; i < 8; ++i)
        if (QRect(hs[i] - QPoint(kHandle, kHandle), QSize(2 * kHandle, 2 * kHandle)).contains(at))
          resizing_ = i;
    }
    last_ = at;
    grip_ = false;
    if (resizing_ >= 0)
      return;
    DesignItem* hit = s_.ItemAt(at);
    if (!hit) {
      // Tested only when no handle and no control was hit, so a control lying over the corner can
      // still be selected.
      grip_ = at.x() >= width() - kGrip && at.y() >= height() - kGrip;
      s_.ClearSelection();
      return;
    }
    std::vector<DesignItem*> sel = s_.selection_;
    // A plain click on a control that is already selected keeps the whole selection, so a group
    // can be dragged by any of its members; Shift adds or takes out one control.
    const bool selected = std::find(sel.begin(), sel.end(), hit) != sel.end();
    if (e->modifiers() & Qt::ShiftModifier) {
      if (selected)
        sel.erase(std::find(sel.begin(), sel.end(), hit));
      else
        sel.push_back(hit);
      s_.Select(sel);
    } else if (!selected) {
      s_.Select({hit});
    }
    dragging_ = true;
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    const bool overGrip = at.x() >= width() - kGrip && at.y() >= height() - kGrip;
    setCursor(grip_ || overGrip ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    if (!(e->buttons() & Qt::LeftButton))
      return;
    const QPoint d = at - last_;
    if (grip_) {
      // The overlay has the same origin as the surface, so the mouse position is directly the new
      // size, and last_ is not needed here.
      s_.resize(std::max(kGrip, at.x()), std::max(kGrip, at.y()));
      if (s_.OnResized)
        s_.OnResized();
      return;
    }
    if (d.isNull())
      return;
    // Each move applies only the step since the previous one. This works because the overlay stays
    // put while the controls move beneath it.
    last_ = at;
    if (resizing_ >= 0) {
      // Handles: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left.
      const int i = resizing_;
      const int dx = d.x(), dy = d.y();
      // Pulling a left or top handle changes position and size in opposite directions, so the far
      // edge stays. Handle 7 moved 4 pixels right gives Left + 4 and Width - 4.
      const bool left = i == 0 || i == 6 || i == 7, top = i <= 2, right = i >= 2 && i <= 4,
                 bottom = i >= 4 && i <= 6;
      s_.MoveSelection(left ? dx : 0, top ? dy : 0);
      s_.ResizeSelection(left ? -dx : right ? dx : 0, top ? -dy : bottom ? dy : 0);
    } else if (dragging_) {
      s_.MoveSelection(d.x(), d.y());
    }
  }

  void mouseReleaseEvent(QMouseEvent*) override {
    dragging_ = false;
    resizing_ = -1;
    grip_ = false;
  }

  void contextMenuEvent(QContextMenuEvent* e) override {
    if (s_.OnContextMenu)
      s_.OnContextMenu(e->globalPos());
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (!s_.Controller().KeyDown(e->key(), e->modifiers()))
      QWidget::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (!s_.Controller().KeyUp(e->key(), e->modifiers()))
      QWidget::keyReleaseEvent(e);
  }

 private:
  // Clockwise from the top left; mouseMoveEvent relies on this order. QRect's right and bottom are
  // the last pixels inside, so a 100 by 50 control at (10, 10) has handle 4 at (109, 59) and
  // handle 0 at (10, 10).
  static std::array<QPoint, 8> handles(const QRect& r) {
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom(), cx = r.center().x(),
              cy = r.center().y();
    return {QPoint(l, t),  QPoint(cx, t), QPoint(rr, t), QPoint(rr, cy),
            QPoint(rr, b), QPoint(cx, b), QPoint(l, b),  QPoint(l, cy)};
  }

  TDesignSurface& s_;
  QPoint last_;
  bool dragging_ = false;
  bool grip_ = false;
  int resizing_ = -1;
};

// Ctrl with an arrow moves the selection by one pixel and Shift resizes it; Ctrl wins when both
// are held. A plain arrow or another key returns false, and the overlay passes it on to QWidget.
bool THXDesignController::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  int dx = 0, dy = 0;
  switch (key) {
    case Qt::Key_Left:
      dx = -1;
      break;
    case Qt::Key_Right:
      dx = 1;
      break;
    case Qt::Key_Up:
      dy = -1;
      break;
    case Qt::Key_Down:
      dy = 1;
      break;
    default:
      return false;
  }
  if (modifiers & Qt::ControlModifier)
    surface_.MoveSelection(dx, dy);
  else if (modifiers & Qt::ShiftModifier)
    surface_.ResizeSelection(dx, dy);
  else
    return false;
  return true;
}

// The overlay must exist before the surface is resized, because resizeEvent uses it without a
// check.
TDesignSurface::TDesignSurface(QWidget* parent) : QWidget(parent), controller_(*this) {
  setObjectName(QStringLiteral("Designer"));
  setAutoFillBackground(true);
  overlay_ = new DesignOverlay(*this);
  overlay_->setGeometry(rect());
  resize(500, 300);
}

// Drops the items while the widgets still exist; the child widgets themselves are deleted later by
// QWidget's destructor.
TDesignSurface::~TDesignSurface() {
  selection_.clear();
  items_.clear();
}

void TDesignSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
  overlay_->raise();
}

// A newly created widget lies above its older siblings, so the overlay is raised again or it would
// lose the mouse over that control.
void TDesignSurface::changed() {
  overlay_->raise();
  overlay_->update();
  if (OnChange)
    OnChange();
}

// Lists a parent before its children and siblings in the order they are stored. The pointers hold
// only until an item is removed.
std::vector<DesignItem*> TDesignSurface::AllItems() const {
  std::vector<DesignItem*> all;
  std::function<void(const std::vector<std::unique_ptr<DesignItem>>&)> walk = [&](const auto& list) {
    for (const auto& item : list) {
      all.push_back(item.get());
      walk(item->children);
    }
  };
  walk(items_);
  return all;
}

DesignItem* TDesignSurface::FindItem(const std::string& name) const {
  for (DesignItem* item : AllItems())
    if (SameText(item->name(), name))
      return item;
  return nullptr;
}

// Takes the first free number: with Button1 and Button3 present, the stem "Button" gives Button2.
// "Designer" is kept back because Container gives that name to the root.
std::string TDesignSurface::UniqueName(const std::string& stem) const {
  for (int n = 1;; ++n) {
    std::string name = stem + std::to_string(n);
    if (!FindItem(name) && !SameText(name, "Designer"))
      return name;
  }
}

QWidget* TDesignSurface::hostOf(DesignItem* container) const {
  if (!container)
    return const_cast<TDesignSurface*>(this);
  return ChildHost(container->className(), container->widget);
}

std::vector<std::unique_ptr<DesignItem>>& TDesignSurface::siblingsOf(DesignItem* container) {
  return container ? container->children : items_;
}

// Goes down only into the topmost control under the point and returns the deepest one hit.
// Siblings are tried last to first, since later ones lie on top, and controls on hidden pages are
// skipped.
DesignItem* TDesignSurface::ItemAt(const QPoint& at) const {
  DesignItem* found = nullptr;
  std::function<void(const std::vector<std::unique_ptr<DesignItem>>&)> walk = [&](const auto& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      QWidget* w = (*it)->widget;
      if (!w || !w->isVisibleTo(this))
        continue;
      if (QRect(w->mapTo(this, QPoint(0, 0)), w->size()).contains(at)) {
        found = it->get();
        walk((*it)->children);
        return;
      }
    }
  };
  walk(items_);
  return found;
}

// Climbs from the control under the point to the nearest one that can hold others: a click on a
// button in a panel gives the panel. A page control stands for its active page; null means the
// surface, also when the page control has no pages.
DesignItem* TDesignSurface::ContainerAt(const QPoint& at) const {
  for (DesignItem* item = ItemAt(at); item; item = item->parent) {
    if (item->className() == "TPageControl")
      return ActivePage(item);
    if (AcceptsControls(item->className()))
      return item;
  }
  return nullptr;
}

// Creates the item and its widget, then its children by recursion, and neither selects nor reports
// anything, which is left to the callers. The container must already have its widget.
DesignItem* TDesignSurface::build(const FormObject& object, DesignItem* container) {
  auto item = std::make_unique<DesignItem>();
  item->data.name = object.name;
  item->data.className = object.className;
  item->data.properties = object.properties;
  item->parent = container;
  DesignItem* raw = item.get();
  const bool sheet = object.className == "TTabSheet";
  // Checked before anything is attached, so a misplaced sheet leaves no trace in the tree.
  if (sheet && (!container || container->className() != "TPageControl"))
    throw std::runtime_error("A tab sheet belongs in a page control");
  if (sheet) {
    // A pasted or read page belongs to the page control it lands in.
    for (forms::FormProperty& p : raw->data.properties)
      if (SameText(p.name, "PageControl"))
        p.value = identifier(container->name());
  }
  if (IsDesignClass(object.className)) {
    // A sheet starts without a parent because addTab gives it one. The casts to QTabWidget here
    // and below rely on each TPageControl item having such a widget.
    raw->widget = CreateDesignWidget(object.className, sheet ? nullptr : hostOf(container));
    if (sheet) {
      auto* pages = static_cast<QTabWidget*>(container->widget);
      pages->addTab(raw->widget, QString());
    }
  } else {
    // A component the palette does not place (a timer, a menu) shows as a small box with its class.
    auto* box = new QLabel(QString::fromStdString(object.className), hostOf(container));
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setAutoFillBackground(true);
    box->adjustSize();
    raw->widget = box;
  }
  // The tree owns the item from here on and item is null, so only raw may be used below.
  siblingsOf(container).push_back(std::move(item));
  for (const FormObject& child : object.children)
    build(child, raw);
  // Comes after the children, because a page control can bring its ActivePage to the front only
  // once its pages exist.
  Relook(raw);
  // Qt keeps a child added to an already visible parent hidden until it is shown.
  raw->widget->show();
  return raw;
}

// x and y count from the container's host widget. For a sheet without a page control build throws,
// so the code after it can use container unchecked.
DesignItem* TDesignSurface::AddControl(const std::string& className, DesignItem* container, int x, int y) {
  FormObject o;
  o.className = className;
  o.name = UniqueName(NameStem(className));
  o.properties = NewControlProperties(className, o.name, x, y);
  if (className == "TTabSheet" && container)
    o.properties.push_back({"PageControl", identifier(container->name())});
  DesignItem* item = build(o, container);
  if (className == "TTabSheet") {
    auto* pages = static_cast<QTabWidget*>(container->widget);
    pages->setCurrentWidget(item->widget);
    // ActivePage trusts the property before the visible tab, so without this the next Relook would
    // switch back to the old page.
    SetProperty(container, "ActivePage", identifier(item->name()));
  }
  Select({item});
  changed();
  return item;
}

void TDesignSurface::Select(const std::vector<DesignItem*>& items) {
  selection_ = items;
  overlay_->update();
  if (OnSelectionChange)
    OnSelectionChange();
}

// False, with the selection unchanged, unless exactly one control is selected and it lies inside
// another.
bool TDesignSurface::SelectParent() {
  if (selection_.size() != 1 || !selection_[0]->parent)
    return false;
  Select({selection_[0]->parent});
  return true;
}

void TDesignSurface::remove(DesignItem* item) {
  std::function<void(DesignItem*)> unselect = [&](DesignItem* i) {
    selection_.erase(std::remove(selection_.begin(), selection_.end(), i), selection_.end());
    for (auto& child : i->children)
      unselect(child.get());
  };
  // The item and everything below it leave the selection before they are destroyed. No selection
  // callback is sent from here.
  unselect(item);
  auto& list = siblingsOf(item->parent);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
  if (it == list.end())
    return;
  // Keeps the item alive to the end of the function, since its name, parent and widget are still
  // needed after it has left the list.
  std::unique_ptr<DesignItem> owned = std::move(*it);
  list.erase(it);
  // A page control whose active page goes shows its first page (none: no active page).
  if (DesignItem* pages = owned->parent; pages && pages->className() == "TPageControl") {
    auto& props = pages->data.properties;
    for (auto p = props.begin(); p != props.end(); ++p)
      if (SameText(p->name, "ActivePage") && SameText(p->value.text, owned->name())) {
        // With TabSheet1 and TabSheet2, removing the active TabSheet2 makes TabSheet1 active.
        // After erase the iterator is no longer valid, so the break below must follow at once.
        if (pages->children.empty())
          props.erase(p);
        else
          p->value.text = pages->children.front()->name();
        break;
      }
  }
  delete owned->widget;  // its children's widgets with it
  // The widgets below were deleted together with the parent's, so their pointers are cleared
  // before the items go.
  std::function<void(DesignItem&)> forget = [&](DesignItem& i) {
    for (auto& c : i.children) {
      c->widget = nullptr;
      forget(*c);
    }
  };
  forget(*owned);
}

void TDesignSurface::DeleteSelected() {
  // A control whose parent goes too goes with it.
  std::vector<DesignItem*> sel = selection_;
  for (DesignItem* item : sel) {
    bool inside = false;
    for (DesignItem* p = item->parent; p; p = p->parent)
      inside = inside || std::find(sel.begin(), sel.end(), p) != sel.end();
    if (!inside && FindItem(item->name()) == item)
      remove(item);
  }
  Select({});
  changed();
}

// Builds a copy of the whole subtree: an item's children live in the item, not in its data, and
// are added here.
FormObject TDesignSurface::ToObject(const DesignItem& item) {
  FormObject o = item.data;
  for (const auto& child : item.children)
    o.children.push_back(ToObject(*child));
  return o;
}

// Wraps the controls in one TClipboard object, so several fit into a single form text. A control
// inside another selected one is left out, as its parent's copy already contains it; otherwise it
// would be pasted twice.
void TDesignSurface::CopySelected() {
  FormObject clip;
  clip.className = "TClipboard";
  for (DesignItem* item : selection_) {
    bool inside = false;
    for (DesignItem* p = item->parent; p; p = p->parent)
      inside = inside || std::find(selection_.begin(), selection_.end(), p) != selection_.end();
    if (!inside)
      clip.children.push_back(ToObject(*item));
  }
  const std::string text = forms::WriteFormText(clip);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kClipFormat), QByteArray::fromStdString(text));
  mime->setText(QString::fromStdString(text));
  // The clipboard takes ownership of mime.
  QApplication::clipboard()->setMimeData(mime);
}

// The copy has to come first, because deleting empties the selection it reads.
void TDesignSurface::CutSelected() {
  CopySelected();
  DeleteSelected();
}

bool TDesignSurface::CanPaste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  return mime && mime->hasFormat(QString::fromLatin1(kClipFormat));
}

// Pasted controls keep their Left and Top, now counted from the new container. Returns false when
// the clipboard holds nothing usable or no control could be placed.
bool TDesignSurface::Paste() {
  if (!CanPaste())
    return false;
  FormObject clip;
  try {
    clip = forms::ParseFormText(
        QApplication::clipboard()->mimeData()->data(QString::fromLatin1(kClipFormat)).toStdString());
  } catch (const forms::FormTextError&) {
    return false;
  }
  DesignItem* target = nullptr;
  // One selected control decides the target: a page control gives its active page, another
  // container itself, and any other control its parent. With none or several selected the controls
  // go onto the surface.
  if (selection_.size() == 1) {
    DesignItem* s = selection_[0];
    target = s->className() == "TPageControl"  ? ActivePage(s)
             : AcceptsControls(s->className()) ? s
                                               : s->parent;
  }
  // Names already taken get new ones, in the pasted tree too.
  std::function<void(FormObject&)> rename = [&](FormObject& o) {
    if (!o.name.empty() && FindItem(o.name))
      o.name = UniqueName(NameStem(o.className));
    for (FormObject& c : o.children)
      rename(c);
  };
  std::vector<DesignItem*> pasted;
  for (FormObject& o : clip.children) {
    rename(o);
    try {
      // Pages go into a selected page control itself, other controls onto its active page.
      DesignItem* into = target;
      if (o.className == "TTabSheet") {
        into =
            selection_.size() == 1 && selection_[0]->className() == "TPageControl" ? selection_[0] : nullptr;
        if (!into)
          continue;
      }
      pasted.push_back(build(o, into));
    } catch (const std::exception&) {
      // A failed paste is passed over.
    }
  }
  // Done only after the loop, which still reads the old selection to place pages.
  Select(pasted);
  changed();
  return !pasted.empty();
}

// "Name" is held in the item itself rather than in its property list, so it takes its own path. A
// bad or taken name throws before anything has changed.
void TDesignSurface::SetProperty(DesignItem* item, const std::string& name, const FormValue& value) {
  if (SameText(name, "Name")) {
    if (!isIdent(value.text))
      throw std::runtime_error("'" + value.text + "' is not a valid component name");
    // Finding the item itself is allowed, so a rename that changes only the case, Button1 to
    // button1, goes through.
    if (DesignItem* other = FindItem(value.text); other && other != item)
      throw std::runtime_error("A component named " + value.text + " already exists");
    // Properties naming the control (a page control's ActivePage, a page's PageControl) follow the rename.
    const std::string oldName = item->data.name;
    for (DesignItem* other : AllItems())
      for (forms::FormProperty& p : other->data.properties)
        if (p.value.kind == FormValue::Kind::Identifier && !oldName.empty() &&
            SameText(p.value.text, oldName) &&
            (SameText(p.name, "ActivePage") || SameText(p.name, "PageControl") ||
             SameText(p.name, "PopupMenu")))
          p.value.text = value.text;
    item->data.name = value.text;
    changed();
    return;
  }
  auto& props = item->data.properties;
  auto same = [&](const forms::FormProperty& p) { return SameText(p.name, name); };
  if (auto it = std::find_if(props.begin(), props.end(), same); it != props.end()) {
    it->value = value;
  } else {
    // Inserted in the order of the class's properties, so files read as the platform writes them.
    const auto& defs = ClassProperties(item->className());
    auto rank = [&](const std::string& n) {
      for (size_t i = 0; i < defs.size(); ++i)
        if (SameText(defs[i].name, n))
          return static_cast<int>(i);
      return static_cast<int>(defs.size());
    };
    // Goes in front of the first property that ranks higher: if the class lists Left, Top, Width,
    // a new Top lands between the other two. Names the class does not list rank last and go to the
    // end.
    const int r = rank(name);
    auto at = std::find_if(props.begin(), props.end(), [&](const auto& p) { return rank(p.name) > r; });
    props.insert(at, {name, value});
  }
  Relook(item);
  changed();
}

// Redraws and reports a change even when the property was not set.
void TDesignSurface::RemoveProperty(DesignItem* item, const std::string& name) {
  auto& props = item->data.properties;
  props.erase(
      std::remove_if(props.begin(), props.end(), [&](const auto& p) { return SameText(p.name, name); }),
      props.end());
  Relook(item);
  changed();
}

// Carries the item's data over to its widget, never the other way, and does not call OnChange, so
// it can be repeated freely.
void TDesignSurface::Relook(DesignItem* item) {
  if (!item->widget)
    return;
  if (IsDesignClass(item->className())) {
    Look(item->className(), item->widget, item->data);
  } else {
    // The box for an unlisted class follows only Left and Top and keeps the size of its text.
    item->widget->move(intProp(*item, "Left", 0), intProp(*item, "Top", 0));
  }
  if (item->className() == "TTabSheet" && item->parent) {
    auto* pages = static_cast<QTabWidget*>(item->parent->widget);
    const int index = pages->indexOf(item->widget);
    const FormValue* caption = item->data.Find("Caption");
    pages->setTabText(index, caption ? QString::fromStdString(caption->text) : QString());
    const FormValue* visible = item->data.Find("TabVisible");
    // A page without TabVisible counts as visible; only the text "False" hides its tab.
    pages->setTabVisible(index, !(visible && SameText(visible->text, "False")));
  }
  if (item->className() == "TPageControl") {
    if (DesignItem* page = ActivePage(item))
      static_cast<QTabWidget*>(item->widget)->setCurrentWidget(page->widget);
  }
  overlay_->raise();
  overlay_->update();
}

// Each SetProperty calls OnChange while this loop walks selection_, so a handler must not change
// the selection there. The same holds for ResizeSelection.
void TDesignSurface::MoveSelection(int dx, int dy) {
  for (DesignItem* item : selection_) {
    if (item->className() == "TTabSheet")
      continue;
    SetProperty(item, "Left", integer(intProp(*item, "Left", 0) + dx));
    SetProperty(item, "Top", integer(intProp(*item, "Top", 0) + dy));
  }
}

void TDesignSurface::ResizeSelection(int dw, int dh) {
  for (DesignItem* item : selection_) {
    if (item->className() == "TTabSheet" || !item->widget)
      continue;
    // Without a Width property the widget's present width is the starting point. The result stops
    // at 0: a width of 3 reduced by 5 gives 0.
    SetProperty(item, "Width", integer(std::max(0, intProp(*item, "Width", item->widget->width()) + dw)));
    SetProperty(item, "Height", integer(std::max(0, intProp(*item, "Height", item->widget->height()) + dh)));
  }
}

// The property decides first. When it is missing or names no existing page, the tab now in front
// counts; null means there is no page or no page control.
DesignItem* TDesignSurface::ActivePage(DesignItem* pageControl) const {
  if (!pageControl || pageControl->className() != "TPageControl")
    return nullptr;
  const FormValue* active = pageControl->data.Find("ActivePage");
  for (const auto& page : pageControl->children)
    if (active && SameText(page->name(), active->text))
      return page.get();
  auto* tabs = static_cast<QTabWidget*>(pageControl->widget);
  for (const auto& page : pageControl->children)
    if (page->widget == tabs->currentWidget())
      return page.get();
  return nullptr;
}

DesignItem* TDesignSurface::NewPage(DesignItem* pageControl) {
  // The platform names it from the class "TTabSheet": TabSheet1, TabSheet2, ...
  DesignItem* page = AddControl("TTabSheet", pageControl, 0, 0);
  return page;
}

// The page changes through the property, so the step is saved with the form and reported as a
// change.
void TDesignSurface::StepPage(DesignItem* pageControl, bool forward) {
  const auto& pages = pageControl->children;
  if (pages.empty())
    return;
  DesignItem* active = ActivePage(pageControl);
  int index = 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].get() == active)
      index = static_cast<int>(i);
  const int n = static_cast<int>(pages.size());
  // Wraps at both ends. In C++ -1 % 3 is -1, so n is added: back from page 0 of 3 gives (-1 + 3) %
  // 3 = 2, and forward from page 2 gives 0.
  index = ((forward ? index + 1 : index - 1) % n + n) % n;
  SetProperty(pageControl, "ActivePage", identifier(pages[static_cast<size_t>(index)]->name()));
}

void TDesignSurface::DeletePage(DesignItem* pageControl) {
  DesignItem* active = ActivePage(pageControl);
  if (!active)
    return;
  remove(active);
  // remove has already named the next active page in the data; this brings its tab to the front.
  Relook(pageControl);
  changed();
}

// Calls neither OnSelectionChange nor OnChange; LoadControls reports once, after the new controls
// are in.
void TDesignSurface::Clear() {
  selection_.clear();
  while (!items_.empty())
    remove(items_.back().get());
  overlay_->update();
}

// The position is always written as 0, 0, and the size is the surface's own, which grip dragging
// changes.
FormObject TDesignSurface::Container() const {
  FormObject o;
  o.name = "Designer";
  o.className = "TJvDesignPanel";
  o.properties = {
      {"Left", integer(0)}, {"Top", integer(0)}, {"Width", integer(width())}, {"Height", integer(height())}};
  for (const auto& item : items_)
    o.children.push_back(ToObject(*item));
  return o;
}

// Replaces all controls but takes only the root's children; its size is not applied here. Each
// entry returned reads "name: message", and an empty list means no control failed.
std::vector<std::string> TDesignSurface::LoadControls(const FormObject& root) {
  Clear();
  std::vector<std::string> failed;
  for (const FormObject& child : root.children) {
    try {
      build(child, nullptr);
    } catch (const std::exception& e) {
      // Controls that cannot be read are passed over; the others stay.
      failed.push_back(child.name + ": " + e.what());
    }
  }
  changed();
  return failed;
}

// The overlay handles the keys, so it needs the focus, not the surface.
void TDesignSurface::FocusSurface() {
  overlay_->setFocus();
}

// With the overlay hidden, mouse and keys reach the real widgets, so the form can be tried out.
void TDesignSurface::SetActive(bool active) {
  active_ = active;
  overlay_->setVisible(active);
  if (active)
    overlay_->raise();
}

}  // namespace hx::scriptgui
