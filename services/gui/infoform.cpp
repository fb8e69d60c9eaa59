/*
 * Shows the counters of an import in a window of fixed size. The constructor builds the value
 * labels with "0" and registers each in labels_; every show runs fill(), which looks them up
 * through countLabel() and writes the current numbers. The statistics are held by reference and
 * must outlive the window. The closing buttons end it with different result codes, which the
 * function installed by RegisterInfoForm returns to its caller.
 */
#include "services/gui/infoform.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/configrec.h"
#include "core/base/importlist.h"
#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace hx {

TInfoForm::TInfoForm(TInfoStats& stats, IImportList* list, QWidget* parent)
    : QDialog(parent), stats_(stats), list_(list) {
  setWindowTitle(tr_("Import Result"));
  setFixedSize(582, 407);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(13);
  setFont(f);

  auto* grid = new QGridLayout;
  // Builds one titled box of caption and value rows, places it in the grid and registers its value
  // labels. The row and column are cells of the outer grid.
  auto group = [&](const char* title, std::initializer_list<const char*> captions, int row, int col) {
    auto* box = new QGroupBox(tr_(title));
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    auto* g = new QGridLayout(box);
    int r = 0;
    for (const char* c : captions) {
      auto* caption = new QLabel(tr_(c));
      auto* value = new QLabel(QStringLiteral("0"));
      caption->setFont(font());
      value->setFont(font());
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      g->addWidget(caption, r, 0);
      g->addWidget(value, r, 1);
      // The key joins the translated group and caption, because a caption such as "Added:" occurs
      // in several groups. A lookup has to translate both parts in the same way or it finds
      // nothing.
      labels_.append({tr_(title) + QLatin1Char('|') + tr_(c), value});
      ++r;
    }
    grid->addWidget(box, row, col);
  };
  group("Imported Points", {"Added:", "Updated:"}, 0, 0);
  group("Additional Waypoints", {"Added:", "Updated:"}, 0, 1);
  group("Point Listings", {"Added:", "Updated:", "Not modified:"}, 1, 0);
  group("Cache Logs", {"Added:", "Updated:", "Not modified:", "Deleted:"}, 1, 1);
  group("Others", {"Added:", "Updated:"}, 2, 0);
  group("Overall statistics", {"Total duration:", "Import duration:", "Count of files:", "Records per sec.:"},
        0, 2);
  group("Geocaching Live", {"Left Full:", "Left Lite:"}, 2, 1);

  auto* warnings = new QGroupBox(tr_("Warnings"));
  auto* wl = new QVBoxLayout(warnings);
  ListBox1 = new QListWidget;
  DetailsButton = new QPushButton(tr_("Details..."));
  wl->addWidget(ListBox1);
  wl->addWidget(DetailsButton);
  // Starts in row 1, column 2 and spans two rows, which fills the space below the overall
  // statistics.
  grid->addWidget(warnings, 1, 2, 2, 1);

  OkButton = new QPushButton(tr_("&OK"));
  OkButton->setDefault(true);
  ViewButton = new QPushButton(tr_("&View"));
  ViewAddedButton = new QPushButton(tr_("View &Added"));
  CleanListButton = new QPushButton(tr_("Clean List"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CleanListButton);
  buttons->addStretch();
  buttons->addWidget(ViewAddedButton);
  buttons->addWidget(ViewButton);
  buttons->addWidget(OkButton);

  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });
  // done() closes the window and makes exec() return the given code: 12 here for all imported
  // points, 6 for the added ones.
  connect(ViewButton, &QPushButton::clicked, this, [this] { done(kViewAll); });
  connect(ViewAddedButton, &QPushButton::clicked, this, [this] { done(kViewAdded); });
  // Empties the list but leaves the window open, and the numbers shown stay as they are.
  connect(CleanListButton, &QPushButton::clicked, this, [this] {
    if (list_)
      list_->Clear();
  });
  connect(DetailsButton, &QPushButton::clicked, this,
          [this] { ShowHTMLMessage(_("Import Details"), stats_.DetailsHtml()); });
}

