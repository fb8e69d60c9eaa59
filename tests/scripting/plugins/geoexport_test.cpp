/*
 * Runs ScriptExport on small Pascal export scripts over a prepared list and compares the file it
 * writes, the entry points it calls and what the busy and message doubles recorded. The fixture
 * fills the database and the list once per test; source() builds a script that notes each entry
 * point it reaches, and exportTo() writes that script, runs the export and returns those notes as
 * one line of text. The expected file text is rebuilt by points(), so the fixture's names and
 * points() have to change together. Some tests call ScriptExport directly, because the exception
 * it throws is what they check. The rest cover the list of export scripts and the GeoExport call
 * made from another script.
 */
#include "scripting/plugins/geoexport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scripting/host/geoscript.h"
#include "scripting/plugins/mainplugins.h"
#include "tests/scripting/plugins/plugin_fixture.h"
#include "tests/support/fulldisk.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// 25 root lines: GC01..GC24 from the database (GC01 with two waypoint lines) and, fifth, the ghost GHOST.
class ExportTest : public PluginTest {
 protected:
  // Root lines are numbered from 0, so the ghost after GC04 sits at index 4 and GC05 at index 5.
  // Tests that fetch a line by index or count lines up to a cancel depend on this order.
  ExportTest() {
    TTransactionGuard trans(*CacheDB);
    for (int i = 1; i <= 24; ++i) {
      const std::string code = std::string("GC") + (i < 10 ? "0" : "") + std::to_string(i);
      // GC03's name holds two non-ASCII characters in UTF-8. The literal is split after \x8C
      // because a hex escape takes every hex digit that follows, and the "ec" of "ech" would be
      // read as part of it.
      TListNode* n = line(code, storeCache(code, i == 3 ? "\xC4\x8C"
                                                          "ech \xE2\x82\xAC"
                                                        : "n" + std::to_string(i)));
      // The two waypoint lines lie below GC01. They are not counted in the 25 of the progress
      // calls and add no row to the expected output.
      if (i == 1) {
        wptLine(n, "PA");
        wptLine(n, "PB");
      }
      // The ghost has no database record (id 0). It counts as a line for the progress, but the
      // expected files have no row for it.
      if (i == 4)
        line("GHOST", 0);
    }
    trans.commit();
    tmp_ = env_.path("tmp");
    fs::create_directories(tmp_);
    if (const char* old = std::getenv("TMPDIR"))
      oldTmp_ = old;
    // An export without a target makes its file in the system's temporary folder, which TMPDIR
    // names. Pointing it at a folder of the test's own lets the tests demand that this folder is
    // empty afterwards.
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  ~ExportTest() override {
    // An empty oldTmp_ means that TMPDIR was unset or empty before the test; in both cases the
    // variable is removed.
    if (oldTmp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp_.c_str(), 1);
  }

  // Every entry point notes its name; the one named abortAt aborts.
  std::string source(const std::string& abortAt = "", bool withBefore = true) {
    // Step notes the name before it aborts, so the aborting entry point is still the last word of
    // the log. With the default "" nothing aborts, because no entry point passes an empty name.
    // ExportPoint calls Step for GC02 alone, which gives "point" once in the log instead of 24
    // times.
    std::string s = noteProc() + "procedure Step(s: string); begin Note(s); if s = '" + abortAt +
                    "' then GeoAbort; end;\n"
                    "function ExportExtension: string; begin Result := 'csv'; end;\n"
                    "function ExportDescription: string; begin Result := 'Test CSV'; end;\n"
                    "procedure ExportStart; begin Step('start'); end;\n"
                    "function ExportHeader: string; begin Result := 'H'#13#10; Step('header'); end;\n"
                    "function ExportPoint: string; begin Result := GC.ID + ';' + GC.Name + #13#10;\n"
                    "  if GC.ID = 'GC02' then Step('point'); end;\n"
                    "function ExportFooter: string; begin Result := 'F'; Step('footer'); end;\n"
                    "function ExportAfter(value: string): string; begin Step('after');\n"
                    "  Result := 'got ' + FileToString(value); Note(value); end;\n"
                    "procedure ExportStop; begin Step('stop'); end;\n";
    // ExportBefore is optional for an export script. This one changes the target's path if it
    // contains "renameme" and returns other paths as they are.
    if (withBefore)
      s += "function ExportBefore(value: string): string; begin Step('before');\n"
           "  Result := ReplaceString(value, 'renameme', 'renamed'); end;\n";
    return s + "begin end.";
  }
  // Gives the rows ExportPoint produces for the caches from..to, both included: points(1, 1) is
  // "GC01;n1" with its line break. The ghost has no row here.
  std::string points(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) {
      const std::string code = std::string("GC") + (i < 10 ? "0" : "") + std::to_string(i);
      out += code + ";" +
             (i == 3 ? "\xC4\x8C"
                       "ech \xE2\x82\xAC"
                     : "n" + std::to_string(i)) +
             "\r\n";
    }
    return out;
  }
  // The log and the result are emptied first, so that a test can export several times and see the
  // last run alone. The busy and message recorders are not reset here.
  std::string exportTo(const std::string& src, const std::string& target) {
    clearLog();
    result_.clear();
    ScriptExport(writeScript("t.hxe.pas", src).string(), target, list, result_, "/parent.pas");
    return log();
  }
  std::string content(const fs::path& p) { return fs::exists(p) ? FileToString(p.string()) : "<none>"; }

