/*
 * Lets the user pick one of the formats that ExportChoices reports. Each show refills the tree and
 * hints_ together, and a row keeps the index of its hint in its user data, through which the hint
 * below follows the current row. OK and a double click both end in SetResult, which copies the
 * row's texts into Exporter, ExportExt and ExportDesc before the dialog closes. The caller reads
 * these three after the dialog was accepted.
 */
#include "app/gui/exportform.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "scripting/plugins/geoexport.h"

namespace hx {

TExportForm::TExportForm(QWidget* parent, std::int64_t whandle) : QDialog(parent), whandle_(whandle) {
  setObjectName(QStringLiteral("ExportForm"));
  RememberSize(this);
  setWindowTitle(tr_("Export"));
  resize(592, 392);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr_("Select export format:"), this);
  auto* inner = new QVBoxLayout(group);
  ListView1 = new QTreeWidget(group);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setHeaderLabels({tr_("Ext."), tr_("Description"), tr_("Exporter")});
  ListView1->header()->setSectionsClickable(false);
  ListView1->setColumnWidth(1, 280);
  ListView1->setColumnWidth(2, 185);
  inner->addWidget(ListView1);
  HTMLViewer1 = new QTextBrowser(group);
  HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
  HTMLViewer1->setFixedHeight(81);
  HTMLViewer1->setFrameShape(QFrame::NoFrame);
  HTMLViewer1->setOpenExternalLinks(true);
  inner->addWidget(HTMLViewer1);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  okButton_ = buttons->button(QDialogButtonBox::Ok);
  okButton_->setText(tr_("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr_("Cancel"));
  layout->addWidget(buttons);
  // OK does not go to accept directly: the result fields have to be filled first.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { SetResult(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { SetResult(); });
  connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when no row is current; -1 then empties the hint.
    const int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
    HTMLViewer1->setHtml(i >= 0 && i < static_cast<int>(hints_.size()) ? qs(hints_[static_cast<size_t>(i)])
                                                                       : QString());
  });
}

void TExportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TExportForm::FormShow() {
  // The former choice is dropped on each show, so a cancelled dialog leaves these fields empty.
  Exporter.clear();
  ExportExt.clear();
  ExportDesc.clear();
  ListView1->clear();
  hints_.clear();
  for (const TExportChoice& c : ExportChoices(whandle_)) {
    auto* item = new QTreeWidgetItem(ListView1, {qs(UpperCase(c.info.ext)), qs(c.info.desc), qs(c.exporter)});
    // The size before the push is the index of the hint added next: the first row gets 0. Pushing
    // first would shift each row to the hint of its neighbour.
    item->setData(0, Qt::UserRole, static_cast<int>(hints_.size()));
    hints_.push_back(c.info.hint);
  }
  // OK right away exports with the first format: a chooser with nothing chosen would close without a word.
  if (QTreeWidgetItem* first = ListView1->topLevelItem(0)) {
    // This fires currentItemChanged, which shows the hint of the first format, so hints_ has to be
    // filled by now.
    ListView1->setCurrentItem(first);
    first->setSelected(true);
  } else {
    // A new data folder has no export script: the user learns where the formats come from.
    HTMLViewer1->setPlainText(tr_(
        "No export format is installed yet. The add-ons that the Configuration Wizard (Tools menu) offers "
        "on its last page bring the export formats; the Plugin Manager (Plugins menu) installs more."));
  }
  okButton_->setEnabled(ListView1->topLevelItemCount() > 0);
  ListView1->setFocus();
}

void TExportForm::SetResult() {
  QTreeWidgetItem* item = ListView1->currentItem();
  // A row can stay current after Ctrl+click has deselected it; that counts as no choice.
  if (!item || !item->isSelected()) {
    reject();
    return;
  }
  Exporter = ss(item->text(2));
  // The list shows the extension in capitals, so "GPX" turns back into "gpx" here.
  ExportExt = ss(item->text(0).toLower());
  ExportDesc = ss(item->text(1));
  accept();
}

// The extension comes without its dot, which is added here: "Track" and "GPX" give "Track
// (*.gpx)".
QString ExportSaveFilter(const std::string& desc, const std::string& ext) {
  const QString e = qs(ext).toLower();
  return qs(desc) + QStringLiteral(" (*.") + e + QStringLiteral(")");
}

}  // namespace hx
