// The screen, the common dialogs, the window controls and the HTML viewer, driven by scripts offscreen.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <string>

#include "scripting/gui/dialogs.h"
#include "scripting/gui/htmlview.h"
#include "scripting/gui/screen.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/modalanswers.h"

namespace hx {
namespace {

using test::compiles;
using test::runGui;

// Setup step that runGui calls before a script runs: it ties the script's variable "screen" to the
// one shared TScreen object. A script run with it must therefore declare "screen: TScreen". A
// failed ASSERT here leaves only this function, so the script's own output check still runs
// afterwards.
void giveScreen(pse::Exec& e) {
  ASSERT_TRUE(e.SetVarToInstance("SCREEN", &scriptgui::TScreen::instance()));
}

// ---- screen

TEST(ScriptScreen, MonitorsAndSizesAreThePlatformsAndIndexesAreChecked) {
  // The expected values are read from Qt before runGui is called, so the application must already
  // exist; without one Qt has no primary screen to report.
  test::guiApp();
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const QRect g = primary->geometry();
  // The last statement uses MonitorCount itself as an index, one past the last valid one. It must
  // stay last, because the error ends the script and its text closes the output.
  const std::string out = runGui(R"(
var screen: TScreen; M: TMonitor; R: TRect;
begin
  WriteLn(IntToStr(screen.MonitorCount));
  M := screen.Monitors[0];
  R := M.BoundsRect;
  WriteLn(IntToStr(M.Width) + ' ' + IntToStr(M.Height) + ' ' + IntToStr(R.Right - R.Left) + ' ' +
    BoolToStr(M.Primary, True) + ' ' + IntToStr(screen.Width) + ' ' + IntToStr(screen.PixelsPerInch));
  WriteLn(BoolToStr(screen.MonitorFromPoint(Point(1, 1), mdNull) = M, True));
  M := screen.Monitors[screen.MonitorCount];
end.
)",
                                 giveScreen);
  // The order follows the script's second WriteLn: monitor width, height, width again from
  // BoundsRect, primary flag, screen width, dots per inch. A monitor of 800 by 600 at 96 dpi gives
  // "800 600 800 True 800 96". Qt reports the dpi as a fraction, so it is rounded to match the
  // script's integer.
  const std::string size = std::to_string(g.width()) + " " + std::to_string(g.height()) + " " +
                           std::to_string(g.width()) + " True " + std::to_string(g.width()) + " " +
                           std::to_string(static_cast<int>(std::lround(primary->logicalDotsPerInch())));
  // The screen count appears twice, as the first line and in the error text, where it is the
  // rejected index. With one screen the run starts with "1" and ends with "(1)".
  EXPECT_EQ(out, std::to_string(QGuiApplication::screens().size()) + "\n" + size +
                     "\nTrue\nerror: Exception: List index out of bounds (" +
                     std::to_string(QGuiApplication::screens().size()) + ")");
}

TEST(ScriptScreen, OneScreenObjectKeepsWhatAScriptSetForTheNext) {
  // The font is freed right after it is assigned, yet the next run still reads its size. The
  // screen must therefore keep the font's values and not the script's object.
  EXPECT_EQ(runGui("var screen: TScreen; F: TFont; begin screen.Cursor := crHourGlass; F := TFont.Create; "
                   "F.Size := 17; screen.HintFont := F; F.Free; end.",
                   giveScreen),
            "");
  // A second, separate script sees the cursor -11 (crHourGlass) and the size 17 left by the first.
  // It then puts the cursor back to the default, since the object outlives both runs and later
  // tests would otherwise start with an hourglass.
  EXPECT_EQ(runGui("var screen: TScreen; begin WriteLn(IntToStr(screen.Cursor) + ' ' + "
                   "IntToStr(screen.HintFont.Size)); screen.Cursor := crDefault; end.",
                   giveScreen),
            "-11 17\n");
  // Counts, the font list and the active control can be read. Forms and custom forms can't be
  // reached through the screen to be freed, and the width can't be assigned; such scripts must
  // already fail to compile.
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {{"I := screen.FormCount + screen.CustomFormCount;", true},
               {"I := screen.Fonts.Count;", true},
               {"if screen.ActiveControl = nil then I := 1;", true},
               {"screen.Forms[0].Free;", false},
               {"screen.CustomForms[0].Free;", false},
               {"screen.ActiveForm.Free;", false},
               {"screen.Width := 5;", false}};
  for (const auto& k : cases)
    EXPECT_EQ(compiles("screen: TScreen; I: Integer;", k.body) == "ok", k.ok) << k.body;
}

// An error in a screen handler (here when the form shows and its first control takes the focus) comes back
// where the script waits, as an error of the script.
TEST(ScriptScreen, AnErrorInAHandlerReachesTheWaitingScript) {
  // The edit is the form's only control that can take the focus, so showing the form fires the
  // handler. The timer is a way out: if the error does not end ShowModal, the form closes after
  // three seconds and the test fails instead of hanging. The finally block takes the handler off
  // the shared screen, which would otherwise still refer to a finished script.
  const std::string out = runGui(R"(
var screen: TScreen; F: TForm; E: TEdit; Late: TTimer;
procedure Changed(Sender: TObject); begin RaiseException(erCustomError, 'boom'); end;
procedure GiveUp(Sender: TObject); begin Late.Enabled := False; F.ModalResult := mrCancel; end;
begin
  F := TForm.CreateNew(nil, 0);
  E := TEdit.Create(F);
  E.Parent := F;
  Late := TTimer.Create(F);
  Late.Interval := 3000;
  Late.OnTimer := @GiveUp;
  screen.OnActiveControlChange := @Changed;
  try
    WriteLn(IntToStr(F.ShowModal));
  finally
    screen.OnActiveControlChange := nil;
  end;
end.
)",
                                 giveScreen);
  // Only the script's own message is looked for, not the whole error text. Had the timer closed
  // the form, the output would be just the number of mrCancel.
  EXPECT_NE(out.find("boom"), std::string::npos) << out;
}

