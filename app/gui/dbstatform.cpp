/*
 * Charts how the number of found or placed caches grew over time, and prints or exports that
 * chart. Choosing a kind in ComboBox1 leads through DrawChart to a database query and then to
 * drawSeries, which rebuilds the series and axes. drawSeries also keeps the dates in dates_, where
 * entry i belongs to point i of series_; the mouse handler needs the two to match. Both exports
 * build the whole file in memory before anything on the disk is touched.
 */
#include "app/gui/dbstatform.h"

#include <QAction>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/util/delphifmt.h"
#include "core/util/replacefile.h"
#include "gui/guiutil.h"
#include "model/dbtools.h"

namespace hx {

namespace {

// A day number as a moment of the local clock.
QDateTime toDateTime(TDateTime t) {
  // The whole part counts days from 30 December 1899 and the fraction is the time of day: 2.25 is
  // 1 January 1900, 06:00, as 0.25 of 86400000 ms is 21600000 ms.
  const double days = std::floor(t);
  const auto ms = static_cast<int>(std::lround((t - days) * 86400000.0));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(ms));
}

// The file chosen in the save dialog, with the default extension added when it has none.
QString chooseFile(const char* title, const char* filter, const QString& extension) {
  // An empty result means the dialog was cancelled, and the callers then do nothing.
  std::string file;
  if (!SaveDlg(_(title), "", "", _(filter), file))
    return {};
  QString name = qs(file);
  // "stat" becomes "stat.bmp" for a bitmap, while "stat.old" keeps its own extension.
  if (QFileInfo(name).suffix().isEmpty())
    name += QLatin1Char('.') + extension;
  return name;
}

// An export is made in memory and then replaces the file whole: a file of the chosen name stays as it was
// when the disk cannot take the new one.
bool replaceWhole(const QString& fileName, const QByteArray& bytes) {
  // The length is passed explicitly because a bitmap contains zero bytes, which would end a plain
  // C string early.
  return ReplaceFileContent(std::filesystem::path(ss(fileName)),
                            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace

TDBStatForm::TDBStatForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DBStatForm"));
  setWindowTitle(tr_("Database statistics"));
  resize(640, 480);
  ToolBar1 = new QToolBar(this);
  ChartPrint = ToolBar1->addAction(tr_("Print chart"));
  ChartPrint->setObjectName(QStringLiteral("ChartPrint"));
  ChartBmpExport = ToolBar1->addAction(tr_("Export to BMP"));
  ChartBmpExport->setObjectName(QStringLiteral("ChartBmpExport"));
  // No metafile writer here: the vector export is SVG.
  ChartMetafileExport = ToolBar1->addAction(tr_("Export to SVG"));
  ChartMetafileExport->setObjectName(QStringLiteral("ChartMetafileExport"));

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({tr_("Found caches"), tr_("Placed caches")});
  // Adding the items selected the first one. With -1 the first showEvent makes a real change of
  // index, and no query runs before the window is shown.
  ComboBox1->setCurrentIndex(-1);

  auto* chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignBottom);
  // The wider bottom margin leaves room for the foot text under the legend.
  chart->setMargins(QMargins(10, 10, 10, 24));
  Chart1 = new QChartView(chart, this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setRenderHint(QPainter::Antialiasing);
  Chart1->setMouseTracking(true);
  // The mouse events of a chart view arrive at its viewport. Without tracking there, moves would
  // come only while a button is held, and the status text would not follow the mouse.
  Chart1->viewport()->setMouseTracking(true);
  Chart1->viewport()->installEventFilter(this);
  // As a child of the chart the text is drawn and deleted with it, and its position is in the
  // chart's coordinates.
  Foot = new QGraphicsSimpleTextItem(QStringLiteral("Harlix Chart"), chart);
  connect(chart, &QChart::geometryChanged, this, [this] { placeFoot(); });

  CheckBox1 = new QCheckBox(tr_("3D chart"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setToolTip(tr_("Shows the chart in perspective"));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  Panel0 = new QLabel(StatusBar1);
  StatusBar1->addWidget(Panel0, 1);
  auto* ok = new QPushButton(tr_("OK"), this);
  ok->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(ToolBar1);
  top->addWidget(ComboBox1);
  top->addStretch(1);
  top->addWidget(CheckBox1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(StatusBar1, 1);
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Chart1, 1);
  layout->addLayout(bottom);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { DrawChart(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(ChartPrint, &QAction::triggered, this, [this] { ChartPrintExecute(); });
  connect(ChartBmpExport, &QAction::triggered, this, [this] { ChartBmpExportExecute(); });
  connect(ChartMetafileExport, &QAction::triggered, this, [this] { ChartMetafileExportExecute(); });
  placeFoot();
}

// The first showing selects the first kind, whose change signal draws it. On later showings the
// index does not change and no signal comes, so the chart is drawn directly, with the database's
// present content.
void TDBStatForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (ComboBox1->currentIndex() < 0)
    ComboBox1->setCurrentIndex(0);  // draws it
  else
    DrawChart();
}

// Centres the text 4 units above the chart's lower edge: in a chart 600 wide, a text 80 wide
// starts at 300 - 40 = 260.
void TDBStatForm::placeFoot() {
  const QRectF r = Chart1->chart()->rect();
  const QRectF t = Foot->boundingRect();
  Foot->setPos(r.center().x() - t.width() / 2, r.bottom() - t.height() - 4);
}

void TDBStatForm::DrawChart() {
  try {
    if (ComboBox1->currentIndex() == 0)
      DrawChartFound();
    else if (ComboBox1->currentIndex() == 1)
      DrawChartPlaced();
  } catch (const std::exception& e) {
    // The error ends here, since an exception must not pass through Qt's signal handling. A
    // failing query leaves the previous chart standing, because it runs before drawSeries clears
    // anything.
    MyErrorMessage(e.what());
  }
}

// Without an open database the list is empty and a chart without points is drawn.
void TDBStatForm::DrawChartFound() {
  drawSeries(tr_("Found caches"), CacheDB ? DbStatFound(*CacheDB) : std::vector<TDateTime>());
}

void TDBStatForm::DrawChartPlaced() {
  drawSeries(tr_("Placed caches"), CacheDB ? DbStatPlaced(*CacheDB) : std::vector<TDateTime>());
}

// Expects the dates in ascending order: point i gets the height i + 1, the count so far, and the
// time axis runs from the first date to the last.
void TDBStatForm::drawSeries(const QString& name, const std::vector<TDateTime>& dates) {
  QChart* chart = Chart1->chart();
  // This deletes the old series, so series_ is not valid again until the new one is made below.
  chart->removeAllSeries();
  for (QAbstractAxis* a : chart->axes())
    chart->removeAxis(a);
  Panel0->clear();
  chart->setTitle(ComboBox1->currentText());
  // The points hold milliseconds; the day numbers are kept for the status text.
  dates_ = dates;
  series_ = new QLineSeries;
  series_->setName(name);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(dates.size()));
  for (size_t i = 0; i < dates.size(); ++i)
    points.append(
        QPointF(static_cast<qreal>(toDateTime(dates[i]).toMSecsSinceEpoch()), static_cast<qreal>(i + 1)));
  series_->append(points);
  chart->addSeries(series_);
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("yyyy-MM-dd"));
  auto* y = new QValueAxis;
  y->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Series and axes must already belong to the chart when they are attached.
  series_->attachAxis(x);
  series_->attachAxis(y);
  // An empty list has no first or last point to take the range from. Three dates give heights 1, 2
  // and 3 on an axis from 0 to 3.
  if (!points.isEmpty()) {
    x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.front().x())),
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(points.back().x())));
    y->setRange(0, static_cast<qreal>(points.size()));
  }
}

