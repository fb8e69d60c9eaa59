/*
 * Draws the listing pictures with QPainter and brings them into a folder as files. SysImageNames
 * builds the sorted set of names from the look tables, the attribute table and a few fixed names;
 * PaintSysImage accepts only those names and picks the drawing function from the name without its
 * extension. WriteSysImages saves the whole set, while InstallSysImages copies a shipped set and
 * draws whatever cannot be copied. A new kind of picture therefore needs both its name in
 * SysImageNames and its branch in PaintSysImage.
 */
#include "presentation/gui/sysimages.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <algorithm>
#include <map>
#include <system_error>

#include "core/geo/attrunit.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// One short label and colour per cache type id; an id without its own look gets the unknown type's.
struct TTypeLook {
  int id;
  const char* label;
  QRgb color;
};
// Row 8 must stay: cacheType falls back to it by calling itself, and without that row the call
// would never end. Each id here also becomes a name such as "GC/2.gif".
const TTypeLook kTypeLooks[] = {
    {2, "T", 0xff2e7d32},      {3, "M", 0xffef6c00},     {4, "V", 0xff0277bd},     {5, "L", 0xff5d4037},
    {6, "E", 0xffc62828},      {8, "?", 0xff1565c0},     {9, "A", 0xff6a1b9a},     {11, "W", 0xff00838f},
    {12, "R", 0xff8e24aa},     {13, "C", 0xff558b2f},    {137, "G", 0xff795548},   {453, "ME", 0xffad1457},
    {1304, "GPS", 0xff37474f}, {1858, "WI", 0xff283593}, {3653, "CC", 0xffd84315}, {3773, "HQ", 0xff455a64},
    {3774, "HQ", 0xff00695c},  {4738, "BP", 0xff4e342e}, {7005, "GE", 0xff880e4f},
};

// The order is part of the drawing: the index times 45 degrees is the arrow's turn, so "se" at
// index 3 is turned by 135 degrees. PaintSysImage counts on exactly eight entries.
const char* const kDirections[] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};

// Waypoint kinds by the first word of their type, lower-cased.
struct TWptLook {
  // Compared with the whole name before the extension, so it must be spelled just as the file is:
  // "final" answers to "final.jpg".
  const char* word;
  const char* label;
  QRgb color;
};
const TWptLook kWptLooks[] = {
    {"final", "F", 0xffc62828},     {"parking", "P", 0xff1565c0}, {"question", "Q", 0xff6a1b9a},
    {"reference", "R", 0xff455a64}, {"stages", "S", 0xffef6c00},  {"trailhead", "T", 0xff2e7d32},
    {"physical", "S", 0xffef6c00},  {"virtual", "V", 0xff0277bd},
};

QImage canvas(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without the fill they would show around the shapes.
  image.fill(Qt::transparent);
  return image;
}

// Draws the text centred in the box, in letters sized by the box's height and the text's length.
// In a box 28 high, one letter is 19 pixels, two are 14 and three or more are 10, the fractions
// being cut off.
void label(QPainter& p, const QRectF& box, const QString& text, QColor color = Qt::white) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  // Shorter labels get larger letters; every label fits its box.
  font.setPixelSize(static_cast<int>(box.height() * (text.size() <= 1   ? 0.7
                                                     : text.size() == 2 ? 0.5
                                                                        : 0.36)));
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

QImage roundedBadge(int size, QColor color, const QString& text) {
  QImage image = canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color.darker(150), 1));
  p.setBrush(color);
  // One pixel stays free on every side, so that the outline, drawn half outside the box, is not
  // cut off at the picture's edge.
  const QRectF box(1, 1, size - 2, size - 2);
  p.drawRoundedRect(box, size / 6.0, size / 6.0);
  label(p, box, text);
  return image;
}

QImage cacheType(int id) {
  for (const TTypeLook& look : kTypeLooks)
    if (look.id == id)
      return roundedBadge(32, QColor::fromRgba(look.color), QString::fromLatin1(look.label));
  return cacheType(8);
}

