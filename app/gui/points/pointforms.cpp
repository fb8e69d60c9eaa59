/*
 * Builds the dialogs for editing a cache, editing a waypoint and setting a found date, and moves
 * values between their boxes and the records. A caller hands values over with Fill, or for the
 * found dialog sets its two date fields and calls SetFoundState, and after OK reads them back with
 * Store, the text getters or Result. The done overrides stand between OK and closing: a refused
 * code, prefix or position leaves the dialog open with the input in place. Dates travel as day
 * counts from one shared day zero, positions through the CoordX and CoordY fields of the
 * coordinate frame.
 */
#include "app/gui/points/pointforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "app/gui/points/coordframe.h"
#include "app/gui/points/qsci.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/dates.h"
#include "gui/dialogsize.h"
#include "gui/dialogutil.h"
#include "gui/guiutil.h"
#include "model/pointedit.h"

namespace hx {
namespace {

// Day 0 of a TDateTime, whose whole part counts days and whose fraction is the time of day. DateOf
// and DateValue must count from the same day, or a date would shift each time a dialog is filled
// and stored.
const QDate kDayZero(1899, 12, 30);

// Hands the same pointer back with its own type, so a widget can be made, named and assigned in
// one expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QsciScintilla* htmlEditor(const char* name) {
  auto* e = named(new QsciScintilla, name);
  // The editor is the lexer's parent, so the lexer is deleted together with it.
  auto* lexer = new QsciLexerHTML(e);
  lexer->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  e->setLexer(lexer);
  e->setWrapMode(QsciScintilla::WrapWord);
  e->setAutoIndent(true);
  e->setIndentationsUseTabs(false);
  e->setUtf8(true);
  return e;
}

std::string text(const QsciScintilla* e) {
  return ss(e->text());
}

// Selects the entry equal to the value; otherwise none, and an editable box keeps the value as free text.
void selectText(QComboBox* box, const std::string& value) {
  // findText gives -1 for a value that is not in the list, and index -1 deselects. A box that is
  // not editable then shows nothing and its currentText is empty.
  box->setCurrentIndex(box->findText(qs(value), Qt::MatchExactly));
  if (box->isEditable())
    box->setEditText(qs(value));
}

void fillItems(QComboBox* box, const std::vector<std::string>& items) {
  // The dialogs are reused, so the entries of the previous record have to go first.
  box->clear();
  for (const std::string& s : items)
    box->addItem(qs(s));
}

std::string stamp(TDateTime value) {
  const TConfigRec& cfg = ConfigRec();
  return FormatDateTime(cfg.dateformat + " " + cfg.timeformat, value);
}

}  // namespace

// The settings' date pattern (Delphi letters) as a date editor's display format, so that every date a user
// reads and types has one form. Only day, month and year letters matter to a date editor.
QString DateEditFormat() {
  const std::string& pattern = ConfigRec().dateformat;
  if (pattern.empty())
    return QString();
  // Letters go straight to out, everything else gathers in literal until the next letter. With
  // "dd.mm.yyyy" the result is dd'.'MM'.'yyyy.
  QString out, literal;
  // Writes the gathered characters as one quoted run. Quoting them one by one would put two
  // apostrophes side by side, which Qt reads as a literal apostrophe.
  const auto flush = [&] {
    if (!literal.isEmpty())
      out += QLatin1Char('\'') + literal + QLatin1Char('\'');
    literal.clear();
  };
  bool quoted = false;
  for (char c : pattern) {
    // Quote marks of the pattern switch quoting on and off and are not copied; flush puts its own
    // around the text. Inside them even d, m and y count as literal text.
    if (c == '"' || c == '\'') {
      quoted = !quoted;
      continue;
    }
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can have for bytes above 127.
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (quoted || (l != 'd' && l != 'm' && l != 'y')) {
      literal += QLatin1Char(c);
    } else {
      flush();
      // In a Qt format a small m means minutes, so the month letter must be a capital M.
      out += QLatin1Char(l == 'm' ? 'M' : l);
    }
  }
  // Text behind the last letter, such as the final point of "d.m.yyyy.", has no later letter to
  // flush it.
  flush();
  return out;
}

QDate DateOf(TDateTime value) {
  // The cast cuts off the time of day: 45000.75 becomes day 45000, which is 2023-03-15. The value
  // 0 gives 1899-12-30.
  return kDayZero.addDays(static_cast<qint64>(value));
}

