#include "core/base/appstate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace hx {
namespace {

// The map server's and the image workers' threads copy the name while the GUI thread opens another database:
// each copy is one whole name, never a mix of the two or freed memory.
TEST(AppState, TheDatabaseNameIsCopiedWholeWhileItChanges) {
  const std::string saved = CurrentDBName();
  const std::string a = "home", b = std::string(200, 'x') + " another database";
  std::atomic<bool> done{false};
  int torn = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string n = CurrentDBNameCopy();
      if (n != a && n != b && n != saved)
        ++torn;
    }
  });
  for (int i = 0; i < 20000; ++i)
    SetCurrentDBName(i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  SetCurrentDBName(saved);
}

}  // namespace
}  // namespace hx
