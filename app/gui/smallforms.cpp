/*
 * Builds the program's small windows in code: message boxes, the script error console, the splash
 * screen, and the donation, About and offline dialogs, together with a few helpers for names,
 * folders and version texts. Constructors create the widgets, lay them out and connect their
 * signals; the modal boxes then run in exec(), while the error console and the splash screen are
 * plain windows that do not block. The message boxes filter key events so that copying behaves the
 * same whichever of their widgets has the focus. The offline dialog starts from a settings record
 * and hands a new one back through settings(). Web pages are opened through BrowseURL.
 */
#include "app/gui/smallforms.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/env/userio.h"
#include "core/net/http.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "presentation/offline.h"
#include "services/gui/testform.h"

// The compiled-in resources of this static library must be registered by hand.
static void initGuiResources() {
  // The macro declares a function that must be found at global scope, so this wrapper has to stay
  // outside namespace hx. Running it from more than one constructor does no harm, because Qt
  // registers the same resource data once.
  Q_INIT_RESOURCE(gui);
}

namespace hx {
namespace {

// Exactly Ctrl (no Shift, Alt or Meta) with C or Insert: the copy keys of the message windows.
bool isExactCopyKey(const QKeyEvent* k) {
  // The modifiers are compared as a whole, not tested bit by bit. Ctrl+Shift+C fails, and so does
  // Ctrl with Insert on the numeric keypad, since Qt adds KeypadModifier to that key.
  return k->modifiers() == Qt::ControlModifier && (k->key() == Qt::Key_C || k->key() == Qt::Key_Insert);
}

// A label that runs an action on a double click (the About box's way to the developer test window).
class TDoubleClickLabel : public QLabel {
 public:
  TDoubleClickLabel(const QString& text, std::function<void()> onDoubleClick, QWidget* parent)
      : QLabel(text, parent), onDoubleClick_(std::move(onDoubleClick)) {}

 protected:
  // The base handler is not called, so a double click does not start QLabel's own text selection.
  void mouseDoubleClickEvent(QMouseEvent*) override { onDoubleClick_(); }

