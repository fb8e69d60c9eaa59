#include "app/gui/application.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// Paths on the command line are the caller's: made absolute against the folder the program started in
// before anything changes the current folder. Other switches and absolute paths stay as they are.
TEST(CommandLine, PathsAreMadeAbsoluteAgainstTheStartFolder) {
  const std::vector<std::string> in = {
      "-d=data", "-s=scripts/start.pas", "/c=../t.pas", "-R=out.txt",    "-b=trip",
      "-l=cs",   "-d=/abs/data",         "pack.hip",    "/home/x/y.gpx", "-s="};
  const std::vector<std::string> out = {"-d=/w/caller/data", "-s=/w/caller/scripts/start.pas",
                                        "/c=/w/t.pas",       "-R=/w/caller/out.txt",
                                        "-b=trip",           "-l=cs",
                                        "-d=/abs/data",      "/w/caller/pack.hip",
                                        "/home/x/y.gpx",     "-s="};
  EXPECT_EQ(AbsoluteCmdLinePaths(in, "/w/caller"), out);
  EXPECT_EQ(AbsoluteCmdLinePaths(in, ""), in);
}

}  // namespace
}  // namespace hx
