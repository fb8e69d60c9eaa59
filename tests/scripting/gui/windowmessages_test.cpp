// Window messages from scripts: PostMessage and SendMessage reach the program's own windows (the window the
// script runs from, a script form, a control) and answer for any other handle as for a window that is not
// there.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using namespace scriptgui;

// The script's Run result, or "ERROR: " and the message.
std::string runScript(const std::string& source, std::int64_t whandle, const test::TempEnv& env) {
  TGeoScript script;
  script.whandle = whandle;
  if (!script.CompileStrings(source, (env.root() / "t.pas").string()))
    return "COMPILE: " + script.LastError;
  if (!script.PrepareRun())
    return "LOAD: " + script.LastError;
  try {
    return script.RunFunction("Run");
  } catch (const EScriptAbort&) {
    return "ERROR: " + script.Exec->lastError().message();
  }
}

const char* const kMessages = R"(
var F: TForm; B: TButton; Log: string;
procedure Shown(Sender: TObject);
begin
  Log := Log + 'posted ' + IntToStr(Ord(PostMessage(F.Handle, 16, 0, 0) <> False)) + ';';
end;
procedure Closing(Sender: TObject; var Action: TCloseAction);
begin
  Log := Log + 'closed;';
end;
function Run: string;
begin
  Result := IntToStr(SendMessage(Harlix_HWND, 1033, 0, 0)) + ' ' + IntToStr(SendMessage(Harlix_HWND, 4711, 5, 6)) +
    ' ' + IntToStr(Ord(PostMessage(Harlix_HWND, 4024, 7, 0) <> False));
  Result := Result + ' | ' + IntToStr(Ord(PostMessage(12345, 16, 0, 0) <> False)) + ' ' +
    IntToStr(SendMessage(12345, 16, 0, 0)) + ' ' + IntToStr(Ord(PostMessage(0, 16, 0, 0) <> False));
  F := TForm.Create(nil);
  F.OnShow := @Shown;
  F.OnClose := @Closing;
  B := TButton.Create(F);
  B.Parent := F;
  Result := Result + ' | ' + BoolToStr((B.Handle <> 0) and (B.Handle <> F.Handle), True) + ' ' +
    IntToStr(SendMessage(B.Handle, 16, 0, 0)) + ' ' + IntToStr(Ord(PostMessage(B.Handle, 16, 0, 0) <> False));
  Result := Result + ' | ' + IntToStr(F.ShowModal) + ' ' + Log;
  F.Free;
end;
begin end.
)";

TEST(ScriptWindowMessages, TheProgramsWindowsTakeThemOtherHandlesNameNoWindow) {
  test::guiApp();
  test::TempEnv env;
  RegisterScriptGuiModules();
  // The window the script runs from, answering two messages of its own.
  QWidget main;
  main.show();
  std::vector<std::string> got;
  SetWindowMessageHandler(
      &main, [&](std::uint32_t m, std::int64_t w, std::int64_t l) -> std::optional<std::int64_t> {
        got.push_back(std::to_string(m) + "," + std::to_string(w) + "," + std::to_string(l));
        if (m == 4711)
          return 42;
        return m == 1033 ? std::optional<std::int64_t>(0) : std::nullopt;
      });
  EXPECT_EQ(runScript(kMessages, WindowHandleOf(&main), env),
            "0 42 1 | 0 0 0 | True 0 1 | 2 posted 1;closed;");
  // The posted message arrived once the script's call had returned (a modal loop turns the event loop).
  QCoreApplication::processEvents();
  EXPECT_EQ(got, (std::vector<std::string>{"1033,0,0", "4711,5,6", "4024,7,0"}));
  EXPECT_TRUE(main.isVisible());  // WM_CLOSE to a button closes nothing
}

}  // namespace
}  // namespace hx
