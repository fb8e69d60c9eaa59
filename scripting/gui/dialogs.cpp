/*
 * Gives scripts the common dialogs (open, save, colour, font, printing, find and replace) and the
 * message and input boxes, all built on Qt. Execute of a modal dialog such as TOpenDialog fills a
 * Qt dialog on the stack from the object's properties, shows it through TCommonDialog::run and
 * takes the results over once it is accepted. TFindDialog instead keeps one modeless window whose
 * signals write straight into findText_ and options_, so its Execute returns at once. Message
 * boxes are ordinary TForm objects laid out here in pixels. The registration functions at the end
 * declare the names and types to the script compiler and bind them to the C++ members; both sides
 * must agree on names and on the order of the enumerations.
 */
#include "scripting/gui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "gui/modalwindows.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/nothing.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

namespace {

// Looks the text up at each call, so tables such as kButtons can hold the untranslated captions as
// constants. The translation is read as UTF-8.
QString tr(const char* text) {
  return QString::fromStdString(_(text));
}

// An unattended run answers at once, as its message boxes do: the text on standard error, the cautious
// answer.
bool answersUnattended(const QString& what) {
  // In an attended run nothing is printed and the caller goes on to open its dialog; with true the
  // caller must answer without opening one.
  if (!UnattendedRun())
    return false;
  std::fprintf(stderr, "%s\n", what.toLocal8Bit().constData());
  return true;
}

// "Text files|*.txt;*.log|All|*.*" as Qt's name filters.
QStringList nameFilters(const std::u16string& filter) {
  // Captions and masks alternate, so the loop takes two parts at a time: the example above gives
  // "Text files (*.txt *.log)" and "All (*.*)". A caption at the end without a mask is dropped,
  // and an empty filter gives an empty list, which Execute takes as no filters at all.
  QStringList parts = toQ(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
    out << parts[i] + " (" + masks + ")";
  }
  return out;
}

}  // namespace

// ---- common

void TCommonDialog::guarded(QDialog& d, const std::function<void()>& f) {
  // Script handlers run here inside Qt's signal delivery, and an exception must not unwind through
  // Qt's event loop. It is parked in error_ and the dialog rejected, so that exec() returns and
  // run() can raise the error where the script called Execute.
  try {
    f();
  } catch (...) {
    // Only the first error is kept: a handler that fails again while the dialog is closing must
    // not hide the cause.
    if (!error_)
      error_ = std::current_exception();
    d.reject();
  }
}

// Shared course of the modal dialogs: OnShow, the modal loop, then OnClose, which fires after a
// cancel as well as after an acceptance. An unattended run counts as cancelled and fires neither
// event. The caller has its dialog fully set up before the call and reads the results only on
// true.
bool TCommonDialog::run(QDialog& d) {
  if (answersUnattended(d.windowTitle() + QStringLiteral(": cancelled (unattended run)")))
    return false;
  error_ = nullptr;
  // Fired outside guarded(): no event loop of this dialog is running yet, so an exception from the
  // handler goes directly to the caller and the dialog never opens.
  OnShow.fire(this);
  // Has to come before exec(), which does not return until the dialog is closed.
  ModalWindows().Showing(d);
  const bool ok = d.exec() == QDialog::Accepted;
  // An error parked by guarded() takes precedence over the answer: it is raised here and OnClose
  // is not fired. error_ is emptied first, so the object does not hold on to the exception.
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
  OnClose.fire(this);
  return ok;
}

// ---- open and save

TOpenDialog::TOpenDialog(pse::TComponent* owner)
    : TCommonDialog(owner),
      files_(std::make_unique<pse::TStringList>()),
      history_(std::make_unique<pse::TStringList>()) {}
// The body runs before the unique_ptr members free their lists, so the pointers passed on here
// still refer to living objects.
TOpenDialog::~TOpenDialog() {
  pse::objectDestroyed(files_.get());
  pse::objectDestroyed(history_.get());
}

// The contents go into the dialog's own list; the caller's pointer is not kept, and history_ stays
// the same object for the dialog's whole life.
void TOpenDialog::SetHistoryList(pse::TStrings* v) {
  history_->Assign(v);
}

