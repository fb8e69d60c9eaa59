#pragma once

// The "Import Result" dialog: shows what the import collected (services/import's TInfoStats) and lets the
// user load the imported or the new caches into the working list. The collecting, the files and the list
// loading are not here; this window only shows them and answers the button pressed.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace hx {

class IImportList;
class TInfoStats;

class TInfoForm : public QDialog {
  Q_OBJECT
 public:
  // Modal results of the view buttons.
  static constexpr int kViewAll = 12;
  static constexpr int kViewAdded = 6;

  // list: what "Clean list" empties (none: the button does nothing).
  explicit TInfoForm(TInfoStats& stats, IImportList* list = nullptr, QWidget* parent = nullptr);

  QPushButton* OkButton;
  QPushButton* ViewButton;
  QPushButton* ViewAddedButton;
  QPushButton* CleanListButton;
  QPushButton* DetailsButton;
  QListWidget* ListBox1;

  // The label showing a count, by its group and caption ("Imported Points", "Added:").
  QLabel* countLabel(const QString& group, const QString& caption) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fill();

  TInfoStats& stats_;
  IImportList* list_;
  QList<QPair<QString, QLabel*>> labels_;
};

// Makes the import's end show this window modally, owned by owner (the main window; may be null), its
// "Clean list" on list (may be null).
void RegisterInfoForm(QWidget* owner, IImportList* list = nullptr);

}  // namespace hx
