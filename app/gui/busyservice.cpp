/*
 * Carries the progress reports of long work to the busy page, the window title and, while one is
 * set, the splash window. StartBusy and StopBusy bracket the work, switching pages and calling the
 * window's hooks, while state_ decides when a report is due and whether the work should stop. Many
 * reports end in TestBusy, which may pump events, so a click on the cancel button is handled in
 * the middle of the work and reaches the caller as its result.
 */
#include "app/gui/busyservice.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "app/gui/busypage.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "gui/guiutil.h"

namespace hx {
namespace {

QString dbName() {
  return qs(CurrentDBName());
}

// Removes every occurrence of the text, not just a leading one.
QString withoutApi(const std::string& value) {
  QString v = qs(value);
  v.remove(QStringLiteral("api."));
  return v;
}

}  // namespace

TBusyService::TBusyService(QWidget* window, QStackedWidget* pages, QWidget* listPage, TBusyPage* busyPage,
                           Hooks hooks)
    : QObject(window),
      window_(window),
      pages_(pages),
      listPage_(listPage),
      page_(busyPage),
      hooks_(std::move(hooks)),
      appTitle_(QStringLiteral("Harlix")),
      origCaption_(QStringLiteral("Harlix")) {
  connect(page_->BitBtn1, &QPushButton::clicked, this, [this] { cancel(); });
}

TBusyService::~TBusyService() = default;

void TBusyService::setOrigCaption(const QString& caption) {
  origCaption_ = caption;
  setTitles(state_.isBusy());
}

void TBusyService::setSplash(TSplashForm* splash) {
  splash_ = splash;
}

// For a database "Db" and the caption "Harlix", busy work gives the window title "# Db - Harlix"
// and appTitle_ "# Harlix - Db".
void TBusyService::setTitles(bool busyPrefix) {
  const QString prefix = busyPrefix ? QStringLiteral("# ") : QString();
  appTitle_ = prefix + QStringLiteral("Harlix - ") + dbName();
  window_->setWindowTitle(prefix + dbName() + QStringLiteral(" - ") + origCaption_);
}

void TBusyService::setPercentTitles(int64_t percent) {
  const QString t = QStringLiteral("# %1% Harlix - ").arg(static_cast<qlonglong>(percent)) + dbName();
  appTitle_ = t;
  window_->setWindowTitle(t);
}

// Nothing changes when enter() returns false. listUpdating_ records that the list update was
// begun, so LeaveIfIdle ends it once and a second begin is not made meanwhile.
void TBusyService::StartBusy() {
  if (!state_.enter())
    return;
  if (hooks_.hideNotice)
    hooks_.hideNotice();
  if (hooks_.suspendActions)
    hooks_.suspendActions(true);
  page_->BitBtn1->setEnabled(true);
  pages_->setCurrentWidget(page_);
  if (!listUpdating_ && hooks_.beginListUpdate) {
    hooks_.beginListUpdate();
    listUpdating_ = true;
  }
  setTitles(true);
  window_->repaint();
  Q_EMIT busyChanged(true);
}

void TBusyService::StopBusy() {
  if (state_.leave())
    LeaveIfIdle();
}

// Undoes StartBusy step by step: the list's update ends before its page is shown again, and the
// actions are released before a reload that was put off may run. busyChanged comes last, so its
// receivers find the window restored.
void TBusyService::LeaveIfIdle() {
  if (state_.isBusy())
    return;
  state_.finish();
  if (hooks_.durationChanged)
    hooks_.durationChanged();
  setTitles(false);
  // An end without a begin is ignored, as the list ignores an unmatched end-update.
  if (listUpdating_ && hooks_.endListUpdate)
    hooks_.endListUpdate();
  listUpdating_ = false;
  pages_->setCurrentWidget(listPage_);
  BusyClear();
  if (hooks_.suspendActions)
    hooks_.suspendActions(false);
  if (hooks_.refreshNotice)
    hooks_.refreshNotice();
  if (state_.takeReload() && hooks_.reloadPlugins)
    hooks_.reloadPlugins();
  if (ConfigRec().beep)
    QApplication::beep();
  if (!window_->isActiveWindow())
    QApplication::alert(window_, 1000);
  Q_EMIT busyChanged(false);
}

// If state_ does not allow the reload now, LeaveIfIdle asks takeReload() for it when the work
// ends.
void TBusyService::requestReload() {
  if (state_.requestReload() && hooks_.reloadPlugins)
    hooks_.reloadPlugins();
}

// Only notes the wish; the work stops when its code acts on the result of TestBusy. The repaint
// shows the disabled button at once, without waiting for the next pump.
void TBusyService::cancel() {
  state_.cancel();
  page_->BitBtn1->setEnabled(false);
  page_->BitBtn1->repaint();
}

bool TBusyService::TestBusy() {
  // The rate is moved on before pumping: a nested TestBusy from an event handler must not pump again.
  if (state_.pumpDue())
    QCoreApplication::processEvents();
  return state_.WantStop();
}

void TBusyService::BusyCaption(const std::string& text) {
  page_->Label1->setText(qs(text));
  state_.resetRates();
  window_->repaint();
}

// While a splash is set, the text goes there and the page stays as it is.
void TBusyService::BusyKind(const std::string& text) {
  if (splash_) {
    splash_->Label2->setText(qs(text));
    splash_->repaint();
    return;
  }
  page_->Label2->setText(qs(text));
  window_->repaint();
}

// Leaves painting to the next pump instead of repainting the whole window, which suits frequent
// calls.
void TBusyService::BusyKindLazy(const std::string& text) {
  page_->Label2->setText(qs(text));
  TestBusy();
}

void TBusyService::BusyValue(const std::string& text) {
  page_->Label3->setText(qs(text));
  page_->ProgressBar1->hide();
  // Also takes a percentage left by BusyProgress out of the titles.
  setTitles(true);
  TestBusy();
}

void TBusyService::BusyValue2(const std::string& text) {
  if (!state_.value2Due())
    return;
  page_->Label5->setText(qs(text));
  TestBusy();
}

// With a splash the bar is repainted directly and no events are pumped. On the page TestBusy runs
// even when the bar is not due, so a cancel click is still noticed.
void TBusyService::BusyProgress(int value, int max) {
  if (splash_) {
    // Drawn at the bar's rate, as the busy page is: a start-up script's fill reports every line.
    if (!state_.barDue(value, max))
      return;
    QProgressBar* bar = splash_->ProgressBar1;
    if (bar->maximum() != max)
      bar->setMaximum(max);
    if (bar->value() != value) {
      bar->setValue(value);
      bar->show();
      // Only the bar changed: redrawing the whole splash (its picture) at the bar's rate cost a start-up
      // script's list fill several per cent of its time.
      bar->repaint();
    }
    return;
  }
  if (state_.barDue(value, max)) {
    QProgressBar* bar = page_->ProgressBar1;
    page_->Label3->setText(QStringLiteral("%1/%2").arg(value).arg(max));
    {
      // The inner block ends the deferral before the repaint below, which would do nothing while
      // the bar's updates are off. A max of 0 becomes 1, since the range 0..0 means the busy
      // indicator.
      TDeferredBarPaint deferred(bar);
      if (bar->maximum() != max)
        bar->setRange(0, std::max(max, 1));
      if (bar->value() != value) {
        bar->setValue(value);
        if (state_.taskDue())
          setPercentTitles(TBusyState::percent(value, max));
      }
    }
    if (bar->isHidden()) {
      bar->show();
      bar->repaint();
    }
  }
  TestBusy();
}

// Also drops a pending cancel and enables the button again, so the next work does not start out
// stopped. Label4 keeps its fixed text.
void TBusyService::BusyClear() {
  state_.clearCancel();
  state_.resetRates();
  page_->Label1->clear();
  page_->Label2->clear();
  page_->Label3->clear();
  page_->Label5->clear();
  page_->BitBtn1->setEnabled(true);
  page_->ProgressBar1->hide();
  page_->GroupBox1->hide();
  page_->ProgressBar2->hide();
  SetMarquee(page_->ProgressBar2, false);
  page_->Label6->hide();
}

void TBusyService::BusyRepaint() {
  window_->repaint();
}

bool TBusyService::BusyHeartbeat() {
  return TestBusy();
}

void TBusyService::showSpeed(const std::string& sizeText, int64_t expected, int64_t done) {
  speedText_ = qs(state_.speedText(expected, done));
  page_->Label6->setText(trArg("Read: %s", qs(sizeText)) + speedText_);
}

// Returns true when the work should stop; the event is then neither shown nor counted. The bar
// stays a busy indicator until a read arrives with a known expected size.
bool TBusyService::SocketStatus(SocketReason reason, const std::string& value, int64_t expectedSize) {
  if (TestBusy())
    return true;
  switch (reason) {
    case SocketReason::ResolvingBegin:
      SetMarquee(page_->ProgressBar2, true);
      page_->ProgressBar2->show();
      page_->Label6->show();
      page_->Label6->setText(trArg("Searching server: %s", withoutApi(value)));
      page_->GroupBox1->setTitle(QString::fromUtf8(_("Network communication")));
      page_->GroupBox1->show();
      break;
    case SocketReason::Close:
      SocketStatusClear();
      break;
    case SocketReason::Connect:
      state_.startTransfer();
      speedText_.clear();
      page_->Label6->setText(trArg("Connecting to server: %s", withoutApi(value)));
      break;
    case SocketReason::Read: {
      // Reads may come without a preceding ResolvingBegin, so the display is opened here too.
      if (page_->ProgressBar2->isHidden()) {
        SetMarquee(page_->ProgressBar2, true);
        page_->ProgressBar2->show();
        page_->Label6->show();
        page_->GroupBox1->show();
      }
      // value is the amount to add, as text; text that is no number counts as 0. addRead() returns
      // the amount shown.
      const int64_t read = state_.addRead(qs(value).toLongLong());
      std::string sizeText = FormatByteSize(read);
      if (expectedSize > 0) {
        SetMarquee(page_->ProgressBar2, false);
        SetBar64(page_->ProgressBar2, read, expectedSize);
        sizeText += " / " + FormatByteSize(expectedSize);
      }
      showSpeed(sizeText, expectedSize, read);
      break;
    }
    case SocketReason::Other:
      break;
  }
  return false;
}

void TBusyService::SocketStatusClear() {
  state_.startTransfer();
  page_->ProgressBar2->hide();
  // Leaves the hidden bar in marquee style, ready for a transfer whose size is not known yet.
  SetMarquee(page_->ProgressBar2, true);
  page_->Label6->hide();
  page_->Label6->clear();
  page_->GroupBox1->hide();
}

void TBusyService::ProgressStatus(int reason, int64_t total, int64_t done) {
  switch (reason) {
    case kProgressStart:
      SetMarquee(page_->ProgressBar2, false);
      // 0 of 0 becomes the range 0..1 at 0, an empty bar.
      SetBar64(page_->ProgressBar2, 0, 0);
      page_->ProgressBar2->show();
      page_->Label6->clear();
      page_->Label6->show();
      page_->GroupBox1->setTitle(QString::fromUtf8(_("Importing...")));
      page_->GroupBox1->show();
      state_.startTransfer();
      speedText_.clear();
      break;
    case kProgressEnd:
      SocketStatusClear();
      break;
    case kProgressRun:
      // done is a position, not an increment, hence readTo() and not addRead(). Reports that are
      // not due are dropped.
      if (state_.readProgressDue(done)) {
        state_.readTo(done);
        std::string sizeText = FormatByteSize(done);
        if (total > 0) {
          // In thousandths: 2000 of 8000 gives 250. The division is made in double, as whole
          // numbers would give 0 until the end.
          SetBar64(page_->ProgressBar2, static_cast<int64_t>(static_cast<double>(done) / total * 1000.0),
                   1000);
          sizeText += " / " + FormatByteSize(total);
        }
        showSpeed(sizeText, total, done);
      }
      break;
    default:
      break;
  }
}

}  // namespace hx
