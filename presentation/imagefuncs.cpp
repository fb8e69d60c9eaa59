/*
 * Decodes pictures held as whole-file byte strings into QImage, edits them and encodes them again.
 * Decoding goes through load, which applies the size cap and reports the format as a normalised
 * name; that name, or one taken from a file extension, later picks the encoder in
 * vaImageSaveString. Failures go two ways: ImageResize and ImageRotate give back their input, and
 * SaveImage writes the bytes as they came when re-encoding fails, while ImageConvert, ImageInfo
 * and ImageMerge throw. Pasting and the ruler change a decoded QImage in place.
 */
#include "presentation/imagefuncs.h"

#include <QBuffer>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTransform>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "presentation/gifwriter.h"

namespace hx {

namespace {

// Largest decoded image, and largest image a resize may ask for.
constexpr int kAllocationLimitMb = 256;
// At 4 bytes a pixel the cap is 67108864 pixels, for example 8192 by 8192.
constexpr qint64 kMaxPixels = qint64{kAllocationLimitMb} * 1024 * 1024 / 4;
constexpr qint64 kHalveAbove = 0x8000;
constexpr int kJpegQuality = 85;

// The limit is one setting for the whole process, so setting it once is enough; load calls this
// before it makes its reader.
void setUpReaders() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
}

// Goes back from the normalised name to the long spelling: "JPE" becomes "jpg" and then "jpeg".
QByteArray qtFormat(const std::string& name) {
  std::string n = NormalizeImageFormat(name);
  if (n == "jpg")
    return "jpeg";
  if (n == "tif")
    return "tiff";
  return QByteArray::fromStdString(n);
}

// Decodes bytes; the detected format name (normalised) goes to format.
std::optional<QImage> load(const std::string& bytes, std::string& format,
                           QImage::Format* fileFormat = nullptr) {
  setUpReaders();
  // fromRawData does not copy, so bytes must outlive data and buffer; both are locals here.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Set before decoding, so the caller may receive a format name even when the picture then fails
  // to load.
  format = NormalizeImageFormat(reader.format().toStdString());
  // Asked before the read, because the decoded image may have a different pixel format from the
  // file.
  if (fileFormat)
    *fileFormat = reader.imageFormat();
  QImage image;
  if (format.empty() || !reader.read(&image) || image.isNull())
    return std::nullopt;
  return image;
}

QImage scaled(const QImage& image, qint64 width, qint64 height) {
  // Checked in 64 bits before the casts to int: 10000 by 10000 is 100000000 pixels and is refused.
  if (width <= 0 || height <= 0 || width * height > kMaxPixels)
    throw std::runtime_error(_("Image size out of range"));
  // Qt's smooth scaling serves both the bicubic and the Lanczos request.
  return image.scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
}

std::string encodeOrThrow(const QImage& image, const std::string& format) {
  std::string out = vaImageSaveString(image, format);
  // Empty stands for an unwritable format and for a failed encoder alike, so both end in this
  // message.
  if (out.empty())
    throw std::runtime_error(_("Unsupported image format: ") + format);
  return out;
}

QImage loadOrThrow(const std::string& bytes, std::string& format) {
  std::optional<QImage> image = vaImageOpenString(bytes, format);
  if (!image)
    throw std::runtime_error(_("Invalid image data"));
  // The format comes out normalised, so ImageMerge can pass it straight on to encodeOrThrow.
  return *image;
}

// Bits per pixel of the file's own pixel format, as Qt reports it before decoding.
int bitsPerPixel(QImage::Format f) {
  switch (f) {
    case QImage::Format_Invalid:
      return 0;
    // RGB32 pads each pixel to 32 bits, and RGBX64 below to 64; the padding is not counted, which
    // leaves 24 and 48.
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
      return 24;
    case QImage::Format_RGBX64:
      return 48;
    default:
      return QImage::toPixelFormat(f).bitsPerPixel();
  }
}

}  // namespace

std::mutex& ImageLock() {
  // Created on first use, which the language makes thread-safe. The mutex is not recursive: a
  // thread that holds it must not lock it again.
  static std::mutex lock;
  return lock;
}

std::string NormalizeImageFormat(std::string name) {
  // Lower case first, then the dot, so an extension such as ".JPEG" ends as "jpg".
  name = LowerCase(name);
  if (!name.empty() && name[0] == '.')
    name.erase(0, 1);
  if (name == "jpeg" || name == "jpe")
    return "jpg";
  if (name == "tiff")
    return "tif";
  return name;
}

bool ImageFormatWritable(const std::string& name) {
  // Answered before Qt's list is asked, since GIF is written by EncodeGif and not by a Qt plugin.
  if (NormalizeImageFormat(name) == "gif")
    return true;
  return !name.empty() && QImageWriter::supportedImageFormats().contains(qtFormat(name));
}

std::string ImageFormatOf(const std::string& bytes) {
  // Looks only at the header and decodes no pixels, so the allocation limit is not needed here.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return NormalizeImageFormat(QImageReader::imageFormat(&buffer).toStdString());
}

