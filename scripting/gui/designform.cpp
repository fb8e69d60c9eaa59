/*
 * Runs the form designer's window, tying a design surface to a class palette, a property
 * inspector, a source page and form files on disk. A palette click stores a class that the surface
 * fetches through OnGetAddClass; selection changes come back through OnSelectionChange and decide
 * what the inspector shows. The form's own name, caption and size live in FormInfo, apart from the
 * controls, which the surface holds; saving joins the two and loading splits them again.
 * InspectObject is null while the form itself is inspected. formname and formtime tell the timer
 * which file to watch for outside changes.
 */
#include "scripting/gui/designform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "scripting/forms/formwrite.h"
#include "scripting/gui/debugform.h"
#include "scripting/gui/designclasses.h"
#include "scripting/gui/designinspector.h"
#include "scripting/gui/savefile.h"

namespace fs = std::filesystem;

namespace hx::scriptgui {

using forms::FormValue;

namespace {

QString designTr(const char* text) {
  return QString::fromStdString(_(text));
}

// A time that cannot be read comes back as the default time point instead of an exception;
// Timer1Timer does no check while formtime holds that value.
fs::file_time_type designFileTime(const std::string& file) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(fs::path(file), ec);
  return ec ? fs::file_time_type{} : t;
}

// Looks for both kinds of slash, so "forms/a.hfm" and "forms\a.hfm" both give "a.hfm"; a path
// without a slash is returned whole.
std::string designFileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* const kFilter = "Harlix Script Form (*.hfm)|*.hfm";

// A header number: not a number reads the default.
int headerInt(const std::string& text, int def) {
  // The range is tested on the 64-bit value before the cast, so 4294967296 reads as the default
  // and not as a truncated 0.
  int64_t v = 0;
  return ParseIniInteger(text, v) && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : def;
}

}  // namespace

