// The INI file classes as scripts use them: typed values through each class, when each class writes its file,
// calls that dispatch on the object's own class, and the base class created by a script.

#include "scripting/host/inifilesmodule.h"

#include <gtest/gtest.h>

#include <string>

#include "scripting/host/registrymodule.h"
#include "tests/scripting/host/modulescript.h"

namespace hx {
namespace {

using ScriptIniTest = test::ModuleScriptTest;

// Writes every type through one object, frees it, and reads back through another of the same class, with the
// section and key names in other letter cases.
TEST_F(ScriptIniTest, TypedValuesRoundTripThroughEachClass) {
  // This fragment expects Ini to be created already and frees it at the end, so the reads cannot
  // lean on what the writing object holds. The stream gets five bytes but stands at position 1
  // when it is handed over, so only the four from there on, 'in'#1#2, are stored.
  const std::string writes = R"(
  Ini.WriteString('Main', 'Text', ' a=b ;c ');
  Ini.WriteInteger('Main', 'Int', -42);
  Ini.WriteBool('Main', 'Bool', True);
  Ini.WriteFloat('Main', 'Float', 2.5);
  Ini.WriteDate('Main', 'Date', EncodeDate(2024, 2, 29));
  Ini.WriteDateTime('Main', 'DateTime', EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0));
  Ini.WriteTime('Main', 'Time', EncodeTime(1, 2, 3, 0));
  S := TMemoryStream.Create;
  S.WriteBuffer('bin'#1#2, 5);
  S.Position := 1;
  Ini.WriteBinaryStream('Main', 'Bin', S);
  S.Free;
  Ini.WriteString('Other', 'x', 'y');
  Ini.UpdateFile;
  Ini.Free;
)";
  // Besides the plain round trip, this covers the fallbacks: a missing key gives the default, and
  // so does text that is no number, hence 1.5 and 3 for 'Text'. S is read right after
  // ReadBinaryStream without a seek, so that call has to leave the stream at its start. The
  // deletions come last because the listings before them need both sections intact.
  const std::string reads = R"(
  WriteLn(Ini.ReadString('MAIN', 'text', '-'));
  WriteLn(IntToStr(Ini.ReadInteger('main', 'INT', 0)));
  WriteLn(BoolToStr(Ini.ReadBool('Main', 'bool', False), True));
  WriteLn(FloatToStr(Ini.ReadFloat('Main', 'Float', 0)));
  WriteLn(FormatDateTime('yyyy-mm-dd', Ini.ReadDate('Main', 'Date', 0)));
  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', Ini.ReadDateTime('Main', 'DateTime', 0)));
  WriteLn(FormatDateTime('hh:nn:ss', Ini.ReadTime('Main', 'Time', 0)));
  S := TMemoryStream.Create;
  WriteLn(IntToStr(Ini.ReadBinaryStream('Main', 'Bin', S)) + ' ' + IntToStr(S.Size));
  S.ReadBuffer(B, S.Size);
  WriteLn(B);
  S.Free;
  WriteLn(IntToStr(Ini.ReadInteger('Main', 'Missing', 7)) + ' ' + Ini.ReadString('Main', 'Missing', 'def') + ' ' +
          FloatToStr(Ini.ReadFloat('Main', 'Text', 1.5)) + ' ' + IntToStr(Ini.ReadInteger('Main', 'Text', 3)));
  WriteLn(BoolToStr(Ini.SectionExists('OTHER'), True) + ' ' + BoolToStr(Ini.ValueExists('other', 'X'), True) +
          ' ' + BoolToStr(Ini.ValueExists('other', 'z'), True));
  L := TStringList.Create;
  Ini.ReadSections(L);
  WriteLn(L.CommaText);
  Ini.ReadSection('Other', L);
  WriteLn(L.CommaText);
  Ini.ReadSectionValues('Other', L);
  WriteLn(L.CommaText);
  Ini.DeleteKey('Other', 'X');
  Ini.EraseSection('Main');
  Ini.UpdateFile;
  Ini.ReadSections(L);
  WriteLn(IntToStr(L.Count));
  L.Free;
  Ini.Free;
)";
  // One line of output for each WriteLn in the reads, in the same order. The first line, with its
  // outer spaces and line end, is exactly nine characters long, and the loop below relies on that
  // when it swaps the line for a trimmed one.
  const std::string expected =
      " a=b ;c \n-42\nTrue\n2.5\n2024-02-29\n2024-02-29 13:14:15\n01:02:03\n4 4\nin\1\2\n7 def 1.5 3\n"
      "True True False\nMain,Other\nx\nx=y\n"
      "1\n";  // Other, emptied of its only key, is still there
  int n = 0;
  // Each entry is a script expression with %s standing for the store's name. The counter gives
  // every class a name of its own, from typed1.ini to typed3.ini, so no class can read what
  // another one wrote.
  for (const char* maker :
       {"TMemIniFile.Create(%s)", "TIniFile.Create(%s)", "TRegistryIniFile.Create('Software\\Tests\\%s')"}) {
    std::string make = maker;
    const std::string name = "typed" + std::to_string(++n) + ".ini";
    // The registry template has its own script quotes and takes the bare name. The other two have
    // none, because file() supplies a complete script string literal with the path in it.
    if (make.find("Registry") != std::string::npos)
      make.replace(make.find("%s"), 2, name);
    else
      make.replace(make.find("%s"), 2, file(name));
    // A string value written as text keeps the spaces it has at either end only where the store keeps them.
    std::string want = expected;
    // Only the two file classes lose the outer spaces, so the nine characters " a=b ;c " plus line
    // end become "a=b ;c" plus line end. The '=' and ';' inside the value survive in every store.
    if (make.find("Registry") == std::string::npos)
      want.replace(0, 9, "a=b ;c\n");
    // Ini is declared as the common base class, so the same script text serves all three classes
    // and each call must reach the class of the object that was created. The second creation opens
    // the store afresh after the first object has been freed.
    EXPECT_EQ(want, run("Ini: TCustomIniFile; S: TMemoryStream; L: TStringList; B: AnsiString",
                        "Ini := " + make + ";" + writes + "Ini := " + make + ";" + reads))
        << make;
  }
}

