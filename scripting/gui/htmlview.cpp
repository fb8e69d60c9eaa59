/*
 * Shows HTML, plain text or a picture in a Qt text browser and gives scripts control of it, with
 * events, history, search and printing. Loads from a file, string or stream end in show(), which
 * fills the document, fires the script's events in a set order and, through the vsProcessing
 * state, turns away a second load until the first is done. Mouse input reaches the viewer through
 * the browser, which wraps calls into script so that errors stay out of Qt. Links are followed by
 * UrlAction, which feeds the visited list and the history. Printing works on copies of the
 * document, either straight to a printer or into a job that stays open over several prints. The
 * last part declares the classes to the script compiler and binds them at run time, where the two
 * lists must agree by name.
 */
#include "scripting/gui/htmlview.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "core/util/i18n.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/gui/guibind.h"
#include "scripting/gui/wincontrols.h"

namespace hx::scriptgui {

namespace {

// A browser that loads only local files and the pictures the script inserted, and shows a right click to the
// script instead of a menu.
class Browser : public QTextBrowser {
 public:
  // With both open-link settings off QTextBrowser does not navigate by itself: a click only emits
  // anchorClicked, and what follows is up to the script. The result of hotSpotClicked is not
  // needed here, as there is no default action to hold back.
  explicit Browser(THtmlViewer& owner) : owner_(owner) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      guarded([&] { owner_.hotSpotClicked(fromQ(url.toString())); });
    });
    // Qt also emits highlighted when the mouse leaves a link, then with an empty address. URL
    // becomes empty in that case and the script's handler gets an empty string, which tells it
    // that the link was left.
    QObject::connect(this, &QTextBrowser::highlighted, this, [this](const QUrl& url) {
      guarded([&] {
        owner_.URL = fromQ(url.toString());
        owner_.Target.clear();
        fireEvent(owner_.OnHotSpotCovered, &owner_, {pse::Value::Str(url.toString().toStdString())});
      });
    });
    // The viewer keeps a history of its own and fires this same event from bumpHistory,
    // SetHistoryIndex and ClearHistory; this connection covers changes to the browser's history.
    QObject::connect(this, &QTextBrowser::historyChanged, this,
                     [this] { guarded([&] { owner_.OnHistoryChange.fire(&owner_); }); });
  }

  // Also asked for style sheets and the like, not only for pictures, so the rule holds for
  // whatever the document names.
  QVariant loadResource(int type, const QUrl& name) override {
    // Nothing from the network: a name with a scheme other than file is not loaded.
    if (!name.scheme().isEmpty() && !name.isLocalFile() && name.scheme() != "data")
      return {};
    // A relative name has no scheme and gets here, as do file and data addresses. A name with the
    // scheme http has already been answered with an empty variant, which Qt treats as a resource
    // that is not there.
    return QTextBrowser::loadResource(type, name);
  }

 protected:
  // The state bits are set before Qt handles the press, so a handler that runs during Qt's part
  // already sees the button as down. The picture event comes last, when Qt has placed its cursor.
  void mousePressEvent(QMouseEvent* ev) override {
    guarded([&] { owner_.buttonChanged(ev->button(), true, ev->position().toPoint()); });
    QTextBrowser::mousePressEvent(ev);
    guarded([&] { owner_.mouseOnImage(ev, true); });
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    // The states end before a click on a link reaches the script, as on the platform.
    guarded([&] { owner_.buttonChanged(ev->button(), false, ev->position().toPoint()); });
    // Qt emits anchorClicked from inside this call, so hotSpotClicked runs here, after
    // vsLeftButtonDown and vsHiliting have been taken away. It turns vsHotSpotAction on, which
    // then stays until the next press.
    QTextBrowser::mouseReleaseEvent(ev);
  }
  // mouseOver goes first because Qt's own handling emits highlighted: when OnHotSpotCovered runs,
  // LinkText and LinkAttributes already describe the link under the mouse.
  void mouseMoveEvent(QMouseEvent* ev) override {
    guarded([&] { owner_.mouseOver(ev->position().toPoint(), (ev->buttons() & Qt::LeftButton) != 0); });
    QTextBrowser::mouseMoveEvent(ev);
    guarded([&] { owner_.mouseOnImage(ev, false); });
  }
  // Qt delivers a double click in place of the second press, so buttonChanged is not called for
  // it. The ssDouble bit is added to the shift state by hand to tell the script's handler what
  // kind of click this was.
  void mouseDoubleClickEvent(QMouseEvent* ev) override {
    QTextBrowser::mouseDoubleClickEvent(ev);
    guarded([&] {
      fireEvent(
          owner_.OnMouseDouble, &owner_,
          {pse::Value::Int(mouseButton(ev->button())), pse::Value::Int(shiftState(ev) | 1 << ssDouble),
           pse::Value::Int(ev->position().toPoint().x()), pse::Value::Int(ev->position().toPoint().y())});
    });
  }
  // Builds the parameters on the stack for the time of one call. They last no longer than the
  // handler, so a script has to copy what it wants to keep.
  void contextMenuEvent(QContextMenuEvent* ev) override {
    // A script that does not take the right click leaves the user the viewer's own menu.
    if (!owner_.OnRightClick.assigned()) {
      showMenu(ev->globalPos());
      return;
    }
    guarded([&] {
      TRightClickParameters params;
      params.URL = fromQ(anchorAt(ev->pos()));
      // cursorForPosition gives the nearest place in the text, so a click in the blank area beside
      // a line can still yield that line's word.
      QTextCursor c = cursorForPosition(ev->pos());
      c.select(QTextCursor::WordUnderCursor);
      params.ClickWord = fromQ(c.selectedText());
      // These are the click's coordinates in the viewport, filled in whether or not a picture lies
      // there; imageAt, by contrast, measures from the picture's corner.
      params.ImageX = ev->pos().x();
      params.ImageY = ev->pos().y();
      // Declared after params and therefore destroyed before it: the engine is told that the
      // object ends while it still exists, also when the handler throws.
      struct Retire {
        TRightClickParameters* p;
        ~Retire() { pse::objectDestroyed(p); }
      } retire{&params};
      fireEvent(owner_.OnRightClick, &owner_, {objectValue(owner_.OnRightClick, &params)});
    });
  }

 private:
  // popup returns at once and the menu lives on, so it cannot be a local object; WA_DeleteOnClose
  // frees it when it closes. The print action runs later from the event loop, which is why its
  // work is guarded there and not by the caller.
  void showMenu(const QPoint& global) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* print = menu->addAction(QString::fromStdString(_("Print...")));
    print->setObjectName("print");
    QObject::connect(print, &QAction::triggered, this, [this] {
      // The script's open print job takes the print; its printer is chosen already.
      if (owner_.printJobOpen()) {
        guarded([&] { owner_.printIntoJob(); });
        return;
      }
      // Without an open job the user picks the printer. Only the printing runs guarded, as the
      // dialog itself calls no script; cancelling it leaves without an event.
      QPrinter printer(QPrinter::HighResolution);
      QPrintDialog dialog(&printer, this);
      if (dialog.exec() == QDialog::Accepted)
        guarded([&] { owner_.print(printer); });
    });
    menu->popup(global);
  }

  // Wraps just the calls that can reach script code, not the whole Qt handler. If a script fails
  // in the first of them, the base class still gets its mouse event and Qt's picture of the
  // buttons stays right.
  template <class F>
  void guarded(F&& f) {
    // A script error cannot pass through Qt's event loop: it is kept for the script and its modal loops end.
    fromQt(f);
  }
  THtmlViewer& owner_;
};

// Turns each document type into HTML, the one form show() takes. For a picture the text is ignored
// and a page with only that image is made from the file name. Text and unknown types are escaped
// and set as preformatted, so a less-than sign shows as itself instead of opening a tag. HTML and
// XHTML pass unchanged.
QString asHtml(const QString& text, std::int32_t docType, const QString& file) {
  switch (docType) {
    case ImgType:
      return "<img src=\"" + QUrl::fromLocalFile(file).toString().toHtmlEscaped() + "\">";
    case TextType:
    case OtherType:
      return "<pre>" + text.toHtmlEscaped() + "</pre>";
    default:
      return text;
  }
}

}  // namespace

// Judges by the extension alone and never opens the file. An anchor must be cut off first, as
// UrlAction does: "page.htm#top" would have the extension ".htm#top" and come out as OtherType.
THtmlFileType GetFileType(const std::u16string& name) {
  const QString n = toQ(name);
  const qsizetype dot = n.lastIndexOf('.');
  const qsizetype sep = std::max(n.lastIndexOf('/'), n.lastIndexOf('\\'));
  // A dot in a folder name is no extension: in "docs.v2/readme" the last dot is at 4 and the last
  // separator at 7, so the result is OtherType.
  if (dot < 0 || dot < sep)
    return OtherType;
  // The dot stays in the extension, as in the lists below, and lower case makes "INDEX.HTM" match
  // ".htm".
  const QString ext = n.mid(dot).toLower();
  static const QStringList html = {".htm", ".html", ".css", ".php", ".asp", ".shtml"};
  static const QStringList xhtml = {".xhtml", ".xht"};
  static const QStringList img = {".gif", ".jpg", ".jpeg", ".jpe", ".jfif", ".png",  ".bmp",
                                  ".rle", ".dib", ".ico",  ".emf", ".wmf",  ".tiff", ".tif"};
  if (html.contains(ext))
    return HTMLType;
  if (xhtml.contains(ext))
    return XHtmlType;
  if (img.contains(ext))
    return ImgType;
  if (ext == ".txt")
    return TextType;
  return OtherType;
}

// Pairs of a label and its patterns, parted by bars, as a file dialog's filter takes them. The
// groups repeat the extension lists of GetFileType, so an extension added to one belongs in the
// other too.
std::u16string GetFileMask() {
  return u"HTML files|*.htm;*.html;*.css;*.php;*.asp;*.shtml|XHTML files|*.xhtml;*.xht|Image "
         u"files|*.gif;*.jpg;"
         u"*.jpeg;*.jpe;*.jfif;*.png;*.bmp;*.rle;*.dib;*.ico;*.emf;*.wmf;*.tiff;*.tif|Text files|*.txt|All "
         u"files|*.*";
}

// One print job that may take several prints. The printer is declared before the painter, so the
// painter is destroyed first; a QPainter must not outlive the device it paints on.
struct THtmlViewer::PrintJob {
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  // Set once the painter has been started on the printer. It decides whether the next print has to
  // begin with a new page and whether ClosePrint has anything to finish.
  bool begun = false;
  // A close or an abort asked for while a print into the job runs: done when it ends.
  enum class Then { Nothing, Close, Abort } then = Then::Nothing;
  // A job dropped while its painter is active is cancelled, not finished. ClosePrint ends the
  // painter itself beforehand, so this does nothing after a regular close.
  ~PrintJob() {
    if (painter.isActive()) {
      printer->abort();
      painter.end();
    }
  }
};

namespace {

// The viewer's message that runs UrlAction (wm_UrlAction).
constexpr std::uint32_t kWmUrlAction = kWmUser + 103;

// Links whose colour the viewer sets (the document gave them none of their own).
constexpr int kViewerLinkColour = QTextFormat::UserProperty + 1;

// Shared by all viewers. While it is null, defaultJobPrinter makes its own choice.
std::unique_ptr<QPrinter> (*jobPrinterFactory)() = nullptr;

// A new PDF file in the documents folder, where a job goes that has no printer.
QString newPrintFile() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty())
    dir = QDir::homePath();
  QDir().mkpath(dir);
  QString file = QDir(dir).filePath(QStringLiteral("harlix-print.pdf"));
  // Takes the first free name: with harlix-print.pdf present it tries harlix-print-2.pdf, then
  // harlix-print-3.pdf and so on. The name is only chosen here; the file appears when the printer
  // starts writing.
  for (int n = 2; QFileInfo::exists(file); ++n)
    file = QDir(dir).filePath(QStringLiteral("harlix-print-%1.pdf").arg(n));
  return file;
}

