#include "app/gui/application.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace hx {
namespace {

// The application object sets the user's locale while the start-up threads work: they keep the "C" locale
// they started in, so a number reads the same whenever they get to it.
TEST(StartupThread, RunsInTheCLocaleWhateverTheProgramsLocale) {
  const std::string saved = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ASSERT_STREQ(nl_langinfo(CODESET), "UTF-8");
  std::string codeset;
  double number = 0;
  StartStartupThread([&] {
    codeset = nl_langinfo(CODESET);
    number = std::strtod("1.5", nullptr);
  }).join();
  EXPECT_EQ(codeset, "ANSI_X3.4-1968");
  EXPECT_EQ(number, 1.5);
  // The thread leaves the program's locale as it was.
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
  setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace hx
