#include "app/gui/application.h"
#include "scripting/gui/scriptforms.h"

int main(int argc, char** argv) {
  hx::RegisterScriptGuiModules();
  return hx::RunHarlix(argc, argv);
}
