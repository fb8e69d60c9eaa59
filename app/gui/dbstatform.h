#pragma once

// "Database statistics": a cumulative line chart of the user's finds or of the placement dates of the stored
// caches, with printing and export as a bitmap or an SVG picture.

#include <QDialog>
#include <vector>

#include "core/util/dates.h"

class QAction;
class QCheckBox;
class QChartView;
class QComboBox;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QPrinter;
class QStatusBar;
class QToolBar;

namespace hx {

class TDBStatForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDBStatForm(QWidget* parent = nullptr);

  // Item 0 draws the finds, item 1 the placements, no choice nothing.
  void DrawChart();
  void DrawChartFound();
  void DrawChartPlaced();
  // Status panel 0: the date and running count of the point under the mouse (view coordinates), else empty.
  void Chart1MouseMove(const QPoint& pos);
  // The chart in perspective or flat.
  void CheckBox1Click();
  // Prints the chart once per copy the printer was set up for, each on a page of its own.
  void PrintChart(QPrinter& printer);
  bool SaveBitmap(const QString& fileName);
  bool SaveSvg(const QString& fileName);

  QToolBar* ToolBar1;
  QAction* ChartPrint;
  QAction* ChartBmpExport;
  QAction* ChartMetafileExport;
  QComboBox* ComboBox1;
  QChartView* Chart1;
  QCheckBox* CheckBox1;
  QStatusBar* StatusBar1;
  QLabel* Panel0;
  QGraphicsSimpleTextItem* Foot;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Opens on a chart: the first one when none was chosen yet, else the chosen one drawn anew (the database
  // may have changed since).
  void showEvent(QShowEvent* event) override;

 private:
  void drawSeries(const QString& name, const std::vector<TDateTime>& dates);
  void placeFoot();
  void ChartPrintExecute();
  void ChartBmpExportExecute();
  void ChartMetafileExportExecute();

  QLineSeries* series_ = nullptr;
  std::vector<TDateTime> dates_;  // the X values of the series, for the hover text
};

}  // namespace hx