// Only looks at the moves and passes every event on, so the chart view still handles them itself.
bool TDBStatForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Chart1->viewport() && event->type() == QEvent::MouseMove)
    Chart1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
  return QDialog::eventFilter(watched, event);
}

// Shows the date and running count of the point under the mouse, or clears the text when none is
// near.
void TDBStatForm::Chart1MouseMove(const QPoint& pos) {
  QString text;
  if (series_ && !dates_.empty()) {
    QChart* chart = Chart1->chart();
    // Mouse and points are compared in the chart's coordinates. Going through the scene also
    // undoes the perspective set by CheckBox1Click.
    const QPointF at = chart->mapFromScene(Chart1->mapToScene(pos));
    const QList<QPointF> points = series_->points();
    // The point within a few pixels of the mouse; the nearest when several are.
    double best = 5.0 * 5.0;
    int found = -1;
    for (int i = 0; i < points.size(); ++i) {
      const QPointF p = chart->mapToPosition(points[i], series_) - at;
      const double d = p.x() * p.x() + p.y() * p.y();
      // Squared distances are compared, starting at 25 for 5 units. A point 4 away lowers the
      // limit to 16, and one 3 away then wins with 9. Of points equally near, the later one wins.
      if (d <= best) {
        best = d;
        found = i;
      }
    }
    if (found >= 0)
      text = qs(DateTimeToStr(dates_[static_cast<size_t>(found)])) + QStringLiteral(" : ") +
             QString::number(found + 1);
  }
  Panel0->setText(text);
}

