#!/usr/bin/env bash
# The form designer (in its test binary) saves a form; the real harlix then runs offscreen a start-up script that
# names the form in its uses clause and reads its controls' variables and properties.
set -u
exe=$1
tests=$2
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data" "$tmp/form"

HX_DESIGN_OUT="$tmp/form" "$tests" --gtest_filter=DesignFormTest.FormForTheStartupScript >"$tmp/design.log" 2>&1 || {
  echo "FAIL: the designer did not save the form"
  cat "$tmp/design.log"
  exit 1
}

cat >"$tmp/form/pick.pas" <<'PAS'
uses Pick;

procedure ButtonClick(Sender: TObject);
begin
end;

function StartupRun: Boolean;
var
  Ini: TIniFile;
  Checked: string;
begin
  if Pick_CheckBox1.Checked then Checked := 'on' else Checked := 'off';
  Ini := TIniFile.Create('pick.ini');
  Ini.WriteString('Form', 'Result', Pick.Caption + '|' + IntToStr(Pick.ClientWidth) + '|' + Pick_Edit1.Text + '|' +
    Checked + '|' + Pick_ComboBox1.Items[2] + '|' + IntToStr(Pick_PageControl1.PageCount) + '|' +
    Pick_PageControl1.ActivePage.Caption + '|' + Pick_Button1.Caption);
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "designed form" "$tmp/form/pick.pas" "$tmp/run.log"
expect_ini_line "$tmp/data/pick.ini" 'Result=Choose|320|typed|on|blue|2|TabSheet2|Button1' "$tmp/run.log"
echo "start-up script with a designed form passed"
