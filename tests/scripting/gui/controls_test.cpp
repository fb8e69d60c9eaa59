// The standard controls and menus as scripts use them, offscreen: properties read back, events fired by code
// as the user's actions fire them, lists bound to their widgets, and indexes out of range as script errors.

#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "scripting/gui/scriptforms.h"
#include "tests/scripting/engine/libscript.h"

namespace hx {
namespace {

// Compiles and runs a script against the forms module and returns one string whatever happens: the
// output, the output followed by "error: " and the message, or "compile: " and the compiler's
// errors. A failure thus shows up in the caller's comparison instead of needing a check of its
// own.
std::string runControls(const std::string& src) {
  // QApplication keeps references to argc and argv for its whole life, so all three are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // Created on the first call and kept for later ones, as a process can have one QApplication at a
  // time. It is deliberately not deleted.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  pse::test::LibScript s(src, {&ScriptModuleForms()});
  if (!s.loaded)
    return "compile: " + s.errors;
  std::string err = s.run();
  return err.empty() ? s.out : s.out + "error: " + err;
}

// Each case's body runs with a form F and a counter of events, Log.
std::string runWithForm(const std::string& vars, const std::string& body) {
  // Ev adds the sender's Name and a semicolon to Log, so a control whose events are checked needs
  // a Name. The script prints Log last, which is why expected outputs end with a line of names, or
  // an empty line when nothing fired. vars goes between other declarations and must end with a
  // semicolon.
  return runControls(
      "var F: TForm; Log: string;\n" + vars +
      "\nprocedure Ev(Sender: TObject); begin Log := Log + TComponent(Sender).Name + ';'; end;\n"
      "begin\n  F := TForm.CreateNew(nil, 0);\n" +
      body + "\n  WriteLn(Log);\n  F.Free;\nend.\n");
}

// Each row is a script of its own with a fresh form, so no state passes between rows, and a
// failing row does not stop the others.
TEST(ScriptControls, PropertiesAndEventsOfEachControl) {
  struct Case {
    const char* what;
    const char* vars;
    // Statements placed between the form's creation and the printing of Log. The body need not
    // free controls it creates with F as owner.
    const char* body;
    // The exact output, with the Log line at its end. For the panel row "pg130051TEdit" is p, g,
    // bevel 1, Left 300, 5 controls on the form, 1 on the panel, and the class name.
    const char* out;
  };
  // The event lines count changes, not assignments. The check box gives "C;C;": True, then grayed,
  // with the repeated True silent. The radio buttons give "A;A;B;" because checking B first
  // unchecks A, which fires A again. The scroll bar gives "S;S;": SetParams moves it to 5, 50 is
  // cut to the maximum 10, and setting 10 again changes nothing.
  const Case cases[] = {
      {"check box: a change of Checked fires OnClick, the same value does not", "C: TCheckBox;",
       "C := TCheckBox.Create(F); C.Name := 'C'; C.Parent := F; C.OnClick := @Ev;"
       "C.Checked := True; C.Checked := True; C.AllowGrayed := True; C.State := cbGrayed;"
       "WriteLn(BoolToStr(C.Checked, True) + IntToStr(Ord(C.State))); C.Caption := 'x'; WriteLn(C.Caption);",
       "False2\nx\nC;C;\n"},
      {"radio buttons of one parent exclude each other", "A, B: TRadioButton;",
       "A := TRadioButton.Create(F); A.Name := 'A'; A.Parent := F; A.OnClick := @Ev;"
       "B := TRadioButton.Create(F); B.Name := 'B'; B.Parent := F; B.OnClick := @Ev;"
       "A.Checked := True; B.Checked := True; WriteLn(BoolToStr(A.Checked, True) + BoolToStr(B.Checked, "
       "True));",
       "FalseTrue\nA;A;B;\n"},
      {"list box items from a string list, sorted, selection", "L: TListBox; S: TStringList;",
       "L := TListBox.Create(F); L.Parent := F; S := TStringList.Create; S.Add('b'); S.Add('c'); S.Add('a');"
       "L.Items := S; S.Free; L.Items.Add('d'); L.ItemIndex := 1; WriteLn(L.Items[1] + "
       "IntToStr(L.Items.Count) +"
       "IntToStr(L.ItemIndex)); L.Sorted := True; WriteLn(L.Items.CommaText); L.ItemIndex := -1;"
       "WriteLn(IntToStr(L.ItemIndex)); L.MultiSelect := True; L.Selected[0] := True; L.Selected[3] := True;"
       "WriteLn(IntToStr(L.SelCount)); L.Items.Delete(0); L.Clear; WriteLn(IntToStr(L.Items.Count));",
       "c41\na,b,c,d\n-1\n2\n0\n\n"},
      {"memo lines and text, OnChange once per change", "M: TMemo;",
       "M := TMemo.Create(F); M.Name := 'M'; M.Parent := F; M.OnChange := @Ev; M.Lines.Add('one');"
       "M.Lines.Add('two'); M.Lines[0] := 'ONE'; WriteLn(IntToStr(M.Lines.Count) + M.Lines[0]);"
       "WriteLn(M.Text); M.Text := 'a' + #13#10 + 'b'; WriteLn(M.Lines[1] + IntToStr(M.Lines.Count)); "
       "M.Clear;"
       "WriteLn(IntToStr(M.Lines.Count));",
       "2ONE\nONE\r\ntwo\r\n\nb2\n0\nM;M;M;M;M;\n"},
      {"combo box items, index and text", "C: TComboBox;",
       "C := TComboBox.Create(F); C.Parent := F; C.Items.Add('x'); C.Items.Add('y'); "
       "WriteLn(IntToStr(C.ItemIndex));"
       "C.ItemIndex := 1; WriteLn(C.Text); C.Text := 'free'; WriteLn(C.Text + IntToStr(C.ItemIndex));"
       "C.Style := csDropDownList; C.Text := 'x'; WriteLn(C.Text + IntToStr(C.ItemIndex));",
       "-1\ny\nfree-1\nx0\n\n"},
      {"scroll bar: Position is kept in range and fires OnChange", "S: TScrollBar;",
       "S := TScrollBar.Create(F); S.Name := 'S'; S.Parent := F; S.OnChange := @Ev; S.SetParams(5, 0, 10);"
       "S.Position := 50; S.Position := 10; WriteLn(IntToStr(S.Position) + ' ' + IntToStr(S.Max));"
       "S.Kind := sbVertical; WriteLn(IntToStr(Ord(S.Kind)));",
       "10 10\n1\nS;S;\n"},
      {"scroll bar at the top of Integer: a page below a Max of MaxInt", "S: TScrollBar;",
       "S := TScrollBar.Create(F); S.Parent := F; S.Max := MaxInt; S.PageSize := 10;"
       "WriteLn(IntToStr(S.Max) + ' ' + IntToStr(S.PageSize));",
       "2147483647 10\n\n"},
      {"radio group items and ItemIndex fire OnClick", "G: TRadioGroup;",
       "G := TRadioGroup.Create(F); G.Name := 'G'; G.Parent := F; G.OnClick := @Ev; G.Items.Add('a');"
       "G.Items.Add('b'); G.Columns := 2; G.ItemIndex := 1; G.ItemIndex := 1; WriteLn(IntToStr(G.ItemIndex) "
       "+ G.Items[1]);",
       "1b\nG;\n"},
      {"bit button kinds give caption and result; Click sets the form's result", "B: TBitBtn;",
       "B := TBitBtn.Create(F); B.Parent := F; B.Kind := bkCancel; WriteLn(B.Caption + "
       "IntToStr(B.ModalResult));"
       "B.Click; WriteLn(IntToStr(F.ModalResult));",
       "Cancel2\n2\n\n"},
      {"speed buttons of a group: one down", "A, B: TSpeedButton;",
       "A := TSpeedButton.Create(F); A.Name := 'A'; A.Parent := F; A.GroupIndex := 1; A.OnClick := @Ev;"
       "B := TSpeedButton.Create(F); B.Parent := F; B.GroupIndex := 1; A.Click; WriteLn(BoolToStr(A.Down, "
       "True));"
       "B.Click; WriteLn(BoolToStr(A.Down, True) + BoolToStr(B.Down, True));",
       "True\nFalseTrue\nA;\n"},
      {"panel, group box, bevel, shape, image, paint box, scroll box",
       "P: TPanel; G: TGroupBox; X: TScrollBox; E: TEdit;",
       "P := TPanel.Create(F); P.Parent := F; P.Caption := 'p'; P.BevelOuter := bvLowered; G := "
       "TGroupBox.Create(F);"
       "G.Parent := P; G.Caption := 'g'; X := TScrollBox.Create(F); X.Parent := G; E := TEdit.Create(F); "
       "E.Parent := X;"
       "E.Left := 300; with TBevel.Create(F) do begin Parent := F; Shape := bsTopLine; end;"
       "with TShape.Create(F) do begin Parent := F; Shape := stCircle; end; TImage.Create(F).Parent := F;"
       "TPaintBox.Create(F).Parent := F;"
       "WriteLn(P.Caption + G.Caption + IntToStr(Ord(P.BevelOuter)) + IntToStr(E.Left) + "
       "IntToStr(F.ControlCount) +"
       "IntToStr(P.ControlCount) + TControl(X.Controls[0]).ClassName);",
       "pg130051TEdit\n\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runWithForm(c.vars, c.body), c.out) << c.what;
}

// Inserting Opt at 0 pushes Open to MenuIndex 1, and one click on Opt turns Checked on through
// AutoCheck. After Fil.Remove the item still exists, so it can be added to the popup menu and
// keeps its name.
TEST(ScriptControls, MenusClickAndNest) {
  EXPECT_EQ(runWithForm(
                "M: TMainMenu; Fil, Open, Opt: TMenuItem; P: TPopupMenu;",
                "M := TMainMenu.Create(F); Fil := TMenuItem.Create(M); Fil.Caption := '&File';"
                "M.Items.Add(Fil); Open := TMenuItem.Create(M); Open.Name := 'Open'; Open.Caption := 'Open';"
                "Open.OnClick := @Ev; Fil.Add(Open); Opt := TMenuItem.Create(M); Opt.Name := 'Opt';"
                "Opt.AutoCheck := True; Opt.OnClick := @Ev; Fil.Insert(0, Opt); F.Menu := M;"
                "Open.Click; Opt.Click; WriteLn(IntToStr(Fil.Count) + IntToStr(Open.MenuIndex) +"
                "BoolToStr(Opt.Checked, True) + Fil[1].Caption + M.Items[0].Caption);"
                "Fil.Remove(Opt); WriteLn(IntToStr(Fil.Count)); P := TPopupMenu.Create(F);"
                "P.Items.Add(Opt); WriteLn(P.Items[0].Name);"),
            "21TrueOpen&File\n1\nOpt\nOpen;Opt;\n");
}

TEST(ScriptControls, IndexesOutOfRangeAreScriptErrors) {
  // Covers reading, writing, selecting, deleting and inserting, with indexes on an empty list, one
  // past the end (1 with a single item) and -1. The last body has no index: it adds a menu item to
  // itself, which must be refused as well.
  const char* const bodies[] = {
      "L := TListBox.Create(F); L.Parent := F; WriteLn(L.Items[0]);",
      "L := TListBox.Create(F); L.Parent := F; L.ItemIndex := 0;",
      "L := TListBox.Create(F); L.Parent := F; L.Items.Add('a'); L.Selected[1] := True;",
      "M := TMemo.Create(F); M.Parent := F; M.Lines.Add('a'); M.Lines[1] := 'b';",
      "M := TMemo.Create(F); M.Parent := F; M.Lines.Delete(-1);",
      "C := TComboBox.Create(F); C.Parent := F; C.Items.Insert(2, 'x');",
      "C := TComboBox.Create(F); C.Parent := F; C.ItemIndex := 3;",
      "WriteLn(F.Controls[0].Name);",
      "G := TRadioGroup.Create(F); G.ItemIndex := 0;",
      "I := TMenuItem.Create(F); WriteLn(I.Items[0].Caption);",
      "I := TMenuItem.Create(F); I.Add(I);",
  };
  for (const char* body : bodies) {
    // All the variables are declared for every body, which uses just one or two of them. The try
    // block turns the error into output, so the script runs on to its end.
    std::string out = runWithForm(
        "L: TListBox; M: TMemo; C: TComboBox; G: TRadioGroup; I: TMenuItem;",
        std::string("try\n") + body +
            "\nexcept\n  WriteLn('caught: ' + ExceptionToString(ExceptionType, ExceptionParam));\nend;");
    // Looks for the prefix alone and leaves the message's wording open. A body that raises nothing
    // fails here, and so does one that does not compile, as its result starts with "compile: ".
    EXPECT_NE(out.find("caught: "), std::string::npos) << body << "\n" << out;
  }
}

}  // namespace
}  // namespace hx
