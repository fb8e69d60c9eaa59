// Imports lab-cache files under one parent cache into an existing cache database, one file after another as
// the "Import Lab Caches" action passes them, and prints what the result window collected: the codes touched
// and the new ones, then the counters. The import oracle runs it, since that action asks for its files in a
// dialog that an unattended run of the program never shows.
//
//   hx_labdriver DATABASE PARENTCODE FILE...

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "services/import/importinfo.h"
#include "services/import/importlab.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DATABASE PARENTCODE FILE...\n", argv[0]);
    return 2;
  }
  try {
    hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(argv[1]);
    hx::InfoForm().Clear();
    hx::TGeo parent;
    parent.LoadByGC(argv[2]);
    for (int i = 3; i < argc; ++i)
      hx::ImportLabFile(argv[i], parent.Key() > 0 ? &parent : nullptr);
    const hx::TInfoStats& s = hx::InfoForm();
    for (bool newOnly : {false, true}) {
      std::printf(newOnly ? "new" : "touched");
      for (const std::string& code : s.Codes(newOnly))
        std::printf(" %s", code.c_str());
      std::printf("\n");
    }
    std::printf("gccount %d gccountadd %d listcount %d listcountadd %d listcountign %d\n", s.gccount,
                s.gccountadd, s.listcount, s.listcountadd, s.listcountign);
    for (const std::string& line : s.FileList)
      std::printf("filelist %s\n", line.c_str());
    hx::CacheDBFree();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