// ---- dialogs

// Clicks the push button whose text (without "&") is the given one.
std::function<void(QWidget*)> clickButton(const QString& text) {
  // The text is captured by value, because the returned function is called long after clickButton
  // has returned. The "&" of a shortcut is removed from a copy, so a button "&Yes" matches "Yes"
  // and keeps its own text.
  return [text](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text().remove('&') == text) {
        b->click();
        // Leaves at once, since the click may close the dialog and the rest of the list should not
        // be touched after that.
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString();
  };
}

TEST(ScriptDialogs, MessageBoxesAnswerWithTheModalResultOfTheButton) {
  // While this object's answer is set, it is called with the dialog that waits, so a script's
  // blocking call can return without a user.
  test::ModalAnswers modal;
  modal.answer = clickButton("No");
  // 7 is the modal result of No. The script gets the result of the button and not its place in the
  // set, where No comes second.
  EXPECT_EQ(runGui("begin WriteLn(IntToStr(MessageDlg('Go on?', mtConfirmation, [mbYes, mbNo], 0))); end."),
            "7\n");
  modal.answer = clickButton("OK");
  // One answer serves both boxes, since each has an OK button. The first returns 1, the second
  // returns nothing. The final 3 shows that mbOKCancel is a plain number for scripts, not a set of
  // buttons.
  EXPECT_EQ(
      runGui("begin WriteLn(IntToStr(MessageDlgPos('Hi', mtInformation, [mbOK, mbCancel], 0, 10, 20))); "
             "ShowMessagePos('x', 5, 5); WriteLn(IntToStr(mbOKCancel)); end."),
      "1\n3\n");
  // The boxes below are only built and looked into, never run, so no answer is needed.
  modal.answer = nullptr;
  // Yes and No: Yes is the default button; with OK present, OK is.
  for (auto [buttons, want] : {std::pair{(1 << scriptgui::mbYes) | (1 << scriptgui::mbNo), "Yes"},
                               std::pair{(1 << scriptgui::mbOK) | (1 << scriptgui::mbYes), "OK"},
                               std::pair{(1 << scriptgui::mbRetry) | (1 << scriptgui::mbCancel), "Retry"}}) {
    test::guiApp();
    // Here the buttons are a bit mask, one bit per button at the position of its enum value, where
    // a script writes a set. The caller owns the form, so the unique_ptr deletes it at the end of
    // each round.
    std::unique_ptr<scriptgui::TForm> f(
        scriptgui::CreateMessageDialog(u"Sure?", scriptgui::mtConfirmation, buttons));
    // Stays empty when no button is the default, which then fails the comparison.
    QString def;
    for (QPushButton* b : f->widget().findChildren<QPushButton*>())
      if (b->isDefault())
        def = b->text().remove('&');
    EXPECT_EQ(def.toStdString(), want);
  }
  // A script that creates the dialog form itself also has to free it.
  EXPECT_EQ(runGui("var F: TForm; begin F := CreateMessageDialog('x', mtWarning, [mbYes, mbNo]); "
                   "WriteLn(IntToStr(F.ComponentCount)); F.Free; end."),
            "2\n");
}

