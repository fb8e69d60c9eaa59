#pragma once

// The HTML viewer of scripts on QTextBrowser. It fetches nothing from the network and follows no link by
// itself: a clicked link only goes to the script's OnHotSpotClick; documents and pictures come from local
// files or from what the script hands it.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

class QMouseEvent;
class QPainter;
class QPrinter;
class QRectF;
class QTextBrowser;
class QTextDocument;

namespace hx::scriptgui {

enum THtmlFileType { HTMLType, TextType, ImgType, XHtmlType, OtherType };
// The kind of document a file name names, by its extension (compared in lower case).
THtmlFileType GetFileType(const std::u16string& name);
std::u16string GetFileMask();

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
  bool PositionTo(const std::u16string& dest);
  std::int32_t XYToDisplayPos(std::int32_t x, std::int32_t y);

  // Pictures: a picture the document names by Src, from a stream; a rendering of the document.
  bool InsertImage(const std::u16string& src, pse::TStream* stream);
  void ReplaceImage(const std::u16string& nameId, pse::TStream* stream) { InsertImage(nameId, stream); }
  TBitmap* MakeBitmap(std::int32_t yTop, std::int32_t formatWidth, std::int32_t width, std::int32_t height);
  // The pages the document takes on the default printer's page.
  std::int32_t NumPrinterPages(double& widthRatio);
  // Prints the document page by page between the print margins (centimetres), at PrintScale: OnPrinting
  // may refuse before anything is printed; each page gets OnPageEvent (which may stop before the page),
  // then OnPrintHeader/OnPrintFooter drawing on a canvas of the margin above and below the page's text,
  // OnPrintHTMLHeader/OnPrintHTMLFooter filling a viewer whose document is printed there; OnPrinted last.
  // AbortPrint from a handler stops after the page. A printer that cannot be opened is an error.
  void print(QPrinter& printer);
  void AbortPrint() { abortPrint_ = true; }

  void AddVisitedLink(const std::u16string& s) { visited_.insert(s); }
  void ClearHistory();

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
  std::int32_t HistoryIndex() const { return 0; }
  void SetHistoryIndex(std::int32_t v);

  std::u16string Base, Target, URL, ServerRoot, LinkText, BaseTarget, TitleAttr;
  std::int32_t CodePage = 0, HistoryMaxCount = 0, ImageCacheCount = 5, MarginHeight = 5, MarginWidth = 10,
               PrintMaxHPages = 2, VisitedMaxCount = 50, Palette = 0, BorderStyle = 0, Cursor = 0,
               HtOptions = 0;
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
  // The mouse pressed (click) or moved over a picture of the document: OnImageClick or OnImageOver.
  void mouseOnImage(const QMouseEvent* ev, bool click);
  QTextBrowser& browser() const;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  // After a document is shown; html is its text when it is HTML (for a refresh it asks for).
  void loaded(const QString& html = {});
  // The page in units of 96 to the inch: the paper and the body between the margins.
  struct PrintLayout;
  PrintLayout printLayout(const QPrinter& printer) const;
  std::unique_ptr<QTextDocument> pagedDocument(const PrintLayout& layout) const;
  // A margin's events for one page; whether a handler stopped the printing.
  bool printMargin(QPainter& painter, const QRectF& area, bool header, std::int32_t page, bool lastPage);
  void applyStyle();
  std::u16string currentFile_;
  std::set<std::u16string> visited_;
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
