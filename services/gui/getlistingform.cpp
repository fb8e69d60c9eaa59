/*
 * Asks for the download mode in a dialog made of fixed texts, one embedded mode frame and an
 * OK/Cancel pair. The constructor builds the frame and the show handler refreshes it; the buttons
 * only end the dialog as accepted or rejected.
 */
#include "services/gui/getlistingform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "services/gui/gclivemodeframe.h"

namespace hx {

TGetListingForm::TGetListingForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GetListingForm"));
  setWindowTitle(tr_("Download Geocache"));
  setMinimumWidth(460);
  auto* head = new QLabel(tr_("Update Geocache"));
  QFont f = head->font();
  f.setBold(true);
  // Scales the style's own size, so a 10 point font gives a 13 point heading.
  f.setPointSizeF(f.pointSizeF() * 1.3);
  head->setFont(f);
  auto* note = new QLabel(
      tr_("The geocache is downloaded through the Geocaching API from the servers of Geocaching.com."));
  note->setWordWrap(true);
  GcLiveModeFrame1 = new TGcLiveModeFrame;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(tr_("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr_("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(head);
  layout->addWidget(note);
  layout->addWidget(GcLiveModeFrame1);
  layout->addStretch(1);
  layout->addWidget(buttons);
}

void TGetListingForm::showEvent(QShowEvent* event) {
  // Runs on every show and before the base handler, so a dialog object opened a second time
  // doesn't start with the frame's old contents.
  GcLiveModeFrame1->Update();
  QDialog::showEvent(event);
}

}  // namespace hx
