/*
 * Drives the tool window through its own widgets: a text goes into an input memo, a button is
 * triggered, and the output memo is compared. The distance test sets the points and reads the
 * labels after the recalculation. The last test opens two windows side by side and follows the
 * lifetime of each through guarded pointers. The fixture makes sure that a QApplication exists
 * before a form is built, because Qt widgets cannot be created without one.
 */
#include "services/gui/gctoolform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "tests/support/formatsettings_fixture.h"

namespace hx::test {
namespace {

// QApplication keeps referring to argc and argv while it lives, so both are static. Qt allows one
// application object per process, hence the test of qApp.
void EnsureToolFormQApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

class GCToolFormTest : public ::testing::Test {
 protected:
  GCToolFormTest() { EnsureToolFormQApp(); }
  ScopedFormatSettings formats_;
};

TEST_F(GCToolFormTest, StringAndNumberToolsAddTheirResults) {
  struct Case {
    const char* button;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"Sum ABC", "Geocaching", "72"},
      {"Sum ASCII", "ABC", "198"},
      {"Sum ASCII", "a1-", "114"},
      {"Vanity num", "Call me", "2255163"},
      {"Vanity num", "a\n\xC3\xA9!", "20"},
      {"ROT13", "Abc [Xyz] n", "Nop [Xyz] a"},
      {"Digital Root", "12345", "6"},
      {"Digital Root", "9999", "9"},
      {"Digital Root", "0", "0"},
      {"Digital Root", "no digits", "0"},
      {"Digital Root", "99999999999999999999999999999991", "1"},  // longer than 64 bits: by the digit sum
      {"Digit sum", "N 50\xC2\xB0 05.123", "16"},
  };
  for (const Case& c : cases) {
    TGCToolForm f;
    // The two names that begin with Digit read Memo3 and write Memo4; the others read Memo2 and
    // write Memo1.
    const bool number = QString::fromLatin1(c.button).startsWith(QLatin1String("Digit"));
    (number ? f.Memo3 : f.Memo2)->setPlainText(QString::fromUtf8(c.input));
    (number ? f.Memo4 : f.Memo1)->setPlainText(QStringLiteral("earlier"));
    f.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
    EXPECT_EQ((number ? f.Memo4 : f.Memo1)->toPlainText().toStdString(), std::string("earlier\n") + c.output)
        << c.button << " " << c.input;
  }
}

TEST_F(GCToolFormTest, CaesarReplacesTheOutputWithAllShifts) {
  TGCToolForm f;
  f.Memo2->setPlainText(QStringLiteral("Abz"));
  f.Memo1->setPlainText(QStringLiteral("old"));
  f.press(QStringLiteral("Caesar"));
  const QStringList lines = f.Memo1->toPlainText().split(QLatin1Char('\n'));
  // Each of the 26 shifts takes three lines (number, text, blank), so shift n starts at index 3 *
  // (n - 1), which is 75 for shift 26. The check guards the indexes used below.
  ASSERT_GE(lines.size(), 78);
  EXPECT_EQ(lines[0], "1:");
  EXPECT_EQ(lines[1], "Bca");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[75], "26:");
  EXPECT_EQ(lines[76], "Abz") << "shift 26 is the text itself";
  EXPECT_FALSE(f.Memo1->toPlainText().contains(QLatin1String("old")));
}

TEST_F(GCToolFormTest, DistanceAndAzimuthBetweenThePoints) {
  TGCToolForm f;
  EXPECT_EQ(f.DistanceLabel->text(), "0.000km");
  f.SetCoord("50.5", "14.25");
  EXPECT_EQ(f.DistanceLabel->text(), "0.000km") << "two identical points";
  f.CoordFrame2->setCoord("50.5", "15.25");
  f.UpdateDistance();
  EXPECT_EQ(f.DistanceLabel->text(), "70.949km");  // Vincenty worked out separately: 70.94891 km, 89.614°
  // The second point has the same latitude, yet the azimuth is 89.6 and not 90 degrees, as the
  // shortest path bends towards the pole.
  EXPECT_EQ(f.AzimuthLabel->text(), QString::fromUtf8("E 89.6\xC2\xB0"));
  f.CoordFrame2->setCoord("49.5", "14.25");
  f.UpdateDistance();
  EXPECT_EQ(f.AzimuthLabel->text(), QString::fromUtf8("S 180.0\xC2\xB0"));
}

TEST_F(GCToolFormTest, EachWindowIsItsOwnAndFreedOnClose) {
  QPointer<TGCToolForm> a = new TGCToolForm;
  QPointer<TGCToolForm> b = new TGCToolForm;
  for (TGCToolForm* w : {a.data(), b.data()}) {
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_NE(w->windowType(), Qt::Tool);
  }
  a->show();
  b->show();
  // Each opens at a place of the program's (not one the window manager finds), inside the screen.
  for (TGCToolForm* w : {a.data(), b.data()}) {
    EXPECT_TRUE(w->testAttribute(Qt::WA_Moved));
    EXPECT_TRUE(w->screen()->availableGeometry().contains(w->frameGeometry()));
  }
  a->close();
  // deleteLater merely posts an event, and no event loop runs here to handle it, so it is
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull());
  ASSERT_FALSE(b.isNull());
  b->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(b.isNull());
}

}  // namespace
}  // namespace hx::test
