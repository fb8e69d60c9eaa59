/*
 * Offers the three download depths and turns the chosen one into IsLite and Mode, the values its
 * users read. A click on a radio button, Update and SearchEnabled's fallback all end in
 * RadioButton1Click, which derives both values from the buttons. Update also copies the remaining
 * allowances from the configuration record, so it has to be called whenever those may have
 * changed.
 */
#include "services/gui/gclivemodeframe.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include "core/base/configrec.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"

namespace hx {

namespace {

QLabel* note(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

}  // namespace

TGcLiveModeFrame::TGcLiveModeFrame(QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("GcLiveModeFrame"));
  setTitle(tr_("Options"));
  RadioButton1 = new QRadioButton(tr_("Full listing"));
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2 = new QRadioButton(tr_("Basic information only"));
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  RadioButton3 = new QRadioButton(tr_("Search only"));
  RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
  RadioButton2->setChecked(true);
  Label8 = new QLabel;
  Label8->setObjectName(QStringLiteral("Label8"));
  Label10 = new QLabel;
  Label10->setObjectName(QStringLiteral("Label10"));
  Label1 = note(tr_("Lookup for GC codes"));
  Label1->setObjectName(QStringLiteral("Label1"));
  const QString left = tr_("Left (May not be accurate!):");

  auto* grid = new QGridLayout(this);
  grid->addWidget(RadioButton1, 0, 0, 1, 3);
  grid->addWidget(note(tr_("All available information.")), 1, 1, 1, 2);
  grid->addWidget(new QLabel(left), 2, 1);
  grid->addWidget(Label8, 2, 2);
  grid->addWidget(RadioButton2, 3, 0, 1, 3);
  grid->addWidget(
      note(tr_("Name, owner, cache type, container size, difficulty, terrain, coordinates, availability, "
               "country and state, and PMO flag. ")),
      4, 1, 1, 2);
  grid->addWidget(new QLabel(left), 5, 1);
  grid->addWidget(Label10, 5, 2);
  grid->addWidget(RadioButton3, 6, 0, 1, 3);
  grid->addWidget(Label1, 7, 1, 1, 2);
  // An indent of 16 pixels: the radio buttons start in column 0 and the notes under them in column
  // 1.
  grid->setColumnMinimumWidth(0, 16);
  grid->setColumnStretch(2, 1);
  // clicked comes from the user's action, not from setChecked, so code that changes the choice
  // must call RadioButton1Click itself, as the constructor does next.
  for (QRadioButton* b : {RadioButton1, RadioButton2, RadioButton3})
    connect(b, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
  RadioButton1Click();
}

void TGcLiveModeFrame::Update() {
  Label8->setText(QString::number(ConfigRec().gcliveLeft));
  Label10->setText(QString::number(ConfigRec().gcliveLiteLeft));
  RadioButton1Click();
}

// The choice moves away before the button is disabled, so a disabled option is never left
// selected: Mode goes from 3 to 1 and IsLite becomes true. Enabling the option again does not
// bring the earlier choice back.
void TGcLiveModeFrame::SearchEnabled(bool value) {
  if (!value && RadioButton3->isChecked()) {
    RadioButton2->setChecked(true);
    Update();
  }
  RadioButton3->setEnabled(value);
  Label1->setEnabled(value);
}

// Full gives false and 0, basic true and 1, search only false and 3. IsLite alone therefore does
// not tell full from search only.
void TGcLiveModeFrame::RadioButton1Click() {
  IsLite = RadioButton2->isChecked();
  Mode = RadioButton3->isChecked() ? 3 : IsLite ? 1 : 0;
}

}  // namespace hx
