// The HTML viewer's members through a script: what each answers, on a document of local files with links, a
// picture and a named place.

#include "scripting/gui/htmlview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTextBrowser>
#include <filesystem>
#include <string>

#include "tests/scripting/gui/guiscript.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace scriptgui;

// page.html links to b.html and c.txt and shows a 40 x 30 picture; b.html and c.txt are there.
struct Pages {
  test::TempEnv env;
  // Ends in a slash, so the script can append a file name to it, and can cut it off a full path by
  // copying from Length(Dir) + 1.
  std::string dir;
  Pages() {
    // The script addresses this text by position: "Bee" is 0 to 2, " and " 3 to 7, "Sea" 8 to 10,
    // the paragraph's end 11 and the picture 12. A change to the wording moves the numbers used in
    // the script.
    env.writeFile("site/page.html",
                  "<html><body><p><a href=\"b.html\">Bee</a> and <a href=\"c.txt\">Sea</a></p>"
                  "<p><img src=\"pic.png\" width=\"40\" height=\"30\"></p><p><a name=\"end\">End</a></p>"
                  "</body></html>");
    env.writeFile("site/b.html", "<p>Second</p>");
    env.writeFile("site/c.txt", "plain");
    // One plain colour, so the script can find the picture by counting red pixels: 40 x 30 = 1200,
    // above the 1000 it asks for.
    QImage pic(40, 30, QImage::Format_RGB32);
    pic.fill(Qt::red);
    pic.save(QString::fromStdString((env.root() / "site" / "pic.png").string()));
    dir = (env.root() / "site").string() + "/";
  }
};

// Dir is a constant the test puts in front. The order matters: the link colours are set and read
// while page.html is still loaded, and the steps that leave the page come last. The metafile is
// drawn over a lime bitmap, so a corner that is no longer lime shows that it paints its whole area
// and not just the contents. Click handles only c.txt, so that link must leave the viewer where it
// is, while b.html is followed.
const char* const kMembers = R"(
var V: THtmlViewer; Log: string; X, Y, I, N: Integer; Obj: TObject; P: TPoint; M: TMetaFile; B: TBitmap;
  Ch: WideChar; F: TFont;
procedure Progress(Sender: TObject; Stage: TProgressStage; PercentDone: Integer);
begin
  Log := Log + 'progress' + IntToStr(Ord(Stage)) + ':' + IntToStr(PercentDone) + ';';
end;
procedure Processing(Sender: TObject; ProcessingOn: Boolean);
begin
  Log := Log + 'processing ' + BoolToStr(ProcessingOn, True) + ' ' +
    BoolToStr(vsProcessing in V.ViewerState, True) + ';';
end;
procedure Click(Sender: TObject; const SRC: ThtString; var Handled: Boolean);
begin
  Log := Log + 'click ' + SRC + ' ' + BoolToStr(vsHotSpotAction in V.ViewerState, True) + ';';
  Handled := SRC = 'c.txt';
end;
function ColourAt(Pos: Integer): string;
begin
  if V.GetCharAtPos(Pos, Ch, F) then Result := IntToHex(F.Color, 6) else Result := '-';
end;
function FileName: string;
begin
  Result := Copy(V.CurrentFile, Length(Dir) + 1, 100);