QImage attribute(const std::string& icon) {
  // "dogs-yes": the word's first letters on a blue tile; "-no" crosses the tile out in red.
  const size_t dash = icon.rfind('-');
  // The last dash divides word from form. Without a dash, substr takes the whole name and the tile
  // is not crossed out.
  const std::string word = icon.substr(0, dash);
  const bool no = dash != std::string::npos && icon.substr(dash + 1) == "no";
  QImage image = canvas(30);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x0d, 0x47, 0xa1), 1));
  p.setBrush(QColor(0x19, 0x76, 0xd2));
  // The half-pixel offset puts the one-pixel outline on whole pixels, from 0 to 30, which keeps it
  // sharp.
  p.drawRect(QRectF(0.5, 0.5, 29, 29));
  // "dogs-no" is labelled "Dog": at most three letters, the first made a capital. An empty text is
  // left alone, as it has no first letter to change.
  QString text = QString::fromStdString(word.substr(0, 3));
  if (!text.isEmpty())
    text[0] = text[0].toUpper();
  label(p, QRectF(1, 1, 28, 28), text);
  if (no) {
    p.setPen(QPen(QColor(0xd3, 0x2f, 0x2f), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 26), QPointF(26, 4));
  }
  return image;
}

QImage direction(int index) {
  // An arrow pointing north, turned by 45 degrees per step clockwise.
  QImage image = canvas(16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the picture's centre before the turn, so the arrow spins in place. For
  // index 2 (east) the tip at (0, -7) turns to (7, 0), which is pixel position (15, 8).
  p.translate(8, 8);
  p.rotate(45.0 * index);
  QPolygonF arrow;
  arrow << QPointF(0, -7) << QPointF(5, -1) << QPointF(1.7, -1) << QPointF(1.7, 7) << QPointF(-1.7, 7)
        << QPointF(-1.7, -1) << QPointF(-5, -1);
  p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 1));
  p.setBrush(QColor(0x43, 0xa0, 0x47));
  p.drawPolygon(arrow);
  return image;
}

QImage checkMark(int size, QColor color) {
  QImage image = canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The points are laid out on a 24 by 24 grid and scaled to the size asked for: at 16, s is 2/3
  // and the pen about 2.3 wide.
  const double s = size / 24.0;
  p.setPen(QPen(color, 3.5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF() << QPointF(4 * s, 13 * s) << QPointF(10 * s, 19 * s) << QPointF(20 * s, 5 * s));
  return image;
}

QImage document(const QString& text) {
  QImage image = canvas(24);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.moveTo(4, 1);
  sheet.lineTo(15, 1);
  sheet.lineTo(20, 6);
  sheet.lineTo(20, 23);
  sheet.lineTo(4, 23);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x42, 0x42, 0x42), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  // The band is drawn after the sheet and reaches two pixels past it on both sides, from 2 to 22
  // against the sheet's 4 to 20.
  p.fillRect(QRectF(2, 11, 20, 8), QColor(0x15, 0x65, 0xc0));
  label(p, QRectF(2, 11, 20, 8), text);
  return image;
}

QImage circle(int size, QColor color, const QString& text) {
  QImage image = canvas(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color.darker(150), 1));
  p.setBrush(color);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  label(p, QRectF(1, 1, size - 2, size - 2), text);
  return image;
}

// The ids GetIDbyCacheType gives (an unknown name gives 8).
std::vector<int> cacheTypeIds() {
  std::vector<int> ids;
  for (const TTypeLook& look : kTypeLooks)
    ids.push_back(look.id);
  return ids;
}

}  // namespace

