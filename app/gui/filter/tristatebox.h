#pragma once

// A criterion's box: unchecked "must not", checked "must", grayed "ignored". A click goes from unchecked to
// checked to grayed and back to unchecked, the order the legend shows.

#include <QCheckBox>

namespace hx {

class TTriStateBox : public QCheckBox {
 public:
  explicit TTriStateBox(const QString& text, QWidget* parent = nullptr) : QCheckBox(text, parent) {
    setTristate(true);
  }

 protected:
  void nextCheckState() override {
    const Qt::CheckState s = checkState();
    setCheckState(s == Qt::Unchecked ? Qt::Checked : s == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
  }
};

}  // namespace hx
