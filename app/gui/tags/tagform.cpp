/*
 * Edits tags in the database while the dialog is open, inside a savepoint that is released only on
 * OK. ShowSingle and ShowMulti set the mode through geo_ and multi_ before the dialog runs, and
 * the add, edit and delete actions depend on that mode. These take their input from EditForm or
 * from the current list item. In single mode the list is read again after each change; in multi
 * mode it stays empty and disabled, and changes go through the working list.
 */
#include "app/gui/tags/tagform.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gui/tags/tageditform.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "gui/dialogutil.h"
#include "gui/guiutil.h"
#include "model/tagmulti.h"

namespace hx {

namespace {

QToolButton* ActionButton(QAction* a) {
  auto* b = new QToolButton;
  b->setDefaultAction(a);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

TTagForm::TTagForm(TWorkList& list, QWidget* parent) : QDialog(parent), list_(list) {
  setObjectName(QStringLiteral("TagForm"));
  setWindowTitle(tr_("Tag editor"));
  Label1 = BoldLabel();
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);  // a cache's code and name, never markup
  ListBox1 = new QListWidget;
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSortingEnabled(true);
  TagAdd = new QAction(tr_("Add..."), this);
  TagAdd->setObjectName(QStringLiteral("TagAdd"));
  TagEdit = new QAction(tr_("Edit..."), this);
  TagEdit->setObjectName(QStringLiteral("TagEdit"));
  TagDelete = new QAction(tr_("Delete"), this);
  TagDelete->setObjectName(QStringLiteral("TagDelete"));
  EditForm = new TTagEditForm(this);
  runEntry = [](TTagEditForm& f) { return f.exec() == QDialog::Accepted; };
  // An editor that is not shown counts as Rejected, so showInSavepoint rolls back just as it does
  // after Cancel.
  runEditor = [](TTagForm& f) {
    return NotShownUnattended(ss(f.windowTitle())) ? static_cast<int>(QDialog::Rejected) : f.exec();
  };

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ActionButton(TagAdd));
  buttons->addWidget(ActionButton(TagEdit));
  buttons->addWidget(ActionButton(TagDelete));
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ListBox1, 1);
  layout->addLayout(buttons);
  layout->addWidget(OkCancelButtons(this));
  resize(420, 360);

  // A failure inside the editor is shown and ends it; its savepoint then undoes everything.
  auto guarded = [this](void (TTagForm::*op)()) {
    // op is captured by value, because the returned handler lives as long as the connection, long
    // after guarded has returned.
    return [this, op] {
      try {
        (this->*op)();
      } catch (const std::exception& e) {
        // Caught here because an exception must not travel through Qt's event loop. The Rejected
        // result then keeps showInSavepoint from releasing the savepoint.
        MyErrorMessage(e.what());
        done(QDialog::Rejected);
      }
    };
  };
  connect(TagAdd, &QAction::triggered, this, guarded(&TTagForm::TagAddExecute));
  connect(TagEdit, &QAction::triggered, this, guarded(&TTagForm::TagEditExecute));
  connect(TagDelete, &QAction::triggered, this, guarded(&TTagForm::TagDeleteExecute));
  // Triggers the action instead of calling TagEditExecute, so a double click gets the same error
  // handling as the button.
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] {
    if (TagEdit->isEnabled())
      TagEdit->trigger();
  });
}

TTagForm::~TTagForm() = default;

int TTagForm::showInSavepoint(const char* name) {
  // Undone unless released: Cancel, closing the window and an error all roll back to the savepoint and end
  // it, so a transaction that was open before the editor stays open and untouched.
  TSavepointGuard savepoint(GeoDB(), name);
  const int result = runEditor(*this);
  if (result == QDialog::Accepted)
    savepoint.release();
  return result;
}