end;
begin
  V.OnProgress := @Progress;
  V.OnProcessing := @Processing;
  V.LoadFromFile(Dir + 'page.html', HTMLType);
  WriteLn('load: ' + Log);
  WriteLn('state: ' + BoolToStr(vsLocalBitmapList in V.ViewerState, True) + ' ' +
    BoolToStr(vsProcessing in V.ViewerState, True));
  Log := '';
  V.htProgressInit;
  V.htProgressEnd;
  WriteLn('progress: ' + Log);

  V.DisplayPosToXy(12, X, Y);
  WriteLn('picture: ' + BoolToStr(V.PtInObject(X + 10, Y + 10, Obj), True) + ' ' + Obj.ClassName);
  WriteLn('no picture: ' + BoolToStr(V.PtInObject(5, 140, Obj), True) + ' ' + BoolToStr(Obj = nil, True));

  WriteLn('link text: ' + V.GetTextByIndices(8, 10));
  P := V.LinkStart;
  V.DisplayPosToXy(8, X, Y);
  WriteLn('link start: ' + BoolToStr((P.X = X) and (P.Y = Y) and (X > 0), True));

  I := V.NumPrinterPages3;
  P := V.PrintedSize;
  WriteLn('printed size: ' + BoolToStr((P.X > 20) and (P.X < 642) and (P.Y > 30) and (P.Y < 300), True));

  M := V.MakeMetaFile(0, 300, 300, 200);
  B := TBitmap.Create;
  B.Width := 300;
  B.Height := 200;
  B.Canvas.Brush.Color := clLime;
  B.Canvas.FillRect(Rect(0, 0, 300, 200));
  B.Canvas.Draw(0, 0, M);
  N := 0;
  for X := 0 to 299 do
    for Y := 0 to 199 do
      if B.Canvas.Pixels[X, Y] = clRed then Inc(N);
  WriteLn('metafile: ' + IntToStr(M.Width) + 'x' + IntToStr(M.Height) + ' ' + BoolToStr(N > 1000, True) +
    ' ' + BoolToStr(B.Canvas.Pixels[299, 199] <> clLime, True));
  M.Free;
  B.Free;
  try
    V.MakeMetaFile(0, 300, 300, 5000);
  except
    on E: Exception do WriteLn('too high: ' + E.ClassName + ': ' + E.Message);
  end;

  V.DefVisitedLinkColor := clRed;
  V.AddVisitedLink(Dir + 'b.html');
  WriteLn('visited: ' + ColourAt(0) + ' ' + ColourAt(8));
  V.DefVisitedLinkColor := clGreen;
  V.DefHotSpotColor := clNavy;
  V.CheckVisitedLinks;
  WriteLn('checked: ' + ColourAt(0) + ' ' + ColourAt(8));

  Log := '';
  V.OnProcessing := nil;
  V.OnProgress := nil;
  V.OnHotSpotClick := @Click;
  V.URL := 'c.txt';
  V.UrlAction;
  WriteLn('handled: ' + FileName + ' ' + Log);
  V.URL := 'b.html';
  V.UrlAction;
  WriteLn('followed: ' + FileName);
  V.URL := 'page.html';
  V.TriggerUrlAction;
  WriteLn('triggered: ' + FileName);
end.
)";

TEST(ScriptHtmlViewerMembers, EachMemberAnswersAsTheViewerDoes) {
  test::guiApp();
  Pages pages;
  // Shown, as on its form, so the document is laid out at the viewer's width.
  THtmlViewer viewer(nullptr);
  // The size is fixed because the script uses points: (5, 140) has to lie clear of the picture,
  // and that depends on how the lines wrap at this width.
  viewer.browser().resize(400, 300);
  viewer.browser().show();
  // The folder goes into a Pascal string as it is, so its path must not hold a single quote.
  const std::string out = test::runGui("const Dir = '" + pages.dir + "';" + kMembers,
                                       [&](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance("V", &viewer)); });
  // Colours print as TColor values, with red in the lowest byte: clRed is 0000FF, clNavy 800000
  // and clGreen 008000. After b.html is marked visited, position 0 (its link) is red and position
  // 8 (the link to c.txt) keeps the blue FF0000. The "triggered" line still says b.html although
  // the URL was page.html, because that action has not run yet.
  EXPECT_EQ(out,
            "load: processing True True;progress0:0;progress2:100;processing False False;\n"
            "state: True False\n"
            "progress: progress0:0;progress2:100;\n"
            "picture: True TImageObj\n"
            "no picture: False True\n"
            "link text: Sea\n"
            "link start: True\n"
            "printed size: True\n"
            "metafile: 300x200 True True\n"
            "too high: EExcessiveSizeError: Vertical Height exceeds 4000\n"
            "visited: 0000FF FF0000\n"
            "checked: 008000 800000\n"
            "handled: page.html click c.txt True;\n"
            "followed: b.html\n"
            "triggered: b.html\n");
  // The triggered action runs once the script's call has returned.
  QCoreApplication::processEvents();
  // The viewer stood on b.html when the script ended, so being back on page.html shows that the
  // queued action ran with the URL set before the trigger.
  EXPECT_EQ(viewer.CurrentFile(), QString::fromStdString(pages.dir + "page.html").toStdU16String());
}

}  // namespace
}  // namespace hx
