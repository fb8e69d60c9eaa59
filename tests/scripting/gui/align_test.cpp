// Aligned controls, offscreen: where the platform's rules put them when their parent is resized, when a
// script sets Align, shows or hides or frees one, and while the screen holds alignment back. The expected
// rectangles are reckoned by hand from those rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "scripting/gui/controls.h"
#include "scripting/gui/screen.h"
#include "scripting/gui/scriptforms.h"
#include "tests/scripting/gui/guiscript.h"

namespace hx {
namespace {

using test::runGui;

// Routines every script below shares: a form F of 400 x 300, panels made on it, and each control's place.
const std::string kPrelude = R"(
var F: TForm; screen: TScreen;
procedure Put(C: TControl);
begin
  WriteLn(C.Name + ' ' + IntToStr(C.Left) + ' ' + IntToStr(C.Top) + ' ' + IntToStr(C.Width) + ' ' +
    IntToStr(C.Height));
end;
procedure PutAll;
var I: Integer;
begin
  for I := 0 to F.ControlCount - 1 do Put(F.Controls[I]);
end;
function Panel(const N: string; A: TAlign; W, H: Integer): TPanel;
begin
  Result := TPanel.Create(F);
  Result.Name := N;
  Result.Parent := F;
  Result.Width := W;
  Result.Height := H;
  Result.Align := A;
end;
procedure MakeForm;
begin
  F := TForm.CreateNew(nil, 0);
  F.Width := 400;
  F.Height := 300;
end;
)";

std::string runAligned(const std::string& body) {
  return runGui(
      kPrelude + "var P, Q, R, X: TPanel; B: TButton;\nbegin\n  MakeForm;\n" + body + "\n  F.Free;\nend.",
      [](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance("SCREEN", &scriptgui::TScreen::instance())); });
}

struct Rect {
  const char* name;
  int x, y, w, h;
};

std::string lines(std::initializer_list<Rect> rects) {
  std::string s;
  for (const Rect& r : rects)
    s += std::string(r.name) + ' ' + std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' +
         std::to_string(r.w) + ' ' + std::to_string(r.h) + '\n';
  return s;
}

TEST(ScriptAlign, EachSideAndTheClientFollowTheFormsSize) {
  const std::string out = runAligned(R"(
  P := Panel('T', alTop, 100, 40);
  P := Panel('B', alBottom, 100, 30);
  P := Panel('L', alLeft, 50, 100);
  P := Panel('R', alRight, 60, 100);
  P := Panel('C', alClient, 10, 10);
  B := TButton.Create(F);
  B.Name := 'N';
  B.Parent := F;
  B.SetBounds(5, 5, 75, 25);
  PutAll;
  F.Width := 500;
  F.Height := 200;
  PutAll;
  F.Width := 80;
  F.Height := 60;
  PutAll;)");
  // clang-format off
  EXPECT_EQ(out, lines({
      // 400 x 300: top and bottom across the whole width, left and right between them, the client in the middle.
      {"T", 0, 0, 400, 40}, {"B", 0, 270, 400, 30}, {"L", 0, 40, 50, 230}, {"R", 340, 40, 60, 230},
      {"C", 50, 40, 290, 230}, {"N", 5, 5, 75, 25},
      // 500 x 200
      {"T", 0, 0, 500, 40}, {"B", 0, 170, 500, 30}, {"L", 0, 40, 50, 130}, {"R", 440, 40, 60, 130},
      {"C", 50, 40, 390, 130}, {"N", 5, 5, 75, 25},
      // 80 x 60: where no room is left across, a control keeps its own size.
      {"T", 0, 0, 80, 40}, {"B", 0, 30, 80, 30}, {"L", 0, 40, 50, 130}, {"R", 20, 40, 60, 130},
      {"C", 50, 40, 390, 130}, {"N", 5, 5, 75, 25}}));
  // clang-format on
}

