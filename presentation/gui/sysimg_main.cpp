// Writes the program's listing pictures into the folder named on the command line (a build step).

#include <QGuiApplication>
#include <cstdio>

#include "presentation/gui/sysimages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hx_sysimg FOLDER\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const auto failed = hx::WriteSysImages(argv[1], false);
  for (const std::string& f : failed)
    std::fprintf(stderr, "hx_sysimg: cannot write %s\n", f.c_str());
  return failed.empty() ? 0 : 1;
}
