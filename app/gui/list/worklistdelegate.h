#pragma once

// How a cell of the working list is painted: the line's background and text colour, the darkening of odd,
// focused and multiply selected lines, the type and direction images, the status column's marks, the
// pictures of column scripts and the text. What a cell draws is decided by CellPaintPlan (no painter, so
// tests read it directly); the delegate only carries the plan out.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>
#include <vector>

#include "model/geocol.h"
#include "model/geocolview.h"

namespace hx {

class TWorkListView;

// Colours of the settings (0x00BBGGRR) to Qt and back.
inline QColor ColorFromRef(uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}
inline uint32_t ColorToRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// A column's alignment (ca_left, ca_right, ca_center) for Qt, centred vertically.
Qt::Alignment ColumnAlignment(int align);

// A picture held as bytes (BMP, PNG, GIF or JPEG, told by their first bytes). Pictures without an alpha
// channel of their own (and PNGs other than RGBA, whose transparency is dropped) are transparent where they
// have the colour of their bottom-left pixel. Other data or a load failure give a null pixmap.
QPixmap StringToPixmap(const std::string& bytes);

// What one cell draws.
struct TCellPaint {
  uint32_t background = 0;  // 0x00BBGGRR; fills the cell rectangle
  bool selected = false;    // the selection's highlight is laid over the background, half transparent
  uint32_t textColor = 0;   // 0x00BBGGRR
  bool statusFont = false;  // kStatusFont, one point smaller than the list's font
  int image = -1;           // list image drawn at the left, before pictures and text; -1 none
  // The status column's marks, drawn from the cell's left edge instead of the text (only when the cell has
  // no script pictures).
  std::vector<TStatusIcon> statusIcons;
  bool drawText = true;
  int align = ca_left;
};

// The plan of a cell of column col on line rec, whose content (text, own background, pictures) the list
// display gave. fontColor: the list's text colour.
TCellPaint CellPaintPlan(const TTreeRec& rec, const TColRec& col, const TCellContent& cell, bool selected,
                         const TCellPaintState& state, uint32_t fontColor, const TConfigRec& config);

// The pixel gap between pictures and between the pictures and the text.
inline constexpr int kPictureGap = 2;
// Opacity (of 255) of the selection's highlight over a line's colour.
inline constexpr int kSelectionAlpha = 96;

class TWorkListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TWorkListDelegate(TWorkListView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The list image at index, 16 x 16 pixels for the device pixel ratio; null for an index without one.
  const QPixmap& listImage(int index, qreal dpr) const;

 private:
  const QPixmap& picture(const std::string& bytes) const;
  const QFont& statusFont(const QFont& base) const;

  TWorkListView* view_;
  // Rendered once per device pixel ratio: painting a cell allocates nothing for its images.
  mutable std::vector<QPixmap> images_;
  mutable qreal imagesDpr_ = 0;
  // Decoded script pictures by a hash of their bytes; emptied when it grows large.
  mutable QHash<size_t, QPixmap> pictures_;
  mutable QFont statusBase_;
  mutable QFont statusFont_;
  mutable bool statusFontSet_ = false;
};

}  // namespace hx
