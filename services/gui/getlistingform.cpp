#include "services/gui/getlistingform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "services/gui/gclivemodeframe.h"

namespace hx {

namespace {

QString q(const char* text) {
  return QString::fromUtf8(_(text));
}

}  // namespace

TGetListingForm::TGetListingForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GetListingForm"));
  setWindowTitle(q("Download Geocache"));
  setMinimumWidth(460);
  auto* head = new QLabel(q("Update Geocache"));
  QFont f = head->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  head->setFont(f);
  auto* note = new QLabel(
      q("The geocache is downloaded through the Geocaching API from the servers of Geocaching.com."));
  note->setWordWrap(true);
  GcLiveModeFrame1 = new TGcLiveModeFrame;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(q("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(q("Cancel"));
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
  GcLiveModeFrame1->Update();
  QDialog::showEvent(event);
}

}  // namespace hx