std::optional<QImage> vaImageOpenString(const std::string& bytes, std::string& format) {
  return load(bytes, format);
}

std::string vaImageSaveString(const QImage& image, const std::string& format) {
  // An empty result is the only sign of failure; encodeOrThrow, SaveImage and editOrInput all test
  // for it.
  if (!ImageFormatWritable(format) || image.isNull())
    return {};
  // Qt writes no GIF: the program's own writer does.
  if (NormalizeImageFormat(format) == "gif")
    return EncodeGif(image);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, qtFormat(format));
  writer.setQuality(kJpegQuality);
  if (!writer.write(image))
    return {};
  return data.toStdString();
}

void vaImagePaste(QImage& destination, const QImage& source, int x, int y) {
  const QImage::Format original = destination.format();
  // Kept before the conversion to ARGB32, which drops the palette. QPainter cannot draw on an
  // Indexed8 image, hence the detour.
  const QList<QRgb> palette = destination.colorTable();
  const bool indexed = original == QImage::Format_Indexed8;
  if (indexed)
    destination = destination.convertToFormat(QImage::Format_ARGB32);
  QImage src = source;
  // Clearing the alpha of a palette entry makes all pixels that use it transparent. src is a copy,
  // so the caller's source keeps its palette.
  if (src.format() == QImage::Format_Indexed8) {
    QList<QRgb> table = src.colorTable();
    for (QRgb& c : table)
      if (qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 255)
        c = qRgba(255, 0, 255, 0);
    src.setColorTable(table);
  }
  {
    // The painter lives in its own block because it must be finished before destination is
    // converted and replaced.
    QPainter p(&destination);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(x, y, src);
  }
  // Back to the old palette: pasted colours that it lacks are replaced by colours it has.
  if (indexed)
    destination = destination.convertToFormat(QImage::Format_Indexed8, palette);
}

std::string RulerLabel(int metres) {
  // The pattern drops a zero decimal: 1000 gives "1km" and 1234 gives "1.2km".
  if (metres > 999)
    return FormatFloat("0.#", metres / 1000.0L) + "km";
  return std::to_string(metres) + "m";
}

void vaImageDrawRuler(QImage& image, int metres, int pixels, int x, int y) {
  try {
    // At least one pixel wide, because a zero width would give a null image that cannot be painted
    // on.
    QImage label(std::max(1, pixels), 16, QImage::Format_ARGB32);
    label.fill(Qt::transparent);
    {
      QPainter p(&label);
      QFont font;
      font.setBold(true);
      font.setPointSize(8);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRect(1, 1, label.width() - 1, 15), Qt::AlignLeft | Qt::AlignTop,
                 QString::fromStdString(RulerLabel(metres)));
    }
    // The lines need the same detour through ARGB32 as a paste. The image is indexed again before
    // vaImagePaste, which makes its own round trip.
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const QList<QRgb> palette = image.colorTable();
    if (indexed)
      image = image.convertToFormat(QImage::Format_ARGB32);
    {
      QPainter p(&image);
      auto hline = [&](int at, QColor c) {
        p.setPen(c);
        p.drawLine(x, at, x + pixels, at);
      };
      // With y = 100 the white lines lie on rows 100 and 97, the black ones on 99 and 98, and the
      // end ticks cover rows 96 to 99. The ticks come last so that they cross the upper white
      // line.
      hline(y, Qt::white);
      hline(y - 3, Qt::white);
      hline(y - 1, Qt::black);
      hline(y - 2, Qt::black);
      p.setPen(Qt::black);
      p.drawLine(x, y - 1, x, y - 4);
      p.drawLine(x + pixels, y - 1, x + pixels, y - 4);
    }
    if (indexed)
      image = image.convertToFormat(QImage::Format_Indexed8, palette);
    // The label is 16 rows high, so it ends on row y - 1, just above the lower white line.
    vaImagePaste(image, label, x + 2, y - 16);
  } catch (const std::exception&) {
    // A ruler is decoration: the map stays as drawn so far.
  }
}

bool SaveImage(const std::string& bytes, const std::string& fileName, bool halve) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::u8path(fileName);
  // An error here is ignored: a folder that is still missing makes the open below fail, and that
  // returns false.
  if (path.has_parent_path())
    fs::create_directories(path.parent_path(), ec);
  if (IsFileInUse(fileName))
    return false;
  // Exactly 32768 bytes stay at full size; 32769 bytes are halved when asked.
  if (static_cast<qint64>(bytes.size()) <= kHalveAbove)
    halve = false;
  std::string data = bytes;
  const std::string target = NormalizeImageFormat(path.extension().string());
  // Bytes already in the target format and not to be halved are written untouched, so a JPEG loses
  // no quality by a second encoding. An extension that cannot be written also leaves them as they
  // are.
  if ((halve || ImageFormatOf(bytes) != target) && ImageFormatWritable(target)) {
    try {
      std::string format;
      if (std::optional<QImage> image = load(bytes, format)) {
        // max keeps a thin picture alive: 1 by 500 becomes 1 by 250, not 0 by 250.
        if (halve)
          *image = scaled(*image, std::max(1, image->width() / 2), std::max(1, image->height() / 2));
        std::string encoded = vaImageSaveString(*image, target);
        if (!encoded.empty())
          data = std::move(encoded);
      }
    } catch (const std::exception&) {
      // The picture is saved as it came.
    }
  }
  // Empty input gets here still empty, and no empty file is left behind.
  if (data.empty())
    return false;
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

