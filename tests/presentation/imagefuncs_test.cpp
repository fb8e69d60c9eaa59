/*
 * Checks the image functions on encoded bytes in memory and, for saving, on files in a temporary
 * folder. A typical test draws a small QImage, turns it into file bytes with encode, runs the
 * function under test and examines the result through ImageFormatOf and decode. Behaviour on bad
 * input differs by function and is pinned down for each: some throw, others hand the input back
 * unchanged. The ruler test draws text and formats numbers, so it calls ensureApp and sets the
 * format settings first.
 */
#include "presentation/imagefuncs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <filesystem>
#include <fstream>
#include <random>

#include "presentation/imagejpeg.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

// Text drawing needs the application object of QtGui.
void ensureApp() {
  // QGuiApplication keeps references to argc and argv, so they are static and outlive the call.
  // Later calls reuse the one object, as Qt allows a single application object per process.
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
}

std::string encode(const QImage& image, const char* format, int quality = 85) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return data.toStdString();
}

QImage decode(const std::string& bytes) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

// The fixed seed makes two calls of one size give the same picture. The order in which the three
// channel values are drawn is up to the compiler, so compare with the picture, not with
// written-down colours.
QImage noise(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, qRgb(rng() & 255, rng() & 255, rng() & 255));
  return image;
}

// A JPEG of exactly that many bytes: a comment segment after the start marker fills it up.
std::string jpegOfSize(size_t size) {
  std::string jpeg = encode(noise(120, 120), "jpeg", 60);
  // The 4 bytes are the marker and length field of the comment segment to come. A picture that
  // leaves no room for them is replaced by a smaller one, so the width depends on the size asked
  // for.
  if (jpeg.size() + 4 > size)
    jpeg = encode(noise(40, 40), "jpeg", 30);
  EXPECT_LE(jpeg.size() + 4, size);
  // Picture, 4 header bytes and fill add up to the wanted size: a 20000-byte picture in 30000
  // bytes needs 9996 bytes of fill.
  std::string fill(size - jpeg.size() - 4, 'c');
  // A segment's two-byte length counts itself, so one segment holds at most 65535 - 2 = 65533
  // bytes of comment.
  while (fill.size() > 65533) {
    std::string part(65533, 'c');
    jpeg.insert(2, std::string("\xFF\xFE\xFF\xFF", 4) + part);
    fill.resize(fill.size() - part.size() - 4);
  }
  // The length goes high byte first: 9996 bytes of fill give 9998 = 0x270E, stored as 27 0E.
  // Offset 2 is right behind the two-byte start marker.
  size_t len = fill.size() + 2;
  jpeg.insert(2,
              std::string("\xFF\xFE", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 255) + fill);
  return jpeg;
}

// The length is explicit because the data contains zero bytes, and the string would otherwise end
// at the first.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// The expected depth is that of the encoded file, not of the QImage in memory: an RGB32 picture
// takes 32 bits in memory but is stored with 24, having no alpha. Palette and grey pictures count
// 8.
TEST(ImageFunctions, InfoReportsFormatSizeAndTheFilesPixelFormat) {
  QImage gray(5, 4, QImage::Format_Grayscale8);
  gray.fill(100);
  QImage alpha(6, 3, QImage::Format_ARGB32);
  alpha.fill(qRgba(1, 2, 3, 100));
  QImage indexed = noise(7, 2).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  struct Case {
    std::string bytes;
    std::string type;
    int w, h, bpp;
  } cases[] = {
      {encode(noise(8, 9), "png"), "png", 8, 9, 24},
      {encode(alpha, "png"), "png", 6, 3, 32},
      {encode(indexed, "png"), "png", 7, 2, 8},
      {encode(noise(8, 9), "jpeg"), "jpg", 8, 9, 24},
      {encode(gray, "jpeg"), "jpg", 5, 4, 8},
      {encode(noise(3, 3), "bmp"), "bmp", 3, 3, 24},
      {kGif, "gif", 1, 1, 8},
  };
  for (const Case& c : cases) {
    std::string type;
    int w = -1, h = -1, bpp = -1;
    ImageInfo(c.bytes, type, w, h, bpp);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(w, c.w) << c.type;
    EXPECT_EQ(h, c.h) << c.type;
    EXPECT_EQ(bpp, c.bpp) << c.type;
  }
  // Starting values other than empty and zero show that empty input clears the outputs. It is no
  // error, while unreadable bytes throw.
  std::string type = "x";
  int w = 1, h = 1, bpp = 1;
  ImageInfo("", type, w, h, bpp);
  EXPECT_EQ(type, "");
  EXPECT_EQ(w + h + bpp, 0);
  EXPECT_THROW(ImageInfo("not an image", type, w, h, bpp), std::runtime_error);
}

