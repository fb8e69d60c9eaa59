/*
 * Drives the busy service over a small window with a list page and a busy page, and checks what
 * ends up in titles, labels, bars and return values. Each fixture test begins from a fresh window
 * whose service has already had one unmatched stop, then opens and closes phases and reports
 * progress. Time comes from a fixed clock the tests move by hand, so every rate limit can be hit
 * on its exact millisecond. Hooks into the list and the plugins are replaced by counters and a
 * flag in the fixture. The last test stands apart and checks byte-size texts.
 */
#include "app/gui/busyservice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "app/gui/busypage.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/util/numbers.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"

namespace hx {
namespace {

using std::chrono::milliseconds;

// A window with the two pages and the busy service over them, the clock fixed.
class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    // The name is global state and appears in the expected titles, so TearDown has to put it back
    // for tests that run later in the same process.
    CurrentDBName() = "home";
    pages = new QStackedWidget(&window);
    list = new QWidget(pages);
    page = new TBusyPage(pages);
    pages->addWidget(list);
    pages->addWidget(page);
    TBusyService::Hooks hooks;
    // The hooks write into the fixture through this, so the counters must live as long as the
    // service may call them.
    hooks.beginListUpdate = [this] { ++beginUpdates; };
    hooks.endListUpdate = [this] { ++endUpdates; };
    hooks.suspendActions = [this](bool b) { suspended = b; };
    hooks.reloadPlugins = [this] { ++reloads; };
    busy = new TBusyService(&window, pages, list, page, hooks);
    // This stop has no start before it and must leave endUpdates at 0: the first test counts
    // exactly one end-update after one full phase.
    busy->StopBusy();  // the window's titles as after start-up
  }
  void TearDown() override { CurrentDBName() = "harlix"; }

  void advance(int ms) { Clock::advance(milliseconds(ms)); }

  test::FixedClock clock{2024, 5, 1, 10, 0, 0};
  // Members are initialised in the order they are declared and before SetUp runs, so the call
  // there would come too late for window. Keep this line above the first widget.
  bool appReady = (test::EnsureApp(), true);  // before the first widget
  QWidget window;
  // The stack is a child of window and the two pages are children of the stack, so Qt frees them
  // with the window and TearDown deletes nothing.
  QStackedWidget* pages;
  QWidget* list;
  TBusyPage* page;
  TBusyService* busy;
  int beginUpdates = 0, endUpdates = 0, reloads = 0;
  bool suspended = false;
};

TEST_F(BusyTest, NestedPhasesChangeTitlesAndPagesOnlyAtTheOutermostCalls) {
  EXPECT_EQ(window.windowTitle(), "home - Harlix");
  busy->StartBusy();
  EXPECT_EQ(window.windowTitle(), "# home - Harlix");
  EXPECT_EQ(busy->applicationTitle(), "# Harlix - home");
  EXPECT_EQ(pages->currentWidget(), page);
  EXPECT_TRUE(suspended);
  // The steps of 1000, 500 and 1500 ms add up to the 3000 ms expected at the end. If the inner
  // start restarted the measurement, the result would be 2000.
  advance(1000);
  busy->StartBusy();
  advance(500);
  busy->StopBusy();
  EXPECT_EQ(busy->RefCnt(), 1);
  EXPECT_EQ(pages->currentWidget(), page) << "an inner end must not end the outer phase";
  EXPECT_EQ(window.windowTitle(), "# home - Harlix");
  advance(1500);
  busy->StopBusy();
  EXPECT_EQ(busy->RefCnt(), 0);
  EXPECT_EQ(pages->currentWidget(), list);
  EXPECT_EQ(window.windowTitle(), "home - Harlix");
  EXPECT_FALSE(suspended);
  // The duration covers the whole outer span.
  EXPECT_EQ(busy->BusyLastDuration(), milliseconds(3000));
  EXPECT_EQ(busy->durationText(), "00:00:03");
  EXPECT_EQ(beginUpdates, 1);
  EXPECT_EQ(endUpdates, 1);
}