// Serves both opening and saving, told apart by save_. Options is a script set: the option at
// position n of TOpenOption is bit n, hence the tests with 1 << of... throughout.
bool TOpenDialog::Execute() {
  QFileDialog d(nullptr, toQ(Title));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // When opening, multiple selection is tested first and implies existing files, whether or not
  // ofFileMustExist is set. With neither option the user may type the name of a file that does not
  // exist yet.
  if (save_)
    d.setFileMode(QFileDialog::AnyFile);
  else if (Options & (1 << ofAllowMultiSelect))
    d.setFileMode(QFileDialog::ExistingFiles);
  else
    d.setFileMode((Options & (1 << ofFileMustExist)) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Qt asks before overwriting unless told otherwise, whereas the script's option asks for the
  // question, so the test is inverted.
  if (save_ && !(Options & (1 << ofOverwritePrompt)))
    d.setOption(QFileDialog::DontConfirmOverwrite);
  if (!InitialDir.empty())
    d.setDirectory(toQ(InitialDir));
  if (!DefaultExt.empty())
    d.setDefaultSuffix(toQ(DefaultExt));
  const QStringList filters = nameFilters(Filter);
  if (!filters.isEmpty()) {
    d.setNameFilters(filters);
    // FilterIndex counts from 1, Qt's list from 0, and values outside the list go to its nearest
    // end: with two filters, 0 and 1 both select the first, 2 and 7 both the second. The clamp
    // needs a list that is not empty, which the test above ensures.
    d.selectNameFilter(filters.value(std::clamp<qsizetype>(FilterIndex - 1, 0, filters.size() - 1)));
  }
  if (!FileName.empty())
    d.selectFile(toQ(FileName));
  // The signals are connected only after folder, filter and name have been set, so that this
  // preparation calls no script handler. The handlers run under guarded() because exec() is on the
  // stack below them.
  QObject::connect(&d, &QFileDialog::directoryEntered, &d,
                   [&] { guarded(d, [&] { OnFolderChange.fire(this); }); });
  QObject::connect(&d, &QFileDialog::currentChanged, &d,
                   [&] { guarded(d, [&] { OnSelectionChange.fire(this); }); });
  QObject::connect(&d, &QFileDialog::filterSelected, &d, [&](const QString& f) {
    guarded(d, [&] {
      // Set before the event fires, so the script's handler already reads the new filter, again
      // counted from 1. This takes effect while the dialog is open and therefore remains even when
      // the user then cancels.
      FilterIndex = static_cast<std::int32_t>(filters.indexOf(f)) + 1;
      OnTypeChange.fire(this);
    });
  });
  // After a cancel Files and FileName keep what the previous Execute left in them.
  if (!run(d))
    return false;
  // The list is refilled rather than replaced, so a Files reference a script already holds stays
  // valid. The names get the platform's separators.
  files_->Clear();
  for (const QString& f : d.selectedFiles())
    files_->Add(fromQ(QDir::toNativeSeparators(f)));
  // With several files chosen, FileName is the first of them; the others are found only in Files.
  FileName = files_->GetCount() > 0 ? files_->Get(0) : std::u16string();
  // Taken again from the dialog at the end; without filters the script's own number is left alone.
  if (!filters.isEmpty())
    FilterIndex = static_cast<std::int32_t>(filters.indexOf(d.selectedNameFilter())) + 1;
  return true;
}

// ---- colour

TColorDialog::TColorDialog(pse::TComponent* owner)
    : TCommonDialog(owner), custom_(std::make_unique<pse::TStringList>()) {}
// As in TOpenDialog, the list still exists while the body runs and is freed afterwards.
TColorDialog::~TColorDialog() {
  pse::objectDestroyed(custom_.get());
}
// Fills the dialog's own list from v; the lines are not checked here but read anew at each
// Execute.
void TColorDialog::SetCustomColors(pse::TStrings* v) {
  custom_->Assign(v);
}

// The custom colours are read from the script's lines on the way in; on acceptance only Color is
// written back.
bool TColorDialog::Execute() {
  QColorDialog d(toQColor(Color));
  d.setOption(QColorDialog::DontUseNativeDialog);
  // Custom colours as "ColorA=BBGGRR" lines (hexadecimal), A to P for the sixteen places.
  for (int i = 0; i < custom_->GetCount(); ++i) {
    const QString line = toQ(custom_->Get(i));
    const qsizetype eq = line.indexOf('=');
    // The "=" must stand at index 6, after the five letters of "Color" and one letter for the
    // place. "ColorA=0000FF" passes, "ColorAB=0000FF" has it at 7 and is skipped, as is a line
    // without "=", where the index is -1.
    if (eq != 6 || !line.startsWith("Color", Qt::CaseInsensitive))
      continue;
    // Upper and lower case both count: "A" or "a" gives 0, "P" gives 15. Another character can
    // give a negative or too large number, which the range test below rejects.
    const int place = line.at(5).toUpper().unicode() - 'A';
    bool ok = false;
    // The digits must all be hexadecimal, otherwise ok is false and the line is passed over.
    // "ColorA=0000FF" gives 255, that is full red, since red is the lowest byte.
    const int value = line.mid(eq + 1).toInt(&ok, 16);
    if (ok && place >= 0 && place < QColorDialog::customCount())
      QColorDialog::setCustomColor(place, toQColor(value));
  }
  if (!run(d))
    return false;
  Color = fromQColor(d.selectedColor());
  return true;
}

// ---- font

TFontDialog::TFontDialog(pse::TComponent* owner) : TCommonDialog(owner), font_(std::make_unique<TFont>()) {}
// Same order as for the lists of the other dialogs: the font is still alive here and is freed
// after the body.
TFontDialog::~TFontDialog() {
  pse::objectDestroyed(font_.get());
}
// Copies into the dialog's own font, so the script's font object is neither kept nor owned; nil
// leaves the present font as it is.
void TFontDialog::SetFont(TFont* f) {
  if (f)
    font_->Assign(f);
}

bool TFontDialog::Execute() {
  QFont initial(toQ(font_->Name()));
  // Qt accepts only point sizes above zero, so a zero or negative Size opens the dialog at 1.
  initial.setPointSize(std::max(1, font_->Size()));
  initial.setBold(font_->Style() & (1 << fsBold));
  initial.setItalic(font_->Style() & (1 << fsItalic));
  initial.setUnderline(font_->Style() & (1 << fsUnderline));
  initial.setStrikeOut(font_->Style() & (1 << fsStrikeOut));
  QFontDialog d(initial);
  d.setOption(QFontDialog::DontUseNativeDialog);
  if (!run(d))
    return false;
  const QFont f = d.selectedFont();
  std::int32_t size = f.pointSize();
  if (MinFontSize > 0 || MaxFontSize > 0)
    size = std::clamp(size, MinFontSize > 0 ? MinFontSize : size, MaxFontSize > 0 ? MaxFontSize : size);
  font_->SetName(fromQ(f.family()));
  font_->SetSize(size);
  // The style is rebuilt completely from the four flags rather than merged with the former one, so
  // a flag the user switched off really disappears.
  font_->SetStyle((f.bold() ? 1 << fsBold : 0) | (f.italic() ? 1 << fsItalic : 0) |
                  (f.underline() ? 1 << fsUnderline : 0) | (f.strikeOut() ? 1 << fsStrikeOut : 0));
  return true;
}

// ---- printing

bool TPrinterSetupDialog::Execute() {
  // Declared before the dialog, which works on it through a pointer, so that it is destroyed after
  // the dialog.
  QPrinter printer;
  QPageSetupDialog d(&printer);
  return run(d);
}

// The settings travel through a QPrinter that lives only for this call: the properties are written
// to it, the dialog changes it, and the accepted values are read back. Nothing is printed here.
bool TPrintDialog::Execute() {
  QPrinter printer;
  QPrintDialog d(&printer);
  // A MaxPage of 0 means the script set no bounds, and the dialog keeps Qt's own; FromPage and
  // ToPage are treated the same way when both are 0.
  if (MaxPage > 0)
    d.setMinMax(MinPage, MaxPage);
  if (FromPage > 0 || ToPage > 0)
    printer.setFromTo(FromPage, ToPage);
  // At least one copy is preselected, even when the script left Copies at 0 or made it negative.
  printer.setCopyCount(std::max(1, Copies));
  printer.setCollateCopies(Collate);
  // The shift counts are the positions in TPrintDialogOption as registered below, where poPageNums
  // is 1, poSelection 2 and poDisablePrintToFile 5; moving a name there would make these tests
  // read another option. The first is inverted because the script's option forbids what Qt's
  // permits.
  d.setOption(QAbstractPrintDialog::PrintToFile, !(Options & (1 << 5)));  // poDisablePrintToFile
  d.setOption(QAbstractPrintDialog::PrintPageRange, Options & (1 << 1));  // poPageNums
  d.setOption(QAbstractPrintDialog::PrintSelection, Options & (1 << 2));  // poSelection
  if (!run(d))
    return false;
  Copies = printer.copyCount();
  Collate = printer.collateCopies();
  // No flag is read for this: an output file name on the printer is what shows that the user chose
  // to print to a file.
  PrintToFile = !printer.outputFileName().isEmpty();
  FromPage = printer.fromPage();
  ToPage = printer.toPage();
  // The numbers follow TPrintRange as registered: 0 prAllPages, 1 prSelection, 2 prPageNums. Any
  // other range Qt reports counts as all pages.
  PrintRange = printer.printRange() == QPrinter::Selection   ? 1
               : printer.printRange() == QPrinter::PageRange ? 2
                                                             : 0;
  return true;
}

// ---- find and replace

TFindDialog::TFindDialog(pse::TComponent* owner) : TCommonDialog(owner) {}
// The window has no parent that would delete it, and its signal handlers hold a pointer to this
// object, so it must not outlive it. If Execute was never called the pointer is null and the
// delete does nothing.
TFindDialog::~TFindDialog() {
  delete dialog_.data();
}

// Used by build() when the window is first made; the window then keeps that title.
std::u16string TFindDialog::title() const {
  return fromQ(tr("Find"));
}
std::u16string TReplaceDialog::title() const {
  return fromQ(tr("Replace"));
}

// Makes the window once, on the first Execute, without showing it. The object names given here are
// the keys by which Execute, SetFindText and SetOptions find the widgets again; they use the
// result of findChild without a null test, so a name must be changed in both places.
void TFindDialog::build() {
  auto* d = new QDialog;
  d->setWindowTitle(toQ(title()));
  auto* edit = new QLineEdit(d);
  edit->setObjectName("FindText");
  edit->setText(toQ(findText_));
  auto* whole = new QCheckBox(tr("Match &whole word only"), d);
  whole->setObjectName("WholeWord");
  auto* matchCase = new QCheckBox(tr("Match &case"), d);
  matchCase->setObjectName("MatchCase");
  // Radio buttons with the same parent exclude each other: clicking Up unchecks Down. So only Down
  // needs a name and a connection to carry the direction.
  auto* up = new QRadioButton(tr("&Up"), d);
  auto* down = new QRadioButton(tr("&Down"), d);
  down->setObjectName("Down");
  auto* next = new QPushButton(tr("&Find Next"), d);
  next->setObjectName("FindNext");
  next->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), d);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Fi&nd what:"), d));
  row->addWidget(edit);
  auto* dir = new QHBoxLayout;
  dir->addWidget(up);
  dir->addWidget(down);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(next);
  buttons->addWidget(cancel);
  auto* all = new QVBoxLayout(d);
  all->addLayout(row);
  all->addWidget(whole);
  all->addWidget(matchCase);
  all->addLayout(dir);
  all->addLayout(buttons);
  // Typing updates the property at once, so FindText is current whenever the script reads it, not
  // just after Find Next.
  QObject::connect(edit, &QLineEdit::textChanged, d, [this](const QString& t) { findText_ = fromQ(t); });
  // Switches one bit and leaves the others: with bit 5, on turns 1 into 33 and off turns 33 back
  // into 1. The connections below hold copies of this lambda, as they outlive build(); it captures
  // the object's pointer, not the local variables.
  auto option = [this](int bit, bool on) { options_ = on ? options_ | (1 << bit) : options_ & ~(1 << bit); };
  QObject::connect(whole, &QCheckBox::toggled, d, [option](bool on) { option(frWholeWord, on); });
  QObject::connect(matchCase, &QCheckBox::toggled, d, [option](bool on) { option(frMatchCase, on); });
  QObject::connect(down, &QRadioButton::toggled, d, [option](bool on) { option(frDown, on); });
  QObject::connect(next, &QPushButton::clicked, d, [this, option] {
    // Set before the event, so that the script's OnFind handler finds frFindNext in Options.
    option(frFindNext, true);
    // No script waits on this modeless window: the error ends the modal loops of the script's forms and is
    // raised where the script waits.
    fromQt([this] { OnFind.fire(this); });
  });
  // The window is hidden, not deleted, and the next Execute shows the same one again.
  QObject::connect(cancel, &QPushButton::clicked, d, [this] { CloseDialog(); });
  dialog_ = d;
}

