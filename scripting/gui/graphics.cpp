/*
 * Gives scripts fonts, pens, brushes, canvases, bitmaps, icons, metafiles and pictures, drawn in
 * memory with Qt. A canvas owns its font, pen and brush but points at an image held elsewhere; a
 * bitmap lends its own image to its canvas. Drawing methods build a Drawing, change pixels through
 * it and then call done(), which reports the change. Reports travel by the nativeChange hooks from
 * canvas to bitmap and from graphic to the owning picture, with OnChange events for scripts beside
 * them. Thin solid lines and solid rectangles are written straight into the pixels, while other
 * shapes go through QPainter. Loading decodes the new content before the old is replaced, so a
 * failed load leaves the object as it was.
 */
#include "scripting/gui/graphics.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPicture>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "scripting/engine/classes/streams.h"
#include "scripting/gui/guibind.h"

namespace hx::scriptgui {

namespace {

// Being noreturn, it can stand as the last branch of a choice, as in
// TPicture::LoadFromClipboardFormat, where the code after it relies on a graphic having been
// created.
[[noreturn]] void invalidGraphic(const std::string& message) {
  throw pse::NativeException("EInvalidGraphic", message);
}

// The product is formed in double, so it cannot overflow 32 bits. Halves round away from zero:
// 13.5 gives 14 and -13.5 gives -14. A zero divisor gives -1.
std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0)
    return -1;
  const double v = static_cast<double>(a) * b / c;
  const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  // A result that does not fit gives -1, as the platform's MulDiv.
  if (r > INT32_MAX || r < -INT32_MAX)
    return -1;
  return static_cast<std::int32_t>(r);
}

// The alpha byte is forced to opaque, so clNone, which toQColor turns into transparent, comes out
// here as opaque black.
QRgb rgbOf(TColor c) {
  return toQColor(c).rgb() | 0xFF000000u;
}

// The raster operation of a pen mode on one pixel (RGB values).
QRgb combine(std::int32_t mode, QRgb dst, QRgb pen) {
  const QRgb m = 0x00FFFFFF;
  // Both values lose their alpha byte first, so the operations below work on the 24 colour bits
  // alone.
  dst &= m;
  pen &= m;
  QRgb r = pen;
  switch (mode) {
    case pmBlack:
      r = 0;
      break;
    case pmWhite:
      r = m;
      break;
    case pmNop:
      r = dst;
      break;
    case pmNot:
      r = ~dst;
      break;
    case pmCopy:
      r = pen;
      break;
    case pmNotCopy:
      r = ~pen;
      break;
    case pmMergePenNot:
      r = pen | ~dst;
      break;
    case pmMaskPenNot:
      r = pen & ~dst;
      break;
    case pmMergeNotPen:
      r = ~pen | dst;
      break;
    case pmMaskNotPen:
      r = ~pen & dst;
      break;
    case pmMerge:
      r = pen | dst;
      break;
    case pmNotMerge:
      r = ~(pen | dst);
      break;
    case pmMask:
      r = pen & dst;
      break;
    case pmNotMask:
      r = ~(pen & dst);
      break;
    case pmXor:
      r = pen ^ dst;
      break;
    case pmNotXor:
      r = ~(pen ^ dst);
      break;
    // An unknown mode keeps the starting value of r and so behaves like pmCopy.
    default:
      break;
  }
  // The complements above also set the top byte. It is cleared and then made opaque: pen FF0000 on
  // 00FF00 with pmNotXor gives ~FFFF00, which ends as 0000FF with full alpha.
  return (r & m) | 0xFF000000u;
}

void writeAll(pse::TStream* stream, const QByteArray& data) {
  if (!stream)
    throw pse::NativeException("Exception", "Stream is nil");
  stream->WriteBuffer(data.constData(), data.size());
}

// A null image is not an error here: it gives an empty array, so saving an empty bitmap or icon
// writes no bytes.
QByteArray encode(const QImage& img, const char* format) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  if (!img.isNull() && !img.save(&buf, format))
    invalidGraphic(std::string("Cannot write the picture as ") + format);
  return out;
}

QByteArray readFile(const std::u16string& fileName) {
  QFile f(toQ(fileName));
  if (!f.open(QIODevice::ReadOnly))
    throw pse::EFOpenError("Cannot open file \"" + pse::utf16ToUtf8(fileName) + "\". " +
                           f.errorString().toStdString());
  return f.readAll();
}

void writeFile(const std::u16string& fileName, const QByteArray& data) {
  QFile f(toQ(fileName));
  // A full disk may show up only when buffered data is written out, so the byte count and the
  // flush are checked here and the file's error state once more after close().
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush())
    throw pse::EFCreateError("Cannot create file \"" + pse::utf16ToUtf8(fileName) + "\". " +
                             f.errorString().toStdString());
  f.close();
  if (f.error() != QFileDevice::NoError)
    throw pse::EFCreateError("Cannot create file \"" + pse::utf16ToUtf8(fileName) + "\". " +
                             f.errorString().toStdString());
}

// The suffix is the part after the last dot, in lower case, so "Photo.JPG" gives "jpg". A name
// without a dot gives an empty string, which falls to the default branch of the callers.
QString extensionOf(const std::u16string& fileName) {
  return QFileInfo(toQ(fileName)).suffix().toLower();
}

}  // namespace

