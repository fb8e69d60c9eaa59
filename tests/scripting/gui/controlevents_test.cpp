// Controls as scripts draw on and style them, checked on the widgets Qt paints; and events whose handlers
// answer through var parameters, fired as the user's actions fire them.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "scripting/gui/controls.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using namespace scriptgui;
using test::runGui;

// Renders the widget with grab(), which runs its paint code even when it is not on a screen, and
// drops the alpha byte so that the result compares with a plain 0xRRGGBB number. x and y must lie
// inside the widget, since QImage defines no colour beyond its edges.
QRgb pixel(QWidget& w, int x, int y) {
  return w.grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// Hands the C++ object to the script as variable name.
template <class T>
std::function<void(pse::Exec&)> give(const char* name, T* obj) {
  // The closure keeps both raw pointers, so the name and the object must live until it has been
  // called. A failed ASSERT returns from this lambda alone; its caller goes on.
  return [name, obj](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance(name, obj)); };
}

// The script sets font and colours and reads the font back through a second TFont filled by
// Assign. The test then looks at the QWidget itself, because a property that stored its value
// without passing it on would still give the right output.
TEST(ScriptControlGraphics, FontAndColourShowOnTheWidgetAndReadBack) {
  // Qt aborts when a QWidget is made before the application object exists, so this call precedes
  // every control.
  test::guiApp();
  TLabel label(nullptr);
  const std::string out = runGui(R"(
var L: TLabel; F: TFont;
begin
  L.Font.Name := 'Courier New';
  L.Font.Size := 14;
  L.Font.Style := [fsBold, fsItalic];
  L.Font.Color := clRed;
  L.Color := clYellow;
  F := TFont.Create;
  F.Assign(L.Font);
  WriteLn(F.Name + ' ' + IntToStr(F.Size) + ' ' + BoolToStr(fsBold in L.Font.Style, True) + ' ' +
    IntToStr(L.Font.Color) + ' ' + IntToStr(L.Color) + ' ' + BoolToStr(L.ParentFont, True));
  F.Free;
end.
)",
                                 give("L", &label));
  // Script colours hold red in the lowest byte: clRed is 0x0000FF = 255, and clYellow, red plus
  // green, is 0x00FFFF = 65535. ParentFont reads False once the label's font has been changed.
  EXPECT_EQ(out, "Courier New 14 True 255 65535 False\n");
  const QWidget& w = label.widget();
  EXPECT_EQ(w.font().family(), "Courier New");
  EXPECT_TRUE(w.font().bold());
  EXPECT_TRUE(w.font().italic());
  // 14 * 96 / 72 = 18.67, rounded to 19.
  EXPECT_EQ(w.font().pixelSize(), 19);  // 14 points at 96 pixels per inch
  EXPECT_EQ(w.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(Qt::yellow));
}

TEST(ScriptControlGraphics, ShapeAndImageDrawWhatTheScriptSays) {
  test::guiApp();
  // Locals are destroyed in reverse order, so the controls go before the form they were given.
  // Declaring the form after them would turn that round.
  TForm form(nullptr);
  TShape shape(&form);
  TImage image(&form);
  shape.SetParent(&form);
  image.SetParent(&form);
  const std::string out = runGui(R"(
var S: TShape; I: TImage;
begin
  S.SetBounds(0, 0, 20, 20);
  S.Brush.Color := clRed;
  S.Pen.Color := clBlue;
  I.SetBounds(60, 0, 30, 30);
  I.Canvas.Pixels[1, 1] := clRed;
  WriteLn(IntToStr(I.Picture.Width) + 'x' + IntToStr(I.Picture.Height) + ' ' + IntToStr(I.Canvas.Pixels[1, 1]));
end.
)",
                                 [&](pse::Exec& e) {
                                   give("S", &shape)(e);
                                   give("I", &image)(e);
                                 });
  // The picture has the control's 30 by 30 size although the script loaded none: drawing on the
  // canvas is enough. The same red is 255 here and 0xFF0000 in the pixel checks below, where QRgb
  // keeps red above green and blue.
  EXPECT_EQ(out, "30x30 255\n");
  // The shape by the canvas's rules: the pen's frame on 0..19, the brush inside.
  EXPECT_EQ(pixel(shape.widget(), 0, 0), 0x0000FFu);
  EXPECT_EQ(pixel(shape.widget(), 19, 19), 0x0000FFu);
  EXPECT_EQ(pixel(shape.widget(), 10, 10), 0xFF0000u);
  EXPECT_EQ(pixel(image.widget(), 1, 1), 0xFF0000u);
  // The script drew on (1, 1) alone; a pixel it left untouched shows white.
  EXPECT_EQ(pixel(image.widget(), 2, 2), 0xFFFFFFu);
}

