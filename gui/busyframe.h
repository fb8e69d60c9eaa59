#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace hx {

// "Working..." with an animated indicator, placed on other dialogs.
class TBusyFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TBusyFrame(QWidget* parent = nullptr);
  void Start();
  void Stop();

  QProgressBar* Image1;
  QLabel* Label1;
};

}  // namespace hx