// A TColor keeps red in its lowest byte, then green, then blue, the reverse of QRgb. The palette
// is read on each call, so system colours follow a change of the application's palette.
QColor toQColor(TColor c) {
  if (c == clNone)
    return Qt::transparent;
  const QPalette pal = QApplication::palette();
  if (c == clDefault)
    return pal.color(QPalette::Window);
  // A top byte of 0x80 marks a system colour, whose index is the low byte: 0x80000005 has index 5
  // and becomes the palette's Base colour.
  if ((static_cast<std::uint32_t>(c) & 0xFF000000u) == 0x80000000u) {
    switch (c & 0xFF) {
      case 5:
        return pal.color(QPalette::Base);  // clWindow
      case 7:
      case 8:
        return pal.color(QPalette::Text);  // clMenuText, clWindowText
      case 9:
        return pal.color(QPalette::HighlightedText);  // clCaptionText
      case 13:
        return pal.color(QPalette::Highlight);
      case 14:
        return pal.color(QPalette::HighlightedText);
      case 16:
        return pal.color(QPalette::Dark);  // clBtnShadow
      case 17:
        return pal.color(QPalette::Disabled, QPalette::Text);  // clGrayText
      case 18:
        return pal.color(QPalette::ButtonText);
      case 20:
        return pal.color(QPalette::Light);  // clBtnHighlight
      case 21:
        return pal.color(QPalette::Shadow);  // cl3DDkShadow
      case 22:
        return pal.color(QPalette::Midlight);
      case 23:
        return pal.color(QPalette::ToolTipText);
      case 24:
        return pal.color(QPalette::ToolTipBase);
      case 26:
        return pal.color(QPalette::Link);  // clHotLight
      // Indexes without a case of their own take the button colour, so an unknown system colour
      // still gives something visible.
      default:
        return pal.color(QPalette::Button);
    }
  }
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The reverse of the last line of toQColor; alpha is dropped. Red 255, green 128, blue 0 gives
// 0x0080FF.
TColor fromQColor(const QColor& c) {
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// ---- fonts, pens, brushes

TFont::TFont() = default;

// Fields are copied directly so that listeners get one change report instead of one for each
// property. ppi_ is not copied: the point size carries over, and Height follows from this font's
// own resolution.
void TFont::Assign(pse::TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    color_ = f->color_;
    name_ = f->name_;
    size_ = f->size_;
    pitch_ = f->pitch_;
    style_ = f->style_;
    changed();
    return;
  }
  pse::TPersistent::Assign(Source);
}
void TFont::SetColor(TColor v) {
  color_ = v;
  changed();
}
// Heights are negative for ordinary sizes: 10 points at 96 pixels to the inch is 960 / 72 = 13.33,
// so the height is -13. SetHeight(-13) goes back through -9.75 to size 10.
std::int32_t TFont::Height() const {
  return -mulDiv(size_, ppi_, 72);
}
void TFont::SetHeight(std::int32_t v) {
  size_ = -mulDiv(v, 72, ppi_);
  changed();
}
void TFont::SetName(const std::u16string& v) {
  name_ = v;
  changed();
}
void TFont::SetPitch(std::int32_t v) {
  pitch_ = v;
  changed();
}
void TFont::SetSize(std::int32_t v) {
  size_ = v;
  changed();
}
void TFont::SetStyle(std::int32_t v) {
  // Bits above the lowest four are dropped. The value is a set of flags, which qfont tests one bit
  // at a time.
  style_ = v & 0xF;
  changed();
}
QFont TFont::qfont() const {
  QFont f(toQ(name_));
  // The size is given in pixels, so it does not depend on the resolution of the device painted on.
  // The sign of Height is dropped, and the minimum of 1 is there because Qt refuses a pixel size
  // of zero.
  f.setPixelSize(std::max(1, std::abs(Height())));
  f.setBold(style_ & (1 << fsBold));
  f.setItalic(style_ & (1 << fsItalic));
  f.setUnderline(style_ & (1 << fsUnderline));
  f.setStrikeOut(style_ & (1 << fsStrikeOut));
  if (pitch_ == 2)
    f.setFixedPitch(true);
  // Pixels as the scripts expect them: no smoothing of edges.
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void TPen::Assign(pse::TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    color_ = p->color_;
    mode_ = p->mode_;
    style_ = p->style_;
    width_ = p->width_;
    changed();
    return;
  }
  pse::TPersistent::Assign(Source);
}
void TPen::SetColor(TColor v) {
  color_ = v;
  changed();
}
void TPen::SetMode(std::int32_t v) {
  mode_ = v;
  changed();
}
void TPen::SetStyle(std::int32_t v) {
  style_ = v;
  changed();
}
void TPen::SetWidth(std::int32_t v) {
  // Negative widths become 0, which draws the same one-pixel line as width 1.
  width_ = std::max(0, v);
  changed();
}

// A pen that leaves no mark, by style or by mode, becomes Qt's NoPen, so shapes drawn with it have
// no outline.
QPen TPen::qpen() const {
  if (style_ == psClear || mode_ == pmNop)
    return QPen(Qt::NoPen);
  QPen qp(toQColor(color_));
  // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any scaling of the painter.
  qp.setWidth(width_ <= 1 ? 0 : width_);
  // The table is indexed by the pen style, so its order has to match the ps constants. SetStyle
  // stores what it is given, and the clamp below keeps the index within the seven entries.
  static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                        Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
  qp.setStyle(styles[std::clamp(style_, 0, 6)]);
  return qp;
}

QBrush TBrush::qbrush() const {
  // Indexed by the brush style, in the order of the bs constants. Values outside 0 to 7 are
  // clamped to the first or last entry.
  static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                          Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                          Qt::CrossPattern, Qt::DiagCrossPattern};
  return QBrush(toQColor(color_), styles[std::clamp(style_, 0, 7)]);
}

// The fields are set directly and not through SetColor, which would turn a clear brush solid.
void TBrush::Assign(pse::TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    color_ = b->color_;
    style_ = b->style_;
    changed();
    return;
  }
  pse::TPersistent::Assign(Source);
}
void TBrush::SetColor(TColor v) {
  color_ = v;
  // A colour given to a clear brush makes it solid, as the platform's does.
  if (style_ == bsClear)
    style_ = bsSolid;
  changed();
}
void TBrush::SetStyle(std::int32_t v) {
  style_ = v;
  changed();
}

// ---- canvas

// One drawing operation: OnChanging before, OnChange after, and a painter set up from the pen and brush.
class Drawing {
 public:
  // surface() runs in the initialiser, so a canvas without an image throws before OnChanging
  // fires. img_ refers to the canvas's image object and not to a copy, so what is drawn here lands
  // in the owner's image.
  explicit Drawing(TCanvas& c) : c_(c), img_(c.surface()) { c_.OnChanging.fire(&c_); }
  // No destructor calls this, so a method that builds a Drawing has to call it on its way out,
  // also when nothing was drawn. The native hook comes first: the owning bitmap knows of the
  // change before the canvas's own script handler runs.
  void done() {
    c_.nativeChange();
    c_.OnChange.fire(&c_);
  }
  QImage& img() { return img_; }

  // Pens that pass this test are drawn by line(), which leaves out the last pixel and applies the
  // pen mode to each pixel; the rest go to QPainter.
  bool solidThinPen() const {
    const TPen& p = *c_.pen_;
    return p.Style() == psSolid || p.Style() == psInsideFrame ? p.Width() <= 1 : false;
  }
  bool penClear() const { return c_.pen_->Style() == psClear || c_.pen_->Mode() == pmNop; }
  bool brushClear() const { return c_.brush_->Style() == bsClear; }

