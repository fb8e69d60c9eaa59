/*
 * Builds and runs a modal list from which a script template is picked. Run refills the list from
 * the template folder before the dialog opens, a button or a double click ends it, and Chosen
 * reads the selected row afterwards. One instance serves the whole program, so the row stays
 * readable until the next Run.
 */
#include "scripting/gui/templateform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/base/appstate.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "gui/modalwindows.h"

namespace fs = std::filesystem;

namespace hx::scriptgui {

TTemplateForm::TTemplateForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TemplateForm"));
  setWindowTitle(tr_("Select Script template"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr_("Select Script template"), this));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  layout->addWidget(ListBox1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(tr_("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr_("Cancel"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(320, 300);
}

std::string TTemplateForm::TemplateDir() {
  // The path ends with the platform's separator, so a file name can be appended to it directly.
  return (fs::path(DataDir()) / "script_template").string() + std::string(1, fs::path::preferred_separator);
}

void TTemplateForm::FormShow() {
  ListBox1->clear();
  ListBox1->addItem(tr_("Empty template"));
  std::error_code ec;
  const fs::path dir = TemplateDir();
  fs::create_directories(dir, ec);
  // With an error_code the iterator does not throw: a folder that cannot be read ends the loop,
  // and the list keeps at least the empty entry.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string ext = it->path().extension().string();
    for (char& c : ext)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pas" && !it->is_directory(ec))
      ListBox1->addItem(QString::fromStdString(name));
  }
  ListBox1->setCurrentRow(0);
}

std::string TTemplateForm::Chosen() const {
  const int row = ListBox1->currentRow();
  // Row 0 is the empty template and -1 means nothing is selected; both give an empty string.
  return row <= 0 ? std::string() : ListBox1->item(row)->text().toStdString();
}

int TTemplateForm::Run(QWidget* over) {
  FormShow();
  // One chooser serves every editor: it opens over the one that asks, not where it was first placed.
  if (over)
    CentreOver(this, over);
  return ModalWindows().Exec(*this);
}

TTemplateForm& TemplateForm() {
  // Made on the first call and not deleted, so its destructor does not run after the QApplication
  // has gone.
  static TTemplateForm* form = new TTemplateForm;
  return *form;
}

}  // namespace hx::scriptgui
