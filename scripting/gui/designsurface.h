#pragma once

// The form designer's design surface: the container "Designer" holding the designed controls, each a
// widget drawn from its written properties. Selection handles, placing, moving and resizing with the mouse,
// Ctrl/Shift with the arrow keys (THXDesignController), a component clipboard, and the preview in which the
// controls work as at run time.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripting/forms/formtext.h"

namespace hx::scriptgui {

class TDesignSurface;

// One designed control: its name, class and written properties (data.children stays empty: the items below
// hold the children).
struct DesignItem {
  forms::FormObject data;
  QWidget* widget = nullptr;
  DesignItem* parent = nullptr;  // none: on the surface
  std::vector<std::unique_ptr<DesignItem>> children;

  const std::string& name() const { return data.name; }
  const std::string& className() const { return data.className; }
};

// The surface's key handling: Ctrl with the arrow keys moves the selection, Shift with them resizes it. It
// handles no key release: Escape, Delete and the clipboard keys are the window's Edit commands.
class THXDesignController {
 public:
  explicit THXDesignController(TDesignSurface& surface) : surface_(surface) {}
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);
  bool KeyUp(int, Qt::KeyboardModifiers) { return false; }

 private:
  TDesignSurface& surface_;
};

class TDesignSurface : public QWidget {
 public:
  explicit TDesignSurface(QWidget* parent = nullptr);
  ~TDesignSurface() override;

  // The class the next click places; empty: the click selects. Asked once per click.
  std::function<std::string()> OnGetAddClass;
  std::function<void()> OnSelectionChange;
  // A control was placed, moved, resized, pasted or deleted.
  std::function<void()> OnChange;
  // The surface's pop-up menu is asked for at a screen position.
  std::function<void(const QPoint&)> OnContextMenu;
  // The size grip resized the surface.
  std::function<void()> OnResized;

  // Placing: a new control of the class in the container (none: the surface) at x, y of the container,
  // named uniquely from its class; selected.
  DesignItem* AddControl(const std::string& className, DesignItem* container, int x, int y);
  // Every control, parents before their children.
  std::vector<DesignItem*> AllItems() const;
  DesignItem* FindItem(const std::string& name) const;
  std::string UniqueName(const std::string& stem) const;
  // The deepest control at a point of the surface; none over the empty surface.
  DesignItem* ItemAt(const QPoint& surfacePoint) const;
  // The control that takes a new control placed at the point (a page control gives its active page).
  DesignItem* ContainerAt(const QPoint& surfacePoint) const;

  const std::vector<DesignItem*>& Selection() const { return selection_; }
  void Select(const std::vector<DesignItem*>& items);
  void ClearSelection() { Select({}); }
  // Selects the parent of the one selected control when it is not on the surface itself.
  bool SelectParent();

  // Edit commands on the selection.
  void DeleteSelected();
  void CopySelected();
  void CutSelected();
  // Pastes the clipboard's controls into the selected container (else the surface), renamed where their
  // names are taken; false when the clipboard holds none or they cannot be read.
  bool Paste();
  static bool CanPaste();

  // A property of a control: set in place, or inserted where its class lists it; the widget redrawn.
  // Throws std::runtime_error (a name that is no identifier or taken).
  void SetProperty(DesignItem* item, const std::string& name, const forms::FormValue& value);
  void RemoveProperty(DesignItem* item, const std::string& name);
  void Relook(DesignItem* item);

  // Moves or resizes every selected control (tab sheets stay where their page control puts them).
  void MoveSelection(int dx, int dy);
  void ResizeSelection(int dw, int dh);

  // Page commands on a page control.
  DesignItem* NewPage(DesignItem* pageControl);
  void StepPage(DesignItem* pageControl, bool forward);
  void DeletePage(DesignItem* pageControl);
  DesignItem* ActivePage(DesignItem* pageControl) const;

  // Removes every control.
  void Clear();
  // The container with every control: "object Designer: TJvDesignPanel" and its size.
  forms::FormObject Container() const;
  // The form text of one control with its children.
  static forms::FormObject ToObject(const DesignItem& item);
  // Replaces the controls with the tree's children; classes the designer does not place are kept as
  // they were read. The controls that could not be placed, each as "name: reason".
  std::vector<std::string> LoadControls(const forms::FormObject& root);

  // Designing (true) or preview (false: the controls work as at run time).
  bool Active() const { return active_; }
  void SetActive(bool active);

  THXDesignController& Controller() { return controller_; }
  // The keys go to the surface.
  void FocusSurface();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DesignOverlay;
  DesignItem* build(const forms::FormObject& object, DesignItem* container);
  QWidget* hostOf(DesignItem* container) const;
  std::vector<std::unique_ptr<DesignItem>>& siblingsOf(DesignItem* container);
  void remove(DesignItem* item);
  void changed();

  std::vector<std::unique_ptr<DesignItem>> items_;
  std::vector<DesignItem*> selection_;
  QWidget* overlay_ = nullptr;
  bool active_ = true;
  THXDesignController controller_;
};

}  // namespace hx::scriptgui
