/*
 * Gives plugin tests a script folder, stored caches and a work list to run over. A test saves
 * caches with storeCache(), passes the returned keys to line(), hangs waypoint lines below them,
 * runs a script and compares log() with the expected calls. The log file is the only channel from
 * Note() back to the test and it grows across runs, so clearLog() belongs between them.
 */
#pragma once

#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "core/env/files.h"
#include "core/geo/geo.h"
#include "model/worklist.h"
#include "tests/scripting/host/scriptapi_fixture.h"

namespace hx::test {

// A data folder with a cache database, and scripts that note what they were called for in log.txt of the
// data folder (Note(text) appends text and a blank).
class PluginTest : public ScriptApiTest {
 public:
  // Goes ahead of the script's other routines, as Pascal needs Note declared before its use.
  static std::string noteProc() {
    return "procedure Note(s: string);\n"
           "var f: string;\n"
           "begin\n"
           "  f := Harlix_DataDir + '/log.txt';\n"
           "  if FileExists(f) then StringToFile(FileToString(f) + s + ' ', f) else StringToFile(s + ' ', "
           "f);\n"
           "end;\n";
  }

 protected:
  ~PluginTest() override { list.DeleteListExecute(); }

  // The path may name subfolders, as in "Tools/inner.hxp.pas"; they are created when absent.
  std::filesystem::path writeScript(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = data_ / "script" / rel;
    std::filesystem::create_directories(p.parent_path());
    StringToFile(text, p.string());
    return p;
  }
  // Without a log file the answer is empty, the same as a run that noted nothing. The blank after
  // the last note is cut, so "start GC1 " compares as "start GC1".
  std::string log() {
    const std::filesystem::path p = data_ / "log.txt";
    if (!std::filesystem::exists(p))
      return "";
    std::string s = FileToString(p.string());
    if (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  }
  void clearLog() { std::filesystem::remove(data_ / "log.txt"); }
  // Sets the file's modification time to the UTC calendar time.
  static void setTime(const std::filesystem::path& p, int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    utimbuf times{};
    // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
    times.actime = times.modtime = timegm(&tm);
    ASSERT_EQ(utime(p.c_str(), &times), 0);
  }

  // The key is read after Save and ties a list line to the stored row.
  int64_t storeCache(const std::string& code, const std::string& name = "n") {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetName(name);
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.Save();
    return g.Key();
  }
  TListNode* line(const std::string& code, int64_t key) {
    TListNode* n = list.NewGeoNode();
    n->rec.id = code;
    n->rec.key = key;
    // Key 0 stands for a cache without a database row and makes the line a ghost.
    n->rec.ghost = key == 0;
    return n;
  }
  TListNode* wptLine(TListNode* parent, const std::string& prefix) {
    TListNode* n = list.NewWptNode(parent);
    n->rec.iswaypoint = true;
    // A waypoint line carries its parent's code, which leads from a selected waypoint back to its
    // cache.
    n->rec.id = parent->rec.id;
    n->rec.prefixid = prefix;
    return n;
  }

  RecordingBusy busy;
  RecordingImportServices import;
  TWorkList list;
};

}  // namespace hx::test
