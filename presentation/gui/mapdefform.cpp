/*
 * Shows one map profile for editing and hands the result to the map services to be written.
 * EditMapFile drives it: GetMapDef supplies a TMapDef, Fill copies it into the widgets, and after
 * OK Values builds a new TMapDef from them for MapFileCommit. The form's accept stands between,
 * cleaning the name before Values reads it. A failed write opens the same form again with the
 * entries still in it.
 */
#include "presentation/gui/mapdefform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "presentation/maps/mapservices.h"

namespace hx {

TMapDefForm::TMapDefForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr_("Map profile definition"));
  auto* group = new QGroupBox(tr_("Profile options"), this);
  auto* form = new QFormLayout(group);
  Edit1 = new QLineEdit(group);
  Edit2 = new QLineEdit(group);
  ComboBox1 = new QComboBox(group);
  ComboBox1->addItems({QStringLiteral("PNG"), QStringLiteral("JPG")});
  Edit3 = new QLineEdit(group);
  Edit3->setToolTip(tr_("Fill for native Google maps only!"));
  Edit4 = new QLineEdit(group);
  Edit4->setToolTip(tr_("You can use macros: {s}, {x}, {y} and {z}"));
  Edit5 = new QLineEdit(group);
  Edit6 = new QLineEdit(group);
  SpinEdit1 = new QSpinBox(group);
  // Both zooms are held to 0 to 20. QSpinBox clamps what setValue gives it, so a stored 25 shows
  // as 20 and is written as 20 after OK.
  SpinEdit1->setRange(0, 20);
  SpinEdit2 = new QSpinBox(group);
  SpinEdit2->setRange(0, 20);
  form->addRow(tr_("Profile name"), Edit1);
  form->addRow(tr_("Display name"), Edit2);
  form->addRow(tr_("Image type"), ComboBox1);
  form->addRow(tr_("Google MapTypeId"), Edit3);
  form->addRow(tr_("URL mask"), Edit4);
  form->addRow(tr_("Subdomain chars"), Edit5);
  form->addRow(tr_("Copyright"), Edit6);
  form->addRow(tr_("Minimum zoom"), SpinEdit1);
  form->addRow(tr_("Maximum zoom"), SpinEdit2);
  ErrorLabel = new QLabel(this);
  ErrorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
  ErrorLabel->hide();
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(tr_("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr_("Cancel"), QDialogButtonBox::RejectRole);
  // The pointer names QDialog::accept, but the call is virtual: OK runs TMapDefForm::accept with
  // its name check.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(ErrorLabel);
  layout->addWidget(buttons);
}

void TMapDefForm::Fill(const TMapDef& d) {
  Edit1->setText(qs(d.ID));
  Edit2->setText(qs(d.Name));
  // A hand-written "jpg" is the same type: match the items without regard to case.
  ComboBox1->setCurrentIndex(qs(d.ImgType).compare(QStringLiteral("JPG"), Qt::CaseInsensitive) == 0 ? 1 : 0);
  Edit3->setText(qs(d.GoogleID));
  Edit4->setText(qs(d.UrlMask));
  Edit5->setText(qs(d.Subdomain));
  Edit6->setText(qs(d.Copyright));
  SpinEdit1->setValue(d.MinZoom);
  SpinEdit2->setValue(d.MaxZoom);
}

namespace {

// A field's text on one line: a pasted text keeps its line breaks, which would split the profile file's line.
std::string oneLine(const QLineEdit* edit) {
  QString text = edit->text();
  // A whole run of breaks becomes one space, so "a\r\nb" gives "a b"; breaks at either end then
  // fall to trimmed().
  text.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
  return text.trimmed().toStdString();
}

}  // namespace

TMapDef TMapDefForm::Values() const {
  TMapDef d;
  d.ID = oneLine(Edit1);
  d.Name = oneLine(Edit2);
  d.ImgType = ComboBox1->currentText().toStdString();
  d.GoogleID = oneLine(Edit3);
  d.UrlMask = oneLine(Edit4);
  d.Subdomain = oneLine(Edit5);
  d.Copyright = oneLine(Edit6);
  // The spin boxes' range of 0 to 20 keeps the narrowing to uint8_t free of loss.
  d.MinZoom = uint8_t(SpinEdit1->value());
  d.MaxZoom = uint8_t(SpinEdit2->value());
  return d;
}

void TMapDefForm::accept() {
  // The cleaned name goes back into the field because Values reads the ID from there; the test for
  // an empty name below must see the cleaned form too.
  Edit1->setText(qs(safechar(Edit1->text().toStdString())));
  if (Edit1->text().isEmpty()) {
    ErrorLabel->setText(tr_("You must enter a profile name!"));
    ErrorLabel->show();
    return;
  }
  QDialog::accept();
}

bool EditMapFile(const std::string& id, QWidget* parent) {
  TMapDef d;
  GetMapDef(id, d);
  TMapDefForm form(parent);
  // Filled once, before the loop, so that a failed write does not overwrite what the user typed.
  form.Fill(d);
  // Opened and written in one go: "Cancel" leaves everything as it was.
  while (form.exec() == QDialog::Accepted) {
    // The id goes along as the old name only when GetMapDef gave a definition carrying that same
    // id; otherwise an empty string is passed.
    if (MapFileCommit(id == d.ID ? id : std::string(), form.Values()))
      return true;
    form.ErrorLabel->setText(tr_("The map profile could not be written."));
    form.ErrorLabel->show();
  }
  return false;
}

void RegisterMapDefDialog() {
  // The callback takes an id alone: the dialog gets no parent, and whether a profile was written
  // is dropped.
  SetMapDefDialog([](const std::string& id) { EditMapFile(id); });
}

}  // namespace hx
