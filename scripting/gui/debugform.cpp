/*
 * Builds and drives the script editor window: an editable source pane, a read-only pane of engine
 * declarations and a list of compiler messages. LoadScript, NewExecute and SetEditorText bring
 * text in, EditorText hands the same bytes to SaveScript and to the two compiles, and
 * SyntaxCheck's messages lead back to the source through JumpToMessage. The name, password,
 * encryption flag and file time held in the form tie these together, so whoever changes the name
 * or the flag must refresh the caption with CaptionEnc. A one-second timer compares the recorded
 * file time with the disk and offers a reload.
 */
#include "scripting/gui/debugform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/util/i18n.h"
#include "gui/dialogsize.h"
#include "gui/modalwindows.h"
#include "scripting/gui/qsci.h"
#include "scripting/gui/savefile.h"
#include "scripting/gui/templateform.h"
#include "scripting/host/encryptedscripts.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/psresources.h"

namespace fs = std::filesystem;

namespace hx::scriptgui {

namespace {

QString debugTr(const char* text) {
  return QString::fromStdString(_(text));
}

// Accepts both separators on every platform, so "C:\a\b.pas" and "/a/b.pas" both give "b.pas". A
// path without a separator comes back whole, one that ends in a separator gives an empty name.
std::string fileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Doesn't throw: a file whose time cannot be read gives the default time value, which Timer1Timer
// and NewExecute use as "no time known".
fs::file_time_type fileTime(const std::string& file) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(fs::path(file), ec);
  return ec ? fs::file_time_type{} : t;
}

std::string scriptDir() {
  return (fs::path(DataDir()) / "script").string();
}

// The maker's web site at a path (the installation's [web] Url).
void openHelp(const char* path) {
  std::string base = BootSetting("web", "Url", "https://www.harlix.net");
  // The paths passed in start with a slash, so trailing slashes of the setting are cut to keep
  // them from doubling.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  if (!BrowseURL(base + path))
    MyErrorMessage(_("Cannot open the web browser."));
}

// Kept as the source text; AskSave translates it at the moment it asks.
const char* const kAskSave = "Do you want to save your current work?";

}  // namespace

// Gives both the source and the declarations pane the same look and typing rules. The caller sets
// what differs, such as read-only.
void SetupScriptEditor(QsciScintilla& e) {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The editor is the lexer's parent and so deletes it; setLexer does not take ownership by
  // itself.
  auto* lexer = new QsciLexerPascal(&e);
  lexer->setDefaultFont(font);
  lexer->setFont(font);
  const QColor teal(0, 128, 128);
  for (int style :
       {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis, QsciLexerPascal::CommentLine})
    lexer->setColor(teal, style);
  for (int style : {QsciLexerPascal::Number, QsciLexerPascal::HexNumber, QsciLexerPascal::SingleQuotedString,
                    QsciLexerPascal::UnclosedString, QsciLexerPascal::Character})
    lexer->setColor(Qt::red, style);
  e.setLexer(lexer);
  e.setUtf8(true);
  e.setMarginType(0, QsciScintilla::NumberMargin);
  e.setMarginLineNumbers(0, true);
  // The margin is as wide as this sample text, so line numbers of up to five digits fit.
  e.setMarginWidth(0, QStringLiteral("00000"));
  e.setMarginsFont(font);
  e.setTabWidth(2);
  e.setIndentationsUseTabs(false);
  e.setAutoIndent(true);
  // Scrolling past the line end, as a text editor's virtual space.
  e.SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                  QsciScintillaBase::SCVS_RECTANGULARSELECTION | QsciScintillaBase::SCVS_USERACCESSIBLE);
  // Only a starting value for new lines; SetEditorText chooses again from the text it loads.
  e.setEolMode(QsciScintilla::EolWindows);
}