// ShowModal runs the event loop in which both timers fire. The 50 ms shot grabs the widgets while
// the form is up, and the script's own 200 ms timer then sets ModalResult, which lets ShowModal
// return and the script print whether PaintBox ran.
TEST(ScriptControlGraphics, PaintHandlersRunWhenTheWidgetsArePainted) {
  test::guiApp();
  TForm form(nullptr);
  TPaintBox box(&form);
  box.SetParent(&form);
  form.SetBounds(0, 0, 200, 200);
  box.SetBounds(30, 0, 20, 20);
  // The timer's lambda writes these by reference, so they must outlive runGui. Their zero start is
  // black, which makes the lime and blue checks fail if the shot did not fire.
  QRgb boxInside = 0, boxOutside = 0, formPixel = 0;
  const std::string out = runGui(R"(
var F: TForm; P: TPaintBox; T: TTimer; Painted: Integer;
procedure PaintBox(Sender: TObject);
begin
  Painted := Painted + 1;
  with TPaintBox(Sender).Canvas do begin Brush.Color := clLime; FillRect(Rect(0, 0, 10, 10)); end;
end;
procedure PaintForm(Sender: TObject); begin F.Canvas.Pixels[150, 150] := clBlue; end;
procedure Tick(Sender: TObject); begin T.Enabled := False; F.ModalResult := mrOk; end;
begin
  P.OnPaint := @PaintBox;
  F.OnPaint := @PaintForm;
  T := TTimer.Create(F);
  T.Interval := 200;
  T.OnTimer := @Tick;
  F.ShowModal;
  WriteLn(BoolToStr(Painted > 0, True));
end.
)",
                                 [&](pse::Exec& e) {
                                   give("F", &form)(e);
                                   give("P", &box)(e);
                                   // Started before the script's timer and with a shorter delay,
                                   // so the pixels are taken before the form closes. Each pixel()
                                   // call paints its widget afresh and so runs the handlers.
                                   QTimer::singleShot(50, [&] {
                                     boxInside = pixel(box.widget(), 5, 5);
                                     boxOutside = pixel(box.widget(), 15, 15);
                                     formPixel = pixel(form.widget(), 150, 150);
                                   });
                                 });
  EXPECT_EQ(out, "True\n");
  EXPECT_EQ(boxInside, 0x00FF00u);
  // The handler fills a 10 by 10 corner of the 20 by 20 box, so (5, 5) is lime while (15, 15)
  // keeps the background.
  EXPECT_NE(boxOutside, 0x00FF00u);
  EXPECT_EQ(formPixel, 0x0000FFu);
}

// Captions and hints are the script's plain text (often a cache's name): one that looks like markup shows as
// typed, and reads back as set.
TEST(ScriptControlGraphics, CaptionsAndHintsThatLookLikeMarkupShowAsTyped) {
  test::guiApp();
  TLabel label(nullptr);
  TPanel panel(nullptr);
  const std::string out = runGui(R"(
var L: TLabel; P: TPanel;
begin
  L.Caption := '<b>Hrad</b> & <i>x</i>';
  P.Caption := '<b>Hrad</b> & <i>x</i>';
  L.Hint := '<b>tip</b> & <i>x</i>';
  WriteLn(L.Caption + '|' + P.Caption + '|' + L.Hint);
end.
)",
                                 [&](pse::Exec& e) {
                                   give("L", &label)(e);
                                   give("P", &panel)(e);
                                 });
  EXPECT_EQ(out, "<b>Hrad</b> & <i>x</i>|<b>Hrad</b> & <i>x</i>|<b>tip</b> & <i>x</i>\n");
  const QString caption = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  // Both controls must be backed by a QLabel, since the width check needs its font and size hint.
  // A failed cast ends the test before the pointer is used.
  for (QWidget* w : {&label.widget(), &panel.widget()}) {
    auto* l = qobject_cast<QLabel*>(w);
    ASSERT_NE(l, nullptr);
    // As markup only "Hrad & x" would show, far narrower than the text.
    EXPECT_GE(l->sizeHint().width(), QFontMetrics(l->font()).horizontalAdvance(caption))
        << l->text().toStdString();
  }
  const QString tip = label.widget().toolTip();
  // Qt shows a tool tip as markup when mightBeRichText says so. The tip may therefore be stored
  // escaped, as HTML; turning it back into plain text gives what the user sees, and either way
  // that must be the script's string.
  EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip,
            QStringLiteral("<b>tip</b> & <i>x</i>"));
}

