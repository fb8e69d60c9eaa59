#include "scripting/gui/htmlview.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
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
  explicit Browser(THtmlViewer& owner) : owner_(owner) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      guarded([&] { owner_.hotSpotClicked(fromQ(url.toString())); });
    });
    QObject::connect(this, &QTextBrowser::highlighted, this, [this](const QUrl& url) {
      guarded([&] {
        fireEvent(owner_.OnHotSpotCovered, &owner_, {pse::Value::Str(url.toString().toStdString())});
      });
    });
    QObject::connect(this, &QTextBrowser::historyChanged, this,
                     [this] { guarded([&] { owner_.OnHistoryChange.fire(&owner_); }); });
  }

  QVariant loadResource(int type, const QUrl& name) override {
    // Nothing from the network: a name with a scheme other than file is not loaded.
    if (!name.scheme().isEmpty() && !name.isLocalFile() && name.scheme() != "data")
      return {};
    return QTextBrowser::loadResource(type, name);
  }

 protected:
  void mousePressEvent(QMouseEvent* ev) override {
    QTextBrowser::mousePressEvent(ev);
    guarded([&] { owner_.mouseOnImage(ev, true); });
  }
  void mouseMoveEvent(QMouseEvent* ev) override {
    QTextBrowser::mouseMoveEvent(ev);
    guarded([&] { owner_.mouseOnImage(ev, false); });
  }
  void mouseDoubleClickEvent(QMouseEvent* ev) override {
    QTextBrowser::mouseDoubleClickEvent(ev);
    guarded([&] {
      fireEvent(
          owner_.OnMouseDouble, &owner_,
          {pse::Value::Int(mouseButton(ev->button())), pse::Value::Int(shiftState(ev) | 1 << ssDouble),
           pse::Value::Int(ev->position().toPoint().x()), pse::Value::Int(ev->position().toPoint().y())});
    });
  }
  void contextMenuEvent(QContextMenuEvent* ev) override {
    // A script that does not take the right click leaves the user the viewer's own menu.
    if (!owner_.OnRightClick.assigned()) {
      showMenu(ev->globalPos());
      return;
    }
    guarded([&] {
      TRightClickParameters params;
      params.URL = fromQ(anchorAt(ev->pos()));
      QTextCursor c = cursorForPosition(ev->pos());
      c.select(QTextCursor::WordUnderCursor);
      params.ClickWord = fromQ(c.selectedText());
      params.ImageX = ev->pos().x();
      params.ImageY = ev->pos().y();
      struct Retire {
        TRightClickParameters* p;
        ~Retire() { pse::objectDestroyed(p); }
      } retire{&params};
      fireEvent(owner_.OnRightClick, &owner_, {objectValue(owner_.OnRightClick, &params)});
    });
  }

 private:
  void showMenu(const QPoint& global) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* print = menu->addAction(QString::fromStdString(_("Print...")));
    print->setObjectName("print");
    QObject::connect(print, &QAction::triggered, this, [this] {
      QPrinter printer(QPrinter::HighResolution);
      QPrintDialog dialog(&printer, this);
      if (dialog.exec() == QDialog::Accepted)
        guarded([&] { owner_.print(printer); });
    });
    menu->popup(global);
  }

  template <class F>
  void guarded(F&& f) {
    // A script error cannot pass through Qt's event loop: it is kept for the script and its modal loops end.
    fromQt(f);
  }
  THtmlViewer& owner_;
};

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

