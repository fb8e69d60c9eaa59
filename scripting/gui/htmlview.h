#pragma once

// The HTML viewer of scripts on QTextBrowser. It fetches nothing from the network and follows no link by
// itself: a clicked link only goes to the script's OnHotSpotClick; documents and pictures come from local
// files or from what the script hands it.

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

class QMouseEvent;
class QPainter;
class QPrinter;
class QRectF;
class QTextBrowser;
class QTextDocument;
class QUrl;
class QString;
class QPoint;

namespace hx::scriptgui {

enum THtmlFileType { HTMLType, TextType, ImgType, XHtmlType, OtherType };
// The kind of document a file name names, by its extension (compared in lower case).
THtmlFileType GetFileType(const std::u16string& name);
std::u16string GetFileMask();

// The viewer's state bits (THtmlViewerStateBit).
enum THtmlViewerStateBit {
  vsBGFixed,
  vsDontDraw,
  vsCreating,
  vsProcessing,
  vsLocalBitmapList,
  vsHotSpotAction,
  vsMouseScrolling,
  vsLeftButtonDown,
  vsMiddleScrollOn,
  vsHiliting
};
// OnProgress's stages (TProgressStage).
enum TProgressStage { psStarting, psRunning, psEnding };

// A picture of the document, as PtInObject and the picture events hand it out (scripts know it as a TObject).
// It lives as long as the document it is in.
class TImageObj : public pse::TObject {
 public:
  const char* ClassName() const override { return "TImageObj"; }
  std::u16string Source;
};

class TRightClickParameters : public pse::TObject {
 public:
  const char* ClassName() const override { return "TRightClickParameters"; }
  std::u16string URL, Target, ClickWord;
  std::int32_t ImageX = 0, ImageY = 0;
};

class THtmlViewer : public TWinControl {
 public:
  explicit THtmlViewer(pse::TComponent* owner);
  ~THtmlViewer() override;
  const char* ClassName() const override { return "THtmlViewer"; }

  // Positions and search (positions count characters of the displayed text).
  bool DisplayPosToXy(std::int32_t pos, std::int32_t& x, std::int32_t& y);
  bool Find(const std::u16string& s, bool matchCase) { return FindEx(s, matchCase, false); }
  bool FindEx(const std::u16string& s, bool matchCase, bool reverse);
  std::int32_t FindDisplayPos(std::int32_t sourcePos, bool prev);
  std::int32_t FindSourcePos(std::int32_t displayPos);
  bool GetCharAtPos(std::int32_t pos, std::int32_t& ch, TFont*& font);
  std::u16string GetTextByIndices(std::int32_t start, std::int32_t last);
  // Scrolls to the named place ("#name" or "name"), which becomes a visited link of the document.
  bool PositionTo(const std::u16string& dest);
  std::int32_t XYToDisplayPos(std::int32_t x, std::int32_t y);
  // The picture at (x, y) of the viewer's area; false (and obj nil) elsewhere.
  bool PtInObject(std::int32_t x, std::int32_t y, TImageObj*& obj);
  // Where the text GetTextByIndices last took starts, in the viewer's area: the link text under the mouse.
  TPoint LinkStart() const { return linkStart_; }
  // A set of THtmlViewerStateBit.
  std::int32_t ViewerState() const { return viewerState_; }

  // Pictures: a picture the document names by Src, from a stream; a rendering of the document.
  bool InsertImage(const std::u16string& src, pse::TStream* stream);
  void ReplaceImage(const std::u16string& nameId, pse::TStream* stream) { InsertImage(nameId, stream); }
  TBitmap* MakeBitmap(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width, std::int32_t height);
  // The same drawing recorded as a metafile (the script's to free); nil while a document loads. Past a height
  // of 4000 an EExcessiveSizeError.
  TMetafile* MakeMetaFile(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width,
                          std::int32_t height);
  // The pages the document takes on the default printer's page; PrintedSize is then the document's size on
  // that page (its width and height at PrintScale, in pixels of 96 to the inch).
  std::int32_t NumPrinterPages(double& widthRatio);
  TPoint PrintedSize() const { return printedSize_; }
  // Prints the document page by page between the print margins (centimetres), at PrintScale: OnPrinting
  // may refuse before anything is printed; each page gets OnPageEvent (which may stop before the page),
  // then OnPrintHeader/OnPrintFooter drawing on a canvas of the margin above and below the page's text,
  // OnPrintHTMLHeader/OnPrintHTMLFooter filling a viewer whose document is printed there; OnPrinted last.
  // AbortPrint from a handler stops after the page. A printer that cannot be opened is an error.
  void print(QPrinter& printer);
  // A print job that the documents printed until ClosePrint go into (the user's prints from the menu too):
  // on the default printer, or, where none is installed, into a new PDF file in the documents folder.
  // ClosePrint ends the job (nothing is printed when nothing went into it); AbortPrint throws the job away
  // and stops a print that runs.
  void OpenPrint();
  void ClosePrint();
  void AbortPrint();
  bool printJobOpen() const { return job_ != nullptr; }
  // The file a job without a printer writes (empty while none is open or the job has a printer).
  QString printJobFile() const;
  // Where print jobs go, for tests: a printer of their own instead of the default one.
  static void setJobPrinterFactory(std::unique_ptr<QPrinter> (*factory)());