QLabel* TInfoForm::countLabel(const QString& group, const QString& caption) const {
  for (const auto& [key, label] : labels_)
    if (key == group + QLatin1Char('|') + caption)
      return label;
  return nullptr;
}

void TInfoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Draws attention to the main window in the task bar, but only if the user is working elsewhere
  // when the import ends.
  if (parentWidget() && !isActiveWindow())
    QApplication::alert(parentWidget());
  if (ConfigRec().beep)
    QApplication::beep();
  fill();
}

// The totals include the added and the unmodified records, so the updated ones are what remains:
// 50 logs with 20 added and 25 not modified show 5 updated.
void TInfoForm::fill() {
  const TInfoStats& s = stats_;
  // One time stamp serves both durations and the rate, so the three values belong to the same
  // moment.
  int64_t now = InfoTick();
  // A label that isn't found is skipped without an error and keeps its old text.
  auto set = [&](const char* group, const char* caption, int64_t value) {
    if (QLabel* l = countLabel(tr_(group), tr_(caption)))
      l->setText(QString::number(value));
  };
  auto setText = [&](const char* group, const char* caption, const std::string& value) {
    if (QLabel* l = countLabel(tr_(group), tr_(caption)))
      l->setText(QString::fromStdString(value));
  };
  set("Imported Points", "Added:", s.gccountadd);
  set("Imported Points", "Updated:", s.gccount - s.gccountadd);
  set("Additional Waypoints", "Added:", s.wpcountadd);
  set("Additional Waypoints", "Updated:", s.wpcount - s.wpcountadd);
  set("Point Listings", "Added:", s.listcountadd);
  set("Point Listings", "Updated:", s.listcount - s.listcountadd - s.listcountign);
  set("Point Listings", "Not modified:", s.listcountign);
  set("Cache Logs", "Added:", s.logcountadd);
  set("Cache Logs", "Updated:", s.logcount - s.logcountadd - s.logcountign);
  set("Cache Logs", "Not modified:", s.logcountign);
  set("Cache Logs", "Deleted:", s.logcountdel);
  set("Others", "Added:", s.othercountadd);
  set("Others", "Updated:", s.othercount - s.othercountadd);
  setText("Overall statistics", "Total duration:", TInfoStats::DurationText(s.TotalMs(now)));
  setText("Overall statistics", "Import duration:", TInfoStats::DurationText(s.ImportMs(now)));
  set("Overall statistics", "Count of files:", s.FileCount);
  set("Overall statistics", "Records per sec.:", s.RecordsPerSec(now));
  set("Geocaching Live", "Left Full:", ConfigRec().gcliveLeft);
  set("Geocaching Live", "Left Lite:", ConfigRec().gcliveLiteLeft);

  // fill() runs on each show, so without this the lines would pile up.
  ListBox1->clear();
  for (const std::string& line : s.FileList) {
    // A leading "#" marks a warning: "#Bad file" is listed as "Bad file" in white on red. The test
    // for an empty line has to come before the access to its first character.
    bool warning = !line.empty() && line[0] == '#';
    auto* item = new QListWidgetItem(QString::fromStdString(warning ? line.substr(1) : line));
    if (warning) {
      item->setBackground(Qt::red);
      item->setForeground(Qt::white);
    }
    ListBox1->addItem(item);
  }
  ViewButton->setEnabled(!s.StatList.empty());
  ViewAddedButton->setEnabled(!s.StatListNew.empty());
}

void RegisterInfoForm(QWidget* owner, IImportList* list) {
  // The function keeps both raw pointers, so owner and list must live as long as it can be called.
  // InfoForm() is evaluated at each call, and each call builds a new window.
  InfoDialogShower() = [owner, list] {
    TInfoForm form(InfoForm(), list, owner);
    return form.exec();
  };
}

}  // namespace hx
