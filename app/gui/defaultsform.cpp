/*
 * Shows one table row per database, the name as fixed text and the filter and column sets as combo
 * boxes. The constructor copies the given rows into the cells and rows() reads them back from the
 * same column numbers, so in between the widgets are the only store. Cancel does not restore the
 * cells, so the result of exec() has to decide whether rows() is used.
 */
#include "app/gui/defaultsform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/guiutil.h"

namespace hx {
namespace {

// A box of the names with the current value selected; a value missing from the names is added, so that
// opening and confirming the window never changes a setting on its own.
QComboBox* nameBox(const QStringList& names, const QString& current) {
  // Created without a parent; setCellWidget hands the box over to the table.
  auto* box = new QComboBox;
  box->addItems(names);
  // The match respects case, and an empty setting gets a blank entry of its own unless the names
  // already hold one.
  if (box->findText(current, Qt::MatchExactly) < 0)
    box->addItem(current);
  box->setCurrentIndex(box->findText(current, Qt::MatchExactly));
  return box;
}

}  // namespace

TDefaultsForm::TDefaultsForm(const std::vector<TDbDefaults>& rows, const QStringList& filterNames,
                             const QStringList& columnNames, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DefaultsForm"));
  setWindowTitle(tr_("Associated settings"));
  resize(480, 320);
  StringGrid1 = new QTableWidget(static_cast<int>(rows.size()), 3, this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setHorizontalHeaderLabels({tr_("Database"), tr_("Filter"), tr_("Columns")});
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  StringGrid1->verticalHeader()->hide();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TDbDefaults& d = rows[static_cast<size_t>(r)];
    auto* name = new QTableWidgetItem(qs(d.database));
    // Enabled alone leaves out editable and selectable, so the database name that identifies the
    // row stays as it was given.
    name->setFlags(Qt::ItemIsEnabled);
    StringGrid1->setItem(r, 0, name);
    StringGrid1->setCellWidget(r, 1, nameBox(filterNames, qs(d.filter)));
    StringGrid1->setCellWidget(r, 2, nameBox(columnNames, qs(d.columns)));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StringGrid1);
  layout->addWidget(buttons);
}

std::vector<TDbDefaults> TDefaultsForm::rows() const {
  std::vector<TDbDefaults> out;
  for (int r = 0; r < StringGrid1->rowCount(); ++r) {
    TDbDefaults d;
    // The item and the two casts rely on the constructor having filled all three columns of every
    // row.
    d.database = ss(StringGrid1->item(r, 0)->text());
    d.filter = ss(static_cast<QComboBox*>(StringGrid1->cellWidget(r, 1))->currentText());
    d.columns = ss(static_cast<QComboBox*>(StringGrid1->cellWidget(r, 2))->currentText());
    out.push_back(d);
  }
  return out;
}

}  // namespace hx