  // Points off the image are ignored, so callers need not clip. The cast to QRgb relies on
  // surface() having made the image RGB32.
  void plot(std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= img_.width() || y >= img_.height())
      return;
    QRgb* line = reinterpret_cast<QRgb*>(img_.scanLine(y));
    line[x] = combine(c_.pen_->Mode(), line[x], rgbOf(c_.pen_->Color()));
  }
  // A line from a to b without its last pixel (Bresenham).
  void line(TPoint a, TPoint b) {
    // 64-bit values, because the distance between two 32-bit coordinates can need 33 bits.
    std::int64_t ax = a.X, ay = a.Y, bx = b.X, by = b.Y;
    // An end far outside the image is first moved along the line to the edge of a wide margin around it, so
    // that a line of any length walks only the pixels near the image; within the margin nothing changes.
    constexpr double kMargin = 65536;
    const double left = -kMargin, top = -kMargin, right = img_.width() + kMargin,
                 bottom = img_.height() + kMargin;
    auto far = [&](std::int64_t x, std::int64_t y) { return x < left || x > right || y < top || y > bottom; };
    if (far(ax, ay) || far(bx, by)) {
      const double dx = static_cast<double>(bx - ax), dy = static_cast<double>(by - ay);
      double t0 = 0, t1 = 1;
      // One step of Liang-Barsky clipping against one edge. p is the movement towards that edge
      // and q the start's distance from it; t0 and t1 bound the part of the line that stays. A
      // negative p enters and raises t0, a positive one leaves and lowers t1, and a line parallel
      // to the edge is kept only if it starts inside. From x = 0 to 1000000 on an image 100 wide,
      // the right edge is 65636, so t1 becomes 0.065636.
      auto clip = [&](double p, double q) {
        if (p == 0)
          return q >= 0;
        const double r = q / p;
        if (p < 0) {
          if (r > t1)
            return false;
          t0 = std::max(t0, r);
        } else {
          if (r < t0)
            return false;
          t1 = std::min(t1, r);
        }
        return true;
      };
      if (!clip(-dx, ax - left) || !clip(dx, right - ax) || !clip(-dy, ay - top) || !clip(dy, bottom - ay))
        return;
      // The new start waits in cax and cay because the new end is still computed from the old ax
      // and ay.
      const std::int64_t cax = std::llround(ax + t0 * dx), cay = std::llround(ay + t0 * dy);
      bx = std::llround(ax + t1 * dx);
      by = std::llround(ay + t1 * dy);
      ax = cax;
      ay = cay;
    }
    // dy is held negative, so err is a single sum that serves both axes and all directions. From
    // (0,0) to (3,1), err starts at 2 and the pixels are (0,0), (1,0) and (2,1).
    const std::int64_t dx = std::abs(bx - ax), dy = -std::abs(by - ay);
    const std::int64_t sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    std::int64_t err = dx + dy, x = ax, y = ay;
    // The loop stops on reaching the end without plotting it, so joined lines do not touch the
    // shared pixel twice, which would undo it in an XOR mode. A line whose ends are equal draws
    // nothing.
    while (x != bx || y != by) {
      plot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      std::int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }
  // Writes the colour as it is, without the pen mode. QRect's right and bottom are inclusive,
  // hence the + 1 below; a rectangle wholly off the image gives an empty intersection, and the
  // loop does not run.
  void fill(const QRect& r, TColor color) {
    QRect at = r.intersected(img_.rect());
    const QRgb rgb = rgbOf(color);
    for (int y = at.top(); y <= at.bottom(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(img_.scanLine(y));
      std::fill(line + at.left(), line + at.right() + 1, rgb);
    }
  }
  // A painter for shapes: pen and brush of the canvas, no antialiasing.
  void paint(const std::function<void(QPainter&)>& f) {
    QPainter p(&img_);
    p.setRenderHint(QPainter::Antialiasing, false);
    const TPen& pen = *c_.pen_;
    p.setPen(pen.qpen());
    p.setBrush(brush());
    if (pen.Mode() == pmXor || pen.Mode() == pmNot)
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setFont(c_.font_->qfont());
    f(p);
  }
  QBrush brush() const { return c_.brush_->qbrush(); }

 private:
  TCanvas& c_;
  QImage& img_;
};

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {}
TCanvas::~TCanvas() {
  // Scripts may still hold the font, pen or brush of a canvas that goes.
  pse::objectDestroyed(font_.get());
  pse::objectDestroyed(pen_.get());
  pse::objectDestroyed(brush_.get());
}

// Drawing needs an image with pixels, so a missing or null one throws. Other formats are converted
// in place, because the pixel code treats scan lines as 32-bit QRgb values and the owner must see
// the same image.
QImage& TCanvas::surface() {
  if (!image_ || image_->isNull())
    throw pse::NativeException("EInvalidOperation", "Canvas does not allow drawing");
  if (image_->format() != QImage::Format_RGB32)
    *image_ = image_->convertToFormat(QImage::Format_RGB32);
  return *image_;
}

// Values are copied into the canvas's own font, which keeps its identity for scripts that hold it;
// the argument stays with the caller, and nil is ignored. SetPen and SetBrush work the same way.
void TCanvas::SetFont(TFont* v) {
  if (v)
    font_->Assign(v);
}
void TCanvas::SetPen(TPen* v) {
  if (v)
    pen_->Assign(v);
}
void TCanvas::SetBrush(TBrush* v) {
  if (v)
    brush_->Assign(v);
}

// Outside the image, or without one, the answer is -1, which no pixel gives because fromQColor
// fills only the low 24 bits.
TColor TCanvas::Pixel(std::int32_t x, std::int32_t y) const {
  if (!image_ || x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
    return -1;
  return fromQColor(QColor(image_->pixel(x, y)));
}

// A point off the image returns before the Drawing is built, so no event fires. The colour is
// stored as given, whatever the pen mode.
void TCanvas::SetPixel(std::int32_t x, std::int32_t y, TColor c) {
  if (!image_ || x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
    return;
  Drawing d(*this);
  d.img().setPixel(x, y, rgbOf(c));
  d.done();
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  Drawing d(*this);
  if (!d.penClear()) {
    if (d.solidThinPen())
      d.line(penPos_, {x, y});
    else
      d.paint([&](QPainter& p) { p.drawLine(penPos_.X, penPos_.Y, x, y); });
  }
  // The pen position moves even when the pen is clear, and before done(), so a handler already
  // sees the new position.
  penPos_ = {x, y};
  d.done();
}

// The right and bottom edges of a TRect lie outside it, while those of a QRect belong to it, hence
// the - 1: {0, 0, 10, 10} covers pixels 0 to 9 each way.
void TCanvas::FillRect(const TRect& r) {
  Drawing d(*this);
  if (!d.brushClear()) {
    if (brush_->Style() == bsSolid)
      d.fill(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)), brush_->Color());
    else
      d.paint([&](QPainter& p) {
        p.fillRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)), d.brush());
      });
  }
  d.done();
}

void TCanvas::FrameRect(const TRect& r) {
  Drawing d(*this);
  // The one-pixel frame takes the brush colour even if the brush is clear. Corners are filled
  // twice, which does no harm because fill overwrites. An empty rectangle draws nothing but still
  // fires the events.
  if (r.Right > r.Left && r.Bottom > r.Top) {
    const TColor c = brush_->Color();
    d.fill(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Top)), c);
    d.fill(QRect(QPoint(r.Left, r.Bottom - 1), QPoint(r.Right - 1, r.Bottom - 1)), c);
    d.fill(QRect(QPoint(r.Left, r.Top), QPoint(r.Left, r.Bottom - 1)), c);
    d.fill(QRect(QPoint(r.Right - 1, r.Top), QPoint(r.Right - 1, r.Bottom - 1)), c);
  }
  d.done();
}

void TCanvas::DrawFocusRect(const TRect& r) {
  Drawing d(*this);
  // Every other pixel of the border inverted, so a second call takes it away again.
  QImage& img = d.img();
  // XOR with all colour bits set is its own inverse, which is what lets a second call restore the
  // picture.
  auto flip = [&](std::int64_t x, std::int64_t y) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
      img.setPixel(static_cast<int>(x), static_cast<int>(y),
                   img.pixel(static_cast<int>(x), static_cast<int>(y)) ^ 0x00FFFFFFu);
  };
  // Only the points on the image are walked, in steps counted from the rectangle's corner, so that edges
  // reaching to the limits of Integer take no time.
  const std::int64_t left = r.Left, top = r.Top, right = r.Right, bottom = r.Bottom;
  // Skips the part left of the image in even steps, so the dot pattern keeps its phase: left = -3
  // starts at 1, and left = -4 starts at 0.
  const std::int64_t xFrom = left < 0 ? left + (-left + 1) / 2 * 2 : left;
  for (std::int64_t x = xFrom; x < std::min<std::int64_t>(right, img.width()); x += 2) {
    flip(x, top);
    // With a height of one row the top and bottom edges are the same pixels, and flipping them
    // twice would cancel out. The test for the right edge below has the same purpose.
    if (bottom - 1 != top)
      flip(x, bottom - 1);
  }
  // The sides start below the top row, which the first loop has done, at an even distance from the
  // corner: top = 0 starts at 2, and top = -3 starts at 1. They end before the bottom row for the
  // same reason.
  std::int64_t yFrom = top + 1 < 0 ? 0 : top + 1;
  if ((yFrom - top) % 2 != 0)
    ++yFrom;
  for (std::int64_t y = yFrom; y < std::min<std::int64_t>(bottom - 1, img.height()); y += 2) {
    flip(left, y);
    if (right - 1 != left)
      flip(right - 1, y);
  }
  d.done();
}

