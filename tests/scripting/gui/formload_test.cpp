// Forms from form files: the controls built from the component tree, and a script that names a form file as
// a unit gets the form and its named controls as variables, with the handlers the file names bound.

#include "scripting/gui/formload.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "scripting/gui/controls.h"
#include "scripting/gui/menus.h"
#include "scripting/host/geoscript.h"
#include "tests/support/doubles.h"
#include "tests/support/mofile.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace scriptgui;

// The process has one QApplication, built on the first call and returned again later, because Qt
// allows a single instance and widgets need it to exist. The argument count and array are static,
// since QApplication keeps referring to them while it lives.
QApplication& formApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

std::string fixture(const std::string& name) {
  return test::ReadFileBytes(test::SourceDir() / "tests/scripting/gui/fixtures" / name);
}

// LoadFormFile returns the form's name and only collects the handlers as names. Nothing is bound
// here, so no script is needed to check what was read.
TEST(FormLoad, ControlsPropertiesParentsAndHandlersFromTheFile) {
  formApp();
  TForm form(nullptr);
  std::vector<FormHandler> handlers;
  EXPECT_EQ(LoadFormFile(form, forms::ReadFormFile(fixture("Dlg.hfm")), handlers), "Dlg");
  EXPECT_EQ(form.Caption(), u"Pick one");
  EXPECT_EQ(form.ClientWidth(), 320);
  EXPECT_EQ(form.ClientHeight(), 180);
  ASSERT_EQ(form.ComponentCount(), 6);
  const char16_t* const names[] = {u"Surface", u"Box", u"Choice", u"Notes", u"Button1", u"Tick"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(form.Components(i)->Name(), names[i]);
  auto* box = dynamic_cast<TGroupBox*>(form.FindComponent(u"Box"));
  auto* choice = dynamic_cast<TComboBox*>(form.FindComponent(u"Choice"));
  auto* notes = dynamic_cast<TMemo*>(form.FindComponent(u"Notes"));
  auto* button = dynamic_cast<TButton*>(form.FindComponent(u"Button1"));
  auto* tick = dynamic_cast<TTimer*>(form.FindComponent(u"Tick"));
  ASSERT_TRUE(box && choice && notes && button && tick);
  EXPECT_EQ(box->Caption(), u"Choices");
  EXPECT_EQ(choice->Parent(), box);
  EXPECT_EQ(box->Parent(), &form);
  EXPECT_EQ(choice->Style(), 2);
  EXPECT_EQ(choice->Text(), u"green");
  EXPECT_EQ(notes->Lines()->GetCommaText(), u"first,second");
  EXPECT_EQ(button->ModalResult, 1);
  EXPECT_EQ(button->Left(), 230);
  EXPECT_EQ(tick->Interval(), 20);
  // Entries 0 and 2 are read next, so the size must hold first. The event name arrives in upper
  // case, while component and routine keep their mixed spelling.
  ASSERT_EQ(handlers.size(), 3u);
  EXPECT_EQ(handlers[0].component, u"Notes");
  EXPECT_EQ(handlers[0].event, "ONCHANGE");
  EXPECT_EQ(handlers[0].routine, "NotesChange");
  EXPECT_EQ(handlers[2].routine, "TickTimer");
}

// C is listed first but takes what the bars leave. T1 and T2 both claim Top 0, so file order
// decides: T1 gets rows 0 to 40, T2 starts at 41 and ends before 66. S takes the last 20 of 200
// rows, from 180, and C the remaining 200 - 66 - 20 = 114. The widths come from the form's 300, as
// no panel states one.
TEST(FormLoad, AlignedControlsAreLaidOutByTheirPlacesOnceReadAndFollowTheForm) {
  formApp();
  TForm form(nullptr);
  // Two top bars at one place stand in the order the file lists them, whatever order Align was read in.
  BuildForm(form,
            forms::ParseFormText("object F: TForm\n ClientWidth = 300\n ClientHeight = 200\n"
                                 " object C: TPanel\n  Align = alClient\n end\n"
                                 " object S: TPanel\n  Top = 180\n  Height = 20\n  Align = alBottom\n end\n"
                                 " object T1: TPanel\n  Top = 0\n  Height = 41\n  Align = alTop\n end\n"
                                 " object T2: TPanel\n  Top = 0\n  Height = 25\n  Align = alTop\n end\n"
                                 "end\n"));
  auto rect = [&](const char16_t* name) {
    auto* c = dynamic_cast<TControl*>(form.FindComponent(name));
    return c ? QRect(c->Left(), c->Top(), c->Width(), c->Height()) : QRect();
  };
  EXPECT_EQ(rect(u"T1"), QRect(0, 0, 300, 41));
  EXPECT_EQ(rect(u"T2"), QRect(0, 41, 300, 25));
  EXPECT_EQ(rect(u"S"), QRect(0, 180, 300, 20));
  EXPECT_EQ(rect(u"C"), QRect(0, 66, 300, 114));
  // Growing the client area by 60 lays the panels out again without a new build: S moves from 180
  // to 240 and C grows from 114 to 174, still starting at 66 below the top bars.
  form.SetClientHeight(260);
  EXPECT_EQ(rect(u"S"), QRect(0, 240, 300, 20));
  EXPECT_EQ(rect(u"C"), QRect(0, 66, 300, 174));
}

// Menu = Main stands before the object Main, so the name can be resolved only once the menu
// exists. No handler list is passed, and the OnClick line does not make the build fail.
TEST(FormLoad, MenusNestAndTheFormNamesItsMainMenu) {
  formApp();
  TForm form(nullptr);
  BuildForm(form,
            forms::ParseFormText("object F: TForm\n Menu = Main\n object Main: TMainMenu\n"
                                 "  object FileItem: TMenuItem\n   Caption = '&File'\n"
                                 "   object QuitItem: TMenuItem\n    Caption = 'Quit'\n    ShortCut = 16465\n"
                                 "    OnClick = QuitClick\n   end\n  end\n end\nend\n"));
  auto* menu = dynamic_cast<TMainMenu*>(form.FindComponent(u"Main"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(form.Menu(), menu);
  ASSERT_EQ(menu->Items()->Count(), 1);
  TMenuItem* file = menu->Items()->Items(0);
  ASSERT_EQ(file->Count(), 1);
  EXPECT_EQ(file->Items(0)->Caption(), u"Quit");
  EXPECT_EQ(file->Items(0)->ShortCut(), 16465);
}

TEST(FormLoad, AControlsPopupMenuIsTheMenuOfThatNameWhereverItStands) {
  formApp();
  TForm form(nullptr);
  // The menu comes after the control that names it.
  BuildForm(form, forms::ParseFormText("object F: TForm\n object P: TPanel\n  PopupMenu = Pop\n end\n"
                                       " object Pop: TPopupMenu\n  AutoPopup = False\n end\nend\n"));
  auto* panel = dynamic_cast<TPanel*>(form.FindComponent(u"P"));
  auto* pop = dynamic_cast<TPopupMenu*>(form.FindComponent(u"Pop"));
  ASSERT_TRUE(panel && pop);
  EXPECT_EQ(panel->PopupMenu(), pop);
  EXPECT_FALSE(pop->AutoPopup);

  // There are two ways to name a wrong menu: Nope does not exist at all, and Q exists but is a
  // panel. Both must raise the same error rather than leave the property empty.
  for (const char* text :
       {"object F: TForm\n object P: TPanel\n  PopupMenu = Nope\n end\nend\n",
        "object F: TForm\n object P: TPanel\n  PopupMenu = Q\n end\n object Q: TPanel\n end\nend\n"}) {
    TForm other(nullptr);
    try {
      BuildForm(other, forms::ParseFormText(text));
      ADD_FAILURE() << "no error: " << text;
    } catch (const forms::FormTextError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Invalid property value: PopupMenu ")) << e.what();
    }
  }
}

TEST(FormLoad, AClassNoFormMayNameFailsWithTheReadersMessage) {
  formApp();
  TForm form(nullptr);
  try {
    BuildForm(form, forms::ParseFormText("object F: TForm\n object X: TWebBrowser\n end\nend\n"));
    FAIL() << "no error";
  } catch (const forms::FormTextError& e) {
    EXPECT_STREQ(e.what(), "Class TWebBrowser not found");
  }
}

// A script in a folder of its own, compiled and run by the script host.
class ScriptFormTest : public ::testing::Test {
 protected:
  // The application must exist before forms are made. The data directory and the working directory
  // are saved before DataDir is pointed at the temporary tree, so that TearDown can put them back
  // for the tests that follow.
  void SetUp() override {
    formApp();
    RegisterScriptGuiModules();
    savedDataDir_ = DataDir();
    savedCwd_ = fs::current_path();
    dir_ = env_.root() / "scripts";
    fs::create_directories(dir_);
    DataDir() = env_.root().string();
  }
  // The working directory is restored too, so a run that moves it leaves no trace. This happens
  // before the members, env_ among them, are destroyed.
  void TearDown() override {
    DataDir() = savedDataDir_;
    fs::current_path(savedCwd_);
  }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is closed at the end of this statement and ready for
    // the compiler. Binary mode keeps CRLF and LF as written.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Compiles the script (main.pas) and runs its function Run; "compile: " and the error when it does not
  // compile.
  std::string run(TGeoScript& s, const std::string& file = "main.pas") {
    // Each step runs only after the one before it succeeded, and the prefix shows where a script
    // stopped. The caller owns the script object and can look at its state afterwards.
    if (!s.Compile((dir_ / file).string()))
      return "compile: " + s.LastError;
    if (!s.PrepareRun())
      return "load: " + s.LastError;
    return s.RunFunction("Run");
  }

  test::TempEnv env_;
  TConfigRec cfg_;
  // This holds the address of cfg_, so it must be declared after it: members are destroyed in
  // reverse, and the scope ends while cfg_ still exists.
  ScopedConfigRec cfgScope_{&cfg_};
  fs::path dir_;
  std::string savedDataDir_;
  fs::path savedCwd_;
};

// ShowModal blocks in its own event loop, so the form's timer does the work: it switches itself
// off, adds a line to the memo and clicks the button, whose modal result of 1 ends the dialog.
TEST_F(ScriptFormTest, AFormFileNamedAsAUnitGivesItsVariablesAndBindsItsHandlers) {
  write("Dlg.hfm", fixture("Dlg.hfm"));
  write("main.pas", R"(uses Dlg;
var Changed, Clicked: Integer;
procedure NotesChange(Sender: TObject); begin Changed := Changed + 1; end;
procedure Button1Click(Sender: TObject); begin Clicked := Clicked + 1; end;
procedure TickTimer(Sender: TObject);
begin
  Dlg_Tick.Enabled := False;
  Dlg_Notes.Lines.Add('third');
  Dlg_Button1.Click;
end;
function Run: string;
begin
  Result := IntToStr(Dlg.ShowModal) + ' ' + Dlg.Caption + ' ' + Dlg_Choice.Text + ' ' +
    IntToStr(Dlg_Notes.Lines.Count) + ' ' + IntToStr(Changed) + IntToStr(Clicked) + ' ' +
    BoolToStr(Dlg_Surface = nil, True) + ' ' + TControl(Dlg_Choice.Parent).Name + ' ' + BoolToStr(Dlg.Tag <> 0, True);
end;
begin
end.
)");
  TGeoScript s;
  // The leading 1 is the result of ShowModal, 3 counts the two lines from the file plus 'third',
  // and 11 is Changed and Clicked side by side, one call each. Dlg_Surface compiles as a variable
  // but is nil at run time.
  EXPECT_EQ(run(s), "1 Pick one green 3 11 True Box True");
  ASSERT_EQ(s.FormList.size(), 1u);
  EXPECT_EQ(s.FormList[0].name, "Dlg");
}

// RetranslateComponent puts a component's and its components' captions and hints through the script's own
// catalogue of the domain named.
TEST_F(ScriptFormTest, RetranslateComponentTranslatesThroughTheDomainNamed) {
  // The catalogue path follows gettext's layout: the bound directory, the language, LC_MESSAGES,
  // then the domain as the file name.
  fs::create_directories(dir_ / "loc" / "de" / "LC_MESSAGES");
  std::ofstream(dir_ / "loc" / "de" / "LC_MESSAGES" / "plug.mo", std::ios::binary)
      << test::makeMo({{"Hello", "Hallo"}, {"Press", "Druecken"}, {"Tip", "Hinweis"}}, false);
  write("main.pas",
        "function Run: string;\n"
        "var f: TForm; b: TButton;\n"
        "begin\n"
        "  bindtextdomain('plug', '" +
            (dir_ / "loc").string() +
            "');\n"
            "  UseLanguage('de');\n"
            "  f := TForm.Create(nil); f.Caption := 'Hello';\n"
            "  b := TButton.Create(f); b.Parent := f; b.Caption := 'Press'; b.Hint := 'Tip';\n"
            "  RetranslateComponent(f, 'plug');\n"
            "  Result := f.Caption + ' ' + b.Caption + ' ' + b.Hint + ' ' + _('Hello');\n"
            "  f.Free;\n"
            "end;\n"
            "begin\nend.\n");
  TGeoScript s;
  // The last word stays Hello: _ does not search plug just because that domain was bound, while
  // RetranslateComponent was told to use it.
  EXPECT_EQ(run(s), "Hallo Druecken Hinweis Hello");
}

TEST_F(ScriptFormTest, AFontNameReadsAsSetWhateverFamilyTheSystemDraws) {
  // The form's font is Arial; a name the script sets reads back as set, though no such font exists here.
  write("Dlg.hfm", fixture("Dlg.hfm"));
  write("main.pas", R"(uses Dlg;
procedure NotesChange(Sender: TObject); begin end;
procedure Button1Click(Sender: TObject); begin end;
procedure TickTimer(Sender: TObject); begin end;
function Run: string;
begin
  Result := Dlg.Font.Name;
  Dlg_Notes.Font.Name := 'No Such Font Family';
  Dlg.Font.Name := 'Courier New';
  Result := Result + '|' + Dlg_Notes.Font.Name + '|' + Dlg.Font.Name;
end;
begin
end.
)");
  TGeoScript s;
  // The memo's name is set before the form's, so the middle part also shows that a later change of
  // the form's font leaves the memo's own name alone.
  EXPECT_EQ(run(s), "Arial|No Such Font Family|Courier New");
}

TEST_F(ScriptFormTest, AScriptNamedLikeTheFormItUsesGetsTheForm) {
  // dlg.pas is no unit of its own: Dlg is the form file beside it.
  write("Dlg.hfm", fixture("Dlg.hfm"));
  write("dlg.pas", R"(uses Dlg;
procedure NotesChange(Sender: TObject); begin end;
procedure Button1Click(Sender: TObject); begin end;
procedure TickTimer(Sender: TObject); begin Dlg_Tick.Enabled := False; Dlg_Button1.Click; end;
function Run: string; begin Result := IntToStr(Dlg.ShowModal) + ' ' + Dlg.Caption; end;
begin
end.
)");
  // The used name equals the script's own apart from case, so the form file has to win over
  // dlg.pas. The modal result 1 shows that the form's handlers were bound as well.
  TGeoScript s;
  EXPECT_EQ(run(s, "dlg.pas"), "1 Pick one");
}

TEST_F(ScriptFormTest, GeoAbortInAHandlerClosesTheScriptsForms) {
  write("Dlg.hfm", fixture("Dlg.hfm"));
  write("main.pas", R"(uses Dlg;
var Log: string;
procedure NotesChange(Sender: TObject); begin end;
procedure Button1Click(Sender: TObject); begin end;
procedure TickTimer(Sender: TObject); begin Dlg_Tick.Enabled := False; GeoAbort; Log := Log + 'after'; end;
function Run: string;
begin
  Log := IntToStr(Dlg.ShowModal);
  Result := Log;
end;
begin
end.
)");
  TGeoScript s;
  // The abort must end ShowModal, or this call would not return. Its text is ignored, because the
  // state left behind is what counts: the flag, the windows and the form list.
  run(s);
  EXPECT_TRUE(s.ScriptAbortFlag);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
  ASSERT_EQ(s.FormList.size(), 1u);  // closed, not freed
}

TEST_F(ScriptFormTest, WindowControlsAndTheHtmlViewerLoadWithTheirPropertiesAndHandlers) {
  write("Views.hfm", fixture("Views.hfm"));
  write("main.pas", R"(uses Views;
var Log: string;
procedure PagesChange(Sender: TObject); begin Log := Log + 'change;'; end;
procedure CalendarMonth(Sender: TObject; Month: LongWord; var MonthBoldInfo: LongWord);
begin
  Log := Log + 'month' + IntToStr(Month) + ';';
end;
procedure ViewerLink(Sender: TObject; const SRC: ThtString; var Handled: Boolean); begin Handled := True; end;
procedure ViewerExpand(Sender: TObject; var Filename: ThtString); begin Log := Log + 'expand ' + Filename + ';'; end;
function Run: string;
begin
  Result := Views_Pages.ActivePage.Caption;
  Views_Pages.ActivePageIndex := 0;
  Views_Calendar.Date := EncodeDate(2020, 7, 1);
  Result := Result + Views_Pages.ActivePage.Caption + IntToStr(Views_Pages.PageCount) + ' ' +
    TControl(Views_Hello.Parent).Name + ' ' + Views_Hello.Font.Name + IntToStr(Views_Hello.Font.Size) +
    BoolToStr(fsBold in Views_Hello.Font.Style, True) + IntToStr(Views_Hello.Font.Color) + ' ' +
    IntToStr(Views_Bar.Position) + '/' + IntToStr(Views_Bar.Max) + ' ' +
    FormatDateTime('yyyy-mm-dd', Views_Picker.Date) + ' ' + IntToStr(Views_Viewer.DefBackground) + ' ' +
    IntToStr(Views_Logo.Picture.Width) + 'x' + IntToStr(Views_Logo.Width) + ' ' +
    IntToStr(Views_Logo.Canvas.Pixels[0, 0]) + ' ' + IntToStr(Views_Box.Brush.Color) + '/' +
    IntToStr(Views_Box.Pen.Width) + ' ' + Log;
end;
begin
end.
)");
  // The result starts with Second, the page active in the file, then First once index 0 is set.
  // Log is read last: by then, setting the calendar to July 2020 has called CalendarMonth with
  // month 7.
  TGeoScript s;
  // A page chosen by code changes without OnChange.
  EXPECT_EQ(run(s), "SecondFirst2 First Courier New12True255 20/50 2001-02-03 65535 3x3 255 65280/2 month7;");
}

TEST_F(ScriptFormTest, AHandlerTheScriptLacksOrAnEventTheControlLacksFailsTheCompile) {
  const struct {
    const char* handler;
    const char* message;
  } cases[] = {
      {"OnClick = Missing", "Form Bad: the handler Missing of Bad.B.ONCLICK is no routine of the script"},
      {"OnWhatever = Present", "Form Bad: Bad.B.ONWHATEVER is no event of its component (handler Present)"},
  };
  for (const auto& k : cases) {
    write(
        "Bad.hfm",
        std::string(
            "HARLIXFORM\r\n1\r\nname=Bad\r\nobject Designer: TJvDesignPanel\r\n  object B: TButton\r\n    ") +
            k.handler + "\r\n  end\r\nend\r\n");
    write("main.pas",
          "uses Bad;\nprocedure Present(Sender: TObject); begin end;\n"
          "function Run: string; begin Result := 'ran'; end;\nbegin\nend.\n");
    TGeoScript s;
    const std::string r = run(s);
    EXPECT_NE(r.find(k.message), std::string::npos) << r;
    EXPECT_EQ(r.rfind("compile: ", 0), 0u) << r;
  }
}

TEST_F(ScriptFormTest, TheMouseOverTheViewersTextReachesTheHandlerTheFileNames) {
  write("Page.hfm",
        "HARLIXFORM\n1\nname=Page\nobject Designer: TJvDesignPanel\n"
        " object Viewer: THtmlViewer\n  Left = 10\n  Top = 10\n  Width = 200\n  Height = 100\n"
        "  OnMouseDown = ViewerDown\n end\nend\n");
  write("main.pas", R"(uses Page;
var Log: string;
procedure ViewerDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  Log := Log + Format('%d %d;', [X, Y]);
end;
function Run: string;
begin
  Page.ShowModal;
  Result := Log;
end;
begin
end.
)");
  TGeoScript s;
  auto* form = static_cast<TForm*>(nullptr);
  QPoint expected;
  // ShowModal blocks the script, so the click is queued in advance: a timer of 0 ms fires once the
  // dialog's event loop runs. The captured locals are still alive then, as run has not returned.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = dynamic_cast<TForm*>(TControl::controlAt(w)); c && w->isVisible())
        form = c;
    ASSERT_TRUE(form);
    auto& viewer =
        static_cast<QAbstractScrollArea&>(dynamic_cast<TControl*>(form->FindComponent(u"Viewer"))->widget());
    // In a QAbstractScrollArea the mouse events arrive at the viewport, so the press is sent
    // there. The handler must get coordinates of the whole control: with a frame of one pixel, (4,
    // 6) would become (5, 7).
    QWidget* area = viewer.viewport();
    expected = area->mapTo(&viewer, QPoint(4, 6));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 6), area->mapToGlobal(QPointF(4, 6)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the handler has logged its line before the modal result below
    // closes the form.
    QApplication::sendEvent(area, &press);
    form->SetModalResult(1);
  });
  const std::string log = run(s);
  // Were the two points equal, the test could not tell translated coordinates from raw ones.
  ASSERT_NE(expected, QPoint(4, 6));  // the frame lies between
  EXPECT_EQ(log, std::to_string(expected.x()) + " " + std::to_string(expected.y()) + ";");
}

TEST_F(ScriptFormTest, AHandlerWhoseHeaderDoesNotFitIsARunTimeError) {
  write("Bad.hfm",
        "HARLIXFORM\r\n1\r\nname=Bad\r\nobject Designer: TJvDesignPanel\r\n  object B: TButton\r\n"
        "    OnClick = Wrong\r\n  end\r\nend\r\n");
  write("main.pas",
        "uses Bad;\nvar Ran: Boolean;\nprocedure Wrong(Sender: TObject; Extra: Integer); begin Ran := True; "
        "end;\n"
        "function Run: string; begin Bad_B.Click; Result := 'ran'; end;\nbegin\nend.\n");
  // The recorder keeps the text of the message boxes, so it has to exist before RunFunction
  // reports the error.
  test::RecordingMessages boxes;
  TGeoScript s;
  // The steps are called singly instead of through run, because compiling and loading must succeed
  // here: the name Wrong is found, and its extra parameter is noticed only when Bad_B.Click calls
  // it.
  EXPECT_TRUE(s.Compile((dir_ / "main.pas").string())) << s.LastError;
  ASSERT_TRUE(s.PrepareRun()) << s.LastError;
  EXPECT_THROW(s.RunFunction("Run"), EScriptAbort);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].find("The handler Wrong does not fit its event"), std::string::npos)
      << boxes.calls[0];
}

TEST_F(ScriptFormTest, AFormFileWithAnUnknownClassFailsTheCompile) {
  write("Bad.hfm",
        "HARLIXFORM\r\n1\r\nname=Bad\r\nobject Designer: TJvDesignPanel\r\n  object X: TNoSuchThing\r\n  "
        "end\r\nend\r\n");
  write("main.pas", "uses Bad;\nfunction Run: string; begin Result := 'ran'; end;\nbegin\nend.\n");
  TGeoScript s;
  std::string r = run(s);
  EXPECT_NE(r.find("compile: "), std::string::npos) << r;
  EXPECT_NE(r.find("Class TNoSuchThing not found"), std::string::npos) << r;
}

}  // namespace
}  // namespace hx