// Tries three sources in turn: the factory if one is set, the system's default printer, and a PDF
// file. A job can thus be opened on a machine without printers and never needs a dialog.
std::unique_ptr<QPrinter> defaultJobPrinter() {
  if (jobPrinterFactory)
    return jobPrinterFactory();
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (!info.isNull())
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(newPrintFile());
  return printer;
}

}  // namespace

// A null factory brings back the default choice. Jobs already open keep the printer they have.
void THtmlViewer::setJobPrinterFactory(std::unique_ptr<QPrinter> (*factory)()) {
  jobPrinterFactory = factory;
}

// The browser is handed a viewer that is still under construction, so its constructor may only
// store the reference. setWidget has to come before applyStyle, because browser() casts whatever
// widget() returns.
THtmlViewer::THtmlViewer(pse::TComponent* owner) : TWinControl(owner), charFont_(std::make_unique<TFont>()) {
  auto* b = new Browser(*this);
  b->resize(150, 150);
  setWidget(b);
  applyStyle();
  // Handles the message that TriggerUrlAction posts. An empty optional means the message was not
  // taken; a zero is the answer to one that was.
  SetWindowMessageHandler(b, [this](std::uint32_t message, std::int64_t, std::int64_t) {
    if (message != kWmUrlAction)
      return std::optional<std::int64_t>();
    UrlAction();
    return std::optional<std::int64_t>(0);
  });
}
// An unfinished job is cancelled first. Then each object that a script may have been handed is
// reported as gone before the members are freed: the pictures, the font from GetCharAtPos and the
// two string lists.
THtmlViewer::~THtmlViewer() {
  job_.reset();
  forgetImages();
  pse::objectDestroyed(charFont_.get());
  pse::objectDestroyed(&nameList_);
  pse::objectDestroyed(&linkAttributes_);
}

// The cast holds because the constructor sets a Browser as the widget before anything calls this.
QTextBrowser& THtmlViewer::browser() const {
  return static_cast<QTextBrowser&>(widget());
}

// The states form a script set, where member n is bit n. In the order declared to scripts
// vsProcessing is member 3, so it is the value 8; the C++ enum and that declaration must keep the
// same order.
void THtmlViewer::setState(THtmlViewerStateBit bit, bool on) {
  if (on)
    viewerState_ |= 1 << bit;
  else
    viewerState_ &= ~(1 << bit);
}

// URL is set before the handler runs, since a handler may call UrlAction, which follows whatever
// URL holds. The second argument is the handler's var Handled: it goes in as false and is read
// back for the result.
bool THtmlViewer::hotSpotClicked(const std::u16string& src) {
  URL = src;
  setState(vsHotSpotAction, true);
  pse::Value args[] = {pse::Value::Str(pse::utf16ToUtf8(src)), pse::Value::Bool(false)};
  OnHotSpotClick.fire(this, args);
  return args[1].i != 0;
}

// Keeps LinkText, LinkAttributes and LinkStart in step with the link under the mouse. Off a link
// it returns early, so they go on describing the link last touched.
void THtmlViewer::mouseOver(const QPoint& p, bool leftDown) {
  QTextBrowser& b = browser();
  // A drag that leaves the viewport at the top or bottom makes Qt scroll. In a viewport 300 high,
  // y values of 0 or less and of 300 or more count; the bit stays until the left button is
  // released.
  if (leftDown && (p.y() <= 0 || p.y() >= b.viewport()->height()))
    setState(vsMouseScrolling, true);  // the view scrolls along with the selection
  const QString href = b.anchorAt(p);
  if (href.isEmpty())
    return;
  // The run of characters around the mouse that carry this link.
  const int at = b.cursorForPosition(p).position();
  const QTextBlock block = b.document()->findBlock(at);
  int start = -1, end = -1, runStart = -1, runEnd = -1;
  QTextCharFormat format, runFormat;
  // Qt splits a link where its format changes, so neighbouring fragments with one href are joined.
  // With "see " at 10, a bold "this" at 14 and " page" at 18, the run grows to 14, 18 and 23. The
  // loop goes on after the mouse's fragment is found, so a mouse at 12 still gets the whole link
  // from 10 to 23.
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (!f.charFormat().isAnchor() || f.charFormat().anchorHref() != href) {
      // Text without this link ends the run. Two separate links to the same address in one
      // paragraph are therefore not taken as one.
      runStart = -1;
      continue;
    }
    if (runStart < 0 || f.position() != runEnd) {
      runStart = f.position();
      runFormat = f.charFormat();
    }
    runEnd = f.position() + f.length();
    // The end is included because the cursor position nearest the mouse may lie just behind the
    // link's last character.
    if (at >= runStart && at <= runEnd) {
      start = runStart;
      end = runEnd;
      format = runFormat;
    }
  }
  if (start < 0)
    return;
  // end is one past the last character while GetTextByIndices wants the last one, so a run from 10
  // to 23 is asked for as 10 to 22. The call also sets the place that LinkStart reports.
  LinkText = GetTextByIndices(start, end - 1);
  // Holds name=value lines for what Qt keeps of the link: its address, its tool tip as the title
  // and its anchor names. They come from the format of the run's first fragment.
  linkAttributes_.Clear();
  linkAttributes_.Add(u"href=" + fromQ(href));
  if (!format.toolTip().isEmpty())
    linkAttributes_.Add(u"title=" + fromQ(format.toolTip()));
  for (const QString& n : format.anchorNames())
    linkAttributes_.Add(u"name=" + fromQ(n));
}

// Keeps the state bits that describe the mouse buttons. The option tested below is bit 8 of
// HtOptions, htNoLinkHilite, the ninth name in the set as scripts know it; the shift binds tighter
// than the ampersand, so the test is against 256.
void THtmlViewer::buttonChanged(Qt::MouseButton button, bool pressed, const QPoint& p) {
  if (pressed) {
    // A press of any button ends the state of an earlier click on a link, hence it comes before
    // the test for the left button.
    setState(vsHotSpotAction, false);
    if (button != Qt::LeftButton)
      return;
    setState(vsLeftButtonDown, true);
    // Over a link with htNoLinkHilite the press only clicks the link.
    if (!(HtOptions & 1 << 8) || browser().anchorAt(p).isEmpty())
      setState(vsHiliting, true);
    return;
  }
  // Only the left button sets these three states, so releasing another one while it is held must
  // leave them alone.
  if (button != Qt::LeftButton)
    return;
  setState(vsMouseScrolling, false);
  setState(vsHiliting, false);
  setState(vsLeftButtonDown, false);
}

// Finds the picture under a point of the viewport and returns its position in the document, or -1.
// A picture is a single character there, so its position can serve as its identity for as long as
// the document stays.
int THtmlViewer::imageAt(const QPoint& at, QPoint& inImage) const {
  QTextBrowser& b = browser();
  // The layout knows nothing of scrolling, so the scroll offsets are added: a click at y 40 in a
  // view scrolled by 500 is at 540 in the document.
  const QPointF inDoc(at.x() + b.horizontalScrollBar()->value(), at.y() + b.verticalScrollBar()->value());
  const int pos = b.document()->documentLayout()->hitTest(inDoc, Qt::ExactHit);
  if (pos < 0)
    return -1;
  QTextCursor c(b.document());
  c.setPosition(pos);
  // charFormat() describes the character before the cursor, so the cursor is moved past the one
  // that was hit.
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  if (!c.charFormat().isImageFormat()) {
    // The hit may fall on the right half of the picture's character.
    c.setPosition(pos);
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    if (!c.charFormat().isImageFormat())
      return -1;
  }
  // X and Y within the picture, as the platform's viewer gives them.
  const int first = std::min(c.anchor(), c.position());
  QTextCursor left(b.document());
  left.setPosition(first);
  const QRect r = b.cursorRect(left);
  const int imageHeight = static_cast<int>(c.charFormat().toImageFormat().height());
  // The picture is measured up from the bottom of its line, where it stands, if the document gives
  // its height. QRect's bottom() is the last row inside, hence the added 1: with a bottom of 149
  // and a height of 100 the top is 50, and a click at y 70 is 20 within the picture.
  const int top = imageHeight > 0 ? r.bottom() + 1 - imageHeight : r.top();
  inImage = QPoint(at.x() - r.left(), at.y() - top);
  return first;
}

// Makes one object for each picture when it is first needed and hands out the same one afterwards,
// so a script can compare two events. images_ owns it, and the next load or Clear ends it.
TImageObj* THtmlViewer::imageObject(int position) {
  std::unique_ptr<TImageObj>& obj = images_[position];
  if (!obj) {
    obj = std::make_unique<TImageObj>();
    QTextCursor c(browser().document());
    // One past the picture, because charFormat() reads the character before the cursor.
    c.setPosition(position + 1);
    obj->Source = fromQ(c.charFormat().toImageFormat().name());
  }
  return obj.get();
}

// The engine hears of each object before the map frees it. This has to run whenever the document
// is replaced, as the keys are positions in the old one.
void THtmlViewer::forgetImages() {
  for (auto& [pos, obj] : images_)
    pse::objectDestroyed(obj.get());
  images_.clear();
}

// Serves both picture events. The test for a handler comes first so that moving the mouse costs no
// search in the layout when no script listens.
void THtmlViewer::mouseOnImage(const QMouseEvent* ev, bool click) {
  const ScriptEvent& handler = click ? OnImageClick : OnImageOver;
  if (!handler.assigned())
    return;
  const QPoint at = ev->position().toPoint();
  QPoint inImage;
  const int pos = imageAt(at, inImage);
  if (pos < 0)
    return;
  std::vector<pse::Value> args;
  // The order follows the headers declared to scripts: the object, the button for a click only,
  // the shift state, then X and Y. A list that does not fit the routine's header is a script
  // error.
  args.push_back(objectValue(handler, imageObject(pos)));
  if (click)
    args.push_back(pse::Value::Int(mouseButton(ev->button())));
  args.push_back(pse::Value::Int(shiftState(ev)));
  args.push_back(pse::Value::Int(inImage.x()));
  args.push_back(pse::Value::Int(inImage.y()));
  handler.fire(this, args);
}

// The point is given in the widget's coordinates, which include the frame, so it is mapped to the
// viewport that imageAt works in. obj is null whenever the result is false.
bool THtmlViewer::PtInObject(std::int32_t x, std::int32_t y, TImageObj*& obj) {
  obj = nullptr;
  QTextBrowser& b = browser();
  if (!b.rect().contains(x, y))
    return false;
  QPoint inImage;
  const int pos = imageAt(b.viewport()->mapFrom(&b, QPoint(x, y)), inImage);
  if (pos < 0)
    return false;
  obj = imageObject(pos);
  return true;
}

// Applies font size, margin and colours together, whichever of them was changed. It reads the
// current font and palette and alters only its own parts, so the font family and the other colours
// stay.
void THtmlViewer::applyStyle() {
  QTextBrowser& b = browser();
  QFont f = b.font();
  // Qt refuses a point size of zero or less, so the size is raised to at least 1; the value the
  // script reads back stays as it was set.
  f.setPointSize(std::max(1, defFontSize_));
  b.document()->setDefaultFont(f);
  b.document()->setDocumentMargin(MarginWidth);
  QPalette pal = b.palette();
  pal.setColor(QPalette::Base, toQColor(defBackground_));
  pal.setColor(QPalette::Text, toQColor(defFontColor_));
  b.setPalette(pal);
}

// Scripts may call this and htProgressEnd directly too, and the handler then gets the same values
// as during a load: the starting stage at 0 and the ending stage at 100.
void THtmlViewer::htProgressInit() {
  fireEvent(OnProgress, this, {pse::Value::Int(psStarting), pse::Value::Int(0)});
}
void THtmlViewer::htProgressEnd() {
  fireEvent(OnProgress, this, {pse::Value::Int(psEnding), pse::Value::Int(100)});
}

