#include "presentation/gifwriter.h"

#include <QList>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace hx {

namespace {

constexpr int kMaxSide = 65535;
// The first code the table does not take: one short of the 4096 twelve bits could name, as giflib stops, so
// that no reader meets a full table before the clear code that follows.
constexpr int kCodeLimit = 4095;

int distance2(QRgb a, QRgb b) {
  const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
  return r * r + g * g + bl * bl;
}

// The little-endian bit stream of LZW codes, cut into the data sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(std::string& out) : out_(out) {}

  void put(int code, int bits) {
    acc_ |= static_cast<uint32_t>(code) << fill_;
    fill_ += bits;
    while (fill_ >= 8) {
      byte(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }

  void finish() {
    if (fill_ > 0)
      byte(static_cast<char>(acc_ & 0xFF));
    acc_ = 0;
    fill_ = 0;
    flushBlock();
    out_.push_back('\0');
  }

 private:
  void byte(char b) {
    block_[blockSize_++] = b;
    if (blockSize_ == 255)
      flushBlock();
  }
  void flushBlock() {
    if (blockSize_ == 0)
      return;
    out_.push_back(static_cast<char>(blockSize_));
    out_.append(block_, static_cast<size_t>(blockSize_));
    blockSize_ = 0;
  }

  std::string& out_;
  uint32_t acc_ = 0;
  int fill_ = 0;
  char block_[255];
  int blockSize_ = 0;
};

// The picture's indices, row by row, LZW-coded with the given minimum code size.
void packLzw(const QImage& picture, int minCodeSize, std::string& out) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  int size = minCodeSize + 1;
  int next = end + 1;
  // The code of a string (prefix code, byte) by prefix * 256 + byte; 0 for none, 0 never being a string's
  // code.
  std::vector<uint16_t> child(size_t{kCodeLimit} * 256, 0);
  std::vector<uint32_t> used;
  used.reserve(kCodeLimit);
  CodeWriter codes(out);
  codes.put(clear, size);
  int prefix = -1;
  for (int y = 0; y < picture.height(); ++y) {
    const uchar* line = picture.constScanLine(y);
    for (int x = 0; x < picture.width(); ++x) {
      const int k = line[x];
      if (prefix < 0) {
        prefix = k;
        continue;
      }
      const uint32_t key = static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(k);
      if (child[key] != 0) {
        prefix = child[key];
        continue;
      }
      codes.put(prefix, size);
      if (next < kCodeLimit) {
        child[key] = static_cast<uint16_t>(next);
        used.push_back(key);
        // A reader adds each string one code later than here, so it widens its codes for the code after the
        // one that names this string: exactly when this string's code no longer fits the present width.
        if (next == 1 << size)
          ++size;
        ++next;
      } else {
        codes.put(clear, size);
        for (uint32_t u : used)
          child[u] = 0;
        used.clear();
        size = minCodeSize + 1;
        next = end + 1;
      }
      prefix = k;
    }
  }
  codes.put(prefix, size);
  // The reader adds the string of the last code before it reads the end code, and may widen for it.
  if (next < kCodeLimit && next == 1 << size)
    ++size;
  codes.put(end, size);
  codes.finish();
}

void le16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

QImage GifPalettePicture(const QImage& image) {
  if (image.isNull())
    return {};
  const int w = image.width(), h = image.height();
  QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  // Transparent pixels borrow an opaque colour of the picture so that they add none to the quantisation.
  std::vector<uint8_t> transparent;
  QRgb borrowed = qRgb(0, 0, 0);
  bool haveBorrowed = false;
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (qAlpha(line[x]) == 0) {
        if (transparent.empty())
          transparent.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        transparent[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 1;
      } else {
        line[x] |= 0xFF000000u;
        if (!haveBorrowed) {
          borrowed = line[x];
          haveBorrowed = true;
        }
      }
    }
  }
  if (!transparent.empty()) {
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
      const uint8_t* mask = transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x)
        if (mask[x])
          line[x] = borrowed;
    }
  }
  rgb.reinterpretAsFormat(QImage::Format_RGB32);
  QImage picture = rgb.convertToFormat(QImage::Format_Indexed8);
  rgb = QImage();

  // Keep only the entries opaque pixels use, so that the transparent one finds a place.
  const QList<QRgb> table = picture.colorTable();
  std::vector<qint64> uses(256, 0);
  for (int y = 0; y < h; ++y) {
    const uchar* line = picture.constScanLine(y);
    const uint8_t* mask =
        transparent.empty() ? nullptr : transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x)
      if (!mask || !mask[x])
        ++uses[line[x]];
  }
  const int usedCount =
      static_cast<int>(std::count_if(uses.begin(), uses.end(), [](qint64 n) { return n > 0; }));
  if (!transparent.empty() && usedCount == 256) {
    // 256 colours and transparency: the rarest colour gives way to its nearest neighbour.
    const int rare = static_cast<int>(std::min_element(uses.begin(), uses.end()) - uses.begin());
    int nearest = -1;
    for (int i = 0; i < 256; ++i)
      if (i != rare &&
          (nearest < 0 || distance2(table[i], table[rare]) < distance2(table[nearest], table[rare])))
        nearest = i;
    uses[nearest] += uses[rare];
    uses[rare] = -1;
    std::vector<uchar> to(256);
    for (int i = 0; i < 256; ++i)
      to[i] = static_cast<uchar>(i == rare ? nearest : i);
    for (int y = 0; y < h; ++y) {
      uchar* line = picture.scanLine(y);
      for (int x = 0; x < w; ++x)
        line[x] = to[line[x]];
    }
  }
  std::vector<uchar> remap(256, 0);
  QList<QRgb> palette;
  for (int i = 0; i < 256; ++i)
    if (uses[i] > 0) {
      remap[i] = static_cast<uchar>(palette.size());
      palette.append(table[i] | 0xFF000000u);
    }
  const auto clearIndex = static_cast<uchar>(palette.size());
  if (!transparent.empty())
    palette.append(qRgba(0, 0, 0, 0));
  for (int y = 0; y < h; ++y) {
    uchar* line = picture.scanLine(y);
    const uint8_t* mask =
        transparent.empty() ? nullptr : transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x)
      line[x] = mask && mask[x] ? clearIndex : remap[line[x]];
  }
  picture.setColorTable(palette);
  return picture;
}