void TCanvas::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x1 > x2)
    std::swap(x1, x2);
  if (y1 > y2)
    std::swap(y1, y2);
  Drawing d(*this);
  const bool noPen = d.penClear();
  // Without a pen the shape is one pixel smaller on the right and bottom.
  const std::int32_t r = noPen ? x2 - 1 : x2, b = noPen ? y2 - 1 : y2;
  // The inside is filled first and the outline drawn over it, so a pen mode such as pmXor combines
  // with the brush colour along the border.
  if (!d.brushClear() && r > x1 && b > y1) {
    if (brush_->Style() == bsSolid)
      d.fill(QRect(QPoint(x1, y1), QPoint(r - 1, b - 1)), brush_->Color());
    else
      d.paint([&](QPainter& p) { p.fillRect(QRect(QPoint(x1, y1), QPoint(r - 1, b - 1)), d.brush()); });
  }
  if (!noPen && x2 > x1 && y2 > y1) {
    if (d.solidThinPen()) {
      // Each line leaves out its last pixel, which is the first of the next one. In a rectangle at
      // least two pixels wide and high, each corner is therefore plotted once, as XOR modes need.
      d.line({x1, y1}, {x2 - 1, y1});
      d.line({x2 - 1, y1}, {x2 - 1, y2 - 1});
      d.line({x2 - 1, y2 - 1}, {x1, y2 - 1});
      d.line({x1, y2 - 1}, {x1, y1});
    } else {
      d.paint([&](QPainter& p) {
        // The inside has been filled already, so the brush is switched off for the outline.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
      });
    }
  }
  d.done();
}

void TCanvas::RoundRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                        std::int32_t y3) {
  Drawing d(*this);
  d.paint([&](QPainter& p) {
    // x3 and y3 are the full width and height of the corner ellipse, while Qt wants radii: 10
    // becomes 5.0.
    p.drawRoundedRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), x3 / 2.0, y3 / 2.0);
  });
  d.done();
}

void TCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  Drawing d(*this);
  d.paint([&](QPainter& p) { p.drawEllipse(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1))); });
  d.done();
}

// v holds the bounding box in 0 to 3, a point on the starting ray in 4 and 5, and one on the
// ending ray in 6 and 7. The points need not lie on the ellipse, since only their direction from
// the centre counts.
void TCanvas::ArcShape(ArcKind kind, const std::int32_t (&v)[8]) {
  Drawing d(*this);
  const QRectF box(QPointF(v[0], v[1]), QPointF(v[2] - 1, v[3] - 1));
  const QPointF c = box.center();
  // The y difference is reversed because image rows count downwards while Qt's angles run
  // counter-clockwise from three o'clock.
  auto angle = [&](double x, double y) { return std::atan2(c.y() - y, x - c.x()) * 180.0 / M_PI; };
  const double a1 = angle(v[4], v[5]);
  double span = angle(v[6], v[7]) - a1;
  // The sweep is counter-clockwise, so it has to be positive: from 90 to 0 degrees gives -90,
  // which becomes 270. Equal angles give the full 360.
  while (span <= 0)
    span += 360;
  // Qt takes angles in sixteenths of a degree: 90 degrees is 1440.
  const int start = static_cast<int>(std::lround(a1 * 16)), len = static_cast<int>(std::lround(span * 16));
  d.paint([&](QPainter& p) {
    if (kind == ArcKind::Arc)
      p.drawArc(box, start, len);
    else if (kind == ArcKind::Chord)
      p.drawChord(box, start, len);
    else
      p.drawPie(box, start, len);
  });
  d.done();
}

void TCanvas::Polygon(const std::vector<TPoint>& pts) {
  Drawing d(*this);
  QPolygon poly;
  for (const TPoint& pt : pts)
    poly << QPoint(pt.X, pt.Y);
  // QPainter joins the last point to the first. With the odd-even rule, areas that the outline
  // encloses twice stay unfilled.
  d.paint([&](QPainter& p) { p.drawPolygon(poly, Qt::OddEvenFill); });
  d.done();
}

void TCanvas::Polyline(const std::vector<TPoint>& pts) {
  Drawing d(*this);
  if (!d.penClear() && pts.size() > 1) {
    if (d.solidThinPen()) {
      // A segment leaves its last pixel to the next one, so joints are plotted once and the final
      // point of the whole line stays undrawn. The pen position is neither used nor moved.
      for (size_t i = 1; i < pts.size(); ++i)
        d.line(pts[i - 1], pts[i]);
    } else {
      QPolygon poly;
      for (const TPoint& pt : pts)
        poly << QPoint(pt.X, pt.Y);
      d.paint([&](QPainter& p) { p.drawPolyline(poly); });
    }
  }
  d.done();
}

