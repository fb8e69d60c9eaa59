/*
 * Checks the image functions end to end by building a small JPEG in memory, passing its path to a
 * compiled Pascal script that chains the calls, and comparing the one string the script returns.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "scripting/host/geoscript.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

std::string jpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "jpeg");
  return data.toStdString();
}

// The image functions as a script declares and calls them: arguments, out parameters and Extended values.
TEST(ImageScriptFunctions, ScriptReadsWritesAndInspectsAPhoto) {
  test::TempEnv env;
  TConfigRec cfg;
  ScopedConfigRec scope(&cfg);
  // DataDir() yields a reference to shared state, so the old value is kept here and put back after
  // the last check.
  std::string savedDataDir = DataDir();
  DataDir() = env.root().string();
  test::RecordingMessages boxes;
  const auto photo = env.writeFile("photo.jpg", jpeg(40, 20));

  TGeoScript script;
  ASSERT_TRUE(script.CompileStrings(R"(
function Run(FileName: string): string;
var Photo, Tagged, Small: AnsiString;
    x, y: Extended;
    Kind: string;
    W, H, Bits: Integer;
begin
  Photo := FileToString(FileName);
  Tagged := ImageGPSWrite(Photo, -33.5, 151.25);
  ImageGPSRead(Tagged, x, y);
  Small := ImageResize(Tagged, 10, 10, True, False);
  ImageInfo(Small, Kind, W, H, Bits);
  Result := FloatToStr(x) + ' ' + FloatToStr(y) + ' ' + Kind + ' ' + IntToStr(W) + 'x' + IntToStr(H) + ' ' +
    IntToStr(Bits) + ' ' + IntToStr(Ord(ImageExifRemove(Tagged) = Photo)) + ' ' +
    FloatToStr(ImageExifDateRead(Tagged)) + ' ' + IntToStr(Length(ImageConvert(Photo, 'bmp')) - 54) + ' ' +
    IntToStr(Length(ImageRotate(Photo, 0.0)) div 100000) + ' ' +
    IntToStr(Length(ImageMerge(Photo, ImageConvert(Photo, 'png'), 5, 5)) div 100000);
end;
)",
                                    (env.root() / "image.hxp.pas").string()))
      << script.LastError;
  ASSERT_TRUE(script.PrepareRun());
  // Fitting 40x20 into 10x10 keeps the proportions and gives 10x5. The 1 means that removing the
  // tags restores the exact original bytes. A 24-bit bitmap row takes 40 * 3 = 120 bytes, already
  // a multiple of four, so 20 rows give 2400 beyond the 54 header bytes. The last two zeros only
  // show that the rotated and merged results stay below 100000 bytes.
  EXPECT_EQ(script.RunFunctionString("Run", photo.string()), "-33.5 151.25 jpg 10x5 24 1 0 2400 0 0");
  DataDir() = savedDataDir;
}

}  // namespace
}  // namespace hx