THtmlFileType GetFileType(const std::u16string& name) {
  const QString n = toQ(name);
  const qsizetype dot = n.lastIndexOf('.');
  const qsizetype sep = std::max(n.lastIndexOf('/'), n.lastIndexOf('\\'));
  if (dot < 0 || dot < sep)
    return OtherType;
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

std::u16string GetFileMask() {
  return u"HTML files|*.htm;*.html;*.css;*.php;*.asp;*.shtml|XHTML files|*.xhtml;*.xht|Image "
         u"files|*.gif;*.jpg;"
         u"*.jpeg;*.jpe;*.jfif;*.png;*.bmp;*.rle;*.dib;*.ico;*.emf;*.wmf;*.tiff;*.tif|Text files|*.txt|All "
         u"files|*.*";
}

THtmlViewer::THtmlViewer(pse::TComponent* owner) : TWinControl(owner), charFont_(std::make_unique<TFont>()) {
  auto* b = new Browser(*this);
  b->resize(150, 150);
  setWidget(b);
  applyStyle();
}
THtmlViewer::~THtmlViewer() {
  pse::objectDestroyed(charFont_.get());
  pse::objectDestroyed(&nameList_);
  pse::objectDestroyed(&linkAttributes_);
}

QTextBrowser& THtmlViewer::browser() const {
  return static_cast<QTextBrowser&>(widget());
}

bool THtmlViewer::hotSpotClicked(const std::u16string& src) {
  LinkText = src;
  pse::Value args[] = {pse::Value::Str(pse::utf16ToUtf8(src)), pse::Value::Bool(false)};
  OnHotSpotClick.fire(this, args);
  return args[1].i != 0;
}

void THtmlViewer::mouseOnImage(const QMouseEvent* ev, bool click) {
  const ScriptEvent& handler = click ? OnImageClick : OnImageOver;
  if (!handler.assigned())
    return;
  QTextBrowser& b = browser();
  const QPoint at = ev->position().toPoint();
  const QPointF inDoc(at.x() + b.horizontalScrollBar()->value(), at.y() + b.verticalScrollBar()->value());
  const int pos = b.document()->documentLayout()->hitTest(inDoc, Qt::ExactHit);
  if (pos < 0)
    return;
  QTextCursor c(b.document());
  c.setPosition(pos);
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  if (!c.charFormat().isImageFormat()) {
    // The hit may fall on the right half of the picture's character.
    c.setPosition(pos);
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    if (!c.charFormat().isImageFormat())
      return;
  }
  // X and Y within the picture, as the platform's viewer gives them.
  QTextCursor left(b.document());
  left.setPosition(std::min(c.anchor(), c.position()));
  const QRect r = b.cursorRect(left);
  const int imageHeight = static_cast<int>(c.charFormat().toImageFormat().height());
  const int top = imageHeight > 0 ? r.bottom() + 1 - imageHeight : r.top();
  std::vector<pse::Value> args;
  args.push_back(pse::Value::Object(nullptr, nullptr));
  if (click)
    args.push_back(pse::Value::Int(mouseButton(ev->button())));
  args.push_back(pse::Value::Int(shiftState(ev)));
  args.push_back(pse::Value::Int(at.x() - r.left()));
  args.push_back(pse::Value::Int(at.y() - top));
  handler.fire(this, args);
}

void THtmlViewer::applyStyle() {
  QTextBrowser& b = browser();
  QFont f = b.font();
  f.setPointSize(std::max(1, defFontSize_));
  b.document()->setDefaultFont(f);
  b.document()->setDocumentMargin(MarginWidth);
  QPalette pal = b.palette();
  pal.setColor(QPalette::Base, toQColor(defBackground_));
  pal.setColor(QPalette::Text, toQColor(defFontColor_));
  b.setPalette(pal);
}

void THtmlViewer::loaded(const QString& html) {
  nameList_.Clear();
  OnParseEnd.fire(this);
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
    MarginWidth = formInt(v);
    applyStyle();
  } else if (n == "NOSELECT")
    SetNoSelect(formBool(v));
  else if (n == "VIEWIMAGES")
    ViewImages = formBool(v);
  else if (n == "BORDERSTYLE")
    BorderStyle = formEnum(v, {"htFocused", "htNone", "htSingle"});
  else if (n == "HISTORYMAXCOUNT")
    HistoryMaxCount = formInt(v);
  else if (n == "VISITEDMAXCOUNT")
    VisitedMaxCount = formInt(v);
  else if (n == "SERVERROOT")
    ServerRoot = formText(v);
  else
    return TWinControl::setFormProperty(n, v);
  return true;
}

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
  if (pos < 0 || pos > b.document()->characterCount() - 1)
    return false;
  QTextCursor c(b.document());
  c.setPosition(pos);
  const QRect r = b.cursorRect(c);
  x = r.x();
  y = r.y() + b.verticalScrollBar()->value();
  return true;
}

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

bool THtmlViewer::GetCharAtPos(std::int32_t pos, std::int32_t& ch, TFont*& font) {
  QTextDocument* d = browser().document();
  if (pos < 0 || pos >= d->characterCount() - 1)
    return false;
  ch = d->characterAt(pos).unicode();
  QTextCursor c(d);
  c.setPosition(pos + 1);
  const QTextCharFormat fmt = c.charFormat();
  const QFont f = fmt.font();
  charFont_->SetName(fromQ(f.family()));
  if (f.pointSize() > 0)
    charFont_->SetSize(f.pointSize());
  charFont_->SetStyle((f.bold() ? 1 << fsBold : 0) | (f.italic() ? 1 << fsItalic : 0) |
                      (f.underline() ? 1 << fsUnderline : 0) | (f.strikeOut() ? 1 << fsStrikeOut : 0));
  charFont_->SetColor(fromQColor(fmt.foreground().color()));
  font = charFont_.get();
  return true;
}

