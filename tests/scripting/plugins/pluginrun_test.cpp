/*
 * Runs small generated plugins through CallScript, CallScriptLastImport and the script services,
 * and checks which caches they visit and how a run ends. Each plugin notes its start, its work and
 * its stop, so a single log string shows the order of calls, the caches walked, whether a
 * transaction was open and the maximum count. The tests on stopping, aborting and errors also read
 * the database to see which changes were kept and that no transaction stays open.
 */
#include "scripting/plugins/pluginrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scripting/host/geoscript.h"
#include "scripting/plugins/mainplugins.h"
#include "scripting/plugins/pluginunit.h"
#include "tests/scripting/plugins/plugin_fixture.h"

namespace hx::test {
namespace {

// GeoStopWork reaches the cancel request the walks read.
class StopWindow : public RecordingMainWindow {
 public:
  // Nothing in the fixture resets this, so once a script has asked to stop, a later run in the
  // same test would see the request too.
  bool stop = false;
  void StopWork() override { stop = true; }
};

// Lines: GC1 with two waypoint lines, GC2 with one, the ghost GCX (no database row), GC3.
class PluginRunTest : public PluginTest {
 protected:
  PluginRunTest() {
    // The rows come first because the list lines need their keys.
    const int64_t k1 = storeCache("GC1");
    const int64_t k2 = storeCache("GC2");
    const int64_t k3 = storeCache("GC3");
    gc1 = line("GC1", k1);
    w1a = wptLine(gc1, "PA");
    w1b = wptLine(gc1, "PB");
    gc2 = line("GC2", k2);
    w2 = wptLine(gc2, "PC");
    gcx = line("GCX", 0);
    gc3 = line("GC3", k3);
  }

  // A plugin with the flags; PluginStart notes whether "callscript" is open, PluginStop the maximum count.
  std::string source(const std::string& flags, const std::string& work = "Note(GC.ID);") {
    // The flags land inside a Pascal string literal, so they must not hold a single quote. The
    // work text is pasted in as statements, and its own literals keep their quotes.
    return noteProc() + "function PluginCaption: string; begin Result := 'P'; end;\n" +
           "function PluginFlags: string; begin Result := '" + flags + "'; end;\n" +
           "procedure PluginStart; begin if Harlix_DB.InTransaction then Note('startT') else Note('start'); "
           "end;\n" +
           "procedure PluginWork; begin " + work + " end;\n" +
           "procedure PluginStop; begin Note('stop' + IntToStr(Harlix_MaxCount)); end;\nbegin end.";
  }
  // Every call rewrites the same script file and starts with a new record and an empty log, so
  // runs compare independently; the list's selection carries over.
  std::string runPlugin(const std::string& src) {
    clearLog();
    TPluginRec plg;
    plg.PluginSource = writeScript("p.hxp.pas", src).string();
    CallScript(plg, list, [this] { return window.stop; });
    return log();
  }

