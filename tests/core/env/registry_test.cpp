/*
 * Exercises a registry kept in a text file in the local data folder, and the functions that read
 * settings from it or generate the map plugin loader. Tests write through one TRegistry object and
 * usually read back through another, so a value counts as kept only when a separate object finds
 * it. The store's place depends on LocalDataDir(), so start() has to run before a registry object
 * is used. The current user and local machine roots are separate trees in the same store.
 */
#include "core/env/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/env/envfixture.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

using RegistryTest = EnvTest;

const char* kSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Creates the key when needed. A failed ASSERT leaves only this helper, not the calling test,
// which then goes on to its own checks.
void store(RegRoot root, const std::string& key, const std::string& name, const std::string& value) {
  TRegistry reg(root);
  ASSERT_TRUE(reg.OpenKey(key, true));
  ASSERT_TRUE(reg.WriteString(name, value));
}

TEST_F(RegistryTest, KeysAndValuesPersistInTheLocalDataFolder) {
  start();
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Harlix", false));
  // The trailing backslash is ignored: the key is found again below without it, and in other
  // letter case.
  ASSERT_TRUE(reg.OpenKey("Software\\Harlix\\", true));
  EXPECT_TRUE(reg.WriteInteger("Count", 5));
  EXPECT_TRUE(reg.WriteString("Name", "a=b"));
  EXPECT_EQ(TRegistry::StoreFile(), LocalDataDir() + "/registry.ini");

  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("software\\harlix"));
  EXPECT_EQ(again.ReadInteger("count"), 5);
  EXPECT_EQ(again.ReadString("Name"), "a=b");
  // "a=b" is no number, so reading it as an integer gives the same empty result as a value that
  // does not exist.
  EXPECT_EQ(again.ReadInteger("Name"), std::nullopt);
  EXPECT_EQ(again.ReadString("none"), std::nullopt);
  EXPECT_FALSE(again.WriteString("x", "y"));  // read-only
  EXPECT_FALSE(TRegistry(RegRoot::LocalMachine).KeyExists("Software\\Harlix"));

  SetIEEmulation();
  TRegistry emu;
  ASSERT_TRUE(emu.OpenKeyReadOnly(
      "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION"));
  EXPECT_EQ(emu.ReadInteger("harlix.exe"), 11001);
}