// With fromPenPos the pen position is the start, so three points are enough for one segment. A
// wrong count returns before a Drawing is built and fires no events.
void TCanvas::bezier(const std::vector<TPoint>& pts, bool fromPenPos) {
  std::vector<TPoint> all;
  if (fromPenPos)
    all.push_back(penPos_);
  all.insert(all.end(), pts.begin(), pts.end());
  // A curve is a start point and three points for each segment; other counts draw nothing.
  if (all.size() < 4 || (all.size() - 1) % 3 != 0)
    return;
  Drawing d(*this);
  QPainterPath path(QPointF(all[0].X, all[0].Y));
  // The end of one segment is the start of the next: 7 points give two curves, with i at 1 and 4.
  for (size_t i = 1; i + 2 < all.size(); i += 3)
    path.cubicTo(all[i].X, all[i].Y, all[i + 1].X, all[i + 1].Y, all[i + 2].X, all[i + 2].Y);
  d.paint([&](QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
  // The pen moves to the end of the curve only if the curve started from it.
  if (fromPenPos)
    penPos_ = all.back();
  d.done();
}

// Fills whole horizontal runs and keeps the waiting points in a vector, so a large area costs heap
// memory and not call depth. It spreads up, down and sideways but not diagonally.
void TCanvas::FloodFill(std::int32_t x, std::int32_t y, TColor color, std::int32_t fillStyle) {
  Drawing d(*this);
  QImage& img = d.img();
  // A start off the image or a clear brush changes no pixel, yet the events still fire.
  if (!img.rect().contains(x, y) || d.brushClear()) {
    d.done();
    return;
  }
  const QRgb key = rgbOf(color) & 0x00FFFFFF, paint = rgbOf(brush_->Color());
  const bool surfaceFill = fillStyle == 1;  // fsSurface: the area of that colour; fsBorder: up to it
  // Colour alone cannot tell which pixels are done: a painted pixel still matches if the brush has
  // the searched colour, or is still not the border in the other mode. Without these marks the
  // fill would not end.
  std::vector<std::uint8_t> seen(static_cast<size_t>(img.width()) * img.height(), 0);
  auto inside = [&](int px, int py) {
    if (seen[static_cast<size_t>(py) * img.width() + px])
      return false;
    const bool same = (img.pixel(px, py) & 0x00FFFFFF) == key;
    return surfaceFill ? same : !same;
  };
  std::vector<QPoint> todo{{x, y}};
  while (!todo.empty()) {
    QPoint p = todo.back();
    todo.pop_back();
    // A point can be queued more than once before it is painted, so it is tested again when taken
    // out.
    if (!inside(p.x(), p.y()))
      continue;
    // The run is widened to both sides before painting starts, while its pixels still carry their
    // old colours.
    int l = p.x(), r = p.x();
    while (l > 0 && inside(l - 1, p.y()))
      --l;
    while (r + 1 < img.width() && inside(r + 1, p.y()))
      ++r;
    for (int i = l; i <= r; ++i) {
      seen[static_cast<size_t>(p.y()) * img.width() + i] = 1;
      img.setPixel(i, p.y(), paint);
      for (int ny : {p.y() - 1, p.y() + 1})
        if (ny >= 0 && ny < img.height() && inside(i, ny))
          todo.emplace_back(i, ny);
    }
  }
  d.done();
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, const std::u16string& text) {
  Drawing d(*this);
  const QFont f = font_->qfont();
  QFontMetrics fm(f);
  const QString s = toQ(text);
  const int w = fm.horizontalAdvance(s);
  QPainter p(&d.img());
  p.setFont(f);
  // The background covers the advance width and line height of the text. A clear brush leaves the
  // picture showing between the letters.
  if (!d.brushClear())
    p.fillRect(QRect(x, y, w, fm.height()), toQColor(brush_->Color()));
  p.setPen(toQColor(font_->Color()));
  // y is the top of the text, but drawText expects the baseline, so the ascent is added.
  p.drawText(x, y + fm.ascent(), s);
  // The painter ends before done(), because a handler may draw on this image and a paint device
  // takes one painter at a time.
  p.end();
  // The next text output at the pen position continues directly after this one.
  penPos_ = {x + w, y};
  d.done();
}

void TCanvas::TextRect(const TRect& r, std::int32_t x, std::int32_t y, const std::u16string& text) {
  Drawing d(*this);
  const QRect clip(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
  const QFont f = font_->qfont();
  QPainter p(&d.img());
  // The clip is set before the background is filled, and the fill covers the whole rectangle, not
  // just the area behind the text. Unlike TextOut, the pen position stays where it was.
  p.setClipRect(clip);
  if (!d.brushClear())
    p.fillRect(clip, toQColor(brush_->Color()));
  p.setFont(f);
  p.setPen(toQColor(font_->Color()));
  p.drawText(x, y + QFontMetrics(f).ascent(), toQ(text));
  p.end();
  d.done();
}

std::int32_t TCanvas::TextWidth(const std::u16string& text) const {
  return QFontMetrics(font_->qfont()).horizontalAdvance(toQ(text));
}
// The text is ignored: this is the line height of the font, the same for an empty string.
std::int32_t TCanvas::TextHeight(const std::u16string&) const {
  return QFontMetrics(font_->qfont()).height();
}

namespace {
// A graphic's image as it is drawn: a transparent bitmap leaves out its transparent colour.
QImage drawable(TGraphic* g) {
  QImage img = g->toImage();
  if (img.isNull() || !g->Transparent)
    return img;
  if (auto* b = dynamic_cast<TBitmap*>(g)) {
    // The copy needs an alpha channel, so that matching pixels can become 0, which is fully clear.
    // The comparison leaves alpha out, and graphics other than bitmaps are returned unchanged.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = rgbOf(b->TransparentColor()) & 0x00FFFFFF;
    for (int y = 0; y < out.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x)
        if ((line[x] & 0x00FFFFFF) == key)
          line[x] = 0;
    }
    return out;
  }
  return img;
}
}  // namespace

void TCanvas::Draw(std::int32_t x, std::int32_t y, TGraphic* g) {
  // A metafile goes to StretchDraw at its own size, before a Drawing is built here, so the events
  // fire once and not twice.
  if (auto* m = dynamic_cast<TMetafile*>(g)) {
    StretchDraw({x, y, x + m->Width(), y + m->Height()}, g);
    return;
  }
  Drawing d(*this);
  // A nil graphic draws nothing, but the change events still fire.
  if (g) {
    QImage img = drawable(g);
    if (!img.isNull()) {
      QPainter p(&d.img());
      p.drawImage(x, y, img);
    }
  }
  d.done();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* g) {
  Drawing d(*this);
  if (auto* m = dynamic_cast<TMetafile*>(g)) {
    // Drawn as the vectors it holds, not as a scaled picture.
    QPainter p(&d.img());
    p.setRenderHint(QPainter::Antialiasing);
    // The size is worked out in double, so the difference of two distant edges cannot overflow.
    m->draw(p, QRectF(r.Left, r.Top, double(r.Right) - r.Left, double(r.Bottom) - r.Top));
  } else if (g) {
    QImage img = drawable(g);
    if (!img.isNull()) {
      QPainter p(&d.img());
      p.drawImage(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), img);
    }
  }
  d.done();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& src) {
  if (!source)
    throw pse::NativeException("Exception", "Canvas is nil");
  // The source area is copied before anything is drawn, so source and destination may be the same
  // canvas and may overlap. surface() throws if the source has no image.
  QImage from = source->surface().copy(QRect(src.Left, src.Top, src.Right - src.Left, src.Bottom - src.Top));
  Drawing d(*this);
  QPainter p(&d.img());
  p.drawImage(QRect(dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top), from);
  p.end();
  d.done();
}

void TCanvas::BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& src, TColor color) {
  if (!bitmap)
    throw pse::NativeException("Exception", "Bitmap is nil");
  // The colour is replaced in a copy of the area, so the bitmap passed in keeps its pixels.
  QImage from = bitmap->image()
                    .copy(QRect(src.Left, src.Top, src.Right - src.Left, src.Bottom - src.Top))
                    .convertToFormat(QImage::Format_RGB32);
  // Pixels of the given colour take the brush colour and the others stay, so the bitmap seems to
  // lie on a ground of that colour.
  const QRgb key = rgbOf(color) & 0x00FFFFFF, paint = rgbOf(brush_->Color());
  for (int y = 0; y < from.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(from.scanLine(y));
    for (int x = 0; x < from.width(); ++x)
      if ((line[x] & 0x00FFFFFF) == key)
        line[x] = paint;
  }
  Drawing d(*this);
  QPainter p(&d.img());
  p.drawImage(QRect(dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top), from);
  p.end();
  d.done();
}

// The clip is the whole image; without an image it is an empty rectangle, not an exception.
TRect TCanvas::ClipRect() const {
  if (!image_)
    return {};
  return {0, 0, image_->width(), image_->height()};
}

// Locks are counted, not waited for, so this succeeds even if the canvas is already locked. Unlock
// stops at zero, so surplus calls have no effect.
bool TCanvas::TryLock() {
  ++lockCount_;
  return true;
}
void TCanvas::Unlock() {
  if (lockCount_ > 0)
    --lockCount_;
}

// ---- graphics

void TGraphic::changed() {
  Modified = true;
  nativeChange();
  OnChange.fire(this);
}

void TGraphic::LoadFromFile(const std::u16string& fileName) {
  QByteArray data = readFile(fileName);
  pse::TMemoryStream s;
  s.WriteBuffer(data.constData(), data.size());
  // Writing leaves the position at the end, and the loaders read from the current position, so
  // without the rewind they would find nothing.
  s.SetPosition(0);
  LoadFromStream(&s);
}

// The data is complete in memory before writeFile opens and empties the file, so an error while
// encoding leaves an existing file alone.
void TGraphic::SaveToFile(const std::u16string& fileName) {
  pse::TMemoryStream s;
  SaveToStream(&s);
  QByteArray data(static_cast<qsizetype>(s.GetSize()), '\0');
  s.SetPosition(0);
  if (!data.isEmpty())
    s.ReadBuffer(data.data(), data.size());
  writeFile(fileName, data);
}

// The canvas keeps a pointer to image_, so the bitmap may assign new content to that member, but
// the member has to stay at its address as long as the canvas lives.
TBitmap::TBitmap() : canvas_(std::make_unique<TCanvas>()) {
  canvas_->setImage(&image_);
  // Drawing on the canvas changes the bitmap, as the platform's does.
  canvas_->nativeChange.f = [this] { changed(); };
}
TBitmap::~TBitmap() {
  pse::objectDestroyed(canvas_.get());
}

// Other kinds of graphic come in as pixels through toImage, so a metafile is rasterised here. Nil
// empties the bitmap, and assigning it to itself does nothing.
void TBitmap::Assign(pse::TPersistent* Source) {
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    if (g != this)
      setImage(g->toImage());
    return;
  }
  if (!Source) {
    setImage(QImage());
    return;
  }
  pse::TPersistent::Assign(Source);
}

