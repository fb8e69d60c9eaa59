/*
 * Builds a fixed-width panel inside the list page and picks its colour, icon and three texts from
 * two counts. UpdateSuperhint maps the counts to a state and refills the labels only when that
 * state differs from state_; otherwise it just restores the visibility. Suspend hides the panel
 * without touching state_, so the next update can bring back the same contents. An event filter on
 * the parent keeps the panel centred while the page changes size.
 */
#include "app/gui/list/listnotice.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "core/util/i18n.h"

namespace hx {

namespace {

QString noticeText(const char* msgid) {
  return QString::fromUtf8(_(msgid));
}

// 0x00BBGGRR as a colour.
QColor FromBgr(unsigned bgr) {
  // The lowest byte is red: 0xADFFFF gives red 255, green 255 and blue 173, a pale yellow.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

TListNotice::TListNotice(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("Panel1"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  Image1 = new QLabel;
  Label8 = new QLabel;
  QFont bold = Label8->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  Label8->setFont(bold);
  Label7 = new QLabel;
  Label7->setWordWrap(true);
  Label9 = new QLabel;
  Label9->setWordWrap(true);
  QFont small = Label9->font();
  small.setItalic(true);
  Label9->setFont(small);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addWidget(Label8, 1);
  layout->addLayout(top);
  layout->addWidget(Label7);
  layout->addWidget(Label9);
  setFixedWidth(420);
  hide();
  if (parent)
    parent->installEventFilter(this);
}

// An empty database wins over the line count: 0 and 5 lines give EmptyDatabase, 10 and 0 lines
// give EmptyList.
void TListNotice::UpdateSuperhint(int64_t databaseCaches, int listLines) {
  const State want = databaseCaches == 0 ? EmptyDatabase : listLines > 0 ? Hidden : EmptyList;
  if (want == state_) {
    // Suspend may have hidden the panel in this state, so visibility is set even though the
    // contents still fit.
    setVisible(want != Hidden);
    if (want != Hidden)
      raise();
    return;
  }
  state_ = want;
  if (want == Hidden) {
    hide();
    return;
  }
  QPalette pal = palette();
  if (want == EmptyDatabase) {
    pal.setColor(QPalette::Window, FromBgr(0xADFFFF));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    Label8->setText(noticeText("The database is empty!"));
    Label7->setText(noticeText(
        "Import point data from a file or from the Geocaching service (Database -> Import; GPX files are "
        "preferred). Points can also be made by hand with Points -> New Point."));
    Label9->setText(noticeText(
        "The database storing all data managed by Harlix. You can supply and update your database by "
        "importing."));
  } else {
    pal.setColor(QPalette::Window, FromBgr(0xF8E6DE));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Label8->setText(noticeText("The list is empty!"));
    Label7->setText(noticeText(
        "Add points from database to the list using:\r\n - search functions (Search -> Find by...)\r\n - "
        "filtering (List -> Filter)\r\n - previousely saved list (List -> Open List)"));
    Label9->setText(noticeText(
        "The list is your workspace. It is a selected subset of points from your database with which you "
        "want to work."));
  }
  setPalette(pal);
  // The new texts may wrap to another height; centre reads the panel's size, so the resize comes
  // first.
  adjustSize();
  centre();
  show();
  raise();
}

void TListNotice::Suspend() {
  hide();
}

void TListNotice::centre() {
  if (QWidget* p = parentWidget())
    move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

bool TListNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    centre();
  // The event is only observed: true would keep the page from handling its own resize.
  return false;
}

}  // namespace hx
