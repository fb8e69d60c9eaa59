#pragma once

// Small pieces the point dialogs share.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include "gui/guiutil.h"

namespace hx {

// "OK" (the default button) and "Cancel", wired to the dialog.
inline QDialogButtonBox* OkCancelButtons(QDialog* d) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(tr_("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr_("Cancel"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

inline QLabel* BoldLabel(const QString& text = QString()) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace hx
