#include "services/download/pqdownconfig.h"

#include <gmock/gmock.h>

#include <variant>

#include "core/util/crypto.h"
#include "core/util/inifile.h"
#include "model/settings.h"
#include "tests/services/download/download_fixture.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class PqDownConfigTest : public test::DownloadTest {};

TEST_F(PqDownConfigTest, ProfilesRoundTripThroughTheirFiles) {
  struct Case {
    std::string name, file, pass;
  };
  const Case cases[] = {
      {"a:b/c", "a_b_c", "secret"},
      {"Weekend PQ", "Weekend PQ", ""},
      {"x*y?z|w", "x_y_z_w", "p\xC3\xA4ss word"},
  };
  for (const Case& c : cases) {
    TPqDownConfig p;
    p.name = c.name;
    p.pop3type = 1;
    p.pop3server = "mail.example.org:993";
    p.pop3user = "joe";
    p.pop3pass = c.pass;
    p.pop3del = true;
    p.pop3unread = false;
    p.pop3crypt = 2;
    p.pop3mailbox = "PQ";
    p.filter = "My*,Other";
    p.database = "other";
    p.rate = 7;
    PqDownSave(p);
    const fs::path file = data("pqdown/" + c.file + ".ini");
    ASSERT_TRUE(fs::is_regular_file(file)) << c.name;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = test::ReadFileBytes(file);
    EXPECT_THAT(text, HasSubstr("downpass=."));
    if (!c.pass.empty()) {
      EXPECT_THAT(text, Not(HasSubstr(c.pass))) << "never stored in clear";
    } else {
      EXPECT_THAT(text, HasSubstr("downpass=.\r\n")) << "an empty password is a lone dot";
    }
    EXPECT_THAT(text, Not(HasSubstr("lastrun")));

    TPqDownConfig back;
    PqDownLoad(c.file, back);
    EXPECT_EQ(back.name, c.file);
    EXPECT_EQ(back.pop3pass, c.pass);
    EXPECT_EQ(back.pop3type, 1);
    EXPECT_EQ(back.pop3server, "mail.example.org:993");
    EXPECT_TRUE(back.pop3del);
    EXPECT_FALSE(back.pop3unread);
    EXPECT_EQ(back.pop3crypt, 2);
    EXPECT_EQ(back.pop3mailbox, "PQ");
    EXPECT_EQ(back.filter, "My*,Other");
    EXPECT_EQ(back.database, "other");
    EXPECT_EQ(back.rate, 7);
    EXPECT_EQ(back.lastrun, 0);
  }
  std::vector<std::string> list;
  GetPqDownList(list);
  EXPECT_THAT(list, ElementsAre("Weekend PQ", "a_b_c", "x_y_z_w"));
}

TEST_F(PqDownConfigTest, DefaultsWithAndWithoutAFile) {
  TPqDownConfig none;
  none.pop3server = "left over";
  PqDownLoad("missing", none);
  EXPECT_EQ(none.name, "missing");
  EXPECT_EQ(none.filter, "*") << "no file: the filter matches everything";
  EXPECT_EQ(none.pop3server, "");
  EXPECT_TRUE(none.enabled);
  EXPECT_TRUE(none.pop3unread);
  EXPECT_EQ(none.database, "harlix");

  writeData("pqdown/bare.ini", "[pqdown]\r\ndowntype=3\r\ndownpass=plain text\r\n");
  TPqDownConfig bare;
  PqDownLoad("bare", bare);
  EXPECT_EQ(bare.filter, "") << "a file without pqfilter gives an empty filter";
  EXPECT_EQ(bare.pop3type, 3);
  EXPECT_EQ(bare.pop3pass, "plain text") << "a value without the leading dot is a clear-text password";
  EXPECT_TRUE(bare.enabled);
  EXPECT_EQ(bare.database, "harlix");

  TPqDownConfig empty;
  PqDownLoad("", empty);
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.filter, "*");
}

TEST_F(PqDownConfigTest, LastRunIsReadInTheSystemNumberFormatAndKeptBySave) {
  test::ScopedFormatSettings german(test::GermanFormatSettings());
  writeData("pqdown/p.ini", "[pqdown]\r\ndowntype=3\r\n\r\n[timestamp]\r\nlastrun=46000,5\r\n");
  TPqDownConfig p;
  PqDownLoad("p", p);
  EXPECT_DOUBLE_EQ(p.lastrun, 46000.5);
  p.rate = 3;
  PqDownSave(p);
  PqDownLoad("p", p);
  EXPECT_DOUBLE_EQ(p.lastrun, 46000.5) << "saving the profile leaves lastrun";
  EXPECT_EQ(p.rate, 3);

  PqDownSaveLastRun(p);
  PqDownLoad("p", p);
  EXPECT_GT(p.lastrun, 46000.5);
  EXPECT_EQ(p.rate, 3) << "lastrun alone is written";
}

TEST_F(PqDownConfigTest, OrderFileListsExistingProfilesFirst) {
  for (const char* n : {"one", "two", "three", "new"})
    writeData(std::string("pqdown/") + n + ".ini", "[pqdown]\r\n");
  SetPqDownList({"three", "gone", "one", "two"});
  EXPECT_EQ(test::ReadFileBytes(data("pqdown/order.txt")), "three\r\ngone\r\none\r\ntwo\r\n");
  PqDownDel("two");
  EXPECT_FALSE(fs::exists(data("pqdown/two.ini")));
  std::vector<std::string> list;
  GetPqDownList(list);
  EXPECT_THAT(list, ElementsAre("three", "one", "new"));
  EXPECT_NO_THROW(PqDownDel("never there"));
}