TEST(ScriptDialogs, AnUnattendedRunAnswersEveryDialogAtOnceWithTheCautiousChoice) {
  // No answer is installed in this test: with the variable set, each dialog call has to return by
  // itself. It is set before the script starts so that the first MessageDlg already sees it.
  qputenv("HARLIX_UNATTENDED", "1");
  // Cancel (2) wins where it is offered, then No (7), and a box with OK alone gives 1. The input
  // query reports False and leaves "old" in S, and the file dialog reports False as if cancelled.
  EXPECT_EQ(runGui(R"(
var S: string; D: TOpenDialog;
begin
  WriteLn(IntToStr(MessageDlg('Go on?', mtConfirmation, [mbYes, mbNo, mbCancel], 0)));
  WriteLn(IntToStr(MessageDlg('Go on?', mtConfirmation, [mbYes, mbNo], 0)));
  WriteLn(IntToStr(MessageDlgPos('Done', mtInformation, [mbOK], 0, 5, 5)));
  S := 'old';
  WriteLn(BoolToStr(InputQuery('T', 'Name', S), True) + ' ' + S);
  D := TOpenDialog.Create(nil);
  WriteLn(BoolToStr(D.Execute, True));
  D.Free;
end.
)"),
            "2\n7\n1\nFalse old\nFalse\n");
  // The environment belongs to the whole process. Left set, later tests would get automatic
  // results instead of those of their own answers.
  qunsetenv("HARLIX_UNATTENDED");
}

// The find window is modeless: an error of its handler comes back where the script next waits.
TEST(ScriptDialogs, AnErrorInTheFindHandlerReachesTheWaitingScript) {
  test::ModalAnswers modal;
  modal.answer = clickButton("Find Next");
  // Execute does not wait for the find window, so the script goes on to ShowModal, and that call
  // has to raise the handler's error. The timer closes the form after three seconds if it does
  // not, which turns a hang into a failed check.
  const std::string out = runGui(R"(
var F: TForm; D: TFindDialog; Late: TTimer;
procedure Found(Sender: TObject); begin RaiseException(erCustomError, 'boom'); end;
procedure GiveUp(Sender: TObject); begin Late.Enabled := False; F.ModalResult := mrCancel; end;
begin
  F := TForm.CreateNew(nil, 0);
  D := TFindDialog.Create(F);
  D.OnFind := @Found;
  D.Execute;
  Late := TTimer.Create(F);
  Late.Interval := 3000;
  Late.OnTimer := @GiveUp;
  WriteLn(IntToStr(F.ShowModal));
end.
)");
  modal.answer = nullptr;
  EXPECT_NE(out.find("boom"), std::string::npos) << out;
}