std::string EncodeGif(const QImage& image) {
  if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
    return {};
  const QImage picture = GifPalettePicture(image);
  const QList<QRgb> palette = picture.colorTable();
  int tableBits = 1;
  while ((1 << tableBits) < palette.size())
    ++tableBits;
  int clearIndex = -1;
  for (int i = 0; i < palette.size(); ++i)
    if (qAlpha(palette[i]) == 0)
      clearIndex = i;

  std::string out = "GIF89a";
  le16(out, picture.width());
  le16(out, picture.height());
  // Global colour table present, 8 bits per primary, its size 2^tableBits; background 0; no aspect ratio.
  out.push_back(static_cast<char>(0x80 | 0x70 | (tableBits - 1)));
  out.push_back('\0');
  out.push_back('\0');
  for (int i = 0; i < (1 << tableBits); ++i) {
    const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
    out.push_back(static_cast<char>(qRed(c)));
    out.push_back(static_cast<char>(qGreen(c)));
    out.push_back(static_cast<char>(qBlue(c)));
  }
  if (clearIndex >= 0) {
    // Graphic Control Extension: no disposal, no delay, transparent index given.
    out.append("\x21\xF9\x04\x01\x00\x00", 6);
    out.push_back(static_cast<char>(clearIndex));
    out.push_back('\0');
  }
  // Image descriptor: the whole screen, no local table, not interlaced.
  out.push_back(',');
  le16(out, 0);
  le16(out, 0);
  le16(out, picture.width());
  le16(out, picture.height());
  out.push_back('\0');
  const int minCodeSize = std::max(2, tableBits);
  out.push_back(static_cast<char>(minCodeSize));
  packLzw(picture, minCodeSize, out);
  out.push_back(';');
  return out;
}

}  // namespace hx
