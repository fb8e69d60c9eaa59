/*
 * Tells a basic member how many full downloads are left and asks whether to go on.
 * CreateGcLiveBMForm registers the dialog with the API client, and the destructor withdraws it.
 * Confirm fills the texts from the configuration record, sizes the window and runs it modally,
 * answering true for OK. The same filling happens again as the window is shown, so the numbers are
 * those of the moment and not of construction.
 */
#include "services/gui/gclivebmform.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "core/base/configrec.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "gui/guiutil.h"

namespace hx {

namespace {

// The scale multiplies the default point size: a 10 point font with 1.3 becomes 13 points.
QLabel* bold(const QString& text, double scale = 1.0) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * scale);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

// The dialog's picture: a meter whose needle stands near its end, for a download allowance running out.
QPixmap limitPicture() {
  constexpr int kSide = 64;
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0x7d, 0x32));
  p.drawRoundedRect(QRectF(2, 2, kSide - 4, kSide - 4), 12, 12);
  const QRectF dial(12, 16, kSide - 24, kSide - 24);
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::FlatCap));
  // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so 180 *
  // 16 = 2880 is the upper half of the circle.
  p.drawArc(dial, 0, 180 * 16);  // the scale, left to right over the top
  p.setPen(QPen(QColor(0xff, 0xb3, 0x00), 5, Qt::SolidLine, Qt::FlatCap));
  // Painted over the white arc, so it has to come second; 45 degrees from the right end is the
  // last quarter of the scale.
  p.drawArc(dial, 0, 45 * 16);  // its last part
  const QPointF centre = dial.center();
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  // The y axis points down, so -12 goes up. The needle rises about 39 degrees above the
  // horizontal, inside the amber 45, and its length of about 19 brings it to the arc, whose radius
  // is 20.
  p.drawLine(centre, centre + QPointF(15, -12));
  p.setBrush(Qt::white);
  p.drawEllipse(centre, 4, 4);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(11);
  p.setFont(font);
  p.drawText(QRectF(2, kSide - 22, kSide - 4, 16), Qt::AlignCenter, QStringLiteral("API"));
  return pixmap;
}

// Pages of the service's web site; installation settings so that nothing is wired to the real site.
std::string sitePage(const char* name, const char* def) {
  return BootSetting("gclive", name, def);
}

}  // namespace

TGcLiveBMForm::TGcLiveBMForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GcLiveBMForm"));
  setWindowTitle(tr_("Geocaching API limit"));
  // Wrapped labels take the height of their width: a narrow dialog would squeeze the note away.
  setMinimumWidth(480);
  Label2 = new QLabel;
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setWordWrap(true);
  // Empty until FormShow puts the remaining allowance into it.
  Label3 = bold(QString());
  Label3->setObjectName(QStringLiteral("Label3"));
  auto* picture = new QPushButton;
  picture->setObjectName(QStringLiteral("Picture"));
  picture->setIcon(QIcon(limitPicture()));
  picture->setIconSize(QSize(64, 64));
  picture->setAccessibleName(tr_("Geocaching API"));
  picture->setFlat(true);
  picture->setToolTip(tr_("The Geocaching API developer site"));
  // The address is looked up at the click, not when the dialog is built; the membership link below
  // does the same.
  connect(picture, &QPushButton::clicked, this,
          [] { BrowseURL(sitePage("DeveloperUrl", "https://api.groundspeak.com/")); });
  auto* noteBox = new QGroupBox(tr_("Note"));
  auto* invite =
      new QLabel(tr_("Premium members of Geocaching.com download full details of many more caches "
                     "every day."));
  invite->setWordWrap(true);
  // The "#" target is a dummy: a label does not open links by itself unless told to, so
  // linkActivated fires and the handler chooses the page.
  auto* link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr_("Become a Premium Member now!")));
  link->setObjectName(QStringLiteral("UpgradeLink"));
  connect(link, &QLabel::linkActivated, this,
          [] { BrowseURL(sitePage("MembershipUrl", "https://www.geocaching.com/play/membership")); });
  auto* noteLayout = new QVBoxLayout(noteBox);
  noteLayout->addWidget(invite);
  noteLayout->addWidget(link);
  OkButton = new QPushButton(tr_("OK"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(tr_("Cancel"));
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* head = new QVBoxLayout;
  head->addWidget(bold(tr_("Geocaching API"), 1.3));
  head->addWidget(bold(tr_("Basic Member limit")));
  auto* top = new QHBoxLayout;
  top->addLayout(head, 1);
  top->addWidget(picture);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Label2);
  layout->addWidget(Label3);
  layout->addWidget(noteBox);
  layout->addLayout(buttons);
}

// The client was given a plain pointer to this dialog, so it must be taken back before the object
// goes. The call does not check which dialog is registered: destroying a second instance would
// unregister the first.
TGcLiveBMForm::~TGcLiveBMForm() {
  SetGcLiveLimitDialog(nullptr);
}

// Only reads the configuration record and sets the widgets, so repeated calls do no harm; one
// Confirm leads to two of them.
void TGcLiveBMForm::FormShow() {
  const TConfigRec& cfg = ConfigRec();
  char buf[512];
  // A translation must keep %d before %s, as the arguments are passed in that order. A text longer
  // than the buffer is cut at 511 bytes and still ends in a null.
  std::snprintf(
      buf, sizeof buf,
      _("As a basic member of Geocaching.com you can download full details of %d caches per %s hours "
        "period."),
      cfg.gcliveLimit, MinutesToString(cfg.gcliveTimeout).c_str());
  Label2->setText(QString::fromUtf8(buf));
  Label3->setText(QString::fromUtf8(GcLiveLimitText().c_str()));
  // With 0 or less left OK is disabled, so Confirm can then end only with false.
  OkButton->setEnabled(cfg.gcliveLeft > 0);
}

void TGcLiveBMForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

// Blocks in a nested event loop until the dialog closes. Escape and the window's close button
// count as rejection, so they give false just as Cancel does.
bool TGcLiveBMForm::Confirm() {
  // The texts first: the dialog takes its size from them before it shows.
  FormShow();
  adjustSize();
  return exec() == QDialog::Accepted;
}

// The parent deletes the dialog; with a null parent that falls to the caller. Either way the
// destructor ends the registration.
TGcLiveBMForm* CreateGcLiveBMForm(QWidget* parent) {
  auto* form = new TGcLiveBMForm(parent);
  SetGcLiveLimitDialog(form);
  return form;
}

}  // namespace hx