// The page shows texts of scripts, file names and server addresses: as typed, never as markup.
TEST_F(BusyTest, ThePageShowsItsTextsAsPlainText) {
  for (QLabel* l : {page->Label1, page->Label2, page->Label3, page->Label5, page->Label6})
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

TEST_F(BusyTest, UnmatchedStopStaysAtZeroAndClearsTheDuration) {
  busy->StartBusy();
  advance(2000);
  busy->StopBusy();
  ASSERT_EQ(busy->BusyLastDuration(), milliseconds(2000));
  // The first extra stop clears the 2000 ms just checked; the second shows that repeating it
  // doesn't push the count below 0.
  busy->StopBusy();
  busy->StopBusy();
  EXPECT_EQ(busy->RefCnt(), 0);
  EXPECT_EQ(busy->BusyLastDuration(), milliseconds(0));
  EXPECT_EQ(busy->durationText(), "");
  EXPECT_EQ(endUpdates, 1) << "the list's end-update is not repeated";
  busy->StartBusy();
  EXPECT_EQ(busy->RefCnt(), 1) << "a later phase starts from 0, not from below";
}

TEST_F(BusyTest, LeaveIfIdleNeverEndsAnotherOperationsPhase) {
  busy->StartBusy();
  busy->LeaveIfIdle();
  EXPECT_EQ(busy->RefCnt(), 1);
  EXPECT_EQ(pages->currentWidget(), page);
  busy->StopBusy();
}

TEST_F(BusyTest, AnExceptionInsideABusyScopeLeavesTheBusyState) {
  // BusyScope is given no service, so it depends on this registration, which has to outlive both
  // scopes.
  ScopedService<IBusy> reg(busy);
  try {
    BusyScope outer;
    try {
      BusyScope inner;
      throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding has destroyed inner but not outer, so exactly one level is left.
    EXPECT_EQ(busy->RefCnt(), 1);
    throw std::runtime_error("failed again");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(busy->RefCnt(), 0);
  EXPECT_EQ(pages->currentWidget(), list);
}

TEST_F(BusyTest, TestBusyPumpsMessagesAtMostEvery200ms) {
  busy->StartBusy();
  int delivered = 0;
  // A zero timer fires only when events are processed, so delivered tells whether TestBusy pumped.
  auto post = [&] { QTimer::singleShot(0, &window, [&] { ++delivered; }); };
  post();
  busy->TestBusy();  // the first call always pumps
  EXPECT_EQ(delivered, 1);
  // This timer stays pending through the refused calls at 199 and 200 ms and is delivered by the
  // one at 201 ms.
  post();
  advance(199);
  busy->TestBusy();
  EXPECT_EQ(delivered, 1);
  advance(1);
  busy->TestBusy();
  EXPECT_EQ(delivered, 1) << "exactly 200 ms is not later than the next pumping time";
  advance(1);
  busy->TestBusy();
  EXPECT_EQ(delivered, 2);
  busy->StopBusy();
}

TEST_F(BusyTest, CancelIsSeenByTestBusyAndLastsUntilTheOuterEnd) {
  busy->StartBusy();
  EXPECT_FALSE(busy->TestBusy());
  // The click waits in the event queue until TestBusy pumps it, and that same call must already
  // return true. The 201 ms are needed because the TestBusy call above has used up the current
  // pumping turn.
  QTimer::singleShot(0, page->BitBtn1, [this] { page->BitBtn1->click(); });
  advance(201);
  EXPECT_TRUE(busy->TestBusy());
  EXPECT_FALSE(page->BitBtn1->isEnabled());
  busy->StartBusy();  // nested: keeps the request
  EXPECT_TRUE(busy->TestBusy());
  busy->StopBusy();
  EXPECT_TRUE(busy->WantStop());
  busy->StopBusy();
  EXPECT_FALSE(busy->WantStop());
  // A new outer phase starts without the old request and with the cancel button usable again.
  busy->StartBusy();
  EXPECT_FALSE(busy->TestBusy());
  EXPECT_TRUE(page->BitBtn1->isEnabled());
  busy->StopBusy();
}

TEST_F(BusyTest, ProgressIsThrottledButTheLastFiveStepsAlwaysShow) {
  busy->StartBusy();
  busy->BusyProgress(10, 1000);
  EXPECT_EQ(page->Label3->text(), "10/1000");
  EXPECT_EQ(window.windowTitle(), "# 1% Harlix - home");
  busy->BusyProgress(20, 1000);  // within 10 ms: dropped
  EXPECT_EQ(page->Label3->text(), "10/1000");
  busy->BusyProgress(995, 1000);  // max - value < 5 after all? 5 is not < 5: dropped
  EXPECT_EQ(page->Label3->text(), "10/1000");
  // The clock has not moved since the first report, but 1000 - 996 = 4 is below 5, so the label
  // and bar are updated anyway.
  busy->BusyProgress(996, 1000);
  EXPECT_EQ(page->Label3->text(), "996/1000");
  EXPECT_EQ(page->ProgressBar1->value(), 996);
  EXPECT_EQ(window.windowTitle(), "# 1% Harlix - home") << "the title's percentage waits 500 ms";
  advance(501);
  // 997 of 1000 is 99.7 percent, shown as 99: the title cuts the fraction off, so 100 is not
  // announced early.
  busy->BusyProgress(997, 1000);
  EXPECT_EQ(window.windowTitle(), "# 99% Harlix - home");
  busy->StopBusy();
}

TEST_F(BusyTest, ProgressWithoutMaximumShowsZeroPercent) {
  busy->StartBusy();
  // A maximum of 0 can't be divided by, so the title falls back to 0% while the label still shows
  // the raw pair.
  busy->BusyProgress(3, 0);
  EXPECT_EQ(page->Label3->text(), "3/0");
  EXPECT_EQ(window.windowTitle(), "# 0% Harlix - home");
  busy->BusyProgress(-2, -1);
  EXPECT_EQ(window.windowTitle(), "# 0% Harlix - home");
  busy->StopBusy();
}

TEST_F(BusyTest, ValuesAndClear) {
  // Caption and kind are set before the phase opens and must survive StartBusy; it is the final
  // StopBusy that empties the labels.
  busy->BusyCaption("Importing");
  busy->BusyKind("GPX");
  busy->StartBusy();
  busy->BusyProgress(1, 10);
  // Value and progress share Label3, so a plain value replaces the "1/10", hides the bar and takes
  // the percentage out of the title.
  busy->BusyValue("file.gpx");
  EXPECT_EQ(page->Label1->text(), "Importing");
  EXPECT_EQ(page->Label2->text(), "GPX");
  EXPECT_EQ(page->Label3->text(), "file.gpx");
  EXPECT_TRUE(page->ProgressBar1->isHidden());
  EXPECT_EQ(window.windowTitle(), "# home - Harlix");
  // Asking does not use up the turn: "first" is still shown by the call that follows.
  EXPECT_TRUE(busy->BusyValue2Due());
  busy->BusyValue2("first");
  EXPECT_FALSE(busy->BusyValue2Due()) << "a caller asking first builds no text for a line not shown";
  busy->BusyValue2("dropped");
  EXPECT_EQ(page->Label5->text(), "first");
  advance(11);
  EXPECT_TRUE(busy->BusyValue2Due());
  busy->BusyValue2("second");
  EXPECT_EQ(page->Label5->text(), "second");
  busy->StopBusy();
  for (QLabel* l : {page->Label1, page->Label2, page->Label3, page->Label5})
    EXPECT_TRUE(l->text().isEmpty());
}

TEST_F(BusyTest, SplashTakesKindAndProgressDuringStartUp) {
  auto* splash = new TSplashForm("1.2.3.4");
  busy->setSplash(splash);
  busy->BusyKind("Upgrading data directory...");
  // No phase is open here; while a splash is set, kind and progress go to it and the page's labels
  // stay empty.
  busy->BusyProgress(2, 7);
  EXPECT_EQ(splash->Label2->text(), "Upgrading data directory...");
  EXPECT_EQ(splash->ProgressBar1->maximum(), 7);
  EXPECT_EQ(splash->ProgressBar1->value(), 2);
  busy->BusyProgress(3, 70);  // within the bar's rate: not drawn
  EXPECT_EQ(splash->ProgressBar1->value(), 2);
  advance(11);
  busy->BusyProgress(4, 70);
  EXPECT_EQ(splash->ProgressBar1->value(), 4);
  busy->BusyProgress(66, 70);  // the last steps always show
  EXPECT_EQ(splash->ProgressBar1->value(), 66);
  EXPECT_TRUE(page->Label2->text().isEmpty());
  splash->close();  // frees itself
  // No event loop runs in the test, so the deferred deletion is carried out by hand. Only then is
  // the splash gone and the next kind goes to the page.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  busy->BusyKind("after");
  EXPECT_EQ(page->Label2->text(), "after");
}

TEST_F(BusyTest, ReloadRequestedWhileBusyRunsAtTheOuterEnd) {
  busy->StartBusy();
  busy->requestReload();
  EXPECT_EQ(reloads, 0);
  busy->StopBusy();
  EXPECT_EQ(reloads, 1);
  // The request was used up by the first outer end, so a further stop must not reload again.
  busy->StopBusy();
  EXPECT_EQ(reloads, 1);
}

TEST_F(BusyTest, NetworkDisplayOfADownload) {
  // The expected texts contain decimal points, so the number format is pinned for the test.
  test::ScopedFormatSettings invariant;
  busy->StartBusy();
  EXPECT_FALSE(busy->SocketStatus(SocketReason::ResolvingBegin, "api.example.com:443", 0));
  EXPECT_EQ(page->Label6->text(), "Searching server: example.com:443");
  EXPECT_TRUE(IsMarquee(page->ProgressBar2));
  EXPECT_FALSE(page->GroupBox1->isHidden());
  busy->SocketStatus(SocketReason::Connect, "api.example.com:443", 0);
  EXPECT_EQ(page->Label6->text(), "Connecting to server: example.com:443");

  // Without a content length: marquee, the size read, the speed only after 2 seconds, no ETA.
  busy->SocketStatus(SocketReason::Read, "1536", 0);
  EXPECT_EQ(page->Label6->text(), "Read: 1.5 KB");
  EXPECT_TRUE(IsMarquee(page->ProgressBar2));
  advance(2001);
  // Each Read carries the size of one piece, not a running total: 1536 + 2560 = 4096 bytes, or 4
  // KB. Over 2.001 s that rounds to 2 KB/s.
  busy->SocketStatus(SocketReason::Read, "2560", 0);
  EXPECT_EQ(page->Label6->text(), "Read: 4 KB (2 KB/s)");

  // With a content length: a real bar and the remaining time.
  busy->SocketStatus(SocketReason::Connect, "example.com:443", 0);
  advance(10);
  busy->SocketStatus(SocketReason::Read, "10240", 102400);
  EXPECT_FALSE(IsMarquee(page->ProgressBar2));
  EXPECT_EQ(page->ProgressBar2->maximum(), 102400);
  EXPECT_EQ(page->ProgressBar2->value(), 10240);
  advance(2000);
  // 20480 bytes in 2.010 s since Connect, including the 10 ms before the first piece, give about
  // 10189 bytes/s, or 9.95 KB/s. The remaining 81920 bytes then need about 8 s.
  busy->SocketStatus(SocketReason::Read, "10240", 102400);
  EXPECT_EQ(page->Label6->text(), "Read: 20 KB / 100 KB (9.95 KB/s) ETA: 0:00:08");

  busy->SocketStatus(SocketReason::Close, "", 0);
  EXPECT_TRUE(page->GroupBox1->isHidden());
  EXPECT_TRUE(page->Label6->text().isEmpty());
  busy->StopBusy();
}

TEST_F(BusyTest, CancelStopsATransferAtTheNextHeartbeat) {
  busy->StartBusy();
  EXPECT_FALSE(busy->BusyHeartbeat());
  busy->cancel();
  EXPECT_TRUE(busy->BusyHeartbeat());
  // True tells the transfer to stop, the same answer the heartbeat gives.
  EXPECT_TRUE(busy->SocketStatus(SocketReason::Read, "100", 0));
  EXPECT_TRUE(page->Label6->text().isEmpty()) << "nothing is shown for a stopped transfer";
  busy->StopBusy();
}

TEST_F(BusyTest, ImportReadingProgress) {
  busy->StartBusy();
  busy->ProgressStatus(kProgressStart, 0, 0);
  EXPECT_EQ(page->GroupBox1->title(), "Importing...");
  EXPECT_FALSE(IsMarquee(page->ProgressBar2));
  // The total comes before the amount done. The bar has a fixed scale of 1000 whatever the file
  // size: 1024 / 4096 * 1000 = 250.
  busy->ProgressStatus(kProgressRun, 4096, 1024);
  EXPECT_EQ(page->ProgressBar2->maximum(), 1000);
  EXPECT_EQ(page->ProgressBar2->value(), 250);
  EXPECT_EQ(page->Label6->text(), "Read: 1024 B / 4 KB");
  busy->ProgressStatus(kProgressRun, 4096, 2048);  // within 10 ms: dropped
  EXPECT_EQ(page->ProgressBar2->value(), 250);
  busy->ProgressStatus(kProgressEnd, 0, 0);
  EXPECT_TRUE(page->GroupBox1->isHidden());
  busy->StopBusy();
}

TEST_F(BusyTest, BarsArePaintedWhenTheWindowPumpsNotAtEachPosition) {
  window.resize(640, 480);
  pages->resize(window.size());  // the busy page's panel in sight, as in the main window
  window.show();
  busy->StartBusy();
  busy->ProgressStatus(kProgressStart, 0, 0);
  busy->BusyProgress(0, 1000);  // the bar shown, and painted that first time
  // Handles the paints caused by showing the window and bars, so they are not left over for the
  // counting below.
  QCoreApplication::processEvents();
  struct Bar {
    QProgressBar* bar;
    std::function<void(int)> report;
  };
  // A total of 1000 matches the import bar's own scale, so both bars end at 1000 and can share the
  // checks.
  const Bar bars[] = {
      {page->ProgressBar2, [this](int done) { busy->ProgressStatus(kProgressRun, 1000, done); }},
      {page->ProgressBar1, [this](int done) { busy->BusyProgress(done, 1000); }},
  };
  for (const Bar& b : bars) {
    SCOPED_TRACE(b.bar->objectName().toStdString());
    advance(201);
    busy->BusyHeartbeat();  // pumps, and not again for 200 ms
    // Created after the heartbeat has pumped, so paints from that pump are not counted.
    test::TPaintCount counter(b.bar);
    // Each past the bars' 10 ms, all within the 200 ms after which the window pumps.
    for (int done = 125; done <= 1000; done += 125) {
      // Eight steps of 15 ms make 120 ms: each step passes the bars' limit, yet their sum stays
      // short of the next pump.
      advance(15);
      b.report(done);
    }
    EXPECT_EQ(b.bar->value(), 1000);
    EXPECT_EQ(counter.paints, 0) << "eight positions, each painted at once, the working thread's time";
    // The fixed clock does not move by itself, so the time-out for the loop needs a real timer.
    QElapsedTimer waited;
    waited.start();
    while (counter.paints == 0 && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(counter.paints, 1) << "the last position shown when the window pumps";
  }
  busy->ProgressStatus(kProgressEnd, 0, 0);
  busy->StopBusy();
}

TEST(FormatByteSizeTest, UnitsAndBoundaries) {
  test::ScopedFormatSettings german(test::GermanFormatSettings());
  // A unit is left only above 1024 of it, so exactly 1048576 bytes read "1024 KB", and 10486 more
  // give 1059062 / 1048576 = 1,01 MB. Zero yields the unit without a digit.
  const std::pair<int64_t, const char*> cases[] = {
      {0, " B"},
      {1024, "1024 B"},
      {1536, "1,5 KB"},
      {1048576, "1024 KB"},
      {1073741824, "1024 MB"},
      {3221225472LL, "3 GB"},
      {1048576 + 10486, "1,01 MB"},
  };
  for (const auto& [size, text] : cases)
    EXPECT_EQ(FormatByteSize(size), text) << size;
}

}  // namespace
}  // namespace hx
