#pragma once

// Menus for scripts: a main menu shown as a form's menu bar, pop-up menus, and their items (a QAction each,
// with a QMenu once it has items of its own).

#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "scripting/gui/scriptforms.h"

class QAction;
class QMenu;

namespace hx::scriptgui {

class TMenuItem : public pse::TComponent {
 public:
  explicit TMenuItem(pse::TComponent* owner);
  ~TMenuItem() override;
  const char* ClassName() const override { return "TMenuItem"; }

  std::u16string Caption() const;
  // "-" makes the item a separator line.
  void SetCaption(const std::u16string& v);
  bool Checked() const;
  void SetChecked(bool v);
  bool Enabled() const;
  void SetEnabled(bool v);
  bool Visible() const;
  void SetVisible(bool v);
  std::u16string Hint() const;
  void SetHint(const std::u16string& v);
  std::int32_t ShortCut() const { return shortCut_; }
  void SetShortCut(std::int32_t v);
  bool AutoCheck = false;
  bool RadioItem = false;
  std::int32_t GroupIndex = 0;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // A script error outside 0 .. Count - 1.
  TMenuItem* Items(std::int32_t index) const;
  void Add(TMenuItem* item);
  void Insert(std::int32_t index, TMenuItem* item);
  void Delete(std::int32_t index);
  void Remove(TMenuItem* item);
  void Clear();
  std::int32_t IndexOf(TMenuItem* item) const;
  TMenuItem* Parent() const { return parent_; }
  std::int32_t MenuIndex() const { return parent_ ? parent_->IndexOf(const_cast<TMenuItem*>(this)) : -1; }
  // An auto-check item toggles; then OnClick.
  void Click();
  ScriptEvent OnClick;

  QAction& action() const { return *action_; }
  // The widget that shows this item's items: a root's menu bar or pop-up menu, else a sub-menu of its own.
  void setContainer(QWidget* w) { container_ = w; }

 private:
  QWidget& container();
  QAction* action_;
  QPointer<QWidget> container_;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
  std::int32_t shortCut_ = 0;
};

class TMenu : public pse::TComponent {
 public:
  explicit TMenu(pse::TComponent* owner);
  ~TMenu() override;
  const char* ClassName() const override { return "TMenu"; }
  TMenuItem* Items() const { return items_; }

 protected:
  TMenuItem* items_;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(pse::TComponent* owner);
  ~TMainMenu() override;
  const char* ClassName() const override { return "TMainMenu"; }
  // The bar, shown at the top of the form the menu is given to.
  QWidget& bar() const;

 private:
  QPointer<QWidget> bar_;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(pse::TComponent* owner);
  ~TPopupMenu() override;
  const char* ClassName() const override { return "TPopupMenu"; }
  // Fires OnPopup and shows the menu at the screen position.
  void Popup(std::int32_t x, std::int32_t y);
  bool AutoPopup = true;
  // The control whose right click showed the menu last; nil once that control is freed.
  TControl* PopupComponent() const { return popupWidget_ ? popupComponent_ : nullptr; }
  ScriptEvent OnPopup;

  // A right click on the control: OnPopup, the menu at the screen position.
  void popupFor(TControl& control, const QPoint& global);
  QMenu& menu() const;

 private:
  QPointer<QMenu> menu_;
  TControl* popupComponent_ = nullptr;
  QPointer<QObject> popupWidget_;
};

// Declarations and bindings of the menus, for the forms binding module.
void declareMenus(pse::Library& l);
void bindMenus(pse::RuntimeClassImporter& rt);

}  // namespace hx::scriptgui
