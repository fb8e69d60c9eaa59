// Prints what the working list shows for every cache of a database in the columns of a column-set file: each
// cache of table geocache becomes a line of a working list (refreshed as the list refreshes a line) with its
// waypoints as child lines, and the list display gives each cell's text. driver.py holds the texts against
// its oracle.
//
//   hx_coloracle_dump DB DATADIR SET.hcl REFLAT REFLON DATEFORMAT TIMEFORMAT METRIC OWNERS
//
// One line per cell: code, column index and text, separated by tabs; backslash, tab, CR and LF in a text are
// written as \\, \t, \r and \n.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "model/geocol.h"
#include "model/geocolview.h"
#include "model/worklist.h"
#include "tests/support/doubles.h"
#include "tests/support/formatsettings_fixture.h"

namespace {

std::string coldumpEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int coldumpRun(char** argv) {
  using namespace hx;
  test::ScopedFormatSettings format;
  test::RecordingBusy busy;
  test::RecordingMessages messages;
  TConfigRec config;
  config.dateformat = argv[6];
  config.timeformat = argv[7];
  config.metricsystem = std::stoi(argv[8]);
  config.gowner = argv[9];
  ScopedConfigRec configScope(&config);
  DataDir() = argv[2];
  CacheDB = std::make_unique<TSQLiteDatabase>(argv[1]);

  TColList set;
  set.LoadFromFile(argv[3]);
  TListDisplay display(set);
  TWorkList list;
  list.refx = std::stold(argv[4]);
  list.refy = std::stold(argv[5]);

  std::vector<int64_t> keys;
  {
    auto t = CacheDB->GetTable("SELECT key FROM geocache ORDER BY key");
    for (; !t->Eof(); t->Next())
      keys.push_back(t->FieldAsInteger(0));
  }
  // Each cache with its waypoints as child lines, as a cache enters the list.
  for (int64_t key : keys) {
    TGeo geo;
    geo.LoadByKey(key);
    TListNode* node = list.NewGeoNode();
    list.Updategeoline(node, geo);
    TWptList& wpts = geo.Waypoints();
    for (int i = 0; i < wpts.Count(); ++i)
      list.UpdateWptline(list.NewWptNode(node), *wpts[i]);
  }
  // A waypoint line is named by its cache's code, "@" and its place among the cache's waypoints.
  auto print = [&](TListNode* n, const std::string& name) {
    for (int c = 0; c < set.Count(); ++c) {
      TCellContent cell = display.CellText(n, c);
      std::printf("%s\t%d\t%s\n", coldumpEscaped(name).c_str(), c, coldumpEscaped(cell.text).c_str());
    }
  };
  for (TListNode* n = list.GetFirstMade(); n; n = list.NextSibling(n)) {
    const std::string code(n->rec.id.view());
    print(n, code);
    int i = 0;
    for (TListNode* w = list.FirstChild(n); w; w = list.NextSibling(w))
      print(w, code + "@" + std::to_string(i++));
  }
  list.DeleteListExecute();
  CacheDB.reset();
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: %s DB DATADIR SET.hcl REFLAT REFLON DATEFORMAT TIMEFORMAT METRIC OWNERS\n",
                 argv[0]);
    return 2;
  }
  try {
    return coldumpRun(argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
