// The registry classes as scripts use them, on the program's own store in a temporary local data folder.

#include "scripting/host/registrymodule.h"

#include <gtest/gtest.h>

#include <string>

#include "core/env/registry.h"
#include "tests/scripting/host/modulescript.h"

namespace hx {
namespace {

using ScriptRegistryTest = test::ModuleScriptTest;

TEST_F(ScriptRegistryTest, TypedValuesRoundTripInTheStore) {
  ASSERT_EQ("Software\\Harlix\\Test\n", run("R: TRegistry", R"(
  R := TRegistry.Create;
  R.RootKey := $80000001;
  if not R.OpenKey('Software\Harlix\Test', True) then WriteLn('not opened');
  R.WriteString('Text', 'Grüße');
  R.WriteExpandString('Path', '%HOME%\x');
  R.WriteInteger('Int', -7);
  R.WriteBool('Bool', True);
  R.WriteCurrency('Money', 12.3456);
  R.WriteFloat('Float', 0.1);
  R.WriteDate('Date', EncodeDate(2025, 12, 31));
  R.WriteDateTime('DateTime', EncodeDate(2025, 12, 31) + 0.5);
  R.WriteTime('Time', 0.25);
  WriteLn(R.CurrentPath);
  R.Free;)"));
  EXPECT_EQ(
      "Grüße\n%HOME%\\x\n-7\nTrue\n12.3456\n0.1\n2025-12-31\n2025-12-31 12:00\n06:00\n"
      "12 4 8 -1\nBool,DateTime,Float,Int,Money,Path,Text,Time,Date\n",
      run("R: TRegistry; L: TStringList", R"(
  R := TRegistry.Create;
  if not R.OpenKeyReadOnly('\software\harlix\test') then WriteLn('not opened');
  WriteLn(R.ReadString('text'));
  WriteLn(R.ReadString('Path'));
  WriteLn(IntToStr(R.ReadInteger('Int')));
  WriteLn(BoolToStr(R.ReadBool('Bool'), True));
  WriteLn(FloatToStr(R.ReadCurrency('Money')));
  WriteLn(FloatToStr(R.ReadFloat('Float')));
  WriteLn(FormatDateTime('yyyy-mm-dd', R.ReadDate('Date')));
  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn', R.ReadDateTime('DateTime')));
  WriteLn(FormatDateTime('hh:nn', R.ReadTime('Time')));
  WriteLn(IntToStr(R.GetDataSize('Text')) + ' ' + IntToStr(R.GetDataSize('Int')) + ' ' +
          IntToStr(R.GetDataSize('Float')) + ' ' + IntToStr(R.GetDataSize('None')));
  L := TStringList.Create;
  L.Sorted := True;
  R.GetValueNames(L);
  L.Sorted := False;
  L.Move(L.IndexOf('Date'), L.Count - 1);
  WriteLn(L.CommaText);
  L.Free;
  R.Free;)"));
}

TEST_F(ScriptRegistryTest, WrongTypesAndMissingValuesAreRegistryErrors) {
  struct Case {
    const char* read;
    const char* error;
  };
  const Case cases[] = {
      {"IntToStr(R.ReadInteger('Text'))", "Invalid data type for 'Text'"},
      {"IntToStr(R.ReadInteger('None'))", "Failed to get data for 'None'"},
      {"R.ReadString('Int')", "Invalid data type for 'Int'"},
      {"FloatToStr(R.ReadFloat('Int'))", "Invalid data type for 'Int'"},
      {"FloatToStr(R.ReadDate('Text'))", "Invalid data type for 'Text'"},
      {"BoolToStr(R.ReadBool('None'), True)", "Failed to get data for 'None'"},
      {"'[' + R.ReadString('None') + ']'", nullptr},  // a missing string is empty
  };
  for (const Case& c : cases) {
    const std::string out =
        run("R: TRegistry", std::string("R := TRegistry.Create;\nR.OpenKey('Software\\T', True);\n"
                                        "R.WriteString('Text', 'x');\nR.WriteInteger('Int', 1);\n"
                                        "WriteLn(") +
                                c.read + ");");
    if (c.error) {
      EXPECT_EQ(0u, out.find("error: ")) << c.read << " -> " << out;
      EXPECT_NE(std::string::npos, out.find(c.error)) << c.read << " -> " << out;
    } else {
      EXPECT_EQ("[]\n", out) << c.read;
    }
  }
}

TEST_F(ScriptRegistryTest, KeysMoveRenameAndDelete) {
  EXPECT_EQ("A,B\nTrue\nFalse True\nTrue\n1\nFalse\nTrue True\n", run("R: TRegistry; L: TStringList", R"(
  R := TRegistry.Create;
  R.OpenKey('Software\Plug', True);
  R.CreateKey('A\Inner');
  R.OpenKey('B', True);
  R.WriteInteger('n', 1);
  R.OpenKey('\Software\Plug', False);
  L := TStringList.Create;
  R.GetKeyNames(L);
  WriteLn(L.CommaText);
  WriteLn(BoolToStr(R.HasSubKeys, True));
  R.MoveKey('B', 'A\B2', True);
  WriteLn(BoolToStr(R.KeyExists('B'), True) + ' ' + BoolToStr(R.KeyExists('A\B2'), True));
  R.OpenKey('A\B2', False);
  R.RenameValue('n', 'm');
  WriteLn(BoolToStr(R.ValueExists('m'), True));
  WriteLn(IntToStr(R.ReadInteger('m')));
  R.CloseKey;
  WriteLn(BoolToStr(R.HasSubKeys, True));
  WriteLn(BoolToStr(R.DeleteKey('Software\Plug\A\B2'), True) + ' ' + BoolToStr(R.KeyExists('Software\Plug\A'), True));
  L.Free; R.Free;)"));
}

TEST_F(ScriptRegistryTest, RegIniFileDeleteKeyTakesASectionAndANameRegistryDeleteKeyAKey) {
  EXPECT_EQ("True True\nFalse True\nTrue\nFalse\n", run("I: TRegIniFile; R: TRegistry", R"(
  I := TRegIniFile.Create('Software\IniLike');
  I.WriteString('Sec', 'a', '1');
  I.WriteInteger('Sec', 'b', 2);
  WriteLn(BoolToStr(I.ReadString('Sec', 'a', '') = '1', True) + ' ' + BoolToStr(I.ReadInteger('Sec', 'b', 0) = 2, True));
  I.DeleteKey('Sec', 'a');
  WriteLn(BoolToStr(I.ValueExists('a'), True) + ' ' + BoolToStr(I.KeyExists('Sec'), True));
  R := TRegistry.Create;
  R.OpenKey('Software\IniLike', False);
  WriteLn(BoolToStr(R.DeleteKey('Sec'), True));
  WriteLn(BoolToStr(R.KeyExists('Sec'), True));
  R.Free; I.Free;)"));
}

// Held in a TCustomIniFile variable it is still the registry's: its name is the key, and the TRegIniFile it
// works through sees what it wrote.
TEST_F(ScriptRegistryTest, RegistryIniFileAsACustomIniFile) {
  EXPECT_EQ("Software\\RegIni\nx\nSoftware\\RegIni 2\nFalse\n",
            run("I: TRegistryIniFile; C: TCustomIniFile", R"(
  I := TRegistryIniFile.CreateA('Software\RegIni', $F003F);
  C := I;
  C.WriteString('Sec', 'a', 'x');
  C.WriteInteger('Sec', 'b', 2);
  WriteLn(C.FileName);
  WriteLn(I.RegIniFile.ReadString('Sec', 'a', '-'));
  WriteLn(I.RegIniFile.FileName + ' ' + IntToStr(I.RegIniFile.ReadInteger('Sec', 'b', 0)));
  C.EraseSection('Sec');
  WriteLn(BoolToStr(I.RegIniFile.KeyExists('Sec'), True));
  I.Free;)"));
}

TEST_F(ScriptRegistryTest, RootsHivesAndAccess) {
  // The local machine's tree is there to read only; other roots have nothing.
  TRegistry machine(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey("Software\\Vendor", true));
  ASSERT_TRUE(machine.WriteString("v", "machine"));
  EXPECT_EQ("machine\nFalse\nFalse False\nFalse False False False False False\n983103 1\n",
            run("R: TRegistry", R"(
  R := TRegistry.CreateA($20019);
  R.RootKey := $80000002;
  R.OpenKey('Software\Vendor', False);
  WriteLn(R.ReadString('v'));
  WriteLn(BoolToStr(R.OpenKey('Software\New', True), True));
  R.RootKey := $80000000;
  WriteLn(BoolToStr(R.OpenKey('Software', True), True) + ' ' + BoolToStr(R.KeyExists('Software'), True));
  R.RootKey := $80000001;
  WriteLn(BoolToStr(R.LoadKey('K', 'f'), True) + ' ' + BoolToStr(R.SaveKey('K', 'f'), True) + ' ' +
          BoolToStr(R.RestoreKey('K', 'f'), True) + ' ' + BoolToStr(R.ReplaceKey('K', 'f', 'b'), True) + ' ' +
          BoolToStr(R.UnLoadKey('K'), True) + ' ' + BoolToStr(R.RegistryConnect('\\host'), True));
  R.Free;
  R := TRegistry.Create;
  R.OpenKey('X', True);
  WriteLn(IntToStr(R.Access) + ' ' + IntToStr(Ord(R.CurrentKey <> 0)));
  R.Free;)"));
  const std::string out = run("R: TRegistry",
                              "R := TRegistry.Create;\nR.RootKey := $80000002;\n"
                              "R.OpenKey('Software\\Vendor', False);\nR.WriteString('v', 'changed');");
  EXPECT_EQ(0u, out.find("error: ")) << out;
  EXPECT_NE(std::string::npos, out.find("Failed to set data for 'v'")) << out;
  ASSERT_TRUE(machine.OpenKey("\\Software\\Vendor", false));
  EXPECT_EQ("machine", machine.ReadString("v"));
}

// Key files: a key's tree saved to a file and restored from one; a key file loaded below HKEY_USERS is a key
// until it is unloaded, and what it held then goes back into the file.
TEST_F(ScriptRegistryTest, KeyFilesSaveRestoreLoadAndUnload) {
  // Written by hand in the store's form: the key's own value and a sub-key with an integer.
  env_.writeFile("hand.hiv",
                 "[HIVE]\r\nName=\"from the file\"\r\n\r\n[HIVE\\Sub]\r\nCount=dword:0000002A\r\n");
  const std::string out = run("R: TRegistry; Saved, Other, Hand, Backup: string",
                              "Saved := " + file("saved.hiv") + "; Other := " + file("other.hiv") +
                                  "; Hand := " + file("hand.hiv") + "; Backup := " + file("backup.hiv") +
                                  ";\nR := TRegistry.Create;\n" + std::string(R"(
  R.OpenKey('Software\Src', True);
  R.WriteString('A', 'one');
  R.OpenKey('\Software\Src\Deep', True);
  R.WriteInteger('N', 5);
  R.CloseKey;
  WriteLn('save ' + BoolToStr(R.SaveKey('Software\Src', Saved), True) + ' ' +
          BoolToStr(R.SaveKey('Software\Src', Saved), True) + ' ' + BoolToStr(R.SaveKey('Software\None', Other), True));
  R.OpenKey('Software\Dst', True);
  R.WriteString('Old', 'gone');
  WriteLn('restore ' + BoolToStr(R.RestoreKey('', Saved), True) + ' ' + BoolToStr(R.ValueExists('Old'), True) + ' ' +
          R.ReadString('A') + ' ' + BoolToStr(R.RestoreKey('', Other), True));
  R.OpenKey('Deep', False);
  WriteLn(IntToStr(R.ReadInteger('N')));
  R.RootKey := $80000003;
  WriteLn('load ' + BoolToStr(R.LoadKey('Mounted', Hand), True) + ' ' + BoolToStr(R.LoadKey('Mounted', Hand), True) +
          ' ' + BoolToStr(R.LoadKey('A\B', Hand), True));
  R.OpenKey('Mounted\Sub', False);
  WriteLn(IntToStr(R.ReadInteger('Count')));
  R.WriteString('Added', 'here');
  R.CloseKey;
  WriteLn('delete ' + BoolToStr(R.DeleteKey('Mounted'), True));
  WriteLn('unload ' + BoolToStr(R.UnLoadKey('Mounted'), True) + ' ' + BoolToStr(R.KeyExists('Mounted'), True) + ' ' +
          BoolToStr(R.UnLoadKey('Mounted'), True));
  R.RootKey := $80000002;
  WriteLn('machine ' + BoolToStr(R.LoadKey('M', Hand), True));
  R.RootKey := $80000001;
  R.OpenKey('Software\Dst', False);
  WriteLn('replace ' + BoolToStr(R.ReplaceKey('', Hand, Backup), True) + ' ' + R.ReadString('Name') + ' ' +
          BoolToStr(R.ValueExists('A'), True));
  WriteLn('connect ' + BoolToStr(R.RegistryConnect('\\host'), True));
  R.Free;)"));
  EXPECT_EQ(out.find("compile"), std::string::npos) << out;
  EXPECT_EQ(
      "save True False False\nrestore True False one False\n5\nload True False False\n42\ndelete False\n"
      "unload True False False\nmachine False\nreplace True from the file False\nconnect False\n",
      out);
  // The loaded key's change went back into its file; the backup holds what the key was.
  const std::string hand = test::ReadFileBytes(env_.root() / "hand.hiv");
  EXPECT_NE(hand.find("Added=\"here\""), std::string::npos) << hand;
  const std::string backup = test::ReadFileBytes(env_.root() / "backup.hiv");
  EXPECT_NE(backup.find("A=\"one\""), std::string::npos) << backup;
}

}  // namespace
}  // namespace hx