TEST_F(ScriptIniTest, MemIniFileWritesAtUpdateFileAndIniFileAtOnce) {
  const std::string f = file("when.ini");
  // Check reads the file while M is still open. It gets the default '-' as long as 'later' exists
  // only in M's memory, then 'later' once UpdateFile has run, and 'now' straight after I's write
  // with no UpdateFile at all.
  EXPECT_EQ("-\nlater\nnow\n",
            run("M: TMemIniFile; I, Check: TIniFile", "M := TMemIniFile.Create(" + f +
                                                          ");\n"
                                                          "Check := TIniFile.Create(" +
                                                          f +
                                                          ");\n"
                                                          "M.WriteString('S', 'K', 'later');\n"
                                                          "WriteLn(Check.ReadString('S', 'K', '-'));\n"
                                                          "M.UpdateFile;\n"
                                                          "WriteLn(Check.ReadString('S', 'K', '-'));\n"
                                                          "I := TIniFile.Create(" +
                                                          f +
                                                          ");\n"
                                                          "I.WriteString('S', 'K', 'now');\n"
                                                          "WriteLn(Check.ReadString('S', 'K', '-'));\n"
                                                          "M.Free; I.Free; Check.Free;"));
  EXPECT_EQ("[S]\r\nK=now\r\n\r\n", test::ReadFileBytes(env_.root() / "when.ini"));
}

TEST_F(ScriptIniTest, IniFileReadsAValueInQuotesWithoutThemAndMemIniFileAsWritten) {
  // The profile functions behind TIniFile take a pair of like quotes off a value; the in-memory class keeps
  // the line as it stands.
  env_.writeFile("quotes.ini",
                 "[S]\r\nd=\"in double\"\r\ns='in single'\r\nn=\"5\"\r\nmixed=\"a'\r\none=\"\r\n"
                 "inner=a \"b\" c\r\nempty=\"\"\r\n");
  const std::string f = file("quotes.ini");
  // Both classes run these same reads, joined by '|' so that an empty result still shows up as two
  // bars in a row. The last default carries quotes of its own, to show that a default is handed
  // back untouched.
  const std::string reads =
      "WriteLn(C.ReadString('S', 'd', '-') + '|' + C.ReadString('S', 's', '-') + '|' + "
      "IntToStr(C.ReadInteger('S', 'n', -1)) + '|' + C.ReadString('S', 'mixed', '-') + '|' + "
      "C.ReadString('S', 'one', '-') + '|' + C.ReadString('S', 'inner', '-') + '|' + "
      "C.ReadString('S', 'empty', '-') + '|' + C.ReadString('S', 'missing', '\"def\"'));\nC.Free;";
  // Only a matching pair around the whole value is taken off, so "5" reads as the number 5 and ""
  // as an empty string. The unlike pair in mixed, the single quote mark in one and the quotes
  // inside inner all stay.
  EXPECT_EQ("in double|in single|5|\"a'|\"|a \"b\" c||\"def\"\n",
            run("C: TCustomIniFile", "C := TIniFile.Create(" + f + ");\n" + reads));
  // With its quotes kept, "5" is no number, so ReadInteger falls back to -1.
  EXPECT_EQ("\"in double\"|'in single'|-1|\"a'|\"|a \"b\" c|\"\"|\"def\"\n",
            run("C: TCustomIniFile", "C := TMemIniFile.Create(" + f + ");\n" + reads));
}

