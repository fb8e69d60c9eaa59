#include "app/gui/application.h"
#include "scripting/gui/scriptforms.h"

int main(int argc, char** argv) {
  // The script modules parse their declarations while the window is built; the program waits for them
  // before anything can compile a script.
  std::jthread scriptModules = hx::StartStartupThread(hx::RegisterScriptGuiModules);
  return hx::RunHarlix(argc, argv, [&scriptModules] { scriptModules.join(); });
}
