// The coordinate entry frame and its dialogs, offscreen.

#include "app/gui/points/coordframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "app/gui/points/coorddialogs.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "gui/dialogsize.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

// Drives a TCoordFrame, and the coordinate and reference point dialogs, through their named child
// widgets. The fixture redirects the common data directory into a temporary environment and
// installs a configuration with two home points. In the frame tests open() puts in a position, a
// field is typed, SetClick applies the page chosen by setPage, and CoordX and CoordY are compared.
// Typing by itself raises Changed but leaves the position alone, so a new position can be read
// after SetClick and not before. Dialog tests queue their input with OnNextModal first, because
// Execute comes back once the dialog is closed.
class CoordFrameTest : public ::testing::Test {
 protected:
  // The members, frame included, are already built when this body runs, so the frame starts with
  // an empty home list. The two entries show up in RefCombo through the later refresh in open().
  CoordFrameTest() {
    savedCommon_ = CommonDataDir();
    CommonDataDir() = env_.path("common").string();
    cfg_.home = {"50.1 14.4 Home", "49.5 16.25 Work"};
  }
  // A destructor body runs before the members go, so the shared directory setting is put back
  // while the temporary environment still exists.
  ~CoordFrameTest() override { CommonDataDir() = savedCommon_; }

  template <class W>
  W* child(const char* name) {
    // findChild searches by object name and by type, through nested widgets too. EXPECT is used
    // because ASSERT macros cannot stand in a function that returns a value.
    W* w = frame.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, w) << name;
    return w;
  }
  QString text(const char* name) { return child<QLineEdit>(name)->text(); }
  // setText replaces the whole text and emits textChanged, not textEdited; setting the text a
  // field already holds emits nothing.
  void type(const char* name, const char* value) {
    child<QLineEdit>(name)->setText(QString::fromUtf8(value));
  }
  // QAbstractButton covers push buttons and tool buttons alike. click() works on a widget that is
  // not shown, but does nothing on a disabled one.
  void click(const char* name) { child<QAbstractButton>(name)->click(); }
  // Writes the position straight into the frame and refreshes the fields from it. The refresh also
  // drops typed text and clears Changed, so the loops below use it to start each case afresh.
  void open(const char* x, const char* y) {
    frame.CoordX = x;
    frame.CoordY = y;
    frame.UpdateCoords();
  }

  // Widgets need the application first.
  bool appReady_ = (EnsureApp(), true);
  // Members are destroyed in reverse order: the frame goes first, while the configuration, format
  // settings and temporary environment it was built under are still in place. Keep frame below
  // them.
  TempEnv env_;
  ScopedFormatSettings format_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_{&cfg_};
  TCoordFrame frame;

 private:
  std::string savedCommon_;
};

TEST_F(CoordFrameTest, EveryPageShowsTheOpenedPosition) {
  open("50.5", "-0.25");
  EXPECT_EQ("N50°30.000' W000°15.000'", child<QLabel>("CoordLabel")->text().toStdString());
  // The minus sign sits on the degrees: -0.25 is 0 degrees and 0.25 * 60 = 15 minutes, so the
  // field has to read "-0" or the hemisphere would be lost.
  EXPECT_EQ(QStringList({"50", "30.000", "-0", "15.000"}),
            QStringList({text("LatDeg"), text("LatMin"), text("LonDeg"), text("LonMin")}));
  // Zones are 6 degrees wide, counted from 180 west: (-0.25 + 180) / 6 = 29.96, so zone 30. Band U
  // runs from 48 to 56 north.
  EXPECT_EQ("30", text("UtmZone"));
  EXPECT_EQ("U", child<QComboBox>("UtmBand")->currentText());
  EXPECT_EQ(QStringList({"50.5", "-0.25", "0", "0"}),
            QStringList({text("NativeLat"), text("NativeLon"), text("ProjDistance"), text("ProjAzimuth")}));
  EXPECT_EQ(2, child<QComboBox>("RefCombo")->count());
  EXPECT_FALSE(frame.Changed);
  EXPECT_FALSE(child<QPushButton>("WgsSet")->isEnabled());
  // The map editor is not there to open.
  EXPECT_FALSE(child<QWidget>("MapButton")->isEnabled());
}

