// A plugin with a form of its own, built in code. Save it below the script folder with a name ending in
// ".hxp.pas". (A form drawn in the Form Designer is saved as NAME.hfm beside the script and named in the
// script's uses clause instead: "uses NAME;" gives the variables NAME and NAME_Control.)

var
  Form: TForm;
  NameEdit: TEdit;

function PluginCaption: string;
begin
  Result := 'My plugin with a form';
end;

function PluginFlags: string;
begin
  Result := 'nowork';
end;

// The form: a prompt, an edit box and the buttons OK and Cancel.
procedure MakeForm;
var
  Prompt: TLabel;
  Ok, Cancel: TButton;
begin
  Form := TForm.CreateNew(nil, 0);
  Form.Caption := 'My plugin';
  Form.BorderStyle := bsDialog;
  Form.Position := poScreenCenter;
  Form.ClientWidth := 320;
  Form.ClientHeight := 110;
  Prompt := TLabel.Create(Form);
  Prompt.Parent := Form;
  Prompt.SetBounds(12, 12, 296, 16);
  Prompt.Caption := 'Your name:';
  NameEdit := TEdit.Create(Form);
  NameEdit.Parent := Form;
  NameEdit.SetBounds(12, 32, 296, 24);
  NameEdit.Text := Harlix_Owner;
  Ok := TButton.Create(Form);
  Ok.Parent := Form;
  Ok.SetBounds(152, 72, 75, 25);
  Ok.Caption := 'OK';
  Ok.Default := True;
  Ok.ModalResult := mrOk;
  Cancel := TButton.Create(Form);
  Cancel.Parent := Form;
  Cancel.SetBounds(233, 72, 75, 25);
  Cancel.Caption := 'Cancel';
  Cancel.Cancel := True;
  Cancel.ModalResult := mrCancel;
end;

procedure PluginStart;
begin
  MakeForm;
  try
    if Form.ShowModal = mrOk then
      ShowMessage('Hello, ' + NameEdit.Text + '!');
  finally
    Form.Free;
  end;
end;

begin
end.