// An attribute row "dogs-yes" yields "dogs-yes.gif" and "dogs-no.gif"; a dashed name with any
// other ending gets its "-yes" form as the second. An icon without a dash gives one name.
std::vector<std::string> SysImageNames() {
  std::vector<std::string> names;
  for (int id : cacheTypeIds())
    names.push_back("GC/" + std::to_string(id) + ".gif");
  size_t count = 0;
  const TAttributeRow* rows = AttributeTable(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string icon = rows[i].icon;
    names.push_back(icon + ".gif");
    // Both forms of every attribute: a listing may carry either.
    const size_t dash = icon.rfind('-');
    if (dash != std::string::npos)
      names.push_back(icon.substr(0, dash) + (icon.substr(dash + 1) == "yes" ? "-no.gif" : "-yes.gif"));
  }
  for (const char* d : kDirections)
    names.push_back(std::string(d) + ".gif");
  for (const TWptLook& w : kWptLooks)
    names.push_back(std::string(w.word) + ".jpg");
  // Each of these needs its own branch in PaintSysImage; without one it would be drawn as an
  // attribute tile.
  for (const char* other : {"check.gif", "rtf.gif", "waymark.gif", "wptvisit.png", "wptuser.png"})
    names.emplace_back(other);
  // Tables holding both forms of an attribute produce duplicates, and unique drops only
  // neighbours, hence the sort. PaintSysImage's binary search relies on the same order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

QImage PaintSysImage(const std::string& name) {
  const std::vector<std::string> all = SysImageNames();
  // The extension counts too: "n.gif" is drawn, "n.png" gives a null image. Past this test the
  // name is known to have a dot, and a "GC/" name to carry a number, which rfind and stoi below
  // depend on.
  if (!std::binary_search(all.begin(), all.end(), name))
    return {};
  const size_t dot = name.rfind('.');
  const std::string base = name.substr(0, dot);
  if (base.rfind("GC/", 0) == 0)
    return cacheType(std::stoi(base.substr(3)));
  for (int i = 0; i < 8; ++i)
    if (base == kDirections[i])
      return direction(i);
  for (const TWptLook& w : kWptLooks)
    if (base == w.word)
      return circle(24, QColor::fromRgba(w.color), QString::fromLatin1(w.label));
  if (base == "check")
    return checkMark(24, QColor(0x2e, 0x7d, 0x32));
  if (base == "rtf")
    return document(QStringLiteral("RTF"));
  if (base == "waymark")
    return roundedBadge(32, QColor(0x00, 0x69, 0x5c), QStringLiteral("WM"));
  if (base == "wptvisit")
    return checkMark(16, QColor(0x2e, 0x7d, 0x32));
  if (base == "wptuser")
    return circle(16, QColor(0x6d, 0x4c, 0x41), QStringLiteral("U"));
  // Names from the other sources have been dealt with above, so what is left came from the
  // attribute table.
  return attribute(base);
}

std::vector<std::string> WriteSysImages(const fs::path& folder, bool onlyMissing) {
  std::vector<std::string> failed;
  for (const std::string& name : SysImageNames()) {
    const fs::path file = folder / fs::path(name);
    std::error_code ec;
    if (onlyMissing && fs::exists(file, ec))
      continue;
    // The error is not looked at here: if the folder could not be made, the save below fails and
    // the file is listed.
    fs::create_directories(file.parent_path(), ec);
    // The format is named because QImage::save would otherwise go by the extension, and Qt cannot
    // write GIF. The list gets the full path, not the short name of the set.
    if (!PaintSysImage(name).save(QString::fromStdString(file.string()), "PNG"))
      failed.push_back(file.string());
  }
  return failed;
}

fs::path ShippedSysImages(const fs::path& progDir) {
  std::error_code ec;
  for (const fs::path& dir : {progDir / "sysimg", progDir / ".." / "share" / "harlix" / "sysimg"})
    if (fs::is_directory(dir, ec))
      return dir.lexically_normal();
  return {};
}

std::vector<std::string> InstallSysImages(const fs::path& progDir, const fs::path& target) {
  const fs::path shipped = ShippedSysImages(progDir);
  if (shipped.empty())
    return WriteSysImages(target, true);
  std::vector<std::string> failed;
  std::error_code ec;
  for (const std::string& name : SysImageNames()) {
    const fs::path from = shipped / fs::path(name);
    const fs::path to = target / fs::path(name);
    std::error_code sizeEc;
    // On an error file_size returns the largest value, so two failed calls would compare equal;
    // both error codes are therefore tested before the file is passed over. They are separate so
    // that one call cannot clear the other's error.
    if (fs::exists(to, ec) && fs::file_size(to, sizeEc) == fs::file_size(from, ec) && !sizeEc && !ec)
      continue;
    fs::create_directories(to.parent_path(), ec);
    // The copy sets ec anew, clearing it on success, so the test below speaks of the copy alone
    // and not of create_directories.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    // A picture missing from the shipped set is drawn instead.
    if (ec && !PaintSysImage(name).save(QString::fromStdString(to.string()), "PNG"))
      failed.push_back(to.string());
  }
  return failed;
}

}  // namespace hx