// Fills the browser and runs the events of a load: OnProcessing on, OnProgress, OnParseEnd,
// OnProgress again, OnProcessing off, then OnMetaRefresh. html is what is displayed, while source
// is the text as it came, which metaRefresh searches. It returns false and changes nothing when
// called from a handler of a load still running.
bool THtmlViewer::show(const QString& html, const QUrl& base, const std::u16string& file,
                       std::int32_t docType, const QString& source) {
  if (inState(vsProcessing))
    return false;
  // Used on both ways out, so a failing handler cannot leave the viewer locked against further
  // loads. The states end before the event, so that the handler for the end of processing may
  // itself start a load.
  const auto finish = [this] {
    setState(vsProcessing, false);
    setState(vsDontDraw, false);
    fireEvent(OnProcessing, this, {pse::Value::Bool(false)});
  };
  setState(vsProcessing, true);
  setState(vsDontDraw, true);
  try {
    fireEvent(OnProcessing, this, {pse::Value::Bool(true)});
    htProgressInit();
    // Before the document changes, since the picture objects are kept by position in the old one.
    forgetImages();
    QTextBrowser& b = browser();
    // Set before the HTML, because relative picture names are resolved against it once the new
    // document asks for them.
    b.document()->setBaseUrl(base);
    b.setHtml(html);
    // The name must be in place before OnParseEnd and CheckVisitedLinks run, as linkTarget
    // resolves links against it.
    currentFile_ = file;
    currentType_ = docType;
    setState(vsLocalBitmapList, true);
    // The links in Qt's own link colour are the viewer's to colour.
    const QColor qtLink = QGuiApplication::palette().link().color();
    for (QTextBlock block = b.document()->begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.charFormat().isAnchor() || f.charFormat().anchorHref().isEmpty() ||
            f.charFormat().foreground().color() != qtLink)
          continue;
        QTextCursor c(b.document());
        c.setPosition(f.position());
        c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
        // The mark is a property of the text itself. It stays when the colour is changed, so
        // CheckVisitedLinks can still tell these links from the ones the document coloured.
        QTextCharFormat mark;
        mark.setProperty(kViewerLinkColour, true);
        c.mergeCharFormat(mark);
      }
    // The names belonged to the previous document; NameList() gathers them again when asked.
    nameList_.Clear();
    OnParseEnd.fire(this);
    // After OnParseEnd, so link colours or visited links that the handler sets already count in
    // the first colouring.
    CheckVisitedLinks();
    htProgressEnd();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // Comes after finish() because vsProcessing would otherwise turn away a load that the handler
  // starts. Text and pictures have no tags to search.
  if (docType == HTMLType || docType == XHtmlType)
    metaRefresh(source);
  return true;
}

// Takes the first refresh tag whose content attribute follows http-equiv. A content of "5;
// url=next.htm" gives a delay of 5 and "next.htm"; a plain "30" gives 30 and an empty address,
// which means the page itself. The pattern is compiled once and shared.
void THtmlViewer::metaRefresh(const QString& html) {
  // A page that asks to be refreshed: the script hears of it and decides; nothing is loaded by itself.
  static const QRegularExpression refresh(
      R"(<meta\s[^>]*http-equiv\s*=\s*["']?refresh["']?[^>]*content\s*=\s*["']\s*(\d+)\s*;?\s*(?:url\s*=\s*)?([^"'>]*))",
      QRegularExpression::CaseInsensitiveOption);
  if (!OnMetaRefresh.assigned() || html.isEmpty())
    return;
  const QRegularExpressionMatch m = refresh.match(html);
  if (m.hasMatch())
    fireEvent(
        OnMetaRefresh, this,
        {pse::Value::Int(m.captured(1).toInt()), pse::Value::Str(m.captured(2).trimmed().toStdString())});
}

// Gives a link the form in which files and visited links are stored, so that they can be compared
// as text. An anchor alone is put behind the current file's name. The result is only a name:
// whether such a file exists is not checked.
std::u16string THtmlViewer::linkTarget(const QString& href) const {
  if (href.startsWith('#'))
    return currentFile_ + fromQ(href);
  // Addresses of the network stay as they are; file names are taken relative to Base or the document.
  const qsizetype scheme = href.indexOf(QStringLiteral("://"));
  if (scheme > 0 && !href.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
    return fromQ(href);
  // A file address is turned into a plain path first, and backslashes become slashes so that the
  // tests below see one kind of separator.
  QString file = scheme > 0 ? QUrl(href).toLocalFile() : href;
  file.replace('\\', '/');
  // A path from the root of a site is placed under ServerRoot: with "/srv/www", the link
  // "/img/a.htm" becomes "/srv/www/img/a.htm".
  if (file.startsWith('/') && !ServerRoot.empty())
    file = toQ(ServerRoot) + file;
  if (QFileInfo(file).isAbsolute())
    return fromQ(QDir::cleanPath(file));
  // With Base empty, links start from the document's folder: in "/docs/a.htm" the link
  // "sub/../b.htm" becomes "/docs/b.htm". cleanPath removes the detour, so both ways of writing it
  // compare as equal.
  const QString base = !Base.empty() ? toQ(Base) : QFileInfo(toQ(currentFile_)).absolutePath();
  return fromQ(QDir::cleanPath(QDir(base).filePath(file)));
}

// Keeps the list newest first and without duplicates. With a, b, c in it, adding c gives c, a, b;
// with a limit of 2 the b is then dropped. A limit of zero or less records nothing.
void THtmlViewer::AddVisitedLink(const std::u16string& s) {
  if (VisitedMaxCount <= 0)
    return;
  auto it = std::find(visited_.begin(), visited_.end(), s);
  // Already the newest, so neither the order nor a colour would change and the walk through the
  // document is saved. The second half of the test keeps an empty list, where find also returns
  // begin(), from ending here.
  if (it == visited_.begin() && it != visited_.end())
    return;
  if (it != visited_.end())
    visited_.erase(it);
  visited_.insert(visited_.begin(), s);
  if (visited_.size() > static_cast<size_t>(VisitedMaxCount))
    visited_.resize(static_cast<size_t>(VisitedMaxCount));
  CheckVisitedLinks();
}

// Colours each marked link afresh from the visited list, in both directions: one whose entry has
// been dropped goes back to DefHotSpotColor. Links that the document coloured itself carry no mark
// and are passed over.
void THtmlViewer::CheckVisitedLinks() {
  QTextDocument* d = browser().document();
  for (QTextBlock block = d->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.charFormat().boolProperty(kViewerLinkColour))
        continue;
      const QString target = toQ(linkTarget(f.charFormat().anchorHref()));
      // Case is ignored here, so "Page.htm" and "page.htm" count as the same target, while
      // AddVisitedLink keeps them as two entries.
      const bool visited = std::any_of(visited_.begin(), visited_.end(), [&](const std::u16string& v) {
        return toQ(v).compare(target, Qt::CaseInsensitive) == 0;
      });
      QTextCursor c(d);
      c.setPosition(f.position());
      c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
      QTextCharFormat colour;
      colour.setForeground(toQColor(visited ? DefVisitedLinkColor : DefHotSpotColor));
      c.mergeCharFormat(colour);
    }
}

// Asks the script through OnHotSpotClick, then follows URL unless the handler took it. A call made
// from within that handler skips the question and follows at once; it leaves followedInHandler_
// set, by which the outer call knows that the work is done.
void THtmlViewer::UrlAction() {
  // A handler that calls UrlAction itself follows the link from there: the click does not follow it again.
  if (!inUrlAction_) {
    inUrlAction_ = true;
    followedInHandler_ = false;
    // Ends with the block, before the link is followed, and also when the handler throws. A
    // handler that runs during the load can thus call UrlAction as a fresh action.
    struct Reset {
      bool& f;
      ~Reset() { f = false; }
    } reset{inUrlAction_};
    setState(vsHotSpotAction, true);
    pse::Value args[] = {pse::Value::Str(pse::utf16ToUtf8(URL)), pse::Value::Bool(false)};
    OnHotSpotClick.fire(this, args);
    // Both cases stop here: the handler set Handled, or it followed the link itself through a
    // nested call.
    if (args[1].i != 0 || followedInHandler_)
      return;
  }
  followedInHandler_ = true;
  const QString url = toQ(URL);
  if (url.isEmpty())
    return;
  const qsizetype hash = url.indexOf('#');
  // Read before the jump, since the history has to record where the reader was and not where the
  // link led.
  const std::int32_t oldPosition = Position();
  if (hash == 0) {
    // An anchor alone stays in the document, so it only scrolls. An unknown name leaves view and
    // history untouched.
    if (PositionTo(URL))
      bumpHistory(currentFile_, currentType_, oldPosition);
    return;
  }
  // Splits at the hash sign: in "b.htm#end" it is at 5, so the file is "b.htm" and dest keeps the
  // sign as "#end".
  const QString dest = hash > 0 ? url.mid(hash) : QString();
  const std::u16string file = linkTarget(hash > 0 ? url.left(hash) : url);
  switch (GetFileType(file)) {
    case HTMLType:
    case XHtmlType:
      // A link to another file loads it, and LoadFromFile makes the history entry. A link into the
      // file already shown does not reload it but only jumps, so the entry has to be made here.
      if (file != currentFile_) {
        LoadFromFile(file, HTMLType);
        if (!dest.isEmpty())
          PositionTo(fromQ(dest));
        AddVisitedLink(file + fromQ(dest));
      } else if (PositionTo(fromQ(dest))) {
        bumpHistory(currentFile_, currentType_, oldPosition);
        AddVisitedLink(file + fromQ(dest));
      }
      break;
    case ImgType:
      LoadFromFile(file, ImgType);
      break;
    case TextType:
      LoadFromFile(file, TextType);
      break;
    // Other kinds of file are not loaded. A script that wants to open them does so in
    // OnHotSpotClick.
    default:
      break;
  }
}

void THtmlViewer::TriggerUrlAction() {
  // Done once the script's call has returned, as the platform posts itself the message.
  TWindowMessages::instance().Post(Handle(), kWmUrlAction, 0, 0);
}