  fs::path tmp_;
  std::string oldTmp_;
  // Filled by ScriptExport with the text that ExportAfter returns; it stays empty when ExportAfter
  // is not called.
  std::string result_;
};

TEST_F(ExportTest, WritesTheScriptsTextsThroughAWorkFileAndChecksProgressEveryTenCaches) {
  const fs::path target = data_ / "out.csv";
  StringToFile("old", target.string());
  const std::string log = exportTo(source(), target.string());
  // ExportFooter returns "F" without a line break, so the file ends right there.
  const std::string expected = "H\r\n" + points(1, 24) + "F";
  EXPECT_EQ(content(target), expected);
  EXPECT_FALSE(fs::exists(data_ / "out.~tmp"));
  EXPECT_EQ(log, "start before header point footer after " + target.string() + " stop");
  // ExportAfter gets the target's path and reads the file itself. Finding the whole text here
  // shows that the work file had replaced the target before ExportAfter ran.
  EXPECT_EQ(result_, "got " + expected);
  // The first value is the line's position counted from 1, the second the number of root lines.
  // With 25 lines the calls come at 2, 12 and 22.
  EXPECT_EQ(busy.named("BusyProgress"),
            (std::vector<std::string>{"BusyProgress(2,25)", "BusyProgress(12,25)", "BusyProgress(22,25)"}));
  EXPECT_TRUE(busy.called("BusyCaption"));
  EXPECT_EQ(busy.named("BusyKind").back(), "BusyKind(Test CSV)");
  EXPECT_EQ(busy.refCnt, 0);
  EXPECT_EQ(import.named("AnalEvent"), std::vector<std::string>{"AnalEvent(export,t.hxe.pas)"});
  // A file kept for its owner alone stays so when the export replaces it.
  constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(target, kOwnerOnly, fs::perm_options::replace);
  exportTo(source(), target.string());
  EXPECT_EQ(content(target), expected);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kOwnerOnly);
}

TEST_F(ExportTest, CancelKeepsThePartialOutput) {
  // TestBusy answers: BusyValue at the start, then BusyProgress and the check itself at the 2nd and 12th.
  busy.cancelAfter = 5;
  // The fifth answer is the check at the 12th line. The 11 lines before it are GC01 to GC04, the
  // ghost and GC05 to GC10, so ten rows are in the file. The footer is skipped, while ExportAfter
  // and ExportStop still run.
  const fs::path target = data_ / "out.csv";
  const std::string log = exportTo(source(), target.string());
  EXPECT_EQ(content(target), "H\r\n" + points(1, 10));
  EXPECT_EQ(log, "start before header point after " + target.string() + " stop");
}