TEST(ImageFunctions, ConvertTakesAnExtensionOrAFileName) {
  std::string png = encode(noise(4, 4), "png");
  for (const char* target : {"bmp", "C:\\maps\\out.BMP", "out.bmp"})
    EXPECT_EQ(ImageConvert(png, target).substr(0, 2), "BM") << target;
  EXPECT_EQ(ImageFormatOf(ImageConvert(png, "photo.jpeg")), "jpg");
  EXPECT_EQ(ImageConvert("", "bmp"), "");
  EXPECT_THROW(ImageConvert("garbage", "bmp"), std::runtime_error);
  // GIF is written too, every pixel kept for a picture of few colours.
  for (const char* target : {"gif", "anim.GIF"}) {
    // Sixteen pixels need at most 16 palette entries, so going down to 256 colours loses nothing
    // and the pictures can be compared exactly.
    std::string gif = ImageConvert(png, target);
    EXPECT_EQ(ImageFormatOf(gif), "gif") << target;
    EXPECT_EQ(decode(gif).convertToFormat(QImage::Format_RGB32),
              decode(png).convertToFormat(QImage::Format_RGB32));
  }
}

TEST(ImageFunctions, ResizeKeepsTheFormatAndTheAspectWhenAsked) {
  std::string png = encode(noise(400, 200), "png");
  struct Case {
    bool fix, hq;
    int w, h;
  } cases[] = {{true, false, 100, 50}, {true, true, 100, 50}, {false, false, 100, 100}};
  for (const Case& c : cases) {
    // With the aspect kept, the smaller factor wins: 100/400 turns 400 x 200 into 100 x 50.
    // Otherwise both sides are taken as asked. The hq flag must not change the size.
    std::string out = ImageResize(png, 100, 100, c.fix, c.hq);
    EXPECT_EQ(ImageFormatOf(out), "png");
    QImage image = decode(out);
    EXPECT_EQ(image.width(), c.w);
    EXPECT_EQ(image.height(), c.h);
  }
  // Unlike ImageConvert, which throws on garbage, resizing returns unreadable bytes as they came.
  for (const std::string& bad : {std::string("garbage"), std::string()})
    EXPECT_EQ(ImageResize(bad, 10, 10, true, true), bad);
  // Out-of-range sizes leave the image as it was rather than allocating without bound.
  EXPECT_EQ(ImageResize(png, 200000, 200000, false, false), png);
  EXPECT_EQ(ImageResize(png, 0, 10, false, false), png);

  // A GIF stays a GIF.
  std::string gif = ImageResize(ImageConvert(encode(noise(40, 20), "png"), "gif"), 10, 10, true, true);
  EXPECT_EQ(ImageFormatOf(gif), "gif");
  EXPECT_EQ(decode(gif).size(), QSize(10, 5));
}

TEST(ImageFunctions, RotateTurnsTheImage) {
  std::string png = encode(noise(40, 20), "png");
  QImage turned = decode(ImageRotate(png, 90));
  EXPECT_EQ(turned.width(), 20);
  EXPECT_EQ(turned.height(), 40);
  EXPECT_EQ(ImageRotate("garbage", 90), "garbage");

  // A GIF turned by 45 degrees stays a GIF, the corners it did not cover transparent.
  QImage solid(20, 20, QImage::Format_RGB32);
  solid.fill(qRgb(0, 128, 255));
  std::string gif = ImageRotate(ImageConvert(encode(solid, "png"), "gif"), 45);
  EXPECT_EQ(ImageFormatOf(gif), "gif");
  QImage diamond = decode(gif).convertToFormat(QImage::Format_ARGB32);
  // The diagonal of a 20-pixel square is about 28.3, so the canvas must have grown beyond 27. The
  // centre must be opaque as well as blue, since qRgb sets alpha to 255.
  EXPECT_GT(diamond.width(), 27);
  EXPECT_EQ(qAlpha(diamond.pixel(0, 0)), 0);
  EXPECT_EQ(diamond.pixel(diamond.width() / 2, diamond.height() / 2), qRgb(0, 128, 255));
}

