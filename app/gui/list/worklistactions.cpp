/*
 * Creates the actions and binds them to TWorkList, so triggering one runs the list's operation
 * directly. The returned struct holds plain pointers for placing the actions in menus and tool
 * bars; parent owns them. The connections capture the list by reference, so the list has to
 * outlive them.
 */
#include "app/gui/list/worklistactions.h"

#include <QAction>

#include "core/util/i18n.h"
#include "model/worklist.h"

namespace hx {

TWorkListActions CreateWorkListActions(TWorkList& list, QObject* parent) {
  // parent is also the context of the connection, which ends with it and needs it non-null. A null
  // op leaves the action unconnected.
  auto make = [&](const char* name, const char* text, void (TWorkList::*op)()) {
    auto* a = new QAction(QString::fromUtf8(_(text)), parent);
    a->setObjectName(QString::fromLatin1(name));
    if (op)
      QObject::connect(a, &QAction::triggered, parent, [&list, op] { (list.*op)(); });
    return a;
  };
  TWorkListActions a;
  a.FillList = make("FillList", "Load by Filter", &TWorkList::FillListExecute);
  a.FillListAdd = make("FillListAdd", "Add to List", &TWorkList::FillListAddExecute);
  a.FillListSub = make("FillListSub", "Sub from List", &TWorkList::FillListSubExecute);
  a.DeleteList = make("DeleteList", "Clean List", &TWorkList::DeleteListExecute);
  a.DeleteLine = make("DeleteLine", "Remove Line", &TWorkList::DeleteLineExecute);
  a.DeleteAllNext = make("DeleteAllNext", "Remove all next lines", &TWorkList::DeleteAllNextExecute);
  a.InvertAction = make("InvertAction", "Invert Selection", &TWorkList::InvertActionExecute);
  a.NextSelectAction = make("NextSelectAction", "Find Next", &TWorkList::NextSelectActionExecute);
  a.PrevSelectAction = make("PrevSelectAction", "Find Previous", &TWorkList::PrevSelectActionExecute);
  a.RefreshListAction = make("RefreshListAction", "Refresh", &TWorkList::RefreshListActionExecute);
  a.ResortAction = make("ResortAction", "Sort list again", &TWorkList::ResortList);
  a.MoveUpAction = make("MoveUpAction", "Move Up", &TWorkList::MoveUpActionExecute);
  a.MoveDownAction = make("MoveDownAction", "Move Down", &TWorkList::MoveDownActionExecute);
  a.FindFilter = make("FindFilter", "Filtered search", nullptr);
  a.FindFilter->setCheckable(true);
  // Set before toggled is connected, so taking over the list's value does not write it back. Later
  // changes go one way, from the action to the list.
  a.FindFilter->setChecked(list.FindFilter);
  QObject::connect(a.FindFilter, &QAction::toggled, parent, [&list](bool on) { list.FindFilter = on; });
  return a;
}

}  // namespace hx
