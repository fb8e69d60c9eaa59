/*
 * Shows the details of a failed API request and returns the user's choice as a result code.
 * ShowCounted and ShowNormal differ only in the starting count; both go through show, which runs
 * the one-second timer for as long as the modal loop lasts. Each tick lowers CountDown and
 * repaints the Retry caption, and reaching 0 clicks that button. A mouse press in the text sets
 * the count to 0, which leaves the dialog waiting for the user.
 */
#include "services/gui/gcliveerrorform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "gui/guiutil.h"

namespace hx {

TGcliveErrorForm::TGcliveErrorForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GcliveErrorForm"));
  setWindowTitle(tr_("Geocaching API error"));
  auto* picture = new QLabel;
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
  auto* head = new QLabel(tr_("A problem occured during Geocacing API communication"));
  QFont f = head->font();
  f.setBold(true);
  head->setFont(f);
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // Mouse presses on the text arrive at the viewport, not at the edit itself, so the filter has to
  // sit there.
  Memo1->viewport()->installEventFilter(this);
  auto* note =
      new QLabel(tr_("Note: Some problems are temporary. You can try to repeat the action after while."));
  note->setWordWrap(true);
  BitBtn3 = new QPushButton(tr_("Login..."));
  BitBtn2 = new QPushButton(tr_("Cancel"));
  BitBtn1 = new QPushButton(tr_("Retry"));
  BitBtn4 = new QPushButton(tr_("&Ignore"));
  // The caption without a count; caption() builds from it each time, so the numbers do not pile
  // up.
  RetryText = BitBtn1->text();
  const std::pair<QPushButton*, int> results[] = {
      {BitBtn3, kGcLogin}, {BitBtn2, kGcCancel}, {BitBtn1, kGcRetry}, {BitBtn4, kGcIgnore}};
  auto* buttons = new QHBoxLayout;
  for (const auto& r : results) {
    buttons->addWidget(r.first);
    int result = r.second;
    // The code is captured by value because the array and the loop variable are gone by the time
    // of a click. done() makes it the return value of exec().
    connect(r.first, &QPushButton::clicked, this, [this, result] { done(result); });
  }
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(head, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Memo1, 1);
  layout->addWidget(note);
  layout->addLayout(buttons);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TGcliveErrorForm::~TGcliveErrorForm() {
  SetGcliveErrorDialog(nullptr);
}

// A count of 5 gives "Retry (5)", a count of 0 the plain text.
void TGcliveErrorForm::caption() {
  BitBtn1->setText(CountDown != 0
                       ? RetryText + QStringLiteral(" (") + QString::number(CountDown) + QStringLiteral(")")
                       : RetryText);
}

// CountDown must be set before the call. Rejected is 0 in Qt, so no button may use 0 as its code:
// it would be turned into Cancel.
int TGcliveErrorForm::show(const std::string& memo) {
  Memo1->setPlainText(QString::fromUtf8(memo.c_str()));
  caption();
  Timer1->start();
  int result = exec();
  Timer1->stop();
  // Closing the window counts as Cancel.
  return result == QDialog::Rejected ? kGcCancel : result;
}

int TGcliveErrorForm::ShowCounted(const std::string& memo, int countDown) {
  CountDown = countDown;
  return show(memo);
}

int TGcliveErrorForm::ShowNormal(const std::string& memo) {
  CountDown = 0;
  return show(memo);
}

// From a count of 3 the ticks show 2, then 1, and the third reaches 0 and clicks Retry. A count
// already at 0 means no countdown, so the tick returns before the click.
void TGcliveErrorForm::Timer1Timer() {
  if (CountDown == 0) {
    caption();
    return;
  }
  --CountDown;
  caption();
  if (CountDown <= 0) {
    CountDown = 0;
    BitBtn1->click();
  }
}

// The event is passed on to the base class after the count is cleared, so selecting text still
// works.
bool TGcliveErrorForm::eventFilter(QObject* watched, QEvent* event) {
  // The user reads: no automatic retry.
  if (event->type() == QEvent::MouseButtonPress) {
    CountDown = 0;
    caption();
  }
  return QDialog::eventFilter(watched, event);
}

TGcliveErrorForm* CreateGcliveErrorForm(QWidget* parent) {
  auto* form = new TGcliveErrorForm(parent);
  SetGcliveErrorDialog(form);
  return form;
}

}  // namespace hx
