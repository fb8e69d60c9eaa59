#pragma once

// The list-wide actions of the main window, wired to the working list. The main window puts them into its
// menus and tool bars; the filter dialog, "New List" and the list-name box stay with the main window.

#include <QObject>

class QAction;

namespace hx {

class TWorkList;

struct TWorkListActions {
  QAction* FillList = nullptr;           // "Load by Filter"
  QAction* FillListAdd = nullptr;        // "Add to List"
  QAction* FillListSub = nullptr;        // "Sub from List"
  QAction* DeleteList = nullptr;         // "Clean List"
  QAction* DeleteLine = nullptr;         // "Remove Line"
  QAction* DeleteAllNext = nullptr;      // "Remove all next lines"
  QAction* InvertAction = nullptr;       // "Invert Selection"
  QAction* NextSelectAction = nullptr;   // "Find Next"
  QAction* PrevSelectAction = nullptr;   // "Find Previous"
  QAction* RefreshListAction = nullptr;  // "Refresh"
  QAction* ResortAction = nullptr;       // "Sort list again"
  QAction* MoveUpAction = nullptr;       // "Move Up"
  QAction* MoveDownAction = nullptr;     // "Move Down"
  QAction* FindFilter = nullptr;         // "Filtered search", checkable
};

// Actions owned by parent, each named by its field (objectName) and calling the list's operation.
TWorkListActions CreateWorkListActions(TWorkList& list, QObject* parent);

}  // namespace hx