std::u16string THtmlViewer::GetTextByIndices(std::int32_t start, std::int32_t last) {
  const QString text = browser().document()->toPlainText();
  start = std::max(start, 0);
  if (last < start || start >= text.size())
    return {};
  return fromQ(text.mid(start, std::min<qsizetype>(last, text.size() - 1) - start + 1));
}

bool THtmlViewer::PositionTo(const std::u16string& dest) {
  QString name = toQ(dest);
  if (name.startsWith('#'))
    name.remove(0, 1);
  for (QTextBlock b = browser().document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorNames().contains(name)) {
        browser().scrollToAnchor(name);
        return true;
      }
  return false;
}

std::int32_t THtmlViewer::XYToDisplayPos(std::int32_t x, std::int32_t y) {
  QTextBrowser& b = browser();
  return b.cursorForPosition(QPoint(x, y - b.verticalScrollBar()->value())).position();
}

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

TBitmap* THtmlViewer::MakeBitmap(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width,
                                 std::int32_t height) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->setSize(width, height);
  std::unique_ptr<QTextDocument> doc(browser().document()->clone());
  doc->setTextWidth(formatWidth);
  QPainter p(&bmp->image());
  // Negated as a real number: the lowest int has no positive counterpart.
  p.translate(0, -qreal(yTop));
  doc->drawContents(&p, QRectF(0, yTop, width, height));
  p.end();
  return bmp.release();
}

struct THtmlViewer::PrintLayout {
  QRectF paper, body;
  double scale;
};

THtmlViewer::PrintLayout THtmlViewer::printLayout(const QPrinter& printer) const {
  constexpr double kPerCm = 96 / 2.54;
  const QRectF paper = printer.pageLayout().fullRectPixels(96);
  const QRectF body = paper.adjusted(PrintMarginLeft * kPerCm, PrintMarginTop * kPerCm,
                                     -PrintMarginRight * kPerCm, -PrintMarginBottom * kPerCm);
  if (body.width() < 1 || body.height() < 1)
    throw pse::NativeException("EIllegalArgument", "The print margins leave no room on the page");
  // A scale beyond this cuts the page into slivers, and its page count runs past any integer.
  constexpr double kMostScale = 100;
  if (!std::isfinite(PrintScale) || PrintScale > kMostScale)
    throw pse::NativeException("EIllegalArgument", "The print scale must be a number up to 100");
  return {paper, body, PrintScale > 0 ? PrintScale : 1.0};
}

std::unique_ptr<QTextDocument> THtmlViewer::pagedDocument(const PrintLayout& layout) const {
  std::unique_ptr<QTextDocument> doc(browser().document()->clone());
  doc->setPageSize(layout.body.size() / layout.scale);
  return doc;
}

std::int32_t THtmlViewer::NumPrinterPages(double& widthRatio) {
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  widthRatio = 1.0;
  return pagedDocument(printLayout(printer))->pageCount();
}

bool THtmlViewer::printMargin(QPainter& painter, const QRectF& area, bool header, std::int32_t page,
                              bool lastPage) {
  const ScriptEvent& drawn = header ? OnPrintHeader : OnPrintFooter;
  const ScriptEvent& html = header ? OnPrintHTMLHeader : OnPrintHTMLFooter;
  bool stop = false;
  const QSize size = area.size().toSize();
  if (drawn.assigned() && !size.isEmpty()) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas;
    canvas.setImage(&image);
    struct Retire {
      TCanvas* c;
      ~Retire() { pse::objectDestroyed(c); }
    } retire{&canvas};
    std::vector<pse::Value> args{objectValue(drawn, &canvas), pse::Value::Int(page),
                                 pse::Value::Int(size.width()), pse::Value::Int(size.height()),
                                 pse::Value::Bool(false)};
    drawn.fire(this, args);
    stop = args[4].i != 0;
    painter.drawImage(area.topLeft(), image);
  }
  if (html.assigned() && !stop) {
    // The handler fills a viewer of its own; its document is printed between XL and XR.
    THtmlViewer part(nullptr);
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
    const double left = static_cast<double>(args[3].i), right = static_cast<double>(args[4].i);
    if (right > left) {
      std::unique_ptr<QTextDocument> doc(part.browser().document()->clone());
      doc->setTextWidth(right - left);
      painter.save();
      painter.translate(left, area.top());
      const QRectF clip(0, 0, right - left, area.height());
      painter.setClipRect(clip);
      doc->drawContents(&painter, clip);
      painter.restore();
    }
  }
  return stop;
}

