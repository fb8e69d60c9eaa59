#pragma once

// "Tag editor": the tags of one point, or tag changes for all selected points of the working list. Whatever
// is changed while it is open is undone when it is not closed with OK.

#include <QDialog>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QListWidget;

namespace hx {

class TGeo;
class TTagEditForm;
class TWorkList;

class TTagForm : public QDialog {
 public:
  explicit TTagForm(TWorkList& list, QWidget* parent = nullptr);
  ~TTagForm() override;

  // Edits the tags of geo; the modal result. Only OK keeps the changes.
  int ShowSingle(TGeo& geo);
  // Adds or removes tags of the selected lines' caches; the modal result. Only OK keeps the changes.
  int ShowMulti();
  // Fills the list with the point's tags, "category<TAB>value", sorted (single mode).
  void LoadTags();

  void TagAddExecute();
  void TagEditExecute();
  void TagDeleteExecute();

  // How the entry dialog is shown: true when confirmed. Tests answer it without a modal loop.
  std::function<bool(TTagEditForm&)> runEntry;
  // How the editor itself is shown: the modal result. Tests act on the open editor through it.
  std::function<int(TTagForm&)> runEditor;

  QLabel* Label1;
  QListWidget* ListBox1;
  QAction* TagAdd;
  QAction* TagEdit;
  QAction* TagDelete;
  TTagEditForm* EditForm;

 private:
  int showInSavepoint(const char* name);

  TWorkList& list_;
  TGeo* geo_ = nullptr;
  bool multi_ = false;
};

}  // namespace hx
