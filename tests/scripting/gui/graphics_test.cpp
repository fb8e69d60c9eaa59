/*
 * Scripts that draw on bitmaps and canvases are run through runGui, and the text they write is
 * compared with what the drawing rules demand, while compiles tells which statements are accepted.
 * Errors that a script does not catch come back in the same text. Colours are numbers in
 * blue-green-red order, so red is 0000FF in the hex output and blue FF0000. Where pictures go
 * through files, the C++ side writes or reads some of them itself, so that loading and saving are
 * not checked only against each other.
 */
#include "scripting/gui/graphics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scripting/gui/guiscript.h"

namespace hx {
namespace {

using test::compiles;
using test::runGui;

// Drawing follows the platform's pixel rules: rectangles and lines leave out their right and bottom end, a
// rectangle's outline is drawn inside it, and reads outside the bitmap give -1.
TEST(ScriptGraphics, BitmapDrawingPixelByPixel) {
  const std::string out = runGui(R"(
var B: TBitmap; C: TCanvas;
procedure Show(const Name: string; X, Y: Integer);
begin
  WriteLn(Name + ' ' + IntToHex(C.Pixels[X, Y], 6));
end;
begin
  B := TBitmap.Create;
  B.Width := 12;
  B.Height := 10;
  C := B.Canvas;
  Show('new', 0, 0);
  C.Brush.Color := clRed;
  C.FillRect(Rect(2, 2, 5, 5));
  Show('fill-in', 2, 2); Show('fill-in', 4, 4); Show('fill-right', 5, 4); Show('fill-bottom', 4, 5);
  C.Pen.Color := clBlue;
  C.MoveTo(0, 8);
  C.LineTo(5, 8);
  Show('line-start', 0, 8); Show('line-mid', 4, 8); Show('line-end', 5, 8);
  WriteLn('penpos ' + IntToStr(C.PenPos.X) + ',' + IntToStr(C.PenPos.Y));
  C.Pen.Color := clBlack;
  C.Brush.Color := clLime;
  C.Rectangle(6, 0, 9, 4);
  Show('rect-left', 6, 1); Show('rect-right', 8, 1); Show('rect-in', 7, 1); Show('rect-out', 9, 1);
  Show('rect-bottom', 7, 3); Show('rect-below', 7, 4);
  C.Pixels[11, 9] := clYellow;
  Show('pixel', 11, 9);
  C.Pixels[12, 0] := clRed;
  WriteLn('outside ' + IntToStr(C.Pixels[-1, 0]) + ' ' + IntToStr(C.Pixels[12, 0]) + ' ' + IntToStr(C.Pixels[0, 10]));
  C.Brush.Color := clAqua;
  C.FloodFill(0, 0, clWhite, fsSurface);
  Show('flood', 11, 0); Show('flood-stops', 3, 3); Show('flood-keeps', 11, 9);
  B.Free;
end.
)");
  // The fill of (2, 2, 5, 5) covers columns and rows 2 to 4. LineTo(5, 8) paints columns 0 to 4
  // but moves the pen to 5, where a following line would begin. The flood starts at (0, 0) and
  // gets to (11, 0) by passing under the rectangle, which takes columns 6 to 8 and rows 0 to 3.
  // Red and yellow pixels are not white, so they stay.
  EXPECT_EQ(out,
            "new FFFFFF\n"
            "fill-in 0000FF\nfill-in 0000FF\nfill-right FFFFFF\nfill-bottom FFFFFF\n"
            "line-start FF0000\nline-mid FF0000\nline-end FFFFFF\n"
            "penpos 5,8\n"
            "rect-left 000000\nrect-right 000000\nrect-in 00FF00\nrect-out FFFFFF\n"
            "rect-bottom 000000\nrect-below FFFFFF\n"
            "pixel 00FFFF\n"
            "outside -1 -1 -1\n"
            "flood FFFF00\nflood-stops 0000FF\nflood-keeps 00FFFF\n");
}

TEST(ScriptGraphics, TextRectDrawsNothingOutsideItsRectangle) {
  // The text starts at (2, 2), left of and above the rectangle, and is long enough to run past its
  // right side, so clipping has to cut on both. The brush is clear so that just the letters leave
  // pixels that are not white.
  const std::string out = runGui(R"(
var B: TBitmap; C: TCanvas; X, Y, Inside, Outside: Integer;
begin
  B := TBitmap.Create;
  B.Width := 60;
  B.Height := 30;
  C := B.Canvas;
  C.Font.Size := 14;
  C.Font.Color := clBlack;
  C.Brush.Style := bsClear;
  C.TextRect(Rect(10, 5, 20, 25), 2, 2, 'WWWWWW');
  for Y := 0 to 29 do
    for X := 0 to 59 do
      if C.Pixels[X, Y] <> clWhite then
        if (X >= 10) and (X < 20) and (Y >= 5) and (Y < 25) then Inc(Inside) else Inc(Outside);
  WriteLn(IntToStr(Outside) + ' ' + BoolToStr(Inside > 0, True));
  WriteLn(BoolToStr(C.TextWidth('WW') > C.TextWidth('W'), True) + ' ' + BoolToStr(C.TextHeight('x') > 0, True));
  B.Free;
end.
)");
  // Inside > 0 keeps the test from passing when nothing at all is drawn.
  EXPECT_EQ(out, "0 True\nTrue True\n");
}

TEST(ScriptGraphics, FontPenAndBrushAreCopiedIntoTheCanvas) {
  // F and P are changed after the assignment, yet the canvas still shows size 20 and pen width 3.
  // The height follows from the size at 96 dots per inch: 20 * 96 / 72 = 26.7, rounded to 27 and
  // negative.
  EXPECT_EQ(runGui(R"(
var B: TBitmap; F: TFont; P: TPen; Br: TBrush;
begin
  B := TBitmap.Create;
  F := TFont.Create; F.Name := 'Courier'; F.Size := 20; F.Style := [fsBold];
  P := TPen.Create; P.Width := 3; P.Color := clRed;
  Br := TBrush.Create; Br.Style := bsClear;
  B.Canvas.Font := F; B.Canvas.Pen := P; B.Canvas.Brush := Br;
  F.Size := 8; P.Width := 1;
  WriteLn(B.Canvas.Font.Name + ' ' + IntToStr(B.Canvas.Font.Size) + ' ' + IntToStr(B.Canvas.Font.Height) + ' ' +
    BoolToStr(fsBold in B.Canvas.Font.Style, True) + ' ' + IntToStr(B.Canvas.Pen.Width) + ' ' +
    IntToStr(Ord(B.Canvas.Brush.Style)));
  F.Free; P.Free; Br.Free; B.Free;
end.
)"),
            "Courier 20 -27 True 3 1\n");
}

// Font sizes at the limits of Integer: a height that does not fit an Integer reads as the platform's MulDiv
// gives it on overflow (-1, so a height of 1), and text still draws.
TEST(ScriptGraphics, FontSizesAtTheLimitsOfInteger) {
  // Size 2147483647 would need a height of size * 96 / 72 = 2863311529, beyond Integer, hence the
  // 1; the lowest Integer overflows the same way. The other direction fits: 2147483647 * 72 / 96
  // gives 1610612735, and the height that was set is kept exactly.
  EXPECT_EQ(runGui(R"(
var B: TBitmap;
begin
  B := TBitmap.Create;
  B.Width := 8;
  B.Height := 8;
  B.Canvas.Font.Size := 2147483647;
  WriteLn(IntToStr(B.Canvas.Font.Height));
  B.Canvas.TextOut(0, 0, 'W');
  B.Canvas.Font.Size := -2147483647 - 1;
  WriteLn(IntToStr(B.Canvas.Font.Height));
  B.Canvas.Font.Height := -2147483647;
  WriteLn(IntToStr(B.Canvas.Font.Size) + ' ' + IntToStr(B.Canvas.Font.Height));
  B.Canvas.TextOut(0, 0, 'W');
  B.Free;
end.
)"),
            "1\n1\n1610612735 -2147483647\n");
}

TEST(ScriptGraphics, DeclarationsOfTheTwoGraphicsModules) {
  // The declarations go into decls and the statements that use them into body. Rows with false
  // must be refused, such as assigning ClipRect or a picture's Width, which other rows read
  // without trouble.
  struct Case {
    const char* decls;
    const char* body;
    bool ok;
  } cases[] = {
      {"C: TCanvas; B: TBrush;", "C.Brush := B;", true},
      {"C: TCanvas; F: TFont; P: TPen;", "C.Font := F; C.Pen := P;", true},
      {"C: TCanvas; H: Integer; M: Byte;", "H := C.Handle; M := C.CopyMode;", true},
      {"C: TCanvas;", "C.FloodFill(0, 0, clRed, fsSurface);", true},
      {"C: TCanvas; R: TRect;", "R := C.ClipRect; C.PenPos := Point(1, 2); C.Lock; C.Unlock;", true},
      {"C: TCanvas;", "C.Polygon([Point(0, 0), Point(5, 0), Point(0, 5)]);", true},
      {"C: TCanvas;", "C.TextExtent('x');", false},
      {"C: TCanvas;", "C.ClipRect := Rect(0, 0, 1, 1);", false},
      {"P: TPicture; I: Integer;", "I := P.Width + P.Height;", true},
      {"P: TPicture;", "P.Width := 5;", false},
      {"P: TPicture;", "P.Icon.Free;", false},
      {"P: TPicture;", "P.Metafile.Free;", false},
      {"M: TMetafile; I: TIcon;", "M := TMetafile.Create; I := TIcon.Create; M.Free; I.Free;", true},
      {"M: TMetafile;", "M.Handle := 0;", false},
      {"C: TMetafileCanvas;", "C := TMetafileCanvas.Create(nil, 0);", false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(compiles(k.decls, k.body) == "ok", k.ok) << k.body << "\n" << compiles(k.decls, k.body);
  // The engine's graphics library alone: the canvas's brush, font and pen cannot be assigned.
  const std::vector<const pse::Library*> standard = {&ScriptModuleGraphics()};
  // The first row's assignment is refused with this module list. Reading C.Brush still compiles,
  // so the names themselves are known.
  EXPECT_NE(compiles("C: TCanvas; B: TBrush;", "C.Brush := B;", standard), "ok");
  EXPECT_EQ(compiles("C: TCanvas; B: TBrush;", "B := C.Brush;", standard), "ok");
}

// Lines whose ends lie far outside the bitmap (up to the limits of Integer) draw the part inside it, as a
// line between near points would.
TEST(ScriptGraphics, LinesFromFarOutsideTheBitmapDrawTheirPartInside) {
  // The span from the lowest to the highest Integer is 4294967295, more than 32 signed bits hold,
  // so differences of these coordinates need wider arithmetic.
  const std::string out = runGui(R"(
var B: TBitmap; C: TCanvas; I: Integer;
procedure Row(Y: Integer);
var X: Integer; S: string;
begin
  S := '';
  for X := 0 to 9 do
    if C.Pixels[X, Y] = clBlack then S := S + '#' else S := S + '.';
  WriteLn(S);
end;
begin
  B := TBitmap.Create;
  B.Width := 10;
  B.Height := 6;
  C := B.Canvas;
  C.MoveTo(-2147483647 - 1, 0);
  C.LineTo(2147483647, 0);
  C.Polyline([Point(2000000000, 2), Point(-2000000000, 2)]);
  C.MoveTo(-1000000000, -999999996);
  C.LineTo(1000000000, 1000000004);
  C.MoveTo(4, 5);
  C.LineTo(-2147483647, 5);
  for I := 0 to 5 do Row(I);
  B.Free;
end.
)");
  // The diagonal obeys y = x + 4, so it enters at (0, 4) and leaves through (1, 5). In row 5 that
  // pixel merges with the line from (4, 5) to the left, which paints columns 4 to 0 with its start
  // included. Rows 1 and 3 must stay empty.
  EXPECT_EQ(out,
            "##########\n"
            "..........\n"
            "##########\n"
            "..........\n"
            "#.........\n"
            "#####.....\n");
}

// A focus rectangle reaching to the limits of Integer inverts every other pixel of its edges inside the
// bitmap, counted from its corner, and a second call takes it away again.
TEST(ScriptGraphics, FocusRectanglesToTheLimitsOfIntegerDrawTheirPartInside) {
  const std::string out = runGui(R"(
var B: TBitmap; C: TCanvas; I: Integer;
procedure Row(Y: Integer);
var X: Integer; S: string;
begin
  S := '';
  for X := 0 to 9 do
    if C.Pixels[X, Y] = clBlack then S := S + '#' else S := S + '.';
  WriteLn(S);
end;
begin
  B := TBitmap.Create;
  B.Width := 10;
  B.Height := 6;
  C := B.Canvas;
  C.DrawFocusRect(Rect(-2147483647, 1, 2147483647, 4));
  C.DrawFocusRect(Rect(4, 5, 2147483647, 6));
  C.DrawFocusRect(Rect(9, -2147483647 - 1, 2147483647, 2147483647));
  for I := 0 to 5 do Row(I);
  C.DrawFocusRect(Rect(-2147483647, 1, 2147483647, 4));
  Row(1);
  B.Free;
end.
)");
  // A pixel is inverted when its distances from the left and the top add up to an even number. For
  // the first rectangle column 1 is 2147483648 from the left, so odd columns turn black in rows 1
  // and 3; the second starts at 4 and marks 4, 6 and 8. In column 9 the third marks rows 0, 2 and
  // 4. Drawing the first again inverts the same pixels, which empties row 1.
  EXPECT_EQ(out,
            ".........#\n"
            ".#.#.#.#.#\n"
            ".........#\n"
            ".#.#.#.#.#\n"
            ".........#\n"
            "....#.#.#.\n"
            "..........\n");
}

TEST(ScriptGraphics, DrawingWithoutASurfaceAndMissingFilesAreRunTimeErrors) {
  // The missing file is caught inside the script, which then goes on. A canvas with no bitmap
  // answers reads with False and -1, but LineTo raises, and nothing in the script catches that.
  const std::string out = runGui(R"(
var C: TCanvas; B: TBitmap;
begin
  B := TBitmap.Create;
  try B.LoadFromFile('/nonexistent/x.bmp'); except WriteLn('load: ' + ExceptionToString(ExceptionType, ExceptionParam)); end;
  B.Free;
  C := TCanvas.Create;
  WriteLn(BoolToStr(C.HandleAllocated, True) + ' ' + IntToStr(C.Pixels[0, 0]));
  C.LineTo(3, 3);
end.
)");
  EXPECT_NE(out.find("load: "), std::string::npos) << out;
  EXPECT_NE(out.find("False -1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error: "), std::string::npos) << out;
  EXPECT_NE(out.find("Canvas does not allow drawing"), std::string::npos) << out;
}

TEST(ScriptGraphics, ABitmapTooLargeForMemoryIsAnErrorAndKeepsItsSize) {
  // The size changes one side at a time: 100000 x 10 still fits and takes effect, then 100000 x
  // 100000 is refused. The width therefore stays at 100000 and the height keeps its 10.
  EXPECT_EQ(runGui(R"(
var B: TBitmap;
begin
  B := TBitmap.Create;
  B.Width := 10;
  B.Height := 10;
  try B.Width := 100000; B.Height := 100000; except WriteLn(ExceptionToString(ExceptionType, ExceptionParam)); end;
  WriteLn(IntToStr(B.Width) + ' ' + IntToStr(B.Height));
  B.Free;
end.
)"),
            "Exception: Out of memory: a bitmap of 100000 x 100000 pixels\n100000 10\n");
}

// The pixel of a BMP file read by hand: rows bottom-up, blue-green-red, each row padded to four bytes.
std::uint32_t bmpPixel(const std::vector<unsigned char>& f, int x, int y) {
  // The bytes are little-endian. The top one is made unsigned first, because shifting an int by 24
  // could reach its sign bit.
  auto u32 = [&](size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
  };
  // These are fixed places in the BMP header: pixel data offset at 10, width at 18, height at 22,
  // bits per pixel at 28. The caller checks the file's length first.
  const std::uint32_t offset = u32(10);
  const auto width = static_cast<std::int32_t>(u32(18)), height = static_cast<std::int32_t>(u32(22));
  const int bpp = f[28] | f[29] << 8;
  // Five pixels of 24 bits, for example, take 15 bytes, and (15 + 3) / 4 * 4 pads that to 16.
  const size_t stride = ((static_cast<size_t>(width) * bpp / 8) + 3) / 4 * 4;
  // A positive height means that rows are stored from the bottom: with height 3, y = 0 is row 2. A
  // negative one means top-down.
  const int row = height > 0 ? height - 1 - y : y;
  const size_t at = offset + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bpp / 8;
  return f[at] << 16 | f[at + 1] << 8 | f[at + 2];  // as 0xBBGGRR
}

TEST(ScriptGraphics, BitmapFilesRoundTripAndPicturesSaveByExtension) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string bmp = QDir(dir.path()).filePath("out.bmp").toStdString();
  const std::string png = QDir(dir.path()).filePath("out.png").toStdString();
  const std::string out = runGui(R"(
var B, L: TBitmap; P: TPicture;
begin
  B := TBitmap.Create;
  B.Width := 5; B.Height := 3;
  B.Canvas.Pixels[0, 0] := $123456;
  B.Canvas.Pixels[4, 2] := clBlue;
  B.SaveToFile(')" + bmp + R"(');
  L := TBitmap.Create;
  L.LoadFromFile(')" + bmp + R"(');
  WriteLn(IntToStr(L.Width) + 'x' + IntToStr(L.Height) + ' ' + IntToHex(L.Canvas.Pixels[0, 0], 6) + ' ' +
    IntToHex(L.Canvas.Pixels[4, 2], 6));
  P := TPicture.Create;
  P.Bitmap := B;
  P.SaveToFile(')" + png + R"(');
  P.LoadFromFile(')" + png + R"(');
  WriteLn(IntToStr(P.Width) + ' ' + IntToHex(P.Bitmap.Canvas.Pixels[4, 2], 6));
  P.Free; L.Free; B.Free;
end.
)");
  EXPECT_EQ(out, "5x3 123456 FF0000\n5 FF0000\n");
  // The file is parsed by hand here, because a script that reads back its own mistake would still
  // see the right colours.
  std::ifstream in(bmp, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(bmpPixel(bytes, 0, 0), 0x123456u);
  EXPECT_EQ(bmpPixel(bytes, 4, 2), 0xFF0000u);
  EXPECT_EQ(bmpPixel(bytes, 1, 1), 0xFFFFFFu);
  QImage img(QString::fromStdString(png), "PNG");
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixelColor(4, 2), QColor(0, 0, 255));
  // $123456 is blue 12, green 34, red 56, so QColor, which takes red first, lists them the other
  // way round.
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0x56, 0x34, 0x12));
}

// Metafiles are SVG pictures: read with their size, title (CreatedBy) and description, drawn by a canvas at
// their size or stretched, written back as SVG; a metafile of the platform's own formats is kept as its
// bytes.
TEST(ScriptGraphics, MetafilesAreSvgPicturesThatACanvasDraws) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString() + "/";
  // Written by hand: a red left half and a blue right half.
  std::ofstream(d + "pic.svg")
      << "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" "
         "viewBox=\"0 0 40 20\"><title>Made by hand</title><desc>Two halves</desc>"
         "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/>"
         "<rect x=\"20\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></svg>";
  std::ofstream(d + "bad.svg") << "<svg width=\"10\" <<<";
  const std::string emf("\x01\x00\x00\x00\x6c\x00\x00\x00 EMF body", 19);
  std::ofstream(d + "old.emf", std::ios::binary) << emf;
  const std::string out = runGui("const Dir = '" + d + "';" + R"(
var M, N, E: TMetafile; B: TBitmap; P: TPicture;
function At(X, Y: Integer): string;
begin
  Result := IntToHex(B.Canvas.Pixels[X, Y], 6);
end;
begin
  M := TMetafile.Create;
  M.LoadFromFile(Dir + 'pic.svg');
  WriteLn(IntToStr(M.Width) + 'x' + IntToStr(M.Height) + ' ' + IntToStr(M.MMWidth) + ' ' + M.CreatedBy + ' / ' +
    M.Description + ' ' + BoolToStr(M.Empty, True));
  B := TBitmap.Create;
  B.Width := 80;
  B.Height := 20;
  B.Canvas.Draw(0, 0, M);
  B.Canvas.StretchDraw(Rect(40, 0, 80, 10), M);
  WriteLn(At(5, 5) + ' ' + At(25, 5) + ' ' + At(45, 2) + ' ' + At(75, 2) + ' ' + At(60, 15));
  M.Width := 80;
  WriteLn(IntToStr(M.MMWidth));
  M.SaveToFile(Dir + 'out.svg');
  N := TMetafile.Create;
  N.LoadFromFile(Dir + 'out.svg');
  WriteLn(IntToStr(N.Width) + 'x' + IntToStr(N.Height) + ' ' + N.CreatedBy + ' / ' + N.Description);
  P := TPicture.Create;
  P.LoadFromFile(Dir + 'pic.svg');
  WriteLn(P.Graphic.ClassName + ' ' + IntToStr(P.Width));
  E := TMetafile.Create;
  E.LoadFromFile(Dir + 'old.emf');
  E.SaveToFile(Dir + 'copy.emf');
  WriteLn(BoolToStr(E.Empty, True));
  try
    E.LoadFromFile(Dir + 'bad.svg');
  except
    on X: Exception do WriteLn(X.ClassName + ': ' + X.Message);
  end;
end.
)");
  // MMWidth counts hundredths of a millimetre at 96 dots per inch: 40 * 2540 / 96 = 1058, and 2117
  // once the width is 80. The first drawing fills columns 0 to 39, the stretched one columns 40 to
  // 79 but just rows 0 to 9, so (60, 15) stays white. The new width is saved too, as the 80x20
  // read back shows.
  EXPECT_EQ(out,
            "40x20 1058 Made by hand / Two halves False\n"
            "0000FF FF0000 0000FF FF0000 FFFFFF\n"
            "2117\n"
            "80x20 Made by hand / Two halves\n"
            "TMetafile 40\n"
            "False\n"
            "EInvalidGraphic: Metafile is not valid\n");
  std::ifstream svg(d + "out.svg");
  const std::string written((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("<title>Made by hand</title>"), std::string::npos) << written;
  EXPECT_NE(written.find("<desc>Two halves</desc>"), std::string::npos) << written;
  std::ifstream copy(d + "copy.emf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()), emf);
}

// The clipboard formats go through the system clipboard: a bitmap as a picture, a metafile as SVG; icons the
// clipboard does not take, as on the platform.
TEST(ScriptGraphics, PicturesGoThroughTheClipboard) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString() + "/";
  std::ofstream(d + "pic.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
         "<title>Clip</title><rect width=\"30\" height=\"10\" fill=\"#00ff00\"/></svg>";
  // In Fails an icon is asked to save itself; for other graphics G is only a switch, and Q tries
  // to load format Fmt. The loads pass 0 as the handle, so the picture has to come from the
  // clipboard.
  const std::string out = runGui("const Dir = '" + d + "';" + R"(
var M: TMetafile; B: TBitmap; P, Q: TPicture; I: TIcon; Fmt: Word; Data: THandle; Pal: HPALETTE;
procedure Fails(G: TGraphic; const What: string);
begin
  try
    if G is TIcon then TIcon(G).SaveToClipboardFormat(Fmt, Data, Pal) else Q.LoadFromClipboardFormat(Fmt, 0, 0);
    WriteLn(What + ': no error');
  except
    on E: Exception do WriteLn(What + ': ' + E.ClassName + ': ' + E.Message);
  end;
end;
begin
  Q := TPicture.Create;
  WriteLn(BoolToStr(Q.SupportsClipboardFormat(2), True) + ' ' + BoolToStr(Q.SupportsClipboardFormat(3), True) + ' ' +
    BoolToStr(Q.SupportsClipboardFormat(14), True) + ' ' + BoolToStr(Q.SupportsClipboardFormat(8), True));
  M := TMetafile.Create;
  M.LoadFromFile(Dir + 'pic.svg');
  M.SaveToClipboardFormat(Fmt, Data, Pal);
  WriteLn(IntToStr(Fmt) + ' ' + BoolToStr(Data <> 0, True) + ' ' + IntToStr(Pal));
  Q.LoadFromClipboardFormat(14, 0, 0);
  WriteLn(Q.Graphic.ClassName + ' ' + IntToStr(Q.Width) + ' ' + TMetafile(Q.Graphic).CreatedBy);
  B := TBitmap.Create;
  B.Width := 7;
  B.Height := 3;
  B.Canvas.Pixels[1, 1] := clRed;
  P := TPicture.Create;
  P.Bitmap := B;
  P.SaveToClipboardFormat(Fmt, Data, Pal);
  WriteLn(IntToStr(Fmt) + ' ' + BoolToStr(Data <> 0, True));
  Q.LoadFromClipboardFormat(2, 0, 0);
  WriteLn(Q.Graphic.ClassName + ' ' + IntToStr(Q.Width) + ' ' + IntToHex(Q.Bitmap.Canvas.Pixels[1, 1], 6));
  Fmt := 14;
  Fails(B, 'no metafile there');
  Fmt := 8;
  Fails(B, 'another format');
  I := TIcon.Create;
  Fails(I, 'an icon');
end.
)");
  // Order matters: the metafile is stored and loaded first, then the bitmap replaces it on the
  // clipboard. That is why format 14, which worked before, now fails, while 8 is not supported in
  // the first place. Width 30 and the title Clip show that the SVG came through.
  EXPECT_EQ(out,
            "True True True False\n"
            "14 True 0\n"
            "TMetafile 30 Clip\n"
            "2 True\n"
            "TBitmap 7 0000FF\n"
            "no metafile there: EInvalidGraphic: Unsupported clipboard format\n"
            "another format: EInvalidGraphic: Unsupported clipboard format\n"
            "an icon: EInvalidGraphic: Clipboard does not support Icons\n");
}

}  // namespace
}  // namespace hx