// Does not wait for the user: true means only that the window was shown, and the searches arrive
// later through OnFind. Calling it again while the window is open refreshes the widgets and shows
// the same window.
bool TFindDialog::Execute() {
  if (!dialog_)
    build();
  // Properties may have been set before there was a window, when the setters could only store
  // them. Passing the stored options through the setter brings the check boxes into line.
  SetOptions(options_);
  dialog_->findChild<QLineEdit*>("FindText")->setText(toQ(findText_));
  // With both coordinates negative the window is not moved, and its place is left to Qt and the
  // desktop.
  if (left_ >= 0 || top_ >= 0)
    dialog_->move(left_, top_);
  OnShow.fire(this);
  dialog_->show();
  ModalWindows().Showing(*dialog_);
  return true;
}

// The visibility test makes OnClose fire once per closing: a call before the first Execute, or a
// second call in a row, does nothing.
void TFindDialog::CloseDialog() {
  if (dialog_ && dialog_->isVisible()) {
    dialog_->hide();
    OnClose.fire(this);
  }
}

// Stored in any case, so that a value set before the window exists is applied by Execute. An
// existing window moves at once and keeps its actual vertical position, which top_ need not match
// once the user has dragged it.
void TFindDialog::SetLeft(std::int32_t v) {
  left_ = v;
  if (dialog_)
    dialog_->move(left_, dialog_->y());
}
void TFindDialog::SetTop(std::int32_t v) {
  top_ = v;
  if (dialog_)
    dialog_->move(dialog_->x(), top_);
}
void TFindDialog::SetPosition(TPoint p) {
  left_ = p.X;
  top_ = p.Y;
  if (dialog_)
    dialog_->move(left_, top_);
}
std::u16string TFindDialog::FindText() const {
  return findText_;
}
// With a window open, setText sends textChanged, whose handler writes the same text back into
// findText_; that ends there, since the handler does not touch the widget.
void TFindDialog::SetFindText(const std::u16string& v) {
  findText_ = v;
  if (dialog_)
    dialog_->findChild<QLineEdit*>("FindText")->setText(toQ(v));
}
std::int32_t TFindDialog::Options() const {
  return options_;
}
// Brings the window into line with the script's set. v is a copy, which matters because Execute
// passes options_ itself and the handlers triggered by setChecked write to options_ along the way.
void TFindDialog::SetOptions(std::int32_t v) {
  options_ = v;
  if (!dialog_)
    return;
  dialog_->findChild<QCheckBox*>("WholeWord")->setChecked(v & (1 << frWholeWord));
  // The set names what is to be hidden or disabled, Qt wants visible and enabled, hence the
  // negations here and below.
  dialog_->findChild<QCheckBox*>("WholeWord")->setVisible(!(v & (1 << frHideWholeWord)));
  dialog_->findChild<QCheckBox*>("WholeWord")->setEnabled(!(v & (1 << frDisableWholeWord)));
  dialog_->findChild<QCheckBox*>("MatchCase")->setChecked(v & (1 << frMatchCase));
  dialog_->findChild<QCheckBox*>("MatchCase")->setVisible(!(v & (1 << frHideMatchCase)));
  dialog_->findChild<QCheckBox*>("MatchCase")->setEnabled(!(v & (1 << frDisableMatchCase)));
  dialog_->findChild<QRadioButton*>("Down")->setChecked(v & (1 << frDown));
  // The toggled handlers may have changed bits in the meantime; storing v again makes the property
  // exactly what was asked for.
  options_ = v;
}