// A message or a prompt that looks like markup (a cache's name, a file's text) shows as typed.
TEST(ScriptDialogs, MessagesAndPromptsThatLookLikeMarkupShowAsTyped) {
  // Holds both tags and a bare "&", so showing it as markup or escaping it would each change what
  // the user sees.
  const QString text = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  // Looks for a label whose text equals the message exactly; an escaped text would not be found. A
  // failed ASSERT leaves only this lambda, so the caller still closes the dialog and the script
  // does not hang.
  auto shownAsTyped = [&](QWidget* w) {
    QLabel* found = nullptr;
    for (QLabel* l : w->findChildren<QLabel*>())
      if (l->text() == text)
        found = l;
    ASSERT_NE(found, nullptr);
    // Qt's rule: an automatic label shows a text that looks like markup as markup.
    EXPECT_TRUE(found->textFormat() == Qt::PlainText ||
                (found->textFormat() == Qt::AutoText && !Qt::mightBeRichText(found->text())));
  };
  // Counts the dialogs that were checked. Without it the test would also pass if the answer never
  // ran.
  int seen = 0;
  test::ModalAnswers modal;
  // The check comes before the dialog is closed, while its labels still exist. The prompt is
  // rejected and the message box gets its OK, so both script calls return.
  modal.answer = [&](QWidget* w) {
    shownAsTyped(w);
    ++seen;
    if (auto* d = qobject_cast<QInputDialog*>(w))
      d->reject();
    else
      clickButton("OK")(w);
  };
  EXPECT_EQ(runGui("var S: string; begin ShowMessagePos('<b>Hrad</b> & <i>x</i>', 5, 5); "
                   "InputQuery('T', '<b>Hrad</b> & <i>x</i>', S); end."),
            "");
  modal.answer = nullptr;
  // One message box and one prompt.
  EXPECT_EQ(seen, 2);
}

