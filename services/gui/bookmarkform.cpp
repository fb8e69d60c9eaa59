/*
 * Runs a modal choice of a bookmark list whose result is the text of Edit1, not the selected row.
 * Showing the dialog queues LoadOwn(); each load puts its lists into Rows, and fill() mirrors Rows
 * into Tree, storing in every item its index in Rows. Selecting a row leads through focusRow(),
 * which copies the list's code into Edit1 and prepares the add dialog. OwnerLabel is more than a
 * caption: its text is the only record of whose lists are on show.
 */
#include "services/gui/bookmarkform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/process.h"
#include "core/util/codes.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gui/addbookform.h"
#include "services/import/importinfo.h"

namespace hx {

namespace {

// Where the user manages his lists on the service's web site.
constexpr const char* kListsPage = "https://www.geocaching.com/account/lists";

}  // namespace

TBookmarkForm::TBookmarkForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BookmarkForm"));
  setWindowTitle(tr_("Select Bookmark"));
  OwnerLabel = new QLabel;
  OwnerLabel->setTextFormat(Qt::PlainText);  // a user's name, as typed or as the service spells it
  OwnerLabel->setObjectName(QStringLiteral("OwnerLabel"));
  MyOwnButton = new QPushButton(tr_("My own"));
  AnotherButton = new QPushButton(tr_("Another user..."));
  AddButton = new QPushButton(tr_("Add..."));
  RemoveButton = new QPushButton(tr_("Remove"));
  Tree = new QTreeWidget;
  Tree->setObjectName(QStringLiteral("Tree"));
  Tree->setRootIsDecorated(false);
  Tree->setUniformRowHeights(true);
  Tree->setHeaderLabels({tr_("Name"), tr_("Pub"), tr_("Sha"), tr_("Caches")});
  Tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  Edit1 = new QLineEdit;
  Edit1->setObjectName(QStringLiteral("Edit1"));
  auto* web = new QLabel(QStringLiteral("<a href=\"#\">") +
                         tr_("Manage your Bookmarks on the Geocaching web site") + QStringLiteral("</a>"));
  // The href is a dummy, there only to make the label draw a link. QLabel does not open links
  // itself unless told to, so the click arrives here.
  connect(web, &QLabel::linkActivated, this, [] { BrowseURL(kListsPage); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  auto* owner = new QHBoxLayout;
  owner->addWidget(new QLabel(tr_("Owner:")));
  owner->addWidget(OwnerLabel, 1);
  owner->addWidget(MyOwnButton);
  owner->addWidget(AnotherButton);
  auto* edit = new QHBoxLayout;
  edit->addWidget(new QLabel(tr_("Bookmark ID:")));
  edit->addWidget(Edit1, 1);
  edit->addWidget(AddButton);
  edit->addWidget(RemoveButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(owner);
  layout->addWidget(Tree, 1);
  layout->addLayout(edit);
  layout->addWidget(web);
  layout->addWidget(buttons);
  resize(520, 420);
  // One add dialog lives as long as this form, because focusRow() fills its edits in advance,
  // before AddClick() shows it.
  AddForm = new TAddBookForm(this);
  askUser = [this](QString& name) {
    // The flag tells Cancel from OK on an empty box, as getText() can return an empty string for
    // both.
    bool ok = false;
    name = QInputDialog::getText(this, tr_("Select Bookmark owner"), tr_("Enter username:"),
                                 QLineEdit::Normal, QString(), &ok);
    return ok;
  };
  connect(MyOwnButton, &QPushButton::clicked, this, [this] { LoadOwn(); });
  connect(AnotherButton, &QPushButton::clicked, this, [this] { AnotherUser(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { focusRow(item); });
}

// Takes the registration back, so that no pointer to a destroyed form stays behind as the chooser.
TBookmarkForm::~TBookmarkForm() {
  SetGcBookmarkChooser(nullptr);
}

bool TBookmarkForm::Choose(std::string& code) {
  if (exec() != QDialog::Accepted)
    return false;
  // The text is trimmed here because accept() tests a trimmed copy and leaves the edit as typed.
  // After Cancel the caller's code is left untouched.
  code = Trim(Edit1->text().toStdString());
  return true;
}

void TBookmarkForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Edit1->clear();
  RemoveButton->setEnabled(false);
  OwnerLabel->setText(qs(ConfigRec().gcliveuser));
  // The lists load once the window is on screen, so that it is seen while they come.
  QTimer::singleShot(0, this, [this] {
    // repaint() paints at once, whereas update() would only queue a paint that has to wait until
    // the load below is over.
    repaint();
    LoadOwn();
  });
}

// Compares the label's text exactly, case included. The account's own name entered under "Another
// user..." in the same spelling therefore counts as the own lists too.
bool TBookmarkForm::ownerIsApiUser() const {
  return OwnerLabel->text() == qs(ConfigRec().gcliveuser);
}

void TBookmarkForm::LoadOwn() {
  OwnerLabel->setText(qs(ConfigRec().gcliveuser));
  AddButton->setEnabled(true);
  // Rows and the tree are emptied before the load, so that the former owner's lists do not stand
  // under the new name while the service answers. The second fill() shows what came.
  Rows.clear();
  fill();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  Rows = LoadBookmarkLists(InfoForm(), "me", true);
  QApplication::restoreOverrideCursor();
  fill();
}

void TBookmarkForm::LoadUser(const QString& name) {
  OwnerLabel->setText(name);
  Rows.clear();
  fill();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  Rows = LoadUserBookmarkLists(InfoForm(), name.toStdString());
  QApplication::restoreOverrideCursor();
  fill();
}

void TBookmarkForm::AnotherUser() {
  QString name;
  if (!askUser(name))
    return;
  // A name of blanks only is treated like Cancel: the lists on show stay as they are.
  name = name.trimmed();
  if (!name.isEmpty())
    LoadUser(name);
}

void TBookmarkForm::fill() {
  Tree->clear();
  for (size_t i = 0; i < Rows.size(); ++i) {
    const TBookmarkRec& r = Rows[i];
    auto* item = new QTreeWidgetItem(Tree);
    item->setText(0, qs(r.name));
    item->setText(1, r.pub ? QStringLiteral("\u2022") : QString());
    item->setText(2, r.shared ? QStringLiteral("\u2022") : QString());
    item->setText(3, r.count == -1 ? QStringLiteral("~") : QString::number(r.count));
    // The service's description is plain text: a tooltip that looks like markup is shown as markup.
    const QString desc = qs(r.desc);
    item->setToolTip(0,
                     Qt::mightBeRichText(desc) ? Qt::convertFromPlainText(desc, Qt::WhiteSpaceNoWrap) : desc);
    // The index ties the item to its record, so whatever changes Rows must call fill() again
    // before the user can pick a row; otherwise an item would point at another list.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    // Hand-entered lists light yellow; every odd row a little darker.
    int dark = i % 2 ? 0x10 : 0;
    QColor c = r.custom ? QColor(0xFF - dark, 0xFF - dark, 0xCC - dark)
                        : QColor(0xFF - dark, 0xFF - dark, 0xFF - dark);
    for (int col = 0; col < 4; ++col)
      item->setBackground(col, c);
  }
}

void TBookmarkForm::focusRow(QTreeWidgetItem* item) {
  if (!item)
    return;
  int i = item->data(0, Qt::UserRole).toInt();
  // Guards against an item whose index no longer fits Rows, as both loads empty Rows a step before
  // they clear the tree.
  if (i < 0 || static_cast<size_t>(i) >= Rows.size())
    return;
  const TBookmarkRec& r = Rows[static_cast<size_t>(i)];
  Edit1->setText(qs(r.guid));
  RemoveButton->setEnabled(r.custom);
  // Another user's list can be kept as a hand-entered one: the add dialog comes pre-filled.
  if (!ownerIsApiUser()) {
    AddForm->Edit1->setText(OwnerLabel->text() + QStringLiteral(": ") + qs(r.name));
    AddForm->Edit2->setText(qs(r.guid));
  } else {
    // Own lists leave nothing to copy, so the add dialog is emptied; without this it would still
    // offer the list of another user picked earlier.
    AddForm->Edit1->clear();
    AddForm->Edit2->clear();
  }
}

void TBookmarkForm::AddClick() {
  if (AddForm->exec() != QDialog::Accepted)
    return;
  if (!AddCustomBookmark(AddForm->Edit2->text().toStdString(), AddForm->Edit1->text().toStdString()))
    return;
  // Hand-entered lists are shown among the own ones, so only that view is reloaded. While another
  // user's lists are on show they stay, and the new entry appears at the next LoadOwn().
  if (ownerIsApiUser())
    LoadOwn();
}

void TBookmarkForm::RemoveClick() {
  QTreeWidgetItem* item = Tree->currentItem();
  if (!item)
    return;
  int i = item->data(0, Qt::UserRole).toInt();
  // The button is enabled only for hand-entered rows, but the method is public and can be called
  // without it, so the row is tested again. The lists are reloaded only when the removal
  // succeeded.
  if (i < 0 || static_cast<size_t>(i) >= Rows.size() || !Rows[static_cast<size_t>(i)].custom)
    return;
  if (RemoveCustomBookmark(Rows[static_cast<size_t>(i)].guid))
    LoadOwn();
}

void TBookmarkForm::accept() {
  // Trimmed before the test, so blanks picked up when pasting a code do not get it refused. When
  // GCliveVer() is not 1, the text is accepted unchecked.
  if (GCliveVer() == 1 && !IsvalidID(Trim(Edit1->text().toStdString()))) {
    MyErrorMessage(_("Enter valid ID value, please!"));
    return;
  }
  QDialog::accept();
}

TBookmarkForm* CreateBookmarkForm(QWidget* parent) {
  auto* form = new TBookmarkForm(parent);
  SetGcBookmarkChooser(form);
  return form;
}

}  // namespace hx