// ---- message and input boxes

namespace {

// One button a message box can offer: name becomes the component name of the TButton, caption is
// translated when used, with "&" marking the shortcut letter, and result is what the box returns
// for it.
struct ButtonInfo {
  const char* name;
  const char* caption;
  std::int32_t result;
};
// Indexed by the mb... values, so the rows must stay in the order of TMsgDlgBtn as registered
// below. A button set of 3, bits 0 and 1, thus stands for Yes and No, with the results 6 and 7.
constexpr ButtonInfo kButtons[] = {
    {"Yes", "&Yes", 6},
    {"No", "&No", 7},
    {"OK", "OK", 1},
    {"Cancel", "Cancel", 2},
    {"Abort", "&Abort", 3},
    {"Retry", "&Retry", 4},
    {"Ignore", "&Ignore", 5},
    {"All", "&All", 8},
    {"NoToAll", "N&o to All", 9},
    {"YesToAll", "Yes to &All", 10},
    {"Help", "&Help", 0},
};

}  // namespace

// Builds the box without showing it and hands it to the caller, who must free it. The layout runs
// from top to bottom: an icon if the type has one, the text beside it, then a centred row of
// buttons; the form's size follows from these.
TForm* CreateMessageDialog(const std::u16string& msg, std::int32_t type, std::int32_t buttons) {
  // Held by a unique_ptr until the end, so that an exception on the way does not leave a
  // half-built form behind.
  auto form = std::make_unique<TForm>(nullptr);
  QWidget& w = form->widget();
  static const char* const titles[] = {"Warning", "Error", "Information", "Confirm"};
  form->SetCaption(type >= 0 && type < 4 ? fromQ(tr(titles[type]))
                                         : fromQ(QApplication::applicationDisplayName()));
  // Runs parallel to titles: both are indexed by type, 0 to 3. Any other type, such as mtCustom
  // with 4, gets the application's name as caption and no icon.
  const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                          QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
  int textLeft = 12;
  if (type >= 0 && type < 4) {
    auto* icon = new QLabel(&w);
    icon->setObjectName("Image");
    icon->setPixmap(QApplication::style()->standardIcon(icons[type]).pixmap(32, 32));
    icon->setGeometry(12, 12, 32, 32);
    // Left margin 12, icon 32 and a gap of 12 make 56; without an icon the text starts at the
    // margin.
    textLeft = 56;
  }
  auto* text = new QLabel(toQ(msg), &w);
  text->setObjectName("Message");
  text->setTextFormat(Qt::PlainText);  // scripts put names and file texts in their messages
  text->setWordWrap(true);
  // Measures the text wrapped at 400 pixels; the height of 10000 is merely room enough for it. The
  // measured size, not the 400, decides the label's and the form's size, so a short message gives
  // a small box.
  const QRect need =
      QFontMetrics(text->font()).boundingRect(QRect(0, 0, 400, 10000), Qt::TextWordWrap, toQ(msg));
  text->setGeometry(textLeft, 12, need.width() + 4, need.height() + 4);

  // The buttons appear in the table's order, as a set has none of its own; bits above mbHelp are
  // ignored.
  const int bw = 75, bh = 25, gap = 8;
  std::vector<const ButtonInfo*> chosen;
  for (int b = 0; b <= mbHelp; ++b)
    if (buttons & (1 << b))
      chosen.push_back(&kButtons[b]);
  // The last button has no gap after it: three buttons need 3 * 83 - 8 = 241.
  const int rowWidth = static_cast<int>(chosen.size()) * (bw + gap) - gap;
  // The widest of text, button row and 200 decides. With an icon, a text 100 wide needs 172 and
  // three buttons 265, so the form becomes 265 wide and the row starts at 12.
  const int width = std::max({textLeft + need.width() + 16, rowWidth + 24, 200});
  // At least 56, so that the buttons clear the icon, which ends at 44, even beside a single line
  // of text.
  const int top = std::max(12 + need.height() + 16, 56);
  // Default: OK when present, else Yes, else Retry; Escape: Cancel, else No, else OK.
  const int def = (buttons & (1 << mbOK)) ? mbOK : (buttons & (1 << mbYes)) ? mbYes : mbRetry;
  int x = (width - rowWidth) / 2;
  for (const ButtonInfo* info : chosen) {
    auto* b = new TButton(form.get());
    b->SetName(pse::utf8ToUtf16(info->name));
    b->SetParent(form.get());
    b->SetCaption(fromQ(tr(info->caption)));
    // Gives the button the number from the table, which is also what MessageDlgPos answers for it
    // in an unattended run.
    b->ModalResult = info->result;
    b->widget().setGeometry(x, top, bw, bh);
    // Compares addresses within the table. If the button picked as default is not offered, for
    // example in a box with No alone, no button is marked as default.
    static_cast<QPushButton&>(b->widget()).setDefault(info == &kButtons[def]);
    // Otherwise Qt would let whichever button has the focus take over as default.
    static_cast<QPushButton&>(b->widget()).setAutoDefault(false);
    x += bw + gap;
  }
  w.resize(width, top + bh + 12);
  // From here on the caller owns the form: MessageDlgPos puts it into a unique_ptr again, and the
  // script routine is registered with the script as owner.
  return form.release();
}