namespace {

// The edited image in the input's own format; the input itself when it does not load, the edit fails or the
// format cannot be written.
std::string editOrInput(const std::string& value, const std::function<QImage(const QImage&)>& edit) {
  if (value.empty())
    return value;
  try {
    std::string format;
    std::optional<QImage> image = load(value, format);
    if (!image)
      return value;
    // format is what load detected, so the result stays in the input's own format.
    std::string out = vaImageSaveString(edit(*image), format);
    return out.empty() ? value : out;
  } catch (const std::exception&) {
    return value;
  }
}

}  // namespace

std::string ImageResize(const std::string& value, int width, int height, bool FixAspect, bool HiQuality) {
  return editOrInput(value, [&](const QImage& image) {
    qint64 w = width, h = height;
    if (FixAspect) {
      // The smaller ratio fits the picture inside the box: 800 by 600 into 400 by 400 gives 0.5
      // and so 400 by 300. A side that truncates to 0 makes scaled throw, and the input is
      // returned.
      double scale =
          std::min(static_cast<double>(height) / image.height(), static_cast<double>(width) / image.width());
      w = static_cast<qint64>(image.width() * scale);
      h = static_cast<qint64>(image.height() * scale);
    }
    return scaled(image, w, h);
  });
}

std::string ImageRotate(const std::string& value, double angle) {
  return editOrInput(value, [&](const QImage& image) {
    QTransform turn = QTransform().rotate(angle);
    // The turned picture needs a larger frame at most angles, so its size is checked before
    // transformed allocates it.
    QRect bounds = turn.mapRect(image.rect());
    if (qint64{bounds.width()} * bounds.height() > kMaxPixels)
      throw std::runtime_error(_("Image size out of range"));
    // The alpha channel lets the corners uncovered by the turn be transparent.
    return image.convertToFormat(QImage::Format_ARGB32).transformed(turn, Qt::SmoothTransformation);
  });
}

std::string ImageConvert(const std::string& value, const std::string& filename) {
  if (value.empty())
    return {};
  // A bare format name works as well as a file name: "photo.png" and "png" both give "png".
  std::string target = filename;
  size_t dot = filename.rfind('.');
  if (dot != std::string::npos)
    target = filename.substr(dot + 1);
  std::string format;
  return encodeOrThrow(loadOrThrow(value, format), target);
}

void ImageInfo(const std::string& value, std::string& ImageType, int& Width, int& Height, int& BPP) {
  // Cleared first, so empty input reports an empty type and zeros instead of throwing.
  ImageType.clear();
  Width = Height = BPP = 0;
  if (value.empty())
    return;
  QImage::Format fileFormat = QImage::Format_Invalid;
  std::optional<QImage> image = load(value, ImageType, &fileFormat);
  if (!image)
    throw std::runtime_error(_("Invalid image data"));
  Width = image->width();
  Height = image->height();
  // GIF is always indexed, though Qt reports its format only after decoding.
  BPP = ImageType == "gif" ? 8 : bitsPerPixel(fileFormat);
}

namespace {

// A GIF is a palette picture, but Qt decodes it to 32 bits: its magenta pixels are those of magenta palette
// entries, which a paste draws transparent.
QImage gifMagentaTransparent(const QImage& image) {
  // ARGB32 makes each row an array of QRgb, which the cast below relies on.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int row = 0; row < out.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
    // qRgb has full alpha, so only opaque magenta matches; pixels that are already transparent
    // stay as they are.
    for (int col = 0; col < out.width(); ++col)
      if (line[col] == qRgb(255, 0, 255))
        line[col] = qRgba(255, 0, 255, 0);
  }
  return out;
}

}  // namespace

std::string ImageMerge(const std::string& background, const std::string& foreground, int x, int y) {
  // Nothing to merge: the background goes back unchecked, even if it would not load.
  if (background.empty() || foreground.empty())
    return background;
  std::string format, frontFormat;
  QImage back = loadOrThrow(background, format);
  QImage front = loadOrThrow(foreground, frontFormat);
  // A front that is still indexed is left to vaImagePaste, which treats magenta in the palette
  // itself.
  if (frontFormat == "gif" && front.format() != QImage::Format_Indexed8)
    front = gifMagentaTransparent(front);
  vaImagePaste(back, front, x, y);
  return encodeOrThrow(back, format);
}

}  // namespace hx
