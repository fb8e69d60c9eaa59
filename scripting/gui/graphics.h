#pragma once

// Drawing for scripts: fonts, pens, brushes, canvases, bitmaps and pictures on QImage and QPainter. Colours
// are 0x00BBGGRR values (system colours have the top bit set); canvases follow GDI's pixel rules (no
// antialiasing, FillRect and LineTo leave out the right and bottom end), since scripts compute pixel
// positions that way.

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/guitypes.h"

class QPainter;
class QPicture;
class QRectF;

namespace pse {
class Library;
class TStream;
}  // namespace pse

namespace hx::scriptgui {

using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);

// A colour of a form file: a number or a colour constant's name (clRed); 0 for another name.
TColor formColor(const forms::FormValue& v);

// A script colour as Qt's (system colours from the application's palette).
QColor toQColor(TColor c);
TColor fromQColor(const QColor& c);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

// What the program does when a graphics object changes (a control redraws), before the script's OnChange.
struct NativeHook {
  std::function<void()> f;
  void operator()() const {
    if (f)
      f();
  }
};

class TGraphicsObject : public pse::TPersistent {
 public:
  const char* ClassName() const override { return "TGraphicsObject"; }
  ScriptEvent OnChange;
  NativeHook nativeChange;

 protected:
  void changed() {
    nativeChange();
    OnChange.fire(this);
  }
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  const char* ClassName() const override { return "TFont"; }
  void Assign(pse::TPersistent* Source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor v);
  // Height is the character height in pixels, negative as Delphi gives it for a size in points.
  std::int32_t Height() const;
  void SetHeight(std::int32_t v);
  std::u16string Name() const { return name_; }
  void SetName(const std::u16string& v);
  std::int32_t Pitch() const { return pitch_; }
  void SetPitch(std::int32_t v);
  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t v);
  std::int32_t PixelsPerInch() const { return ppi_; }
  void SetPixelsPerInch(std::int32_t v) { ppi_ = v > 0 ? v : ppi_; }
  // A set of TFontStyle (bit n: style n).
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t v);

  QFont qfont() const;

 private:
  TColor color_ = clWindowText;
  std::u16string name_ = u"Arial";
  std::int32_t size_ = 8, pitch_ = 0, ppi_ = 96, style_ = 0;
};

class TPen : public TGraphicsObject {
 public:
  const char* ClassName() const override { return "TPen"; }
  void Assign(pse::TPersistent* Source) override;
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  std::int32_t Mode() const { return mode_; }
  void SetMode(std::int32_t v);
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t v);
  std::int32_t Width() const { return width_; }
  void SetWidth(std::int32_t v);
  // As Qt draws it (a width of 1 is Qt's one-pixel pen).
  QPen qpen() const;

 private:
  TColor color_ = clBlack;
  std::int32_t mode_ = pmCopy, style_ = psSolid, width_ = 1;
};

class TBrush : public TGraphicsObject {
 public:
  const char* ClassName() const override { return "TBrush"; }
  void Assign(pse::TPersistent* Source) override;
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  std::int32_t Style() const { return style_; }
  void SetStyle(std::int32_t v);
  QBrush qbrush() const;

 private:
  TColor color_ = clWhite;
  std::int32_t style_ = bsSolid;
};

class TGraphic;
class TBitmap;

inline constexpr std::int32_t kCfBitmap = 2;
inline constexpr std::int32_t kCfMetafilePict = 3;
inline constexpr std::int32_t kCfEnhMetafile = 14;

