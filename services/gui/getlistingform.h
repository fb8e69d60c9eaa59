#pragma once

// "Download Geocache": the download mode for updating the selected caches' listings.

#include <QDialog>

namespace hx {

class TGcLiveModeFrame;

class TGetListingForm : public QDialog {
 public:
  explicit TGetListingForm(QWidget* parent = nullptr);

  TGcLiveModeFrame* GcLiveModeFrame1;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace hx
