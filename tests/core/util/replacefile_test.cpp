#include "core/util/replacefile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::perms permsOf(const fs::path& file) {
  return fs::status(file).permissions() & fs::perms::all;
}

TEST(ReplaceFileContent, NewOldLinkedAndFailedTargets) {
  TempEnv env;
  const fs::path dir = env.path("d/x").parent_path();
  fs::create_directories(dir);
  const fs::path file = dir / "a.ini";
  constexpr auto kOwner = fs::perms::owner_read | fs::perms::owner_write;

  // A new file with the permissions asked for; an old one keeps its own unless told otherwise.
  ASSERT_TRUE(ReplaceFileContent(file, "one", kOwner));
  EXPECT_EQ(read(file), "one");
  EXPECT_EQ(permsOf(file), kOwner);
  ASSERT_TRUE(ReplaceFileContent(file, "two"));
  EXPECT_EQ(read(file), "two");
  EXPECT_EQ(permsOf(file), kOwner);

  // A link stays a link; the file it names gets the content.
  const fs::path link = dir / "link.ini";
  fs::create_symlink(file, link);
  ASSERT_TRUE(ReplaceFileContent(link, "three"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(file), "three");

  // A device is written where it is.
  EXPECT_TRUE(ReplaceFileContent("/dev/null", "gone"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A full disk or a missing folder: false, the old content whole, nothing left beside it.
  {
    ScopedFullDisk full;
    EXPECT_FALSE(ReplaceFileContent(file, "a text longer than the disk takes"));
  }
  EXPECT_FALSE(ReplaceFileContent(dir / "none" / "b.ini", "x"));
  EXPECT_EQ(read(file), "three");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
    ++entries;
  EXPECT_EQ(entries, 2u);  // the file and the link
}

}  // namespace
}  // namespace hx::test