void THtmlViewer::print(QPrinter& printer) {
  pse::Value refuse = pse::Value::Bool(false);
  OnPrinting.fire(this, refuse);
  if (refuse.i != 0)
    return;
  printer.setFullPage(true);
  const PrintLayout layout = printLayout(printer);
  const std::unique_ptr<QTextDocument> doc = pagedDocument(layout);
  const int pages = doc->pageCount();
  const QSizeF pageSize = doc->pageSize();
  QPainter painter;
  if (!painter.begin(&printer))
    throw pse::NativeException(
        "EhtException", "The printer cannot be opened: " + (printer.outputFileName().isEmpty()
                                                                ? printer.printerName().toStdString()
                                                                : printer.outputFileName().toStdString()));
  // Everything is laid out in units of 96 to the inch, whatever the printer's resolution.
  const double device = printer.resolution() / 96.0;
  painter.scale(device, device);
  abortPrint_ = false;
  for (int page = 1; page <= pages && !abortPrint_; ++page) {
    pse::Value args[] = {pse::Value::Int(page), pse::Value::Bool(false)};
    OnPageEvent.fire(this, args);
    if (args[1].i != 0)
      break;
    if (page > 1 && !printer.newPage())
      throw pse::NativeException("EhtException", "The printer took no further page");
    painter.save();
    painter.translate(layout.body.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), layout.body.size()));
    painter.scale(layout.scale, layout.scale);
    const QRectF shown(0, (page - 1) * pageSize.height(), pageSize.width(), pageSize.height());
    painter.translate(0, -shown.top());
    doc->drawContents(&painter, shown);
    painter.restore();
    const QRectF above(layout.body.left(), layout.paper.top(), layout.body.width(),
                       layout.body.top() - layout.paper.top());
    const QRectF below(layout.body.left(), layout.body.bottom(), layout.body.width(),
                       layout.paper.bottom() - layout.body.bottom());
    if (printMargin(painter, above, true, page, page == pages) ||
        printMargin(painter, below, false, page, page == pages))
      break;
  }
  if (!painter.end())
    throw pse::NativeException("EhtException", "The printed document could not be finished");
  OnPrinted.fire(this);
}

void THtmlViewer::ClearHistory() {
  browser().clearHistory();
  OnHistoryChange.fire(this);
}

void THtmlViewer::LoadFromFile(const std::u16string& requested, std::int32_t docType) {
  // The script may name another file for the one asked for.
  pse::Value name = pse::Value::Str(pse::utf16ToUtf8(requested));
  OnFilenameExpanded.fire(this, name);
  const std::u16string fileName = pse::utf8ToUtf16(name.s);
  QFile f(toQ(fileName));
  if (!f.open(QIODevice::ReadOnly))
    throw pse::NativeException("EhtLoadError", "Cannot open " + pse::utf16ToUtf8(fileName));
  const QString file = QFileInfo(f).absoluteFilePath();
  const QString text = docType == ImgType ? QString() : QString::fromUtf8(f.readAll());
  fireEvent(OnProcessing, this, {pse::Value::Bool(true)});
  browser().document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath() + "/"));
  browser().setHtml(asHtml(text, docType, file));
  currentFile_ = fromQ(file);
  fireEvent(OnProcessing, this, {pse::Value::Bool(false)});
  loaded(docType == HTMLType || docType == XHtmlType ? text : QString());
}

void THtmlViewer::LoadFromString(const std::u16string& s, const std::u16string& reference,
                                 std::int32_t docType) {
  browser().document()->setBaseUrl(QUrl(toQ(reference)));
  browser().setHtml(asHtml(toQ(s), docType, toQ(reference)));
  currentFile_ = reference;
  loaded(docType == HTMLType || docType == XHtmlType ? toQ(s) : QString());
}

void THtmlViewer::LoadFromStream(pse::TStream* stream, const std::u16string& reference,
                                 std::int32_t docType) {
  LoadFromString(fromQ(QString::fromUtf8(readStreamRest(stream))), reference, docType);
}

