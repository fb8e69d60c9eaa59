#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/busy.h"
#include "core/util/clock.h"
#include "model/busystate.h"

class QStackedWidget;
class QWidget;

namespace hx {

class TBusyPage;
class TSplashForm;

// The main window's busy service. All long work runs on the GUI thread; this shows what it does, pumps window
// messages when TBusyState says so, and reports the "Cancel" button. Titles and the active page change only
// at the outermost enter and leave. The counting and the rates live in TBusyState; this class only draws.
class TBusyService : public QObject, public IBusy {
  Q_OBJECT
 public:
  using TimePoint = Clock::TimePoint;

  // What the main window does around the busy state; each may be empty.
  struct Hooks {
    std::function<void(bool busy)> suspendActions;  // cool bar off, actions gated (true) or back (false)
    std::function<void()> beginListUpdate;
    std::function<void()> endListUpdate;
    std::function<void()> hideNotice;     // at the outermost enter
    std::function<void()> refreshNotice;  // at the outermost leave
    std::function<void()> reloadPlugins;  // a reload asked for while busy
    std::function<void()> durationChanged;
  };

  // window: gets the caption; pages shows listPage or busyPage.
  TBusyService(QWidget* window, QStackedWidget* pages, QWidget* listPage, TBusyPage* busyPage,
               Hooks hooks = {});
  ~TBusyService() override;

  void StartBusy() override;
  void StopBusy() override;
  bool TestBusy() override;
  void BusyCaption(const std::string& text) override;
  void BusyKind(const std::string& text) override;
  void BusyKindLazy(const std::string& text) override;
  void BusyValue(const std::string& text) override;
  void BusyValue2(const std::string& text) override;
  bool BusyValue2Due() override { return !state_.value2Waiting(); }
  bool PumpDue() const override { return !state_.pumpWaiting(); }
  void BusyProgress(int value, int max) override;
  void BusyClear() override;
  void BusyRepaint() override;
  bool BusyHeartbeat() override;
  bool SocketStatus(SocketReason reason, const std::string& value, int64_t expectedSize) override;
  void SocketStatusClear() override;
  void ProgressStatus(int reason, int64_t total, int64_t done) override;

  // The leaving steps without touching the count, and only when nothing is busy: start-up uses it to restore
  // the titles and the list page, where an unmatched StopBusy could end another operation's busy state.
  void LeaveIfIdle();

  // While the splash exists, kind and progress go to it.
  void setSplash(TSplashForm* splash);
  TSplashForm* splash() const { return splash_; }
  // Asks for a plugin reload when the outermost busy state ends (at once when not busy).
  void requestReload();
  // The user pressed "Cancel".
  void cancel();

  int RefCnt() const { return state_.RefCnt(); }
  bool WantStop() const { return state_.WantStop(); }
  bool isBusy() const { return state_.isBusy(); }
  // The last completed busy span; zero when unknown.
  std::chrono::milliseconds BusyLastDuration() const { return state_.BusyLastDuration(); }
  // "hh:nn:ss" of the last duration; empty when it is zero.
  QString durationText() const { return QString::fromStdString(state_.durationText()); }
  const QString& applicationTitle() const { return appTitle_; }
  const QString& OrigCaption() const { return origCaption_; }
  void setOrigCaption(const QString& caption);
  // The network speed text (speed and ETA) of the current transfer.
  const QString& speedText() const { return speedText_; }

 Q_SIGNALS:
  void busyChanged(bool busy);

 private:
  void setTitles(bool busyPrefix);
  void setPercentTitles(int64_t percent);
  void showSpeed(const std::string& sizeText, int64_t expected, int64_t done);

  QWidget* window_;
  QStackedWidget* pages_;
  QWidget* listPage_;
  TBusyPage* page_;
  Hooks hooks_;
  QPointer<TSplashForm> splash_;
  QString appTitle_;
  QString origCaption_;

  TBusyState state_;
  bool listUpdating_ = false;
  QString speedText_;
};

}  // namespace hx