// A stored position exactly between two thousandths of a minute: the fields round it as the heading does.
TEST_F(CoordFrameTest, MinutesAtAHalfReadAsTheHeadingReadsThem) {
  // The longitude is the half: 0.072325 * 60 = 4.3395, which must read 4.340 in both places. A
  // double may hold it slightly above or below, so two different ways of rounding could disagree.
  // The latitude gives 29.61678 and rounds plainly.
  open("51.493613", "17.072325");
  EXPECT_EQ("N51°29.617' E017°4.340'", child<QLabel>("CoordLabel")->text().toStdString());
  EXPECT_EQ(QStringList({"29.617", "4.340"}), QStringList({text("LatMin"), text("LonMin")}));
}

TEST_F(CoordFrameTest, SetAppliesTheActivePageOnly) {
  // The cases in turn: "-0" with 15 minutes gives -0.25, so the sign survives a zero. 91 degrees
  // on this page comes back as -89, 180 less, while the native page refuses 91. A native latitude
  // leaves the longitude alone. A projection over zero distance stays put; "0.0" is typed because
  // the field already shows "0" and the same text would be no edit.
  struct Case {
    int page;
    const char* field;
    const char* value;
    const char* x;
    const char* y;
  } cases[] = {
      {TCoordFrame::kWgs84, "LonDeg", "-0", "50", "-0.25"},
      {TCoordFrame::kWgs84, "LatDeg", "91", "-89", "1.25"},
      {TCoordFrame::kNative, "NativeLat", "48.25", "48.25", "1"},
      {TCoordFrame::kProjection, "ProjDistance", "0.0", "50.5", "1"},
  };
  for (const Case& c : cases) {
    open("50.5", "1");
    // The WGS-84 cases: minutes 0 and 15 beside the typed degrees.
    if (c.page == TCoordFrame::kWgs84) {
      // The opened 50.5 fills LatMin with 30.000, so both minute fields are overwritten to make
      // the expected results whole: 50 + 0/60 and 1 + 15/60 = 1.25.
      type("LatMin", "0");
      type("LonMin", "15");
    }
    frame.setPage(c.page);
    type(c.field, c.value);
    EXPECT_TRUE(frame.Changed);
    EXPECT_TRUE(child<QPushButton>("WgsSet")->isEnabled());
    EXPECT_EQ("50.5", frame.CoordX) << "nothing applied before Set";
    frame.SetClick();
    EXPECT_EQ(c.x, frame.CoordX) << c.field << "=" << c.value;
    EXPECT_EQ(c.y, frame.CoordY) << c.field << "=" << c.value;
    EXPECT_FALSE(frame.Changed);
  }
}

TEST_F(CoordFrameTest, TextThatIsNoPositionIsRefusedAndTheOldPositionKept) {
  RecordingMessages messages;
  struct Case {
    int page;
    const char* field;
    const char* value;
  } cases[] = {
      {TCoordFrame::kNative, "NativeLat", "N49 30.500"},
      {TCoordFrame::kNative, "NativeLon", ""},
      {TCoordFrame::kNative, "NativeLat", "91"},
      {TCoordFrame::kNative, "NativeLon", "14.5E"},
      {TCoordFrame::kWgs84, "LatDeg", "4x"},
      {TCoordFrame::kWgs84, "LatMin", "61"},
      {TCoordFrame::kWgs84, "LonMin", "abc"},
      {TCoordFrame::kUtm, "UtmZone", "x"},
      {TCoordFrame::kUtm, "UtmEasting", "12 34"},
      {TCoordFrame::kProjection, "ProjDistance", "1km"},
  };
  // One bad field is enough to refuse the page, although its other fields still hold good numbers
  // from open(). Neither coordinate may change, even when the bad text is in the other one.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    open("50.5", "1");
    // Cleared after open(), so the count below covers SetClick alone.
    messages.calls.clear();
    frame.setPage(c.page);
    type(c.field, c.value);
    EXPECT_FALSE(frame.SetClick());
    EXPECT_EQ("50.5", frame.CoordX);
    EXPECT_EQ("1", frame.CoordY);
    // The typed text stays to be mended, and the dialog's OK still sees an unapplied edit.
    EXPECT_EQ(QString::fromUtf8(c.value), text(c.field));
    EXPECT_TRUE(frame.Changed);
    // ASSERT, because the next line indexes the first message. That message has to quote the text
    // as typed.
    ASSERT_EQ(1u, messages.named("MyErrorMessage").size());
    EXPECT_NE(std::string::npos, messages.named("MyErrorMessage")[0].find(c.value));
  }
  // A decimal comma is a number.
  open("50.5", "1");
  frame.setPage(TCoordFrame::kNative);
  // The comma is accepted on input, but CoordX is written with a point.
  type("NativeLat", "49,25");
  EXPECT_TRUE(frame.SetClick());
  EXPECT_EQ("49.25", frame.CoordX);
}

