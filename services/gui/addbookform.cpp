/*
 * Asks for a name and a code and closes with OK only when CheckCustomBookmark finds nothing wrong
 * with them. Both buttons go through lambdas to accept() and reject(), and the caller reads the
 * two edits once exec() has come back accepted.
 */
#include "services/gui/addbookform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "services/gclive/gclivebookmark.h"
#include "services/gclive/gcliveconfig.h"

namespace hx {

TAddBookForm::TAddBookForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddBookForm"));
  setWindowTitle(tr_("Add Custom Bookmark"));
  Edit1 = new QLineEdit;
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit2 = new QLineEdit;
  Edit2->setObjectName(QStringLiteral("Edit2"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr_("Enter Bookmark Name:")));
  layout->addWidget(Edit1);
  layout->addWidget(new QLabel(tr_("Enter Bookmark ID:")));
  layout->addWidget(Edit2);
  layout->addWidget(buttons);
  FitTitle(*this);
}

void TAddBookForm::accept() {
  if (GCliveVer() == 1) {
    std::string code = Edit2->text().toStdString();
    std::string error = CheckCustomBookmark(Edit1->text().toStdString(), code);
    // Whatever the check leaves in code goes back into the edit before the error is looked at, so
    // after a refusal the user sees the text that was judged.
    Edit2->setText(QString::fromStdString(code));
    if (!error.empty()) {
      MyErrorMessage(error);
      return;
    }
  }
  QDialog::accept();
}

}  // namespace hx
