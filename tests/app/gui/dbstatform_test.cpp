// The statistics chart: its series from the database, the hover text, the exports and printing.

#include "app/gui/dbstatform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QPrinter>
#include <QXmlStreamReader>

#include "core/util/delphifmt.h"
#include "gui/guiutil.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/fulldisk.h"

namespace hx {
namespace {

// Each test starts with the database "home" open and four seeded rows, then builds or opens the
// dialog on the fixture's main form. Expected day numbers come from SQLite rather than from
// constants, so the dialog's date arithmetic is checked against an independent calculation.
class DbStatFormTest : public test::MainFormTest {
 protected:
  // The base SetUp runs first because form is used right after it. A failed open returns before
  // the insert, and gtest then skips the test body.
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(form->DBopen("home"));
    // Finds: 2023-12-31 12:00, then two on one day in time order 09:30 and 10:30; one without a find, one
    // placement date missing.
    CacheDB->ExecSQL(
        "INSERT INTO geocache (id, dtfound, dtfoundtime, dthidden) VALUES ('GC1', 20240105, 1030, 20200101), "
        "('GC2', 20240105, 930, 20100515), ('GC3', 0, 0, 0), ('GC4', 20231231, 1200, 20150301)");
  }
  // The day numbers SQLite's own date functions give for the rows of a query of (Y, M, D, h, m).
  std::vector<double> oracle(const std::string& select) {
    // The select must name its columns y, mo, d, h and mi. The printf pads them, as SQLite reads
    // only two-digit months, days, hours and minutes. Noon on 2023-12-31 comes out as 45291.5 days
    // after 1899-12-30.
    std::vector<double> out;
    auto t = CacheDB->GetTable(
        "SELECT julianday(printf('%04d-%02d-%02d %02d:%02d', y, mo, d, h, mi)) - julianday('1899-12-30') "
        "FROM (" +
        select + ")");
    for (; !t->Eof(); t->Next())
      out.push_back(t->FieldAsDouble(0));
    return out;
  }
  // The series' points as day numbers (X) and counts (Y).
  static void expectPoints(QLineSeries* s, const std::vector<double>& days) {
    // The size check must come first: it stops the loop from indexing past the end of days. It
    // leaves only this helper, so the calling test goes on.
    ASSERT_EQ(s->count(), static_cast<int>(days.size()));
    // X is in milliseconds since the epoch, so the base day is brought to the same scale, as local
    // midnight, before the difference is divided into days.
    const qint64 zero = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < s->count(); ++i) {
      // The tolerance of 1e-6 day is about 0.09 seconds, enough for rounding in the floating-point
      // day numbers but far below one minute.
      EXPECT_NEAR((s->at(i).x() - static_cast<double>(zero)) / 86400000.0, days[static_cast<size_t>(i)],
                  1e-6);
      // The count is cumulative: the first point has Y = 1, the second 2, whatever the gap between
      // their dates.
      EXPECT_EQ(s->at(i).y(), i + 1);
    }
  }
  test::ScopedFormatSettings format_;
};

// Null stands for no series, several series or one of another type, so a chart that kept its
// previous series after a switch fails the callers' assertions.
QLineSeries* onlySeries(TDBStatForm& f) {
  const auto all = f.Chart1->chart()->series();
  return all.size() == 1 ? qobject_cast<QLineSeries*>(all.front()) : nullptr;
}

TEST_F(DbStatFormTest, SeriesOfFindsAndPlacements) {
  TDBStatForm dialog(form.get());
  EXPECT_EQ(dialog.ComboBox1->currentIndex(), -1);
  EXPECT_TRUE(dialog.Chart1->chart()->series().isEmpty());
  EXPECT_EQ(dialog.Chart1->chart()->title(), QString());
  EXPECT_EQ(dialog.Foot->text(), QStringLiteral("Harlix Chart"));
  EXPECT_EQ(dialog.Chart1->chart()->legend()->alignment(), Qt::AlignBottom);

  dialog.ComboBox1->setCurrentIndex(0);
  QLineSeries* found = onlySeries(dialog);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name(), QStringLiteral("Found caches"));
  EXPECT_EQ(dialog.Chart1->chart()->title(), QStringLiteral("Found caches"));
  // The integers are split by division: 20240105 gives 2024, 1 and 5, and 930 gives 9 and 30. GC3
  // drops out, and GC2 comes before GC1 although it was inserted later, because the time breaks
  // the tie.
  expectPoints(
      found, oracle("SELECT dtfound / 10000 y, dtfound / 100 % 100 mo, dtfound % 100 d, dtfoundtime / 100 h, "
                    "dtfoundtime % 100 mi FROM geocache WHERE dtfound > 0 ORDER BY dtfound, dtfoundtime"));

  dialog.ComboBox1->setCurrentIndex(1);
  QLineSeries* placed = onlySeries(dialog);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->name(), QStringLiteral("Placed caches"));
  // Placements have no time of day, so midnight is expected. The order is GC2, GC4, GC1, different
  // from that of the finds.
  expectPoints(placed,
               oracle("SELECT dthidden / 10000 y, dthidden / 100 % 100 mo, dthidden % 100 d, 0 h, 0 mi "
                      "FROM geocache WHERE dthidden > 0 ORDER BY dthidden"));

  // The box stands at 1 here, so choosing 0 is a real change of index and loads the data again.
  // With no finds left, the series must still exist, only without points.
  CacheDB->ExecSQL("UPDATE geocache SET dtfound = 0");
  dialog.ComboBox1->setCurrentIndex(0);
  ASSERT_TRUE(onlySeries(dialog));
  EXPECT_EQ(onlySeries(dialog)->count(), 0);
}

