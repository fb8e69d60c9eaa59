#include "app/gui/busyservice.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "app/gui/busypage.h"
#include "app/gui/guiutil.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"

namespace hx {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPumpRate{200};
constexpr milliseconds kBarRate{10};
constexpr milliseconds kTaskRate{500};
constexpr milliseconds kSpeedWindow{2000};

Clock::TimePoint now() {
  return Clock::nowUtc();
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

QString dbName() {
  return q(CurrentDBName());
}

QString withoutApi(const std::string& value) {
  QString v = q(value);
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
  setTitles(RefCnt_ > 0);
}

void TBusyService::setSplash(TSplashForm* splash) {
  splash_ = splash;
}

void TBusyService::setTitles(bool busyPrefix) {
  const QString prefix = busyPrefix ? QStringLiteral("# ") : QString();
  appTitle_ = prefix + QStringLiteral("Harlix - ") + dbName();
  window_->setWindowTitle(prefix + dbName() + QStringLiteral(" - ") + origCaption_);
}

void TBusyService::setPercentTitles(int percent) {
  const QString t = QStringLiteral("# %1% Harlix - ").arg(percent) + dbName();
  appTitle_ = t;
  window_->setWindowTitle(t);
}

void TBusyService::StartBusy() {
  if (RefCnt_++ > 0)
    return;
  BusyLastStart_ = now();
  if (hooks_.hideNotice)
    hooks_.hideNotice();
  if (hooks_.suspendActions)
    hooks_.suspendActions(true);
  WantStop_ = false;
  page_->BitBtn1->setEnabled(true);
  BusyNext_ = BusyNextBar_ = BusyNextTask_ = BusyNextValue2_ = BusyNextProgress_ = TimePoint{};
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
  if (RefCnt_ > 0)
    --RefCnt_;
  if (RefCnt_ > 0)
    return;
  LeaveIfIdle();
}

void TBusyService::LeaveIfIdle() {
  if (RefCnt_ > 0)
    return;
  if (BusyLastStart_ != TimePoint{}) {
    BusyLastDuration_ = std::chrono::duration_cast<milliseconds>(now() - BusyLastStart_);
    BusyLastStart_ = TimePoint{};
  } else {
    BusyLastDuration_ = milliseconds{0};
  }
  if (hooks_.durationChanged)
    hooks_.durationChanged();
  setTitles(false);
  // An end without a begin is ignored, as the list ignores an unmatched end-update.
  if (listUpdating_ && hooks_.endListUpdate)
    hooks_.endListUpdate();
  listUpdating_ = false;
  pages_->setCurrentWidget(listPage_);
  BusyClear();
  WantStop_ = false;
  if (hooks_.suspendActions)
    hooks_.suspendActions(false);
  if (hooks_.refreshNotice)
    hooks_.refreshNotice();
  if (ReloadFlag_) {
    ReloadFlag_ = false;
    if (hooks_.reloadPlugins)
      hooks_.reloadPlugins();
  }
  if (ConfigRec().beep)
    QApplication::beep();
  if (!window_->isActiveWindow())
    QApplication::alert(window_, 1000);
  Q_EMIT busyChanged(false);
}

void TBusyService::requestReload() {
  if (RefCnt_ > 0) {
    ReloadFlag_ = true;
  } else if (hooks_.reloadPlugins) {
    hooks_.reloadPlugins();
  }
}

void TBusyService::cancel() {
  WantStop_ = true;
  page_->BitBtn1->setEnabled(false);
  page_->BitBtn1->repaint();
}

bool TBusyService::TestBusy() {
  const TimePoint t = now();
  if (t > BusyNext_) {
    // Set before pumping: a nested TestBusy from an event handler must not pump again.
    BusyNext_ = t + kPumpRate;
    QCoreApplication::processEvents();
  }
  return WantStop_;
}

void TBusyService::BusyCaption(const std::string& text) {
  page_->Label1->setText(q(text));
  BusyNext_ = BusyNextBar_ = BusyNextTask_ = TimePoint{};
  window_->repaint();
}

void TBusyService::BusyKind(const std::string& text) {
  if (splash_) {
    splash_->Label2->setText(q(text));
    splash_->repaint();
    return;
  }
  page_->Label2->setText(q(text));
  window_->repaint();
}

void TBusyService::BusyKindLazy(const std::string& text) {
  page_->Label2->setText(q(text));
  TestBusy();
}

void TBusyService::BusyValue(const std::string& text) {
  page_->Label3->setText(q(text));
  page_->ProgressBar1->hide();
  setTitles(true);
  TestBusy();
}

void TBusyService::BusyValue2(const std::string& text) {
  const TimePoint t = now();
  if (t <= BusyNextValue2_)
    return;
  BusyNextValue2_ = t + kBarRate;
  page_->Label5->setText(q(text));
  TestBusy();
}

void TBusyService::BusyProgress(int value, int max) {
  if (splash_) {
    QProgressBar* bar = splash_->ProgressBar1;
    if (bar->maximum() != max)
      bar->setMaximum(max);
    if (bar->value() != value) {
      bar->setValue(value);
      bar->show();
      splash_->repaint();
    }
    return;
  }
  const TimePoint t = now();
  if (t > BusyNextBar_ || max - value < 5) {
    QProgressBar* bar = page_->ProgressBar1;
    page_->Label3->setText(QStringLiteral("%1/%2").arg(value).arg(max));
    if (bar->maximum() != max)
      bar->setRange(0, std::max(max, 1));
    if (bar->value() != value) {
      bar->setValue(value);
      if (t > BusyNextTask_) {
        const int percent = max <= 0 ? 0 : static_cast<int>(static_cast<double>(value) / max * 100.0);
        setPercentTitles(percent);
        BusyNextTask_ = t + kTaskRate;
      }
    }
    if (bar->isHidden()) {
      bar->show();
      bar->repaint();
    }
    BusyNextBar_ = t + kBarRate;
  }
  TestBusy();
}

void TBusyService::BusyClear() {
  WantStop_ = false;
  page_->Label1->clear();
  page_->Label2->clear();
  page_->Label3->clear();
  page_->Label5->clear();
  BusyNext_ = BusyNextBar_ = BusyNextTask_ = BusyNextValue2_ = BusyNextProgress_ = TimePoint{};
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

void TBusyService::updateSpeed(int64_t expected, int64_t done) {
  const TimePoint t = now();
  const auto elapsed = std::chrono::duration_cast<milliseconds>(t - speedStart_);
  if (elapsed <= kSpeedWindow)
    return;
  const double seconds = elapsed.count() / 1000.0;
  const double speed = speedBytes_ / seconds;
  speedText_ = QStringLiteral(" (") + q(FormatByteSize(static_cast<int64_t>(speed))) + QStringLiteral("/s)");
  speedStart_ = t;
  speedBytes_ = 0;
  if (expected > 0 && speed > 0) {
    const double remaining = static_cast<double>(expected - done) / speed;
    speedText_ += QStringLiteral(" ETA: ") + q(FormatDateTime("h:nn:ss", std::max(remaining, 0.0) / 86400.0));
  }
}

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
      netBytes_ = 0;
      speedStart_ = now();
      speedBytes_ = 0;
      speedText_.clear();
      page_->Label6->setText(trArg("Connecting to server: %s", withoutApi(value)));
      break;
    case SocketReason::Read: {
      if (page_->ProgressBar2->isHidden()) {
        SetMarquee(page_->ProgressBar2, true);
        page_->ProgressBar2->show();
        page_->Label6->show();
        page_->GroupBox1->show();
      }
      const int64_t count = q(value).toLongLong();
      netBytes_ += count;
      speedBytes_ += count;
      std::string sizeText = FormatByteSize(netBytes_);
      if (expectedSize > 0) {
        SetMarquee(page_->ProgressBar2, false);
        SetBar64(page_->ProgressBar2, netBytes_, expectedSize);
        sizeText += " / " + FormatByteSize(expectedSize);
      }
      updateSpeed(expectedSize, netBytes_);
      page_->Label6->setText(trArg("Read: %s", q(sizeText)) + speedText_);
      break;
    }
    case SocketReason::Other:
      break;
  }
  return false;
}

void TBusyService::SocketStatusClear() {
  netBytes_ = 0;
  page_->ProgressBar2->hide();
  SetMarquee(page_->ProgressBar2, true);
  page_->Label6->hide();
  page_->Label6->clear();
  page_->GroupBox1->hide();
}

void TBusyService::ProgressStatus(int reason, int64_t total, int64_t done) {
  switch (reason) {
    case kProgressStart:
      SetMarquee(page_->ProgressBar2, false);
      SetBar64(page_->ProgressBar2, 0, 0);
      page_->ProgressBar2->show();
      page_->Label6->clear();
      page_->Label6->show();
      page_->GroupBox1->setTitle(QString::fromUtf8(_("Importing...")));
      page_->GroupBox1->show();
      netBytes_ = 0;
      lastDone_ = 0;
      speedStart_ = now();
      speedBytes_ = 0;
      speedText_.clear();
      break;
    case kProgressEnd:
      SocketStatusClear();
      break;
    case kProgressRun: {
      const TimePoint t = now();
      if (t > BusyNextProgress_ && done != lastDone_) {
        speedBytes_ += done - lastDone_;
        lastDone_ = done;
        std::string sizeText = FormatByteSize(done);
        if (total > 0) {
          SetBar64(page_->ProgressBar2, static_cast<int64_t>(static_cast<double>(done) / total * 1000.0),
                   1000);
          sizeText += " / " + FormatByteSize(total);
        }
        updateSpeed(total, done);
        page_->Label6->setText(trArg("Read: %s", q(sizeText)) + speedText_);
        BusyNextProgress_ = t + kBarRate;
      }
      break;
    }
    default:
      break;
  }
}

QString TBusyService::durationText() const {
  if (BusyLastDuration_.count() == 0)
    return {};
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(BusyLastDuration_).count();
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace hx