  StopWindow window;
  TListNode *gc1, *w1a, *w1b, *gc2, *w2, *gcx, *gc3;
};

TEST_F(PluginRunTest, FlagsChooseTheCaches) {
  list.SetSelected(gc1, true);
  list.SetSelected(w1a, true);
  list.SetSelected(w1b, true);
  list.SetSelected(w2, true);
  list.SetSelected(gcx, true);
  struct Case {
    const char* flags;
    const char* log;
  };
  // The stop number counts what the walk was set up over, not what was worked. "general" counts
  // the 3 database rows; "list" counts 4 cache lines, including GCX, which is worked only with
  // "ghost"; no list flag counts the 5 selected lines, though they yield just two or three caches.
  // Flags match regardless of case and surrounding blanks.
  const Case cases[] = {
      {"general", "startT GC1 GC2 GC3 stop3"},
      {" Global ", "startT GC1 GC2 GC3 stop3"},
      {"list", "startT GC1 GC2 GC3 stop4"},
      {"list,ghost", "startT GC1 GC2 GCX GC3 stop4"},
      // The selection: GC1 once for its line and its two waypoint lines, GC2 by its waypoint line.
      {"", "startT GC1 GC2 stop5"},
      {"GHOST", "startT GC1 GC2 GCX stop5"},
      {"list,nowork", "startT stop0"},
      {"notrans,list", "start GC1 GC2 GC3 stop4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(runPlugin(source(c.flags)), c.log);
  }
  EXPECT_EQ(import.named("AnalEvent").front(), "AnalEvent(plugin,p.hxp.pas)");
  EXPECT_FALSE(CacheDB->InTransaction());
}

TEST_F(PluginRunTest, StopWorkEndsTheWalkButStopRunsAndTheWorkIsCommitted) {
  // Doubled quotes are Pascal's escape for one quote. The stop request comes last, so GC2 is still
  // updated and noted before the walk ends.
  const std::string work =
      "Harlix_DB.ExecSQL('UPDATE geocache SET name=''done'' WHERE id=''' + GC.ID + ''''); Note(GC.ID); "
      "if GC.ID = 'GC2' then GeoStopWork;";
  // PluginStop still reports 4, the full count, although only two caches were worked.
  EXPECT_EQ(runPlugin(source("list", work)), "startT GC1 GC2 stop4");
  EXPECT_FALSE(CacheDB->InTransaction());
  // GC3 keeps its stored name "n" because the walk never reached it.
  EXPECT_EQ(shell("SELECT id, name FROM geocache ORDER BY id"), "GC1|done\nGC2|done\nGC3|n");
}

TEST_F(PluginRunTest, AbortEndsTheRunAtOnceAndTheScriptAnswersNothingMore) {
  // Note('after') must never reach the log: GeoAbort leaves PluginWork on the spot.
  const std::string work =
      "Harlix_DB.ExecSQL('UPDATE geocache SET name=''done'' WHERE id=''' + GC.ID + ''''); Note(GC.ID); "
      "if GC.ID = 'GC2' then begin GeoAbort; Note('after'); end;";
  clearLog();
  TPluginRec plg;
  plg.PluginSource = writeScript("p.hxp.pas", source("list", work)).string();
  // No stop callback is passed, so only GeoAbort can cut this walk short. The call returns
  // normally, unlike after a raised error.
  CallScript(plg, list, {});
  EXPECT_EQ(log(), "startT GC1 GC2");
  ASSERT_NE(plg.Script, nullptr);  // kept until the plugin's next run
  // Calling the entry points directly on the aborted script must add nothing to the log.
  plg.RunStop();
  plg.RunWork();
  EXPECT_EQ(log(), "startT GC1 GC2");
  EXPECT_FALSE(CacheDB->InTransaction());
  // Updates made before the abort are kept, that of GC2 included.
  EXPECT_EQ(shell("SELECT id, name FROM geocache ORDER BY id"), "GC1|done\nGC2|done\nGC3|n");
}

// A run-time error half-way (an exception the script raises) ends the run as an abort: its message is shown,
// the silent abort goes to the caller, PluginStop is skipped, and what the run did before stays committed
// with no transaction left open.
TEST_F(PluginRunTest, ARaisedErrorEndsTheRunAndKeepsTheWorkDone) {
  // The update and the note come before the raise, so GC2 counts as work already done when the
  // error strikes.
  const std::string work =
      "Harlix_DB.ExecSQL('UPDATE geocache SET name=''done'' WHERE id=''' + GC.ID + ''''); Note(GC.ID); "
      "if GC.ID = 'GC2' then raise Exception.Create('boom');";
  clearLog();
  TPluginRec plg;
  plg.PluginSource = writeScript("p.hxp.pas", source("list", work)).string();
  EXPECT_THROW(CallScript(plg, list, {}), EScriptAbort);
  // Asserted rather than expected, since the next line indexes the first message.
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find("boom"), std::string::npos);
  EXPECT_EQ(log(), "startT GC1 GC2");
  EXPECT_FALSE(CacheDB->InTransaction());
  EXPECT_EQ(shell("SELECT id, name FROM geocache ORDER BY id"), "GC1|done\nGC2|done\nGC3|n");
}

// A commit that fails at the run's end (a full disk; here a deferred key the work broke) is reported and the
// program goes on, with no transaction left open.
TEST_F(PluginRunTest, ACommitThatFailsAtTheEndIsReportedNotFatal) {
  CacheDB->ExecSQL("PRAGMA foreign_keys=ON");
  CacheDB->ExecSQL("CREATE TABLE owners (id INTEGER PRIMARY KEY)");
  // A deferred key is checked at COMMIT, not at the INSERT. Owner 7 has no row in owners, so each
  // insert succeeds and only the final commit fails.
  CacheDB->ExecSQL("CREATE TABLE owned (owner INTEGER REFERENCES owners(id) DEFERRABLE INITIALLY DEFERRED)");
  const std::string work = "Harlix_DB.ExecSQL('INSERT INTO owned VALUES (7)'); Note(GC.ID);";
  // The run happens in a child process, so a terminate shows up as a failed test instead of ending
  // the whole test program. Exit code 0 means the run came back with no transaction open, 1 that
  // one was left.
  EXPECT_EXIT(
      {
        try {
          runPlugin(source("list", work));
        } catch (const std::exception&) {
          // Thrown or shown: either way the program goes on.
        }
        std::_Exit(CacheDB->InTransaction() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginRunTest, ACompileErrorRunsNothing) {
  TPluginRec plg;
  // The undeclared x keeps the script from compiling. CallScript then returns without throwing and
  // leaves the message in ScriptError.
  plg.PluginSource = writeScript("p.hxp.pas", "procedure PluginStart; begin x end; begin end.").string();
  CallScript(plg, list, {});
  EXPECT_NE(plg.ScriptError, "");
  EXPECT_FALSE(CacheDB->InTransaction());
}

TEST_F(PluginRunTest, LastImportWorksOnlyWholeListPluginsOverItsCodes) {
  struct Case {
    const char* flags;
    const char* log;
  };
  // The codes passed below hold GC3 twice and GCX without a row. The duplicate folds away, leaving
  // a count of 3, and GCX is counted but not worked, so GC1 and GC3 remain. A plugin that works on
  // the selection gets no caches here, yet its start and stop still run.
  const Case cases[] = {
      {"list", "startT GC1 GC3 stop3"},  // GCX has no row
      {"general", "startT GC1 GC3 stop3"},
      {"", "startT stop0"},
      {"list,nowork", "startT stop0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    clearLog();
    TPluginRec plg;
    plg.PluginSource = writeScript("p.hxp.pas", source(c.flags)).string();
    CallScriptLastImport(plg, {"GC3", "GCX", "GC1", "GC3"}, {});
    EXPECT_EQ(log(), c.log);
  }
  // Import runs are reported under their own label, apart from the plain "plugin" of CallScript.
  EXPECT_EQ(import.named("AnalEvent").back(), "AnalEvent(plugin-import,p.hxp.pas)");
}

TEST_F(PluginRunTest, ScriptsRunOtherPluginsByPathAndByName) {
  TMainPluginServices services(list);
  services.WantStop = [this] { return window.stop; };
  writeScript("Tools/inner.hxp.pas", source("list"));
  writeScript("Tools/cell.hxp.pas", source("", "Note('cell:' + GC.ID + ':' + Harlix_ScriptParent);"));
  // The empty caption is the point here: "ran" is absent from the expected log, so calling this
  // plugin by name does nothing.
  writeScript("nocaption.hxp.pas", noteProc() +
                                       "function PluginCaption: string; begin Result := ''; end;\n"
                                       "procedure PluginWork; begin Note('ran'); end; begin end.");
  // The inner plugin is called by full path and then by bare name, which is found in the Tools
  // subfolder. The missing name must not stop the script, which still has to reach 'ok'.
  const std::string outer =
      "function Run: string; var g: TGeo; begin\n"
      "  GeoCallHXP(Harlix_ScriptDir + '/Tools/inner.hxp.pas');\n"
      "  GeoCallHXP('inner.hxp.pas');\n"
      "  GeoCallHXP('missing.hxp.pas');\n"
      "  GeoCallHXP('nocaption.hxp.pas');\n"
      "  g := TGeo.Create; g.LoadByGC('GC2');\n"
      "  GeoCallHXC('cell.hxp.pas', g); g.Free;\n"
      "  Result := 'ok'; end;\nbegin end.";
  clearLog();
  EXPECT_EQ(run(outer, "outer.pas"), "ok");
  const std::string parent = (data_ / "script" / "outer.pas").string();
  // The two inner runs log alike. The cell plugin adds only its work note, without start or stop,
  // for the one cache handed to it, and sees the calling script's path as its parent.
  EXPECT_EQ(log(), "startT GC1 GC2 GC3 stop4 startT GC1 GC2 GC3 stop4 cell:GC2:" + parent);
}

TEST_F(PluginRunTest, PostImportPluginsRunOverTheLastImportSkippingMissingOnes) {
  RegisterScriptHost();
  TMainPluginServices services(list);
  services.LastImportCodes = [] { return std::vector<std::string>{"GC2"}; };
  // Guards the indexes 0 and 2 used below; entry 1 is left unwritten to play the missing plugin.
  ASSERT_EQ(PostImportPlugins().size(), 3u);
  writeScript(PostImportPlugins()[0], source("list", "Note('first:' + GC.ID);"));
  writeScript(PostImportPlugins()[2], source("global", "Note('third:' + GC.ID);"));
  clearLog();
  ScriptServices().RunPostImportPlugins();
  // Both plugins see only GC2, the imported code, hence a count of 1 even for "list" and "global".
  // They run in the order of PostImportPlugins().
  EXPECT_EQ(log(), "startT first:GC2 stop1 startT third:GC2 stop1");
}

}  // namespace
}  // namespace hx::test