TEST(ScriptDialogs, InputQueryKeepsTheValueWhenCancelled) {
  // The same script runs twice, first cancelled and then accepted, so only the answer makes the
  // difference. S starts as "old" to tell an untouched value from an emptied one.
  const char* script =
      "var S: string; begin S := 'old'; WriteLn(BoolToStr(InputQuery('T', 'Name', S), True) + "
      "' ' + S); end.";
  test::ModalAnswers modal;
  modal.answer = [](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
  EXPECT_EQ(runGui(script), "False old\n");
  // The text has to be set before accept, which ends the dialog and lets the script read the
  // value.
  modal.answer = [](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->setTextValue("new");
    d->accept();
  };
  EXPECT_EQ(runGui(script), "True new\n");
  modal.answer = nullptr;
}

TEST(ScriptDialogs, OpenDialogHandsTheChosenFilesOverInFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = QDir(dir.path()).filePath("pick.txt");
  // The file only has to exist, because the script asks for ofFileMustExist; its content does not
  // matter.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  test::ModalAnswers modal;
  modal.answer = [file](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->selectFile(file);
    // QFileDialog makes accept protected, while QDialog has it public. The cast gives access, and
    // as the function is virtual, the file dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();
  };
  // The directory is spliced into the script as a quoted string. The last two numbers are
  // FilterIndex, which counts from 1 and so names the first filter, and Shown, which proves that
  // OnShow fired exactly once.
  const std::string out = runGui(R"(
var D: TOpenDialog; Shown: Integer;
procedure DoShow(Sender: TObject); begin Inc(Shown); end;
begin
  D := TOpenDialog.Create(nil);
  D.Filter := 'Text|*.txt|All|*.*';
  D.InitialDir := ')" + dir.path().toStdString() +
                                 R"(';
  D.Options := [ofFileMustExist];
  D.OnShow := @DoShow;
  WriteLn(BoolToStr(D.Execute, True) + ' ' + IntToStr(D.Files.Count) + ' ' + D.Files[0] + ' ' +
    IntToStr(D.FilterIndex) + ' ' + IntToStr(Shown));
  D.Free;
end.
)");
  modal.answer = nullptr;
  // Qt writes paths with "/", but the script receives the platform's separators, so the expected
  // path is converted first.
  EXPECT_EQ(out, "True 1 " + QDir::toNativeSeparators(file).toStdString() + " 1 1\n");

  modal.answer = [](QWidget* w) {
    auto* d = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The three parts differ so that a swap shows. The script's colour keeps red in the lowest
    // byte, so red 11, green 22, blue 33 reads as 332211 in hexadecimal.
    d->setCurrentColor(QColor(0x11, 0x22, 0x33));
    d->accept();
  };
  EXPECT_EQ(runGui("var D: TColorDialog; begin D := TColorDialog.Create(nil); D.Execute; "
                   "WriteLn(IntToHex(D.Color, 6)); D.Free; end."),
            "332211\n");
  modal.answer = nullptr;
}

TEST(ScriptDialogs, Declarations) {
  // The set [mbOK, mbCancel] fits MessageDlg, but mbOKCancel does not, as it is an integer; it can
  // be added to other integers instead. The open dialog has no FileName for scripts: chosen names
  // come through Files, which can be read but not replaced.
  struct Case {
    const char* decls;
    const char* body;
    bool ok;
  } cases[] = {
      {"I: Integer;", "I := MessageDlg('x', mtWarning, [mbOK, mbCancel], 0);", true},
      {"I: Integer;", "I := MessageDlg('x', mtWarning, mbOKCancel, 0);", false},
      {"I: Integer;", "I := mbYesNoCancel + mbAbortRetryIgnore + MaxCustomColors;", true},
      {"D: TOpenDialog; S: string;", "S := D.FileName;", false},
      {"D: TSaveDialog; S: string;", "S := D.Files[0] + D.Filter + D.Title;", true},
      {"D: TOpenDialog;", "D.Files := nil;", false},
      {"D: TFontDialog; F: TFont;", "D.Font := F; D.MinFontSize := 8;", true},
      {"D: TReplaceDialog;", "D.FindText := 'a'; D.Options := [frDown, frMatchCase]; D.CloseDialog;", true},
      {"D: TPrintDialog;", "D.Copies := 2; D.PrintRange := prPageNums;", true},
      {"D: TCommonDialog; H: Integer;", "H := D.Handle; D.HelpContext := 3;", true},
  };
  // On a mismatch the case is compiled a second time, just to print the compiler's message.
  for (const auto& k : cases)
    EXPECT_EQ(compiles(k.decls, k.body) == "ok", k.ok) << k.body << "\n" << compiles(k.decls, k.body);
}

// ---- window controls

TEST(ScriptWinControls, PagesInOrderActivePageAndCheckedIndexes) {
  // OnShow is set after the sheet joins the control, so the switch to index 2 is the first one
  // counted and the return to page 0 the second. Hiding the middle page gives it TabIndex -1 and
  // moves Page3 to tab 1, while page indexes stay as they were. TabIndex therefore counts visible
  // tabs only: setting it to 1 selects Page3.
  const std::string out = runGui(R"(
var F: TForm; PC: TPageControl; S: TTabSheet; I: Integer; Names: string; Shown: Integer;
procedure DoShow(Sender: TObject); begin Inc(Shown); end;
begin
  F := TForm.CreateNew(nil, 0);
  PC := TPageControl.Create(F);
  PC.Parent := F;
  for I := 1 to 3 do begin
    S := TTabSheet.Create(F);
    S.Caption := 'Page' + IntToStr(I);
    S.PageControl := PC;
    S.OnShow := @DoShow;
  end;
  for I := 0 to PC.PageCount - 1 do Names := Names + PC.Pages[I].Caption + ' ';
  WriteLn(Names);
  PC.ActivePageIndex := 2;
  WriteLn(PC.ActivePage.Caption + ' ' + IntToStr(Shown));
  PC.ActivePage := PC.Pages[0];
  WriteLn(IntToStr(PC.ActivePageIndex) + ' ' + IntToStr(Shown));
  PC.Pages[1].TabVisible := False;
  WriteLn(IntToStr(PC.Pages[1].TabIndex) + ' ' + IntToStr(PC.Pages[2].TabIndex) + ' ' +
    PC.FindNextPage(PC.Pages[0], True, True).Caption);
  PC.TabIndex := 1;
  WriteLn(PC.ActivePage.Caption + ' ' + IntToStr(PC.TabIndex));
  PC.TabIndex := 5;
  WriteLn(PC.ActivePage.Caption);
  PC.Pages[2].PageIndex := 0;
  WriteLn(PC.Pages[0].Caption);
  S := PC.Pages[3];
end.
)");
  // Setting TabIndex to 5, past the last tab, changes nothing and raises no error, whereas
  // Pages[3] with three pages is an error. PageIndex := 0 moves Page3 to the front.
  EXPECT_EQ(out,
            "Page1 Page2 Page3 \nPage3 1\n0 2\n-1 1 Page3\nPage3 1\nPage3\nPage3\nerror: Exception: List "
            "index out of "
            "bounds (3)");
}

TEST(ScriptWinControls, ProgressBarTabsAndDates) {
  // The bar goes 20, 40, 45, and 99 is cut to the maximum 50. The date 45000.5 splits into day
  // 45000 and half a day. BoldDays sets bit day-1 for each day: 1 gives 1, 3 gives 4, together 5,
  // and 32 is left out because no month has it.
  EXPECT_EQ(runGui(R"(
var F: TForm; P: TProgressBar; T: TTabControl; D: TDateTimePicker; M: TMonthCalendar; Bold: LongWord;
begin
  F := TForm.CreateNew(nil, 0);
  P := TProgressBar.Create(F);
  P.Max := 50; P.Step := 20;
  P.StepIt; P.StepIt; P.StepBy(5);
  WriteLn(IntToStr(P.Position));
  P.Position := 99;
  WriteLn(IntToStr(P.Position));
  T := TTabControl.Create(F);
  T.Tabs.Add('one'); T.Tabs.Add('two');
  T.TabIndex := 1;
  WriteLn(IntToStr(T.Tabs.Count) + ' ' + T.Tabs[1] + ' ' + IntToStr(T.TabIndex));
  D := TDateTimePicker.Create(F);
  D.DateTime := 45000.5;
  WriteLn(FloatToStr(D.Date) + ' ' + FloatToStr(D.Time));
  M := TMonthCalendar.Create(F);
  M.Date := 45001;
  WriteLn(FloatToStr(M.Date));
  M.BoldDays([1, 3, 32], Bold);
  WriteLn(IntToStr(Bold));
  F.Free;
end.
)"),
            "45\n50\n2 two 1\n45000 0.5\n45001\n5\n");
}

// Steps past the maximum start again at the minimum, by how far they went past it, also when the step is near
// the limits of Integer; steps below the minimum stop there, as StepBy stops at either end.
TEST(ScriptWinControls, ProgressBarStepsStayInTheRange) {
  // The range counts both ends, so 0 to 50 has 51 positions: 40 + 20 = 60, less 51, is 9. In the
  // same way 50 + 2147483647 over 101 positions leaves 83. Over the full Integer range the sum
  // 4294967293 less 2^32 is -3, so the sum needs more than 32 bits. The lowest Integer is written
  // as -2147483647 - 1, since its positive value does not fit the type.
  EXPECT_EQ(runGui(R"(
var P: TProgressBar; S: string;
procedure Show(Step: Integer; ByDelta: Boolean);
begin
  if ByDelta then P.StepBy(Step) else begin P.Step := Step; P.StepIt; end;
  S := S + IntToStr(P.Position) + ' ';
end;
begin
  P := TProgressBar.Create(nil);
  P.Max := 50; P.Position := 40; Show(20, False);
  P.Max := 100; P.Position := 50; Show(2147483647, False);
  P.Position := 50; Show(-2147483647 - 1, False);
  P.Position := 50; Show(2147483647, True);
  P.Min := -100; P.Position := -50; Show(-2147483647 - 1, False);
  P.Position := -50; Show(-2147483647 - 1, True);
  P.Min := -2147483647 - 1; P.Max := 2147483647; P.Position := 2147483646; Show(2147483647, False);
  P.Position := 2147483646; Show(2147483647, True);
  WriteLn(S);
  P.Free;
end.
)"),
            "9 83 0 100 -100 -100 -3 2147483647 \n");
}

// A tab control whose parent form went first has no tab bar left: using it is a script error, not a read
// of the freed bar.
TEST(ScriptWinControls, TabControlOfAFreedFormIsAnError) {
  // The tab control has a parent but no owner, so freeing the form takes its window and leaves the
  // script's object. Each use gets a run of its own, because the first error ends the script.
  // Reads, writes and method calls must all give the same error.
  for (const char* use : {"T.TabIndex := 0;", "WriteLn(IntToStr(T.TabIndex));", "T.TabPosition := tpBottom;",
                          "T.ScrollTabs(1);", "WriteLn(IntToStr(T.IndexOfTabAt(1, 1)));"}) {
    EXPECT_EQ(runGui(std::string(R"(
var F: TForm; T: TTabControl;
begin
  F := TForm.CreateNew(nil, 0);
  T := TTabControl.Create(nil);
  T.Parent := F;
  T.Tabs.Add('one');
  F.Free;
  )") + use + R"(
  T.Free;
end.
)"),
              "error: Exception: Control '' has no window")
        << use;
  }
}

// A date-time within half a millisecond of midnight is that midnight, not the start of the day before; values
// past any calendar leave the control as it was.
TEST(ScriptWinControls, DateTimesRoundToTheMillisecond) {
  // 45000.999999999 lies about 0.09 milliseconds before midnight and so becomes 45001. The value
  // 1e300 is ignored without an error, which is why 45000.25, set just before it, is read back.
  EXPECT_EQ(runGui(R"(
var D: TDateTimePicker; M: TMonthCalendar;
begin
  D := TDateTimePicker.Create(nil);
  D.DateTime := 45000.999999999;
  WriteLn(FloatToStr(D.DateTime));
  D.DateTime := 45000.25;
  D.DateTime := 1e300;
  WriteLn(FloatToStr(D.DateTime));
  M := TMonthCalendar.Create(nil);
  M.Date := 45000.999999999;
  WriteLn(FloatToStr(M.Date));
  D.Free;
  M.Free;
end.
)"),
            "45001\n45000.25\n45001\n");
}

TEST(ScriptWinControls, Declarations) {
  // Guards which properties are read-only for scripts: page count, pages, a sheet's tab index, the
  // drop-down state and the display rectangle. A canvas can be used but not replaced. The two
  // colour types can be assigned to each other in both directions.
  struct Case {
    const char* decls;
    const char* body;
    bool ok;
  } cases[] = {
      {"P: TPageControl; I: Integer;", "I := P.PageCount;", true},
      {"P: TPageControl;", "P.PageCount := 1;", false},
      {"P: TPageControl; S: TTabSheet;", "P.Pages[0] := S;", false},
      {"S: TTabSheet;", "S.TabIndex := 1;", false},
      {"D: TDateTimePicker;", "D.DroppedDown := True;", false},
      {"T: TTabControl; R: TRect;", "R := T.DisplayRect;", true},
      {"T: TTabControl; R: TRect;", "T.DisplayRect := R;", false},
      {"T: TTabControl;", "T.Canvas.Free;", true},
      {"T: TTabControl; C: TCanvas;", "T.Canvas := C;", false},
      {"C: TDateTimeColors; M: TMonthCalColors;", "C := M; M := C;", true},
      {"E: ECommonCalendarError;", "E := nil;", true},
      {"T: TTabSheet;", "T.ImageIndex := 1;", false},
      // Declared events load (a declared member without a binding would stop the script from loading).
      {"T: TTabControl; E: TDrawTabEvent;", "E := T.OnDrawTab; T.OnDrawTab := E;", true},
      {"T: TTabControl; E: TTabGetImageEvent;", "E := T.OnGetImageIndex; T.OnGetImageIndex := E;", true},
      {"P: TPageControl; E: TDrawTabEvent;", "E := P.OnDrawTab; P.OnDrawTab := E;", true},
      {"P: TPageControl; E: TTabGetImageEvent;", "E := P.OnGetImageIndex; P.OnGetImageIndex := E;", true},
      {"D: TDateTimePicker; E: TNotifyEvent;", "E := D.OnClick; D.OnClick := E;", true},
  };
  for (const auto& k : cases)
    EXPECT_EQ(compiles(k.decls, k.body) == "ok", k.ok) << k.body << "\n" << compiles(k.decls, k.body);
  // A double-click handler of a picker or a calendar loads and runs.
  EXPECT_EQ(
      runGui("var F: TForm; D: TDateTimePicker; M: TMonthCalendar; "
             "procedure Dbl(Sender: TObject); begin end; "
             "begin F := TForm.CreateNew(nil, 0); D := TDateTimePicker.Create(F); D.OnDblClick := @Dbl; "
             "M := TMonthCalendar.Create(F); M.OnDblClick := @Dbl; F.Free; WriteLn('ok'); end."),
      "ok\n");
}

// ---- HTML viewer

TEST(ScriptHtmlView, FileTypeByExtension) {
  // Each digit is one file type's ordinal. Case does not matter ("a.HTML" is 0, "page.XHT" is 3).
  // A missing extension and an unlisted one such as "a.xml" both give 4. The dot in "dir.d/file"
  // belongs to the directory, so that name counts as having no extension.
  EXPECT_EQ(runGui(R"(
begin
  WriteLn(IntToStr(Ord(GetFileType('a.HTML'))) + IntToStr(Ord(GetFileType('C:\x\b.jpeg'))) +
    IntToStr(Ord(GetFileType('noext'))) + IntToStr(Ord(GetFileType('a.xml'))) +
    IntToStr(Ord(GetFileType('dir.d/file'))) + IntToStr(Ord(GetFileType('page.XHT'))) +
    IntToStr(Ord(GetFileType('r.txt'))));
  WriteLn(BoolToStr(Pos('*.htm', GetFileMask) > 0, True));
end.
)"),
            "0244431\nTrue\n");
}

TEST(ScriptHtmlView, ViewerLoadsSearchesAndFollowsNoLink) {
  test::guiApp();
  // A script can't create a viewer, so the test makes one and hands it over as V. It is declared
  // outside the run, so it outlives the script and can be examined afterwards.
  scriptgui::THtmlViewer viewer(nullptr);
  auto give = [&](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance("V", &viewer)); };
  // The page holds one named anchor, so NameList has one entry, and PositionTo finds "#top" but
  // returns False for "#none". 'HELLO' is found while case is ignored, and SelText returns the
  // page's own spelling, "hello"; with case respected the search fails.
  const std::string out = runGui(R"(
var V: THtmlViewer; Covered: string;
procedure Over(Sender: TObject; const SRC: ThtString); begin Covered := SRC; end;
begin
  V.OnHotSpotCovered := @Over;
  V.LoadFromString('<html><head><title>Tt</title></head><body><a name="top">Top</a> hello ' +
    '<a href="http://127.0.0.1:1/page">link</a></body></html>', '', HTMLType);
  WriteLn(V.DocumentTitle + ' ' + BoolToStr(V.Find('HELLO', False), True) + ' ' + V.SelText + ' ' +
    BoolToStr(V.Find('HELLO', True), True));
  WriteLn(BoolToStr(V.PositionTo('#top'), True) + ' ' + BoolToStr(V.PositionTo('#none'), True) + ' ' +
    IntToStr(V.NameList.Count) + ' ' + IntToStr(V.NumPrinterPages3));
end.
)",
                                 give);
  EXPECT_EQ(out, "Tt True hello False\nTrue False 1 1\n");
  // A click on a link opens nothing; a picture on the network is not fetched.
  QTextBrowser& b = viewer.browser();
  // The page is kept as text before the click, so that any navigation would show as a difference.
  const QString before = b.toHtml();
  // Emitting the signal does what a user's click on the link would do, without needing a window or
  // mouse position. The viewer records the target in URL but keeps showing the same page.
  Q_EMIT b.anchorClicked(QUrl("http://127.0.0.1:1/page"));
  EXPECT_EQ(b.toHtml(), before);
  EXPECT_EQ(viewer.URL, u"http://127.0.0.1:1/page");
  // Asks for the picture the way the document does while laying out a page. An empty result means
  // the browser has nothing to draw.
  EXPECT_TRUE(b.loadResource(QTextDocument::ImageResource, QUrl("http://127.0.0.1:1/x.png")).isNull());
}

TEST(ScriptHtmlView, Declarations) {
  // Scripts can't place, hide or create the viewer, nor print with it. Page counts are offered
  // only as NumPrinterPages3, without arguments, and NumPrinterPages2, which takes a Double
  // variable. The title can be read but not set.
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {{"V.Visible := True;", false},
               {"V.Align := alClient;", false},
               {"V.Parent := nil;", false},
               {"I := V.NumPrinterPages;", false},
               {"V.Print(1, 2);", false},
               {"I := V.NumPrinterPages3;", true},
               {"I := V.NumPrinterPages2(D);", true},
               {"V.LoadTextFromString('x'); V.Clear;", true},
               {"I := V.SelStart + V.SelLength + V.DefFontSize;", true},
               {"V.DocumentTitle := 'x';", false},
               {"V := THtmlViewer.Create(nil);", false}};
  // All cases share one set of declarations, so a failure comes from the statement itself and not
  // from an undeclared variable.
  for (const auto& k : cases)
    EXPECT_EQ(compiles("V: THtmlViewer; I: Integer; D: Double;", k.body) == "ok", k.ok) << k.body;
}

}  // namespace
}  // namespace hx
