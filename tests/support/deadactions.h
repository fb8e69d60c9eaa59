#pragma once

// Finds the actions of a window that a user can reach but that run nothing: every action the window owns or
// shows (its own, its children's, the actions of its menus, tool bars and pop-up menus), visible, neither a
// separator nor a submenu, whose triggered and toggled signals reach no receiver; and every push or tool
// button of its own (one that shows no action and opens no menu) whose clicks reach nothing.
//
// Menus, menu bars, tool buttons and action groups connect themselves to the actions they show, so each
// action is first taken out of them: the window is not usable afterwards, call this last.

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <functional>
#include <vector>

#include "tests/support/windowactions.h"

namespace hx::test {

namespace deadactions_detail {
// QObject::isSignalConnected and receivers are protected; member pointers named through a derived class
// reach them.
struct Peek : QObject {
  static bool connected(const QObject* o, const QMetaMethod& signal) {
    return (o->*(&Peek::isSignalConnected))(signal);
  }
  static int listeners(const QObject* o, const char* signal) { return (o->*(&Peek::receivers))(signal); }
};
}  // namespace deadactions_detail

// "objectName (text)" of each dead button, then of each dead action, found under the roots, minus those
// whose object name is in `excused`. A nameless one is named by its text alone.
inline QStringList DeadActions(const std::vector<QObject*>& roots, const QStringList& excused = {}) {
  const std::vector<QAction*> all = ReachableActions(roots);
  QStringList dead;
  auto name = [](const QObject* o, QString text) {
    text.remove(QLatin1Char('&'));
    return o->objectName().isEmpty() ? text
                                     : o->objectName() + QStringLiteral(" (") + text + QLatin1Char(')');
  };
  // Buttons first: taking an action out of its button below leaves the button without it.
  // A tool button listens to its own pressed and released: only clicks and toggles tell.
  const QMetaMethod buttonSignals[] = {QMetaMethod::fromSignal(&QAbstractButton::clicked),
                                       QMetaMethod::fromSignal(&QAbstractButton::toggled)};
  auto connected = [](const QObject* o, auto signal) {
    return deadactions_detail::Peek::connected(o, QMetaMethod::fromSignal(signal));
  };
  for (QObject* root : roots)
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
      auto* tool = qobject_cast<QToolButton*>(b);
      auto* push = qobject_cast<QPushButton*>(b);
      if (!tool && !push)
        continue;  // check boxes and radio buttons hold a state that is read later
      // Qt's own buttons ("qt_..."; the menu bar's extension) are driven from inside; a hidden one is seen by
      // nobody (a tool bar hides the button of an action it lost until the button goes).
      if ((tool && (tool->defaultAction() || tool->menu())) || (push && push->menu()) || b->isHidden() ||
          b->objectName().startsWith(QLatin1String("qt_")) || excused.contains(b->objectName()))
        continue;
      QButtonGroup* g = b->group();
      bool wired =
          g && (connected(g, &QButtonGroup::buttonClicked) || connected(g, &QButtonGroup::idClicked) ||
                connected(g, &QButtonGroup::buttonToggled) || connected(g, &QButtonGroup::idToggled));
      // A button box listens to its buttons itself; what counts is whether anyone listens to the box, or to
      // the button besides the box.
      if (auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget())) {
        const QDialogButtonBox::ButtonRole role = box->buttonRole(b);
        wired = wired || connected(box, &QDialogButtonBox::clicked) ||
                ((role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole) &&
                 connected(box, &QDialogButtonBox::accepted)) ||
                ((role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole) &&
                 connected(box, &QDialogButtonBox::rejected)) ||
                (role == QDialogButtonBox::HelpRole && connected(box, &QDialogButtonBox::helpRequested)) ||
                deadactions_detail::Peek::listeners(b, SIGNAL(clicked(bool))) > 1 ||
                connected(b, &QAbstractButton::toggled);
      } else {
        for (const QMetaMethod& m : buttonSignals)
          wired = wired || deadactions_detail::Peek::connected(b, m);
      }
      if (!wired)
        dead << name(b, b->text());
    }
  const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
  const QMetaMethod toggled = QMetaMethod::fromSignal(&QAction::toggled);
  for (QAction* a : all) {
    // Widgets placed on a tool bar, separators and submenus run nothing of their own.
    if (a->isSeparator() || a->menu() || qobject_cast<QWidgetAction*>(a) || !a->isVisible())
      continue;
    if (excused.contains(a->objectName()))
      continue;
    bool groupWired = false;
    if (QActionGroup* g = a->actionGroup()) {
      groupWired = deadactions_detail::Peek::connected(g, QMetaMethod::fromSignal(&QActionGroup::triggered));
      g->removeAction(a);
    }
    std::vector<QPointer<QWidget>> holders;
    for (QObject* o : a->associatedObjects())
      if (auto* w = qobject_cast<QWidget*>(o))
        holders.emplace_back(w);
    for (const QPointer<QWidget>& w : holders)
      if (w)
        w->removeAction(a);
    // A tool bar's button for the action goes later; its connections with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (groupWired || deadactions_detail::Peek::connected(a, triggered) ||
        deadactions_detail::Peek::connected(a, toggled))
      continue;
    dead << name(a, a->text());
  }
  return dead;
}

}  // namespace hx::test
