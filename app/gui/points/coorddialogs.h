#pragma once

// The two dialogs around the coordinate entry: "Edit Coordinates" (scripts' CoordEdit and CoordGeocode, the
// search's pick button) and "Reference point" (adding and editing a named reference point). Both return the
// frame's applied position: what was typed and not Set is not returned.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

namespace hx {

class TCoordFrame;

class TCoordForm : public QDialog {
 public:
  explicit TCoordForm(QWidget* parent = nullptr);
  TCoordFrame* frame() const { return frame_; }
  // Opens on the page (1 WGS-84, 4 reference points); true and the position on OK, else x and y untouched.
  bool Execute(const std::string& title, const std::string& caption, int page, double& x, double& y);

 private:
  QLabel* title_;
  QLabel* caption_;
  TCoordFrame* frame_;
};

class TRefForm : public QDialog {
 public:
  explicit TRefForm(QWidget* parent = nullptr);
  TCoordFrame* frame() const { return frame_; }
  QLineEdit* nameEdit() const { return name_; }
  // Fills name and position, runs the dialog; on OK the line "lat lon name" to store, else empty.
  std::string Execute(const std::string& name, const std::string& x, const std::string& y);

 private:
  QLineEdit* name_;
  TCoordFrame* frame_;
};

}  // namespace hx
