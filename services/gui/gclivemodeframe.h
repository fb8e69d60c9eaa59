#pragma once

// How much the Geocaching API downloads: the full listing, basic information or the codes alone, with the
// allowances left. Embedded in the listing download dialog and the online search dialog.

#include <QGroupBox>

class QLabel;
class QRadioButton;

namespace hx {

class TGcLiveModeFrame : public QGroupBox {
 public:
  explicit TGcLiveModeFrame(QWidget* parent = nullptr);

  // The allowances from the settings, then the mode as after a click.
  void Update();
  // Off while "Search only" is chosen: "Basic information only" takes its place.
  void SearchEnabled(bool value);
  // Any of the three choices clicked: IsLite and Mode follow it.
  void RadioButton1Click();

  bool IsLite = true;
  int Mode = 1;  // 0 full, 1 basic, 3 search only

  QRadioButton* RadioButton1;  // "Full listing"
  QRadioButton* RadioButton2;  // "Basic information only"
  QRadioButton* RadioButton3;  // "Search only"
  QLabel* Label8;              // full downloads left
  QLabel* Label10;             // basic downloads left
  QLabel* Label1;              // "Lookup for GC codes"
};

}  // namespace hx