// Takes the properties a form stores, by upper-case name. Those whose change must show go through
// their setters, which restyle the browser; the rest are plain values read when needed. Names not
// known here go to the base class, whose answer is passed on.
bool THtmlViewer::setFormProperty(const std::string& n, const forms::FormValue& v) {
  if (n == "DEFFONTSIZE")
    SetDefFontSize(formInt(v));
  else if (n == "DEFBACKGROUND")
    SetDefBackground(formColor(v));
  else if (n == "DEFFONTCOLOR")
    SetDefFontColor(formColor(v));
  else if (n == "DEFHOTSPOTCOLOR")
    DefHotSpotColor = formColor(v);
  else if (n == "DEFOVERLINKCOLOR")
    DefOverLinkColor = formColor(v);
  else if (n == "DEFVISITEDLINKCOLOR")
    DefVisitedLinkColor = formColor(v);
  else if (n == "MARGINHEIGHT")
    MarginHeight = formInt(v);
  else if (n == "MARGINWIDTH") {
    // MarginWidth is a plain field without a setter, so the style is applied by hand.
    MarginWidth = formInt(v);
    applyStyle();
  } else if (n == "NOSELECT")
    SetNoSelect(formBool(v));
  else if (n == "VIEWIMAGES")
    ViewImages = formBool(v);
  else if (n == "BORDERSTYLE")
    BorderStyle = formEnum(v, {"htFocused", "htNone", "htSingle"});
  else if (n == "HISTORYMAXCOUNT")
    SetHistoryMaxCount(formInt(v));
  else if (n == "VISITEDMAXCOUNT")
    VisitedMaxCount = formInt(v);
  else if (n == "SERVERROOT")
    ServerRoot = formText(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

// The viewer's own events are looked up first, then those of the base class. The names are
// compared exactly, so they must be written in upper case here.
ScriptEvent* THtmlViewer::event(const std::string& n) {
  if (ScriptEvent* e = namedEvent(n, {{"ONHOTSPOTCLICK", &OnHotSpotClick},
                                      {"ONHOTSPOTCOVERED", &OnHotSpotCovered},
                                      {"ONHISTORYCHANGE", &OnHistoryChange},
                                      {"ONPARSEEND", &OnParseEnd},
                                      {"ONPROCESSING", &OnProcessing},
                                      {"ONRIGHTCLICK", &OnRightClick},
                                      {"ONPAGEEVENT", &OnPageEvent},
                                      {"ONDRAGDROP", &OnDragDrop},
                                      {"ONDRAGOVER", &OnDragOver},
                                      {"ONFILENAMEEXPANDED", &OnFilenameExpanded},
                                      {"ONIMAGECLICK", &OnImageClick},
                                      {"ONIMAGEOVER", &OnImageOver},
                                      {"ONMETAREFRESH", &OnMetaRefresh},
                                      {"ONMOUSEDOUBLE", &OnMouseDouble},
                                      {"ONPRINTED", &OnPrinted},
                                      {"ONPRINTFOOTER", &OnPrintFooter},
                                      {"ONPRINTHEADER", &OnPrintHeader},
                                      {"ONPRINTHTMLFOOTER", &OnPrintHTMLFooter},
                                      {"ONPRINTHTMLHEADER", &OnPrintHTMLHeader},
                                      {"ONPRINTING", &OnPrinting},
                                      {"ONPROGRESS", &OnProgress}}))
    return e;
  return TWinControl::event(n);
}

bool THtmlViewer::DisplayPosToXy(std::int32_t pos, std::int32_t& x, std::int32_t& y) {
  QTextBrowser& b = browser();
  // Qt counts the closing paragraph end as a character, so the last valid cursor position is one
  // less than the count. Outside that range x and y keep their values.
  if (pos < 0 || pos > b.document()->characterCount() - 1)
    return false;
  QTextCursor c(b.document());
  c.setPosition(pos);
  const QRect r = b.cursorRect(c);
  x = r.x();
  y = r.y() + b.verticalScrollBar()->value();
  return true;
}

// Searches from the browser's cursor and selects what it finds, so repeated calls go from hit to
// hit. There is no wrap at the end: the result is then false and the selection stays.
bool THtmlViewer::FindEx(const std::u16string& s, bool matchCase, bool reverse) {
  QTextDocument::FindFlags flags;
  if (matchCase)
    flags |= QTextDocument::FindCaseSensitively;
  if (reverse)
    flags |= QTextDocument::FindBackward;
  return browser().find(toQ(s), flags);
}

std::int32_t THtmlViewer::FindDisplayPos(std::int32_t sourcePos, bool) {
  // The source is not kept apart from what is shown: a position is the same in both.
  return sourcePos >= 0 && sourcePos < browser().document()->characterCount() ? sourcePos : -1;
}
std::int32_t THtmlViewer::FindSourcePos(std::int32_t displayPos) {
  return FindDisplayPos(displayPos, false);
}

// Puts the font of the character into the one font object the viewer owns. The next call
// overwrites it, so a script that needs two fonts at once has to copy the first.
bool THtmlViewer::GetCharAtPos(std::int32_t pos, std::int32_t& ch, TFont*& font) {
  QTextDocument* d = browser().document();
  // The last character counted is the document's closing paragraph end, which is not text.
  if (pos < 0 || pos >= d->characterCount() - 1)
    return false;
  ch = d->characterAt(pos).unicode();
  QTextCursor c(d);
  // charFormat() looks at the character before the cursor, so the cursor goes one past the wanted
  // one.
  c.setPosition(pos + 1);
  const QTextCharFormat fmt = c.charFormat();
  const QFont f = fmt.font();
  charFont_->SetName(fromQ(f.family()));
  // Qt returns -1 for a font sized in pixels; charFont_ then keeps the size it had.
  if (f.pointSize() > 0)
    charFont_->SetSize(f.pointSize());
  // A set is passed as bits, with each style at the bit of its enum value.
  charFont_->SetStyle((f.bold() ? 1 << fsBold : 0) | (f.italic() ? 1 << fsItalic : 0) |
                      (f.underline() ? 1 << fsUnderline : 0) | (f.strikeOut() ? 1 << fsStrikeOut : 0));
  charFont_->SetColor(fromQColor(fmt.foreground().color()));
  font = charFont_.get();
  return true;
}

// Both indices are included: 10 and 22 give 13 characters. A negative start counts as 0 and a last
// index past the end is cut to the final character; a range that holds nothing gives an empty text
// and leaves LinkStart as it was.
std::u16string THtmlViewer::GetTextByIndices(std::int32_t start, std::int32_t last) {
  QTextBrowser& b = browser();
  const QString text = b.document()->toPlainText();
  start = std::max(start, 0);
  if (last < start || start >= text.size())
    return {};
  // Where the text starts, in the viewer's area.
  QTextCursor c(b.document());
  c.setPosition(start);
  const QRect r = b.cursorRect(c);
  linkStart_ = {r.x(), r.y()};
  return fromQ(text.mid(start, std::min<qsizetype>(last, text.size() - 1) - start + 1));
}

// Looks for the anchor before scrolling, because scrollToAnchor does not tell whether it found one
// and the callers need to know. The name may come with or without the hash sign. A jump that
// succeeds counts as a visited link; the history is left to the caller.
bool THtmlViewer::PositionTo(const std::u16string& dest) {
  QString name = toQ(dest);
  if (name.startsWith('#'))
    name.remove(0, 1);
  for (QTextBlock b = browser().document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorNames().contains(name)) {
        browser().scrollToAnchor(name);
        AddVisitedLink(currentFile_ + u"#" + fromQ(name));
        return true;
      }
  return false;
}

// The counterpart of DisplayPosToXy: y counts from the top of the document, so the scroll offset
// is taken off before Qt is asked. A point outside the text gives the nearest position.
std::int32_t THtmlViewer::XYToDisplayPos(std::int32_t x, std::int32_t y) {
  QTextBrowser& b = browser();
  return b.cursorForPosition(QPoint(x, y - b.verticalScrollBar()->value())).position();
}

// Reads from the stream's current position to its end. Data that is no picture Qt can decode gives
// false and leaves the document alone, though the stream has been read.
bool THtmlViewer::InsertImage(const std::u16string& src, pse::TStream* stream) {
  QImage img;
  if (!img.loadFromData(readStreamRest(stream)))
    return false;
  QTextDocument* d = browser().document();
  d->addResource(QTextDocument::ImageResource, QUrl(toQ(src)), img);
  // Lays the document out again so the picture shows.
  d->markContentsDirty(0, d->characterCount());
  return true;
}

// Drawing to a bitmap or a page needs its own text width or page size. Setting them on a copy
// keeps the text on screen from wrapping anew and the reader's place from moving.
std::unique_ptr<QTextDocument> THtmlViewer::copyOfDocument() const {
  // Under the viewer, which hands the copy the pictures the document names, from where the document is.
  std::unique_ptr<QTextDocument> doc(browser().document()->clone(&browser()));
  // Relative picture names in the copy are resolved against this address, as they are in the
  // original.
  doc->setBaseUrl(browser().document()->baseUrl());
  return doc;
}

// Draws a slice of the document. formatWidth is where lines wrap, while width and height are the
// size of the bitmap. With yTop 500 and height 200 the document's part from 500 to 700 lands on
// rows 0 to 199. The caller owns the result.
TBitmap* THtmlViewer::MakeBitmap(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width,
                                 std::int32_t height) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->setSize(width, height);
  std::unique_ptr<QTextDocument> doc = copyOfDocument();
  doc->setTextWidth(formatWidth);
  QPainter p(&bmp->image());
  // Negated as a real number: the lowest int has no positive counterpart.
  p.translate(0, -qreal(yTop));
  doc->drawContents(&p, QRectF(0, yTop, width, height));
  // The painter must let go of the image before the bitmap is handed out.
  p.end();
  return bmp.release();
}

// Works like MakeBitmap but records the drawing commands instead of pixels. It returns null during
// a load, so a script calling it from a load's handler has to test the result.
TMetafile* THtmlViewer::MakeMetaFile(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width,
                                     std::int32_t height) {
  if (inState(vsProcessing))
    return nullptr;
  if (height > 4000)
    throw pse::NativeException("EExcessiveSizeError", "Vertical Height exceeds 4000");
  // Negative sizes become 0 and yield an empty metafile; the limit above is checked first and
  // concerns the height alone.
  width = std::max(0, width);
  height = std::max(0, height);
  QPicture picture;
  QPainter p(&picture);
  p.fillRect(QRect(0, 0, width, height), toQColor(defBackground_));
  p.setClipRect(QRect(0, 0, width, height));
  std::unique_ptr<QTextDocument> doc = copyOfDocument();
  doc->setTextWidth(formatWidth);
  p.translate(0, -qreal(yTop));
  doc->drawContents(&p, QRectF(0, yTop, width, height));
  // A QPicture is complete only once its painter has ended, so this has to precede setPicture.
  p.end();
  auto mf = std::make_unique<TMetafile>();
  mf->setPicture(picture, width, height);
  return mf.release();
}

// Measures in units of 96 to the inch: the whole sheet, the part inside the margins, and the
// factor by which the text is enlarged. The scale is above zero once printLayout has returned.
struct THtmlViewer::PrintLayout {
  QRectF paper, body;
  double scale;
};

// Margins are given in centimetres, and 96 / 2.54 makes one about 37.8 units. A sheet 794 wide
// with 2 cm at each side leaves about 643 for the text. It throws on settings that cannot be
// printed, so callers use it as a check as well.
THtmlViewer::PrintLayout THtmlViewer::printLayout(const QPrinter& printer) const {
  constexpr double kPerCm = 96 / 2.54;
  const QRectF paper = printer.pageLayout().fullRectPixels(96);
  const QRectF body = paper.adjusted(PrintMarginLeft * kPerCm, PrintMarginTop * kPerCm,
                                     -PrintMarginRight * kPerCm, -PrintMarginBottom * kPerCm);
  if (body.width() < 1 || body.height() < 1)
    throw pse::NativeException("EIllegalArgument", "The print margins leave no room on the page");
  // A scale beyond this cuts the page into slivers, and its page count runs past any integer.
  constexpr double kMostScale = 100;
  // Infinity and NaN are refused first, as a NaN would pass a plain comparison with the limit.
  if (!std::isfinite(PrintScale) || PrintScale > kMostScale)
    throw pse::NativeException("EIllegalArgument", "The print scale must be a number up to 100");
  // A scale of zero or less prints at natural size.
  return {paper, body, PrintScale > 0 ? PrintScale : 1.0};
}

// The page is divided by the scale because the drawing is multiplied by it later: at scale 2 a
// body 643 wide is laid out as 321.5, which fills the paper when drawn at double size. Margins and
// paper are not scaled.
std::unique_ptr<QTextDocument> THtmlViewer::pagedDocument(const PrintLayout& layout) const {
  std::unique_ptr<QTextDocument> doc = copyOfDocument();
  doc->setPageSize(layout.body.size() / layout.scale);
  return doc;
}

// Counts pages without starting a printer: the PDF format only supplies a page layout. As a side
// effect PrintedSize is updated.
std::int32_t THtmlViewer::NumPrinterPages(double& widthRatio) {
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const PrintLayout layout = printLayout(printer);
  const std::unique_ptr<QTextDocument> doc = pagedDocument(layout);
  // The document's size as the page's width lays it out, unpaged.
  std::unique_ptr<QTextDocument> flat = copyOfDocument();
  const double width = layout.body.width() / layout.scale;
  flat->setTextWidth(width);
  // Rounded up so that the size reported to scripts does not cut off a fraction of a unit.
  printedSize_ = {static_cast<std::int32_t>(std::ceil(flat->idealWidth())),
                  static_cast<std::int32_t>(std::ceil(flat->size().height()))};
  // How wide the text really is against the room it has. A table of 700 on a body of 643 gives
  // about 1.09, so a value above 1 means that something is cut off at the right.
  widthRatio = printedSize_.X / width;
  return doc->pageCount();
}

// Runs the script's events for one margin strip, first the one that draws on a canvas, then the
// one that fills a small viewer. The result tells printPages to stop; a stop from the first
// handler leaves out the second.
bool THtmlViewer::printMargin(QPainter& painter, const QRectF& area, bool header, std::int32_t page,
                              bool lastPage) {
  const ScriptEvent& drawn = header ? OnPrintHeader : OnPrintFooter;
  const ScriptEvent& html = header ? OnPrintHTMLHeader : OnPrintHTMLFooter;
  bool stop = false;
  const QSize size = area.size().toSize();
  // Without a margin there is nothing to draw on, so the canvas handler is not called at all.
  if (drawn.assigned() && !size.isEmpty()) {
    // One pixel for each layout unit, whatever the printer. The painter enlarges the image to the
    // device's resolution when it is drawn.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas;
    canvas.setImage(&image);
    // Ends the script's hold on the canvas before canvas and image go, in the reverse order of
    // their declaration, even if the handler throws.
    struct Retire {
      TCanvas* c;
      ~Retire() { pse::objectDestroyed(c); }
    } retire{&canvas};
    std::vector<pse::Value> args{objectValue(drawn, &canvas), pse::Value::Int(page),
                                 pse::Value::Int(size.width()), pse::Value::Int(size.height()),
                                 pse::Value::Bool(false)};
    drawn.fire(this, args);
    // Index 4 is StopPrinting, behind the canvas, the page number, the width and the height. What
    // was drawn up to then is still printed.
    stop = args[4].i != 0;
    painter.drawImage(area.topLeft(), image);
  }
  if (html.assigned() && !stop) {
    // The handler fills a viewer of its own; its document is printed between XL and XR.
    THtmlViewer part(nullptr);
    // The viewer for this strip lives only here, so the engine is told of its end like that of the
    // canvas.
    struct Retire {
      THtmlViewer* v;
      ~Retire() { pse::objectDestroyed(v); }
    } retire{&part};
    std::vector<pse::Value> args{objectValue(html, &part),
                                 pse::Value::Int(page),
                                 pse::Value::Bool(lastPage),
                                 pse::Value::Int(static_cast<std::int64_t>(area.left())),
                                 pse::Value::Int(static_cast<std::int64_t>(area.right())),
                                 pse::Value::Bool(false)};
    html.fire(this, args);
    stop = args[5].i != 0;
    // XL and XR are var parameters: the handler may move the edges between which its document is
    // wrapped. If it leaves no width between them, nothing is printed.
    const double left = static_cast<double>(args[3].i), right = static_cast<double>(args[4].i);
    if (right > left) {
      std::unique_ptr<QTextDocument> doc = part.copyOfDocument();
      doc->setTextWidth(right - left);
      painter.save();
      painter.translate(left, area.top());
      const QRectF clip(0, 0, right - left, area.height());
      // Content taller than the margin is cut off, so a long header cannot run into the page's
      // text.
      painter.setClipRect(clip);
      doc->drawContents(&painter, clip);
      painter.restore();
    }
  }
  return stop;
}

// Prints the document's pages with a painter that is already active. more says that the job holds
// pages from an earlier print, in which case the first page here needs a new sheet too. Page
// numbers start at 1 for each print.
void THtmlViewer::printPages(QPrinter& printer, QPainter& painter, bool more) {
  const PrintLayout layout = printLayout(printer);
  const std::unique_ptr<QTextDocument> doc = pagedDocument(layout);
  const int pages = doc->pageCount();
  const QSizeF pageSize = doc->pageSize();
  painter.save();
  // Everything is laid out in units of 96 to the inch, whatever the printer's resolution.
  const double device = printer.resolution() / 96.0;
  painter.scale(device, device);
  // Cleared for this print, then set by AbortPrint from a handler. It is looked at between pages,
  // so a page that has been started is completed.
  abortPrint_ = false;
  for (int page = 1; page <= pages && !abortPrint_; ++page) {
    // Asked before newPage, so a handler that stops here leaves no blank sheet behind.
    pse::Value args[] = {pse::Value::Int(page), pse::Value::Bool(false)};
    OnPageEvent.fire(this, args);
    if (args[1].i != 0)
      break;
    if ((page > 1 || more) && !printer.newPage())
      throw pse::NativeException("EhtException", "The printer took no further page");
    painter.save();
    painter.translate(layout.body.topLeft());
    // The clip is set before the scale and thus measured on paper. The steps follow a fixed order:
    // to the body's corner, clip, enlarge, then shift to the wanted page.
    painter.setClipRect(QRectF(QPointF(0, 0), layout.body.size()));
    painter.scale(layout.scale, layout.scale);
    // The document is one long strip of pages. With a page height of 900, page 3 is the part from
    // 1800 to 2700, moved up by 1800 so that it starts at the body's top.
    const QRectF shown(0, (page - 1) * pageSize.height(), pageSize.width(), pageSize.height());
    painter.translate(0, -shown.top());
    doc->drawContents(&painter, shown);
    painter.restore();
    // The header's strip runs from the paper's upper edge to the body and the footer's from the
    // body to the lower edge, both as wide as the body.
    const QRectF above(layout.body.left(), layout.paper.top(), layout.body.width(),
                       layout.body.top() - layout.paper.top());
    const QRectF below(layout.body.left(), layout.body.bottom(), layout.body.width(),
                       layout.paper.bottom() - layout.body.bottom());
    if (printMargin(painter, above, true, page, page == pages) ||
        printMargin(painter, below, false, page, page == pages))
      break;
  }
  // A job's painter is used again by the next print, so its scale must be taken back or the two
  // would multiply.
  painter.restore();
}

// Prints one document as a whole. A handler of OnPrinting may refuse, and then neither the printer
// is touched nor OnPrinted fired.
void THtmlViewer::print(QPrinter& printer) {
  pse::Value refuse = pse::Value::Bool(false);
  OnPrinting.fire(this, refuse);
  if (refuse.i != 0)
    return;
  // Coordinates then start at the corner of the paper and not at the printable area; the margins
  // come from printLayout alone.
  printer.setFullPage(true);
  printLayout(printer);  // margins that leave no room fail before the printer is opened
  QPainter painter;
  if (!painter.begin(&printer))
    throw pse::NativeException(
        "EhtException", "The printer cannot be opened: " + (printer.outputFileName().isEmpty()
                                                                ? printer.printerName().toStdString()
                                                                : printer.outputFileName().toStdString()));
  printPages(printer, painter, false);
  // For a file this is where writing is completed, so a full disk may only show here. OnPrinted
  // therefore comes after it.
  if (!painter.end())
    throw pse::NativeException("EhtException", "The printed document could not be finished");
  OnPrinted.fire(this);
}

// A job that is already open stays as it is. The printer is chosen here but not started; that
// happens with the first print, so opening and closing without printing produces nothing.
void THtmlViewer::OpenPrint() {
  if (job_)
    return;
  job_ = std::make_unique<PrintJob>();
  job_->printer = defaultJobPrinter();
  job_->printer->setFullPage(true);
}

QString THtmlViewer::printJobFile() const {
  return job_ ? job_->printer->outputFileName() : QString();
}

// Adds the document to the open job. The painter stays active afterwards, so that further prints
// end up in the same job until ClosePrint.
void THtmlViewer::printIntoJob() {
  if (!job_)
    return;
  pse::Value refuse = pse::Value::Bool(false);
  OnPrinting.fire(this, refuse);
  // The job is tested again because the OnPrinting handler may have closed or aborted it.
  if (refuse.i != 0 || !job_)
    return;
  PrintJob& job = *job_;
  // The result is not needed: impossible margins or scales throw here, before the painter starts
  // the job.
  printLayout(*job.printer);
  // Taken before begun changes: the first print starts on the sheet that begin() provides, later
  // ones ask for a new one.
  const bool more = job.begun;
  if (!job.begun) {
    if (!job.painter.begin(job.printer.get()))
      throw pse::NativeException("EhtException", "The printer cannot be opened: " +
                                                     (job.printer->outputFileName().isEmpty()
                                                          ? job.printer->printerName().toStdString()
                                                          : job.printer->outputFileName().toStdString()));
    job.begun = true;
  }
  {
    // A close or an abort that a handler asks for while the pages print is done when they are printed.
    struct Printing {
      // Runs also when a handler or the printer throws, so printing_ cannot stay set. An abort
      // destroys the job here, after which the reference job is dead; that is why the code behind
      // this block asks job_ instead.
      THtmlViewer& v;
      ~Printing() {
        v.printing_ = false;
        if (v.job_ && v.job_->then == PrintJob::Then::Abort)
          v.job_.reset();
      }
    } printing{*this};
    printing_ = true;
    // A request left from an earlier print must not end the job after this one.
    job.then = PrintJob::Then::Nothing;
    printPages(*job.printer, job.painter, more);
  }
  // printing_ is off by now, so this call really closes the job instead of noting the request
  // again.
  if (job_ && job_->then == PrintJob::Then::Close)
    ClosePrint();
  OnPrinted.fire(this);
}

// Called from a handler while pages print, it only notes the wish, since the painter and printer
// are in use further up the stack; printIntoJob carries it out.
void THtmlViewer::ClosePrint() {
  if (!job_)
    return;
  if (printing_) {
    job_->then = PrintJob::Then::Close;
    return;
  }
  // Taken out of the member first: the viewer has no open job from here on, even if finishing
  // fails, and a new one can be opened.
  std::unique_ptr<PrintJob> job = std::move(job_);
  if (job->begun && !job->painter.end())
    throw pse::NativeException("EhtException", "The printed document could not be finished");
}

// The flag also stops a print that runs without a job. While pages print, the job is kept for the
// same reason as in ClosePrint and destroyed by the guard in printIntoJob.
void THtmlViewer::AbortPrint() {
  abortPrint_ = true;
  if (!job_)
    return;
  if (printing_)
    job_->then = PrintJob::Then::Abort;
  else
    job_.reset();
}

// The shown document stays on screen but loses its name, so the next load finds no old place to
// record. The event is fired only if there was something to clear.
void THtmlViewer::ClearHistory() {
  const bool had = !history_.empty();
  history_.clear();
  historyIndex_ = 0;
  currentFile_.clear();
  if (had)
    OnHistoryChange.fire(this);
}

// Loads and then records the move. The old place is read first because the load overwrites it. If
// the file cannot be opened, the exception leaves the history untouched, and loading the same file
// again adds no entry.
void THtmlViewer::LoadFromFile(const std::u16string& fileName, std::int32_t docType) {
  const std::u16string oldFile = currentFile_;
  const std::int32_t oldType = currentType_, oldPosition = Position();
  loadFile(fileName, docType);
  if (oldFile != currentFile_ || oldType != currentType_)
    bumpHistory(oldFile, oldType, oldPosition);
}

// The load without the history. Reload and SetHistoryIndex use it directly, as neither may add an
// entry.
void THtmlViewer::loadFile(const std::u16string& requested, std::int32_t docType) {
  if (inState(vsProcessing))
    return;
  // The script may name another file for the one asked for.
  pse::Value name = pse::Value::Str(pse::utf16ToUtf8(requested));
  OnFilenameExpanded.fire(this, name);
  const std::u16string fileName = pse::utf8ToUtf16(name.s);
  QFile f(toQ(fileName));
  if (!f.open(QIODevice::ReadOnly))
    throw pse::NativeException("EhtLoadError", "Cannot open " + pse::utf16ToUtf8(fileName));
  // Absolute, so that currentFile_ can be compared with what linkTarget returns and does not
  // depend on the current folder later.
  const QString file = QFileInfo(f).absoluteFilePath();
  // A picture is not read here: opening it has shown that it is readable, and the page made by
  // asHtml names the file. Other files are taken as UTF-8.
  const QString text = docType == ImgType ? QString() : QString::fromUtf8(f.readAll());
  // The slash at the end matters: without it the last folder would count as a file name and be
  // dropped when a relative name is resolved.
  show(asHtml(text, docType, file), QUrl::fromLocalFile(QFileInfo(file).absolutePath() + "/"), fromQ(file),
       docType, text);
}

// The reference serves as the document's name and as the base for its links and pictures; for
// ImgType it names the picture file and the text is not used. No history entry is made here,
// unlike with LoadFromFile.
void THtmlViewer::LoadFromString(const std::u16string& s, const std::u16string& reference,
                                 std::int32_t docType) {
  show(asHtml(toQ(s), docType, toQ(reference)), QUrl(toQ(reference)), reference, docType, toQ(s));
}

// Reads from the stream's current position to its end, so a script that has just written the
// stream must rewind it first.
void THtmlViewer::LoadFromStream(pse::TStream* stream, const std::u16string& reference,
                                 std::int32_t docType) {
  LoadFromString(fromQ(QString::fromUtf8(readStreamRest(stream))), reference, docType);
}

// Null strings show an empty document instead of failing.
void THtmlViewer::LoadStrings(pse::TStrings* strings, const std::u16string& reference) {
  LoadFromString(strings ? strings->GetText() : std::u16string(), reference, HTMLType);
}
void THtmlViewer::LoadTextStrings(pse::TStrings* strings) {
  LoadFromString(strings ? strings->GetText() : std::u16string(), u"", TextType);
}

// Works for documents that exist as a file. One loaded from a string stays as it is unless its
// reference names such a file. It goes through loadFile, so the history is not changed.
void THtmlViewer::Reload() {
  if (currentFile_.empty() || !QFileInfo::exists(toQ(currentFile_)))
    return;
  // The same place of the document again.
  const std::int32_t position = Position();
  loadFile(currentFile_, currentType_);
  SetPosition(position);
}

// Empties the view but keeps the history. Within a load it does nothing, as show() is still
// walking through the document.
void THtmlViewer::Clear() {
  if (inState(vsProcessing))
    return;
  forgetImages();
  browser().clear();
  currentFile_.clear();
}
void THtmlViewer::CopyToClipboard() {
  browser().copy();
}
void THtmlViewer::SelectAll() {
  browser().selectAll();
}

std::u16string THtmlViewer::DocumentTitle() const {
  return fromQ(browser().documentTitle());
}

// Collects the anchor names afresh, in document order, on each call. The result is the viewer's
// own list, so a script must not free it and sees it refilled by the next call.
pse::TStringList* THtmlViewer::NameList() {
  nameList_.Clear();
  for (QTextBlock b = browser().document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      for (const QString& n : it.fragment().charFormat().anchorNames())
        nameList_.Add(fromQ(n));
  return &nameList_;
}

std::u16string THtmlViewer::SelText() const {
  // Paragraph ends come as U+2029 from Qt; the platform gives line breaks.
  return fromQ(browser().textCursor().selectedText().replace(QChar(0x2029), "\r\n"));
}
std::int32_t THtmlViewer::SelStart() const {
  return browser().textCursor().selectionStart();
}
// Moves the cursor and drops the selection, so a script sets SelStart first and SelLength after
// it. Values outside the text go to the nearest end.
void THtmlViewer::SetSelStart(std::int32_t v) {
  QTextCursor c = browser().textCursor();
  c.setPosition(std::clamp(v, 0, browser().document()->characterCount() - 1));
  browser().setTextCursor(c);
}
std::int32_t THtmlViewer::SelLength() const {
  const QTextCursor c = browser().textCursor();
  return c.selectionEnd() - c.selectionStart();
}
// Sets the anchor at the selection's start and then moves only the free end: a start of 5 and a
// length of 3 select from 5 to 8. A length past the end is cut to what is there.
void THtmlViewer::SetSelLength(std::int32_t v) {
  QTextCursor c = browser().textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + v, 0, browser().document()->characterCount() - 1),
                QTextCursor::KeepAnchor);
  browser().setTextCursor(c);
}
std::int32_t THtmlViewer::Position() const {
  return browser().verticalScrollBar()->value();
}
void THtmlViewer::SetPosition(std::int32_t v) {
  browser().verticalScrollBar()->setValue(v);
}
// The height of the whole document, which exceeds the scroll bar's maximum by about the height of
// the view.
std::int32_t THtmlViewer::MaxVertical() const {
  return static_cast<std::int32_t>(browser().document()->size().height());
}
std::int32_t THtmlViewer::HScrollBarPosition() const {
  return browser().horizontalScrollBar()->value();
}
void THtmlViewer::SetHScrollBarPosition(std::int32_t v) {
  browser().horizontalScrollBar()->setValue(v);
}
std::int32_t THtmlViewer::HScrollBarRange() const {
  return browser().horizontalScrollBar()->maximum();
}
void THtmlViewer::SetDefFontSize(std::int32_t v) {
  defFontSize_ = v;
  applyStyle();
}
void THtmlViewer::SetDefBackground(TColor v) {
  defBackground_ = v;
  applyStyle();
}
void THtmlViewer::SetDefFontColor(TColor v) {
  defFontColor_ = v;
  applyStyle();
}
// Leaving only links usable by mouse means that text can no longer be selected by dragging, while
// clicks on links still arrive.
void THtmlViewer::SetNoSelect(bool v) {
  noSelect_ = v;
  browser().setTextInteractionFlags(v ? Qt::LinksAccessibleByMouse : Qt::TextBrowserInteraction);
}
// Records a move to the place now shown. Index 0 is the newest. With C, B, A and the reader gone
// back to B at index 1, going to D first saves B's scroll position, then drops C and puts D in
// front: D, B, A with index 0. A move that ends at the same place of the same document is not
// recorded.
void THtmlViewer::bumpHistory(const std::u16string& oldFile, std::int32_t oldType, std::int32_t oldPosition) {
  const bool sameDocument = oldFile == currentFile_ && oldType == currentType_;
  if (historyMaxCount_ <= 0 || currentFile_.empty() || (sameDocument && oldPosition == Position()))
    return;
  // Without an old name there is no place to save, as after the first load or after Clear.
  if (!history_.empty() && !oldFile.empty()) {
    history_[static_cast<size_t>(historyIndex_)] = {oldFile, oldType, oldPosition};
    // What lay ahead of the place left is gone, as in a browser.
    history_.erase(history_.begin(), history_.begin() + historyIndex_);
  }
  historyIndex_ = 0;
  history_.insert(history_.begin(), {currentFile_, currentType_, Position()});
  // The oldest entries are at the end, so shortening the list drops those.
  if (history_.size() > static_cast<size_t>(historyMaxCount_))
    history_.resize(static_cast<size_t>(historyMaxCount_));
  OnHistoryChange.fire(this);
}