// width_ and height_ are kept apart from the image because a bitmap with one side at zero has no
// pixels: setSize(100, 0) leaves a null image but remembers the 100.
void TBitmap::setSize(std::int32_t w, std::int32_t h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == width_ && h == height_)
    return;
  QImage next;
  if (w > 0 && h > 0) {
    // Past 2 GB of pixels, or where the memory is not there, the bitmap keeps its size and says so.
    constexpr std::int64_t kMostBytes = std::int64_t{1} << 31;
    // The product is 64-bit and the limit is 536870912 pixels of four bytes: 23170 x 23170 still
    // fits, 23171 x 23171 does not.
    if (std::int64_t{w} * h <= kMostBytes / 4)
      next = QImage(w, h, QImage::Format_RGB32);
    if (next.isNull())
      throw pse::NativeException("EOutOfMemory", "Out of memory: a bitmap of " + std::to_string(w) + " x " +
                                                     std::to_string(h) + " pixels");
    // New area is white and the old picture stays at the top left, so shrinking cuts off the right
    // and bottom.
    next.fill(Qt::white);
    if (!image_.isNull()) {
      QPainter p(&next);
      p.drawImage(0, 0, image_);
    }
  }
  width_ = w;
  height_ = h;
  image_ = next;
  changed();
}

// RGB32 is the format the canvas draws on, and alpha is lost in the conversion. A null image
// resets both sizes to 0.
void TBitmap::setImage(const QImage& img) {
  image_ = img.isNull() ? QImage() : img.convertToFormat(QImage::Format_RGB32);
  width_ = image_.width();
  height_ = image_.height();
  changed();
}

void TBitmap::LoadFromStream(pse::TStream* stream) {
  QByteArray data = readStreamRest(stream);
  QImage img;
  // No format is named, so Qt finds it from the data, and PNG or JPEG content loads as well as BMP
  // where Qt can read it.
  if (!img.loadFromData(data))
    invalidGraphic("Bitmap image is not valid");
  setImage(img);
}

// The stream gets BMP whatever format the picture was loaded from; TPicture::SaveToFile is the way
// to other formats.
void TBitmap::SaveToStream(pse::TStream* stream) {
  writeAll(stream, encode(image_, "BMP"));
}

TColor TBitmap::TransparentColor() const {
  // A stored colour counts only in mode 1; otherwise the colour is taken from the picture and
  // changes with it.
  if (transparentColor_ != clDefault && TransparentMode == 1)
    return transparentColor_;
  // Automatic: the colour of the bottom-left pixel.
  if (image_.isNull() || image_.height() == 0)
    return clDefault;
  return fromQColor(QColor(image_.pixel(0, image_.height() - 1)));
}
// Setting clDefault returns to the automatic choice, and another colour fixes it.
void TBitmap::SetTransparentColor(TColor c) {
  transparentColor_ = c;
  TransparentMode = c == clDefault ? 0 : 1;
}

void TIcon::Assign(pse::TPersistent* Source) {
  if (auto* g = dynamic_cast<TIcon*>(Source)) {
    image_ = g->image_;
    changed();
    return;
  }
  pse::TPersistent::Assign(Source);
}
// An icon's size comes from its image. SetHeight calls this too, so both give the same exception.
void TIcon::SetWidth(std::int32_t) {
  throw pse::NativeException("EInvalidGraphicOperation", "Cannot change the size of an icon");
}
void TIcon::SetHeight(std::int32_t v) {
  SetWidth(v);
}
void TIcon::LoadFromStream(pse::TStream* stream) {
  QImage img;
  if (!img.loadFromData(readStreamRest(stream), "ICO"))
    invalidGraphic("Icon image is not valid");
  image_ = img;
  changed();
}
void TIcon::SaveToStream(pse::TStream* stream) {
  writeAll(stream, encode(image_, "ICO"));
}

void TIcon::SaveToClipboardFormat(std::int32_t&, std::int64_t&, std::int64_t&) {
  invalidGraphic("Clipboard does not support Icons");
}
void TIcon::LoadFromClipboardFormat(std::int32_t, std::int64_t, std::int64_t) {
  invalidGraphic("Clipboard does not support Icons");
}