  // The visited links, latest first, at most VisitedMaxCount; the document's links to them take
  // DefVisitedLinkColor.
  void AddVisitedLink(const std::u16string& s);
  // Colours the document's links: DefVisitedLinkColor for those visited, DefHotSpotColor for the others
  // (links the document gives a colour of its own keep it). Every load does it.
  void CheckVisitedLinks();
  void ClearHistory();

  // OnProgress at the start and the end of a load (psStarting with 0, psEnding with 100).
  void htProgressInit();
  void htProgressEnd();
  // URL (the link under the mouse or last clicked, or what the script set) as a click does it:
  // OnHotSpotClick, and unless the handler took it, the place in the document, or the local HTML, picture or
  // text file it names, loaded and added to the visited links. TriggerUrlAction does the same once the
  // script's call returned.
  void UrlAction();
  void TriggerUrlAction();

  void LoadFromFile(const std::u16string& fileName, std::int32_t docType);
  void LoadFromString(const std::u16string& s, const std::u16string& reference, std::int32_t docType);
  void LoadFromStream(pse::TStream* stream, const std::u16string& reference, std::int32_t docType);
  void LoadStrings(pse::TStrings* strings, const std::u16string& reference);
  void LoadTextStrings(pse::TStrings* strings);
  void Reload();
  void Clear();
  void CopyToClipboard();
  void SelectAll();

  std::u16string CurrentFile() const { return currentFile_; }
  std::u16string DocumentTitle() const;
  pse::TStringList* NameList();
  pse::TStringList* LinkAttributes() { return &linkAttributes_; }
  std::u16string SelText() const;
  std::int32_t SelStart() const;
  void SetSelStart(std::int32_t v);
  std::int32_t SelLength() const;
  void SetSelLength(std::int32_t v);
  std::int32_t CaretPos() const { return SelStart(); }
  void SetCaretPos(std::int32_t v) { SetSelStart(v); }
  std::int32_t Position() const;
  void SetPosition(std::int32_t v);
  std::int32_t MaxVertical() const;
  std::int32_t HScrollBarPosition() const;
  void SetHScrollBarPosition(std::int32_t v);
  std::int32_t HScrollBarRange() const;
  std::int32_t VScrollBarRange() const { return MaxVertical(); }
  std::int32_t DefFontSize() const { return defFontSize_; }
  void SetDefFontSize(std::int32_t v);
  TColor DefBackground() const { return defBackground_; }
  void SetDefBackground(TColor v);
  TColor DefFontColor() const { return defFontColor_; }
  void SetDefFontColor(TColor v);
  bool NoSelect() const { return noSelect_; }
  void SetNoSelect(bool v);
  // The documents loaded from files, latest first, at most HistoryMaxCount of them (none while it is 0, as it
  // is by default); setting HistoryIndex goes back to one, at the place it was left. OnHistoryChange tells.
  std::int32_t HistoryIndex() const { return historyIndex_; }
  void SetHistoryIndex(std::int32_t v);
  std::int32_t HistoryMaxCount() const { return historyMaxCount_; }
  // A smaller count clears the history.
  void SetHistoryMaxCount(std::int32_t v);

  std::u16string Base, Target, URL, ServerRoot, LinkText, BaseTarget, TitleAttr;
  std::int32_t CodePage = 0, ImageCacheCount = 5, MarginHeight = 5, MarginWidth = 10, PrintMaxHPages = 2,
               VisitedMaxCount = 50, Palette = 0, BorderStyle = 0, Cursor = 0, HtOptions = 0;
  TColor DefHotSpotColor = 0xFF0000, DefOverLinkColor = 0xFF0000, DefVisitedLinkColor = 0x800080;
  bool ViewImages = true;
  double PrintMarginBottom = 2.0, PrintMarginLeft = 2.0, PrintMarginRight = 2.0, PrintMarginTop = 2.0,
         PrintScale = 1.0;

