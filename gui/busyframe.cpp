/*
 * Shows or hides an indicator and its label together, while the frame itself keeps its fixed size.
 */
#include "gui/busyframe.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "gui/guiutil.h"

namespace hx {

TBusyFrame::TBusyFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BusyFrame"));
  setFixedSize(92, 23);
  Image1 = new QProgressBar(this);
  // An equal minimum and maximum put QProgressBar in its busy mode, without a percentage.
  Image1->setRange(0, 0);  // the running indicator
  Image1->setTextVisible(false);
  Image1->setFixedSize(16, 16);
  Label1 = new QLabel(tr_("Working..."), this);
  QFont f(QStringLiteral("Tahoma"));
  f.setBold(true);
  Label1->setFont(f);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Image1);
  layout->addWidget(Label1);
  // Begins idle: otherwise both children would appear as soon as the frame does.
  Stop();
}

void TBusyFrame::Start() {
  Image1->show();
  Label1->show();
}

void TBusyFrame::Stop() {
  Image1->hide();
  Label1->hide();
}

}  // namespace hx