namespace {

constexpr double kMMPerPixel = 2540.0 / 96;  // 0.01 mm at 96 pixels to the inch
const char* const kSvgMime = "image/svg+xml";

// The first title and desc of the picture's svg element, as SVG writers put them.
void svgTitleAndDescription(const QByteArray& svg, std::u16string& title, std::u16string& description) {
  QXmlStreamReader xml(svg);
  int depth = 0;
  while (!xml.atEnd() && !xml.hasError()) {
    const QXmlStreamReader::TokenType t = xml.readNext();
    if (t == QXmlStreamReader::EndElement)
      --depth;
    if (t != QXmlStreamReader::StartElement)
      continue;
    // The svg element itself is depth 1 and its direct children are depth 2. The count goes up
    // before the test, and the matching end tag takes it down again even if the element is
    // skipped.
    ++depth;
    // Only the svg element's own children: a title deeper down names a part of the picture.
    if (depth != 2)
      continue;
    // An element of another name gives a null pointer and is passed over. The test for empty below
    // keeps the first non-empty title and description.
    std::u16string* into = xml.name() == QLatin1String("title")  ? &title
                           : xml.name() == QLatin1String("desc") ? &description
                                                                 : nullptr;
    if (into && into->empty()) {
      *into = fromQ(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
      // readElementText has consumed the end tag, so the loop will not see it, and the depth is
      // lowered here instead.
      --depth;
    }
  }
}

// Whether the bytes are meant as SVG (an XML text), not as a metafile of the platform's formats.
bool looksLikeSvg(const QByteArray& bytes) {
  // A short piece from the start is enough to decide. Leading white space is skipped, and a UTF-8
  // byte order mark directly before the first angle bracket is accepted.
  const QByteArray head = bytes.left(256).trimmed();
  return head.startsWith('<') || head.startsWith("\xEF\xBB\xBF<");
}

// The numbers start at 1 and stand for no system object. Callers set 0 beforehand, so a script can
// tell that nothing was copied.
std::int64_t nextClipboardHandle() {
  static std::int64_t n = 0;
  return ++n;
}

QClipboard& systemClipboard() {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c)
    invalidGraphic("There is no clipboard");
  return *c;
}

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

// A metafile holds either a picture that can be drawn or foreign bytes kept for saving; setPicture
// and LoadFromStream drop the one when they set the other. Foreign bytes count as content,
// although they draw nothing.
bool TMetafile::Empty() const {
  return !picture_ && foreign_.empty();
}

void TMetafile::Assign(pse::TPersistent* Source) {
  if (auto* m = dynamic_cast<TMetafile*>(Source)) {
    if (m == this)
      return;
    // The target gets its own QPicture object, so the two metafiles can be changed or cleared
    // independently.
    picture_ = m->picture_ ? std::make_unique<QPicture>(*m->picture_) : nullptr;
    recordedWidth_ = m->recordedWidth_;
    recordedHeight_ = m->recordedHeight_;
    width_ = m->width_;
    height_ = m->height_;
    createdBy_ = m->createdBy_;
    description_ = m->description_;
    foreign_ = m->foreign_;
    Enhanced = m->Enhanced;
    Inch = m->Inch;
    changed();
    return;
  }
  pse::TPersistent::Assign(Source);
}

// Changes the size shown, not the recorded one, so drawing scales: recorded at 100 and set to 200,
// the picture is drawn twice as wide.
void TMetafile::SetWidth(std::int32_t v) {
  width_ = std::max(0, v);
  changed();
}
void TMetafile::SetHeight(std::int32_t v) {
  height_ = std::max(0, v);
  changed();
}
std::int32_t TMetafile::MMWidth() const {
  return static_cast<std::int32_t>(std::lround(width_ * kMMPerPixel));
}
void TMetafile::SetMMWidth(std::int32_t v) {
  // Sizes are kept in whole pixels, so the value read back can differ: 1000 becomes 37.8, rounded
  // to 38 pixels, which MMWidth reports as 1005.
  SetWidth(static_cast<std::int32_t>(std::lround(v / kMMPerPixel)));
}
std::int32_t TMetafile::MMHeight() const {
  return static_cast<std::int32_t>(std::lround(height_ * kMMPerPixel));
}
void TMetafile::SetMMHeight(std::int32_t v) {
  SetHeight(static_cast<std::int32_t>(std::lround(v / kMMPerPixel)));
}

// The recorded size is the coordinate space of the drawing commands and the divisor in draw, so it
// has to match the picture. The shown size starts out equal to it.
void TMetafile::setPicture(const QPicture& picture, std::int32_t width, std::int32_t height) {
  picture_ = std::make_unique<QPicture>(picture);
  recordedWidth_ = width_ = std::max(0, width);
  recordedHeight_ = height_ = std::max(0, height);
  foreign_.clear();
  changed();
}

void TMetafile::draw(QPainter& p, const QRectF& r) const {
  // A recorded size of zero would be a division by zero below. Foreign metafiles also end here,
  // having no picture.
  if (!picture_ || recordedWidth_ <= 0 || recordedHeight_ <= 0 || r.isEmpty())
    return;
  p.save();
  p.translate(r.topLeft());
  p.scale(r.width() / recordedWidth_, r.height() / recordedHeight_);
  // The clip is set after the scaling, so it is in recorded units and cuts off what the picture
  // draws outside its own frame. A picture recorded at 200 x 100 and drawn into 400 x 100 is
  // scaled by 2 and 1.
  p.setClipRect(QRectF(0, 0, recordedWidth_, recordedHeight_));
  picture_->play(&p);
  p.restore();
}

QImage TMetafile::toImage() const {
  // Foreign or empty metafiles give a null image, which the drawing methods skip.
  if (!picture_ || width_ <= 0 || height_ <= 0)
    return {};
  // As a bitmap of that size would: past 2 GB of pixels the picture is not drawn.
  constexpr std::int64_t kMostBytes = std::int64_t{1} << 31;
  if (std::int64_t{width_} * height_ > kMostBytes / 4)
    throw pse::NativeException("EOutOfMemory", "Out of memory: a metafile of " + std::to_string(width_) +
                                                   " x " + std::to_string(height_) + " pixels");
  QImage img(width_, height_, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull())
    throw pse::NativeException("EOutOfMemory", "Out of memory: a metafile of " + std::to_string(width_) +
                                                   " x " + std::to_string(height_) + " pixels");
  // A new QImage holds undefined pixels, so it is cleared first; areas the picture does not touch
  // stay transparent.
  img.fill(Qt::transparent);
  QPainter p(&img);
  draw(p, QRectF(0, 0, width_, height_));
  p.end();
  return img;
}

void TMetafile::LoadFromStream(pse::TStream* stream) {
  const QByteArray bytes = readStreamRest(stream);
  if (!looksLikeSvg(bytes)) {
    // A metafile of the platform's formats: kept for saving again, not drawn here.
    picture_.reset();
    recordedWidth_ = recordedHeight_ = width_ = height_ = 0;
    createdBy_.clear();
    description_.clear();
    foreign_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    changed();
    return;
  }
  QSvgRenderer svg;
  // The checks come before a member is changed, so a broken SVG leaves the old metafile in place.
  if (!svg.load(bytes) || !svg.isValid())
    invalidGraphic("Metafile is not valid");
  QSize size = svg.defaultSize();
  if (size.isEmpty())
    size = svg.viewBox().size();
  // The SVG is replayed into a QPicture, which records drawing commands and not pixels, so it can
  // later be scaled without loss.
  QPicture picture;
  QPainter p(&picture);
  svg.render(&p, QRectF(0, 0, size.width(), size.height()));
  // The recording is complete only when its painter ends, so this has to come before setPicture
  // copies it.
  p.end();
  std::u16string title, description;
  svgTitleAndDescription(bytes, title, description);
  setPicture(picture, size.width(), size.height());
  createdBy_ = std::move(title);
  description_ = std::move(description);
}

void TMetafile::SaveToStream(pse::TStream* stream) {
  // Foreign bytes are written back unchanged, so loading and saving such a metafile gives the same
  // data.
  if (!foreign_.empty()) {
    writeAll(stream, QByteArray(foreign_.data(), static_cast<qsizetype>(foreign_.size())));
    return;
  }
  if (!picture_)
    return;  // an empty metafile writes nothing, as the platform's does
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  // Size and view box both use the metafile's pixels, so one drawing unit is one pixel.
  svg.setSize(QSize(width_, height_));
  svg.setViewBox(QRect(0, 0, width_, height_));
  svg.setTitle(toQ(createdBy_));
  svg.setDescription(toQ(description_));
  QPainter p;
  if (!p.begin(&svg))
    invalidGraphic("Cannot write the metafile as SVG");
  draw(p, QRectF(0, 0, width_, height_));
  // The generator finishes the document when the painter ends, so the buffer may be read only
  // after this.
  if (!p.end())
    invalidGraphic("Cannot write the metafile as SVG");
  // Qt writes the size in millimetres of its own resolution, which readers turn into other pixel counts: the
  // metafile's size is its pixels.
  QString text = QString::fromUtf8(out);
  for (const auto& [name, value] : {std::pair<QString, int>{"width", width_}, {"height", height_}}) {
    // Matches from the svg tag to the attribute without leaving the tag. The white space required
    // before the name keeps a longer name that ends in "width" from matching. With width_ at 200,
    // the value becomes "200px".
    const QRegularExpression attribute(R"((<svg\b[^>]*?\s))" + name + R"(="[^"]*")");
    const QRegularExpressionMatch m = attribute.match(text);
    if (m.hasMatch())
      text.replace(m.capturedStart(), m.capturedLength(),
                   m.captured(1) + name + "=\"" + QString::number(value) + "px\"");
  }
  out = text.toUtf8();
  writeAll(stream, out);
}

void TMetafile::SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) {
  format = kCfEnhMetafile;
  palette = 0;
  data = 0;
  // The outputs are already set, so a metafile without a picture returns data 0 and leaves the
  // clipboard as it was. Foreign metafiles end here as well.
  if (!picture_)
    return;
  pse::TMemoryStream s;
  SaveToStream(&s);
  QByteArray bytes(static_cast<qsizetype>(s.GetSize()), '\0');
  s.SetPosition(0);
  if (!bytes.isEmpty())
    s.ReadBuffer(bytes.data(), bytes.size());
  // Two forms are offered: the SVG, which LoadFromClipboardFormat reads back, and a pixel image
  // for programs that do not take SVG. The clipboard becomes the owner of the object.
  auto* mime = new QMimeData;
  mime->setData(kSvgMime, bytes);
  mime->setImageData(toImage());
  systemClipboard().setMimeData(mime);
  data = nextClipboardHandle();
}

// The arguments are not used, because the handles given out are mere numbers; the content comes
// from the clipboard itself.
void TMetafile::LoadFromClipboardFormat(std::int32_t, std::int64_t, std::int64_t) {
  const QMimeData* mime = systemClipboard().mimeData();
  if (!mime || !mime->hasFormat(kSvgMime))
    invalidGraphic("Unsupported clipboard format");
  const QByteArray bytes = mime->data(kSvgMime);
  pse::TMemoryStream s;
  s.WriteBuffer(bytes.constData(), bytes.size());
  s.SetPosition(0);
  LoadFromStream(&s);
}

// Both kinds of content and the texts go, so Empty becomes true. Enhanced and Inch keep their
// values.
void TMetafile::Clear() {
  picture_.reset();
  recordedWidth_ = recordedHeight_ = width_ = height_ = 0;
  createdBy_.clear();
  description_.clear();
  foreign_.clear();
  changed();
}

// The answer for graphics that have no clipboard form of their own; bitmaps, icons and metafiles
// override it.
void TGraphic::SaveToClipboardFormat(std::int32_t&, std::int64_t&, std::int64_t&) {
  invalidGraphic("Unsupported clipboard format");
}
void TGraphic::LoadFromClipboardFormat(std::int32_t, std::int64_t, std::int64_t) {
  invalidGraphic("Unsupported clipboard format");
}

void TBitmap::SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) {
  format = kCfBitmap;
  palette = 0;
  data = 0;
  if (image_.isNull())
    return;
  systemClipboard().setImage(image_);
  data = nextClipboardHandle();
}