  ScriptEvent OnHotSpotClick, OnHotSpotCovered, OnHistoryChange, OnParseEnd, OnProcessing, OnRightClick,
      OnPageEvent, OnDragDrop, OnDragOver, OnFilenameExpanded, OnImageClick, OnImageOver, OnMetaRefresh,
      OnMouseDouble, OnPrinted, OnPrintFooter, OnPrintHeader, OnPrintHTMLFooter, OnPrintHTMLHeader,
      OnPrinting, OnProgress;

  // A link the user clicked: OnHotSpotClick hears of it; nothing is opened. Whether the script handled it.
  bool hotSpotClicked(const std::u16string& src);
  // The mouse over the document (viewport coordinates): the link under it becomes URL, LinkText and
  // LinkStart; the left button's press and release set and clear the selection states.
  void mouseOver(const QPoint& p, bool leftDown);
  void buttonChanged(Qt::MouseButton button, bool pressed, const QPoint& p);
  // A print of the document into the open print job.
  void printIntoJob();
  // The mouse pressed (click) or moved over a picture of the document: OnImageClick or OnImageOver.
  void mouseOnImage(const QMouseEvent* ev, bool click);
  QTextBrowser& browser() const;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  // Shows a document as a load does (the processing state, OnProcessing, the progress events, OnParseEnd,
  // the visited links, then OnMetaRefresh for HTML); false when a load is running (a handler's load is not
  // done).
  bool show(const QString& html, const QUrl& base, const std::u16string& file, std::int32_t docType,
            const QString& source);
  void metaRefresh(const QString& html);
  // A copy of the document to lay out and draw apart from the view.
  std::unique_ptr<QTextDocument> copyOfDocument() const;
  // LoadFromFile without a step in the history.
  void loadFile(const std::u16string& fileName, std::int32_t docType);
  void setState(THtmlViewerStateBit bit, bool on);
  bool inState(THtmlViewerStateBit bit) const { return (viewerState_ >> bit) & 1; }
  // The document position of the picture at p (viewport coordinates) and p within it; -1 when none.
  int imageAt(const QPoint& p, QPoint& inImage) const;
  TImageObj* imageObject(int position);
  void forgetImages();
  // Prints the document's pages on a painter that is open on printer, after a new page when more.
  void printPages(QPrinter& printer, QPainter& painter, bool more);
  // Where a link of the document leads, as visited links name it.
  std::u16string linkTarget(const QString& href) const;
  // The page in units of 96 to the inch: the paper and the body between the margins.
  struct PrintLayout;
  PrintLayout printLayout(const QPrinter& printer) const;
  std::unique_ptr<QTextDocument> pagedDocument(const PrintLayout& layout) const;
  // A margin's events for one page; whether a handler stopped the printing.
  bool printMargin(QPainter& painter, const QRectF& area, bool header, std::int32_t page, bool lastPage);
  void applyStyle();
  // After a load of another document or a jump within one: the document or place left goes into the
  // history, before the one shown now.
  void bumpHistory(const std::u16string& oldFile, std::int32_t oldType, std::int32_t oldPosition);
  std::u16string currentFile_;
  std::int32_t currentType_ = HTMLType;
  struct HistoryEntry {
    std::u16string file;
    std::int32_t type;
    std::int32_t position;
  };
  std::vector<HistoryEntry> history_;
  std::int32_t historyIndex_ = 0, historyMaxCount_ = 0;
  std::vector<std::u16string> visited_;
  std::map<int, std::unique_ptr<TImageObj>> images_;
  struct PrintJob;
  std::unique_ptr<PrintJob> job_;
  TPoint linkStart_, printedSize_;
  std::int32_t viewerState_ = 0;
  bool inUrlAction_ = false, followedInHandler_ = false;
  bool printing_ = false;  // into the print job
  pse::TStringList nameList_, linkAttributes_;
  std::unique_ptr<TFont> charFont_;
  std::int32_t defFontSize_ = 12;
  TColor defBackground_ = 0xFFFFFF, defFontColor_ = 0x000000;
  bool noSelect_ = false;
  bool abortPrint_ = false;
};

}  // namespace hx::scriptgui

namespace hx {
const pse::Library& ScriptModuleHtmlView();
}  // namespace hx