TEST_F(CoordFrameTest, ProjectionUtmAndReferencePointPagesReadBack) {
  open("50", "14");
  frame.setPage(TCoordFrame::kProjection);
  // One degree along a meridian is about 111.2 km, so going that far at azimuth 0 takes 50 to
  // about 51 and leaves the longitude as it was.
  type("ProjDistance", "111.2");
  type("ProjAzimuth", "0");
  frame.SetClick();
  EXPECT_NEAR(51.0, std::stod(frame.CoordX), 0.01);
  EXPECT_NEAR(14.0, std::stod(frame.CoordY), 1e-9);

  open("50.5", "-0.25");
  frame.setPage(TCoordFrame::kUtm);
  // Set is pressed without an edit: the UTM fields filled by open() are converted back. The
  // tolerance of 1e-5 degrees is about a metre of latitude.
  frame.SetClick();
  EXPECT_NEAR(50.5, std::stod(frame.CoordX), 1e-5);
  EXPECT_NEAR(-0.25, std::stod(frame.CoordY), 1e-5);

  frame.setPage(TCoordFrame::kRefPoint);
  // Index 1 is "49.5 16.25 Work", the second home entry of the fixture.
  child<QComboBox>("RefCombo")->setCurrentIndex(1);
  frame.SetClick();
  EXPECT_EQ("49.5", frame.CoordX);
  EXPECT_EQ("16.25", frame.CoordY);
  // The chosen entry stays chosen across the refresh.
  EXPECT_EQ(1, child<QComboBox>("RefCombo")->currentIndex());
}

// Grid numbers that read well but lie far off the grid give no place on the globe: they are refused and the
// old position stays, rather than a latitude beyond the poles.
TEST_F(CoordFrameTest, UtmNumbersOffTheGridAreRefused) {
  RecordingMessages messages;
  // These texts parse as numbers, unlike the "x" and "12 34" of the test above, so the refusal has
  // to come from checking the converted result.
  for (const auto& [field, value] : {std::pair{"UtmEasting", "1e30"}, std::pair{"UtmEasting", "9000000"},
                                     std::pair{"UtmNorthing", "1e300"}}) {
    SCOPED_TRACE(std::string(field) + "=" + value);
    open("50.5", "1");
    messages.calls.clear();
    frame.setPage(TCoordFrame::kUtm);
    type(field, value);
    EXPECT_FALSE(frame.SetClick());
    EXPECT_EQ("50.5", frame.CoordX);
    EXPECT_EQ("1", frame.CoordY);
    ASSERT_EQ(1u, messages.named("MyErrorMessage").size());
    EXPECT_NE(std::string::npos, messages.named("MyErrorMessage")[0].find(value));
  }
}

// A projection across the date line lands on the other side's longitudes, never beyond 180.
TEST_F(CoordFrameTest, ProjectionAcrossTheDateLineWrapsTheLongitude) {
  // On the equator one degree is about 111.32 km: 179.5 + 1 = 180.5 becomes -179.5, and -179.5 - 1
  // = -180.5 becomes 179.5. The tolerance leaves room for the earth model.
  for (const auto& [from, azimuth, to] :
       {std::tuple{"179.5", "90", -179.5}, std::tuple{"-179.5", "270", 179.5}}) {
    SCOPED_TRACE(from);
    open("0", from);
    frame.setPage(TCoordFrame::kProjection);
    type("ProjDistance", "111.32");
    type("ProjAzimuth", azimuth);
    ASSERT_TRUE(frame.SetClick());
    EXPECT_NEAR(0.0, std::stod(frame.CoordX), 1e-6);
    EXPECT_NEAR(to, std::stod(frame.CoordY), 0.01);
  }
}

