#pragma once

// The template chooser of the script editor's "New": "Empty template" and the scripts of the data folder's
// script_template folder.

#include <QDialog>
#include <functional>
#include <string>

class QListWidget;

namespace hx::scriptgui {

class TTemplateForm : public QDialog {
 public:
  explicit TTemplateForm(QWidget* parent = nullptr);

  // The folder of the templates (<data>/script_template/).
  static std::string TemplateDir();
  // Fills the list: "Empty template" first and selected, then the *.pas files of the folder (created when
  // missing) in the order the folder lists them.
  void FormShow();
  // The chosen template's file name; empty for "Empty template".
  std::string Chosen() const;

  QListWidget* ListBox1 = nullptr;

  // Shows the chooser modally, centred over the window that asks (when given).
  int Run(QWidget* over = nullptr);
};

// The one chooser of the program, made on first use.
TTemplateForm& TemplateForm();

}  // namespace hx::scriptgui
