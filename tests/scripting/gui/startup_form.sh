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
echo "start-up scripts with modal forms passed"
