#pragma once

#include <QWidget>
#include <cstdint>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace hx {

// The page the main window shows while long work runs: what it does, its progress, the network display and
// "Cancel". The busy service writes into it; the page itself keeps no state beyond its controls.
class TBusyPage : public QWidget {
  Q_OBJECT
 public:
  explicit TBusyPage(QWidget* parent = nullptr);

  QWidget* Panel2;
  QLabel* Label1;        // caption
  QLabel* Label2;        // kind
  QLabel* Label3;        // value, or "value/max"
  QLabel* Label4;        // "Harlix is busy..."
  QLabel* Label5;        // second value
  QPushButton* BitBtn1;  // "Cancel"
  QProgressBar* ProgressBar1;
  QGroupBox* GroupBox1;  // "Network communication"
  QLabel* Label6;
  QProgressBar* ProgressBar2;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void centrePanel();
};

// Marquee style of a progress bar: Qt shows a busy indicator for the range 0..0.
void SetMarquee(QProgressBar* bar, bool on);
bool IsMarquee(const QProgressBar* bar);
// A 64-bit position and maximum on an int bar; a maximum below 1 shows an empty bar, never the busy
// indicator.
void SetBar64(QProgressBar* bar, int64_t position, int64_t maximum);

// What a bar's range and value become within the scope is painted when the window next pumps its messages,
// as the labels beside it are. Qt paints a bar at once whenever its value moves a pixel, and long work
// reports every 10 ms: each such paint cost an import's storing thread about half a millisecond.
class TDeferredBarPaint {
 public:
  explicit TDeferredBarPaint(QProgressBar* bar);
  ~TDeferredBarPaint();
  TDeferredBarPaint(const TDeferredBarPaint&) = delete;
  TDeferredBarPaint& operator=(const TDeferredBarPaint&) = delete;

 private:
  QProgressBar* bar_;
  bool painting_;
};

}  // namespace hx