// A higher index goes back, a lower one forward. The place being left is saved first, so that
// returning to it finds the reader's last position. An index outside the list, or a change during
// a load, is ignored.
void THtmlViewer::SetHistoryIndex(std::int32_t v) {
  if (inState(vsProcessing) || v == historyIndex_ || v < 0 || v >= static_cast<std::int32_t>(history_.size()))
    return;
  if (!currentFile_.empty())
    history_[static_cast<size_t>(historyIndex_)] = {currentFile_, currentType_, Position()};
  // A copy, because the load runs script handlers, which may change or clear the history while the
  // entry is still needed.
  const HistoryEntry entry = history_[static_cast<size_t>(v)];
  historyIndex_ = v;
  // Two entries can be places of one document; going between them only scrolls.
  if (entry.file != currentFile_ || entry.type != currentType_)
    loadFile(entry.file, entry.type);
  SetPosition(entry.position);
  OnHistoryChange.fire(this);
}

// A lower limit clears the whole history instead of trimming it, and with it the name of the
// current document. Zero turns recording off and negative values are ignored.
void THtmlViewer::SetHistoryMaxCount(std::int32_t v) {
  if (v == historyMaxCount_ || v < 0)
    return;
  if (v < historyMaxCount_)
    ClearHistory();
  historyMaxCount_ = v;
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

// Declares names, types and headers to the script compiler. The order matters: a type has to be
// known before a later declaration uses it.
void SIRegister_HtmlView(pse::Library& l) {
  l.AddConstantN("wm_FormSubmit", "LongInt").SetInt(1124);
  l.AddConstantN("wm_MouseScroll", "LongInt").SetInt(1126);
  // Has to stay equal to kWmUrlAction, since a script may send the message by this number.
  l.AddConstantN("wm_UrlAction", "LongInt").SetInt(1127);
  // THtmlViewer is declared here without members so that the event types below can name it; its
  // methods and properties follow further down.
  for (const char* e :
       {"EhtException", "EhtLoadError", "EExcessiveSizeError", "EIllegalArgument", "THtmlViewer"})
    l.AddClassN(l.FindClass("TObject"), e);
  l.AddTypeS("THTMLBorderStyle", "( htFocused, htNone, htSingle )");
  l.AddTypeS("ThtChar", "char");
  l.AddTypeS("ThtString", "string");
  l.AddTypeS("ThtStrings", "TStrings");
  l.AddTypeS("ThtStringList", "TStringList");
  l.AddTypeS("PhtChar", "Pchar");
  pse::CompileTimeClass* rc = l.AddClassN(l.FindClass("TObject"), "TRightClickParameters");
  rc->RegisterProperty("URL", "ThtString", pse::iptRW);
  rc->RegisterProperty("Target", "ThtString", pse::iptRW);
  rc->RegisterProperty("ImageX", "Integer", pse::iptRW);
  rc->RegisterProperty("ImageY", "Integer", pse::iptRW);
  rc->RegisterProperty("ClickWord", "WideString", pse::iptRW);
  l.AddTypeS("TRightClickEvent", "Procedure ( Sender : TObject; Parameters : TRightClickParameters)");
  l.AddTypeS("THotSpotEvent", "Procedure ( Sender : TObject; const SRC : ThtString)");
  l.AddTypeS("THotSpotClickEvent",
             "Procedure ( Sender : TObject; const SRC : ThtString; var Handled : Boolean)");
  l.AddTypeS("TProcessingEvent", "Procedure ( Sender : TObject; ProcessingOn : Boolean)");
  l.AddTypeS(
      "TPagePrinted",
      "Procedure ( Sender : TObject; Canvas : TCanvas; NumPage, W, H : Integer; var StopPrinting : Boolean)");
  l.AddTypeS(
      "ThtmlPagePrinted",
      "Procedure ( Sender : TObject; HFViewer : THtmlViewer; NumPage : Integer; LastPage : Boolean; var XL, "
      "XR : Integer; var StopPrinting : Boolean)");
  l.AddTypeS(
      "TImageClickEvent",
      "Procedure ( Sender, Obj : TObject; Button : TMouseButton; Shift : TShiftState; X, Y : Integer)");
  l.AddTypeS("TImageOverEvent", "Procedure ( Sender, Obj : TObject; Shift : TShiftState; X, Y : Integer)");
  l.AddTypeS("TMetaRefreshType", "Procedure ( Sender : TObject; Delay : Integer; const URL : ThtString)");
  l.AddTypeS("TFilenameExpanded", "Procedure ( Sender : TObject; var Filename : ThtString)");
  // The position in this list is the bit in HtOptions. buttonChanged tests bit 8 for
  // htNoLinkHilite, so a name put in before it would shift the meaning.
  l.AddTypeS("THtmlViewerOption",
             "( htOverLinksActive, htNoLinkUnderline, htPrintTableBackground, htPrintBackground, "
             "htPrintMonochromeBlack, htShowDummyCaret, htShowVScroll, htNoWheelMouse, htNoLinkHilite, "
             "htNoFocusRect, htAllowHotSpotDblClick )");
  l.AddTypeS("THtmlViewerOptions", "set of THtmlViewerOption");
  l.AddTypeS("ThtProgressEvent",
             "Procedure ( Sender : TObject; Stage : TProgressStage; PercentDone : Integer)");
  l.AddTypeS("THTMLViewPrinted", "TNotifyEvent");
  l.AddTypeS("THTMLViewPrinting", "Procedure ( Sender : TObject; var StopPrinting : Boolean)");
  l.AddTypeS(
      "ThtScrollInfo",
      "record BWidth : Integer; BWidth2 : Integer; HWidth : Integer; VHeight : Integer; HBar : Boolean; "
      "VBar : Boolean; end");
  // The panel class depends on what the modules below have declared, so the more general window
  // class stands in when it is not found.
  pse::CompileTimeClass* panel = l.FindClass("TCustomPanel");
  if (!panel)
    panel = l.FindClass("TWinControl");
  l.AddClassN(panel, "TPaintPanel")
      ->RegisterMethod("Constructor CreateIt( AOwner : TComponent; Viewer : THtmlViewer)");
  // Scripts pass the ordinal and the C++ side takes it as its own enum value, so both orders must
  // match.
  l.AddTypeS("THtmlFileType", "( HTMLType, TextType, ImgType, XHtmlType, OtherType )");
  l.AddTypeS("TPageEvent", "Procedure ( Sender : TObject; NumPage : Integer; var StopPrinting : Boolean)");
  l.AddTypeS("THtmlViewerStateBit",
             "( vsBGFixed, vsDontDraw, vsCreating, vsProcessing, vsLocalBitmapList, vsHotSpotAction, "
             "vsMouseScrolling, vsLeftButtonDown, vsMiddleScrollOn, vsHiliting )");
  l.AddTypeS("THtmlViewerState", "set of THtmlViewerStateBit");
  l.AddTypeS("ThtPrintPreviewMode", "( ppAuto, ppNoOutput, ppPreview, ppSinglePrint, ppMultiPrint )");
  l.AddClassN(panel, "THtmlFrameBase");

  pse::CompileTimeClass* v = l.AddClassN(l.FindClass("TObject"), "THtmlViewer");
  // Each header needs a binding of the same name in RIRegister_HtmlView. The parameter types here
  // are what the script is checked against, so they have to fit the C++ function bound there.
  for (const char* m : {
           "Function DisplayPosToXy( DisplayPos : Integer; var X, Y : Integer) : Boolean",
           "Function Find( const S : WideString; MatchCase : Boolean) : Boolean",
           "Function FindDisplayPos( SourcePos : Integer; Prev : Boolean) : Integer",
           "Function FindEx( const S : WideString; MatchCase, Reverse : Boolean) : Boolean",
           "Function FindSourcePos( DisplayPos : Integer) : Integer",
           "Function GetCharAtPos( Pos : Integer; var Ch : WideChar; var Font : TFont) : Boolean",
           "Function GetTextByIndices( AStart, ALast : Integer) : WideString",
           "Function PositionTo( Dest : ThtString) : Boolean",
           "Function PtInObject( X, Y : Integer; var Obj : TObject) : Boolean",
           "Function XYToDisplayPos( X, Y : Integer) : Integer",
           "Function InsertImage( const Src : ThtString; Stream : TStream) : Boolean",
           "Function MakeBitmap( YTop, FormatWidth, Width, Height : Integer) : TBitmap",
           "Function MakeMetaFile( YTop, FormatWidth, Width, Height : Integer) : TMetaFile",
           "Procedure ReplaceImage( const NameID : ThtString; NewImage : TStream)",
           "Procedure OpenPrint",
           "Procedure ClosePrint",
           "Procedure AbortPrint",
           "Function NumPrinterPages2( out WidthRatio : Double) : Integer;",
           "Function NumPrinterPages3 : Integer;",
           "Procedure AddVisitedLink( const S : ThtString)",
           "Procedure CheckVisitedLinks",
           "Procedure ClearHistory",
           "Procedure LoadFromFile( const FileName : ThtString; DocType : THtmlFileType)",
           "Procedure LoadFromStream( const AStream : TStream; const Reference : ThtString; DocType : "
           "THtmlFileType)",
           "Procedure LoadFromString( const S : ThtString; const Reference : ThtString; DocType : "
           "THtmlFileType)",
           "Procedure LoadFromBuffer( Buffer : PChar; BufLenTChars : Integer; const Reference : ThtString)",
           "Procedure LoadImageFile( const FileName : ThtString)",
           "Procedure LoadStrings( const Strings : ThtStrings; const Reference : ThtString)",
           "Procedure LoadTextFile( const FileName : ThtString)",
           "Procedure LoadTextFromString( const S : ThtString)",
           "Procedure LoadTextStrings( Strings : ThtStrings)",
           "Procedure Reload",
           "Procedure Reformat",
           "Procedure Clear",
           "Procedure CopyToClipboard",
           "Procedure SelectAll",
           "Procedure htProgressEnd",
           "Procedure htProgressInit",
           "Procedure TriggerUrlAction",
           "Procedure UrlAction",
       })
    v->RegisterMethod(m);
  // iptR marks a property that scripts can only read; at run time it is bound with a null setter
  // or as a read-only field.
  const std::tuple<const char*, const char*, pse::PropAccess> props[] = {
      {"BaseTarget", "ThtString", pse::iptR},
      {"CurrentFile", "ThtString", pse::iptR},
      {"DocumentTitle", "ThtString", pse::iptR},
      {"TitleAttr", "ThtString", pse::iptR},
      {"HScrollBarRange", "Integer", pse::iptR},
      {"MaxVertical", "Integer", pse::iptR},
      {"VScrollBarRange", "Integer", pse::iptR},
      {"LinkAttributes", "ThtStringList", pse::iptR},
      {"NameList", "ThtStringList", pse::iptR},
      {"LinkStart", "TPoint", pse::iptR},
      {"PrintedSize", "TPoint", pse::iptR},
      {"SelText", "WideString", pse::iptR},
      {"ViewerState", "THtmlViewerState", pse::iptR},
      {"Base", "ThtString", pse::iptRW},
      {"Target", "ThtString", pse::iptRW},
      {"URL", "ThtString", pse::iptRW},
      {"ServerRoot", "ThtString", pse::iptRW},
      {"CaretPos", "Integer", pse::iptRW},
      {"CodePage", "Integer", pse::iptRW},
      {"HistoryIndex", "Integer", pse::iptRW},
      {"HScrollBarPosition", "Integer", pse::iptRW},
      {"VScrollBarPosition", "Integer", pse::iptRW},
      {"Position", "Integer", pse::iptRW},
      {"SelLength", "Integer", pse::iptRW},
      {"SelStart", "Integer", pse::iptRW},
      {"DefFontSize", "Integer", pse::iptRW},
      {"HistoryMaxCount", "Integer", pse::iptRW},
      {"ImageCacheCount", "Integer", pse::iptRW},
      {"MarginHeight", "Integer", pse::iptRW},
      {"MarginWidth", "Integer", pse::iptRW},
      {"PrintMaxHPages", "Integer", pse::iptRW},
      {"VisitedMaxCount", "Integer", pse::iptRW},
      {"LinkText", "WideString", pse::iptRW},
      {"Palette", "HPalette", pse::iptRW},
      {"BorderStyle", "THTMLBorderStyle", pse::iptRW},
      {"DefBackground", "TColor", pse::iptRW},
      {"DefFontColor", "TColor", pse::iptRW},
      {"DefHotSpotColor", "TColor", pse::iptRW},
      {"DefOverLinkColor", "TColor", pse::iptRW},
      {"DefVisitedLinkColor", "TColor", pse::iptRW},
      {"HtOptions", "THtmlViewerOptions", pse::iptRW},
      {"NoSelect", "Boolean", pse::iptRW},
      {"ViewImages", "Boolean", pse::iptRW},
      {"PrintMarginBottom", "Double", pse::iptRW},
      {"PrintMarginLeft", "Double", pse::iptRW},
      {"PrintMarginRight", "Double", pse::iptRW},
      {"PrintMarginTop", "Double", pse::iptRW},
      {"PrintScale", "Double", pse::iptRW},
      {"Cursor", "TCursor", pse::iptRW},
      {"OnPageEvent", "TPageEvent", pse::iptRW},
      {"OnDragDrop", "TDragDropEvent", pse::iptRW},
      {"OnDragOver", "TDragOverEvent", pse::iptRW},
      {"OnFilenameExpanded", "TFilenameExpanded", pse::iptRW},
      {"OnHistoryChange", "TNotifyEvent", pse::iptRW},
      {"OnParseEnd", "TNotifyEvent", pse::iptRW},
      {"OnHotSpotClick", "THotSpotClickEvent", pse::iptRW},
      {"OnHotSpotCovered", "THotSpotEvent", pse::iptRW},
      {"OnImageClick", "TImageClickEvent", pse::iptRW},
      {"OnImageOver", "TImageOverEvent", pse::iptRW},
      {"OnMetaRefresh", "TMetaRefreshType", pse::iptRW},
      {"OnMouseDouble", "TMouseEvent", pse::iptRW},
      {"OnPrinted", "THTMLViewPrinted", pse::iptRW},
      {"OnPrintFooter", "TPagePrinted", pse::iptRW},
      {"OnPrintHeader", "TPagePrinted", pse::iptRW},
      {"OnPrintHTMLFooter", "ThtmlPagePrinted", pse::iptRW},
      {"OnPrintHTMLHeader", "ThtmlPagePrinted", pse::iptRW},
      {"OnPrinting", "THTMLViewPrinting", pse::iptRW},
      {"OnProcessing", "TProcessingEvent", pse::iptRW},
      {"OnProgress", "ThtProgressEvent", pse::iptRW},
      {"OnRightClick", "TRightClickEvent", pse::iptRW},
  };
  for (const auto& [name, type, access] : props)
    v->RegisterProperty(name, type, access);
  l.addRoutine("Function GetFileType( const S : ThtString) : THtmlFileType",
               pse::routine<&scriptgui::GetFileType>());
  l.addRoutine("Function GetFileMask : String", pse::routine<&scriptgui::GetFileMask>());
}

// ---- run-time helpers for members with a signature of their own

class TPaintPanel : public TWinControl {
 public:
  explicit TPaintPanel(pse::TComponent* owner) : TWinControl(owner) { setWidget(new QWidget); }
};

// The cast is right because these helpers are registered on THtmlViewer alone.
THtmlViewer* viewer(pse::NativeCall& c) {
  return static_cast<THtmlViewer*>(c.self);
}
// Written by hand because the script's var parameter is a plain TObject while the method fills a
// TImageObj pointer. The object is written back also on a miss, so the script then finds nil and
// not an old value.
void ptInObject(pse::NativeCall& c) {
  TImageObj* obj = nullptr;
  c.result->i = viewer(c)->PtInObject(static_cast<std::int32_t>(c.args[0].i),
                                      static_cast<std::int32_t>(c.args[1].i), obj)
                    ? 1
                    : 0;
  pse::retObject(c.exec, *c.args[2].ref, obj);
}
// The same count for scripts that do not want the ratio; PrintedSize is updated all the same.
void numPages3(pse::NativeCall& c) {
  double ratio = 0;
  c.result->i = viewer(c)->NumPrinterPages(ratio);
}
// The length is held within the buffer: -1 becomes 0 and 100 for a buffer of 20 becomes 20. It is
// applied to the bytes before they are decoded from UTF-8.
void loadFromBuffer(pse::NativeCall& c) {
  std::string_view bytes = pse::str8(c.args[0]);
  const std::int64_t n = std::clamp<std::int64_t>(c.args[1].i, 0, static_cast<std::int64_t>(bytes.size()));
  viewer(c)->LoadFromString(pse::utf8ToUtf16(bytes.substr(0, static_cast<size_t>(n))),
                            std::u16string(pse::str16(c.args[2])), HTMLType);
}
// Goes through LoadFromFile, as loadTextFile does, so both make a history entry, while
// loadTextFromString does not.
void loadImageFile(pse::NativeCall& c) {
  viewer(c)->LoadFromFile(std::u16string(pse::str16(c.args[0])), ImgType);
}
void loadTextFile(pse::NativeCall& c) {
  viewer(c)->LoadFromFile(std::u16string(pse::str16(c.args[0])), TextType);
}
void loadTextFromString(pse::NativeCall& c) {
  viewer(c)->LoadFromString(std::u16string(pse::str16(c.args[0])), u"", TextType);
}
// Marks the whole text as changed, which makes Qt lay it out again without loading anything.
void reformat(pse::NativeCall& c) {
  QTextDocument* d = viewer(c)->browser().document();
  d->markContentsDirty(0, d->characterCount());
}

// Binds the declared names to C++ code. Methods whose signature fits go straight to the viewer;
// those with a fixed document type or a parameter of another kind go through the helpers above.
void RIRegister_HtmlView(pse::RuntimeClassImporter& rt) {
  // The names are those thrown as NativeException in this viewer, so a script can catch them by
  // class.
  for (const char* e : {"EhtException", "EhtLoadError", "EExcessiveSizeError", "EIllegalArgument"})
    rt.AddNamed(e, "Exception");
  // Known to scripts only as the TObject that PtInObject and the picture events hand out.
  rt.Add<TImageObj>("TImageObj", "TObject");
  pse::RuntimeClass& rc = rt.Add<TRightClickParameters>("TRightClickParameters", "TObject");
  field<&TRightClickParameters::URL>(rc, "URL");
  field<&TRightClickParameters::Target>(rc, "Target");
  field<&TRightClickParameters::ImageX>(rc, "ImageX");
  field<&TRightClickParameters::ImageY>(rc, "ImageY");
  field<&TRightClickParameters::ClickWord>(rc, "ClickWord");

  // The panels are plain windows here: their run-time class is bound below the platform's panel.
  rt.Add<TPaintPanel, TWinControl>("TPaintPanel")
      .RegisterConstructor(createComponent<TPaintPanel>, "CreateIt");
  rt.AddNamed("THtmlFrameBase", "TWinControl");

  // For scripts the viewer descends from TObject; forms place it as the control it is.
  pse::RuntimeClass& v = rt.Add<THtmlViewer>("THtmlViewer", "TObject");
  // The only Create scripts can call is TObject's, without an owner: the viewer is the script's own.
  v.RegisterConstructor([](pse::NativeCall&) -> void* { return new THtmlViewer(nullptr); }, "Create");
  v.RegisterMethod(pse::method<&THtmlViewer::DisplayPosToXy>(), "DisplayPosToXy");
  v.RegisterMethod(pse::method<&THtmlViewer::Find>(), "Find");
  v.RegisterMethod(pse::method<&THtmlViewer::FindDisplayPos>(), "FindDisplayPos");
  v.RegisterMethod(pse::method<&THtmlViewer::FindEx>(), "FindEx");
  v.RegisterMethod(pse::method<&THtmlViewer::FindSourcePos>(), "FindSourcePos");
  v.RegisterMethod(pse::method<&THtmlViewer::GetCharAtPos>(), "GetCharAtPos");
  v.RegisterMethod(pse::method<&THtmlViewer::GetTextByIndices>(), "GetTextByIndices");
  v.RegisterMethod(pse::method<&THtmlViewer::PositionTo>(), "PositionTo");
  v.RegisterMethod(ptInObject, "PtInObject");
  v.RegisterMethod(pse::method<&THtmlViewer::XYToDisplayPos>(), "XYToDisplayPos");
  v.RegisterMethod(pse::method<&THtmlViewer::InsertImage>(), "InsertImage");
  // Ownership::Script marks this bitmap and the metafile below as the script's to free. The other
  // objects that the viewer hands out, such as its lists and the font, stay its own.
  v.RegisterMethod(pse::method<&THtmlViewer::MakeBitmap, pse::Ownership::Script>(), "MakeBitmap");
  v.RegisterMethod(pse::method<&THtmlViewer::MakeMetaFile, pse::Ownership::Script>(), "MakeMetaFile");
  v.RegisterMethod(pse::method<&THtmlViewer::ReplaceImage>(), "ReplaceImage");
  v.RegisterMethod(pse::method<&THtmlViewer::OpenPrint>(), "OpenPrint");
  v.RegisterMethod(pse::method<&THtmlViewer::ClosePrint>(), "ClosePrint");
  v.RegisterMethod(pse::method<&THtmlViewer::AbortPrint>(), "AbortPrint");
  v.RegisterMethod(pse::method<&THtmlViewer::CheckVisitedLinks>(), "CheckVisitedLinks");
  v.RegisterMethod(pse::method<&THtmlViewer::htProgressEnd>(), "htProgressEnd");
  v.RegisterMethod(pse::method<&THtmlViewer::htProgressInit>(), "htProgressInit");
  v.RegisterMethod(pse::method<&THtmlViewer::TriggerUrlAction>(), "TriggerUrlAction");
  v.RegisterMethod(pse::method<&THtmlViewer::UrlAction>(), "UrlAction");
  v.RegisterMethod(pse::method<&THtmlViewer::NumPrinterPages>(), "NumPrinterPages2");
  v.RegisterMethod(numPages3, "NumPrinterPages3");
  v.RegisterMethod(pse::method<&THtmlViewer::AddVisitedLink>(), "AddVisitedLink");
  v.RegisterMethod(pse::method<&THtmlViewer::ClearHistory>(), "ClearHistory");
  v.RegisterMethod(pse::method<&THtmlViewer::LoadFromFile>(), "LoadFromFile");
  v.RegisterMethod(pse::method<&THtmlViewer::LoadFromStream>(), "LoadFromStream");
  v.RegisterMethod(pse::method<&THtmlViewer::LoadFromString>(), "LoadFromString");
  v.RegisterMethod(loadFromBuffer, "LoadFromBuffer");
  v.RegisterMethod(loadImageFile, "LoadImageFile");
  v.RegisterMethod(pse::method<&THtmlViewer::LoadStrings>(), "LoadStrings");
  v.RegisterMethod(loadTextFile, "LoadTextFile");
  v.RegisterMethod(loadTextFromString, "LoadTextFromString");
  v.RegisterMethod(pse::method<&THtmlViewer::LoadTextStrings>(), "LoadTextStrings");
  v.RegisterMethod(pse::method<&THtmlViewer::Reload>(), "Reload");
  v.RegisterMethod(reformat, "Reformat");
  v.RegisterMethod(pse::method<&THtmlViewer::Clear>(), "Clear");
  v.RegisterMethod(pse::method<&THtmlViewer::CopyToClipboard>(), "CopyToClipboard");
  v.RegisterMethod(pse::method<&THtmlViewer::SelectAll>(), "SelectAll");

  roField<&THtmlViewer::BaseTarget>(v, "BaseTarget");
  // The null in place of a setter makes the property read-only.
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::CurrentFile>(), nullptr, "CurrentFile");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::DocumentTitle>(), nullptr, "DocumentTitle");
  roField<&THtmlViewer::TitleAttr>(v, "TitleAttr");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::HScrollBarRange>(), nullptr, "HScrollBarRange");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::MaxVertical>(), nullptr, "MaxVertical");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::VScrollBarRange>(), nullptr, "VScrollBarRange");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::LinkAttributes>(), nullptr, "LinkAttributes");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::NameList>(), nullptr, "NameList");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::LinkStart>(), nullptr, "LinkStart");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::PrintedSize>(), nullptr, "PrintedSize");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::SelText>(), nullptr, "SelText");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::ViewerState>(), nullptr, "ViewerState");
  field<&THtmlViewer::Base>(v, "Base");
  field<&THtmlViewer::Target>(v, "Target");
  field<&THtmlViewer::URL>(v, "URL");
  field<&THtmlViewer::ServerRoot>(v, "ServerRoot");
  prop<&THtmlViewer::CaretPos, &THtmlViewer::SetCaretPos>(v, "CaretPos");
  field<&THtmlViewer::CodePage>(v, "CodePage");
  prop<&THtmlViewer::HistoryIndex, &THtmlViewer::SetHistoryIndex>(v, "HistoryIndex");
  prop<&THtmlViewer::HScrollBarPosition, &THtmlViewer::SetHScrollBarPosition>(v, "HScrollBarPosition");
  // Two names for one value: both read and move the vertical scroll bar.
  prop<&THtmlViewer::Position, &THtmlViewer::SetPosition>(v, "VScrollBarPosition");
  prop<&THtmlViewer::Position, &THtmlViewer::SetPosition>(v, "Position");
  prop<&THtmlViewer::SelLength, &THtmlViewer::SetSelLength>(v, "SelLength");
  prop<&THtmlViewer::SelStart, &THtmlViewer::SetSelStart>(v, "SelStart");
  // Bound with a setter because the browser has to be restyled on a change. Values bound as a
  // field are only stored and take effect where the code next reads them.
  prop<&THtmlViewer::DefFontSize, &THtmlViewer::SetDefFontSize>(v, "DefFontSize");
  prop<&THtmlViewer::HistoryMaxCount, &THtmlViewer::SetHistoryMaxCount>(v, "HistoryMaxCount");
  field<&THtmlViewer::ImageCacheCount>(v, "ImageCacheCount");
  field<&THtmlViewer::MarginHeight>(v, "MarginHeight");
  field<&THtmlViewer::MarginWidth>(v, "MarginWidth");
  field<&THtmlViewer::PrintMaxHPages>(v, "PrintMaxHPages");
  field<&THtmlViewer::VisitedMaxCount>(v, "VisitedMaxCount");
  field<&THtmlViewer::LinkText>(v, "LinkText");
  field<&THtmlViewer::Palette>(v, "Palette");
  field<&THtmlViewer::BorderStyle>(v, "BorderStyle");
  prop<&THtmlViewer::DefBackground, &THtmlViewer::SetDefBackground>(v, "DefBackground");
  prop<&THtmlViewer::DefFontColor, &THtmlViewer::SetDefFontColor>(v, "DefFontColor");
  field<&THtmlViewer::DefHotSpotColor>(v, "DefHotSpotColor");
  field<&THtmlViewer::DefOverLinkColor>(v, "DefOverLinkColor");
  field<&THtmlViewer::DefVisitedLinkColor>(v, "DefVisitedLinkColor");
  field<&THtmlViewer::HtOptions>(v, "HtOptions");
  prop<&THtmlViewer::NoSelect, &THtmlViewer::SetNoSelect>(v, "NoSelect");
  field<&THtmlViewer::ViewImages>(v, "ViewImages");
  field<&THtmlViewer::PrintMarginBottom>(v, "PrintMarginBottom");
  field<&THtmlViewer::PrintMarginLeft>(v, "PrintMarginLeft");
  field<&THtmlViewer::PrintMarginRight>(v, "PrintMarginRight");
  field<&THtmlViewer::PrintMarginTop>(v, "PrintMarginTop");
  field<&THtmlViewer::PrintScale>(v, "PrintScale");
  field<&THtmlViewer::Cursor>(v, "Cursor");
  // Each event is bound by the name under which it was declared, and the routine a script assigns
  // must have the parameters that the viewer passes when firing it.
  bindEvent<&THtmlViewer::OnPageEvent>(v, "OnPageEvent");
  bindEvent<&THtmlViewer::OnDragDrop>(v, "OnDragDrop");
  bindEvent<&THtmlViewer::OnDragOver>(v, "OnDragOver");
  bindEvent<&THtmlViewer::OnFilenameExpanded>(v, "OnFilenameExpanded");
  bindEvent<&THtmlViewer::OnHistoryChange>(v, "OnHistoryChange");
  bindEvent<&THtmlViewer::OnParseEnd>(v, "OnParseEnd");
  bindEvent<&THtmlViewer::OnHotSpotClick>(v, "OnHotSpotClick");
  bindEvent<&THtmlViewer::OnHotSpotCovered>(v, "OnHotSpotCovered");
  bindEvent<&THtmlViewer::OnImageClick>(v, "OnImageClick");
  bindEvent<&THtmlViewer::OnImageOver>(v, "OnImageOver");
  bindEvent<&THtmlViewer::OnMetaRefresh>(v, "OnMetaRefresh");
  bindEvent<&THtmlViewer::OnMouseDouble>(v, "OnMouseDouble");
  bindEvent<&THtmlViewer::OnPrinted>(v, "OnPrinted");
  bindEvent<&THtmlViewer::OnPrintFooter>(v, "OnPrintFooter");
  bindEvent<&THtmlViewer::OnPrintHeader>(v, "OnPrintHeader");
  bindEvent<&THtmlViewer::OnPrintHTMLFooter>(v, "OnPrintHTMLFooter");
  bindEvent<&THtmlViewer::OnPrintHTMLHeader>(v, "OnPrintHTMLHeader");
  bindEvent<&THtmlViewer::OnPrinting>(v, "OnPrinting");
  bindEvent<&THtmlViewer::OnProcessing>(v, "OnProcessing");
  bindEvent<&THtmlViewer::OnProgress>(v, "OnProgress");
  bindEvent<&THtmlViewer::OnRightClick>(v, "OnRightClick");
}

}  // namespace

// Builds the library on the first call and returns the same one afterwards. The modules it names
// supply the graphics, form and control types that the declarations refer to, so they are built
// before it.
const pse::Library& ScriptModuleHtmlView() {
  static const pse::Library* lib =
      makeLibrary("HTMLVIEW", {&ScriptModuleGraphics2(), &ScriptModuleForms(), &ScriptModuleWinCtrls()},
                  SIRegister_HtmlView, RIRegister_HtmlView);
  return *lib;
}

}  // namespace hx