TEST(ScriptAlign, SettingAlignLaysOutAtOnce) {
  const std::string out = runAligned(R"(
  X := TPanel.Create(F);
  X.Name := 'X';
  X.Parent := F;
  X.SetBounds(10, 100, 185, 41);
  X.Align := alBottom;
  Put(X);
  X.Align := alLeft;
  Put(X);
  X.Align := alNone;
  F.Width := 200;
  Put(X);
  X.Free;
  P := Panel('P', alTop, 10, 41);
  Q := Panel('Q', alTop, 10, 41);
  R := TPanel.Create(F);
  R.Name := 'R';
  R.Parent := F;
  R.Top := 1000;
  R.Align := alTop;
  PutAll;
  Q.Free;
  PutAll;
  R.Height := 20;
  R.Align := alClient;
  PutAll;)");
  // clang-format off
  EXPECT_EQ(out, lines({
      {"X", 0, 259, 400, 41},
      // Turned on its side: its height becomes its width.
      {"X", 0, 0, 41, 300},
      // Back to alNone it stays where it is and no longer follows the form.
      {"X", 0, 0, 41, 300},
      // The control whose Align is set goes first among its kind unless its place puts it after the others.
      {"P", 0, 41, 200, 41}, {"Q", 0, 0, 200, 41}, {"R", 0, 82, 200, 41},
      // A freed one leaves its room to the others.
      {"P", 0, 0, 200, 41}, {"R", 0, 41, 200, 41},
      {"P", 0, 0, 200, 41}, {"R", 0, 41, 200, 259}}));
  // clang-format on
}

TEST(ScriptAlign, AHiddenControlTakesNoRoom) {
  const std::string out = runAligned(R"(
  P := TPanel.Create(F);
  P.Name := 'T';
  P.Visible := False;
  P.Parent := F;
  P.Height := 40;
  P.Align := alTop;
  Q := Panel('L', alLeft, 50, 10);
  R := Panel('C', alClient, 10, 10);
  PutAll;
  P.Visible := True;
  Q.Hide;
  PutAll;)");
  // clang-format off
  EXPECT_EQ(out, lines({
      {"T", 0, 0, 185, 40}, {"L", 0, 0, 50, 300}, {"C", 50, 0, 350, 300},
      // A control hidden keeps the place it had.
      {"T", 0, 0, 400, 40}, {"L", 0, 40, 50, 260}, {"C", 0, 40, 400, 260}}));
  // clang-format on
}

TEST(ScriptAlign, ScreenHoldsAlignmentBackAndRealignsInsideBevels) {
  const std::string out = runAligned(R"(
  P := TPanel.Create(F);
  P.Name := 'P';
  P.Parent := F;
  P.SetBounds(10, 10, 185, 41);
  Q := Panel('Q', alClient, 10, 10);
  Q.Parent := P;
  Put(Q);
  screen.DisableAlign;
  screen.DisableAlign;
  P.Align := alClient;
  Put(P);
  screen.EnableAlign;
  Put(P);
  screen.EnableAlign;
  Put(P);
  Put(Q);
  screen.EnableAlign;
  P.BevelInner := bvLowered;
  Put(Q);
  P.BevelWidth := 4;
  screen.Realign;
  Put(Q);)");
  // clang-format off
  EXPECT_EQ(out, lines({
      // Inside the panel's raised bevel of 1.
      {"Q", 1, 1, 183, 39},
      // Held back until the last EnableAlign.
      {"P", 10, 10, 185, 41}, {"P", 10, 10, 185, 41},
      {"P", 0, 0, 400, 300}, {"Q", 1, 1, 398, 298},
      // One EnableAlign too many holds nothing back later; each bevel takes its width.
      {"Q", 2, 2, 396, 296},
      {"Q", 8, 8, 384, 284}}));
  // clang-format on
}

TEST(ScriptAlign, TheUsersResizeOfAShownFormLaysItOut) {
  test::guiApp();
  using namespace scriptgui;
  TForm form(nullptr);
  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->SetHeight(30);
  top->SetAlign(alTop);
  auto* client = new TPanel(&form);
  client->SetParent(&form);
  client->SetAlign(alClient);
  auto* inner = new TPanel(&form);
  inner->SetParent(client);
  inner->SetWidth(20);
  inner->SetAlign(alRight);
  form.Show();
  form.widget().resize(250, 130);
  for (int i = 0; i < 20 && form.widget().size() != QSize(250, 130); ++i)
    QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(top->widget().geometry(), QRect(0, 0, 250, 30));
  EXPECT_EQ(client->widget().geometry(), QRect(0, 30, 250, 100));
  // The client panel's own aligned child follows it, inside its bevel.
  EXPECT_EQ(inner->widget().geometry(), QRect(229, 1, 20, 98));
  form.Hide();
}

}  // namespace
}  // namespace hx