// Runs in two halves. Before ShowModal the script triggers the month and file name handlers itself
// and prints the first line; then it clears Log and wires the rest. During ShowModal the zero
// timer plays the user's actions, and the answers in the var parameters show up in the page index,
// the returned flags, the picker's date and the calendar's formats.
TEST(ScriptControlEvents, VarParametersOfHandlersComeBack) {
  test::guiApp();
  test::TempEnv env;
  // The path is pasted into a quoted literal of the script, so it must not contain an apostrophe.
  const std::string other = (env.root() / "other.htm").string();
  // The temporary stream closes at the end of this statement, so the page is complete on disk
  // before the viewer loads it.
  std::ofstream(other) << "<html><head><title>Other</title></head><body>x</body></html>";
  TForm form(nullptr);
  TPageControl pages(&form);
  TTabSheet one(&form), two(&form);
  TMonthCalendar cal(&form);
  TDateTimePicker picker(&form);
  THtmlViewer viewer(&form);
  // The order of these two calls gives the pages their indexes: one is 0, two is 1.
  one.SetPageControl(&pages);
  two.SetPageControl(&pages);
  for (TControl* c : std::initializer_list<TControl*>{&pages, &cal, &picker, &viewer})
    c->SetParent(&form);
  form.SetBounds(0, 0, 400, 400);
  viewer.SetBounds(0, 200, 200, 150);
  std::vector<int> pageAfterClick;
  // Both flags start as the opposite of what is expected, so the checks fail if the clicks were
  // not played.
  bool handled = false, notHandled = true;
  const std::string out =
      runGui(R"(
var F: TForm; P: TPageControl; C: TMonthCalendar; D: TDateTimePicker; V: THtmlViewer; Log: string;
    Tries: Integer; B: TBitmap; S: TMemoryStream;
procedure Changing(Sender: TObject; var AllowChange: Boolean);
begin
  Log := Log + 'changing' + IntToStr(P.ActivePageIndex) + ';';
  AllowChange := Tries > 0;
  Tries := Tries + 1;
end;
procedure Changed(Sender: TObject); begin Log := Log + 'changed' + IntToStr(P.ActivePageIndex) + ';'; end;
procedure MonthInfo(Sender: TObject; Month: LongWord; var MonthBoldInfo: LongWord);
begin
  Log := Log + 'month' + IntToStr(Month) + ';';
  C.BoldDays([2, 3], MonthBoldInfo);
end;
procedure Typed(Sender: TObject; const UserString: string; var DateAndTime: TDateTime; var AllowChange: Boolean);
begin
  DateAndTime := EncodeDate(2001, 2, 3);
end;
procedure Expand(Sender: TObject; var Filename: ThtString); begin Filename := ')" +
                 other + R"('; end;
procedure Link(Sender: TObject; const SRC: ThtString; var Handled: Boolean);
begin
  Log := Log + 'link' + SRC + ';';
  Handled := SRC = '#mine';
end;
procedure Img(Sender, Obj: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  Log := Log + Format('image %d %d %d %s;', [Ord(Button), X, Y, BoolToStr(ssShift in Shift, True)]);
end;
begin
  C.OnGetMonthInfo := @MonthInfo;
  C.Date := EncodeDate(2020, 5, 17);
  V.OnFilenameExpanded := @Expand;
  V.LoadFromFile('missing.htm', HTMLType);
  WriteLn(Log + V.DocumentTitle);
  Log := '';
  P.OnChanging := @Changing;
  P.OnChange := @Changed;
  D.ParseInput := True;
  D.OnUserInput := @Typed;
  V.OnHotSpotClick := @Link;
  V.OnImageClick := @Img;
  B := TBitmap.Create;
  B.Width := 20;
  B.Height := 20;
  S := TMemoryStream.Create;
  B.SaveToStream(S);
  S.Position := 0;
  V.LoadFromString('<img src="pic">', '', HTMLType);
  V.InsertImage('pic', S);
  S.Free;
  B.Free;
  F.ShowModal;
  WriteLn(Log);
  WriteLn(FormatDateTime('yyyy-mm-dd', D.Date));
end.
)",
             [&](pse::Exec& e) {
               give("F", &form)(e);
               give("P", &pages)(e);
               give("C", &cal)(e);
               give("D", &picker)(e);
               give("V", &viewer)(e);
               // The user's actions while the form shows.
               QTimer::singleShot(0, [&] {
                 auto& tabs = static_cast<QTabWidget&>(pages.widget());
                 // On the first try Tries is 0, AllowChange comes back False and the page stays 0.
                 // On the second Tries is 1, the change is let through and OnChange logs page 1.
                 // Going back after the refusal must not fire the handlers again, hence exactly
                 // two "changing0;".
                 for (int k = 0; k < 2; ++k) {
                   tabs.setCurrentIndex(1);
                   pageAfterClick.push_back(pages.ActivePageIndex());
                 }
                 // The result is the handler's Handled: True for '#mine', False for the other
                 // link. Both are logged.
                 handled = viewer.hotSpotClicked(u"#mine");
                 notHandled = viewer.hotSpotClicked(u"#other");
                 // Emits the signal Qt sends when editing ends. The typed text does not matter
                 // here, as the handler replaces DateAndTime with 2001-02-03.
                 Q_EMIT static_cast<QDateTimeEdit&>(picker.widget()).editingFinished();
                 QTextBrowser& b = viewer.browser();
                 // The document holds just the image, which counts as one character: position 0 is
                 // its left edge and position 1 lies behind it.
                 QTextCursor c(b.document());
                 const QRect left = b.cursorRect(c);
                 c.setPosition(1);
                 // Aims at (5, 5) inside the 20 by 20 image. X is counted from its left edge; Y is
                 // counted up from the line's bottom row, the image's row 19, so 19 - 14 = 5.
                 const QPointF at(left.left() + 5, b.cursorRect(c).bottom() - 14);
                 QMouseEvent press(QEvent::MouseButtonPress, at, b.viewport()->mapToGlobal(at),
                                   Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
                 QApplication::sendEvent(b.viewport(), &press);
                 // Must come last: it ends ShowModal. The events above are delivered
                 // synchronously, so Log is complete by then.
                 form.SetModalResult(1);
               });
             });
  // "month5;" comes from setting C.Date to May after the handler was attached, and "Other" is the
  // title of the file that Expand put in place of missing.htm.
  EXPECT_EQ(out,
            "month5;Other\n"
            "changing0;changing0;changed1;link#mine;link#other;image 0 5 5 True;\n"
            "2001-02-03\n");
  EXPECT_EQ(pageAfterClick, (std::vector<int>{0, 1}));
  EXPECT_TRUE(handled);
  EXPECT_FALSE(notHandled);
  auto& qcal = static_cast<QCalendarWidget&>(cal.widget());
  // BoldDays marked days 2 and 3 in MonthBoldInfo, so 2 May is bold and 4 May is not.
  EXPECT_EQ(qcal.dateTextFormat(QDate(2020, 5, 2)).fontWeight(), QFont::Bold);
  EXPECT_EQ(qcal.dateTextFormat(QDate(2020, 5, 4)).fontWeight(), QFont::Normal);
}

// Events are sent straight to the widgets from within the modal loop, so neither focus nor a real
// pointer is needed. Mouse data is checked through the log, and key handling through both the log
// and the text left in the edit.
TEST(ScriptControlEvents, MouseAndKeysReachTheHandlersAndAKeySetToZeroIsTaken) {
  test::guiApp();
  TForm form(nullptr);
  TPanel panel(&form);
  TEdit edit(&form);
  panel.SetParent(&form);
  edit.SetParent(&form);
  const std::string out =
      runGui(R"(
var F: TForm; P: TPanel; E: TEdit; Log: string;
procedure Down(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  Log := Log + Format('down %d %d %d %s;', [Ord(Button), X, Y, BoolToStr(ssCtrl in Shift, True)]);
end;
procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);
begin
  Log := Log + 'key' + IntToStr(Key) + ';';
  if Key = 88 then Key := 0;
end;
procedure KeyPress(Sender: TObject; var Key: Char);
begin
  if Key = 'b' then Key := #0;
end;
begin
  P.OnMouseDown := @Down;
  E.OnKeyDown := @KeyDown;
  E.OnKeyPress := @KeyPress;
  F.ShowModal;
  WriteLn(Log + E.Text);
end.
)",
             [&](pse::Exec& e) {
               give("F", &form)(e);
               give("P", &panel)(e);
               give("E", &edit)(e);
               QTimer::singleShot(0, [&] {
                 // The right button arrives as Ord 1, the point as 7 and 9, and the Control
                 // modifier as ssCtrl in Shift.
                 QMouseEvent press(QEvent::MouseButtonPress, QPointF(7, 9), QPointF(7, 9), Qt::RightButton,
                                   Qt::RightButton, Qt::ControlModifier);
                 QApplication::sendEvent(&panel.widget(), &press);
                 // OnKeyDown logs all three keys as 65, 66 and 88. Only "a" passes both handlers
                 // unchanged, so it alone ends up in the edit's text.
                 for (auto [key, text] :
                      {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_B, "b"}, std::pair{Qt::Key_X, "x"}}) {
                   QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier, text);
                   QApplication::sendEvent(&edit.widget(), &k);
                 }
                 form.SetModalResult(1);
               });
             });
  // b is taken by OnKeyPress, x by OnKeyDown.
  EXPECT_EQ(out, "down 1 7 9 True;key65;key66;key88;a\n");
}

