/*
 * Checks how the global service accessors behave with nothing registered, with a test double
 * registered, and after the double is gone. Some accessors then fall back to harmless answers,
 * while import, listing and script calls throw ServiceMissing. A double registers itself when
 * constructed and gives way to the previous one when destroyed, so the tests steer registration by
 * block scope alone and call through the accessors, never on the double directly.
 */
#include "core/base/services.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/base/scriptdecrypt.h"
#include "core/base/scriptservices.h"
#include "tests/support/doubles.h"

namespace hx {
namespace {

using namespace hx::test;

TEST(Services, HarmlessDefaultsWithoutRegistration) {
  EXPECT_FALSE(Busy().TestBusy());
  EXPECT_FALSE(Busy().BusyHeartbeat());
  EXPECT_EQ(ScriptDecrypt("plain"), "plain");
  // No GUI: a question is answered with the cautious No.
  EXPECT_EQ(MyConfirmMessage("Delete everything?"), mrNo);
  EXPECT_EQ(MainWindow().memNodeById("GC1"), nullptr);
  // Values other than zero, so that a refused dialog that cleared its outputs would be noticed.
  double x = 1, y = 2;
  EXPECT_FALSE(MainWindow().CoordDialog("t", "c", 1, x, y));
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(GetFileVer().empty());
}

TEST(Services, UnregisteredOwnersSayWhatIsMissing) {
  EXPECT_THROW(ImportServices().ImportFile("a.gpx"), ServiceMissing);
  EXPECT_THROW(ListingServices().DbImgClearID("GC1"), ServiceMissing);
  EXPECT_THROW(ScriptServices().CompileTest(), ServiceMissing);
  // Caught by hand because the message matters too: it must name the function that was called.
  try {
    ScriptServices().InstallGUIURL("https://x");
    ADD_FAILURE() << "no exception";
  } catch (const ServiceMissing& e) {
    EXPECT_NE(std::string(e.what()).find("InstallGUIURL"), std::string::npos);
  }
}

TEST(Services, DoublesRegisterForTheirLifeAndNest) {
  {
    RecordingImportServices outer;
    EXPECT_EQ(GetFileVer(), "1.2.3.4");
    {
      RecordingImportServices inner;
      inner.fileVer = "9.9.9.9";
      EXPECT_EQ(GetFileVer(), "9.9.9.9");
      // One call only: the first GetFileVer reached outer, the second was answered by inner.
      EXPECT_EQ(outer.calls.size(), 1u);
    }
    ImportServices().ImportFile("x.gpx");
    EXPECT_EQ(outer.calls.back(), "ImportFile(x.gpx)");
  }
  // With the last double gone the accessor is back to throwing.
  EXPECT_THROW(ImportServices().ImportFile("a.gpx"), ServiceMissing);

  RecordingListingServices listing;
  RecordingScriptServices scripts;
  RecordingScriptDecrypt decrypt;
  ListingServices().DbImgClearID("GC12");
  ScriptServices().InstallGUIPolygon({"Czechia", "Austria"});
  EXPECT_EQ(ScriptDecrypt("ENC:abc"), "abc");
  EXPECT_EQ(listing.calls, (std::vector<std::string>{"DbImgClearID(GC12)"}));
  EXPECT_EQ(scripts.calls, (std::vector<std::string>{"InstallGUIPolygon(Czechia,Austria)"}));
}

TEST(ServicesDeathTest, ScopesEndingOutOfOrderAreRefused) {
  // A registration ending before the one above it would leave that one forwarding to a freed object.
#ifdef NDEBUG
  GTEST_SKIP() << "the order is checked in debug builds";
#else
  // The statement runs in a child process, so the abort does not end the test program. outer is on
  // the heap because automatic objects could not be destroyed in the wrong order.
  EXPECT_DEATH(
      {
        auto* outer = new RecordingImportServices;
        RecordingImportServices inner;
        delete outer;
      },
      "reverse order");
#endif
}

TEST(Services, BusyScopeLeavesTheBusyStateWhenWorkThrows) {
  RecordingBusy busy;
  // With this setting the loop is cancelled in its second pass, at i = 1, which is why steps ends
  // at 2.
  busy.cancelAfter = 3;
  int steps = 0;
  EXPECT_THROW(
      {
        BusyScope scope;
        for (int i = 0; i < 10; ++i) {
          Busy().BusyProgress(i, 10);
          ++steps;
          if (Busy().TestBusy())
            throw std::runtime_error("cancelled");
        }
      },
      std::runtime_error);
  // The exception left the block without a normal exit, so only the scope's destructor can have
  // brought the count back to 0.
  EXPECT_EQ(busy.refCnt, 0);
  EXPECT_EQ(busy.named("StartBusy").size(), 1u);
  EXPECT_EQ(busy.named("StopBusy").size(), 1u);
  EXPECT_EQ(steps, 2);
}

TEST(Services, MainWindowDoubleAnswersListMembership) {
  RecordingMainWindow mw;
  mw.listed = {"GC1", "GC2"};
  // GC2 is in both lists: a dummy is still found by its id and differs only in NodeIsDummy.
  mw.dummies = {"GC2"};
  ListNode n1 = MainWindow().memNodeById("GC1");
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(MainWindow().FindGeoID("GC1"), n1);
  EXPECT_FALSE(MainWindow().NodeIsDummy(n1));
  EXPECT_TRUE(MainWindow().NodeIsDummy(MainWindow().memNodeById("GC2")));
  EXPECT_EQ(MainWindow().memNodeById("GC3"), nullptr);
  MainWindow().DeleteNode(n1);
  EXPECT_EQ(MainWindow().memNodeById("GC1"), nullptr);
}

}  // namespace
}  // namespace hx
