#!/usr/bin/env bash
# Runs the real harlix offscreen with start-up scripts that show a form modally and let its own timer press OK:
# one builds the form in code, the other names a form file beside it in its uses clause. The program ends with
# exit code 0 and the script saw ShowModal return 1.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data"

cat >"$tmp/form.pas" <<'PAS'
var
  F: TForm;
  B: TButton;
  T: TTimer;

procedure PressOk(Sender: TObject);
begin
  T.Enabled := False;
  B.Click;
end;

function StartupRun: Boolean;
var
  Ini: TIniFile;
begin
  F := TForm.CreateNew(nil, 0);
  B := TButton.Create(F);
  B.Parent := F;
  B.ModalResult := mrOk;
  T := TTimer.Create(F);
  T.Interval := 20;
  T.OnTimer := @PressOk;
  Ini := TIniFile.Create('form.ini');
  Ini.WriteInteger('Form', 'Result', F.ShowModal);
  Ini.Free;
  F.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "start-up script" "$tmp/form.pas" "$tmp/run.log"
expect_ini_line "$tmp/data/form.ini" 'Result=1' "$tmp/run.log"

# The form file's timer clicks its OK button through the handler the file names.
cp "$(dirname "$0")/fixtures/Dlg.hfm" "$tmp/Dlg.hfm"
cat >"$tmp/hfm.pas" <<'PAS'
uses Dlg;

procedure NotesChange(Sender: TObject);
begin
end;

procedure Button1Click(Sender: TObject);
begin
end;

procedure TickTimer(Sender: TObject);
begin
  Dlg_Tick.Enabled := False;
  Dlg_Button1.Click;
end;

function StartupRun: Boolean;
var
  Ini: TIniFile;
begin
  Ini := TIniFile.Create('hfm.ini');
  Ini.WriteString('Form', 'Result', IntToStr(Dlg.ShowModal) + ' ' + Dlg.Caption + ' ' + Dlg_Choice.Text);
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "form file" "$tmp/hfm.pas" "$tmp/run2.log"
expect_ini_line "$tmp/data/hfm.ini" 'Result=1 Pick one green' "$tmp/run2.log"
# A form file with window controls and the HTML viewer: handlers with var parameters bound from the file
# answer the calendar and the viewer, and a timer made in code closes the form.
cp "$(dirname "$0")/fixtures/Views.hfm" "$tmp/Views.hfm"
printf '<html><head><title>Expanded</title></head><body>x</body></html>' >"$tmp/data/page.htm"
cat >"$tmp/showviews.pas" <<PAS
uses Views;

var
  T: TTimer;
  Months: string;

procedure PagesChange(Sender: TObject);
begin
end;

procedure CalendarMonth(Sender: TObject; Month: LongWord; var MonthBoldInfo: LongWord);
begin
  Months := Months + IntToStr(Month) + ';';
  MonthBoldInfo := 1;
end;

procedure ViewerLink(Sender: TObject; const SRC: ThtString; var Handled: Boolean);
begin
  Handled := True;
end;

procedure ViewerExpand(Sender: TObject; var Filename: ThtString);
begin
  Filename := '$tmp/data/page.htm';
end;

procedure Tick(Sender: TObject);
begin
  T.Enabled := False;
  Views.ModalResult := mrOk;
end;

function StartupRun: Boolean;
var
  Ini: TIniFile;
begin
  Views_Calendar.Date := EncodeDate(2020, 8, 1);
  Views_Viewer.LoadFromFile('nothing.htm', HTMLType);
  T := TTimer.Create(Views);
  T.Interval := 20;
  T.OnTimer := @Tick;
  Ini := TIniFile.Create('views.ini');
  Ini.WriteString('Form', 'Result', IntToStr(Views.ShowModal) + ' ' + Views_Pages.ActivePage.Caption + ' ' +
    Months + ' ' + Views_Viewer.DocumentTitle);
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "window controls" "$tmp/showviews.pas" "$tmp/run3.log"
expect_ini_line "$tmp/data/views.ini" 'Result=1 Second 8; Expanded' "$tmp/run3.log"
# A start-up script named like the form it uses (views.pas with Views.hfm): the form's pop-up menu of the
# progress bar, and a drag the script begins from the picture and drops on the shape it moved under the mouse.
mkdir -p "$tmp/named"
cp "$(dirname "$0")/fixtures/Views.hfm" "$tmp/named/Views.hfm"
cat >"$tmp/named/views.pas" <<'PAS'
uses Views;

var
  T: TTimer;
  Log: string;

procedure PagesChange(Sender: TObject); begin end;
procedure CalendarMonth(Sender: TObject; Month: LongWord; var MonthBoldInfo: LongWord); begin end;
procedure ViewerLink(Sender: TObject; const SRC: ThtString; var Handled: Boolean); begin end;
procedure ViewerExpand(Sender: TObject; var Filename: ThtString); begin end;

procedure Popped(Sender: TObject); begin Log := Log + 'popup;'; end;
procedure ResetClick(Sender: TObject); begin Views_Bar.Position := 0; Log := Log + 'reset;'; end;

procedure StartDrag(Sender: TObject; var DragObject: TDragObject); begin Log := Log + 'start;'; end;
procedure DragOver(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean);
begin
  Accept := Source = Views_Logo;
end;
procedure DragDrop(Sender, Source: TObject; X, Y: Integer);
begin
  Log := Log + 'drop ' + TControl(Source).Name + ' on ' + TControl(Sender).Name + ';';
end;
procedure EndDrag(Sender, Target: TObject; X, Y: Integer);
begin
  if Target <> nil then Log := Log + 'end ' + TControl(Target).Name + ';' else Log := Log + 'end nil;';
end;

procedure Tick(Sender: TObject);
begin
  T.Enabled := False;
  Views_BarMenu.Popup(300, 300);
  Views_Bar.PopupMenu.Items.Items[0].Click;
  Views_Logo.BeginDrag(True);
  Views_Logo.EndDrag(True);
  Views.ModalResult := mrOk;
end;

function StartupRun: Boolean;
var
  Ini: TIniFile;
begin
  Views_BarMenu.OnPopup := @Popped;
  Views_Reset.OnClick := @ResetClick;
  Views_Logo.OnStartDrag := @StartDrag;
  Views_Logo.OnEndDrag := @EndDrag;
  Views_Box.OnDragOver := @DragOver;
  Views_Box.OnDragDrop := @DragDrop;
  // The mouse rests near the top left of the screen: the form and the shape go there.
  Views.Position := poDesigned;
  Views.Left := 0;
  Views.Top := 0;
  Views_Box.SetBounds(0, 0, 60, 60);
  Views_Box.BringToFront;
  T := TTimer.Create(Views);
  T.Interval := 20;
  T.OnTimer := @Tick;
  Ini := TIniFile.Create('named.ini');
  Ini.WriteString('Form', 'Result', IntToStr(Views.ShowModal) + ' ' + Log + IntToStr(Views_Bar.Position));
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "script named like its form" "$tmp/named/views.pas" "$tmp/run4.log"
expect_ini_line "$tmp/data/named.ini" 'Result=1 popup;reset;start;drop Logo on Box;end Box;0' "$tmp/run4.log"
echo "start-up scripts with modal forms passed"