 private:
  // Must hold a callable: invoking an empty std::function throws std::bad_function_call.
  std::function<void()> onDoubleClick_;
};

// The caption is translated but the object name is not, so a lookup by name works the same in each
// language. The parent owns the button.
QPushButton* makeButton(const char* text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(tr_(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Dialog without the title bar's buttons.
constexpr Qt::WindowFlags kPlainDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Falls back to the style's computer icon when the application has no window icon. The pixmap can
// come out smaller than the size asked for, which is why the labels that show it centre it.
QPixmap programPicture(int size) {
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull())
    icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  return icon.pixmap(size, size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

TLongMessageForm::TLongMessageForm(QWidget* parent) : QDialog(parent, kPlainDialog) {
  setObjectName(QStringLiteral("LongMessageForm"));
  resize(492, 317);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  OKButton = makeButton("OK", "Button1", this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // The memo gets key events first while it has the focus, so it needs the filter itself;
  // otherwise it would run its own copy command. The filter on the dialog catches keys that
  // another widget, such as the button, leaves unhandled.
  Memo1->installEventFilter(this);
  installEventFilter(this);
}

// Blocks until the window is closed. Title and text are replaced on each call, so one form can
// show several messages in turn.
void TLongMessageForm::ShowLongMess(const QString& title, const QString& value) {
  setWindowTitle(title);
  Memo1->setPlainText(value);
  exec();
}

// A key can arrive twice: first as ShortcutOverride, where accepting it keeps Qt from running a
// shortcut with the same keys, then as KeyPress. The copying is tied to KeyPress so that it
// happens once.
bool TLongMessageForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_C || k->key() == Qt::Key_Insert) && (k->modifiers() & Qt::ControlModifier)) {
      // selectedText() separates paragraphs with U+2029 instead of a line feed. Two selected lines
      // "ab" and "cd" arrive as "ab", U+2029, "cd" and reach the clipboard as "ab", line feed,
      // "cd".
      if (event->type() == QEvent::KeyPress && isExactCopyKey(k))
        QApplication::clipboard()->setText(Memo1->textCursor().selectedText().replace(QChar(0x2029), '\n'));
      event->accept();
      return true;  // the memo's own copy keys (Ctrl+Shift+C on some styles) copy nothing
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------

THTMLMessForm::THTMLMessForm(QWidget* parent) : QDialog(parent, kPlainDialog) {
  setObjectName(QStringLiteral("HTMLMessForm"));
  HTMLViewer1 = new QTextBrowser(this);
  HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
  // With link opening off, the browser does not navigate by itself and the message stays in view;
  // a click still emits anchorClicked, which leads to HTMLViewer1HotSpotClick.
  HTMLViewer1->setOpenLinks(false);
  HTMLViewer1->setOpenExternalLinks(false);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(9);
  HTMLViewer1->document()->setDefaultFont(f);
  // The default style sheet affects HTML that is set after it, so it has to be in place before
  // ShowHTMLMessSize calls setHtml.
  HTMLViewer1->document()->setDefaultStyleSheet(
      QStringLiteral("pre { font-family: 'Courier New', monospace; }"));
  OKButton = makeButton("OK", "Button1", this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(HTMLViewer1, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& u) { HTMLViewer1HotSpotClick(u); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(HTMLViewer1);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  HTMLViewer1->installEventFilter(this);
  HTMLViewer1->viewport()->installEventFilter(this);
  installEventFilter(this);
}

// The short form of ShowHTMLMessSize, with a fixed start size of 408 by 287.
void THTMLMessForm::ShowHTMLMess(const QString& title, const QString& value) {
  ShowHTMLMessSize(title, value, 408, 287);
}

void THTMLMessForm::ShowHTMLMessSize(const QString& title, const QString& value, int width, int height) {
  resize(width, height);
  setWindowTitle(title);
  HTMLViewer1->setHtml(value);
  exec();
}

void THTMLMessForm::HTMLViewer1HotSpotClick(const QUrl& link) {
  // The text comes in through setHtml, which sets no source address. A relative link such as
  // "page.html" therefore stays without a scheme and is dropped by the test below.
  const QUrl url = HTMLViewer1->source().resolved(link);
  const QString scheme = url.scheme().toLower();
  // Only web and mail addresses leave the program; a local file is never started from a message.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
      scheme != QLatin1String("mailto"))
    return;
  // The address is passed on percent-encoded, so spaces and non-ASCII characters do not reach the
  // browser command raw. linkOpened follows whatever the outcome of the call, and is not emitted
  // for a link that was dropped.
  BrowseURL(url.toString(QUrl::FullyEncoded).toStdString());
  Q_EMIT linkOpened(url);
}

// Handles the copy keys as TLongMessageForm does and adds Ctrl+A, so that the whole text can be
// selected even while the OK button has the focus.
bool THTMLMessForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_C || k->key() == Qt::Key_Insert) && (k->modifiers() & Qt::ControlModifier)) {
      if (event->type() == QEvent::KeyPress && isExactCopyKey(k))
        QApplication::clipboard()->setText(
            HTMLViewer1->textCursor().selectedText().replace(QChar(0x2029), '\n'));
      event->accept();
      return true;
    }
    // This is an exact comparison, unlike the copy test above: Ctrl+Shift+A is not swallowed but
    // goes on to the base class.
    if (k->key() == Qt::Key_A && k->modifiers() == Qt::ControlModifier) {
      if (event->type() == QEvent::KeyPress)
        HTMLViewer1->selectAll();
      event->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------

TErrorForm::TErrorForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  // WA_DeleteOnClose is not set here, so OK merely hides the console. Its lines and the critical
  // flag survive until BitBtn2Click clears them.
  setObjectName(QStringLiteral("ErrorForm"));
  setWindowTitle(tr_("Script Error Console"));
  resize(592, 367);
  GroupBox1 = new QGroupBox(tr_("Result:"), this);
  Memo1 = new QPlainTextEdit(GroupBox1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // Without wrapping, one line of the memo matches one reported line, and long ones scroll
  // sideways.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  groupLayout->addWidget(Memo1);
  BitBtn1 = makeButton("OK", "BitBtn1", this);
  BitBtn1->setDefault(true);
  BitBtn2 = makeButton("Clear", "BitBtn2", this);
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addLayout(buttons);
}

// The signal marks the change from no error to error, not each error: three critical lines in a
// row emit it once. The flag is set before the signal, so a slot that asks for the state again
// sees the new one.
void TErrorForm::AddLine(const QString& line, bool critical) {
  Memo1->appendPlainText(line);
  if (critical && !CriticalError_) {
    CriticalError_ = true;
    Q_EMIT criticalChanged(true);
  }
}

// Asks for one line of text in a modal box. An empty result has two meanings, Cancel or an emptied
// field, so the caller must look at ok to tell them apart.
QString NameInputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& value,
                     bool& ok) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("NameInputBox"));
  box.setWindowTitle(title);
  auto* label = new QLabel(prompt, &box);
  auto* edit = new QLineEdit(value, &box);
  // The suggested value starts out selected, so typing replaces it at once.
  edit->selectAll();
  label->setBuddy(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  FitTitle(box);
  ok = box.exec() == QDialog::Accepted;
  return ok ? edit->text() : QString();
}

bool TErrorForm::HasText() {
  return !Memo1->document()->isEmpty();
}

// Takes UTF-8 text and adds it as an ordinary line; it does not touch the critical flag.
void TErrorForm::AddLine(const std::string& line) {
  AddLine(QString::fromStdString(line), false);
}

// Raises the flag without adding a line, with the same rule as AddLine: a second call emits
// nothing.
void TErrorForm::SetCriticalError() {
  if (!CriticalError_) {
    CriticalError_ = true;
    Q_EMIT criticalChanged(true);
  }
}

// Sends the present state again even though it has not changed, for a listener that has to redraw
// its display.
void TErrorForm::RepaintStatus() {
  Q_EMIT criticalChanged(CriticalError_);
}

void TErrorForm::ShowOver(const QWidget* owner) {
  // The frame is known only once the window exists; its size decides what fits.
  if (!isVisible())
    show();
  const QRect frame = frameGeometry();
  QRect place(QPoint(0, 0), frame.size());
  // The frame is centred on the owner, or on its own centre when there is none. With an owner
  // frame of 800 by 600 at (100,100) the centre is (499,399), so a console frame of 600 by 400
  // gets its top left corner at (200,200).
  place.moveCenter(owner ? owner->frameGeometry().center() : frame.center());
  // The owner's screen is used, not the console's, so on a system with several monitors the
  // console follows its owner.
  const QScreen* screen = owner ? owner->screen() : this->screen();
  move(screen ? KeepInside(place, screen->availableGeometry()) : place.topLeft());  // move() places the frame
  raise();
  activateWindow();
}

// Empties the memo and resets the flag. The old value is kept so that the signal goes out only if
// there was an error to take back, and after the flag is already false.
void TErrorForm::BitBtn2Click() {
  Memo1->clear();
  const bool was = CriticalError_;
  CriticalError_ = false;
  if (was)
    Q_EMIT criticalChanged(false);
}

// ---------------------------------------------------------------------------------------------------------

TSplashForm::TSplashForm(const QString& version, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashForm"));
  // The window deletes itself when closed, so it must be created with new, and pointers to it are
  // invalid afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Harlix"));
  setFixedSize(337, 402);
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(3);
  // Relies on setFixedSize above having given the window its final size. The frame is the first
  // child and so lies beneath the widgets created after it.
  frame->setGeometry(rect());
  Image1 = new QLabel(this);
  Image1->setFixedSize(320, 320);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(programPicture(256));
  // Starts from the label's current font and palette, so the family and size stay those of the
  // platform; weight, slant and text colour are what changes.
  auto labelFont = [](QLabel* l, bool italic) {
    QFont f = l->font();
    f.setBold(true);
    f.setItalic(italic);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
  };
  Label1 = new QLabel(version + QStringLiteral(" Unicode"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  labelFont(Label1, false);
  Label2 = new QLabel(tr_("Loading..."), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // The busy service writes texts from scripts and file names here: shown as typed, never as markup.
  Label2->setTextFormat(Qt::PlainText);
  labelFont(Label2, true);
  Label2->setMinimumWidth(10);
  // The Ignored policy keeps a long status text from asking the layout for more width; what does
  // not fit in the fixed window is cut off.
  Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  // Hidden at first, so the bar takes no room in the layout until it is shown.
  ProgressBar1->hide();
  auto* layout = new QVBoxLayout(this);
  // The side margins leave 337 - 8 - 8 = 321 pixels, just enough for the picture's 320. Widening
  // them would squeeze it.
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addWidget(Image1, 0, Qt::AlignHCenter);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(ProgressBar1);
  if (QScreen* s = QApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

// ---------------------------------------------------------------------------------------------------------

QString SQLiteLibVersion() {
  // Asks the library that is loaded at run time, which can differ from the header the program was
  // built with.
  return QString::fromLatin1(sqlite3_libversion());
}

QString OpenSSLVersionWord() {
  // The text has the form "OpenSSL", version, date, separated by spaces, so the word at index 1 is
  // the version. A text of a single word gives an empty result.
  const QStringList words = QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)).split(QLatin1Char(' '));
  return words.size() > 1 ? words.at(1) : QString();
}

// The first non-empty source wins: the command line option, then the configured language, then the
// system locale. The locale gives a name with a country such as "cs_CZ", so callers must be ready
// for more than a bare language code.
QString TranslationLanguage() {
  QString language = qs(CmdLine("l"));
  if (language.isEmpty())
    language = qs(ConfigRec().lang);
  if (language.isEmpty())
    language = QLocale().name();
  return language;
}

std::string DonationPage(const std::string& language) {
  // Without an underscore find() returns npos and the whole string is kept. "cs_CZ" becomes "cs"
  // and selects DonatePageCs; "en_US" becomes "en" and selects DonatePage.
  std::string code = language.substr(0, language.find('_'));
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  return BootSetting("web", code == "cs" ? "DonatePageCs" : "DonatePage", "");
}

TDonateForm::TDonateForm(QWidget* parent) : QDialog(parent) {
  initGuiResources();
  setObjectName(QStringLiteral("DonateForm"));
  setWindowTitle(tr_("Donate"));
  resize(375, 296);
  GroupBox1 = new QGroupBox(tr_("Donate"), this);
  auto* appeal =
      new QLabel(tr_("Harlix is free. If it serves you well, a donation helps to keep it going."), GroupBox1);
  appeal->setWordWrap(true);
  Label1 = new QLabel(
      tr_("You can donate by your PayPal account, or by a creditcard (PayPal account is not needed)."),
      GroupBox1);
  Label1->setWordWrap(true);
  Image1 = new QLabel(GroupBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(programPicture(64));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the filter turns a mouse release on the picture into
  // Image1Click.
  Image1->installEventFilter(this);
  auto* inner = new QVBoxLayout(GroupBox1);
  inner->addWidget(appeal);
  inner->addWidget(Label1);
  inner->addWidget(Image1, 1);
  auto* ok = new QPushButton(tr_("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1, 1);
  layout->addWidget(ok, 0, Qt::AlignCenter);
}

// The release of any mouse button counts. Returning true ends the event here, so the label itself
// does not see it.
bool TDonateForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    Image1Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TDonateForm::Image1Click() {
  // The page is looked up at each click, so it follows the language in force at that moment. An
  // empty address gives a message instead of starting a browser.
  const std::string page = DonationPage(TranslationLanguage().toStdString());
  if (page.empty()) {
    MyShowMessage(_("No donation page is set."));
    return;
  }
  BrowseURL(page);
}

TAboutBox::TAboutBox(const QString& version, const QString& privacyFile, QWidget* parent) : QDialog(parent) {
  initGuiResources();
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(tr_("About"));
  resize(624, 405);
  auto* picture = new QLabel(this);
  picture->setPixmap(programPicture(256));
  picture->setFixedSize(320, 320);
  picture->setAlignment(Qt::AlignCenter);
  VersionLabel = new QLabel(version + QStringLiteral(" Unicode"), this);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(new QLabel(tr_("Version:"), this));
  versionRow->addWidget(VersionLabel, 1);
  auto* left = new QVBoxLayout;
  left->addWidget(picture);
  left->addLayout(versionRow);
  // The label is a child of the dialog and dies with it, so the captured pointer stays valid for
  // as long as a double click can arrive. The test window is modal and lives on the stack.
  CreditLabel = new TDoubleClickLabel(
      tr_("Made by the Harlix developers"),
      [this] {
        TTestForm tests(this);
        tests.exec();
      },
      this);
  CreditLabel->setObjectName(QStringLiteral("CreditLabel"));
  left->addWidget(CreditLabel);
  left->addStretch();

  PageControl1 = new QTabWidget(this);
  auto* info = new QWidget;
  info->setObjectName(QStringLiteral("InfoPage"));
  auto* form = new QFormLayout(info);
  // Detection runs before the proxy fields are read, so that the row shows their values after it.
  ProxyDetect();
  const TConfigRec& cfg = ConfigRec();
  const QString proxy = qs(cfg.proxyip) + QStringLiteral(":") + qs(cfg.proxyport);
  // Each caption has two uses: translated it is the visible row label, untranslated it is the
  // object name of the value. Changing a caption therefore also changes the key that infoValue
  // needs.
  const std::pair<const char*, QString> rows[] = {
      {"Language:", TranslationLanguage()},
      {"SqLite:", SQLiteLibVersion()},
      {"OpenSSL:", OpenSSLVersionWord()},
      {"Imaging:", QStringLiteral("Qt ") + QString::fromLatin1(qVersion())},
      {"Qt:", QString::fromLatin1(qVersion())},
      {"PascalScript:", QStringLiteral("1.31")},
      {"DPI:", QString::number(logicalDpiX())},
      {"Proxy:", proxy},
  };
  for (const auto& [caption, value] : rows) {
    auto* v = new QLabel(value, info);
    v->setObjectName(QString::fromLatin1(caption));
    // Lets the user select and copy the values with the mouse.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr_(caption), v);
  }
  PageControl1->addTab(info, tr_("Info"));

  auto* credits = new QPlainTextEdit;
  credits->setReadOnly(true);
  credits->setPlainText(
      QStringLiteral("Qt 6 - https://www.qt.io - LGPL 3\n"
                     "SQLite - https://sqlite.org - public domain\n"
                     "OpenSSL - https://www.openssl.org - Apache 2.0\n"
                     "zlib - https://zlib.net - zlib licence\n"
                     "libcurl - https://curl.se - curl licence (MIT-like)\n"
                     "PCRE2 - https://www.pcre.org - BSD\n"
                     "libjpeg-turbo - https://libjpeg-turbo.org - IJG / BSD\n"
                     "expat - https://libexpat.github.io - MIT\n"
                     "pugixml - https://pugixml.org - MIT\n"
                     "nlohmann-json - https://github.com/nlohmann/json - MIT\n"
                     "GMime - https://github.com/jstedfast/gmime - LGPL 2.1\n"
                     "cmark - https://github.com/commonmark/cmark - BSD-2\n"
                     "libarchive - https://libarchive.org - BSD\n"
                     "cpp-httplib - https://github.com/yhirose/cpp-httplib - MIT\n"
                     "Leaflet - https://leafletjs.com - BSD-2\n"));
  PageControl1->addTab(credits, tr_("Third-party code"));

  PrivacyText = new QTextBrowser;
  PrivacyText->setObjectName(QStringLiteral("PrivacyText"));
  // A click on a link leaves the policy text in place; the browser does not load the target over
  // it.
  PrivacyText->setOpenLinks(false);
  // Read once, as UTF-8, while the dialog is being built. An empty name or a file that cannot be
  // opened leads to the notice instead.
  QFile f(privacyFile);
  if (!privacyFile.isEmpty() && f.open(QIODevice::ReadOnly))
    PrivacyText->setHtml(QString::fromUtf8(f.readAll()));
  else
    PrivacyText->setPlainText(tr_("The privacy policy is not available."));
  PageControl1->addTab(PrivacyText, QStringLiteral("GC.API"));

  auto* ok = makeButton("OK", "OKButton", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* right = new QVBoxLayout;
  right->addWidget(PageControl1);
  right->addWidget(ok, 0, Qt::AlignRight);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
}

// Expects the untranslated caption with its colon, such as "Proxy:", whatever the interface
// language. An unknown caption gives an empty string.
QString TAboutBox::infoValue(const QString& caption) const {
  auto* l = findChild<QLabel*>(caption);
  return l ? l->text() : QString();
}

// ---------------------------------------------------------------------------------------------------------

TOfflineForm::TOfflineForm(const TOfflineSettings& s, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OfflineForm"));
  setWindowTitle(tr_("Offline"));
  resize(592, 368);
  auto* outer = new QGroupBox(tr_("Generate offline listings:"), this);
  auto* radio = new QGroupBox(tr_("Mode:"), outer);
  // Both buttons have the same parent, which makes them exclusive: checking one clears the other.
  Mode0 = new QRadioButton(tr_("Refresh offline images only."), radio);
  Mode1 = new QRadioButton(tr_("Refresh offline images and create offline folder content."), radio);
  auto* radioLayout = new QVBoxLayout(radio);
  radioLayout->addWidget(Mode0);
  radioLayout->addWidget(Mode1);

  GroupBox2 = new QGroupBox(tr_("Offline Folder:"), outer);
  Edit1 = new QLineEdit(GroupBox2);
  Button1 = new QPushButton(QStringLiteral("..."), GroupBox2);
  CheckBox2 = new QCheckBox(tr_("Erase on begin"), GroupBox2);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(Edit1, 1);
  folderRow->addWidget(Button1);
  auto* g2 = new QVBoxLayout(GroupBox2);
  g2->addLayout(folderRow);
  g2->addWidget(CheckBox2);

  GroupBox3 = new QGroupBox(tr_("Compile content of offline folder:"), outer);
  CheckBox1 = new QCheckBox(tr_("Compile to CHM (HTML help format)"), GroupBox3);
  Label2 = new QLabel(tr_("Path to HHC.EXE compiler:"), GroupBox3);
  Edit2 = new QLineEdit(GroupBox3);
  Edit2->setPlaceholderText(QStringLiteral("chmcmd"));
  Label3 = new QLabel(tr_("You must have installed: "), GroupBox3);
  Label4 = new QLabel(QStringLiteral("<a href=\"https://packages.debian.org/stable/fp-utils\">%1</a>")
                          .arg(tr_("HTML Help Workshop!")),
                      GroupBox3);
  Label4->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(Label4, &QLabel::linkActivated, this, [](const QString& link) { BrowseURL(link.toStdString()); });
  auto* g3 = new QVBoxLayout(GroupBox3);
  g3->addWidget(CheckBox1);
  g3->addWidget(Label2);
  g3->addWidget(Edit2);
  auto* needRow = new QHBoxLayout;
  needRow->addWidget(Label3);
  needRow->addWidget(Label4);
  needRow->addStretch();
  g3->addLayout(needRow);

  auto* outerLayout = new QVBoxLayout(outer);
  outerLayout->addWidget(radio);
  outerLayout->addWidget(GroupBox2);
  outerLayout->addWidget(GroupBox3);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(outer);
  layout->addWidget(buttons);

  (s.mode == 1 ? Mode1 : Mode0)->setChecked(true);
  // The fields are filled before the signals are connected, so the loading does not trigger
  // UpdateStatus; the call at the end of the constructor then does it once for the finished state.
  Edit1->setText(qs(s.mirror));
  CheckBox1->setChecked(s.compile);
  Edit2->setText(qs(s.hhw));
  CheckBox2->setChecked(s.erase);
  // Listening to Mode0 alone is enough, since a change between two exclusive buttons toggles both.
  connect(Mode0, &QRadioButton::toggled, this, [this] { UpdateStatus(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { UpdateStatus(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  UpdateStatus();
}

// Reads the widgets as they stand, so in mode 0 the folder fields keep their values although they
// are disabled.
TOfflineSettings TOfflineForm::settings() const {
  TOfflineSettings s;
  s.mode = Mode1->isChecked() ? 1 : 0;
  s.mirror = ss(Edit1->text());
  // The box can still be checked while UpdateStatus has hidden it. If the stored choice was on but
  // no compiler is found, the result is false.
  s.compile = CheckBox1->isChecked() && compilerFound_;
  s.hhw = ss(Edit2->text());
  s.erase = CheckBox2->isChecked();
  return s;
}

// Runs on a change of mode and on each edit of the compiler path, so the hint follows the typing.
void TOfflineForm::UpdateStatus() {
  const bool on = Mode1->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBox2, Edit1, Button1, GroupBox3, CheckBox1, Label2,
                                                    Edit2, Label3, Label4, CheckBox2})
    w->setEnabled(on);
  // Only the first element, the program, matters here, so the file argument is left empty. The
  // returned list must have at least one element, or front() is undefined.
  const QString program = qs(HelpCompilerCommand(ss(Edit2->text()), std::string()).front());
  // An absolute path such as "/usr/bin/chmcmd" must name an existing file, while a bare "chmcmd"
  // is searched for in the directories of PATH.
  compilerFound_ = QFileInfo(program).isAbsolute() ? QFileInfo(program).isFile()
                                                   : !QStandardPaths::findExecutable(program).isEmpty();
  // Without a compiler the choice would only fail later; the hint says what to install instead.
  CheckBox1->setVisible(compilerFound_);
  Label3->setVisible(!compilerFound_);
  Label4->setVisible(!compilerFound_);
}

void TOfflineForm::Button1Click() {
  // Created first (failures ignored) so that the browser can preselect it.
  if (!Edit1->text().isEmpty())
    QDir().mkpath(Edit1->text());
  // Works on a copy, so that Cancel leaves the edit field as it was, even if the chooser clears
  // the copy.
  QString dir = Edit1->text();
  // The chooser returns a folder without a trailing separator, so one is added: "/data/mirror"
  // becomes "/data/mirror/".
  if (AdvSelectDirectory(tr_("Mirror folder"), QString(), dir, true, false, true, this))
    Edit1->setText(dir + QDir::separator());
}

// ---------------------------------------------------------------------------------------------------------

bool AdvSelectDirectory(const QString& caption, const QString& root, QString& directory, bool editBox,
                        bool includeFiles, bool newFolder, QWidget* parent) {
  // directory is both the start folder and the result. A path that is no existing folder is
  // emptied here, and stays empty for the caller if the user then cancels.
  if (!directory.isEmpty() && !QFileInfo(directory).isDir())
    directory.clear();
  QFileDialog dialog(parent ? parent : QApplication::activeWindow(), caption);
  dialog.setObjectName(QStringLiteral("AdvSelectDirectory"));
  // Chooses Qt's own dialog instead of the platform's before the other options are set, so that
  // those act on a dialog that knows them.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  // Showing files is for orientation: in Directory mode the result is still a folder.
  dialog.setOption(QFileDialog::ShowDirsOnly, !includeFiles);
  // ReadOnly removes the means to create folders, so it is the opposite of newFolder.
  dialog.setOption(QFileDialog::ReadOnly, !newFolder);
  Q_UNUSED(editBox);  // Qt's browser always has the name box
  // The start folder is the caller's directory if it survived the check above, else root if that
  // exists, else Qt's default.
  if (!directory.isEmpty())
    dialog.setDirectory(directory);
  else if (!root.isEmpty() && QFileInfo(root).isDir())
    dialog.setDirectory(root);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
  // The length test protects the root: "/" must stay as it is, while "/data/" would lose its last
  // character.
  if (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
    chosen.chop(1);
  directory = QDir::toNativeSeparators(chosen);
  return true;
}

}  // namespace hx