void TBitmap::LoadFromClipboardFormat(std::int32_t, std::int64_t, std::int64_t) {
  const QImage img = systemClipboard().image();
  if (img.isNull())
    invalidGraphic("Unsupported clipboard format");
  setImage(img);
}

// Reads from the current position, not from the start, so a graphic can follow other data in a
// stream. A position at or past the end gives an empty array, which the loaders then judge.
QByteArray readStreamRest(pse::TStream* stream) {
  if (!stream)
    throw pse::NativeException("Exception", "Stream is nil");
  const std::int64_t n = std::max<std::int64_t>(stream->GetSize() - stream->GetPosition(), 0);
  QByteArray data(static_cast<qsizetype>(n), '\0');
  if (n > 0)
    stream->ReadBuffer(data.data(), n);
  return data;
}

// The copy has the same kind as the source; a kind not named here becomes a bitmap, which accepts
// any graphic as pixels. const is cast away because Assign takes a plain pointer.
std::unique_ptr<TGraphic> cloneGraphic(const TGraphic* g) {
  if (!g)
    return nullptr;
  std::unique_ptr<TGraphic> copy;
  if (dynamic_cast<const TIcon*>(g))
    copy = std::make_unique<TIcon>();
  else if (dynamic_cast<const TMetafile*>(g))
    copy = std::make_unique<TMetafile>();
  else
    copy = std::make_unique<TBitmap>();
  copy->Assign(const_cast<TGraphic*>(g));
  return copy;
}

// ---- picture

TPicture::TPicture() = default;
TPicture::~TPicture() {
  if (graphic_)
    pse::objectDestroyed(graphic_.get());
}

// Takes another picture's graphic or a graphic itself, in both cases as a copy through SetGraphic,
// so the two do not share an object. Nil empties the picture.
void TPicture::Assign(pse::TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    SetGraphic(p->Graphic());
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
    return;
  }
  pse::TPersistent::Assign(Source);
}

// Reading this can change the picture: if it holds no bitmap, its graphic is dropped for a new
// empty bitmap, and the change is reported.
TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get()))
    return b;
  adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(graphic_.get());
}

// The one place where the graphic is replaced. The old one is announced as destroyed while it
// still exists, the new one is hooked up so that later edits reach this picture, and then the
// change is reported. A null argument leaves the picture empty.
void TPicture::adopt(std::unique_ptr<TGraphic> g) {
  if (graphic_)
    pse::objectDestroyed(graphic_.get());
  graphic_ = std::move(g);
  if (graphic_)
    graphic_->nativeChange.f = [this] { nativeChange(); };
  nativeChange();
  OnChange.fire(this);
}

void TPicture::loadFormData(const std::string& data) {
  // The data begins with a length byte and a class name of that length, such as 7 and "TBitmap".
  // The unsigned cast keeps lengths above 127 from turning negative.
  const size_t nameLen = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
  // This also catches empty data, since at least the length byte has to be there.
  if (data.size() < 1 + nameLen)
    throw pse::NativeException("EReadError", "Invalid picture data");
  const QString cls = QString::fromLatin1(data.data() + 1, static_cast<qsizetype>(nameLen));
  QByteArray bytes(data.data() + 1 + nameLen, static_cast<qsizetype>(data.size() - 1 - nameLen));
  // Bitmaps and JPEG pictures write their length first; PNG pictures and icons do not.
  if (bytes.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The length is little-endian. The top byte is made unsigned before the shift, so it does not
    // run into the sign bit of an int.
    const std::uint32_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    // The four bytes are taken for a length only if they match what follows exactly: in 104 bytes
    // they must say 100. Otherwise they belong to the picture and stay.
    if (n == static_cast<std::uint32_t>(bytes.size() - 4))
      bytes.remove(0, 4);
  }
  std::unique_ptr<TGraphic> g;
  if (cls.compare("TIcon", Qt::CaseInsensitive) == 0)
    g = std::make_unique<TIcon>();
  else if (cls.compare("TMetafile", Qt::CaseInsensitive) == 0)
    g = std::make_unique<TMetafile>();
  else
    g = std::make_unique<TBitmap>();
  pse::TMemoryStream s;
  s.WriteBuffer(bytes.constData(), bytes.size());
  s.SetPosition(0);
  // Loaded before adopt, so data that cannot be read leaves the current graphic in place.
  g->LoadFromStream(&s);
  adopt(std::move(g));
}

void TPicture::SetBitmap(TBitmap* v) {
  SetGraphic(v);
}

// The picture keeps its own copy, and the caller still owns v. Passing the graphic already held
// does nothing, and nil empties the picture.
void TPicture::SetGraphic(TGraphic* v) {
  if (v == graphic_.get())
    return;
  adopt(cloneGraphic(v));
}

void TPicture::LoadFromFile(const std::u16string& fileName) {
  // The extension picks the class, and the class then judges the content: an emf or wmf file
  // becomes a metafile that is kept for saving unless its bytes look like SVG. Unknown extensions
  // are tried as a bitmap.
  const QString ext = extensionOf(fileName);
  std::unique_ptr<TGraphic> g;
  if (ext == "ico")
    g = std::make_unique<TIcon>();
  else if (ext == "svg" || ext == "emf" || ext == "wmf")
    g = std::make_unique<TMetafile>();
  else
    g = std::make_unique<TBitmap>();
  g->LoadFromFile(fileName);
  adopt(std::move(g));
}

// These formats have to match the branches of LoadFromClipboardFormat below, which throws for
// others.
bool TPicture::SupportsClipboardFormat(std::int32_t format) {
  return format == kCfBitmap || format == kCfMetafilePict || format == kCfEnhMetafile;
}

void TPicture::LoadFromClipboardFormat(std::int32_t format, std::int64_t data, std::int64_t palette) {
  std::unique_ptr<TGraphic> g;
  if (format == kCfBitmap)
    g = std::make_unique<TBitmap>();
  else if (format == kCfMetafilePict || format == kCfEnhMetafile)
    g = std::make_unique<TMetafile>();
  else
    invalidGraphic("Unsupported clipboard format");
  g->LoadFromClipboardFormat(format, data, palette);
  adopt(std::move(g));
}

void TPicture::SaveToClipboardFormat(std::int32_t& format, std::int64_t& data, std::int64_t& palette) {
  // Without a graphic the three arguments and the clipboard stay as they are.
  if (graphic_)
    graphic_->SaveToClipboardFormat(format, data, palette);
}

void TPicture::SaveToFile(const std::u16string& fileName) {
  if (!graphic_)
    return;
  const QString ext = extensionOf(fileName);
  // For a bitmap the extension decides the format, with BMP for endings not listed. Other graphics
  // write their own format whatever the name says.
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) {
    const char* format = ext == "png" ? "PNG" : (ext == "jpg" || ext == "jpeg") ? "JPEG" : "BMP";
    writeFile(fileName, encode(b->image(), format));
    return;
  }
  graphic_->SaveToFile(fileName);
}

}  // namespace hx::scriptgui