std::int32_t MessageDlgPos(const std::u16string& msg, std::int32_t type, std::int32_t buttons, std::int32_t x,
                           std::int32_t y) {
  // The message goes to standard error and no form is built. Yes and No offered gives 7 for No, OK
  // alone gives 1, Abort with Retry and Ignore gives 3 for Abort, and an empty set gives mrCancel.
  if (answersUnattended(toQ(msg))) {
    // Cancel where offered, else No, else the first button: never Yes on its own.
    for (int b : {mbCancel, mbNo})
      if (buttons & (1 << b))
        return kButtons[b].result;
    for (int b = 0; b <= mbHelp; ++b)
      if (buttons & (1 << b))
        return kButtons[b].result;
    return mrCancel;
  }
  std::unique_ptr<TForm> form(CreateMessageDialog(msg, type, buttons));
  // A negative coordinate means not given, and that axis keeps the form's own position; messageDlg
  // passes -1 for both.
  if (x >= 0 || y >= 0)
    form->widget().move(x >= 0 ? x : form->widget().x(), y >= 0 ? y : form->widget().y());
  ModalWindows().Showing(form->widget());
  // Blocks until the box is closed; the form is freed on return, after its result has been taken.
  return form->ShowModal();
}

// value is both the text offered and the result. It is written only when the user accepts, so
// after a cancel or in an unattended run the script's variable is unchanged.
bool InputQuery(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) {
  if (answersUnattended(toQ(caption) + QStringLiteral(": ") + toQ(prompt)))
    return false;
  QInputDialog d;
  d.setOption(QInputDialog::UseListViewForComboBoxItems);
  d.setWindowTitle(toQ(caption));
  // Has to precede the loop below, which can change only the labels that exist by then.
  d.setLabelText(toQ(prompt));
  // The dialog's label would show a prompt that looks like markup as markup.
  for (QLabel* label : d.findChildren<QLabel*>())
    label->setTextFormat(Qt::PlainText);
  d.setTextValue(toQ(value));
  ModalWindows().Showing(d);
  if (d.exec() != QDialog::Accepted)
    return false;
  value = fromQ(d.textValue());
  return true;
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

// The compiler's side: types, classes, properties and methods by name, without any C++ address. A
// type is added before the declarations that use it and a base class before its descendants;
// RIRegister_Dialogs supplies the matching members under the same names.
void SIRegister_Dialogs(pse::Library& l) {
  l.AddConstantN("MaxCustomColors", "LongInt").SetInt(16);
  l.AddTypeS("THelpContext", "LongInt");
  pse::CompileTimeClass* common = l.AddClassN(l.FindClass("TComponent"), "TCommonDialog");
  common->RegisterProperty("Handle", "HWnd", pse::iptR);
  common->RegisterProperty("Ctl3D", "Boolean", pse::iptRW);
  common->RegisterProperty("HelpContext", "THelpContext", pse::iptRW);
  common->RegisterProperty("OnClose", "TNotifyEvent", pse::iptRW);
  common->RegisterProperty("OnShow", "TNotifyEvent", pse::iptRW);
  // The order of the names is part of the contract: the position in the list is the bit number in
  // the set, which TOpenDialog::Execute tests.
  l.AddTypeS("TOpenOption",
             "( ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, "
             "ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, "
             "ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, "
             "ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing )");
  l.AddTypeS("TOpenOptions", "set of TOpenOption");
  l.AddTypeS("TFileEditStyle", "( fsEdit, fsComboBox )");
  pse::CompileTimeClass* open = l.AddClassN(common, "TOpenDialog");
  open->RegisterMethod("function Execute: Boolean");
  const std::tuple<const char*, const char*, pse::PropAccess> openProps[] = {
      {"FileEditStyle", "TFileEditStyle", pse::iptRW},
      {"Files", "TStrings", pse::iptR},
      {"HistoryList", "TStrings", pse::iptRW},
      {"DefaultExt", "string", pse::iptRW},
      // Not offered: scripts know no type TFileName (they read the names from Files).
      {"FileName", "TFileName", pse::iptRW},
      {"Filter", "string", pse::iptRW},
      {"FilterIndex", "Integer", pse::iptRW},
      {"InitialDir", "string", pse::iptRW},
      {"Options", "TOpenOptions", pse::iptRW},
      {"Title", "string", pse::iptRW},
      {"OnCanClose", "TCloseQueryEvent", pse::iptRW},
      {"OnFolderChange", "TNotifyEvent", pse::iptRW},
      {"OnSelectionChange", "TNotifyEvent", pse::iptRW},
      {"OnTypeChange", "TNotifyEvent", pse::iptRW},
      {"OnIncludeItem", "TIncludeItemEvent", pse::iptRW},
  };
  for (const auto& [name, type, access] : openProps)
    open->RegisterProperty(name, type, access);
  // The properties come from TOpenDialog by inheritance, so only Execute is declared again.
  l.AddClassN(open, "TSaveDialog")->RegisterMethod("function Execute: Boolean");

  l.AddTypeS("TColorDialogOption", "( cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor )");
  l.AddTypeS("TColorDialogOptions", "set of TColorDialogOption");
  pse::CompileTimeClass* colour = l.AddClassN(common, "TColorDialog");
  colour->RegisterMethod("function Execute: Boolean");
  colour->RegisterProperty("Color", "TColor", pse::iptRW);
  colour->RegisterProperty("CustomColors", "TStrings", pse::iptRW);
  colour->RegisterProperty("Options", "TColorDialogOptions", pse::iptRW);

  l.AddTypeS(
      "TFontDialogOption",
      "( fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
      "fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, fdWysiwyg, "
      "fdLimitSize, fdScalableOnly, fdApplyButton )");
  l.AddTypeS("TFontDialogOptions", "set of TFontDialogOption");
  l.AddTypeS("TFontDialogDevice", "( fdScreen, fdPrinter, fdBoth )");
  l.AddTypeS("TFDApplyEvent", "Procedure ( Sender : TObject; Wnd : HWND)");
  pse::CompileTimeClass* font = l.AddClassN(common, "TFontDialog");
  font->RegisterMethod("function Execute: Boolean");
  font->RegisterProperty("Font", "TFont", pse::iptRW);
  font->RegisterProperty("Device", "TFontDialogDevice", pse::iptRW);
  font->RegisterProperty("MinFontSize", "Integer", pse::iptRW);
  font->RegisterProperty("MaxFontSize", "Integer", pse::iptRW);
  font->RegisterProperty("Options", "TFontDialogOptions", pse::iptRW);
  font->RegisterProperty("OnApply", "TFDApplyEvent", pse::iptRW);
  l.AddClassN(common, "TPrinterSetupDialog")->RegisterMethod("function Execute: Boolean");

  // TPrintDialog::Execute writes these as plain numbers 0 to 2, so the order may not change.
  l.AddTypeS("TPrintRange", "( prAllPages, prSelection, prPageNums )");
  // TPrintDialog::Execute tests bits 1, 2 and 5 of this list by number.
  l.AddTypeS("TPrintDialogOption",
             "( poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile )");
  l.AddTypeS("TPrintDialogOptions", "set of TPrintDialogOption");
  pse::CompileTimeClass* print = l.AddClassN(common, "TPrintDialog");
  print->RegisterMethod("function Execute: Boolean");
  const std::pair<const char*, const char*> printProps[] = {
      {"Collate", "Boolean"},     {"Copies", "Integer"},         {"FromPage", "Integer"},
      {"MinPage", "Integer"},     {"MaxPage", "Integer"},        {"Options", "TPrintDialogOptions"},
      {"PrintToFile", "Boolean"}, {"PrintRange", "TPrintRange"}, {"ToPage", "Integer"},
  };
  for (const auto& [name, type] : printProps)
    print->RegisterProperty(name, type, pse::iptRW);

  // As with the open options, the position is the bit: frDown is 0, frMatchCase 5, frWholeWord 11.
  // SetOptions and the handlers made in build() rely on it.
  l.AddTypeS("TFindOption",
             "( frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase, "
             "frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, "
             "frShowHelp )");
  l.AddTypeS("TFindOptions", "set of TFindOption");
  pse::CompileTimeClass* find = l.AddClassN(common, "TFindDialog");
  find->RegisterMethod("function Execute: Boolean");
  find->RegisterMethod("Procedure CloseDialog");
  find->RegisterProperty("Left", "Integer", pse::iptRW);
  find->RegisterProperty("Position", "TPoint", pse::iptRW);
  find->RegisterProperty("Top", "Integer", pse::iptRW);
  find->RegisterProperty("FindText", "string", pse::iptRW);
  find->RegisterProperty("Options", "TFindOptions", pse::iptRW);
  find->RegisterProperty("OnFind", "TNotifyEvent", pse::iptRW);
  l.AddClassN(find, "TReplaceDialog")->RegisterMethod("function Execute: Boolean");

  // The first four positions select caption and icon in CreateMessageDialog; mtCustom, the fifth,
  // lies outside both tables on purpose of having neither.
  l.AddTypeS("TMsgDlgType", "( mtWarning, mtError, mtInformation, mtConfirmation, mtCustom )");
  // Must list the buttons in the same order as kButtons, whose rows are picked by these positions.
  l.AddTypeS(
      "TMsgDlgBtn",
      "( mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp )");
  l.AddTypeS("TMsgDlgButtons", "set of TMsgDlgBtn");
  // Numbers, not button sets: a script writes the set itself.
  l.AddConstantN("mbYesNoCancel", "LongInt").SetInt(3);
  l.AddConstantN("mbOKCancel", "LongInt").SetInt(3);
  l.AddConstantN("mbAbortRetryIgnore", "LongInt").SetInt(7);
}

// The running side: connects the names declared above to C++ fields and methods. Plain fields are
// read and written directly; a property whose change has further effects, such as those of the
// find window, goes through its getter and setter.
void RIRegister_Dialogs(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& common = rt.Add<TCommonDialog, pse::TComponent>("TCommonDialog");
  // The desktop's dialogs have no window handle a script could use.
  common.RegisterPropertyHelper(pse::nothing::AnswerZero, nullptr, "Handle");
  common.RegisterPropertyHelper(pse::fieldReader<&TCommonDialog::Ctl3D>(),
                                pse::fieldWriter<&TCommonDialog::Ctl3D>(), "Ctl3D");
  common.RegisterPropertyHelper(pse::fieldReader<&TCommonDialog::HelpContext>(),
                                pse::fieldWriter<&TCommonDialog::HelpContext>(), "HelpContext");
  bindEvent<&TCommonDialog::OnClose>(common, "OnClose");
  bindEvent<&TCommonDialog::OnShow>(common, "OnShow");
  // Registered once on the base as a virtual method, so a script's call reaches the Execute of the
  // actual dialog; the classes below therefore do not register it again.
  common.RegisterVirtualMethod(pse::method<&TCommonDialog::Execute>(), "Execute");

  pse::RuntimeClass& open = rt.Add<TOpenDialog, TCommonDialog>("TOpenDialog");
  open.RegisterConstructor(createComponent<TOpenDialog>, "Create");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::FileEditStyle>(),
                              pse::fieldWriter<&TOpenDialog::FileEditStyle>(), "FileEditStyle");
  // No writer, in line with the read-only declaration: the list belongs to the dialog, and scripts
  // change its contents at most.
  open.RegisterPropertyHelper(pse::method<&TOpenDialog::Files>(), nullptr, "Files");
  open.RegisterPropertyHelper(pse::method<&TOpenDialog::HistoryList>(),
                              pse::method<&TOpenDialog::SetHistoryList>(), "HistoryList");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::DefaultExt>(),
                              pse::fieldWriter<&TOpenDialog::DefaultExt>(), "DefaultExt");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::Filter>(),
                              pse::fieldWriter<&TOpenDialog::Filter>(), "Filter");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::FilterIndex>(),
                              pse::fieldWriter<&TOpenDialog::FilterIndex>(), "FilterIndex");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::InitialDir>(),
                              pse::fieldWriter<&TOpenDialog::InitialDir>(), "InitialDir");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::Options>(),
                              pse::fieldWriter<&TOpenDialog::Options>(), "Options");
  open.RegisterPropertyHelper(pse::fieldReader<&TOpenDialog::Title>(),
                              pse::fieldWriter<&TOpenDialog::Title>(), "Title");
  bindEvent<&TOpenDialog::OnCanClose>(open, "OnCanClose");
  bindEvent<&TOpenDialog::OnFolderChange>(open, "OnFolderChange");
  bindEvent<&TOpenDialog::OnSelectionChange>(open, "OnSelectionChange");
  bindEvent<&TOpenDialog::OnTypeChange>(open, "OnTypeChange");
  // Only the constructor is new. Everything else is bound through TOpenDialog, whose Execute
  // behaves differently by save_.
  rt.Add<TSaveDialog, TOpenDialog>("TSaveDialog").RegisterConstructor(createComponent<TSaveDialog>, "Create");

  pse::RuntimeClass& colour = rt.Add<TColorDialog, TCommonDialog>("TColorDialog");
  colour.RegisterConstructor(createComponent<TColorDialog>, "Create");
  colour.RegisterPropertyHelper(pse::fieldReader<&TColorDialog::Color>(),
                                pse::fieldWriter<&TColorDialog::Color>(), "Color");
  colour.RegisterPropertyHelper(pse::method<&TColorDialog::CustomColors>(),
                                pse::method<&TColorDialog::SetCustomColors>(), "CustomColors");
  colour.RegisterPropertyHelper(pse::fieldReader<&TColorDialog::Options>(),
                                pse::fieldWriter<&TColorDialog::Options>(), "Options");

  pse::RuntimeClass& font = rt.Add<TFontDialog, TCommonDialog>("TFontDialog");
  font.RegisterConstructor(createComponent<TFontDialog>, "Create");
  font.RegisterPropertyHelper(pse::method<&TFontDialog::Font>(), pse::method<&TFontDialog::SetFont>(),
                              "Font");
  font.RegisterPropertyHelper(pse::fieldReader<&TFontDialog::Device>(),
                              pse::fieldWriter<&TFontDialog::Device>(), "Device");
  font.RegisterPropertyHelper(pse::fieldReader<&TFontDialog::MinFontSize>(),
                              pse::fieldWriter<&TFontDialog::MinFontSize>(), "MinFontSize");
  font.RegisterPropertyHelper(pse::fieldReader<&TFontDialog::MaxFontSize>(),
                              pse::fieldWriter<&TFontDialog::MaxFontSize>(), "MaxFontSize");
  font.RegisterPropertyHelper(pse::fieldReader<&TFontDialog::Options>(),
                              pse::fieldWriter<&TFontDialog::Options>(), "Options");
  bindEvent<&TFontDialog::OnApply>(font, "OnApply");

  rt.Add<TPrinterSetupDialog, TCommonDialog>("TPrinterSetupDialog")
      .RegisterConstructor(createComponent<TPrinterSetupDialog>, "Create");
  pse::RuntimeClass& print = rt.Add<TPrintDialog, TCommonDialog>("TPrintDialog");
  print.RegisterConstructor(createComponent<TPrintDialog>, "Create");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::Collate>(),
                               pse::fieldWriter<&TPrintDialog::Collate>(), "Collate");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::Copies>(),
                               pse::fieldWriter<&TPrintDialog::Copies>(), "Copies");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::FromPage>(),
                               pse::fieldWriter<&TPrintDialog::FromPage>(), "FromPage");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::ToPage>(),
                               pse::fieldWriter<&TPrintDialog::ToPage>(), "ToPage");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::MinPage>(),
                               pse::fieldWriter<&TPrintDialog::MinPage>(), "MinPage");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::MaxPage>(),
                               pse::fieldWriter<&TPrintDialog::MaxPage>(), "MaxPage");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::Options>(),
                               pse::fieldWriter<&TPrintDialog::Options>(), "Options");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::PrintToFile>(),
                               pse::fieldWriter<&TPrintDialog::PrintToFile>(), "PrintToFile");
  print.RegisterPropertyHelper(pse::fieldReader<&TPrintDialog::PrintRange>(),
                               pse::fieldWriter<&TPrintDialog::PrintRange>(), "PrintRange");

  pse::RuntimeClass& find = rt.Add<TFindDialog, TCommonDialog>("TFindDialog");
  find.RegisterConstructor(createComponent<TFindDialog>, "Create");
  find.RegisterMethod(pse::method<&TFindDialog::CloseDialog>(), "CloseDialog");
  // Bound to the setters rather than to fields, so that a change made while the window is open
  // shows in it immediately.
  find.RegisterPropertyHelper(pse::method<&TFindDialog::Left>(), pse::method<&TFindDialog::SetLeft>(),
                              "Left");
  find.RegisterPropertyHelper(pse::method<&TFindDialog::Top>(), pse::method<&TFindDialog::SetTop>(), "Top");
  find.RegisterPropertyHelper(pse::method<&TFindDialog::Position>(), pse::method<&TFindDialog::SetPosition>(),
                              "Position");
  find.RegisterPropertyHelper(pse::method<&TFindDialog::FindText>(), pse::method<&TFindDialog::SetFindText>(),
                              "FindText");
  find.RegisterPropertyHelper(pse::method<&TFindDialog::Options>(), pse::method<&TFindDialog::SetOptions>(),
                              "Options");
  bindEvent<&TFindDialog::OnFind>(find, "OnFind");
  rt.Add<TReplaceDialog, TFindDialog>("TReplaceDialog")
      .RegisterConstructor(createComponent<TReplaceDialog>, "Create");
}