TEST_F(RegistryTest, BrowserProbesAnswerForTheEngineHereUnlessStored) {
  start();
  // Nothing is stored yet, so these are the built-in answers.
  EXPECT_EQ(GetIEVersion(), 11);
  EXPECT_TRUE(GetEnabledTLS());
  EXPECT_FALSE(IsRunningWine());

  // Only the number before the first dot counts: "11.789.19041.0" gives 11. Text that is no number
  // gives 0, not the built-in 11.
  store(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer", "svcVersion", "11.789.19041.0");
  EXPECT_EQ(GetIEVersion(), 11);
  store(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer", "svcVersion", "9.0");
  EXPECT_EQ(GetIEVersion(), 9);
  store(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer", "svcVersion", "abc");
  EXPECT_EQ(GetIEVersion(), 0);

  struct Case {
    const char* user;
    const char* machine;
    bool tls;
  } cases[] = {{"2688", nullptr, true},
               {"128", nullptr, false},
               {"0", "2048", true},
               {"0", "128", false},
               {"512", "0", true}};
  for (const auto& c : cases) {
    // Deleting the store starts each case without values, so a null machine entry really means
    // that none is stored.
    fs::remove(TRegistry::StoreFile());
    store(RegRoot::CurrentUser, kSettings, "SecureProtocols", c.user);
    if (c.machine)
      store(RegRoot::LocalMachine, kSettings, "SecureProtocols", c.machine);
    EXPECT_EQ(GetEnabledTLS(), c.tls) << c.user << " / " << (c.machine ? c.machine : "-");
  }
}

TEST_F(RegistryTest, TypedValuesAndAwkwardNamesSurviveTheStore) {
  start();
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Plugin [1]", true));
  // The text holds what a line-based store could damage: outer blanks, "=", ";", a quote, a
  // backslash and a line break. "%41" would come back as "A" if percent signs were decoded without
  // having been encoded first.
  const std::string text = "  a=b; \"c\\d\r\ne%41\t ";
  RegValue bin;
  bin.type = RegDataType::rdBinary;
  bin.bytes = std::string("\0\x01\xff", 3);
  RegValue expand;
  expand.type = RegDataType::rdExpandString;
  expand.text = "%HOME%\\x";
  ASSERT_TRUE(reg.WriteString(" odd=name; ", text));
  ASSERT_TRUE(reg.WriteInteger("[n]", -2));
  ASSERT_TRUE(reg.WriteValue("bin", bin));
  ASSERT_TRUE(reg.WriteValue("exp", expand));
  ASSERT_TRUE(reg.WriteString("", "default"));

  TRegistry again(HKEY_CURRENT_USER);
  ASSERT_TRUE(again.OpenKeyReadOnly("software\\plugin [1]"));
  EXPECT_EQ(again.ReadString(" odd=name; "), text);
  EXPECT_EQ(again.ReadValue("[n]")->type, RegDataType::rdInteger);
  EXPECT_EQ(again.ReadInteger("[N]"), -2);
  EXPECT_EQ(again.ReadValue("bin")->bytes, bin.bytes);
  EXPECT_EQ(again.ReadValue("exp")->type, RegDataType::rdExpandString);
  EXPECT_EQ(again.ReadValue("exp")->text, expand.text);
  EXPECT_EQ(again.ReadString(""), "default");
  // String sizes count two bytes per character plus the terminator: the text has 19 characters, so
  // (19 + 1) * 2 = 40. Integers take 4 bytes, binary data its own length, and a missing value
  // gives -1.
  EXPECT_EQ(again.GetDataSize(" odd=name; "), static_cast<int>(text.size() + 1) * 2);
  EXPECT_EQ(again.GetDataSize("[n]"), 4);
  EXPECT_EQ(again.GetDataSize("bin"), 3);
  EXPECT_EQ(again.GetDataSize("none"), -1);
  // Names come back in the order of writing, with the unnamed default value as an empty string.
  EXPECT_EQ(again.GetValueNames(), (std::vector<std::string>{" odd=name; ", "[n]", "bin", "exp", ""}));
  // The path is reported in the letter case it was opened with, not the one it was created with.
  EXPECT_EQ(again.CurrentPath(), "software\\plugin [1]");

  // An entry written by hand is a string as it stands.
  std::ofstream(TRegistry::StoreFile(), std::ios::app) << "[HKCU\\Hand]\r\nv=dword:12\r\nw=\"x\r\n";
  // The temporary stream above is closed at the end of its statement, so the appended lines are in
  // the file before this object reads them.
  TRegistry hand(HKEY_CURRENT_USER);
  ASSERT_TRUE(hand.OpenKey("Hand", false));
  EXPECT_EQ(hand.ReadString("v"), "dword:12");
  EXPECT_EQ(hand.ReadString("w"), "\"x");
}

TEST_F(RegistryTest, KeyTreesAreRelativeListedMovedAndDeleted) {
  start();
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Harlix", true));
  ASSERT_TRUE(reg.CreateKey("A\\Deep\\Deeper"));  // relative to the open key
  // CreateKey did not move the current key, so "B" lands beside "A". OpenKey does move it, which
  // is why the next step needs an absolute path to return.
  ASSERT_TRUE(reg.OpenKey("B", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Harlix\\B");
  ASSERT_TRUE(reg.WriteInteger("x", 1));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Harlix", false));  // absolute
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_TRUE(reg.KeyExists("A\\Deep"));

  // With true as the last argument the source key is gone afterwards.
  ASSERT_TRUE(reg.MoveKey("B", "A\\Deep\\B2", true));
  EXPECT_FALSE(reg.KeyExists("B"));
  EXPECT_FALSE(reg.MoveKey("A", "A\\Deep\\Inside", false));  // into itself
  ASSERT_TRUE(reg.OpenKey("A\\Deep\\B2", false));
  EXPECT_EQ(reg.ReadInteger("x"), 1);
  EXPECT_TRUE(reg.RenameValue("x", "y"));
  EXPECT_FALSE(reg.ValueExists("x"));
  EXPECT_EQ(reg.ReadInteger("y"), 1);
  EXPECT_TRUE(reg.DeleteValue("y"));
  EXPECT_FALSE(reg.DeleteValue("y"));

  // With no key open, the paths below count from the root.
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("Software\\Harlix\\A"));
  EXPECT_FALSE(reg.KeyExists("Software\\Harlix\\A\\Deep\\B2"));
  // The first delete took the whole subtree; a second one finds nothing and says so.
  EXPECT_FALSE(reg.DeleteKey("Software\\Harlix\\A"));
  EXPECT_TRUE(reg.KeyExists("Software\\Harlix"));

  // Each root is a tree of its own.
  TRegistry machine(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.KeyExists("Software\\Harlix"));
  machine.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_TRUE(machine.KeyExists("Software\\Harlix"));
}

TEST_F(RegistryTest, MapPluginLoader) {
  start();
  fs::create_directories(data() / "hxmap");
  auto out = (data() / "hxmap/plugins.js").string();
  // Without a plugin folder the loader is still written, with its heading line only.
  GenHXMstub(out);
  EXPECT_EQ(ReadFileBytes(out), "//file generated by Harlix!\r\n\r\n");

  write(data() / "hxmap/plugin/zoom.hxm.js");
  write(data() / "hxmap/plugin/other.js");
  // A folder with the plugin suffix must not be loaded as a script.
  fs::create_directories(data() / "hxmap/plugin/dir.hxm.js");
  GenHXMstub(out);
  EXPECT_EQ(ReadFileBytes(out),
            "//file generated by Harlix!\r\n\r\n"
            "\r\n"
            "loadjs('plugin/zoom.hxm.js').onload = function() {\r\n"
            "  if (typeof zoom_hxm_init === 'function') {\r\n"
            "    zoom_hxm_init();\r\n"
            "  };\r\n"
            "};\r\n");
  EXPECT_THROW(GenHXMstub((data() / "no/dir/x.js").string()), std::runtime_error);

  // A name that is no script identifier, or that holds a quote or a "#", neither breaks the loader nor
  // reaches a different file: its address is percent-encoded and its init function looked up by name.
  write(data() / "hxmap/plugin/it's#1.hxm.js");
  write(data() / "hxmap/plugin/my plugin.hxm.js");
  GenHXMstub(out);
  EXPECT_EQ(ReadFileBytes(out),
            "//file generated by Harlix!\r\n\r\n"
            "\r\n"
            "loadjs('plugin/it%27s%231.hxm.js').onload = function() {\r\n"
            "  if (typeof window['it\\'s#1_hxm_init'] === 'function') {\r\n"
            "    window['it\\'s#1_hxm_init']();\r\n"
            "  };\r\n"
            "};\r\n"
            "\r\n"
            "loadjs('plugin/my%20plugin.hxm.js').onload = function() {\r\n"
            "  if (typeof window['my plugin_hxm_init'] === 'function') {\r\n"
            "    window['my plugin_hxm_init']();\r\n"
            "  };\r\n"
            "};\r\n"
            "\r\n"
            "loadjs('plugin/zoom.hxm.js').onload = function() {\r\n"
            "  if (typeof zoom_hxm_init === 'function') {\r\n"
            "    zoom_hxm_init();\r\n"
            "  };\r\n"
            "};\r\n");
}

}  // namespace
}  // namespace hx::test
