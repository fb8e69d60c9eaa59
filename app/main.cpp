#include "app/gui/application.h"

int main(int argc, char** argv) {
  return hx::RunHarlix(argc, argv);
}