TForm* createMessageDialog(std::u16string msg, std::int32_t type, std::int32_t buttons) {
  return CreateMessageDialog(msg, type, buttons);
}
// The unnamed last parameter is the help context, which scripts must pass but which has no effect.
// The two -1 leave the box where the form places itself.
std::int32_t messageDlg(std::u16string msg, std::int32_t type, std::int32_t buttons, std::int32_t) {
  return MessageDlgPos(msg, type, buttons, -1, -1);
}
std::int32_t messageDlgPos(std::u16string msg, std::int32_t type, std::int32_t buttons, std::int32_t,
                           std::int32_t x, std::int32_t y) {
  return MessageDlgPos(msg, type, buttons, x, y);
}
// Help context and help file are accepted for the sake of the declared signature and not used; the
// box is the same as for messageDlgPos.
std::int32_t messageDlgPosHelp(std::u16string msg, std::int32_t type, std::int32_t buttons, std::int32_t,
                               std::int32_t x, std::int32_t y, std::u16string) {
  return MessageDlgPos(msg, type, buttons, x, y);
}
// The type mtCustom gives the application's name as caption and no icon, with OK as the single
// button.
void showMessagePos(std::u16string msg, std::int32_t x, std::int32_t y) {
  MessageDlgPos(msg, mtCustom, 1 << mbOK, x, y);
}
// The reference stands for the script's var parameter, through which the accepted text gets back
// to the script.
bool inputQuery(std::u16string caption, std::u16string prompt, std::u16string& value) {
  return InputQuery(caption, prompt, value);
}