TDateTime DateValue(const QDate& date) {
  // The result is a whole number, midnight of that day; a time has to be added separately, as
  // TFoundDlg does.
  return static_cast<TDateTime>(kDayZero.daysTo(date));
}

// ---- TEditForm

TEditForm::TEditForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EditForm"));
  RememberSize(this);
  setWindowTitle(tr_("Edit Point"));
  auto* top = new QVBoxLayout(this);
  auto* head = new QFormLayout;
  auto* idRow = new QHBoxLayout;
  Edit5 = named(new QLineEdit, "Edit5");
  QFont bold = Edit5->font();
  bold.setBold(true);
  Edit5->setFont(bold);
  ComboBox3 = named(new QComboBox, "ComboBox3");
  // The position in this list is the stored status number: Fill selects by CacheStatus and Store
  // writes currentIndex, so Active is 0 and Unknown is 3. Reordering the entries would change the
  // meaning of stored records; translating them does not.
  for (const char* s : {"Active", "Disabled", "Archived", "Unknown"})
    ComboBox3->addItem(tr_(s));
  idRow->addWidget(Edit5);
  idRow->addWidget(ComboBox3);
  head->addRow(tr_("ID:"), idRow);
  Edit3 = named(new QLineEdit, "Edit3");
  Edit3->setFont(bold);
  head->addRow(tr_("Name:"), Edit3);
  Edit4 = named(new QLineEdit, "Edit4");
  head->addRow(tr_("Author:"), Edit4);
  top->addLayout(head);

  PageControl = named(new QTabWidget, "PageControl");
  auto* basic = new QWidget;
  auto* basicLayout = new QVBoxLayout(basic);
  auto* props = new QGroupBox(tr_("Properties"));
  auto* propsForm = new QFormLayout(props);
  ComboBox1 = named(new QComboBox, "ComboBox1");
  ComboBox1->setEditable(true);
  ComboBox2 = named(new QComboBox, "ComboBox2");
  ComboBox2->setEditable(true);
  ComboBox6 = named(new QComboBox, "ComboBox6");
  ComboBox7 = named(new QComboBox, "ComboBox7");
  // These texts are stored as they stand and matched exactly by Fill, so they are not translated.
  for (const char* s : {"1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"}) {
    ComboBox6->addItem(QString::fromLatin1(s));
    ComboBox7->addItem(QString::fromLatin1(s));
  }
  propsForm->addRow(tr_("Point Type:"), ComboBox1);
  propsForm->addRow(tr_("Size:"), ComboBox2);
  propsForm->addRow(tr_("Difficulty:"), ComboBox6);
  propsForm->addRow(tr_("Terrain:"), ComboBox7);
  auto* place = new QGroupBox(tr_("Place"));
  auto* placeForm = new QFormLayout(place);
  ComboBox4 = named(new QComboBox, "ComboBox4");
  ComboBox4->setEditable(true);
  ComboBox5 = named(new QComboBox, "ComboBox5");
  ComboBox5->setEditable(true);
  placeForm->addRow(tr_("Country:"), ComboBox4);
  placeForm->addRow(tr_("Country State:"), ComboBox5);
  auto* dates = new QGroupBox(tr_("Dates"));
  auto* datesForm = new QFormLayout(dates);
  DateTimePicker1 = named(new QDateEdit, "DateTimePicker1");
  DateTimePicker1->setCalendarPopup(true);
  Label12 = named(new QLabel, "Label12");
  Label14 = named(new QLabel, "Label14");
  datesForm->addRow(tr_("Published date:"), DateTimePicker1);
  datesForm->addRow(tr_("Last update:"), Label12);
  datesForm->addRow(tr_("Listing last update:"), Label14);
  basicLayout->addWidget(props);
  basicLayout->addWidget(place);
  basicLayout->addWidget(dates);
  PageControl->addTab(basic, tr_("Basic information"));
  CoordFrame1 = new TCoordFrame;
  PageControl->addTab(CoordFrame1, tr_("Coordinates"));
  SynMemo4 = htmlEditor("SynMemo4");
  SynMemo1 = htmlEditor("SynMemo1");
  SynMemo2 = htmlEditor("SynMemo2");
  SynMemo3 = htmlEditor("SynMemo3");
  PageControl->addTab(SynMemo4, tr_("User note"));
  PageControl->addTab(SynMemo1, tr_("Hint"));
  PageControl->addTab(SynMemo2, tr_("Short Description"));
  PageControl->addTab(SynMemo3, tr_("Long Description"));
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
    // The cast gives null for the first two pages, which are no text editors, and the focus is
    // then left alone.
    if (auto* editor = qobject_cast<QsciScintilla*>(PageControl->widget(page))) {
      editor->setFocus();
      // The note is read from its end.
      if (editor == SynMemo4) {
        // Lines count from 0. The last one has no line end, so its length is the column just
        // behind its last character.
        const int last = editor->lines() - 1;
        editor->setCursorPosition(last, editor->text(last).size());
        editor->ensureCursorVisible();
      }
    }
  });
  top->addWidget(PageControl);
  top->addWidget(OkCancelButtons(this));
}