// Builds the widgets and menus first and wires the callbacks after them: the first
// selectionChanged() at the end already writes to the combo box, the inspector and the edit
// actions, so all of these must exist by then.
TDesignForm::TDesignForm(QWidget* owner) : QMainWindow(owner) {
  setObjectName(QStringLiteral("DesignForm"));
  // With an owner given, Qt would place this as a child inside it; the flag makes it a window of
  // its own.
  setWindowFlag(Qt::Window, true);
  // InstallFormDesigner keeps no pointer to the windows it creates; closing one is what frees it.
  setAttribute(Qt::WA_DeleteOnClose, true);
  resize(1000, 650);
  KeepOnScreen(this);

  Designer = new TDesignSurface;
  DesignPanel = new QWidget;
  DesignPanel->setObjectName(QStringLiteral("DesignPanel"));
  Designer->setParent(DesignPanel);
  Designer->move(0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidget(DesignPanel);
  // The panel keeps the size sizeDesignArea gives it, so a form larger than the view gets scroll
  // bars instead of being squeezed.
  scroll->setWidgetResizable(false);

  SourceView = new QPlainTextEdit;
  SourceView->setObjectName(QStringLiteral("SourceView"));
  SourceView->setReadOnly(true);
  SourceView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  PageControl1 = new QTabWidget;
  PageControl1->addTab(scroll, designTr("Form"));
  PageControl1->addTab(SourceView, designTr("Source"));
  // The source is written afresh on each switch to its page, so it needs no updating while the
  // design changes.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == 1)
      SourceView->setPlainText(QString::fromStdString(SourceText()));
  });

  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // textActivated reports the user's choice alone, so the refills and index changes in UpdateCombo
  // do not come back here. A name the surface does not find empties the selection, and an empty
  // selection shows the form in the inspector.
  connect(ComboBox1, &QComboBox::textActivated, this, [this](const QString& name) {
    DesignItem* item = Designer->FindItem(name.toStdString());
    Designer->Select(item ? std::vector<DesignItem*>{item} : std::vector<DesignItem*>{});
    Designer->FocusSurface();
  });
  JvInspector1 = new TDesignInspector;
  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(ComboBox1);
  leftLayout->addWidget(JvInspector1);

  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(left);
  split->addWidget(PageControl1);
  split->setSizes({280, 720});
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(buildPalette());
  layout->addWidget(split, 1);
  setCentralWidget(central);

  buildMenus();
  // Hands over the class to place, normally for one control: after a click on a class the first
  // call returns it and the next returns an empty string. With StickyClass the class stays until
  // another palette button is clicked. The copy is taken first because DesignClass is cleared
  // before the return.
  Designer->OnGetAddClass = [this] {
    const std::string cls = DesignClass;
    if (!StickyClass && !cls.empty()) {
      DesignClass.clear();
      for (QToolButton* b : selectButtons_)
        b->setChecked(true);
    }
    return cls;
  };
  Designer->OnSelectionChange = [this] { selectionChanged(); };
  // LoadFromFile sets loading_ while it fills the surface, which holds back a rebuild of the list
  // for the changes made during loading.
  Designer->OnChange = [this] {
    if (!loading_)
      UpdateCombo();
  };
  // Carries a new surface size back into FormInfo, which is what a save writes. The inspector is
  // refilled just when it shows the form, whose Width and Height rows would otherwise be out of
  // date.
  Designer->OnResized = [this] {
    FormInfo.FormWidth = Designer->width();
    FormInfo.FormHeight = Designer->height();
    DesignPanel->resize(Designer->size());
    if (!InspectObject)
      InspectForm();
  };
  Designer->OnContextMenu = [this](const QPoint& at) {
    UpdatePopup();
    PopupMenu1->popup(at);
  };

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The edit actions depend on the focus and on the clipboard, and neither change passes through
  // selectionChanged, so both signals refresh them.
  connect(qApp, &QApplication::focusChanged, this, [this] { updateEditActions(); });
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateEditActions(); });

  // Must come before sizeDesignArea, which takes the surface's size from FormInfo.
  FormInfo.Clear();
  sizeDesignArea();
  Designer->SetActive(true);
  PageControl1->setCurrentIndex(0);
  selectionChanged();
  Timer1->start();
}

TDesignForm::~TDesignForm() {
  // A shown window closes in QWidget's destructor, after this one: the focus then moves, and the edit
  // actions' update must not run on the half-destroyed window.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // The surface's callbacks reach this window: none may run while it goes.
  Designer->OnSelectionChange = nullptr;
  Designer->OnChange = nullptr;
}

