/*
 * Draws list cells and estimates their size. For a cell, paint fetches the content once from the
 * model and the line's state from the view, has CellPaintPlan turn them into colours, image and
 * marks, and then draws from back to front while x moves right past images and pictures. List
 * images, pictures and the status font are kept in mutable members that const methods fill on
 * first use, so painting has to stay on one thread. sizeHint must allow for the same image space
 * that paint uses up.
 */
#include "app/gui/list/worklistdelegate.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <functional>

#include "app/gui/list/worklistmodel.h"
#include "core/base/configrec.h"

// Resources of a static library register only when asked for by name, outside any namespace.
static void InitListIcons() {
  Q_INIT_RESOURCE(icons);
}

namespace hx {

Qt::Alignment ColumnAlignment(int align) {
  switch (align) {
    case ca_right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case ca_center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QPixmap StringToPixmap(const std::string& bytes) {
  // Data shorter than a signature compares unequal, so empty bytes end in the null pixmap below.
  auto starts = [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
  const char* format = nullptr;
  bool keepAlpha = false;
  if (starts("BM")) {
    format = "BMP";
  } else if (starts("\x89PNG\r\n\x1A\n")) {
    // The colour type is byte 25: before it come 8 bytes of signature, 8 of chunk length and name,
    // 8 of width and height and 1 of bit depth.
    format = "PNG";
    // Colour type 6 (RGBA) in the header chunk keeps its transparency; the others lose it.
    keepAlpha = bytes.size() > 25 && static_cast<unsigned char>(bytes[25]) == 6;
  } else if (starts("GIF")) {
    format = "GIF";
  } else if (starts("\xFF\xD8")) {
    format = "JPEG";
  } else {
    return {};
  }
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                          format) ||
      image.isNull())
    return {};
  // A 32-bit BMP carries its own alpha.
  if (format[0] == 'B' && image.hasAlphaChannel())
    keepAlpha = true;
  if (keepAlpha)
    return QPixmap::fromImage(image);
  // The mask is made from plain colours, so alpha goes first. With a white bottom-left pixel,
  // every pixel of exactly that white turns transparent, also inside the picture.
  image = image.convertToFormat(QImage::Format_RGB32);
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
  return pixmap;
}

TCellPaint CellPaintPlan(const TTreeRec& rec, const TColRec& col, const TCellContent& cell, bool selected,
                         const TCellPaintState& state, uint32_t fontColor, const TConfigRec& config) {
  TCellPaint plan;
  plan.background = CellBackgroundColor(rec, cell.background, state, config);
  plan.selected = selected;
  plan.textColor = LineTextColor(rec, fontColor, config);
  plan.align = col.align();
  plan.image = CellImageIndex(rec, col.id());
  if (UsesStatusFont(col.id())) {
    plan.statusFont = true;
    // A script picture replaces the marks; the text then shows beside it.
    if (cell.pictures.empty()) {
      plan.statusIcons = StatusIcons(cell.text);
      plan.drawText = false;
    }
  }
  return plan;
}

// ----- the delegate
// --------------------------------------------------------------------------------------------

TWorkListDelegate::TWorkListDelegate(TWorkListView* view) : QStyledItemDelegate(view), view_(view) {
  // The function static runs the registration once, before the first delegate can load an icon;
  // the comma expression only gives it a value to store.
  static const bool registered = (InitListIcons(), true);
  (void)registered;
}

const QPixmap& TWorkListDelegate::listImage(int index, qreal dpr) const {
  static const QPixmap none;
  if (index < 0 || index >= kListImageCount)
    return none;
  // Moving to a screen with another ratio drops all rendered images, so a returned reference holds
  // only until a call with a different ratio.
  if (images_.empty() || dpr != imagesDpr_) {
    images_.assign(kListImageCount, QPixmap());
    imagesDpr_ = dpr;
  }
  QPixmap& pm = images_[static_cast<size_t>(index)];
  if (pm.isNull())
    pm = QIcon(QString::fromStdString(ListImageName(index))).pixmap(QSize(16, 16), dpr);
  return pm;
}

const QPixmap& TWorkListDelegate::picture(const std::string& bytes) const {
  const size_t key = std::hash<std::string>()(bytes);
  auto it = pictures_.constFind(key);
  if (it != pictures_.constEnd())
    return *it;
  // Emptied before the insert, so at most 512 pictures stay. Bytes that fail to decode are kept as
  // a null pixmap and not decoded again on each paint. The next insert may invalidate the returned
  // reference, so paint draws at once.
  if (pictures_.size() >= 512)
    pictures_.clear();
  return *pictures_.insert(key, StringToPixmap(bytes));
}

const QFont& TWorkListDelegate::statusFont(const QFont& base) const {
  if (!statusFontSet_ || base != statusBase_) {
    statusBase_ = base;
    statusFont_ = base;
    statusFont_.setFamily(QString::fromLatin1(kStatusFont));
    statusFont_.setStyleHint(QFont::Monospace);
    // A font set in pixels reports -1 points and takes the second branch: 9 points become 8, 12
    // pixels become 11. A size of 1 or less stays.
    if (base.pointSizeF() > 1)
      statusFont_.setPointSizeF(base.pointSizeF() - 1);
    else if (base.pixelSize() > 1)
      statusFont_.setPixelSize(base.pixelSize() - 1);
    statusFontSet_ = true;
  }
  return statusFont_;
}

void TWorkListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const auto* model = qobject_cast<const TWorkListModel*>(index.model());
  TListDisplay* display = model ? model->Display() : nullptr;
  const TListNode* node = model ? model->nodeOf(index) : nullptr;
  // Without a display, or with an index beyond its columns, the standard painting takes over.
  if (!display || !node || index.column() >= display->Columns().Count()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const TColRec& col = *display->Columns().Items(index.column());
  const TCellContent cell = model->cellContent(index);
  const TCellPaint plan = CellPaintPlan(node->rec, col, cell, option.state.testFlag(QStyle::State_Selected),
                                        view_->paintStateOf(index),
                                        ColorToRef(option.palette.color(QPalette::Text)), ConfigRec());

  painter->save();
  const QRect r = option.rect;
  painter->setClipRect(r);
  painter->fillRect(r, ColorFromRef(plan.background));
  if (plan.selected) {
    QColor h = option.palette.color(QPalette::Highlight);
    h.setAlpha(kSelectionAlpha);
    painter->fillRect(r, h);
  }

  int x = r.left();
  auto centredTop = [&](int height) { return r.top() + (r.height() - height) / 2; };
  if (plan.image >= 0) {
    const QPixmap& pm = listImage(plan.image, painter->device()->devicePixelRatioF());
    painter->drawPixmap(x + 1, centredTop(16), pm);
    // One pixel before the 16-pixel image and two after: a cell starting at 100 has its image at
    // 101 and goes on at 119.
    x += 16 + 2 + 1;
  }
  for (const TStatusIcon& icon : plan.statusIcons)
    painter->drawPixmap(x + icon.x, centredTop(16),
                        listImage(icon.image, painter->device()->devicePixelRatioF()));

  // Script pictures at the cell's top left, the text beside them.
  bool pictures = false;
  for (const std::string& bytes : cell.pictures) {
    const QPixmap& pm = picture(bytes);
    // A picture that failed to decode takes no room and does not count, so the text keeps its
    // plain margin.
    if (pm.isNull())
      continue;
    painter->drawPixmap(x, r.top(), pm);
    x += pm.width() + kPictureGap;
    pictures = true;
  }
  if (!pictures)
    x += 2;

  if (plan.drawText && !cell.text.empty()) {
    const QFont& font = plan.statusFont ? statusFont(option.font) : option.font;
    painter->setFont(font);
    painter->setPen(ColorFromRef(plan.textColor));
    // A cell from 100 to 199 with a list image and no pictures has x at 121, leaving 77 pixels.
    // Narrow columns give 0 instead of a negative width.
    const QRect textRect(x, r.top(), std::max(0, r.right() - x - 1), r.height());
    const QString text = QString::fromUtf8(cell.text.data(), static_cast<qsizetype>(cell.text.size()));
    // Shortened with the metrics of the font just set, so the smaller status font is measured as
    // drawn.
    painter->drawText(textRect, ColumnAlignment(plan.align),
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
  }
  painter->restore();
}

QSize TWorkListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  // Room for the 16-pixel images and a pixel above and below.
  const auto* model = qobject_cast<const TWorkListModel*>(index.model());
  TListDisplay* display = model ? model->Display() : nullptr;
  const TListNode* node = model ? model->nodeOf(index) : nullptr;
  if (display && node) {
    s.setHeight(std::max(s.height(), 18));
    // Columns with images need their room too when the header is sized to its contents.
    if (display->CellImage(node, index.column()) >= 0)
      s.setWidth(s.width() + 16 + 3);
  }
  return s;
}

}  // namespace hx
