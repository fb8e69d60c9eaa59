/*
 * Two modal dialogs that ask for a search text and hand it back as a string, empty when nothing
 * was accepted. TSearchForm adds an exclusive group of kind buttons, and the checked one is the
 * form's record of the kind; a click, SetKind or FindBox runs UpdateButtons, which fits the prompt
 * and the extra controls to it. Both dialogs build their box with historyBox and pass an accepted
 * text through acceptText, with a history vector of their own. Kind and AlsoWaypoints can still be
 * read after FindBox has returned.
 */
#include "app/gui/points/searchforms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/coord/gpscoord.h"
#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "gui/dialogutil.h"
#include "gui/guiutil.h"
#include "model/geofilter.h"

namespace hx {
namespace {

QComboBox* historyBox() {
  auto* box = new QComboBox;
  box->setObjectName(QStringLiteral("ComboBox1"));
  box->setEditable(true);
  // Keeps Qt from adding a typed line on Enter, so the list holds just what acceptText puts there
  // from the history.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumWidth(260);
  return box;
}

// The accepted text, trimmed, into the history and the box's list.
std::string acceptText(QComboBox* box, std::vector<std::string>& history) {
  const std::string text = Trim(ss(box->currentText()));
  if (text.empty())
    return text;
  AddSearchHistory(history, text);
  box->clear();
  for (const std::string& h : history)
    box->addItem(qs(h));
  // clear() has wiped the edit line, and the first item added to an empty box becomes the current
  // one, so the accepted text is put back last.
  box->setEditText(qs(text));
  return text;
}

struct KindButton {
  TSearchKind kind;
  const char* name;
  const char* caption;
  const char* prompt;
};
const KindButton kKinds[] = {
    {TSearchKind::ID, "IDButton", "Point ID", "Enter Point ID:"},
    {TSearchKind::Name, "NameButton", "Name", "Enter Point mame:"},
    {TSearchKind::Author, "AuthorButton", "Author", "Enter Author name:"},
    {TSearchKind::Listing, "ListingButton", "Listing", "Enter phrase inside listing:"},
    {TSearchKind::LogWriter, "LogwriterButton", "Log writer", "Enter log writer's name:"},
    {TSearchKind::LogText, "LogTextButton", "Log text", "Enter phrase inside log:"},
    {TSearchKind::Coordinates, "CoordButton", "Coordinates", "Enter coordinates or pick one:"},
};

}  // namespace

TSearchForm::TSearchForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SearchForm"));
  RememberSize(this);
  setWindowTitle(tr_("Search database"));
  auto* top = new QVBoxLayout(this);
  auto* where = new QGroupBox(tr_("Where to search?"));
  auto* grid = new QGridLayout(where);
  kinds_ = new QButtonGroup(this);
  kinds_->setExclusive(true);
  int i = 0;
  for (const KindButton& k : kKinds) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(k.name));
    b->setText(tr_(k.caption));
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The id is the enum value, so Kind can cast checkedId() straight back and SetKind can look
    // the button up by its kind.
    kinds_->addButton(b, static_cast<int>(k.kind));
    // Four buttons to a row in table order: Coordinates, index 6, lands in row 1, column 2.
    grid->addWidget(b, i / 4, i % 4);
    ++i;
  }
  kinds_->button(static_cast<int>(TSearchKind::Name))->setChecked(true);
  connect(kinds_, &QButtonGroup::idClicked, this, [this] { UpdateButtons(); });
  top->addWidget(where);
  Label3 = new QLabel;
  Label3->setObjectName(QStringLiteral("Label3"));
  top->addWidget(Label3);
  auto* row = new QHBoxLayout;
  ComboBox1 = historyBox();
  ComboBox1->lineEdit()->installEventFilter(this);
  PickCoordButton = new QToolButton;
  PickCoordButton->setObjectName(QStringLiteral("PickCoordButton"));
  PickCoordButton->setText(QStringLiteral("..."));
  connect(PickCoordButton, &QToolButton::clicked, this, [this] { PickCoordButtonClick(); });
  row->addWidget(ComboBox1, 1);
  row->addWidget(PickCoordButton);
  top->addLayout(row);
  SearchWpt = new QCheckBox(tr_("Also search waypoints"));
  SearchWpt->setObjectName(QStringLiteral("SearchWpt"));
  top->addWidget(SearchWpt);
  top->addWidget(new QLabel(tr_("Search is not dependent on the accents.")));
  top->addWidget(OkCancelButtons(this));
  UpdateButtons();
}