void THtmlViewer::LoadStrings(pse::TStrings* strings, const std::u16string& reference) {
  LoadFromString(strings ? strings->GetText() : std::u16string(), reference, HTMLType);
}
void THtmlViewer::LoadTextStrings(pse::TStrings* strings) {
  LoadFromString(strings ? strings->GetText() : std::u16string(), u"", TextType);
}

void THtmlViewer::Reload() {
  if (!currentFile_.empty() && QFileInfo::exists(toQ(currentFile_)))
    LoadFromFile(currentFile_, GetFileType(currentFile_) == OtherType ? HTMLType : GetFileType(currentFile_));
}

void THtmlViewer::Clear() {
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
void THtmlViewer::SetSelStart(std::int32_t v) {
  QTextCursor c = browser().textCursor();
  c.setPosition(std::clamp(v, 0, browser().document()->characterCount() - 1));
  browser().setTextCursor(c);
}
std::int32_t THtmlViewer::SelLength() const {
  const QTextCursor c = browser().textCursor();
  return c.selectionEnd() - c.selectionStart();
}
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
void THtmlViewer::SetNoSelect(bool v) {
  noSelect_ = v;
  browser().setTextInteractionFlags(v ? Qt::LinksAccessibleByMouse : Qt::TextBrowserInteraction);
}
void THtmlViewer::SetHistoryIndex(std::int32_t v) {
  if (v != 0)
    throw pse::EListError("List index out of bounds (" + std::to_string(v) + ")");
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

void SIRegister_HtmlView(pse::Library& l) {
  l.AddConstantN("wm_FormSubmit", "LongInt").SetInt(1124);
  l.AddConstantN("wm_MouseScroll", "LongInt").SetInt(1126);
  l.AddConstantN("wm_UrlAction", "LongInt").SetInt(1127);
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
  pse::CompileTimeClass* panel = l.FindClass("TCustomPanel");
  if (!panel)
    panel = l.FindClass("TWinControl");
  l.AddClassN(panel, "TPaintPanel")
      ->RegisterMethod("Constructor CreateIt( AOwner : TComponent; Viewer : THtmlViewer)");
  l.AddTypeS("THtmlFileType", "( HTMLType, TextType, ImgType, XHtmlType, OtherType )");
  l.AddTypeS("TPageEvent", "Procedure ( Sender : TObject; NumPage : Integer; var StopPrinting : Boolean)");
  l.AddTypeS("THtmlViewerStateBit",
             "( vsBGFixed, vsDontDraw, vsCreating, vsProcessing, vsLocalBitmapList, vsHotSpotAction, "
             "vsMouseScrolling, vsLeftButtonDown, vsMiddleScrollOn, vsHiliting )");
  l.AddTypeS("THtmlViewerState", "set of THtmlViewerStateBit");
  l.AddTypeS("ThtPrintPreviewMode", "( ppAuto, ppNoOutput, ppPreview, ppSinglePrint, ppMultiPrint )");
  l.AddClassN(panel, "THtmlFrameBase");

  pse::CompileTimeClass* v = l.AddClassN(l.FindClass("TObject"), "THtmlViewer");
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

THtmlViewer* viewer(pse::NativeCall& c) {
  return static_cast<THtmlViewer*>(c.self);
}
void htmlNoOp(pse::NativeCall&) {}
void zeroPoint(pse::NativeCall& c) {
  c.result[0].i = 0;
  c.result[1].i = 0;
}
void ptInObject(pse::NativeCall& c) {
  pse::retObject<pse::TObject>(c.exec, *c.args[2].ref, nullptr);
  c.result->i = 0;
}
// The platform's metafiles are not drawn on this system: an empty one.
void makeMetaFile(pse::NativeCall& c) {
  pse::retObject(c.exec, *c.result, new TMetafile, pse::Ownership::Script);
}
void numPages3(pse::NativeCall& c) {
  double ratio = 0;
  c.result->i = viewer(c)->NumPrinterPages(ratio);
}
void loadFromBuffer(pse::NativeCall& c) {
  std::string_view bytes = pse::str8(c.args[0]);
  const std::int64_t n = std::clamp<std::int64_t>(c.args[1].i, 0, static_cast<std::int64_t>(bytes.size()));
  viewer(c)->LoadFromString(pse::utf8ToUtf16(bytes.substr(0, static_cast<size_t>(n))),
                            std::u16string(pse::str16(c.args[2])), HTMLType);
}
void loadImageFile(pse::NativeCall& c) {
  viewer(c)->LoadFromFile(std::u16string(pse::str16(c.args[0])), ImgType);
}
void loadTextFile(pse::NativeCall& c) {
  viewer(c)->LoadFromFile(std::u16string(pse::str16(c.args[0])), TextType);
}
void loadTextFromString(pse::NativeCall& c) {
  viewer(c)->LoadFromString(std::u16string(pse::str16(c.args[0])), u"", TextType);
}
void reformat(pse::NativeCall& c) {
  QTextDocument* d = viewer(c)->browser().document();
  d->markContentsDirty(0, d->characterCount());
}
void viewerState(pse::NativeCall& c) {
  c.result->i = 0;
}

void RIRegister_HtmlView(pse::RuntimeClassImporter& rt) {
  for (const char* e : {"EhtException", "EhtLoadError", "EExcessiveSizeError", "EIllegalArgument"})
    rt.AddNamed(e, "Exception");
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
  v.RegisterMethod(pse::method<&THtmlViewer::MakeBitmap, pse::Ownership::Script>(), "MakeBitmap");
  v.RegisterMethod(makeMetaFile, "MakeMetaFile");
  v.RegisterMethod(pse::method<&THtmlViewer::ReplaceImage>(), "ReplaceImage");
  // Each print is a job of its own here, so there is no job to open or close.
  for (const char* m : {"OpenPrint", "ClosePrint", "CheckVisitedLinks", "htProgressEnd", "htProgressInit",
                        "TriggerUrlAction", "UrlAction"})
    v.RegisterMethod(htmlNoOp, m);
  v.RegisterMethod(pse::method<&THtmlViewer::AbortPrint>(), "AbortPrint");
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
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::CurrentFile>(), nullptr, "CurrentFile");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::DocumentTitle>(), nullptr, "DocumentTitle");
  roField<&THtmlViewer::TitleAttr>(v, "TitleAttr");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::HScrollBarRange>(), nullptr, "HScrollBarRange");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::MaxVertical>(), nullptr, "MaxVertical");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::VScrollBarRange>(), nullptr, "VScrollBarRange");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::LinkAttributes>(), nullptr, "LinkAttributes");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::NameList>(), nullptr, "NameList");
  v.RegisterPropertyHelper(zeroPoint, nullptr, "LinkStart");
  v.RegisterPropertyHelper(zeroPoint, nullptr, "PrintedSize");
  v.RegisterPropertyHelper(pse::method<&THtmlViewer::SelText>(), nullptr, "SelText");
  v.RegisterPropertyHelper(viewerState, nullptr, "ViewerState");
  field<&THtmlViewer::Base>(v, "Base");
  field<&THtmlViewer::Target>(v, "Target");
  field<&THtmlViewer::URL>(v, "URL");
  field<&THtmlViewer::ServerRoot>(v, "ServerRoot");
  prop<&THtmlViewer::CaretPos, &THtmlViewer::SetCaretPos>(v, "CaretPos");
  field<&THtmlViewer::CodePage>(v, "CodePage");
  prop<&THtmlViewer::HistoryIndex, &THtmlViewer::SetHistoryIndex>(v, "HistoryIndex");
  prop<&THtmlViewer::HScrollBarPosition, &THtmlViewer::SetHScrollBarPosition>(v, "HScrollBarPosition");
  prop<&THtmlViewer::Position, &THtmlViewer::SetPosition>(v, "VScrollBarPosition");
  prop<&THtmlViewer::Position, &THtmlViewer::SetPosition>(v, "Position");
  prop<&THtmlViewer::SelLength, &THtmlViewer::SetSelLength>(v, "SelLength");
  prop<&THtmlViewer::SelStart, &THtmlViewer::SetSelStart>(v, "SelStart");
  prop<&THtmlViewer::DefFontSize, &THtmlViewer::SetDefFontSize>(v, "DefFontSize");
  field<&THtmlViewer::HistoryMaxCount>(v, "HistoryMaxCount");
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

const pse::Library& ScriptModuleHtmlView() {
  static const pse::Library* lib =
      makeLibrary("HTMLVIEW", {&ScriptModuleGraphics2(), &ScriptModuleForms(), &ScriptModuleWinCtrls()},
                  SIRegister_HtmlView, RIRegister_HtmlView);
  return *lib;
}

}  // namespace hx
