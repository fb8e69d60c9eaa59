#include "presentation/gifwriter.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/tempenv.h"

namespace hx {
namespace {

// Pictures of exactly n distinct opaque colours, in a w x h grid, row by row.
QImage gifColours(int w, int h, int n) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int i = 0; i < w * h; ++i) {
    const int c = i % n;
    image.setPixel(i % w, i / w, qRgb((c * 37) & 255, c & 255, (c >> 8) * 90 + 7));
  }
  return image;
}

QImage gifNoise(int w, int h, unsigned seed) {
  QImage image(w, h, QImage::Format_ARGB32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(rng() & 255, rng() & 255, rng() & 255));
  return image;
}

// A noise picture drawn from a fixed set of 256 colours: nothing repeats for long, so the code table fills.
QImage gifPaletteNoise(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int c = static_cast<int>(rng() & 255);
      image.setPixel(x, y, qRgb(c, 255 - c, (c * 7) & 255));
    }
  return image;
}

// The picture with its last row transparent.
QImage withClearLastRow(QImage image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int x = 0; x < image.width(); ++x)
    image.setPixel(x, image.height() - 1, qRgba(0, 0, 0, 0));
  return image;
}

QImage withTransparentPixels(QImage image, int every) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < image.width() * image.height(); i += every)
    image.setPixel(i % image.width(), i / image.width(), qRgba(10, 20, 30, 0));
  return image;
}

// The colours a picture shows, alpha 0 folded into one value, as 32-bit non-premultiplied pixels.
std::vector<QRgb> gifShown(const QImage& image) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<QRgb> out;
  out.reserve(static_cast<size_t>(argb.width()) * static_cast<size_t>(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      out.push_back(qAlpha(line[x]) == 0 ? 0u : line[x]);
  }
  return out;
}

// How many pixels differ, or -1 when the sizes do.
qint64 gifDifferences(const std::vector<QRgb>& a, const std::vector<QRgb>& b) {
  if (a.size() != b.size())
    return -1;
  qint64 n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    n += a[i] != b[i];
  return n;
}

struct GifCase {
  const char* name;
  QImage image;
  bool exact;  // at most 256 colours with transparency: the palette picture is the image itself
};

std::vector<GifCase> gifCases() {
  QImage oneColour(37, 5, QImage::Format_RGB32);
  oneColour.fill(qRgb(200, 100, 50));
  QImage flat(3000, 3000, QImage::Format_RGB32);  // runs so long that the table fills with long strings
  flat.fill(qRgb(1, 2, 3));
  QImage allClear(6, 4, QImage::Format_ARGB32);
  allClear.fill(Qt::transparent);
  QImage soft(9, 3, QImage::Format_ARGB32);  // partial alpha is drawn opaque, alpha 0 transparent
  for (int x = 0; x < 9; ++x)
    for (int y = 0; y < 3; ++y)
      soft.setPixel(x, y, qRgba(20 * x, 10 * y, 99, x * 31));
  QImage indexed = gifColours(13, 7, 40).convertToFormat(QImage::Format_Indexed8);
  return {
      {"1x1", gifColours(1, 1, 1), true},
      {"one colour", oneColour, true},
      {"one colour, long runs", flat, true},
      {"two colours, odd width", gifColours(7, 3, 2), true},
      {"a column", gifColours(1, 41, 5), true},
      {"256 colours", gifColours(16, 16, 256), true},
      {"255 colours and transparency", withTransparentPixels(gifColours(17, 16, 255), 272), true},
      {"all transparent", allClear, true},
      {"indexed input", indexed, true},
      {"256 colours of noise, many clear codes", gifPaletteNoise(301, 203), true},
      {"256 colours and transparency", withClearLastRow(gifColours(16, 17, 256)), false},
      {"257 colours", gifColours(31, 9, 257), false},
      {"noise with transparency", withTransparentPixels(gifNoise(97, 61, 3), 5), false},
      {"partial alpha", soft, false},
      {"large noise", gifNoise(1203, 801, 5), false},
  };
}

TEST(GifWriter, AFixedPictureGivesTheseBytes) {
  QImage image(4, 1, QImage::Format_RGB32);
  for (int x = 0; x < 3; ++x)
    image.setPixel(x, 0, qRgb(255, 0, 0));
  image.setPixel(3, 0, qRgb(0, 0, 255));
  // Indices 0 0 0 1 with a 2-bit minimum code size: clear, 0, the string "0 0" (code 6), 1, then the end code
  // four bits wide, since the reader has just added code 7.
  const std::string want(
      "GIF89a\x04\x00\x01\x00\xF0\x00\x00"
      "\xFF\x00\x00\x00\x00\xFF"
      ",\x00\x00\x00\x00\x04\x00\x01\x00\x00"
      "\x02\x02\x84\x53\x00;",
      35);
  EXPECT_EQ(EncodeGif(image), want);

  // A transparent pixel: its own palette entry, named by a Graphic Control Extension.
  image = image.convertToFormat(QImage::Format_ARGB32);
  image.setPixel(1, 0, qRgba(0, 0, 0, 0));
  const std::string gif = EncodeGif(image);
  ASSERT_GT(gif.size(), 30u);
  EXPECT_EQ(gif.substr(10, 3), std::string("\xF1\x00\x00", 3));  // a table of 4 entries
  EXPECT_EQ(gif.substr(25, 8), std::string("\x21\xF9\x04\x01\x00\x00\x02\x00", 8));
}