// Each declaration is text that the script compiler reads, while the call goes to the C++ function
// beside it: number, order and types of the parameters have to be changed on both sides together.
void RIRegister_Dialogs_Routines(pse::Library& l) {
  // CreateMessageDialog gives up its ownership of the form, so the script is registered as the
  // owner of the result.
  l.addRoutine(
      "Function CreateMessageDialog( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons) "
      ": TForm",
      pse::routine<&createMessageDialog, pse::Ownership::Script>());
  l.addRoutine(
      "Function MessageDlg( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; "
      "HelpCtx : Longint) : Integer",
      pse::routine<&messageDlg>());
  l.addRoutine(
      "Function MessageDlgPos( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; "
      "HelpCtx : Longint; X, Y : Integer) : Integer",
      pse::routine<&messageDlgPos>());
  l.addRoutine(
      "Function MessageDlgPosHelp( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; "
      "HelpCtx : Longint; X, Y : Integer; const HelpFileName : string) : Integer",
      pse::routine<&messageDlgPosHelp>());
  l.addRoutine("Procedure ShowMessagePos( const Msg : string; X, Y : Integer)",
               pse::routine<&showMessagePos>());
  l.addRoutine("Function InputQuery( const ACaption, APrompt : string; var Value : string) : Boolean",
               pse::routine<&inputQuery>());
}

}  // namespace

// Built at the first call and shared by all later ones, since the static is initialised once. The
// graphics and forms modules are requested first, as the library is built on top of them.
const pse::Library& ScriptModuleDialogs() {
  static const pse::Library* lib = makeLibrary(
      "DIALOGS", {&ScriptModuleGraphics(), &ScriptModuleForms()},
      [](pse::Library& l) {
        SIRegister_Dialogs(l);
        RIRegister_Dialogs_Routines(l);
      },
      RIRegister_Dialogs);
  return *lib;
}

}  // namespace hx