int TTagForm::ShowSingle(TGeo& geo) {
  geo_ = &geo;
  multi_ = false;
  TagEdit->setEnabled(true);
  ListBox1->setEnabled(true);
  Label1->setText(qs(geo.ID() + " " + geo.Name()));
  // geo is only borrowed for this call. The destructor clears the pointer on every way out, an
  // exception from LoadTags included.
  struct Reset {
    TTagForm* f;
    ~Reset() { f->geo_ = nullptr; }
  } reset{this};
  // Needs geo_ and multi_ set above; otherwise LoadTags would stop after clearing the list.
  LoadTags();
  return showInSavepoint("showsingle");
}

int TTagForm::ShowMulti() {
  geo_ = nullptr;
  multi_ = true;
  // Editing replaces one known old tag, and in this mode there is no list to take it from.
  TagEdit->setEnabled(false);
  ListBox1->clear();
  ListBox1->setEnabled(false);
  Label1->setText(tr_("Selected Points..."));
  return showInSavepoint("showmulti");
}

void TTagForm::LoadTags() {
  ListBox1->clear();
  ListBox1->setEnabled(!multi_);
  if (multi_ || !geo_)
    return;
  TSQLiteDatabase& db = GeoDB();
  // The connection is shared, so parameters left by an earlier query are dropped before :id is
  // bound.
  db.ParamsClear();
  db.AddParamText(":id", geo_->ID());
  // geotag holds only keys for category and value; the two joins turn them into text.
  auto tab = db.GetTable(
      "SELECT geotagcategory.value AS cat, geotagvalue.value AS val FROM geotag, geotagcategory, geotagvalue "
      "WHERE (geotag.id=:id) AND (geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key)");
  // The item text is all that later identifies the tag: edit and delete split it at the tab again.
  for (; !tab->Eof(); tab->Next())
    ListBox1->addItem(qs(tab->FieldAsString(0)) + QLatin1Char('\t') + qs(tab->FieldAsString(1)));
}

void TTagForm::TagAddExecute() {
  EditForm->Prepare("", "", false);
  // An empty category ends the action like Cancel, whereas an empty value is passed on.
  if (!runEntry(*EditForm) || EditForm->Category().empty())
    return;
  if (multi_) {
    TagsMultiAdd(list_, EditForm->Category(), EditForm->Value());
    return;
  }
  geo_->TagAdd(EditForm->Category(), EditForm->Value());
  LoadTags();
}

void TTagForm::TagEditExecute() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (multi_ || !item || !geo_)
    return;
  const QString text = item->text();
  // Only the first tab separates: "a<TAB>b<TAB>c" gives category "a" and value "b<TAB>c".
  const std::string oldCat = ss(text.section(QLatin1Char('\t'), 0, 0));
  const std::string oldVal = ss(text.section(QLatin1Char('\t'), 1));
  EditForm->Prepare(oldCat, oldVal, false);
  if (!runEntry(*EditForm) || EditForm->Category().empty())
    return;
  // Deleting comes first: in the other order, confirming an unchanged tag would add it and then
  // remove it. If TagAdd throws, the rollback brings the old tag back.
  geo_->TagDel(oldCat, oldVal);
  geo_->TagAdd(EditForm->Category(), EditForm->Value());
  LoadTags();
}

void TTagForm::TagDeleteExecute() {
  if (multi_) {
    // With no list to pick from, the tag is asked for, and here "Any value" is offered as well.
    EditForm->Prepare("", "", true);
    if (!runEntry(*EditForm) || EditForm->Category().empty())
      return;
    TagsMultiDel(list_, EditForm->Category(), EditForm->Value(), EditForm->AnyValue());
    return;
  }
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !geo_)
    return;
  const QString text = item->text();
  // No question is asked, since leaving the editor without OK restores the tag.
  geo_->TagDel(ss(text.section(QLatin1Char('\t'), 0, 0)), ss(text.section(QLatin1Char('\t'), 1)));
  LoadTags();
}

}  // namespace hx