TEST_F(ScriptIniTest, AnIniFileSeesARewriteOfTheSameLengthRightAway) {
  // The file is parsed again only when its bytes changed: a rewrite within the clock's tick, of the same
  // length, still counts.
  const std::string f = file("same.ini");
  // 'aaa' and 'bbb' are equally long, so B cannot tell the rewrite from the file's size. The third
  // read follows no write and has to repeat the answer of the second.
  EXPECT_EQ("aaa\nbbb\nbbb\n",
            run("A, B: TIniFile", "A := TIniFile.Create(" + f + ");\nB := TIniFile.Create(" + f +
                                      ");\n"
                                      "A.WriteString('S', 'K', 'aaa');\n"
                                      "WriteLn(B.ReadString('S', 'K', '-'));\n"
                                      "A.WriteString('S', 'K', 'bbb');\n"
                                      "WriteLn(B.ReadString('S', 'K', '-'));\n"
                                      "WriteLn(B.ReadString('S', 'K', '-'));\n"
                                      "A.Free; B.Free;"));
}

TEST_F(ScriptIniTest, CallsRunTheObjectsOwnClass) {
  env_.writeFile("own.ini", "[S]\r\nK=v\r\n");
  // C and M refer to one object, so only M is freed. Reading through C with 's' and 'k' finds [S]
  // and K because names are matched without regard to case, and FileName gives back the full path
  // the object was created with.
  EXPECT_EQ("v\nv\nTrue\n" + (env_.root() / "own.ini").string() + "\n",
            run("C: TCustomIniFile; M: TMemIniFile; L: TStringList",
                "M := TMemIniFile.Create(" + file("own.ini") +
                    ");\n"
                    "C := M;\n"
                    "WriteLn(C.ReadString('s', 'k', '-'));\n"
                    "L := TStringList.Create;\n"
                    "C.ReadSectionValues('S', L);\n"
                    "WriteLn(L.Values['K']);\n"
                    "WriteLn(BoolToStr(C.ValueExists('S', 'K'), True));\n"
                    "WriteLn(C.FileName);\n"
                    "L.Free; M.Free;"));
}

TEST_F(ScriptIniTest, MemIniFileOwnMembers) {
  env_.writeFile("own.ini", "[S]\r\nK=v\r\n");
  // The first two lines show CaseSensitive switching the match for 's' and 'k' off and on.
  // GetStrings ends the section with a blank line, which is deleted before printing. Rename with
  // False keeps the contents, so K is still v. With True it loads from the new name, where no file
  // was ever written, and K is gone. Clear then drops what SetStrings has just put in, and a
  // second SetStrings replaces it with [T].
  EXPECT_EQ("-\nv\n[S],K=v\nv\n-\n-\nnew\n",
            run("M: TMemIniFile; L: TStringList", "M := TMemIniFile.Create(" + file("own.ini") +
                                                      ");\n"
                                                      "M.CaseSensitive := True;\n"
                                                      "WriteLn(M.ReadString('s', 'k', '-'));\n"
                                                      "M.CaseSensitive := False;\n"
                                                      "WriteLn(M.ReadString('s', 'k', '-'));\n"
                                                      "L := TStringList.Create;\n"
                                                      "M.GetStrings(L);\n"
                                                      "L.Delete(L.Count - 1);\n"
                                                      "WriteLn(L.CommaText);\n"
                                                      "M.Rename(" +
                                                      file("renamed.ini") +
                                                      ", False);\n"
                                                      "WriteLn(M.ReadString('S', 'K', '-'));\n"
                                                      "M.Rename(" +
                                                      file("renamed.ini") +
                                                      ", True);\n"
                                                      "WriteLn(M.ReadString('S', 'K', '-'));\n"
                                                      "M.SetStrings(L);\n"
                                                      "M.Clear;\n"
                                                      "WriteLn(M.ReadString('S', 'K', '-'));\n"
                                                      "L.Text := '[T]'#13#10'A=new';\n"
                                                      "M.SetStrings(L);\n"
                                                      "WriteLn(M.ReadString('T', 'A', '-'));\n"
                                                      "L.Free; M.Free;"));
}