TEST(ImageFunctions, MergePastesWithTransparencyInTheBackgroundsFormat) {
  QImage back(10, 10, QImage::Format_RGB32);
  back.fill(Qt::white);
  QImage front(4, 4, QImage::Format_ARGB32);
  front.fill(Qt::transparent);
  front.setPixel(0, 0, qRgb(255, 0, 0));
  // The overlay's one opaque pixel lands on (3, 3) and turns it red. (4, 4) lies under the
  // transparent overlay pixel (1, 1) and stays white. BMP is lossless, so colours compare exactly.
  std::string out = ImageMerge(encode(back, "bmp"), encode(front, "png"), 3, 3);
  EXPECT_EQ(ImageFormatOf(out), "bmp");
  QImage merged = decode(out);
  EXPECT_EQ(merged.pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_EQ(merged.pixel(4, 4), qRgb(255, 255, 255));
  EXPECT_EQ(ImageMerge(encode(back, "bmp"), "", 0, 0), encode(back, "bmp"));
  EXPECT_THROW(ImageMerge(encode(back, "bmp"), "garbage", 0, 0), std::runtime_error);
}

TEST(ImageFunctions, PasteTreatsMagentaOfAPaletteAsTransparentAndKeepsAnIndexedDestination) {
  QImage source(2, 1, QImage::Format_Indexed8);
  source.setColorTable({qRgb(255, 0, 255), qRgb(0, 0, 255)});
  source.setPixel(0, 0, 0);
  source.setPixel(1, 0, 1);
  QImage dest(4, 1, QImage::Format_Indexed8);
  dest.setColorTable({qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 255)});
  dest.fill(0);
  // Source pixel 0 is magenta and lands on x = 1, which must stay green; pixel 1 is blue and lands
  // on x = 2. The destination palette holds magenta too, so a wrongly copied pixel would show.
  vaImagePaste(dest, source, 1, 0);
  EXPECT_EQ(dest.format(), QImage::Format_Indexed8);
  EXPECT_EQ(dest.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(dest.pixel(2, 0), qRgb(0, 0, 255));
}

// Qt decodes a GIF to 32 bits, yet a GIF is a palette picture: its magenta must stay transparent when merged.
TEST(ImageFunctions, MergeTreatsMagentaOfAGifAsTransparent) {
  // clang-format off
  static const unsigned char kRedMagentaGif[] = {  // 2 x 1: red, magenta
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff,
    0x00, 0xff, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x0a, 0x00, 0x3b};
  // clang-format on
  const std::string gif(reinterpret_cast<const char*>(kRedMagentaGif), sizeof kRedMagentaGif);
  QImage back(4, 2, QImage::Format_RGB32);
  back.fill(Qt::white);
  // Pasted at (1, 1), the red pixel covers the background there, while the magenta one falls on
  // (2, 1).
  QImage merged = decode(ImageMerge(encode(back, "png"), gif, 1, 1));
  EXPECT_EQ(merged.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(merged.pixel(2, 1), qRgb(255, 255, 255));
}

TEST(ImageFunctions, RulerLabelsAndLines) {
  ensureApp();
  {
    // The inner block ends the German settings before the next ones are put in force.
    test::ScopedFormatSettings german(test::GermanFormatSettings());
    EXPECT_EQ(RulerLabel(1500), "1,5km");
  }
  test::ScopedFormatSettings invariant;
  struct Case {
    int metres;
    const char* label;
  } cases[] = {{999, "999m"}, {1000, "1km"}, {1500, "1.5km"}, {25000, "25km"}, {0, "0m"}};
  for (const Case& c : cases)
    EXPECT_EQ(RulerLabel(c.metres), c.label);

  // The lines run from x to x + pixels, wherever x is.
  QImage image(120, 40, QImage::Format_RGB32);
  image.fill(qRgb(128, 128, 128));
  // The arguments after the image are metres, length in pixels, x and y. Both ends are included:
  // 50 pixels from x = 30 reach x = 80, and columns 29 and 81 keep the grey.
  vaImageDrawRuler(image, 1500, 50, 30, 35);
  EXPECT_EQ(image.pixel(30, 35), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(80, 35), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(81, 35), qRgb(128, 128, 128));
  EXPECT_EQ(image.pixel(29, 35), qRgb(128, 128, 128));
  EXPECT_EQ(image.pixel(55, 34), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(55, 32), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(80, 31), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(30, 31), qRgb(0, 0, 0));
  // The label is drawn above, in black, within the ruler's width.
  int dark = 0;
  // Rows from 31 down belong to the lines, so dark pixels are counted in rows 19 to 30. Against
  // grey 128, a value below 60 is text and not a softened letter edge.
  for (int y = 19; y < 35; ++y)
    for (int x = 0; x < 120; ++x)
      if (qGray(image.pixel(x, y)) < 60 && y < 31) {
        ++dark;
        EXPECT_GE(x, 32);
        EXPECT_LE(x, 82);
      }
  // Without this check a missing label would pass, as the loop tests nothing when it finds no dark
  // pixel.
  EXPECT_GT(dark, 10);

  QImage indexed = noise(60, 30).convertToFormat(QImage::Format_Indexed8);
  vaImageDrawRuler(indexed, 999, 20, 5, 25);
  EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
}

class SaveImageTest : public ::testing::Test {
 protected:
  // Declared before dir, because members are initialised in order and dir is built from
  // env.root().
  test::TempEnv env;
  fs::path dir = env.root() / "offline" / "a" / "b";
  std::string path(const char* name) { return (dir / name).string(); }
  static std::string read(const std::string& p) { return test::ReadFileBytes(p); }
};

TEST_F(SaveImageTest, HalvesOnlyLargePicturesAndConvertsOnlyOtherFormats) {
  // The two sizes lie on either side of the limit above which SaveImage halves a picture when its
  // last argument is true.
  std::string small = jpegOfSize(30000), large = jpegOfSize(40000);
  ASSERT_EQ(ImageFormatOf(small), "jpg");
  ASSERT_EQ(decode(large).width(), 120);

  ASSERT_TRUE(SaveImage(small, path("small.jpg"), true));
  EXPECT_EQ(read(path("small.jpg")), small);

  ASSERT_TRUE(SaveImage(large, path("large.jpg"), true));
  QImage halved = decode(read(path("large.jpg")));
  EXPECT_EQ(halved.width(), 60);
  EXPECT_EQ(ImageFormatOf(read(path("large.jpg"))), "jpg");

  // jpeg, jpe and jpg are one format: no needless re-encode.
  for (const char* name : {"same.jpeg", "same.JPE", "same.jpg"}) {
    // With the flag false even the large picture must not be halved, so the bytes stay identical.
    ASSERT_TRUE(SaveImage(large, path(name), false));
    EXPECT_EQ(read(path(name)), large) << name;
  }

  std::string png = encode(noise(10, 10), "png");
  ASSERT_TRUE(SaveImage(png, path("converted.jpg"), false));
  EXPECT_EQ(ImageFormatOf(read(path("converted.jpg"))), "jpg");
  ASSERT_TRUE(SaveImage(png, path("converted.gif"), false));
  EXPECT_EQ(ImageFormatOf(read(path("converted.gif"))), "gif");

  // A GIF under .gif, and bytes of no known format under .png, are written as they came.
  ASSERT_TRUE(SaveImage(kGif, path("pic.gif"), true));
  EXPECT_EQ(read(path("pic.gif")), kGif);
  ASSERT_TRUE(SaveImage("not a picture", path("odd.png"), false));
  EXPECT_EQ(read(path("odd.png")), "not a picture");
  EXPECT_FALSE(SaveImage("", path("empty.png"), false));
  EXPECT_FALSE(fs::exists(path("empty.png")));

  // Only the finished files are left: no temporary file stays behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  // Small, large, three named same, two named converted, pic and odd make nine; empty.png was
  // refused. Another save above changes this number.
  EXPECT_EQ(files, 9);
}

// A PNG header announcing 60000 x 60000 pixels: refused before anything that size is allocated.
TEST(ImageFunctions, DecodedSizeIsCapped) {
  // A PNG chunk is the length of the data alone, then type, data and a CRC over type and data. A
  // wrong CRC would have the header rejected for that and hide the size check.
  auto chunk = [](const std::string& type, const std::string& data) {
    auto be32 = [](uint32_t v) {
      return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
    };
    std::string body = type + data;
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
  };
  // EA 60 is 60000. At 3 bytes per pixel the picture would take 60000 * 60000 * 3 = 10.8 billion
  // bytes.
  std::string ihdr = std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60\x08\x02\x00\x00\x00", 13);
  std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "x") + chunk("IEND", "");
  std::string format;
  EXPECT_FALSE(vaImageOpenString(png, format).has_value());
  EXPECT_EQ(format, "png");
  std::string type;
  int w, h, bpp;
  EXPECT_THROW(ImageInfo(png, type, w, h, bpp), std::runtime_error);
  EXPECT_EQ(ImageResize(png, 10, 10, true, true), png);
}

TEST(ImageFunctions, GpsRoundTripOnARealJpeg) {
  std::string jpeg = encode(noise(16, 16), "jpeg");
  // 33.5 is 33 degrees 30 minutes and 151.25 is 151 degrees 15 minutes, so storing whole minutes
  // and seconds loses nothing and the tolerance can be tiny.
  std::string tagged = ImageGPSWrite(jpeg, -33.5, 151.25);
  long double x = 0, y = 0;
  ImageGPSRead(tagged, x, y);
  EXPECT_NEAR(static_cast<double>(x), -33.5, 1e-9);
  EXPECT_NEAR(static_cast<double>(y), 151.25, 1e-9);
  // Still a picture Qt decodes, and the Exif segment comes off again.
  EXPECT_EQ(decode(tagged).size(), QSize(16, 16));
  EXPECT_EQ(ImageExifRemove(tagged), jpeg);
}

}  // namespace
}  // namespace hx