// Creates the panes first, then the status bar, the connections and the menus, since the later
// steps use the widgets of the earlier ones. The timer starts last, when everything its handler
// may touch exists.
TDebugForm::TDebugForm(QWidget* owner) : QMainWindow(owner) {
  setObjectName(QStringLiteral("DebugForm"));
  setWindowFlag(Qt::Window, true);
  // The form must live on the heap, and a pointer to it is dead once a close has been accepted.
  setAttribute(Qt::WA_DeleteOnClose, true);
  resize(800, 600);
  KeepOnScreen(this);

  // The panes are created without a parent; the splitter or layout they are added to takes them
  // over.
  SynEdit1 = new QsciScintilla;
  SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
  SetupScriptEditor(*SynEdit1);
  SynEdit2 = new QsciScintilla;
  SynEdit2->setObjectName(QStringLiteral("SynEdit2"));
  SetupScriptEditor(*SynEdit2);
  SynEdit2->setReadOnly(true);
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* source = new QWidget;
  auto* sourceLayout = new QVBoxLayout(source);
  sourceLayout->setContentsMargins(0, 0, 0, 0);
  sourceLayout->addWidget(new QLabel(debugTr("Source code:")));
  Splitter = new QSplitter(Qt::Horizontal);
  Splitter->addWidget(SynEdit1);
  Splitter->addWidget(SynEdit2);
  sourceLayout->addWidget(Splitter, 1);  // a horizontal splitter only expands sideways by itself
  auto* messages = new QWidget;
  auto* messagesLayout = new QVBoxLayout(messages);
  messagesLayout->setContentsMargins(0, 0, 0, 0);
  messagesLayout->addWidget(new QLabel(debugTr("Compiler result:")));
  messagesLayout->addWidget(Memo1);
  auto* vertical = new QSplitter(Qt::Vertical);
  vertical->addWidget(source);
  vertical->addWidget(messages);
  // Extra height is shared four to one between the source and the messages when the window grows.
  vertical->setStretchFactor(0, 4);
  vertical->setStretchFactor(1, 1);
  setCentralWidget(vertical);
  // The declarations pane opens wide enough to read a declaration; the splitter moves it.
  Splitter->setSizes({560, 240});

  posPanel_ = new QLabel;
  posPanel_->setMinimumWidth(80);
  filePanel_ = new QLabel;
  filePanel_->setTextFormat(Qt::PlainText);  // a file's name
  statusBar()->addWidget(posPanel_);
  statusBar()->addWidget(filePanel_, 1);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(SynEdit1, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { UpdatePos(); });
  // Trailing blanks go when the caret leaves a line by a new line.
  connect(SynEdit1, &QsciScintilla::SCN_CHARADDED, this, [this](int ch) {
    // With Windows line ends the signal can come for both characters of a new line; a second pass
    // finds no blanks left and changes nothing.
    if (ch != '\n' && ch != '\r')
      return;
    int line = 0, index = 0;
    SynEdit1->getCursorPosition(&line, &index);
    if (line == 0)
      return;
    // The line comes with its line end, so that is skipped before the blanks are counted. For "x
    // := 1;  " plus CR LF, end is 9 and keep is 7, and columns 7 to 9 are removed.
    const QString prev = SynEdit1->text(line - 1);
    int end = static_cast<int>(prev.size());
    while (end > 0 && (prev[end - 1] == QLatin1Char('\n') || prev[end - 1] == QLatin1Char('\r')))
      --end;
    int keep = end;
    while (keep > 0 && (prev[keep - 1] == QLatin1Char(' ') || prev[keep - 1] == QLatin1Char('\t')))
      --keep;
    if (keep < end) {
      SynEdit1->setSelection(line - 1, keep, line - 1, end);
      SynEdit1->removeSelectedText();
      // Removing the selection left the caret on the previous line. The edit did not touch the new
      // line, so the old position still holds.
      SynEdit1->setCursorPosition(line, index);
    }
  });
  // A text edit's mouse events arrive at its viewport, not at the widget itself, so the filter has
  // to sit there for eventFilter to see clicks on messages.
  Memo1->viewport()->installEventFilter(this);
  buildMenus();

  // A new window starts empty.
  SynEdit1->clear();
  Memo1->clear();
  CaptionEnc();
  setWindowTitle(QString());
  filePanel_->clear();
  Timer1->start();
}

TDebugForm::~TDebugForm() = default;

