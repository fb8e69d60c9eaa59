#pragma once

// Runs a window's user actions one by one, each under a watchdog, and names each one that left a dialog
// waiting for a click: in an unattended run nothing may wait for a user. While an action runs, every
// `waitMs` the watchdog looks for a modal widget, a pop-up menu or a dialog that was not shown before the
// action; it records "name: title" and closes it (rejected, as a user's Escape), so that the action ends and
// the walk goes on.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <functional>
#include <vector>

#include "tests/support/windowactions.h"

namespace hx::test {

// One thing a user can do in a window: an action or a keyboard shortcut of its own.
struct UserStep {
  QString name;
  QPointer<QObject> source;
  std::function<void()> run;
};

// Every action a window owns or shows (its menus, tool bars and pop-up menus included), neither a separator,
// a submenu nor a placed widget, and every keyboard shortcut of its own; named by object name, else by text.
inline std::vector<UserStep> UserSteps(QWidget* window) {
  std::vector<QAction*> all = ReachableActions({window});
  std::erase_if(all,
                [](QAction* a) { return a->isSeparator() || a->menu() || qobject_cast<QWidgetAction*>(a); });
  std::vector<UserStep> steps;
  for (QAction* a : all) {
    QString text = a->text();
    text.remove(QLatin1Char('&'));
    steps.push_back({a->objectName().isEmpty() ? text : a->objectName(), a, [a] {
                       if (a->isEnabled() && a->isVisible())
                         a->trigger();
                     }});
  }
  for (QShortcut* s : window->findChildren<QShortcut*>())
    steps.push_back({s->key().toString(), s, [s] {
                       if (s->isEnabled())
                         Q_EMIT s->activated();
                     }});
  return steps;
}

// The steps not skipped, each after `prepare` (which answers false when the step cannot run now), under the
// watchdog; "name: title" of each dialog left waiting. The names of the steps that could not run go to
// notRun.
inline QStringList WaitingDialogs(const std::vector<UserStep>& steps, const QStringList& skipped,
                                  const std::function<bool(const UserStep&)>& prepare, QStringList& notRun,
                                  int waitMs = 2000) {
  QStringList waiting;
  for (const UserStep& step : steps) {
    if (skipped.contains(step.name))
      continue;
    if (!step.source || !prepare(step)) {
      notRun << step.name;
      continue;
    }
    QList<QPointer<QWidget>> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        before << w;
    QTimer watchdog;
    watchdog.setInterval(waitMs);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      QWidget* open = QApplication::activePopupWidget();
      if (!open)
        open = QApplication::activeModalWidget();
      if (!open)
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && qobject_cast<QDialog*>(w) && !before.contains(w)) {
            open = w;
            break;
          }
      if (!open)
        return;
      QString title = open->windowTitle();
      if (auto* box = qobject_cast<QMessageBox*>(open))
        title += QStringLiteral(" \"") + box->text() + QLatin1Char('"');
      if (title.isEmpty())
        title = QString::fromLatin1(open->metaObject()->className());
      waiting << step.name + QStringLiteral(": ") + title;
      if (auto* d = qobject_cast<QDialog*>(open))
        d->reject();
      else
        open->close();
    });
    watchdog.start();
    step.run();
    // Work the action queued for later runs too.
    QTest::qWait(20);
  }
  return waiting;
}

}  // namespace hx::test