TEST_F(ExportTest, AbortAtEachEntryPoint) {
  const fs::path target = data_ / "out.csv";
  struct Case {
    const char* at;
    const char* log;
    std::string file;
  };
  // An abort in ExportStart or ExportBefore comes before a file exists. Later ones leave what was
  // written so far, without the text of the aborting function: "header" gives an empty file,
  // "point" stops at GC02 and keeps GC01's row, "footer" keeps the 24 rows without "F". In none of
  // the cases does ExportAfter or ExportStop run.
  const Case cases[] = {
      {"start", "start", "<none>"},
      {"before", "start before", "<none>"},
      {"header", "start before header", ""},
      {"point", "start before header point", "H\r\n" + points(1, 1)},
      {"footer", "start before header point footer", "H\r\n" + points(1, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    fs::remove(target);
    EXPECT_EQ(exportTo(source(c.at), target.string()), c.log);
    EXPECT_EQ(content(target), c.file);
    EXPECT_FALSE(fs::exists(data_ / "out.~tmp"));
  }
}

TEST_F(ExportTest, ExportBeforeMayRenameTheTarget) {
  const std::string log = exportTo(source(), (data_ / "renameme.csv").string());
  EXPECT_FALSE(fs::exists(data_ / "renameme.csv"));
  EXPECT_EQ(content(data_ / "renamed.csv"), "H\r\n" + points(1, 24) + "F");
  EXPECT_NE(log.find("after " + (data_ / "renamed.csv").string()), std::string::npos);
}

TEST_F(ExportTest, AnEmptyTargetGoesToANewTemporaryFileThatIsDeletedAfterwards) {
  const std::string log = exportTo(source("", false), "");
  EXPECT_EQ(result_, "got H\r\n" + points(1, 24) + "F");
  const std::string prefix = "start header point footer after ";
  // Stops the test if the log starts differently, because the next line cuts the file's name out
  // by the prefix's length.
  ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
  // The 5 is the length of " stop", which follows the name in the log.
  const std::string tmpName = log.substr(prefix.size(), log.size() - prefix.size() - 5);
  EXPECT_EQ(fs::path(tmpName).parent_path(), tmp_);
  EXPECT_EQ(fs::path(tmpName).filename().string().rfind("hxe", 0), 0u);
  EXPECT_FALSE(fs::exists(tmpName));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ExportTest, ATargetThatCannotBeReplacedKeepsTheOldOneAndTheWorkFile) {
  // A folder with content cannot be replaced by a file.
  const fs::path target = data_ / "out.csv";
  // The test can only provoke the failed replacement after the export has written its work file,
  // so the complete text is there to be kept.
  fs::create_directories(target / "inside");
  const std::string log = exportTo(source(), target.string());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(content(data_ / "out.~tmp"), "H\r\n" + points(1, 24) + "F");
  EXPECT_EQ(log, "start before header point footer stop");  // no ExportAfter
  // The user is told once, and the message names the work file where the exported text can be
  // found.
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find((data_ / "out.~tmp").string()), std::string::npos);
  EXPECT_EQ(result_, "");
}

// A write that fails (a full disk) ends the export with the file error; the old target stays as it was and
// no cut-off work file is left, beside the target or in the temporary folder.
TEST_F(ExportTest, AFailedWriteLeavesNoPartialFile) {
  // The header is 5000 times ten characters, 50000 bytes, well past the 20000 bytes the simulated
  // disk takes. The write therefore fails part of the way.
  const std::string src =
      "function ExportHeader: string; var i: integer; begin Result := '';\n"
      "  for i := 1 to 5000 do Result := Result + '0123456789'; end;\n"
      "function ExportPoint: string; begin Result := GC.ID; end;\nbegin end.";
  const fs::path target = data_ / "out.csv";
  StringToFile("old", target.string());
  // The named target uses a work file beside it; the empty name uses a file in the temporary
  // folder. Both have to be cleaned up.
  for (const std::string& name : {target.string(), std::string()}) {
    SCOPED_TRACE(name);
    {
      // The inner block lifts the disk limit before the checks below run.
      ScopedFullDisk full(20000);
      EXPECT_THROW(ScriptExport(writeScript("t.hxe.pas", src).string(), name, list, result_, ""), EFileError);
    }
    EXPECT_EQ(content(target), "old");
    EXPECT_FALSE(fs::exists(data_ / "out.~tmp"));
    EXPECT_TRUE(fs::is_empty(tmp_));
    EXPECT_EQ(busy.refCnt, 0);
  }
}

// A GPX export script: the file it writes is read by an independent XML parser, with names holding markup
// characters, quotes and non-ASCII text intact.
TEST_F(ExportTest, AGpxExportIsWellFormedXml) {
  const std::string odd = "A & B <\"x\"> 'y' \xC4\x8C\xE2\x82\xAC";
  {
    // The new name is saved to the database before the export starts, and the block ends the
    // record's use by then.
    TGeo g;
    g.LoadByGC("GC05");
    g.SetName(odd);
    g.Save();
  }
  const std::string src =
      "function ExportHeader: string; begin Result := '<?xml version=\"1.0\" encoding=\"UTF-8\"?>'#13#10 +\n"
      "  '<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">'#13#10; end;\n"
      "function ExportPoint: string; begin Result := '<wpt lat=\"' + GC.Lat + '\" lon=\"' + GC.Lon +\n"
      "  '\"><name>' + XMLEntityEncode(GC.Name) + '</name></wpt>'#13#10; end;\n"
      "function ExportFooter: string; begin Result := '</gpx>'#13#10; end;\nbegin end.";
  const fs::path target = data_ / "out.gpx";
  exportTo(src, target.string());
  const fs::path names = data_ / "names.txt";
  // Python parses the exported file, takes the name of each wpt element and writes them joined by
  // "|", a character none of the names contains. The output is opened as UTF-8 explicitly, so the
  // machine's locale has no say.
  const std::string cmd =
      "python3 -c \"import sys,xml.etree.ElementTree as E; "
      "n='{http://www.topografix.com/GPX/1/1}'; "
      "open(sys.argv[2],'w',encoding='utf-8').write('|'.join(w.find(n+'name').text "
      "for w in E.parse(sys.argv[1]).getroot().findall(n+'wpt')))\" '" +
      target.string() + "' '" + names.string() + "'";
  // The parser raises an error on XML that is not well-formed, which gives a nonzero exit code;
  // the exported text is then shown.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << content(target);
  std::string expected;
  for (int i = 1; i <= 24; ++i)
    expected += std::string(i > 1 ? "|" : "") + (i == 5   ? odd
                                                 : i == 3 ? "\xC4\x8C"
                                                            "ech \xE2\x82\xAC"
                                                          : "n" + std::to_string(i));
  EXPECT_EQ(content(names), expected);
}

TEST_F(ExportTest, AScriptThatDoesNotCompileWritesNothing) {
  const fs::path target = data_ / "out.csv";
  // The script uses x without declaring it. The compile error ends in a message that names the
  // script, not in an exception.
  exportTo("function ExportPoint: string; begin Result := x; end; begin end.", target.string());
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(messages.named("MyShowMessage").size(), 1u);
  EXPECT_NE(messages.named("MyShowMessage")[0].find("t.hxe.pas\r"), std::string::npos);
}

TEST_F(ExportTest, ARuntimeErrorStillClosesTheExport) {
  const fs::path target = data_ / "out.csv";
  // The array a has no elements, so a[3] fails at the second cache. By then "H" and "GC01" are
  // written, without line breaks because this script adds none. In contrast to GeoAbort,
  // ExportAfter and ExportStop still run and EScriptAbort reaches the caller.
  const std::string src = noteProc() +
                          "function ExportHeader: string; begin Result := 'H'; end;\n"
                          "function ExportPoint: string; var a: array of integer; begin\n"
                          "  if GC.ID = 'GC02' then Result := IntToStr(a[3]) else Result := GC.ID; end;\n"
                          "function ExportAfter(value: string): string; begin Note('after'); end;\n"
                          "procedure ExportStop; begin Note('stop'); end;\nbegin end.";
  clearLog();
  EXPECT_THROW(ScriptExport(writeScript("t.hxe.pas", src).string(), target.string(), list, result_, ""),
               EScriptAbort);
  EXPECT_EQ(content(target), "HGC01");
  EXPECT_EQ(log(), "after stop");
  EXPECT_EQ(busy.refCnt, 0);
}

// An export holds the current cache's record while its script runs, inside an update bracket: a script that
// removes that cache's line (GC.ListDel) leaves the record to the walk until the bracket ends.
TEST_F(ExportTest, ARecordHeldInABracketOutlivesItsRemovedLine) {
  TListNode* n = list.Child(list.Root(), 5);
  ASSERT_EQ(n->rec.id.str(), "GC05");
  list.UpdateGeoNode(n);  // the line holds its record, as a line of a list within its cache limit does
  ASSERT_TRUE(n->rec.geo);
  {
    // The bracket is declared before geo, so it is destroyed after it: the record is let go while
    // the bracket still holds the removed line. That is also why n can be read after DeleteNode.
    TListUpdate bracket(list);
    TNodeGeo geo(list, n);
    list.DeleteNode(n);
    EXPECT_TRUE(n->Deleted());
    EXPECT_EQ(geo->ID(), "GC05");
    EXPECT_EQ(geo->Name(), "n5");
  }
  EXPECT_EQ(list.RootCount(), 24);
  // GC06 has moved up from index 6 to the place of the removed line.
  EXPECT_EQ(list.Child(list.Root(), 5)->rec.id.str(), "GC06");
}

TEST_F(ExportTest, TheChooserListsDescribedScriptsByExtension) {
  // Writes a script that has just the three describing functions, which is all the chooser asks
  // for.
  auto exporter = [&](const std::string& rel, const std::string& ext, const std::string& desc) {
    writeScript(rel, "function ExportExtension: string; begin Result := '" + ext +
                         "'; end;\nfunction ExportDescription: string; begin Result := '" + desc +
                         "'; end;\nfunction ExportHint: string; begin Result := 'hint " + ext +
                         "'; end;\nbegin end.");
  };
  exporter("b.hxe.pas", "zip", "Zipped");
  exporter("a.hxe.pas", "CSV", "Comma");
  exporter("nodesc.hxe.pas", "txt", "");
  // This name has no dot before "hxe.pas" and lies in a subfolder; it is listed all the same, with
  // its path relative to the script folder.
  exporter("sub/xhxe.pas", "gpx", "GPS");
  writeScript("broken.hxe.pas", "function ExportDescription: string; begin Result := ; end; begin end.");
  std::string listed;
  for (const TExportChoice& c : ExportChoices())
    listed += c.info.ext + "|" + c.info.desc + "|" + c.info.hint + "|" + c.exporter + ";";
  // The order follows the extension (CSV, gpx, zip), not the file names. The script with an empty
  // description and the one that does not compile are left out.
  EXPECT_EQ(listed,
            "CSV|Comma|hint CSV|a.hxe.pas;gpx|GPS|hint gpx|sub/xhxe.pas;zip|Zipped|hint zip|b.hxe.pas;");
}

TEST_F(ExportTest, GeoExportRunsTheScriptWhenItExists) {
  // Connects GeoExport, as called by a script, with the export over this list; it has to exist
  // while the script runs.
  TMainPluginServices services(list);
  writeScript("t.hxe.pas", source());
  const fs::path target = data_ / "viascript.csv";
  clearLog();
  // The first call names a script that does not exist. It does nothing and raises no error, so the
  // second call is reached and writes the file.
  EXPECT_EQ(run("function Run: string; begin\n"
                "  GeoExport(Harlix_ScriptDir + '/missing.hxe.pas', '" +
                target.string() +
                "');\n"
                "  GeoExport(Harlix_ScriptDir + '/t.hxe.pas', '" +
                target.string() +
                "');\n"
                "  Result := 'ok'; end;\nbegin end."),
            "ok");
  EXPECT_EQ(content(target), "H\r\n" + points(1, 24) + "F");
}

}  // namespace
}  // namespace hx::test