void TEditForm::Fill(TGeo& geo, TSQLiteDatabase& db, bool isNew) {
  // The dialog may have been left on another page by its last use.
  PageControl->setCurrentIndex(0);
  std::vector<std::string> items;
  GetCacheTypes(items);
  fillItems(ComboBox1, items);
  GetCacheSizes(items);
  fillItems(ComboBox2, items);
  // CoordX carries the latitude and CoordY the longitude; Store reads them back in the same order.
  // Both are set before UpdateCoords is called.
  CoordFrame1->CoordX = geo.Lat();
  CoordFrame1->CoordY = geo.Lon();
  CoordFrame1->UpdateCoords();
  // Kept for done, which passes both to CheckPointID together with the code then in the box.
  OrigID = geo.ID();
  IsNew = isNew;
  Edit5->setText(qs(geo.ID()));
  Edit3->setText(qs(geo.Name()));
  Edit4->setText(qs(geo.Author()));
  selectText(ComboBox1, geo.CacheType());
  selectText(ComboBox2, geo.Size());
  selectText(ComboBox6, geo.Difficulty());
  selectText(ComboBox7, geo.Terrain());
  // With no date pattern loaded the editor keeps its own format instead of getting an empty one.
  if (const QString f = DateEditFormat(); !f.isEmpty())
    DateTimePicker1->setDisplayFormat(f);
  DateTimePicker1->setDate(DateOf(geo.Hidden()));
  ComboBox3->setCurrentIndex(geo.CacheStatus());
  SynMemo4->setText(qs(geo.Comment()));
  db.GetTableStrings("SELECT DISTINCT country FROM geocache", items);
  fillItems(ComboBox4, items);
  // Filling an empty box makes its first entry current, so the record's country must be set
  // afterwards, even when it is empty. Otherwise the first country of the database would show and
  // be stored. The state box below needs the same.
  ComboBox4->setEditText(qs(geo.Country()));
  db.GetTableStrings("SELECT DISTINCT state FROM geocache", items);
  fillItems(ComboBox5, items);
  ComboBox5->setEditText(qs(geo.State()));
  SynMemo1->setText(qs(geo.Hint()));
  SynMemo2->setText(qs(geo.ShortDescription()));
  SynMemo3->setText(qs(geo.LongDescription()));
  Label12->setText(qs(stamp(geo.Updated())));
  Label14->setText(qs(stamp(geo.UpdatedList())));
  if (isNew)
    Edit5->setFocus();
}

// Leaves out the code, the note, the hint and both descriptions; the caller fetches those through
// ID, Note, Hint, ShortDesc and LongDesc.
void TEditForm::Store(TGeo& geo) {
  geo.SetLat(CoordFrame1->CoordX);
  geo.SetLon(CoordFrame1->CoordY);
  geo.SetName(ss(Edit3->text()));
  geo.SetAuthor(ss(Edit4->text()));
  geo.SetCacheStatus(ComboBox3->currentIndex());
  geo.SetCacheType(ss(ComboBox1->currentText()));
  geo.SetSize(ss(ComboBox2->currentText()));
  geo.SetDifficulty(ss(ComboBox6->currentText()));
  geo.SetTerrain(ss(ComboBox7->currentText()));
  // The editor holds a day without a time, so a value that came in as 45000.75 goes back as 45000.
  geo.SetHidden(DateValue(DateTimePicker1->date()));
  geo.SetCountry(ss(ComboBox4->currentText()));
  geo.SetState(ss(ComboBox5->currentText()));
}

