#pragma once

// "Tag Tools": deletes, renames, exports and imports whole tag categories. Nothing done here is undone.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QListWidget;
class QProgressBar;
class QPushButton;

namespace hx {

class TTagToolForm : public QDialog {
 public:
  explicit TTagToolForm(QWidget* parent = nullptr);

  // Every category, each item carrying its key.
  void FillCategories();
  void DeleteExecute();
  void RenameExecute();
  void ExportExecute();
  void ImportExecute();

  // The input box: the text typed, nothing when cancelled. Tests answer it without a modal loop.
  std::function<std::optional<std::string>(const QString& title, const QString& prompt)> inputText;

  QListWidget* ListBox4;
  QPushButton *DeleteButton, *RenameButton, *ExportButton, *ImportButton;
  QProgressBar* BusyFrame;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The selected category's display text and key; false without a selection.
  bool selected(std::string& text, int64_t& key) const;
  // Runs work with the busy indicator turning; a failure is shown.
  void withBusy(const std::function<void()>& work);
};

}  // namespace hx