TEST(GifWriter, QtReadsBackThePalettePicture) {
  for (const GifCase& c : gifCases()) {
    const QImage picture = GifPalettePicture(c.image);
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8) << c.name;
    EXPECT_LE(picture.colorCount(), 256) << c.name;
    if (c.exact) {
      EXPECT_EQ(gifDifferences(gifShown(picture), gifShown(c.image)), 0) << c.name;
    }
    const std::string gif = EncodeGif(c.image);
    QImage back;
    ASSERT_TRUE(
        back.loadFromData(reinterpret_cast<const uchar*>(gif.data()), static_cast<int>(gif.size()), "GIF"))
        << c.name;
    EXPECT_EQ(back.size(), c.image.size()) << c.name;
    EXPECT_EQ(gifDifferences(gifShown(back), gifShown(picture)), 0) << c.name;
  }
}

TEST(GifWriter, QuantisedPicturesStayCloseAndKeepTheirTransparency) {
  const QImage image = withTransparentPixels(gifNoise(64, 48, 9), 7);
  const QImage picture = GifPalettePicture(image);
  const std::vector<QRgb> a = gifShown(image), b = gifShown(picture);
  ASSERT_EQ(a.size(), b.size());
  long error = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(qAlpha(a[i]) == 0, qAlpha(b[i]) == 0) << i;
    error += std::abs(qRed(a[i]) - qRed(b[i])) + std::abs(qGreen(a[i]) - qGreen(b[i])) +
             std::abs(qBlue(a[i]) - qBlue(b[i]));
  }
  // A 6-level cube with error diffusion: each channel off by well under a cube step on average.
  EXPECT_LT(error / static_cast<long>(3 * a.size()), 30);

  // 256 colours and transparency: one colour gives way, the rest stay.
  const QImage full = withClearLastRow(gifColours(16, 17, 256));
  QSet<QRgb> kept;
  for (QRgb c : gifShown(GifPalettePicture(full)))
    kept.insert(c);
  EXPECT_EQ(kept.size(), 256);  // 255 colours and the transparent one
}

TEST(GifWriter, RefusesWhatTheFormatCannotHold) {
  EXPECT_EQ(EncodeGif(QImage()), "");
  EXPECT_EQ(EncodeGif(QImage(65536, 1, QImage::Format_RGB32)), "");
  QImage widest(65535, 1, QImage::Format_RGB32);
  widest.fill(Qt::red);
  QImage back;
  const std::string gif = EncodeGif(widest);
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(gif.data()), static_cast<int>(gif.size())));
  EXPECT_EQ(back.width(), 65535);
}

// ImageMagick decodes the same pixels and finds nothing wrong with the file.
TEST(GifWriter, ImageMagickReadsThePalettePicture) {
  const QString convert = "/usr/bin/convert", identify = "/usr/bin/identify";
  if (!std::filesystem::exists(convert.toStdString()) || !std::filesystem::exists(identify.toStdString()))
    FAIL() << "ImageMagick is not installed (scripts/packages.txt lists it)";
  test::TempEnv env;
  int k = 0;
  for (const GifCase& c : gifCases()) {
    const std::filesystem::path file = env.path("case" + std::to_string(k++) + ".gif");
    {
      std::ofstream out(file, std::ios::binary);
      const std::string gif = EncodeGif(c.image);
      out.write(gif.data(), static_cast<std::streamsize>(gif.size()));
      ASSERT_TRUE(out.good());
    }
    QProcess check;
    check.start(identify, {"-regard-warnings", "-verbose", QString::fromStdString(file.string())});
    ASSERT_TRUE(check.waitForFinished(120000)) << c.name;
    const QByteArray report = check.readAllStandardOutput(), complaints = check.readAllStandardError();
    EXPECT_EQ(check.exitCode(), 0) << c.name;
    EXPECT_TRUE(complaints.isEmpty()) << c.name << ": " << complaints.toStdString();
    EXPECT_TRUE(report.contains("Format: GIF")) << c.name;

    QProcess decode;
    decode.start(convert, {QString::fromStdString(file.string()), "-depth", "8", "rgba:-"});
    ASSERT_TRUE(decode.waitForFinished(120000)) << c.name;
    ASSERT_EQ(decode.exitCode(), 0) << c.name << ": " << decode.readAllStandardError().toStdString();
    const QByteArray raw = decode.readAllStandardOutput();
    std::vector<QRgb> pixels;
    for (qsizetype i = 0; i + 3 < raw.size(); i += 4) {
      const auto* p = reinterpret_cast<const uchar*>(raw.constData() + i);
      pixels.push_back(p[3] == 0 ? 0u : qRgba(p[0], p[1], p[2], p[3]));
    }
    EXPECT_EQ(gifDifferences(pixels, gifShown(GifPalettePicture(c.image))), 0) << c.name;
  }
}

}  // namespace
}  // namespace hx
