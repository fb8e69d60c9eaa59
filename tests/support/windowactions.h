#pragma once

// Every action a user can reach from the roots: their own and their children's, and the actions their
// widgets, menus, tool bars and pop-up menus show (submenus followed), each once, in the order found.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

namespace hx::test {

inline std::vector<QAction*> ReachableActions(const std::vector<QObject*>& roots) {
  std::vector<QAction*> all;
  auto take = [&](QAction* a) {
    if (a && std::find(all.begin(), all.end(), a) == all.end())
      all.push_back(a);
  };
  std::function<void(QWidget*)> shown = [&](QWidget* w) {
    for (QAction* a : w->actions()) {
      take(a);
      if (a->menu())
        shown(a->menu());
    }
  };
  for (QObject* root : roots) {
    for (QAction* a : root->findChildren<QAction*>())
      take(a);
    if (auto* w = qobject_cast<QWidget*>(root))
      shown(w);
    for (QWidget* w : root->findChildren<QWidget*>())
      shown(w);
  }
  return all;
}

}  // namespace hx::test