std::string TEditForm::ID() const {
  return ss(Edit5->text());
}

std::string TEditForm::Note() const {
  // Trailing blanks of the note's lines are dropped.
  QString note = SynMemo4->text();
  // The lookahead tests for the line end without consuming it, so line breaks survive: two blanks
  // before a line break vanish, while blanks at the start of a line stay.
  note.replace(QRegularExpression(QStringLiteral("[ \\t]+(?=\\r?\\n|$)")), QString());
  return ss(note);
}

std::string TEditForm::Hint() const {
  return text(SynMemo1);
}
std::string TEditForm::ShortDesc() const {
  return text(SynMemo2);
}
std::string TEditForm::LongDesc() const {
  return text(SynMemo3);
}

// Runs for OK and Cancel alike; a cancelled dialog skips the check.
void TEditForm::done(int result) {
  if (result == QDialog::Accepted) {
    std::string id = ss(Edit5->text());
    const std::string error = CheckPointID(GeoDB(), id, OrigID, IsNew);
    // The code is written back before the error is looked at, so the box shows it as the check
    // left it. ID reads this box, so the caller gets the same text.
    Edit5->setText(qs(id));
    if (!error.empty()) {
      MyErrorMessage(error);
      // Returning without calling QDialog::done keeps the dialog open.
      return;
    }
  }
  QDialog::done(result);
}

// ---- TWptForm

