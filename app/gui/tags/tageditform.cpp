/*
 * Asks for one tag, a category and a value, which can be typed freely or picked from the stored
 * ones. Prepare belongs before the dialog is shown, because it fills both lists and resets the
 * check box. After that, each change of the category text refills the value list. The getters read
 * the widgets directly, so the answer is whatever stands in them when the caller asks.
 */
#include "app/gui/tags/tageditform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <vector>

#include "core/geo/tags.h"
#include "gui/dialogutil.h"

namespace hx {

namespace {

// Fills a combo box with sorted items while keeping what the user typed.
void FillKeepingText(QComboBox* box, const QStringList& items) {
  // Clearing and refilling an editable box changes its text; for ComboBox1 that signal would run
  // UpdateValues in the middle of the refill.
  const QSignalBlocker block(box);
  const QString typed = box->currentText();
  box->clear();
  QStringList sorted = items;
  sorted.sort(Qt::CaseInsensitive);
  box->addItems(sorted);
  // Qt selects the first item added to an empty box and shows its text; dropping the selection
  // lets the typed text come back, even an empty one.
  box->setCurrentIndex(-1);
  box->setEditText(typed);
}

}  // namespace

TTagEditForm::TTagEditForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TagEditForm"));
  setWindowTitle(tr_("Edit tag:"));
  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2 = new QComboBox;
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  CheckBox1 = new QCheckBox(tr_("Any value"));
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  Label2 = new QLabel(tr_("Value:"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr_("Select existing or enter new one:")));
  layout->addWidget(ComboBox1);
  layout->addWidget(Label2);
  layout->addWidget(ComboBox2);
  layout->addWidget(CheckBox1);
  layout->addWidget(OkCancelButtons(this));
  connect(ComboBox1, &QComboBox::editTextChanged, this, [this] { UpdateValues(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { UpdateAny(); });
  setMinimumWidth(320);
}

void TTagEditForm::Prepare(const std::string& category, const std::string& value, bool anyEnabled) {
  {
    // Blocked because UpdateValues is called below anyway; the signal would only read the values
    // twice.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setEditText(qs(category));
  }
  UpdateCat();
  UpdateValues();
  // Replaces the text that UpdateValues kept from the last use of the dialog.
  ComboBox2->setEditText(qs(value));
  CheckBox1->setChecked(false);
  CheckBox1->setEnabled(anyEnabled);
  // setChecked does not emit clicked, so the enabled states must be brought up to date here.
  UpdateAny();
}

std::string TTagEditForm::Category() const {
  return ss(ComboBox1->currentText());
}

std::string TTagEditForm::Value() const {
  return ss(ComboBox2->currentText());
}

bool TTagEditForm::AnyValue() const {
  return CheckBox1->isChecked();
}

void TTagEditForm::UpdateCat() {
  std::vector<TKeyedText> cats;
  GetTagCategories(cats);
  QStringList items;
  for (const auto& c : cats)
    items << qs(c.first);
  FillKeepingText(ComboBox1, items);
}

void TTagEditForm::UpdateValues() {
  QStringList items;
  const std::string cat = Category();
  // Without a category there is nothing to look up, and the value list ends up empty.
  if (!cat.empty()) {
    std::vector<std::string> values;
    GetTagValuesUni(cat, values);
    for (const std::string& v : values)
      items << qs(v);
  }
  FillKeepingText(ComboBox2, items);
}

void TTagEditForm::UpdateAny() {
  ComboBox2->setEnabled(!CheckBox1->isChecked());
  Label2->setEnabled(!CheckBox1->isChecked());
}

void TTagEditForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ComboBox1->setFocus();
}

}  // namespace hx
