#pragma once

// The chooser of a bookmark list: the user's own lists (hand-entered ones from bookmark.txt first) or
// another user's, with adding and removing hand-entered lists.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "services/gclive/gclivebookmark.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace hx {

class TAddBookForm;

class TBookmarkForm : public QDialog, public IGcBookmarkChooser {
 public:
  explicit TBookmarkForm(QWidget* parent = nullptr);
  ~TBookmarkForm() override;

  bool Choose(std::string& code) override;

  // The own lists (with the hand-entered ones); another user's lists by name.
  void LoadOwn();
  void LoadUser(const QString& name);
  // "Another user...": asks the name (the input box is replaceable for tests).
  void AnotherUser();
  void AddClick();
  void RemoveClick();
  void accept() override;

  QLabel* OwnerLabel;
  QLineEdit* Edit1;
  QTreeWidget* Tree;
  QPushButton* MyOwnButton;
  QPushButton* AnotherButton;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  TAddBookForm* AddForm;
  std::vector<TBookmarkRec> Rows;
  // Answers "Enter username:"; false when cancelled.
  std::function<bool(QString&)> askUser;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fill();
  void focusRow(QTreeWidgetItem* item);
  bool ownerIsApiUser() const;
};

// Creates the chooser and registers it with the bookmark operations; owned by parent.
TBookmarkForm* CreateBookmarkForm(QWidget* parent);

}  // namespace hx
