#pragma once

// "Edit tag:": a category (an existing one or a new name) and a value, or "Any value" of the category.

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;

namespace hx {

class TTagEditForm : public QDialog {
 public:
  explicit TTagEditForm(QWidget* parent = nullptr);

  // Fills the category list and shows category and value; "Any value" unchecked, enabled as asked.
  void Prepare(const std::string& category, const std::string& value, bool anyEnabled);
  std::string Category() const;
  std::string Value() const;
  bool AnyValue() const;

  // Every category, keeping the typed text.
  void UpdateCat();
  // The values used in the typed category (at most 1000), keeping the typed text.
  void UpdateValues();
  // The value is chosen only while "Any value" is unchecked.
  void UpdateAny();

  QComboBox* ComboBox1;  // category
  QComboBox* ComboBox2;  // value
  QCheckBox* CheckBox1;  // "Any value"
  QLabel* Label2;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace hx