TEST_F(CoordFrameTest, CopyPasteAndErase) {
  open("50.5", "-0.25");
  // The copy buttons take the opened position, whichever page is in front. Zone 30 is centred on 3
  // west, so 0.25 west lies east of the centre and its easting is above 500000.
  click("UtmCopy");
  EXPECT_EQ("30U 695019 5597838", QApplication::clipboard()->text().toStdString());
  click("NativeCopy");
  EXPECT_EQ("50.5 -0.25", QApplication::clipboard()->text().toStdString());
  click("WgsCopy");
  EXPECT_EQ("N50°30.000' W000°15.000'", QApplication::clipboard()->text().toStdString());

  // Spaces and missing minute marks are accepted, and the padded 016 is shown as 16. Pasting fills
  // the fields like typing does, so CoordX waits for Set.
  QApplication::clipboard()->setText(QStringLiteral("N 49° 12.345 E 016° 30.000"));
  click("WgsPaste");
  EXPECT_EQ(QStringList({"49", "12.345", "16", "30.000"}),
            QStringList({text("LatDeg"), text("LatMin"), text("LonDeg"), text("LonMin")}));
  EXPECT_TRUE(frame.Changed);
  EXPECT_EQ("50.5", frame.CoordX);
  click("NativePaste");
  // 12.345 / 60 = 0.20575, added to 49.
  EXPECT_EQ("49.20575", text("NativeLat").toStdString());
  QApplication::clipboard()->setText(QStringLiteral("no position"));
  click("NativePaste");
  EXPECT_EQ("49.20575", text("NativeLat").toStdString());

  // Reopening clears the Changed left by the pastes, so the check at the end speaks for UtmErase
  // alone.
  open("50.5", "-0.25");
  child<QAbstractButton>("UtmErase")->click();
  EXPECT_EQ(QStringList({"33", "0", "0"}),
            QStringList({text("UtmZone"), text("UtmEasting"), text("UtmNorthing")}));
  EXPECT_EQ("U", child<QComboBox>("UtmBand")->currentText());
  EXPECT_TRUE(frame.Changed);
}

TEST_F(CoordFrameTest, HeightLabelFromATileOrHidden) {
  open("50.5", "14.5");
  // isHidden tells whether the label itself was hidden. isVisible would be false here in either
  // case, because the frame is never shown.
  EXPECT_TRUE(child<QLabel>("HeightLabel")->isHidden());
  // A 3-arc-second tile, every sample 0 but the one nearest 50.5, 14.5 (row 600, column 600).
  std::filesystem::create_directories(env_.path("common/srtm"));
  {
    // The inner block closes the stream, so the tile is complete on disk before the frame reads
    // it.
    std::ofstream tile(env_.path("common/srtm/N50E014.hgt"), std::ios::binary);
    // 1201 * 1201 samples of two bytes each make 2884802 bytes.
    std::string bytes(2884802, '\0');
    // Rows run from the north edge down: (51 - 50.5) * 1200 = 600, and columns from the west:
    // (14.5 - 14) * 1200 = 600. The byte offset is 1442400.
    const size_t at = 2 * (600 * 1201 + 600);
    // Samples are stored high byte first, so 0 followed by 245 reads as 245. In the other order
    // the height would be 62720, or negative as a signed value.
    bytes[at] = 0;
    bytes[at + 1] = static_cast<char>(245);
    tile << bytes;
  }
  open("50.5", "14.5");
  EXPECT_FALSE(child<QLabel>("HeightLabel")->isHidden());
  EXPECT_EQ("Elevation: 245m", child<QLabel>("HeightLabel")->text().toStdString());
  // 50.6 falls on row 480, where the sample is 0. Zero is a real height and is shown; the label
  // hides when there is no tile.
  open("50.6", "14.5");
  EXPECT_EQ("Elevation: 0m", child<QLabel>("HeightLabel")->text().toStdString());
}