// Makes one tab per palette page, each with its own exclusive button group led by "Select". A
// group knows nothing of the other page's buttons, so selectButtons_ collects both "Select"
// buttons and the handlers check them together.
QWidget* TDesignForm::buildPalette() {
  auto* palette = new QTabWidget;
  palette->setObjectName(QStringLiteral("Palette"));
  for (int page = 0; page < 2; ++page) {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    std::vector<std::string> captions = {"Select"};
    for (const std::string& c : PalettePage(page))
      captions.push_back(c);
    for (const std::string& caption : captions) {
      auto* button = new QToolButton;
      button->setText(QString::fromStdString(caption));
      // Both pages have a "Select" button; the page number keeps their object names apart,
      // "Select0" and "Select1".
      button->setObjectName(
          QString::fromStdString(caption == "Select" ? "Select" + std::to_string(page) : caption));
      button->setCheckable(true);
      group->addButton(button);
      row->addWidget(button);
      if (caption == "Select") {
        button->setChecked(true);
        selectButtons_.push_back(button);
        // clicked is not emitted by setChecked, so checking both buttons in this loop does not
        // call the handler again.
        connect(button, &QToolButton::clicked, this, [this] {
          DesignClass.clear();
          StickyClass = false;
          for (QToolButton* b : selectButtons_)
            b->setChecked(true);
        });
      } else {
        // caption is captured by value because the loop's string is gone by the time of a click.
        // The Shift state is read at the click itself.
        connect(button, &QToolButton::clicked, this, [this, caption] {
          PaletteClick(caption, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
      }
    }
    row->addStretch();
    palette->addTab(bar, page == 0 ? designTr("Standard") : designTr("Additional"));
  }
  palette->setMaximumHeight(palette->sizeHint().height());
  return palette;
}

void TDesignForm::buildMenus() {
  // Creates an action and runs its command inside a try block: an exception must not leave a slot
  // and pass through Qt's event handling, so it ends here as a message. fn is captured by value,
  // since the lambda passed in does not outlive the call.
  auto add = [&](QMenu* menu, const char* name, const char* text, const QKeySequence& key, auto&& fn) {
    QAction* a = menu->addAction(designTr(text));
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
      a->setShortcut(key);
    connect(a, &QAction::triggered, this, [fn] {
      try {
        fn();
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
      }
    });
    return a;
  };
  QMenu* file = menuBar()->addMenu(designTr("File"));
  add(file, "NewAction", "New", QKeySequence(), [this] { NewExecute(); });
  add(file, "OpenAction", "Open...", QKeySequence(QStringLiteral("Ctrl+O")), [this] { OpenExecute(); });
  add(file, "SaveAsAction", "Save As...", QKeySequence(), [this] { SaveAsExecute(); });
  SaveAction =
      add(file, "SaveAction", "Save", QKeySequence(QStringLiteral("Ctrl+S")), [this] { SaveExecute(); });
  // Stays disabled until the form has a file: OpenExecute and SaveAsExecute enable it, NewExecute
  // disables it again.
  SaveAction->setEnabled(false);

  QMenu* edit = menuBar()->addMenu(designTr("Edit"));
  CutAction = add(edit, "CutAction", "Cut", QKeySequence(QStringLiteral("Ctrl+X")), [this] {
    Designer->CutSelected();
    Designer->update();
  });
  CopyAction = add(edit, "CopyAction", "Copy", QKeySequence(QStringLiteral("Ctrl+C")),
                   [this] { Designer->CopySelected(); });
  PasteAction = add(edit, "PasteAction", "Paste", QKeySequence(QStringLiteral("Ctrl+V")), [this] {
    Designer->Paste();  // a failed paste is passed over
    Designer->update();
  });
  DeleteAction = add(edit, "DeleteAction", "Delete", QKeySequence(QStringLiteral("Del")), [this] {
    Designer->DeleteSelected();
    Designer->update();
  });

  QMenu* tools = menuBar()->addMenu(designTr("Tools"));
  // Qt flips a checkable action before it emits triggered, so isChecked() already gives the new
  // state here. PreviewAction is read at that moment, long after this assignment.
  PreviewAction = add(tools, "PreviewAction", "Preview Form Toggle", QKeySequence(QStringLiteral("F12")),
                      [this] { PreviewToggle(PreviewAction->isChecked()); });
  PreviewAction->setCheckable(true);

  QMenu* help = menuBar()->addMenu(designTr("Help"));
  add(help, "HelpAction", "Help...", QKeySequence(), [] {
    std::string base = BootSetting("web", "Url", "https://www.harlix.net");
    // Trailing slashes go because the path added below starts with one; a base ending in "/" would
    // otherwise give "//doku.php".
    while (!base.empty() && base.back() == '/')
      base.pop_back();
    if (!BrowseURL(base + "/doku.php/user:skripty:forms"))
      MyErrorMessage(_("Cannot open the web browser."));
  });

  PopupMenu1 = new QMenu(this);
  SelectParentAction = add(PopupMenu1, "SelectParentAction", "Select Parent", QKeySequence(),
                           [this] { Designer->SelectParent(); });
  // The numbers are pageCommand's codes: 0 new, 1 next, 2 previous, 3 delete.
  NewPageAction = add(PopupMenu1, "NewPageAction", "New Page", QKeySequence(), [this] { pageCommand(0); });
  NextPageAction = add(PopupMenu1, "NextPageAction", "Next Page", QKeySequence(), [this] { pageCommand(1); });
  PrevPageAction =
      add(PopupMenu1, "PrevPageAction", "Previous Page", QKeySequence(), [this] { pageCommand(2); });
  DeletePageAction =
      add(PopupMenu1, "DeletePageAction", "Delete Page", QKeySequence(), [this] { pageCommand(3); });
}

// Runs just before the popup opens, so the entries match the object inspected at that moment. The
// page commands are hidden altogether unless that is a TPageControl.
void TDesignForm::UpdatePopup() {
  SelectParentAction->setEnabled(InspectObject && InspectObject->parent);
  const bool pages = InspectObject && InspectObject->className() == "TPageControl";
  for (QAction* a : {NewPageAction, NextPageAction, PrevPageAction, DeletePageAction}) {
    a->setEnabled(pages);
    a->setVisible(pages);
  }
}

// Keeps the page control in a local because InspectObject follows the selection, which may change
// while the surface adds, deletes or steps pages; the Select at the end needs the original.
void TDesignForm::pageCommand(int which) {
  DesignItem* pages = InspectObject;
  if (!pages || pages->className() != "TPageControl")
    return;
  if (which == 0)
    Designer->NewPage(pages);
  else if (which == 3)
    Designer->DeletePage(pages);
  else
    Designer->StepPage(pages, which == 1);
  // The page control stays the inspected object.
  Designer->Select({pages});
  UpdateCombo();
}

// Cut, Copy and Delete need the focus inside the surface as well as a selection. While the user
// types in the inspector they are disabled, so their shortcuts do not act on the controls.
void TDesignForm::updateEditActions() {
  // isAncestorOf does not count the widget itself, hence the separate hasFocus(); with no focus
  // widget at all it returns false.
  const bool focus = Designer->isAncestorOf(QApplication::focusWidget()) || Designer->hasFocus();
  const bool selection = !Designer->Selection().empty();
  CutAction->setEnabled(focus && selection);
  CopyAction->setEnabled(focus && selection);
  DeleteAction->setEnabled(focus && selection);
  PasteAction->setEnabled(TDesignSurface::CanPaste());
}

// Nothing is placed yet: the class waits here until the surface asks for it through OnGetAddClass.
void TDesignForm::PaletteClick(const std::string& className, bool shift) {
  DesignClass = className;
  StickyClass = shift;
}

std::string TDesignForm::DesignToString() const {
  return forms::WriteFormText(Designer->Container());
}

// Swaps the first line for the form's own. With Formname "Login" it becomes "object Login: TForm",
// and the rest, from the line break on, is kept as written. Text of a single line is replaced
// whole.
std::string TDesignForm::SourceText() const {
  std::string text = DesignToString();
  // The file names the design panel that holds the controls; the user designs a form of that name.
  const size_t end = text.find_first_of("\r\n");
  if (text.starts_with("object "))
    text.replace(0, end == std::string::npos ? text.size() : end, "object " + FormInfo.Formname + ": TForm");
  return text;
}

// Needs calling after FormInfo's width or height is set from the inspector or a file. The panel
// copies the surface's size after the resize, so the two agree even if the widget's limits altered
// the size asked for.
void TDesignForm::sizeDesignArea() {
  Designer->resize(FormInfo.FormWidth, FormInfo.FormHeight);
  DesignPanel->resize(Designer->size());
}

// Rebuilds the list from the form's name and the named controls, leaving out the item called
// "Surface".
void TDesignForm::UpdateCombo() {
  QStringList names;
  names << QString::fromStdString(FormInfo.Formname);
  for (DesignItem* item : Designer->AllItems())
    if (!SameText(item->name(), "Surface") && !item->name().empty())
      names << QString::fromStdString(item->name());
  names.sort(Qt::CaseInsensitive);
  ComboBox1->clear();
  ComboBox1->addItems(names);
  const auto& sel = Designer->Selection();
  // Filling an empty combo box makes Qt select its first entry, so the index is set in every case:
  // the single selected control, or -1 for none or several.
  ComboBox1->setCurrentIndex(sel.size() == 1 ? ComboBox1->findText(QString::fromStdString(sel[0]->name()))
                                             : -1);
}

// The list is rebuilt first because InspectClass and InspectForm look up their entry in it. With
// no control or several selected, the inspector shows the form.
void TDesignForm::selectionChanged() {
  UpdateCombo();
  const auto& sel = Designer->Selection();
  if (sel.size() == 1)
    InspectClass(sel[0]);
  else
    InspectForm();
  updateEditActions();
  Designer->update();
}

// Shows a Name row and then the class's published properties. The last member of a row tells
// whether the control has the property set; an unset one shows its default text. The edit callback
// keeps the raw component pointer, so it must not be called once that item is deleted.
void TDesignForm::InspectClass(DesignItem* component) {
  if (!component) {
    InspectForm();
    return;
  }
  std::vector<TDesignInspector::Row> rows;
  rows.push_back({{"Name", PropType::String, {}}, component->name(), true});
  for (const PropDef& def : ClassProperties(component->className())) {
    const FormValue* v = component->data.Find(def.name);
    rows.push_back(
        {def, v ? PropertyText(*v) : DefaultPropertyText(component->className(), def.name), v != nullptr});
  }
  JvInspector1->Show(component->name() + ": " + component->className(), rows,
                     [this, component](const PropDef& def, const std::string& text) {
                       // The name is built by hand as an Identifier value, trimmed, instead of
                       // going through ParsePropertyText with the row's String type.
                       if (def.name == "Name") {
                         FormValue v;
                         v.kind = FormValue::Kind::Identifier;
                         v.text = Trim(text);
                         Designer->SetProperty(component, "Name", v);
                       } else if (def.type == PropType::Event && Trim(text).empty()) {
                         // An emptied event loses its property altogether, so no empty handler
                         // name is left in the control's data.
                         Designer->RemoveProperty(component, def.name);
                       } else {
                         Designer->SetProperty(component, def.name, ParsePropertyText(def, text));
                       }
                       InspectObject = nullptr;  // shown anew with the new value
                       InspectClass(component);
                       // After a rename the list may still hold the old name, and InspectClass
                       // then finds no entry; this rebuild brings in the new name and picks it
                       // when the control is the single selection.
                       UpdateCombo();
                     });
  ComboBox1->setCurrentIndex(ComboBox1->findText(QString::fromStdString(component->name())));
  InspectObject = component;
}

// Shows the four values kept in FormInfo, which belong to no control on the surface.
void TDesignForm::InspectForm() {
  std::vector<TDesignInspector::Row> rows = {
      {{"Name", PropType::String, {}}, FormInfo.Formname, true},
      {{"Caption", PropType::String, {}}, FormInfo.FormCaption, true},
      {{"Width", PropType::Int, {}}, std::to_string(FormInfo.FormWidth), true},
      {{"Height", PropType::Int, {}}, std::to_string(FormInfo.FormHeight), true},
  };
  JvInspector1->Show(FormInfo.Formname + ": TForm", rows,
                     [this](const PropDef& def, const std::string& text) {
                       // ParsePropertyText throws on text it cannot read, before the assignment,
                       // so a bad Width or Height leaves FormInfo as it was.
                       if (def.name == "Name")
                         FormInfo.Formname = text;
                       else if (def.name == "Caption")
                         FormInfo.FormCaption = text;
                       else if (def.name == "Width")
                         FormInfo.FormWidth = static_cast<int>(ParsePropertyText(def, text).integer);
                       else
                         FormInfo.FormHeight = static_cast<int>(ParsePropertyText(def, text).integer);
                       sizeDesignArea();
                       // The selection-change handling again, as after any value change.
                       selectionChanged();
                     });
  ComboBox1->setCurrentIndex(ComboBox1->findText(QString::fromStdString(FormInfo.Formname)));
  // Null is the mark for "the form is inspected" that OnResized, UpdatePopup and pageCommand test.
  InspectObject = nullptr;
}

// True lets the caller go on and replace or close the design. Answering no counts as going on; a
// save that fails returns false, and New or Open then stops with the design intact.
bool TDesignForm::AskSave() {
  if (Designer->Selection().empty())
    return true;
  if (MyConfirmMessage(_("Do you want to save your current work?")) != mrYes)
    return true;
  if (!formname.empty())
    return SaveExecute();
  return SaveAsExecute();
}

void TDesignForm::NewExecute() {
  if (!AskSave())
    return;
  // An empty formname makes this an unsaved form: the timer watches nothing, SaveExecute refuses,
  // and AskSave turns to SaveAsExecute.
  formname.clear();
  setWindowTitle(QString());
  formtime = {};
  SaveAction->setEnabled(false);
  FormInfo.Clear();
  Designer->Clear();
  sizeDesignArea();
  selectionChanged();
}

void TDesignForm::OpenExecute() {
  if (!AskSave())
    return;
  std::string file;
  if (!OpenDlg(_("Open"), (fs::path(DataDir()) / "script").string(), "", kFilter, file))
    return;
  // The file becomes the form's only once read: a later Save would write the previous design over it.
  if (!LoadFromFile(file))
    return;
  formname = file;
  setWindowTitle(QString::fromStdString(file));
  SaveAction->setEnabled(true);
}

bool TDesignForm::SaveAsExecute() {
  // The name offered: the form's file, else the form's name with the form-file extension.
  std::string file = formname;
  // A form named "Login" is offered as "Login.hfm"; a name that cannot be a file name gives
  // "HXForm.hfm".
  if (file.empty())
    file = (IsValidFileName(FormInfo.Formname) ? FormInfo.Formname : std::string("HXForm")) + ".hfm";
  if (!SaveDlg(_("Save As"), (fs::path(DataDir()) / "script").string(), "", kFilter, file))
    return true;
  // "login" becomes "login.hfm", while a name typed with another extension keeps it.
  if (fs::path(file).extension().empty())
    file += ".hfm";
  // Set before the save, because SaveExecute writes to formname and takes no path itself.
  formname = file;
  SaveAction->setEnabled(true);
  return SaveExecute();
}

bool TDesignForm::SaveExecute() {
  if (formname.empty())
    return false;
  setWindowTitle(QString::fromStdString(designFileNameOnly(formname)));
  Designer->ClearSelection();
  forms::FormHeader header;
  header.name = FormInfo.Formname;
  header.caption = FormInfo.FormCaption;
  header.width = FormInfo.FormWidth;
  header.height = FormInfo.FormHeight;
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Rounded to a whole number, so 119.6 is written as 120; without a screen 96 is used.
  header.dpi = screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
  std::string error;
  if (!SaveFileReplacing(formname, forms::WriteFormFile(header, Designer->Container()), error)) {
    MyErrorMessage(error);
    return false;
  }
  // Taken after the write, so the timer does not mistake the designer's own save for a change from
  // outside. A failed save leaves the old time in place.
  formtime = designFileTime(formname);
  return true;
}

// Expects the line "HARLIXFORM", a line with a count n, n header lines of key=value, then the form
// text. The checks and the parsing all come before the first change to FormInfo or the surface, so
// a false result leaves the current design as it was. The caller sets formname.
bool TDesignForm::LoadFromFile(const std::string& file) {
  const std::string bytes = FileToString(file);
  // A UTF-8 byte order mark is dropped, or the first line would not compare equal to the
  // signature.
  std::vector<std::string> lines = SplitLines(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
  if (lines.size() < 2 || lines[0] != "HARLIXFORM")
    return false;
  // A negative or unreadable count becomes 0; cast directly, a negative one would turn into a huge
  // size_t. With n = 3 the file needs at least 5 lines.
  const size_t n = static_cast<size_t>(std::max(0, headerInt(lines[1], 0)));
  if (lines.size() < n + 2)
    return false;
  forms::FormFile form;
  try {
    form = forms::ReadFormFile(bytes);
  } catch (const forms::FormTextError& e) {
    // A form text that cannot be read at all (cut off, say, while another program writes it) replaces
    // nothing: the designer keeps its work and says why. Single controls that cannot be built are passed
    // over below, and named.
    MyErrorMessage(e.what());
    return false;
  }
  for (size_t i = 2; i < n + 2; ++i) {
    const std::string& line = lines[i];
    // Three letters decide, in any case: "Width=640" is read as "wid" and sets 640. The value
    // starts after the first '=', so a caption may contain more of them, and "Width=abc" falls
    // back to 500.
    const std::string key = LowerCase(line.substr(0, 3));
    const size_t eq = line.find('=');
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    if (key == "nam")
      FormInfo.Formname = value;
    else if (key == "cap")
      FormInfo.FormCaption = value;
    else if (key == "wid")
      FormInfo.FormWidth = headerInt(value, 500);
    else if (key == "hei")
      FormInfo.FormHeight = headerInt(value, 300);
    // "dpi" is read and not used: the designer does not scale.
  }
  sizeDesignArea();
  loading_ = true;
  const std::vector<std::string> failed = Designer->LoadControls(form.root);
  loading_ = false;
  // Loading always ends in design mode. setChecked does not emit triggered, so the menu command
  // does not run, and the surface and the check mark are set separately.
  Designer->SetActive(true);
  PreviewAction->setChecked(false);
  Designer->ClearSelection();
  // The starting point for the timer's comparison; a later write by another program gives a newer
  // time.
  formtime = designFileTime(file);
  // Said at once: a save would write the form without them.
  if (!failed.empty()) {
    std::string text;
    for (const std::string& f : failed)
      text += (text.empty() ? "" : "\n") + f;
    MyErrorMessage(text);
  }
  return true;
}

// Previewing means an inactive surface. Checking the action here as well keeps the menu right when
// the call does not come from the menu.
void TDesignForm::PreviewToggle(bool preview) {
  PreviewAction->setChecked(preview);
  Designer->SetActive(!preview);
}

void TDesignForm::Timer1Timer() {
  // The question below runs its own event loop, in which a running timer would fire again and
  // stack up more questions. Every path must therefore reach the start() at the end, which is why
  // exceptions from the reload are caught.
  Timer1->stop();
  if (!formname.empty() && formtime != fs::file_time_type{}) {
    if (designFileTime(formname) > formtime) {
      const std::string text =
          formname + _("\r\n\r\nThis file has been modified outside of Harlix!\r\nDo you want to reload it?");
      if (MyConfirmMessage(text) == mrYes) {
        try {
          LoadFromFile(formname);
        } catch (const std::exception& e) {
          MyErrorMessage(e.what());
        }
      }
      // Taken whatever the answer, and also after a failed reload, so one outside change is asked
      // about once and not every second.
      formtime = designFileTime(formname);
    }
  }
  Timer1->start();
}

void TDesignForm::closeEvent(QCloseEvent* event) {
  CloseAfterAskingToSave(*event, [this] { return AskSave(); });
}

// The static object lives until the program ends, so the pointer given to SetService stays valid.
// A second call registers the same object and just changes the owner of windows opened later.
void InstallFormDesigner(QWidget* owner) {
  class Designer : public IFormDesigner {
   public:
    void OpenFormDesigner() override {
      // A new window for each call, so several designers can be open at once, each with its own
      // form and file; each deletes itself on closing.
      auto* form = new TDesignForm(owner);
      form->show();
    }
    QWidget* owner = nullptr;
  };
  static Designer designer;
  designer.owner = owner;
  SetService<IFormDesigner>(&designer);
}

}  // namespace hx::scriptgui
