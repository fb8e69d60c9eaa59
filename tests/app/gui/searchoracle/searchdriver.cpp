// Runs database searches into the working list the way the "Find..." action does once its dialog has
// returned (the text trimmed as the dialog trims it), and saves the list after each search as a list file.
// The search oracle runs it: the search asks for its text only in a dialog that an unattended run of the
// program never shows.
//
//   hx_searchdriver DATABASE CASEFILE OUTDIR
//
// CASEFILE holds one search a line: kind (id, name, author, listing, logwriter, logtext, coord; with a
// leading
// "+" the search goes into the list the line before left, else into an empty one), TAB, 1 or 0
// for "Also search waypoints", TAB, the text as typed (UTF-8). The list of line n (from 1) goes to
// OUTDIR/n.hxt; a search that throws writes its message to OUTDIR/n.err instead.

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/db/squdf.h"
#include "core/util/textutil.h"
#include "model/listfiles.h"
#include "model/pointsearch.h"
#include "model/worklist.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE CASEFILE OUTDIR\n", argv[0]);
    return 2;
  }
  const std::map<std::string, hx::TSearchKind> kinds = {{"id", hx::TSearchKind::ID},
                                                        {"name", hx::TSearchKind::Name},
                                                        {"author", hx::TSearchKind::Author},
                                                        {"listing", hx::TSearchKind::Listing},
                                                        {"logwriter", hx::TSearchKind::LogWriter},
                                                        {"logtext", hx::TSearchKind::LogText},
                                                        {"coord", hx::TSearchKind::Coordinates}};
  try {
    hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(argv[1]);
    hx::RegisterUdf(hx::CacheDB->DB());
    std::ifstream cases(argv[2], std::ios::binary);
    const std::string out = argv[3];
    hx::TWorkList list;
    std::string line;
    for (int n = 1; std::getline(cases, line); ++n) {
      const size_t a = line.find('\t');
      const size_t b = line.find('\t', a + 1);
      const bool keep = line.rfind('+', 0) == 0;
      const std::string kind = line.substr(keep ? 1 : 0, a - (keep ? 1 : 0));
      if (a == std::string::npos || b == std::string::npos || !kinds.count(kind)) {
        std::fprintf(stderr, "line %d: bad case\n", n);
        return 2;
      }
      const std::string text = hx::Trim(line.substr(b + 1));
      if (!keep)
        list.DeleteListExecute();
      try {
        if (!text.empty())
          hx::SearchDatabase(*hx::CacheDB, list, kinds.at(kind), text, line.substr(a + 1, b - a - 1) == "1");
        hx::IntSaveSet(list, out + "/" + std::to_string(n) + ".hxt");
      } catch (const std::exception& e) {
        std::ofstream(out + "/" + std::to_string(n) + ".err") << e.what();
      }
    }
    list.DeleteListExecute();
    hx::CacheDBFree();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