// A drawing surface. A canvas of a bitmap draws on its image; a canvas made by a script has no surface, and
// drawing on it is an error as the platform's is.
class TCanvas : public pse::TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  const char* ClassName() const override { return "TCanvas"; }
  // The surface; nullptr detaches it.
  void setImage(QImage* image) { image_ = image; }
  QImage* image() const { return image_; }

  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* v);
  TPen* Pen() const { return pen_.get(); }
  void SetPen(TPen* v);
  TBrush* Brush() const { return brush_.get(); }
  void SetBrush(TBrush* v);
  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }

  // Outside the surface: -1, and writes are ignored.
  TColor Pixel(std::int32_t x, std::int32_t y) const;
  void SetPixel(std::int32_t x, std::int32_t y, TColor c);

  void MoveTo(std::int32_t x, std::int32_t y) { penPos_ = {x, y}; }
  void LineTo(std::int32_t x, std::int32_t y);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void RoundRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                 std::int32_t y3);
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Arc, Chord and Pie: the ellipse in (x1, y1)-(x2, y2), counter-clockwise from the ray to (x3, y3) to the
  // ray to (x4, y4).
  enum class ArcKind { Arc, Chord, Pie };
  void ArcShape(ArcKind kind, const std::int32_t (&p)[8]);
  void Polygon(const std::vector<TPoint>& pts);
  void Polyline(const std::vector<TPoint>& pts);
  void PolyBezier(const std::vector<TPoint>& pts) { bezier(pts, false); }
  // The curve starts at the pen position, which moves to its end.
  void PolyBezierTo(const std::vector<TPoint>& pts) { bezier(pts, true); }
  void FloodFill(std::int32_t x, std::int32_t y, TColor color, std::int32_t fillStyle);
  void TextOut(std::int32_t x, std::int32_t y, const std::u16string& text);
  void TextRect(const TRect& r, std::int32_t x, std::int32_t y, const std::u16string& text);
  std::int32_t TextWidth(const std::u16string& text) const;
  std::int32_t TextHeight(const std::u16string& text) const;
  void Draw(std::int32_t x, std::int32_t y, TGraphic* g);
  void StretchDraw(const TRect& r, TGraphic* g);
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);
  void BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& src, TColor color);
  TRect ClipRect() const;

  bool HandleAllocated() const { return image_ != nullptr; }
  void Lock() { ++lockCount_; }
  bool TryLock();
  void Unlock();
  std::int32_t LockCount() const { return lockCount_; }

  std::int32_t CopyMode = 0xCC0020;  // cmSrcCopy
  std::int32_t TextFlags = 0;
  ScriptEvent OnChange, OnChanging;
  // After each drawing (the surface's owner shows it).
  NativeHook nativeChange;

 private:
  friend class Drawing;
  QImage& surface();
  void bezier(const std::vector<TPoint>& pts, bool fromPenPos);
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TBrush> brush_;
  QImage* image_ = nullptr;
  TPoint penPos_;
  std::int32_t lockCount_ = 0;
};

// An image of some kind that a canvas draws and a picture holds.
class TGraphic : public pse::TPersistent {
 public:
  const char* ClassName() const override { return "TGraphic"; }
  virtual bool Empty() const = 0;
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;
  virtual void SetWidth(std::int32_t v) = 0;
  virtual void SetHeight(std::int32_t v) = 0;
  // The picture as drawn (a null image when there is nothing to draw).
  virtual QImage toImage() const = 0;
  virtual void LoadFromStream(pse::TStream* stream) = 0;
  virtual void SaveToStream(pse::TStream* stream) = 0;
  // The platform's clipboard formats (kCfBitmap, kCfMetafilePict, kCfEnhMetafile) over the system
  // clipboard: saving puts the graphic there and names its format, with data a handle of what was put (0 for
  // an empty graphic) and palette 0; loading takes the graphic from the clipboard (EInvalidGraphic when it
  // holds none of this kind; data and palette are not needed here).
  virtual void SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette);
  virtual void LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette);
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName);
  bool Modified = false;
  bool Transparent = false;
  ScriptEvent OnChange;
  NativeHook nativeChange;

 protected:
  void changed();
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  const char* ClassName() const override { return "TBitmap"; }
  void Assign(pse::TPersistent* Source) override;
  bool Empty() const override { return width_ == 0 || height_ == 0; }
  std::int32_t Width() const override { return width_; }
  std::int32_t Height() const override { return height_; }
  void SetWidth(std::int32_t v) override { setSize(v, Height()); }
  void SetHeight(std::int32_t v) override { setSize(Width(), v); }
  // A new area is white, as the platform's bitmaps start.
  void setSize(std::int32_t w, std::int32_t h);
  QImage toImage() const override { return image_; }
  // Reads any picture format Qt knows; writes BMP.
  void LoadFromStream(pse::TStream* stream) override;
  void SaveToStream(pse::TStream* stream) override;
  void SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) override;
  void LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette) override;
  void setImage(const QImage& img);
  TCanvas* Canvas() const { return canvas_.get(); }
  QImage& image() { return image_; }

  bool Monochrome = false;
  std::int32_t PixelFormat = 0;
  std::int32_t TransparentMode = 0;  // tmAuto
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c);

 private:
  // The size stays when one side is 0 and the image is null.
  QImage image_;
  std::int32_t width_ = 0, height_ = 0;
  std::unique_ptr<TCanvas> canvas_;
  TColor transparentColor_ = clDefault;
};