// A click on the date-time picker's field is OnClick, a double click OnDblClick (its second release no
// click); a press released outside the picker is no click.
TEST(ScriptControlEvents, ClicksOnADateTimePickerReachItsHandlers) {
  test::guiApp();
  TForm form(nullptr);
  TDateTimePicker picker(&form);
  picker.SetParent(&form);
  const std::string out =
      runGui(R"(
var F: TForm; D: TDateTimePicker; Log: string;
procedure Click(Sender: TObject); begin Log := Log + 'click;'; end;
procedure Dbl(Sender: TObject); begin Log := Log + 'dbl;'; end;
begin
  D.OnClick := @Click;
  D.OnDblClick := @Dbl;
  F.ShowModal;
  WriteLn(Log);
end.
)",
             [&](pse::Exec& e) {
               give("F", &form)(e);
               give("D", &picker)(e);
               QTimer::singleShot(0, [&] {
                 // A user's mouse hits the line edit inside the picker, not the picker's own
                 // widget, so the events go to that child.
                 auto* field = picker.widget().findChild<QLineEdit*>();
                 // Set before the ASSERT, which would leave the lambda early and keep ShowModal
                 // waiting for a result. The loop cannot end until this lambda returns, so the
                 // events below still reach the handlers.
                 form.SetModalResult(1);
                 ASSERT_NE(field, nullptr);
                 auto mouse = [&](QEvent::Type type, QPointF at) {
                   // A release reports no button as held, since buttons() describes the state
                   // after the event; the other types report the left one.
                   QMouseEvent ev(type, at, field->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                  Qt::NoModifier);
                   QApplication::sendEvent(field, &ev);
                 };
                 const QPointF in(5, 5), away(-20, -20);
                 // First a single click, then Qt's four events of a double click, whose opening
                 // press and release already count as a click, and last a press dragged off the
                 // field. That gives click, click, dbl and nothing more.
                 for (auto [type, at] : {std::pair{QEvent::MouseButtonPress, in},
                                         {QEvent::MouseButtonRelease, in},
                                         {QEvent::MouseButtonPress, in},
                                         {QEvent::MouseButtonRelease, in},
                                         {QEvent::MouseButtonDblClick, in},
                                         {QEvent::MouseButtonRelease, in},
                                         {QEvent::MouseButtonPress, in},
                                         {QEvent::MouseButtonRelease, away}})
                   mouse(type, at);
               });
             });
  EXPECT_EQ(out, "click;click;dbl;\n");
}

}  // namespace
}  // namespace hx
