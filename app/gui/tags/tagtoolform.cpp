/*
 * Lists the tag categories and deletes, renames, exports or imports a whole category at a time.
 * Each list item carries its database key, which delete, rename and export work on, while import
 * takes a typed name. Database work runs through withBusy, which shows the progress bar and
 * reports exceptions. Delete, rename and import then reload the list in a second withBusy call, so
 * it matches the database even if the first one failed.
 */
#include "app/gui/tags/tagtoolform.h"

#include <QGridLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <vector>

#include "core/base/messages.h"
#include "core/geo/geo.h"
#include "core/geo/tags.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/tagcsv.h"

namespace hx {

namespace {

const char* const kCsvFilter = "Comma separated file (CSV)|*.csv";

// The chosen file with the default extension "csv" when it has none.
std::string WithCsvExtension(std::string file) {
  const size_t slash = file.find_last_of("/\\");
  const size_t dot = file.find_last_of('.');
  // A dot counts only in the last part of the path: "my.dir/tags" has its dot before the slash and
  // becomes "my.dir/tags.csv", while "tags.txt" keeps its own extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    file += ".csv";
  return file;
}

}  // namespace

TTagToolForm::TTagToolForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TagToolForm"));
  setWindowTitle(tr_("Tag Tools"));
  ListBox4 = new QListWidget;
  ListBox4->setObjectName(QStringLiteral("ListBox4"));
  DeleteButton = new QPushButton(tr_("Delete Tag Category"));
  RenameButton = new QPushButton(tr_("Rename Tag Category"));
  ExportButton = new QPushButton(tr_("Export Tag Category"));
  ImportButton = new QPushButton(tr_("Import Tag Category"));
  BusyFrame = new QProgressBar;
  // With minimum and maximum both 0, Qt draws a moving bar instead of a percentage, which suits
  // work of unknown length.
  BusyFrame->setRange(0, 0);
  BusyFrame->setTextVisible(false);
  BusyFrame->setMaximumHeight(8);
  BusyFrame->hide();
  auto* ok = new QPushButton(tr_("OK"));
  ok->setDefault(true);
  auto* layout = new QGridLayout(this);
  layout->addWidget(ListBox4, 0, 0, 6, 1);
  layout->addWidget(DeleteButton, 0, 1);
  layout->addWidget(RenameButton, 1, 1);
  layout->addWidget(ExportButton, 2, 1);
  layout->addWidget(ImportButton, 3, 1);
  layout->addWidget(BusyFrame, 4, 1);
  layout->addWidget(ok, 5, 1, Qt::AlignBottom);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteExecute(); });
  connect(RenameButton, &QPushButton::clicked, this, [this] { RenameExecute(); });
  connect(ExportButton, &QPushButton::clicked, this, [this] { ExportExecute(); });
  connect(ImportButton, &QPushButton::clicked, this, [this] { ImportExecute(); });
  // Confirming an empty line gives an empty string, not nullopt, so the callers test for both.
  inputText = [this](const QString& title, const QString& prompt) -> std::optional<std::string> {
    bool confirmed = false;
    // The prompt can hold a category's name: one that looks like markup shows as typed.
    const QString shown =
        Qt::mightBeRichText(prompt) ? Qt::convertFromPlainText(prompt, Qt::WhiteSpaceNoWrap) : prompt;
    const QString text = QInputDialog::getText(this, title, shown, QLineEdit::Normal, QString(), &confirmed);
    if (!confirmed)
      return std::nullopt;
    return ss(text);
  };
  resize(460, 280);
}

void TTagToolForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs whenever the dialog is shown, so categories changed elsewhere in the meantime appear.
  withBusy([this] { FillCategories(); });
}

void TTagToolForm::FillCategories() {
  ListBox4->clear();
  std::vector<TKeyedText> cats;
  GetTagCategoriesUni(cats);
  for (const auto& [text, key] : cats) {
    auto* item = new QListWidgetItem(qs(text), ListBox4);
    // Stored as a 64-bit number, so selected() gets the key back without loss.
    item->setData(Qt::UserRole, static_cast<qlonglong>(key));
  }
}

bool TTagToolForm::selected(std::string& text, int64_t& key) const {
  const QListWidgetItem* item = ListBox4->currentItem();
  if (!item)
    return false;
  text = ss(item->text());
  key = item->data(Qt::UserRole).toLongLong();
  return true;
}

void TTagToolForm::withBusy(const std::function<void()>& work) {
  BusyFrame->show();
  // The destructor hides the bar however the work ends, even for an exception that the handler
  // below does not catch.
  struct Hide {
    QProgressBar* bar;
    ~Hide() { bar->hide(); }
  } hide{BusyFrame};
  try {
    work();
  } catch (const std::exception& e) {
    // The exception stops here, so callers carry on with their next step whether the work
    // succeeded or not.
    MyErrorMessage(e.what());
  }
}

void TTagToolForm::DeleteExecute() {
  std::string text;
  int64_t key = 0;
  if (!selected(text, key))
    return;
  const QString question = trArg(
      "Do you really want to PERMANENTLY delete Tag category:\r\n%s\r\ninclude all associated tag values?",
      qs(text));
  // Any answer other than mrYes leaves the category alone.
  if (MyConfirmMessage(ss(question)) != mrYes)
    return;
  // The order matters: removing the category can leave records behind for TagDelOrphan to clear.
  // If the first call throws, the second is skipped.
  withBusy([key] {
    DelTagCategoryByKey(key);
    TagDelOrphan();
  });
  withBusy([this] { FillCategories(); });
}

void TTagToolForm::RenameExecute() {
  std::string text;
  int64_t key = 0;
  if (!selected(text, key))
    return;
  const auto answer =
      inputText(tr_("Tag category rename"), trArg("Enter new name for category \"%s\": ", qs(text)));
  if (!answer)
    return;
  // Trimmed before the test, so an answer of blanks alone ends the rename like Cancel.
  const std::string name = Trim(*answer);
  if (name.empty())
    return;
  withBusy([&] { DelRenameTagCategoryByKey(key, name); });
  withBusy([this] { FillCategories(); });
}

void TTagToolForm::ExportExecute() {
  std::string text;
  int64_t key = 0;
  if (!selected(text, key))
    return;
  std::string file;
  if (!SaveDlg(_("Export Tag Category"), "", "", kCsvFilter, file))
    return;
  file = WithCsvExtension(file);
  // Exporting leaves the categories as they are, so no reload follows.
  withBusy([&] { ExportTagCategory(GeoDB(), key, file); });
}

void TTagToolForm::ImportExecute() {
  // No selection is needed here: the name is typed, so it may be one the list does not show yet.
  const auto answer = inputText(tr_("Select Tag Category for import"), tr_("Enter Tag Category:"));
  if (!answer)
    return;
  const std::string category = Trim(*answer);
  if (category.empty())
    return;
  std::string file;
  if (!OpenDlg(_("Import Tag Category"), "", "", kCsvFilter, file))
    return;
  withBusy([&] { ImportTagCategory(category, file); });
  // The imported category may be new, so the list is read again.
  withBusy([this] { FillCategories(); });
}

}  // namespace hx