TWptForm::TWptForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WptForm"));
  RememberSize(this);
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  Label1 = named(BoldLabel(), "Label1");
  Label9 = named(BoldLabel(), "Label9");
  // The parent's code and name are the user's texts, never markup.
  Label1->setTextFormat(Qt::PlainText);
  Label9->setTextFormat(Qt::PlainText);
  Label7 = named(new QLabel, "Label7");
  Label7->setToolTip(tr_("Last update"));
  head->addWidget(Label1);
  head->addWidget(Label9, 1);
  head->addWidget(Label7);
  top->addLayout(head);
  auto* form = new QFormLayout;
  Edit1 = named(new QLineEdit, "Edit1");
  ComboBox1 = named(new QComboBox, "ComboBox1");
  std::vector<std::string> types;
  GetWptTypes(types);
  fillItems(ComboBox1, types);
  MaskEdit1 = named(new QLineEdit, "MaskEdit1");
  // Two letters or digits, the first required, shown in upper case.
  MaskEdit1->setInputMask(QStringLiteral(">Nn; "));
  CursorToFirstBlank(MaskEdit1);
  Edit2 = named(new QLineEdit, "Edit2");
  Memo1 = named(new QPlainTextEdit, "Memo1");
  form->addRow(tr_("Name:"), Edit1);
  form->addRow(tr_("Type:"), ComboBox1);
  form->addRow(tr_("Prefix:"), MaskEdit1);
  form->addRow(tr_("Cmt.:"), Edit2);
  form->addRow(tr_("User note:"), Memo1);
  top->addLayout(form);
  CoordFrame1 = new TCoordFrame;
  top->addWidget(CoordFrame1);
  auto* checks = new QHBoxLayout;
  CheckBox1 = named(new QCheckBox(tr_("Do not overwrite on import")), "CheckBox1");
  CheckBox2 = named(new QCheckBox(tr_("Visited")), "CheckBox2");
  auto* reset = named(new QToolButton, "SpeedButton1");
  reset->setText(tr_("Reset to defaults"));
  auto* inc = named(new QToolButton, "SpeedButton2");
  inc->setText(tr_("Increase Prefix and Name"));
  connect(reset, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(inc, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  checks->addWidget(CheckBox1);
  checks->addWidget(CheckBox2);
  checks->addStretch();
  checks->addWidget(reset);
  checks->addWidget(inc);
  top->addLayout(checks);
  top->addWidget(OkCancelButtons(this));
  // Changes to the texts, type, note and position all lead to Edit1Change. The Visited box is not
  // connected, so ticking it leaves the import box as it is.
  for (QLineEdit* e : {Edit1, MaskEdit1, Edit2})
    connect(e, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { Edit1Change(); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { Edit1Change(); });
  CoordFrame1->OnChange = [this] { Edit1Change(); };
}

// Ticks the box but does not untick it. A user who clears it by hand gets it ticked again by the
// next change.
void TWptForm::Edit1Change() {
  // The user's own change is kept from the next import.
  if (!filling_)
    CheckBox1->setChecked(true);
}

void TWptForm::Fill(TWpt& wpt, const std::string& parentName, bool isNew) {
  // Setting the boxes fires the same change signals as typing. Without this flag filling alone
  // would tick CheckBox1, so it must stay set until the last box is filled.
  filling_ = true;
  setWindowTitle(isNew ? tr_("Add Waypoint") : tr_("Edit Waypoint"));
  Label7->setText(isNew ? QString() : qs(stamp(wpt.Updated())));
  Label1->setText(qs(wpt.ParentID()));
  Label9->setText(qs(parentName));
  Edit1->setText(qs(wpt.Name()));
  CoordFrame1->CoordX = wpt.Lat();
  CoordFrame1->CoordY = wpt.Lon();
  CoordFrame1->UpdateCoords();
  const int type = ComboBox1->findText(qs(wpt.WptType()), Qt::MatchExactly);
  // A type that is not in the list falls back to the first entry rather than to no selection.
  ComboBox1->setCurrentIndex(type < 0 ? 0 : type);
  Edit2->setText(qs(wpt.Description()));
  Memo1->setPlainText(qs(wpt.Comment()));
  MaskEdit1->setText(isNew || wpt.PrefixID().empty() ? QStringLiteral("  ") : qs(wpt.PrefixID()));
  // done passes this key to the prefix check along with the parent's code.
  editkey = wpt.Key();
  CheckBox1->setChecked(isNew || wpt.IsUserWaypoint());
  CheckBox2->setChecked(!isNew && wpt.IsVisitedWaypoint());
  filling_ = false;
}

void TWptForm::Store(TWpt& wpt) {
  wpt.SetName(ss(Edit1->text()));
  int64_t flags = wpt.Flags();
  // The box says "do not overwrite", while bit 0 says the opposite, so ticking it clears the bit.
  // Flags 5 with this box ticked and Visited unticked go 5, 4, 0. The other bits are kept.
  flags = CheckBox1->isChecked() ? flags & ~int64_t(1) : flags | 1;
  flags = CheckBox2->isChecked() ? flags | 4 : flags & ~int64_t(4);
  wpt.SetFlags(flags);
  wpt.SetLat(CoordFrame1->CoordX);
  wpt.SetLon(CoordFrame1->CoordY);
  wpt.SetWptType(ss(ComboBox1->currentText()));
  std::string prefix = ss(MaskEdit1->text());
  // The masked box returns its text without the blanks, so "A" is padded to "A " and an empty
  // prefix becomes two blanks. The stored prefix is thus two characters long.
  prefix.resize(2, ' ');
  wpt.SetPrefixID(prefix);
  wpt.SetDescription(ss(Edit2->text()));
  wpt.SetUpdated(NowLocal());
}

// Store does not write the note, so the caller has to fetch it here.
std::string TWptForm::Note() const {
  return ss(Memo1->toPlainText());
}

void TWptForm::done(int result) {
  if (result != QDialog::Accepted) {
    QDialog::done(result);
    return;
  }
  std::string prefix = ss(MaskEdit1->text());
  // A prefix error does not end the method at once: the question about unsaved coordinates still
  // follows, and the error keeps the dialog open at the end.
  const std::string error = CheckWptPrefix(GeoDB(), ss(Label1->text()), prefix, editkey);
  if (!error.empty())
    MyErrorMessage(error);
  // The conditions run in order: the question appears for unapplied edits alone, and SaveCoord
  // runs after a Yes. On No the typed position is left out and Store uses the CoordX and CoordY
  // last applied.
  if (CoordFrame1->Changed &&
      MyConfirmMessage(std::string(_("You edited the coordinates, but have not saved the changes.")) + "\n" +
                       _("Would you like to save it now?")) == mrYes &&
      !CoordFrame1->SaveCoord())
    return;  // the typed position was refused: the dialog stays open to mend it
  if (error.empty())
    QDialog::done(result);
}

void TWptForm::keyPressEvent(QKeyEvent* event) {
  // Ctrl+S applies the position and then acts like OK. accept ends in done, so the prefix is still
  // checked; if SetClick fails the dialog stays open. The modifiers must be exactly Ctrl, so
  // Ctrl+Shift+S goes to the base class.
  if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier) {
    if (CoordFrame1->SetClick())
      accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TWptForm::SpeedButton1Click() {
  Edit1->setText(tr_("Final"));
  // The type is looked up by its untranslated list text, unlike the name above, which is the
  // user's to read. The changes made here count as the user's own and tick CheckBox1.
  ComboBox1->setCurrentIndex(ComboBox1->findText(QStringLiteral("Final Location"), Qt::MatchExactly));
  MaskEdit1->setText(QStringLiteral("FI"));
}

void TWptForm::SpeedButton2Click() {
  // Both texts go through IncPrefixName together and are then written back, which also ticks
  // CheckBox1 through the change signals.
  std::string prefix = ss(MaskEdit1->text()), name = ss(Edit1->text());
  IncPrefixName(prefix, name);
  MaskEdit1->setText(qs(prefix));
  Edit1->setText(qs(name));
}

// ---- TFoundDlg

TFoundDlg::TFoundDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FoundDlg"));
  setWindowTitle(tr_("Found settings"));
  auto* top = new QVBoxLayout(this);
  Label1 = named(BoldLabel(), "Label1");
  Label2 = named(new QLabel, "Label2");
  // The cache's code and name are the user's texts, never markup.
  Label1->setTextFormat(Qt::PlainText);
  Label2->setTextFormat(Qt::PlainText);
  Label3 = named(BoldLabel(), "Label3");
  top->addWidget(Label1);
  top->addWidget(Label2);
  top->addWidget(Label3);
  auto* pick = new QHBoxLayout;
  const QDateTime now = QDateTime::currentDateTime();
  DateTimePicker1 = named(new QDateEdit(now.date()), "DateTimePicker1");
  DateTimePicker1->setCalendarPopup(true);
  // Built from hour and minute alone, so no hidden seconds get into the found time.
  DateTimePicker2 = named(new QTimeEdit(QTime(now.time().hour(), now.time().minute())), "DateTimePicker2");
  DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm"));
  auto* found = named(new QPushButton(tr_("Set Found")), "Button2");
  auto* notFound = named(new QPushButton(tr_("Set NotFound")), "Button1");
  // Without this, Enter could press one of these buttons and change the found state instead of
  // closing the dialog.
  for (QPushButton* b : {found, notFound})
    b->setAutoDefault(false);
  connect(found, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(notFound, &QPushButton::clicked, this, [this] { Button1Click(); });
  pick->addWidget(DateTimePicker1);
  pick->addWidget(DateTimePicker2);
  pick->addWidget(found);
  pick->addWidget(notFound);
  top->addLayout(pick);
  top->addWidget(OkCancelButtons(this));
}

void TFoundDlg::UpdateFoundState() {
  // The text comes from the two fields, not from the pickers: moving a picker changes nothing
  // until "Set Found" is pressed.
  Label3->setText(qs(FoundStateText(dtfound, dtfoundtime)));
}

// Copies the fields into the pickers, so the caller must set dtfound and dtfoundtime first. It
// does not refresh the label; UpdateFoundState does that.
void TFoundDlg::SetFoundState() {
  if (const QString f = DateEditFormat(); !f.isEmpty())
    DateTimePicker1->setDisplayFormat(f);
  DateTimePicker1->setDate(DateOf(dtfound));
  // The time is a fraction of a day of 86400000 milliseconds: 0.75 gives 64800000, which is 18:00.
  // Adding 0.5 rounds to the nearest millisecond, since a fraction stored slightly too small would
  // otherwise show the minute before.
  DateTimePicker2->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(dtfoundtime * 86400000.0 + 0.5)));
}

void TFoundDlg::Button2Click() {
  dtfound = DateValue(DateTimePicker1->date());
  // The reverse of SetFoundState: 18:00 gives 0.75, and with day 45000 Result returns 45000.75.
  dtfoundtime = DateTimePicker2->time().msecsSinceStartOfDay() / 86400000.0;
  UpdateFoundState();
}

void TFoundDlg::Button1Click() {
  // Both parts must be cleared, as Result adds them; a time left behind would make it differ from
  // 0. The pickers keep their values, so "Set Found" can bring them back.
  dtfound = 0;
  dtfoundtime = 0;
  UpdateFoundState();
}

}  // namespace hx