// Fills the menu bar and tool bar through one local helper. It also sets SaveAction and
// WordWrapAction, so it must run before LoadScript, NewExecute or SaveAsExecute, which enable or
// disable SaveAction.
void TDebugForm::buildMenus() {
  QToolBar* tools = addToolBar(debugTr("Main"));
  tools->setObjectName(QStringLiteral("ToolBar1"));
  auto add = [&](QMenu* menu, const char* name, const char* text, const QKeySequence& key, auto&& fn,
                 bool onBar = false) {
    QAction* a = menu->addAction(debugTr(text));
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
      a->setShortcut(key);
    // The handler is copied into the connection because it runs long after this helper has
    // returned.
    connect(a, &QAction::triggered, this, [this, fn] {
      // An exception must not travel out of a slot into Qt's event loop, so failures of the
      // commands end here as a message. Code that calls the Execute methods directly gets the
      // exception itself.
      try {
        fn();
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
      }
    });
    if (onBar)
      tools->addAction(a);
    return a;
  };
  QMenu* file = menuBar()->addMenu(debugTr("File"));
  add(
      file, "NewAction", "New", QKeySequence(), [this] { NewExecute(); }, true);
  add(
      file, "OpenAction", "Open...", QKeySequence(QStringLiteral("Ctrl+O")), [this] { OpenExecute(); }, true);
  add(file, "SaveAsAction", "Save As...", QKeySequence(), [this] { SaveAsExecute(); });
  SaveAction = add(
      file, "SaveAction", "Save", QKeySequence(QStringLiteral("Ctrl+S")), [this] { SaveExecute(); }, true);
  file->addSeparator();
  add(file, "CloseAction", "Close", QKeySequence(), [this] { close(); });

  QMenu* edit = menuBar()->addMenu(debugTr("Edit"));
  add(edit, "CutAction", "Cut", QKeySequence(QStringLiteral("Ctrl+X")), [this] { editCommand(0); });
  add(edit, "CopyAction", "Copy", QKeySequence(QStringLiteral("Ctrl+C")), [this] { editCommand(1); });
  add(edit, "PasteAction", "Paste", QKeySequence(QStringLiteral("Ctrl+V")), [this] { editCommand(2); });
  add(edit, "SelectAllAction", "Select All", QKeySequence(QStringLiteral("Ctrl+A")),
      [this] { editCommand(3); });
  add(edit, "UndoAction", "Undo", QKeySequence(QStringLiteral("Ctrl+Z")), [this] { editCommand(4); });
  // The editors' own keys do the same; the menu's shortcuts must not steal them.
  for (QAction* a : edit->actions())
    a->setShortcutContext(Qt::WidgetShortcut);

  QMenu* view = menuBar()->addMenu(debugTr("View"));
  // The handler reads the member only when triggered, by which time this assignment is done. Qt
  // flips the check mark before it sends the signal, so isChecked() is already the new state.
  WordWrapAction = add(view, "WordWrapAction", "Word Wrap", QKeySequence(), [this] {
    SynEdit1->setWrapMode(WordWrapAction->isChecked() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
  });
  WordWrapAction->setCheckable(true);

  QMenu* script = menuBar()->addMenu(debugTr("Script"));
  add(script, "EncryptAction", "Script Password...", QKeySequence(), [this] { EncryptActionExecute(); });
  add(
      script, "CompileAction", "Syntax Check", QKeySequence(), [this] { SyntaxCheck(); }, true);

  QMenu* toolsMenu = menuBar()->addMenu(debugTr("Tools"));
  QAction* designer = add(toolsMenu, "FormDesignAction", "Form Designer", QKeySequence(),
                          [] { Service<IFormDesigner>().OpenFormDesigner(); });
  // Asked once, while the menu is built; a designer that becomes available later does not enable
  // the command in an open window.
  designer->setEnabled(Service<IFormDesigner>().Available());
  add(toolsMenu, "File2StringAction", "File2String", QKeySequence(), [this] { File2String(); });
  add(toolsMenu, "String2FileAction", "String2File", QKeySequence(), [this] { String2File(); });

  QMenu* help = menuBar()->addMenu(debugTr("Help"));
  add(help, "HelpAction", "Help", QKeySequence(), [] { openHelp("/doku.php/user:skripty"); });

  // Save needs a file name, and a new window has none. LoadScript and SaveAsExecute enable it,
  // NewExecute disables it again.
  SaveAction->setEnabled(false);
}

// Returns whether the box was accepted. Cancel also empties the password, and since LoadScript and
// EncryptActionExecute look at the password alone, they treat Cancel like an empty answer.
bool TDebugForm::askPassword(std::string& password) {
  // The password is echoed as one and goes nowhere but into ScriptPass.
  QInputDialog box(this);
  box.setWindowTitle(debugTr("Encrypted Script"));
  box.setLabelText(debugTr("Enter Password:"));
  box.setTextEchoMode(QLineEdit::Password);
  const bool ok = ModalWindows().Exec(box) == QDialog::Accepted;
  password = ok ? box.textValue().toStdString() : std::string();
  return ok;
}

// Takes the document's raw bytes instead of a converted string, the counterpart of SetEditorText,
// so text that was loaded and not edited is saved unchanged.
std::string TDebugForm::EditorText() const {
  const int length = static_cast<int>(SynEdit1->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  const QByteArray bytes = SynEdit1->bytes(0, length);
  // bytes() ends with the terminating zero of the document's text.
  return std::string(bytes.constData(), static_cast<size_t>(std::min<qsizetype>(bytes.size(), length)));
}

void TDebugForm::SetEditorText(const std::string& bytes) {
  // The bytes go in as they are: line ends and text that is not UTF-8 stay byte for byte.
  SynEdit1->clear();
  // The length is passed along, so a zero byte in the text does not end it early.
  SynEdit1->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                          bytes.data());
  // Without this, Undo could take the user back past the load, to an empty pane or the previous
  // script.
  SynEdit1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  // One CR LF anywhere, or no line feed at all, selects Windows line ends; "a\nb" selects Unix
  // ones. This governs lines typed from now on, and existing line ends are not converted.
  const bool crlf = bytes.find("\r\n") != std::string::npos || bytes.find('\n') == std::string::npos;
  SynEdit1->setEolMode(crlf ? QsciScintilla::EolWindows : QsciScintilla::EolUnix);
  SynEdit1->setCursorPosition(0, 0);
}

QStringList TDebugForm::Declarations() const {
  QString text = SynEdit2->text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  // LoadAutoComplete ends each line with a line break, so the split leaves one empty string at the
  // end. Only that one is dropped; the heading line stays in the result.
  if (!lines.isEmpty() && lines.back().isEmpty())
    lines.removeLast();
  return lines;
}

QStringList TDebugForm::Messages() const {
  const QString text = Memo1->toPlainText();
  // Splitting an empty string would give a list with one empty entry, hence the separate case.
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString TDebugForm::StatusPos() const {
  return posPanel_->text();
}

QString TDebugForm::StatusFile() const {
  return filePanel_->text();
}

// Reads and, if need be, decrypts into a local string before any member changes. A refused
// password therefore leaves the open script, its name and its encryption state as they were.
void TDebugForm::LoadScript(const std::string& file) {
  std::string text = FileToString(file);
  if (ScriptIsEncrypted(text)) {
    std::string password;
    askPassword(password);
    // An empty answer never matches: an encrypted script always has a password.
    if (password.empty() || password != hx::ScriptPassword(text)) {
      MyErrorMessage(_("Invalid Password!"));
      return;
    }
    text = hx::ScriptDecrypt(text, ScriptKey());
    ScriptEnc = true;
    ScriptPass = password;
  } else {
    ScriptEnc = false;
    ScriptPass.clear();
  }
  scriptname = file;
  // The extension remembered from a template belongs to a new, unnamed script; this one has a file
  // name.
  scriptExt.clear();
  // Timer1Timer measures later changes against this time.
  ScriptTime = fileTime(file);
  SetEditorText(text);
  SaveAction->setEnabled(true);
  CaptionEnc();
  LoadAutoComplete();
}

// Returns false for an empty name or a failed write, and the failed write is reported here. The
// editor keeps the plain text; encryption applies only to the bytes that go to disk.
bool TDebugForm::SaveScript(const std::string& file) {
  if (file.empty())
    return false;
  std::string bytes = EditorText();
  if (ScriptEnc)
    bytes = hx::ScriptEncrypt(bytes, ScriptPass);
  std::string error;
  if (!SaveFileReplacing(file, bytes, error)) {
    MyErrorMessage(error);
    return false;
  }
  scriptExt.clear();
  // Read after the write, otherwise the timer would take our own save for a change made outside.
  // Listeners are told next, and only of a save that succeeded.
  ScriptTime = fileTime(file);
  Service<IScriptSaved>().ScriptSaved(file);
  return true;
}

void TDebugForm::UpdatePos() {
  int line = 0, index = 0;
  SynEdit1->getCursorPosition(&line, &index);
  // The editor counts from 0 and the panel from 1, so the start of the text shows as "1 : 1".
  posPanel_->setText(QString::number(line + 1) + QStringLiteral(" : ") + QString::number(index + 1));
}

// Call it after a change of scriptname or ScriptEnc; nothing else keeps the title and the file
// panel in step with them.
void TDebugForm::CaptionEnc() {
  const QString name = QString::fromStdString(fileNameOnly(scriptname));
  filePanel_->setText(name);
  setWindowTitle(ScriptEnc ? name + QStringLiteral(" [Encrypted]") : name);
}

// True means the caller may go on and replace or close the script. An empty editor is not asked
// about, other text is, whether edited or not, and an answer other than Yes goes on without
// saving. False comes from a save that failed.
bool TDebugForm::AskSave() {
  if (SynEdit1->length() == 0)
    return true;
  if (MyConfirmMessage(_(kAskSave)) != mrYes)
    return true;
  if (!scriptname.empty())
    return SaveExecute();
  return SaveAsExecute();
}

void TDebugForm::LoadAutoComplete() {
  // Scintilla refuses changes to a read-only document even from code, so the lock is lifted for
  // the update and set again at the end.
  SynEdit2->setReadOnly(false);
  QString text = QStringLiteral("//Existing script engine declarations:\r\n");
  TGeoScript script;
  script.IncludeInfo = false;
  // Compiles the current source just to fill the compiler's declarations; messages are not shown
  // here. The pane is a snapshot that typing does not refresh.
  script.CompileStrings(EditorText(), scriptname);
  // Without a compiler object the pane holds only its heading.
  if (script.Compiler) {
    for (const std::string& line : TPSUtils::DeclarationLines(script.Compiler->declarations()))
      text += QString::fromStdString(line) + QStringLiteral("\r\n");
  }
  SynEdit2->setText(text);
  SynEdit2->setReadOnly(true);
}

void TDebugForm::EncryptActionExecute() {
  std::string password;
  askPassword(password);
  // An empty password means a plain script. Only the state and the caption change here; the file
  // on disk follows with the next save.
  ScriptEnc = !password.empty();
  ScriptPass = password;
  CaptionEnc();
}

// Both questions, saving and the choice of a template, come before anything is cleared, so backing
// out of the chooser leaves the current script in place.
void TDebugForm::NewExecute() {
  if (!AskSave())
    return;
  TTemplateForm& chooser = TemplateForm();
  if (chooser.Run(this) != QDialog::Accepted)
    return;
  const std::string chosen = chooser.Chosen();
  scriptname.clear();
  scriptExt.clear();
  // The default time turns off the timer's check until the script has a file.
  ScriptTime = {};
  SynEdit1->clear();
  filePanel_->clear();
  setWindowTitle(QString());
  SaveAction->setEnabled(false);
  if (!chosen.empty()) {
    // Lowercased only for use as a later default extension; the template is read below under its
    // name as chosen, which matters where file names are case-sensitive. The cast to unsigned char
    // is needed because tolower is undefined for negative values.
    scriptExt = chosen;
    for (char& c : scriptExt)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SetEditorText(FileToString(TTemplateForm::TemplateDir() + chosen));
  }
  LoadAutoComplete();
}

void TDebugForm::OpenExecute() {
  if (!AskSave())
    return;
  std::string file;
  if (!OpenDlg(_("Open"), scriptDir(), "", std::string(_("Harlix Script (*.pas)")) + "|*.pas", file))
    return;
  LoadScript(file);
}

bool TDebugForm::SaveAsExecute() {
  std::string file;
  if (!SaveDlg(_("Save As"), scriptDir(), "", std::string(_("Harlix Script (*.*.pas)")) + "|*.*.pas", file))
    return true;
  // The default extension: a template's ("plugin.hxp.pas" offers "hxp.pas"), else "pas"; added to a name
  // that has none.
  if (fs::path(file).extension().empty()) {
    // With "plugin.hxp.pas" the first dot is at 6, so the name "foo" becomes "foo.hxp.pas". This
    // has to happen before SaveScript, which clears scriptExt once it succeeds.
    const size_t dot = scriptExt.find('.');
    file += "." + (dot == std::string::npos ? std::string("pas") : scriptExt.substr(dot + 1));
  }
  scriptname = file;
  SaveAction->setEnabled(true);
  const bool saved = SaveScript(scriptname);
  CaptionEnc();
  return saved;
}

bool TDebugForm::SaveExecute() {
  return SaveScript(scriptname);
}

// Compiles the editor's text, saved or not, and lists the messages one per line, as JumpToMessage
// expects. "OK!" stands for a compile without a single message; having no parenthesis, it leads
// nowhere when clicked.
void TDebugForm::SyntaxCheck() {
  Memo1->clear();
  TGeoScript script;
  script.IncludeInfo = false;
  script.CompileStrings(EditorText(), scriptname);
  QStringList lines;
  for (int i = 0; i < script.MsgCount(); ++i)
    lines << QString::fromStdString(script.MsgString(i));
  if (lines.isEmpty())
    lines << QStringLiteral("OK!");
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TDebugForm::JumpToMessage(int line) {
  const QTextBlock block = Memo1->document()->findBlockByNumber(line);
  if (!block.isValid())
    return;
  const std::string text = block.text().toStdString();
  const size_t open = text.find('(');
  if (open == std::string::npos)
    return;
  const size_t bracket = text.find(']');
  // A closing bracket after the parenthesis is part of the message text, not the end of a leading
  // tag, so the name then starts at 0.
  const size_t from = bracket == std::string::npos || bracket > open ? 0 : bracket + 1;
  const std::string file =
      fileNameOnly(QString::fromStdString(text.substr(from, open - from)).trimmed().toStdString());
  // The script's own file name, not the title: an encrypted script's title carries "[Encrypted]".
  if (file != fileNameOnly(scriptname))
    return;
  const size_t close = text.find(')', open);
  if (close == std::string::npos)
    return;
  const QString place = QString::fromStdString(text.substr(open + 1, close - open - 1));
  const int colon = static_cast<int>(place.indexOf(QLatin1Char(':')));
  if (colon < 0)
    return;
  const int row = place.left(colon).trimmed().toInt();
  const int col = place.mid(colon + 1).trimmed().toInt();
  // toInt gives 0 for text that is no number, so this also rejects places that could not be read.
  if (row <= 0 || col <= 0)
    return;
  SynEdit1->setFocus();
  SynEdit1->setCursorPosition(row - 1, col - 1);
  const int first = SynEdit1->firstVisibleLine();
  const int visible = static_cast<int>(SynEdit1->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
  // Scrolls only when the line is out of view, and then puts it near the middle: for row 100 with
  // 30 visible lines the first one becomes 99 - 15 = 84.
  if (row - 1 < first || row - 1 >= first + visible)
    SynEdit1->setFirstVisibleLine(std::max(0, row - 1 - visible / 2));
  UpdatePos();
}

void TDebugForm::File2String() {
  std::string file;
  if (!OpenDlg(_("Open"), scriptDir(), "", std::string(_("All files (*.*)")) + "|*.*", file))
    return;
  const std::string bytes = FileToString(file);
  const QByteArray base64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
  // The clipboard gets a whole script statement. The Base64 alphabet has no quote character, so
  // the literal needs no escaping.
  QApplication::clipboard()->setText(QStringLiteral("DecodeBase64('") + QString::fromLatin1(base64) +
                                     QStringLiteral("');"));
  MyShowMessage(_("File data is in the Clipboard now."));
}

void TDebugForm::String2File() {
  // The wrapper has 14 characters before the data and 3 after it, 17 in all:
  // "DecodeBase64('QUJD');" has 21, which leaves the 4 of "QUJD", decoded as "ABC".
  QByteArray text = QApplication::clipboard()->text().trimmed().toUtf8();
  // The line File2String made decodes as well as the bare Base64 text.
  if (text.startsWith("DecodeBase64('") && text.endsWith("');"))
    text = text.mid(14, text.size() - 17);
  // Strict decoding makes ordinary clipboard text fail instead of yielding garbage. Such text, or
  // an empty result, ends the command before a file is asked for.
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty())
    return;
  std::string file;
  if (!SaveDlg(_("Save As"), scriptDir(), "", std::string(_("All files (*.*)")) + "|*.*", file))
    return;
  std::string error;
  if (!SaveFileReplacing(file, decoded.decoded.toStdString(), error))
    MyErrorMessage(error);
}

void TDebugForm::Timer1Timer() {
  // Stopped while the question or the reload is open, so further ticks cannot stack a second
  // question on the first; started again at the end.
  Timer1->stop();
  if (!scriptname.empty() && ScriptTime != fs::file_time_type{}) {
    const fs::file_time_type now = fileTime(scriptname);
    if (now > ScriptTime) {
      const std::string text =
          scriptname +
          _("\r\n\r\nThis file has been modified outside of Harlix!\r\nDo you want to reload it?");
      if (MyConfirmMessage(text) == mrYes) {
        // The menu helper's catch does not cover the timer, so a failed reload has to be caught
        // here, which also lets the lines below run and restart the timer.
        try {
          LoadScript(scriptname);
        } catch (const std::exception& e) {
          MyErrorMessage(e.what());
        }
      }
      // Announced once, whatever the answer (and after a refused password too).
      ScriptTime = fileTime(scriptname);
    }
  }
  Timer1->start();
}

// Acts on the pane that has the focus, whichever of the three it is, and does nothing when the
// focus is elsewhere. The numbers are those buildMenus passes: 0 cut, 1 copy, 2 paste, 3 select
// all, 4 undo through the default branch.
void TDebugForm::editCommand(int which) {
  QWidget* focus = QApplication::focusWidget();
  if (auto* sci = qobject_cast<QsciScintilla*>(focus)) {
    switch (which) {
      case 0:
        sci->cut();
        break;
      case 1:
        sci->copy();
        break;
      case 2:
        sci->paste();
        break;
      case 3:
        sci->selectAll();
        break;
      default:
        sci->undo();
        break;
    }
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    switch (which) {
      case 0:
        memo->cut();
        break;
      case 1:
        memo->copy();
        break;
      case 2:
        memo->paste();
        break;
      case 3:
        memo->selectAll();
        break;
      default:
        memo->undo();
        break;
    }
  }
}

void TDebugForm::closeEvent(QCloseEvent* event) {
  CloseAfterAskingToSave(*event, [this] { return AskSave(); });
}

void TDebugForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again each time a hidden window is shown; the flag limits this compile to the
  // first.
  if (!shown_) {
    shown_ = true;
    LoadAutoComplete();
  }
}

bool TDebugForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The event's position is relative to the viewport, which is what cursorForPosition takes.
    // Messages are joined by line feeds, so a block number is a message's index. The event then
    // goes on to the base class, and the click still works in the memo.
    JumpToMessage(Memo1->cursorForPosition(mouse->position().toPoint()).blockNumber());
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace hx::scriptgui

namespace hx {

// The default when no designer is supplied: it reports itself unavailable, which grays out the
// menu command in buildMenus. The local static lives until the program ends, so the returned
// reference stays valid.
template <>
scriptgui::IFormDesigner& DefaultService<scriptgui::IFormDesigner>() {
  class NoDesigner : public scriptgui::IFormDesigner {
   public:
    bool Available() const override { return false; }
    void OpenFormDesigner() override {}
  };
  static NoDesigner instance;
  return instance;
}

// A listener that ignores the news, so SaveScript can announce each save without testing whether
// somebody listens.
template <>
scriptgui::IScriptSaved& DefaultService<scriptgui::IScriptSaved>() {
  class Nobody : public scriptgui::IScriptSaved {
   public:
    void ScriptSaved(const std::string&) override {}
  };
  static Nobody instance;
  return instance;
}

}  // namespace hx
