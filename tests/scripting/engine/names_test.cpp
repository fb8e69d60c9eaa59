// Names a script may declare: a script's own global declaration hides a host declaration of the same name
// (routine, variable, constant, type, class) inside that script, whatever kind either is; a name the script
// declares twice stays an error. The mathematics library's case, compiled by Free Pascal as well, is in
// math/names_hide_math.pas.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scripting/engine/libscript.h"

namespace {

using namespace pse;

const Library& hostNames() {
  static const Library* lib = [] {
    auto* l = new Library("HOSTNAMES");
    l->addRoutine("function HostFn(x: Integer): Integer", [](Exec&, Slot* f, void*) { f[0].i = f[1].i * 2; });
    l->addRoutine("function HostOther(x: Integer): Integer",
                  [](Exec&, Slot* f, void*) { f[0].i = f[1].i * 2; });
    l->addType("THostRec", "record A: Integer; end");
    l->addIntConstant("HostConst", "Integer", 11);
    l->freeze();
    return l;
  }();
  return *lib;
}

// Compiles and runs src with the host declarations above, the class library and the host variable HostVar;
// the output, or the compile messages.
std::string runWithHostNames(const std::string& src) {
  Compiler c;
  c.checkTemps = true;
  c.onUses = [](Compiler& cc, const std::string& unit) {
    if (unit != "SYSTEM")
      return false;
    cc.useLibrary(systemLibrary());
    cc.useLibrary(classesLibrary());
    cc.useLibrary(hostNames());
    cc.useLibrary(test::writeLnLibrary());
    cc.addGlobalVariable("HostVar", "Integer");
    return true;
  };
  if (!c.compile(src, "names.pas")) {
    std::string msgs;
    for (const auto& m : c.messages())
      if (m.kind == CompilerMessage::Kind::Error)
        msgs += m.messageToString() + "\n";
    return "compile: " + msgs;
  }
  Exec exec;
  std::string out;
  exec.data = &out;
  for (const Library* l : {&systemLibrary(), &classesLibrary(), &hostNames(), &test::writeLnLibrary()})
    exec.bindLibrary(*l);
  if (!exec.loadCode(c.compiledCode()))
    return "load: " + exec.lastError().message();
  try {
    exec.runMain();
  } catch (const ScriptException&) {
    return "run: " + exec.lastError().message();
  }
  return out;
}

TEST(ScriptNames, AScriptsGlobalDeclarationHidesAHostDeclarationOfTheSameName) {
  // Each kind of script declaration, named like each kind of host declaration, is the one the script reaches;
  // an unhidden host routine stays reachable beside it.
  const std::vector<std::string> hostNames = {"HostFn", "HostVar", "HostConst", "THostRec", "TStringList"};
  struct Kind {
    const char* what;
    const char* decl;  // @ stands for the name
    const char* use;
    const char* out;
  };
  const Kind kinds[] = {
      {"variable", "var @: Integer;", "@ := 5; WriteLn(IntToStr(@));", "5"},
      {"constant", "const @ = 'six';", "WriteLn(@);", "six"},
      {"type", "type @ = string; var v: @;", "v := 'seven'; WriteLn(v);", "seven"},
      {"function", "function @(k: Integer): Integer; begin Result := k + 8; end;", "WriteLn(IntToStr(@(0)));",
       "8"},
      {"procedure", "procedure @; begin WriteLn('nine'); end;", "@;", "nine"},
  };
  for (const std::string& name : hostNames)
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.what) + " " + name);
      auto subst = [&name](std::string s) {
        for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at))
          s.replace(at, 1, name);
        return s;
      };
      const std::string src =
          subst(k.decl) + "\nbegin\n  " + subst(k.use) + "\n  WriteLn(IntToStr(HostOther(2)));\nend.\n";
      EXPECT_EQ(std::string(k.out) + "\n4\n", runWithHostNames(src)) << src;
    }
}

TEST(ScriptNames, HidingReachesOnlyWhatFollowsAndNamesStillMayNotRepeat) {
  // Before its own declaration the script reaches the host's; after it, its own.
  EXPECT_EQ("22\n5\n",
            runWithHostNames("const Before = 0;\nprocedure Early; begin WriteLn(IntToStr(HostFn(11))); end;\n"
                             "function HostFn(x: Integer): Integer; begin Result := x; end;\n"
                             "begin Early; WriteLn(IntToStr(HostFn(5))); end.\n"));
  // A local of the same name as a script global or a host declaration is the local.
  EXPECT_EQ("3\n",
            runWithHostNames("var HostVar: Integer;\nprocedure P; var HostVar: Integer; begin HostVar := 3; "
                             "WriteLn(IntToStr(HostVar)); end;\nbegin HostVar := 1; P; end.\n"));
  const char* twice[] = {
      "var HostFn: Integer; HostFn: string;\nbegin end.\n",
      "var HostVar: Integer;\nconst HostVar = 1;\nbegin end.\n",
      "type THostRec = Integer;\nprocedure THostRec; begin end;\nbegin end.\n",
      "procedure HostConst; begin end;\nvar HostConst: Integer;\nbegin end.\n",
  };
  for (const char* src : twice) {
    SCOPED_TRACE(src);
    EXPECT_NE(std::string::npos, runWithHostNames(src).find("Duplicate identifier")) << runWithHostNames(src);
  }
}

}  // namespace