TEST_F(PqDownConfigTest, TheStoredPasswordKeyIsASettingOfTheInstallation) {
  env_.writeFile("prog/harlixboot.ini", "[keys]\nPasswordKey=another key of 24 bytes!\n");
  TPqDownConfig p;
  p.name = "k";
  p.pop3pass = "pw";
  PqDownSave(p);
  TMemIniFile ini(data("pqdown/k.ini").string());
  const std::string stored = ini.ReadString("pqdown", "downpass", "");
  EXPECT_EQ(DecodeStoredPassword(stored, "another key of 24 bytes!"), "pw");
  EXPECT_NE(DecodeStoredPassword(stored), "pw");
}

TEST_F(PqDownConfigTest, OldMailSettingsBecomeAWorkingProfile) {
  writeData("harlix.ini", "[harlix]\ndowntype=0\ndownserver=pop.example.org:995\ndownuser=joe\ndownpass=" +
                              EncodeStoredPassword("mailpw") + "\ndowncrypt=2\ndowndelete=1\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  std::vector<std::string> list;
  GetPqDownList(list);
  ASSERT_THAT(list, ElementsAre("POP3 pop.example.org_995 2026-12-13"));
  TPqDownConfig p;
  PqDownLoad(list[0], p);
  EXPECT_EQ(p.pop3type, 0);
  EXPECT_EQ(p.pop3server, "pop.example.org:995");
  EXPECT_EQ(p.pop3user, "joe");
  EXPECT_EQ(p.pop3pass, "mailpw");
  EXPECT_EQ(p.pop3crypt, 2);
  EXPECT_TRUE(p.pop3del);
  EXPECT_EQ(p.database, "harlix");
}

// Every key of a profile file, by the names users' profiles carry: each arrives in its field, a missing one
// gives its default, and a save writes each under its name.
TEST_F(PqDownConfigTest, EveryKeyIsReadAndWrittenUnderItsName) {
  using P = TPqDownConfig;
  using Field = std::variant<bool P::*, int P::*, std::string P::*>;
  struct Row {
    const char* key;
    Field field;
    std::string def, value;  // as the file holds them
  } rows[] = {
      {"enabled", &P::enabled, "1", "0"},
      {"downtype", &P::pop3type, "0", "1"},
      {"downserver", &P::pop3server, "", "mail.example.org"},
      {"downuser", &P::pop3user, "", "joe"},
      {"downpass", &P::pop3pass, "", "clear"},  // read in clear without the leading dot; written encrypted
      {"downdelete", &P::pop3del, "0", "1"},
      {"downunread", &P::pop3unread, "1", "0"},
      {"downcrypt", &P::pop3crypt, "0", "2"},
      {"downmailbox", &P::pop3mailbox, "", "PQ"},
      {"pqfilter", &P::filter, "", "My*"},
      {"database", &P::database, "harlix", "other"},
      {"rate", &P::rate, "0", "7"},
  };
  auto get = [](const P& p, const Field& f) {
    return std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(p.*m)>;
          if constexpr (std::is_same_v<T, bool>)
            return std::string(p.*m ? "1" : "0");
          else if constexpr (std::is_same_v<T, int>)
            return std::to_string(p.*m);
          else
            return p.*m;
        },
        f);
  };
  writeData("pqdown/bare.ini", "[pqdown]\r\nunrelated=1\r\n\r\n[timestamp]\r\nunrelated=1\r\n");
  TPqDownConfig bare;
  PqDownLoad("bare", bare);
  for (const Row& r : rows)
    EXPECT_EQ(get(bare, r.field), r.def) << r.key << ": default";
  EXPECT_EQ(bare.lastrun, 0);

  std::string text = "[pqdown]\r\n";
  for (const Row& r : rows)
    text += std::string(r.key) + "=" + r.value + "\r\n";
  writeData("pqdown/full.ini", text + "\r\n[timestamp]\r\nlastrun=46000\r\n");
  TPqDownConfig full;
  PqDownLoad("full", full);
  for (const Row& r : rows)
    EXPECT_EQ(get(full, r.field), r.value) << r.key << ": read";
  EXPECT_EQ(full.lastrun, 46000);

  full.name = "saved";
  PqDownSave(full);
  TMemIniFile ini(data("pqdown/saved.ini").string());
  ini.SetCaseSensitive(true);
  for (const Row& r : rows) {
    const std::string got = ini.ReadString("pqdown", r.key, "<missing>");
    if (std::string(r.key) == "downpass") {
      EXPECT_EQ(DecodeStoredPassword(got), r.value) << r.key << ": written encrypted";
    } else {
      EXPECT_EQ(got, r.value) << r.key << ": written";
    }
  }
  std::vector<std::string> keys;
  ini.ReadSection("pqdown", keys);
  EXPECT_EQ(keys.size(), std::size(rows)) << "no key of another name";
  PqDownSaveLastRun(full);
  EXPECT_GT(TMemIniFile(data("pqdown/saved.ini").string()).ReadFloat("timestamp", "lastrun", 0), 46000);
}

}  // namespace
}  // namespace hx
