/*
 * Builds the panel shown during long work, keeps it centred as the page is resized, and offers
 * helpers for progress bars. The helpers switch a bar between busy indicator and real range, fit
 * 64-bit sizes into its int range, and hold back its painting while several values change.
 */
#include "app/gui/busypage.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "core/util/i18n.h"

namespace hx {

TBusyPage::TBusyPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabBusy"));
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Panel2"));
  frame->setFrameShape(QFrame::StyledPanel);
  Panel2 = frame;

  auto makeLabel = [frame](const char* name, bool bold = false) {
    auto* l = new QLabel(frame);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    // Texts of scripts and file names: shown as typed, never as markup.
    l->setTextFormat(Qt::PlainText);
    if (bold) {
      QFont f = l->font();
      f.setBold(true);
      l->setFont(f);
    }
    return l;
  };
  Label1 = makeLabel("Label1", true);
  Label2 = makeLabel("Label2");
  Label3 = makeLabel("Label3");
  Label4 = makeLabel("Label4", true);
  Label4->setText(QString::fromUtf8(_("Harlix is busy...")));
  Label5 = makeLabel("Label5");
  ProgressBar1 = new QProgressBar(frame);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  BitBtn1 = new QPushButton(QString::fromUtf8(_("Cancel")), frame);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

  GroupBox1 = new QGroupBox(QString::fromUtf8(_("Network communication")), frame);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  Label6 = new QLabel(GroupBox1);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setTextFormat(Qt::PlainText);  // a server's address
  ProgressBar2 = new QProgressBar(GroupBox1);
  ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
  ProgressBar2->setTextVisible(false);
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  groupLayout->addWidget(Label6);
  groupLayout->addWidget(ProgressBar2);
  // The label and the bar are also hidden on their own, so showing the group is not enough:
  // whoever shows it must show them too.
  GroupBox1->hide();
  Label6->hide();
  ProgressBar2->hide();

  auto* layout = new QVBoxLayout(frame);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(Label3);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Label4);
  layout->addWidget(Label5);
  layout->addWidget(GroupBox1);
  layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
  // The page has no layout for this frame; centrePanel places it by this fixed size.
  frame->setFixedSize(420, 260);
}

void TBusyPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  centrePanel();
}

// Centred, 5 pixels up and left of the exact centre.
void TBusyPage::centrePanel() {
  // On a page of 800 by 600 the 420 by 260 panel goes to (185, 165).
  Panel2->move((width() - Panel2->width()) / 2 - 5, (height() - Panel2->height()) / 2 - 5);
}

// Switching off changes the range only if the bar is in marquee style, so a real range already set
// is kept.
void SetMarquee(QProgressBar* bar, bool on) {
  if (on)
    bar->setRange(0, 0);
  else if (IsMarquee(bar))
    bar->setRange(0, 1);
}

bool IsMarquee(const QProgressBar* bar) {
  return bar->minimum() == 0 && bar->maximum() == 0;
}

void SetBar64(QProgressBar* bar, int64_t position, int64_t maximum) {
  // The bar counts in int; larger sizes are shown in thousandths.
  if (maximum > INT32_MAX) {
    // 3,000,000,000 of 6,000,000,000 becomes 500 of 1000.
    position = maximum > 0 ? position * 1000 / maximum : 0;
    maximum = 1000;
  }
  if (maximum < 1)
    maximum = 1;  // 0 would switch the bar to its busy indicator
  TDeferredBarPaint deferred(bar);
  bar->setRange(0, static_cast<int>(maximum));
  bar->setValue(static_cast<int>(std::clamp<int64_t>(position, 0, maximum)));
}

// Remembers whether painting was on, so an inner scope on the same bar leaves it off until the
// outer one ends. The bar must outlive this object.
TDeferredBarPaint::TDeferredBarPaint(QProgressBar* bar) : bar_(bar), painting_(bar->updatesEnabled()) {
  bar_->setUpdatesEnabled(false);
}

TDeferredBarPaint::~TDeferredBarPaint() {
  bar_->setUpdatesEnabled(painting_);  // asks for the paint that the changes need
}

}  // namespace hx