TSearchKind TSearchForm::Kind() const {
  return static_cast<TSearchKind>(kinds_->checkedId());
}

// setChecked does not emit idClicked, so the prompt and the extra controls are refreshed here by
// hand.
void TSearchForm::SetKind(TSearchKind kind) {
  kinds_->button(static_cast<int>(kind))->setChecked(true);
  UpdateButtons();
}

// The tick stays in the box while another kind disables it, so isChecked() alone would still say
// yes for a search by author.
bool TSearchForm::AlsoWaypoints() const {
  return SearchWpt->isEnabled() && SearchWpt->isChecked();
}

void TSearchForm::UpdateButtons() {
  PickCoordButton->hide();
  SearchWpt->setEnabled(false);
  const TSearchKind kind = Kind();
  for (const KindButton& k : kKinds)
    if (k.kind == kind)
      Label3->setText(tr_(k.prompt));
  if (kind == TSearchKind::Name || kind == TSearchKind::Coordinates)
    SearchWpt->setEnabled(true);
  if (kind == TSearchKind::Coordinates)
    PickCoordButton->show();
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & Qt::ControlModifier) {
      // The value -1 stands for none of the three keys; such a key goes on to QDialog's own
      // filter.
      const TSearchKind kind = key->key() == Qt::Key_F   ? TSearchKind::Name
                               : key->key() == Qt::Key_G ? TSearchKind::ID
                               : key->key() == Qt::Key_H ? TSearchKind::Author
                                                         : TSearchKind(-1);
      if (kind != TSearchKind(-1)) {
        SetKind(kind);
        // The key counts as handled, so the edit line does not act on it as well.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSearchForm::PickCoordButtonClick() {
  long double lx = 0, ly = 0;
  double x = 0, y = 0;
  // The picker starts at the coordinates already typed, or at the main reference point when the
  // text does not parse. The text changes when CoordDialog returns true.
  if (ParseWgsStr(ss(ComboBox1->currentText()), lx, ly)) {
    x = static_cast<double>(lx);
    y = static_cast<double>(ly);
  } else {
    x = static_cast<double>(MainRefPoint().refx);
    y = static_cast<double>(MainRefPoint().refy);
  }
  if (MainWindow().CoordDialog(_("Enter coordinates or pick one:"), "", 1, x, y))
    ComboBox1->setEditText(qs(FormatCoordNum(x, y)));
}

std::string TSearchForm::FindBox() {
  UpdateButtons();
  ComboBox1->setEditText(QString());
  ComboBox1->setFocus();
  // The unattended test comes first, so exec() does not run when it holds. A cancelled dialog and
  // an accepted blank text look the same to the caller.
  if (NotShownUnattended(ss(windowTitle())) || exec() != QDialog::Accepted)
    return {};
  return acceptText(ComboBox1, history_);
}

TFindTextForm::TFindTextForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FindTextForm"));
  setWindowTitle(tr_("Find text"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(BoldLabel(tr_("Find text")));
  top->addWidget(new QLabel(tr_("Enter text to find:")));
  ComboBox1 = historyBox();
  top->addWidget(ComboBox1);
  top->addWidget(OkCancelButtons(this));
}

// Unlike TSearchForm::FindBox, this leaves the previous text in the box, so a search can be
// repeated with OK.
std::string TFindTextForm::FindBox() {
  ComboBox1->setFocus();
  if (NotShownUnattended(ss(windowTitle())) || exec() != QDialog::Accepted)
    return {};
  return acceptText(ComboBox1, history_);
}

}  // namespace hx