TEST_F(ScriptIniTest, AbstractOperationsOfTheBaseClassAreRunTimeErrors) {
  const char* calls[] = {
      "WriteLn(C.ReadString('S', 'K', ''))",
      "C.WriteString('S', 'K', 'V')",
      "C.ReadSection('S', L)",
      "C.ReadSections(L)",
      "C.ReadSectionValues('S', L)",
      "C.EraseSection('S')",
      "C.DeleteKey('S', 'K')",
      "C.UpdateFile",
      "WriteLn(IntToStr(C.ReadInteger('S', 'K', 1)))",   // built on ReadString
      "WriteLn(BoolToStr(C.SectionExists('S'), True))",  // built on ReadSection
  };
  // Every call gets a script run of its own, because the first run-time error ends the script and
  // would hide the calls after it.
  for (const char* call : calls) {
    const std::string out =
        run("C: TCustomIniFile; L: TStringList",
            std::string("C := TCustomIniFile.Create('x.ini');\nL := TStringList.Create;\n") + call +
                ";\nWriteLn('went on');");
    // The error has to stand at the very start of the output, so a result printed ahead of it
    // fails the check.
    EXPECT_EQ(0u, out.find("error: ")) << call << " -> " << out;
    EXPECT_NE(std::string::npos, out.find("Abstract error")) << call << " -> " << out;
  }
  // A script may catch it and go on.
  EXPECT_EQ("caught\n", run("C: TCustomIniFile",
                            "C := TCustomIniFile.Create('x.ini');\n"
                            "try C.UpdateFile; except WriteLn('caught'); end;\nC.Free;"));
}

TEST_F(ScriptIniTest, WhatALineCannotHoldIsRefusedAndNothingIsWritten) {
  const std::string path = file("refused.ini");
  // Each refused write has its own try, so the script carries on to the next one. Written as they
  // are, the line breaks would add a section [inj], 'a=b' would read back as key a, ';c' would
  // turn into a comment, and the ']' would end the section name early. The last write shows that
  // '=' and ';' are fine inside a value, since the first '=' ends the key.
  const std::string out = run("I: TIniFile", "I := TIniFile.Create(" + path + R"();
  try I.WriteString('s', 'nl', 'line1'#13#10'[inj]'#13#10'z=1'); except WriteLn(ExceptionParam); end;
  try I.WriteString('s', 'a=b', 'v'); except WriteLn(ExceptionParam); end;
  try I.WriteString('s', ';c', 'v'); except WriteLn(ExceptionParam); end;
  try I.WriteString('s]x', 'k', 'v'); except WriteLn(ExceptionParam); end;
  I.WriteString('s', 'k', 'v=w;x');
  WriteLn(BoolToStr(I.SectionExists('inj'), True) + ' ' + I.ReadString('s', 'k', '-'));
  I.Free;)");
  // The False comes from SectionExists('inj') and shows that no part of the refused value reached
  // the file.
  EXPECT_EQ(
      out,
      "A value of an ini file cannot hold a line break: s/nl\nInvalid key name: a=b\nInvalid key name: ;c\n"
      "Invalid section name: s]x\nFalse v=w;x\n");
}

TEST_F(ScriptIniTest, AFileThatCannotBeWrittenIsAnError) {
  const std::string missing = file("no/such/dir/x.ini");
  // WriteString only changes memory here, so the folder that does not exist matters first when
  // UpdateFile tries to write.
  std::string out =
      run("M: TMemIniFile; I: TIniFile",
          "M := TMemIniFile.Create(" + missing + ");\nM.WriteString('S', 'K', 'V');\nM.UpdateFile;");
  EXPECT_NE(std::string::npos, out.find("error: ")) << out;
  EXPECT_NE(std::string::npos, out.find("Unable to write to")) << out;
  // TIniFile writes at once, so the same failure has to come out of WriteString itself, with no
  // UpdateFile in the script.
  out = run("I: TIniFile", "I := TIniFile.Create(" + missing + ");\nI.WriteString('S', 'K', 'V');");
  EXPECT_NE(std::string::npos, out.find("Unable to write to")) << out;
}

}  // namespace
}  // namespace hx