void TDBStatForm::CheckBox1Click() {
  // A perspective of our own: the flat chart turned away from the viewer around its vertical middle.
  QTransform t;
  if (CheckBox1->isChecked()) {
    const qreal w = Chart1->viewport()->width() / 2.0;
    // The steps act on a point in reverse order: the middle is moved to x = 0, the chart is turned
    // there, then moved back. Without the two shifts it would turn around its left edge.
    t.translate(w, 0);
    t.rotate(25, Qt::YAxis);
    t.translate(-w, 0);
  }
  // With the box unchecked t is still the identity, which restores the flat view.
  Chart1->setTransform(t);
}

void TDBStatForm::PrintChart(QPrinter& printer) {
  // Copies are pages of their own: not every printer makes copies itself.
  const int copies = std::max(1, printer.copyCount());
  // Must come before the painter starts the job. Otherwise a printer that does make copies would
  // turn 3 copies into 9.
  printer.setCopyCount(1);
  QPainter painter(&printer);
  for (int i = 0; i < copies; ++i) {
    // A new page is begun only between copies, so no blank page comes out at the start or end.
    if (i > 0)
      printer.newPage();
    Chart1->render(&painter);
  }
  painter.end();
}

bool TDBStatForm::SaveBitmap(const QString& fileName) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Saves the view as it looks on the screen, at its present size. When the encoding fails, the
  // chosen file is not touched.
  return Chart1->grab().toImage().save(&buffer, "BMP") && replaceWhole(fileName, bytes);
}

bool TDBStatForm::SaveSvg(const QString& fileName) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(Chart1->viewport()->size());
  // A view box of the same size as the picture makes one drawing unit equal one pixel of the view.
  svg.setViewBox(QRect(QPoint(0, 0), Chart1->viewport()->size()));
  svg.setTitle(Chart1->chart()->title());
  svg.setDescription(QStringLiteral("Harlix Chart"));
  QPainter painter;
  if (!painter.begin(&svg))
    return false;
  Chart1->render(&painter);
  // The painter has to end before the bytes are used, because the generator completes the document
  // only then.
  return painter.end() && replaceWhole(fileName, bytes);
}

void TDBStatForm::ChartPrintExecute() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // The dialog writes the user's settings into the printer, among them the copy count that
  // PrintChart reads.
  if (dialog.exec() == QDialog::Accepted)
    PrintChart(printer);
}

void TDBStatForm::ChartBmpExportExecute() {
  const QString file = chooseFile("Export to BMP", "Bitmap files (*.bmp)|*.bmp", QStringLiteral("bmp"));
  // Cancelling is silent; a message appears only when encoding or writing failed.
  if (!file.isEmpty() && !SaveBitmap(file))
    MyErrorMessage(ss(trArg("Cannot write file %s", file)));
}

void TDBStatForm::ChartMetafileExportExecute() {
  const QString file = chooseFile("Export to SVG", "SVG files (*.svg)|*.svg", QStringLiteral("svg"));
  if (!file.isEmpty() && !SaveSvg(file))
    MyErrorMessage(ss(trArg("Cannot write file %s", file)));
}

}  // namespace hx