TEST_F(DbStatFormTest, HoverExportsAndPrinting) {
  TDBStatForm dialog(form.get());
  dialog.resize(640, 480);
  dialog.show();
  dialog.ComboBox1->setCurrentIndex(0);
  // The pending show and layout events have to run first, since the pixel position computed below
  // depends on the final plot area.
  QCoreApplication::processEvents();
  QLineSeries* s = onlySeries(dialog);
  ASSERT_TRUE(s);
  QChart* chart = dialog.Chart1->chart();
  // The point goes from chart to scene to view coordinates, which the mouse handler is given.
  // Index 1 is the 09:30 find, hence the count 2 in the text.
  const QPoint second = dialog.Chart1->mapFromScene(chart->mapToScene(chart->mapToPosition(s->at(1), s)));
  dialog.Chart1MouseMove(second);
  EXPECT_EQ(dialog.Panel0->text(), qs(DateTimeToStr(EncodeDateTime(2024, 1, 5, 9, 30, 0, 0))) + " : 2");
  dialog.Chart1MouseMove(second + QPoint(0, 60));
  EXPECT_EQ(dialog.Panel0->text(), QString());

  // The save dialog's name without extension gets the default one.
  messages->chosenFile = dataFile("chart").string();
  // The chosen name stays set for both exports, so the same "chart" must become chart.bmp here and
  // chart.svg below.
  dialog.ChartBmpExport->trigger();
  QImageReader bmp(QString::fromStdString(dataFile("chart.bmp").string()));
  EXPECT_EQ(bmp.format(), "bmp");
  EXPECT_EQ(bmp.read().size(), dialog.Chart1->size());
  dialog.ChartMetafileExport->trigger();
  EXPECT_EQ(dialog.ChartMetafileExport->text(), QStringLiteral("Export to SVG"));
  EXPECT_EQ(messages->named("SaveDlg"),
            (std::vector<std::string>{"SaveDlg(Export to BMP,,Bitmap files (*.bmp)|*.bmp,)",
                                      "SaveDlg(Export to SVG,,SVG files (*.svg)|*.svg,)"}));
  QFile svg(QString::fromStdString(dataFile("chart.svg").string()));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svg);
  int elements = 0;
  QString root;
  // Reading to the end makes the parser check the whole document. The counter moves only on start
  // elements, so the name is taken from the first one, the root.
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && elements++ == 0)
      root = xml.name().toString();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(root, QStringLiteral("svg"));
  EXPECT_GT(elements, 10);

  // "3D chart": the chart turned in perspective, and flat again.
  dialog.CheckBox1->setChecked(true);
  // m13 is a perspective term of the matrix; it stays zero under plain scaling, rotation or shear.
  EXPECT_NE(dialog.Chart1->transform().m13(), 0.0);
  EXPECT_FALSE(dialog.Chart1->grab().isNull());
  dialog.CheckBox1->setChecked(false);
  EXPECT_TRUE(dialog.Chart1->transform().isIdentity());

  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = QString::fromStdString(dataFile("chart.pdf").string());
  printer.setOutputFileName(pdf);
  printer.setCopyCount(3);
  dialog.PrintChart(printer);
  QFile out(pdf);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray bytes = out.readAll();
  // The character after "/Page" is part of each pattern so that the "/Type /Pages" tree node is
  // not counted. Three copies of one page give 3.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page>") +
                bytes.count("/Type /Page "),
            3);
}

// An export the disk cannot take is reported, and the file of the chosen name keeps its content.
TEST_F(DbStatFormTest, AnExportTheDiskCannotTakeKeepsTheOldFile) {
  TDBStatForm dialog(form.get());
  dialog.resize(640, 480);
  dialog.ComboBox1->setCurrentIndex(0);
  const std::pair<QAction*, const char*> exports[] = {{dialog.ChartBmpExport, "chart.bmp"},
                                                      {dialog.ChartMetafileExport, "chart.svg"}};
  for (const auto& [action, name] : exports) {
    SCOPED_TRACE(name);
    // The old file is written before the disk is made full, under the exact name the export will
    // choose.
    const std::string file = env.writeFile(std::string("data/") + name, "the old chart").string();
    messages->chosenFile = file;
    // Errors add up over both exports, so each pass compares with the count before its own.
    const size_t shown = errors().size();
    {
      // The inner scope ends the full disk before the checks, so only the export runs under it.
      test::ScopedFullDisk full;
      action->trigger();
    }
    EXPECT_EQ(errors().size(), shown + 1);
    EXPECT_EQ(test::ReadFileBytes(file), "the old chart");
  }
}

TEST_F(DbStatFormTest, ReachedFromTheDatabaseMenu) {
  QAction* a = form->action(QStringLiteral("DbChart"));
  ASSERT_TRUE(a->isEnabled());
  EXPECT_EQ(a->text(), QStringLiteral("Database Statistics"));
  EXPECT_TRUE(form->menu(QStringLiteral("DatabaseMenu"))->actions().contains(a));
  QString title, chosen, series;
  // The callback must be set before the trigger, which does not return until the modal dialog is
  // closed. The values are copied out while the dialog is open and checked afterwards.
  test::OnNextModal([&](QWidget* w) {
    title = w->windowTitle();
    // It opens on the first chart, not on an empty one with nothing chosen.
    auto* dialog = qobject_cast<TDBStatForm*>(w);
    chosen = dialog->ComboBox1->currentText();
    series = onlySeries(*dialog) ? onlySeries(*dialog)->name() : QStringLiteral("<none>");
    w->close();
  });
  a->trigger();
  EXPECT_EQ(title, QStringLiteral("Database statistics"));
  EXPECT_EQ(chosen, QStringLiteral("Found caches"));
  EXPECT_EQ(series, QStringLiteral("Found caches"));
}

}  // namespace
}  // namespace hx
