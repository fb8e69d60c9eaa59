#pragma once

// The chooser of export scripts ("Export"): every "*hxe.pas" script that describes itself, by extension,
// with its hint below.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QPushButton;
class QTextBrowser;
class QTreeWidget;

namespace hx {

class TExportForm : public QDialog {
  Q_OBJECT
 public:
  explicit TExportForm(QWidget* parent = nullptr, std::int64_t whandle = 0);

  // Lists the scripts anew (each compiled once to ask what it exports).
  void FormShow();
  // The selected script becomes the choice (OK); without a selection the dialog is cancelled.
  void SetResult();

  std::string Exporter;   // relative to the data folder's script folder
  std::string ExportExt;  // lower case
  std::string ExportDesc;
  QTreeWidget* ListView1 = nullptr;
  QTextBrowser* HTMLViewer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<std::string> hints_;
  std::int64_t whandle_ = 0;
  QPushButton* okButton_ = nullptr;
};

// The save dialog's filter for an export: "Description (*.ext)".
QString ExportSaveFilter(const std::string& desc, const std::string& ext);

}  // namespace hx
