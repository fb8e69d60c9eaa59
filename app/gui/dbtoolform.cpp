/*
 * Hands the chosen country, state and cutoff date to ArchiveOlderCaches or RemoveOlderWaypoints on
 * the open database. Both buttons go through run, which builds the scope, passes a callback that
 * asks the user once the number of matches is known, and turns exceptions into an error box. The
 * date picker also drives the proposed list name in Edit1, so a change of date overwrites a name
 * typed there. Whenever the dialog is shown, the country and state choices are read anew while the
 * text in the boxes stays.
 */
#include "app/gui/dbtoolform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "gui/guiutil.h"
#include "model/dbtools.h"

namespace hx {

namespace {

// Day 0 of the TDateTime scale: 1899-12-31 is day 1 and 1900-01-01 is day 2.
const QDate kDayZero(1899, 12, 30);

}  // namespace

TDbToolForm::TDbToolForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DbToolForm"));
  setWindowTitle(tr_("Database Tools"));
  PageControl1 = new QTabWidget(this);
  auto* page = new QWidget;
  PageControl1->addTab(page, tr_("Archive caches"));
  auto* group = new QGroupBox(tr_("Archive cache"), page);
  ComboBox1 = new QComboBox(group);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox2 = new QComboBox(group);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setEditable(true);
  DateTimePicker1 = new QDateEdit(group);
  DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
  DateTimePicker1->setCalendarPopup(true);
  BitBtn6 = new QPushButton(tr_("Archive older caches..."), group);
  BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
  BitBtn3 = new QPushButton(tr_("Remove older waypoints..."), group);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  CheckBox1 = new QCheckBox(tr_("Autosave archived as list:"), group);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  Edit1 = new QLineEdit(group);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // Matches the unchecked CheckBox1; the toggled connection below reports later changes only.
  Edit1->setEnabled(false);

  auto* form = new QFormLayout;
  form->addRow(tr_("In country:"), ComboBox1);
  form->addRow(tr_("In state:"), ComboBox2);
  form->addRow(tr_("Unseen from:"), DateTimePicker1);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(CheckBox1);
  listRow->addWidget(Edit1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn6);
  buttons->addWidget(BitBtn3);
  auto* inner = new QVBoxLayout(group);
  inner->addLayout(form);
  inner->addLayout(listRow);
  inner->addLayout(buttons);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(group);
  pageLayout->addStretch(1);

  BitBtn2 = new QPushButton(tr_("OK"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(BitBtn2, 0, Qt::AlignRight);

  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
  connect(CheckBox1, &QCheckBox::toggled, Edit1, &QLineEdit::setEnabled);
  connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { DateTimePicker1Change(); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  setDate(TodayLocal() - 14);
  // The picker emits dateChanged only if the date really differs from the one it held, so the list
  // name is set here in any case.
  DateTimePicker1Change();
}

TDateTime TDbToolForm::date() const {
  return static_cast<TDateTime>(kDayZero.daysTo(DateTimePicker1->date()));
}

void TDbToolForm::setDate(TDateTime value) {
  // The cast cuts off the time of day: 45000.75 selects the date of day 45000.
  DateTimePicker1->setDate(kDayZero.addDays(static_cast<qint64>(value)));
}

void TDbToolForm::DateTimePicker1Change() {
  Edit1->setText(qs(DbToolListName(date())));
}

void TDbToolForm::showEvent(QShowEvent* event) {
  PageControl1->setCurrentIndex(0);
  // A failed read must not leave a Qt event handler as an exception; the user sees the message and
  // the dialog still opens.
  try {
    LoadCountry();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  QDialog::showEvent(event);
}

void TDbToolForm::LoadCountry() {
  if (!CacheDB)
    return;
  for (auto [box, column] : {std::pair{ComboBox1, "country"}, std::pair{ComboBox2, "state"}}) {
    // clear() also empties the edit line, so the text is taken first and put back at the end.
    const QString kept = box->currentText();
    box->clear();
    for (const std::string& v : DbToolValues(*CacheDB, column))
      box->addItem(qs(v));
    // The first item added to an empty box becomes the current one, which would choose a country
    // unasked. Dropping the choice empties the edit line, so it has to happen before the kept text
    // returns.
    box->setCurrentIndex(-1);
    box->setEditText(kept);
  }
}

template <typename Op>
void TDbToolForm::run(Op op, const char* question, const char* nothing) {
  if (!CacheDB)
    return;
  try {
    const TDbToolScope scope{geodate(date()), ss(ComboBox1->currentText()), ss(ComboBox2->currentText())};
    // With the box unchecked an empty name is passed, even though Edit1 still holds its proposal.
    const std::string list = CheckBox1->isChecked() ? DbToolListFile(ss(Edit1->text())) : std::string();
    // The operation calls back with the number of matches and gets true only after a Yes: a count
    // of 12 asks "Archive 12 points?", a count of 0 shows the other message and answers false.
    op(*CacheDB, scope, list, [question, nothing](int64_t count) {
      // Asking to change nothing would only puzzle: the user learns that no point matches.
      if (count == 0) {
        MyShowMessage(_(nothing));
        return false;
      }
      return MyConfirmMessage(ss(trArg(question, QString::number(count)))) == mrYes;
    });
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

void TDbToolForm::BitBtn6Click() {
  run(ArchiveOlderCaches, "Archive %s points?",
      "No point matches the date, country and state: nothing to archive.");
}

void TDbToolForm::BitBtn3Click() {
  run(RemoveOlderWaypoints, "Remove %s old waypoints?",
      "No imported waypoint matches the date, country and state: nothing to remove.");
}

}  // namespace hx