// Icons are images Qt reads.
class TIcon : public TGraphic {
 public:
  const char* ClassName() const override { return "TIcon"; }
  void Assign(pse::TPersistent* Source) override;
  bool Empty() const override { return image_.isNull(); }
  std::int32_t Width() const override { return image_.width(); }
  std::int32_t Height() const override { return image_.height(); }
  void SetWidth(std::int32_t) override;
  void SetHeight(std::int32_t) override;
  QImage toImage() const override { return image_; }
  void LoadFromStream(pse::TStream* stream) override;
  void SaveToStream(pse::TStream* stream) override;
  // The clipboard takes no icons (EInvalidGraphic), as on the platform.
  void SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) override;
  void LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette) override;
  bool HandleAllocated() const { return !image_.isNull(); }

 private:
  QImage image_;
};

// A metafile is a recorded picture: a canvas draws it scaled to the metafile's size (Width and Height in
// pixels, MMWidth and MMHeight the same in 0.01 mm at 96 pixels to the inch). Files and streams hold it as
// SVG, whose title is CreatedBy and whose description is Description. A metafile of the platform's own
// formats (EMF, WMF, as form files may carry) is kept as its bytes and written back unchanged, but not drawn.
class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;
  const char* ClassName() const override { return "TMetafile"; }
  void Assign(pse::TPersistent* Source) override;
  bool Empty() const override;
  std::int32_t Width() const override { return width_; }
  std::int32_t Height() const override { return height_; }
  void SetWidth(std::int32_t v) override;
  void SetHeight(std::int32_t v) override;
  std::int32_t MMWidth() const;
  void SetMMWidth(std::int32_t v);
  std::int32_t MMHeight() const;
  void SetMMHeight(std::int32_t v);
  // The picture on a transparent image of the metafile's size.
  QImage toImage() const override;
  // Draws the picture scaled into r.
  void draw(QPainter& p, const QRectF& r) const;
  void LoadFromStream(pse::TStream* stream) override;
  void SaveToStream(pse::TStream* stream) override;
  // On the clipboard as SVG, with the drawn picture beside it for programs that take only images.
  void SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) override;
  void LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette) override;
  void Clear();
  bool HandleAllocated() const { return !Empty(); }
  std::u16string CreatedBy() const { return createdBy_; }
  std::u16string Description() const { return description_; }
  // Takes what was drawn on a picture recorded at width x height pixels.
  void setPicture(const QPicture& picture, std::int32_t width, std::int32_t height);
  bool Enhanced = true;
  std::int32_t Inch = 0;

 private:
  std::unique_ptr<QPicture> picture_;
  std::int32_t recordedWidth_ = 0, recordedHeight_ = 0;
  std::int32_t width_ = 0, height_ = 0;
  std::u16string createdBy_, description_;
  std::string foreign_;  // the bytes of an EMF or WMF
};

class TPicture : public pse::TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  const char* ClassName() const override { return "TPicture"; }
  void Assign(pse::TPersistent* Source) override;
  // The picture as a bitmap: a picture holding another kind of graphic is replaced by an empty bitmap.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* v);
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(TGraphic* v);
  std::int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
  std::int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }
  // By the file's extension: .ico an icon, .svg, .emf and .wmf a metafile, every other a bitmap of any format
  // Qt reads; saving writes the format the extension names.
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName);
  // The clipboard formats of the graphic classes: a bitmap, a metafile (both metafile formats).
  static bool SupportsClipboardFormat(std::int32_t format);
  // A new graphic of the format's class from the clipboard (EInvalidGraphic for another format).
  void LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette);
  // The graphic's; nothing without one.
  void SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette);
  // The binary picture data of a form file: the graphic class's name as a short string, then the picture.
  void loadFormData(const std::string& data);
  ScriptEvent OnChange, OnProgress;
  // The picture or the graphic in it changed.
  NativeHook nativeChange;

 private:
  // Takes g as the picture's graphic and tells of the change.
  void adopt(std::unique_ptr<TGraphic> g);
  std::unique_ptr<TGraphic> graphic_;
};

// The rest of a stream from its position (a script error for nil).
QByteArray readStreamRest(pse::TStream* stream);

// A copy of the graphic the script passed (nullptr for nil).
std::unique_ptr<TGraphic> cloneGraphic(const TGraphic* g);

}  // namespace hx::scriptgui

namespace hx {
// The engine's graphics library (fonts, pens, brushes, canvases, graphics, bitmaps, pictures, colours) and
// the program's widening of it (locking, polygons, text in a rectangle, pictures that load and save,
// metafiles, icons).
const pse::Library& ScriptModuleGraphics();
const pse::Library& ScriptModuleGraphics2();
// Registers every binding module of the script GUI library beside the forms.
void RegisterScriptGuiExtraModules();
}  // namespace hx