TEST_F(CoordFrameTest, CoordDialogReturnsOnlyAppliedPositions) {
  TCoordForm form;
  double x = 50.5, y = -0.25;
  // Typed without Set: OK returns the position as opened.
  OnNextModal([](QWidget* w) {
    w->findChild<QLineEdit*>(QStringLiteral("LatDeg"))->setText(QStringLiteral("10"));
    static_cast<QDialog*>(w)->accept();
  });
  // x and y go in as the start position and come back as the result. OK without Set still returns
  // true, with the values unchanged.
  EXPECT_TRUE(form.Execute("T", "C", 1, x, y));
  EXPECT_EQ(50.5, x);
  EXPECT_EQ(-0.25, y);
  OnNextModal([](QWidget* w) {
    auto* f = w->findChild<TCoordFrame*>();
    EXPECT_EQ(4, f->pages()->currentIndex());
    w->findChild<QLineEdit*>(QStringLiteral("LatDeg"))->setText(QStringLiteral("10"));
    // The dialog opened on page 4, so the WGS-84 page has to be brought forward before SetClick,
    // which applies the page in front. 10 degrees with the opened 30.000 minutes gives 10.5.
    f->pages()->setCurrentIndex(1);
    f->SetClick();
    static_cast<QDialog*>(w)->accept();
  });
  EXPECT_TRUE(form.Execute("T", "C", 4, x, y));
  EXPECT_EQ(10.5, x);
  OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(form.Execute("T", "C", 1, x, y));
  EXPECT_EQ(10.5, x);
}

// Scripts give the title and the caption (often a cache's name): markup in them is shown as typed.
TEST_F(CoordFrameTest, CoordDialogShowsTitleAndCaptionAsPlainText) {
  TCoordForm form;
  double x = 50.5, y = -0.25;
  int plain = 0;
  // Each plain label that starts with "<" adds 1 and one of another format takes away 100, so a
  // wrong label cannot be offset by right ones. The 2 stands for title and caption.
  OnNextModal([&plain](QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>())
      if (l->text().startsWith(QLatin1Char('<')))
        plain += l->textFormat() == Qt::PlainText ? 1 : -100;
    static_cast<QDialog*>(w)->reject();
  });
  form.Execute("<b>Title</b>", "<img src=\"x\">caption", 1, x, y);
  EXPECT_EQ(2, plain);
}

TEST_F(CoordFrameTest, DialogsOpenWholeAndRememberTheSizeTheUserGaveThem) {
  // The size file is a shared setting, so it is pointed into the temporary directory here and
  // cleared at the end to keep later tests off it.
  DialogSizeFile() = QString::fromStdString((env_.root() / "dialogsizes.ini").string());
  QSize first;
  {
    TCoordForm form;
    form.show();
    first = form.size();
    // Never smaller than what its pages need.
    EXPECT_GE(first.width(), form.sizeHint().width());
    EXPECT_GE(first.height(), form.sizeHint().height());
    // The first form is gone before the second is made, so the enlarged size can reach the second
    // one through the stored sizes and not through a live widget.
    form.resize(first + QSize(120, 80));
    form.hide();
  }
  {
    TCoordForm again;
    again.show();
    EXPECT_EQ(again.size(), first + QSize(120, 80));
    again.hide();
  }
  DialogSizeFile().clear();
}

TEST_F(CoordFrameTest, RefDialogBuildsTheLineToStore) {
  TRefForm form;
  OnNextModal([](QWidget* w) {
    w->findChild<QLineEdit*>(QStringLiteral("RefName"))->setText(QStringLiteral("Car Park"));
    static_cast<QDialog*>(w)->accept();
  });
  // The line is latitude, longitude and name, parted by spaces. The name comes last, so it may
  // hold spaces itself. Cancel gives an empty line.
  EXPECT_EQ("50.1 14.4 Car Park", form.Execute("Home", "50.1", "14.4"));
  OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ("", form.Execute("Home", "50.1", "14.4"));
}

}  // namespace
}  // namespace hx::test
