/*
 * Offers the options of a log download and turns the state of its widgets into three values. The
 * getters read the widgets at the moment of the call and nothing is stored, so the dialog must
 * still exist when they are used. They answer the same way after Cancel, so the caller has to look
 * at the dialog's result first.
 */
#include "services/gui/getlogform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "gui/guiutil.h"

namespace hx {

TGetLogForm::TGetLogForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GetLogForm"));
  setWindowTitle(tr_("Download logs"));
  auto* head = new QLabel(tr_("Download geocache logs"));
  QFont f = head->font();
  f.setBold(true);
  head->setFont(f);
  auto* note = new QLabel(
      tr_("The logs are downloaded through the Geocaching API from the servers of Geocaching.com."));
  note->setWordWrap(true);
  RadioButton1 = new QRadioButton(tr_("Get all logs"));
  RadioButton2 = new QRadioButton(tr_("Get limited number of most recent logs:"));
  // Both radio buttons end up as children of the group box, which makes them exclude each other;
  // the limited download is the default.
  RadioButton2->setChecked(true);
  SpinEdit1 = new QSpinBox;
  SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
  // With 10 as the lower bound a limited download can't yield 0, which NumLogs keeps for "all".
  SpinEdit1->setRange(10, 1000);
  SpinEdit1->setValue(10);
  CheckBox1 = new QCheckBox(tr_("Stop the download when your \"Found it\" log was reached"));
  CheckBox2 = new QCheckBox(tr_("Apply the maximum number of logs per cache limit"));
  CheckBox2->setToolTip(tr_("The limit can be set in Settings -> Cache information -> Cache logs"));
  auto* group = new QGroupBox(tr_("Options"));
  auto* limited = new QHBoxLayout;
  limited->addWidget(RadioButton2);
  limited->addWidget(SpinEdit1);
  limited->addStretch(1);
  auto* options = new QVBoxLayout(group);
  options->addWidget(RadioButton1);
  options->addLayout(limited);
  options->addWidget(CheckBox1);
  options->addWidget(CheckBox2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(head);
  layout->addWidget(note);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

int TGetLogForm::NumLogs() const {
  // The spin box stays usable when all logs are chosen, but its number is then ignored: 50 with
  // RadioButton1 checked gives 0.
  return RadioButton2->isChecked() ? SpinEdit1->value() : 0;
}

bool TGetLogForm::StopOnFound() const {
  return CheckBox1->isChecked();
}

bool TGetLogForm::Refine() const {
  return CheckBox2->isChecked();
}

}  // namespace hx
