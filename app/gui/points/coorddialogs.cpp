/*
 * Runs the frame in a modal dialog: the position goes in as text, UpdateCoords spreads it over the
 * pages, and after OK the frame's two texts are read back. TCoordForm turns them into numbers
 * again, while TRefForm joins them with the typed name into one line. Both constructors only build
 * widgets, so the fields get their values in Execute.
 */
#include "app/gui/points/coorddialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/gui/points/coordframe.h"
#include "core/base/messages.h"
#include "core/util/numbers.h"
#include "gui/dialogsize.h"
#include "gui/dialogutil.h"
#include "gui/guiutil.h"

namespace hx {
TCoordForm::TCoordForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CoordForm"));
  RememberSize(this);
  setWindowTitle(tr_("Edit Coordinates"));
  auto* top = new QVBoxLayout(this);
  title_ = BoldLabel();
  caption_ = new QLabel;
  // Title and caption come from scripts, often a cache's name: shown as typed, never as markup.
  title_->setTextFormat(Qt::PlainText);
  caption_->setTextFormat(Qt::PlainText);
  frame_ = new TCoordFrame;
  top->addWidget(title_);
  top->addWidget(caption_);
  top->addWidget(frame_);
  top->addWidget(OkCancelButtons(this));
}

bool TCoordForm::Execute(const std::string& title, const std::string& caption, int page, double& x,
                         double& y) {
  title_->setText(qs(title));
  caption_->setText(qs(caption));
  // Both texts must be in place before UpdateCoords, which reads nothing else.
  frame_->CoordX = fltostr(x);
  frame_->CoordY = fltostr(y);
  frame_->UpdateCoords();
  frame_->setPage(page);
  if (exec() != QDialog::Accepted)
    return false;
  x = strtofl(frame_->CoordX, TFormatSettings::Invariant());
  y = strtofl(frame_->CoordY, TFormatSettings::Invariant());
  return true;
}

TRefForm::TRefForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RefForm"));
  RememberSize(this);
  setWindowTitle(tr_("Reference point"));
  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr_("Edit Reference Point:"));
  auto* form = new QVBoxLayout(group);
  auto* nameRow = new QFormLayout;
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("RefName"));
  nameRow->addRow(tr_("Name:"), name_);
  form->addLayout(nameRow);
  frame_ = new TCoordFrame;
  form->addWidget(frame_);
  top->addWidget(group);
  top->addWidget(OkCancelButtons(this));
}

std::string TRefForm::Execute(const std::string& name, const std::string& x, const std::string& y) {
  name_->setText(qs(name));
  frame_->CoordX = x;
  frame_->CoordY = y;
  frame_->UpdateCoords();
  if (NotShownUnattended(ss(windowTitle())) || exec() != QDialog::Accepted)
    return {};
  // The name stands last and is neither trimmed nor escaped: 50.5, 14.25 and Old mill give "50.5
  // 14.25 Old mill". With an empty name the line still holds the position, so an empty result does
  // mean that nothing is to be stored.
  return frame_->CoordX + ' ' + frame_->CoordY + ' ' + ss(name_->text());
}

}  // namespace hx
