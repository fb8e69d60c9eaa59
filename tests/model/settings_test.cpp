/*
 * Checks how loadini and saveini carry settings between harlix.ini, geohome.ini and the two
 * records in memory, including defaults, kept keys and failed writes. SettingsTest points
 * process-wide state (data folder, database name, proxy flag, country table) at a temporary
 * folder, because the load and the save take these from there and not as arguments. Many tests
 * write an ini text, load it and compare, then save and read the file back through a new
 * TMemIniFile. The last test does this for a table of keys, where a Slot reaches each field as
 * file text; a key saved without a row in that table fails it.
 */
#include "model/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/base/appstate.h"
#include "core/db/dbcountry.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/inifile.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/fulldisk.h"
#include "tests/support/loopback.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds what a load or save touches outside its arguments. Tests change the globals freely,
// because the constructor sets them before each test and the destructor resets them after it.
class SettingsTest : public ::testing::Test {
 protected:
  // The fixed day ends up in the names of converted mail profiles, and the German formats are the
  // expected defaults for dateformat and timeformat, so neither depends on the machine.
  SettingsTest() : clock_(2026, 12, 13, 9, 30), formats_(test::GermanFormatSettings()) {
    // Asks for a file name inside the folder and takes its parent, which gives the data folder
    // itself.
    dataDir_ = env_.path("data/x").parent_path();
    savedDataDir_ = DataDir();
    DataDir() = dataDir_.string();
    CurrentDBName() = "harlix";
    // A load in proxy mode 2 sets this flag, so it is cleared here and again in the destructor to
    // keep tests independent of their order.
    ProxyDetected = false;
    CountryDBFree();
  }
  ~SettingsTest() override {
    DataDir() = savedDataDir_;
    CurrentDBName() = "harlix";
    ProxyDetected = false;
    CountryDBFree();
  }

  // Must name the same file as the relative path in writeIni, or tests would write one file and
  // check another.
  std::filesystem::path ini() const { return dataDir_ / "harlix.ini"; }
  void writeIni(const std::string& text) const { env_.writeFile("data/harlix.ini", text); }
  std::string readIni() const { return test::ReadFileBytes(ini()); }
  // Builds a new object on every call, so it shows what is on disk at that moment and not an
  // earlier state.
  TMemIniFile loadFile() const { return TMemIniFile(ini().string()); }

  // Declared first, so it is built before the other members and destroyed after them.
  test::TempEnv env_;
  // The default proxyenable is 2, which looks up the system's proxy. A proxy set in the machine's
  // environment would fill fields that the default tests expect to be empty.
  test::ClearedProxyEnv proxyEnv_;
  test::FixedClock clock_;
  test::ScopedFormatSettings formats_;
  // Records the calls that loading and saving make to the import side, and the download profiles
  // they hand over, so tests can check both without the real services.
  test::RecordingImportServices import_;
  std::filesystem::path dataDir_;
  std::string savedDataDir_;
};

// ---- defaults ----

TEST_F(SettingsTest, AnEmptyDataFolderGivesEveryDefault) {
  TConfigRec cfg;
  // Values a previous load may have left: loading must replace them all.
  cfg.GA = false;
  cfg.httptimeout = 5;
  cfg.map1type = "other";
  cfg.ListColor[3] = 1;
  cfg.lastdirlist = "/elsewhere";
  cfg.maprefresh = 7;
  cfg.home = {"1 2 OLD"};
  TMainFormState form;
  // The bands must be in place before the load: it fills the bands it finds here and skips ids the
  // window does not have.
  form.bands = DefaultBands();
  loadini(cfg, form);

  // A new TConfigRec already holds the fixed defaults. Just the values that depend on the data
  // folder, the system formats or the missing files are filled in here.
  TConfigRec expected;
  // The wizard is asked for when there is no settings file; the round trip test below, which has
  // one, expects false.
  expected.runwizard = true;
  expected.dateformat = test::GermanFormatSettings().ShortDateFormat;
  expected.timeformat = test::GermanFormatSettings().ShortTimeFormat;
  expected.lastdirimport = expected.lastdirexport = expected.lastdirlist = dataDir_.string();
  expected.home = {"50 14 HOME"};
  EXPECT_EQ(cfg, expected);

  TMainFormState expectedForm;
  expectedForm.bands = DefaultBands();
  EXPECT_EQ(form, expectedForm);
  EXPECT_FALSE(std::filesystem::exists(ini())) << "loading writes nothing";
  EXPECT_THAT(import_.calls, ElementsAre("GCliveLoadIni()"));
}

// ---- the full round trip ----

const char* const kFullIni =
    "[harlix]\r\n"
    "GA=0\r\ndebug=1\r\ndebugscript=1\r\nreportleak=1\r\neazyinstall=0\r\nhttptimeout=120000\r\n"
    "proxyip=proxy.lan\r\nproxyport=3128\r\nproxyuser=joe\r\nproxypass=plainpw\r\nproxyenable=1\r\n"
    "genmap=0\r\nwebbrowser=/usr/bin/firefox\r\nmetricsystem=1\r\nhint=2\r\nowner=Some Cacher\r\n"
    "dateformat=yyyy-mm-dd\r\ntimeformat=hh:nn\r\nimgresize=0\r\nafterstart=2\r\nlogcount=-1\r\nlogown=0\r\n"
    "logimportant=0\r\nlistfont=DejaVu Sans\r\nlistfontsize=11\r\nlistwidth=800\r\nlistheight=600\r\n"
    "listsplit=50\r\nbackupcount=7\r\nnodown=1\r\nautoupdate=0\r\nupdateballoon=0\r\nsavelog=a,b\r\nlang="
    "cs\r\n"
    "cachelimit=40000\r\nsqlcache=4000\r\nmmapsize=1\r\nlastDB=old\r\nlastDBmode=0\r\ndblimit=100\r\n"
    "offerPolyCountry=0\r\nofferPolyTimezone=0\r\nofferSrtm=0\r\nclipboardmonitor=0\r\nbeep=1\r\n"
    "unknownkey=keep me\r\n"
    "\r\n[gclive]\r\napienabled=0\r\napibeta=1\r\nextlogin=1\r\ndebug=0\r\ndeflite=0\r\nversion=2\r\n"
    "\r\n[imc]\r\nttl=50\r\n"
    "\r\n[map]\r\nrefresh=0\r\nx=300\r\ny=200\r\ncache=0\r\ntilora=0\r\nmapquest=0\r\ngoogle=0\r\n"
    "\r\n[mapquest]\r\ntype1=a\r\nzoom1=1\r\ntype2=b\r\nzoom2=2\r\n"
    "\r\n[mapgoogle]\r\ntype1=c\r\nzoom1=3\r\ntype2=d\r\nzoom2=4\r\n"
    "\r\n[map1]\r\nmaptype=osm\r\nzoom=12\r\nruler=0\r\nttur=0\r\n"
    "\r\n[map2]\r\nmaptype=sat\r\nzoom=13\r\nruler=0\r\nttur=0\r\n"
    "\r\n[offline]\r\nmode=1\r\nmirror=/srv/mirror\r\ncompile=1\r\nhhw=/usr/bin/chmcmd\r\nerase=1\r\n"
    "\r\n[import]\r\ngcspoiler=0\r\nscriptafter=0\r\nnotewp=1\r\n"
    "\r\n[wizard]\r\ncommunityinstallurl=https://example.test/"
    "c.hip\r\ncommunityinstallscript=script\\c.pas\r\n"
    "\r\n[mainform]\r\nwidth=1024\r\nheight=700\r\nleft=-32000\r\ntop=20\r\nstate=2\r\n"
    "\r\n[band3]\r\nindex=0\r\nvisible=0\r\nbreak=0\r\nwidth=123\r\n"
    "\r\n[lastdir]\r\nimport=/in\r\nexport=/out\r\nlist=/lists\r\n"
    "\r\n[mapedit]\r\nmaptypeid=topo\r\n"
    "\r\n[colors]\r\nlist0=1\r\nlist8=16777215\r\n"
    "\r\n[columns]\r\nold=1\r\n"
    "\r\n[RunApp]\r\nprog1=/usr/bin/true\r\n"
    "\r\n[custom]\r\nfoo=bar\r\n";

TEST_F(SettingsTest, AFullSettingsFileRoundTrips) {
  writeIni(kFullIni);
  // Starts with a UTF-8 byte order mark, which must not end up in the first home point. The save
  // further down writes the same lines without it.
  env_.writeFile("data/geohome.ini",
                 "\xEF\xBB\xBF"
                 "50.1 14.4 Home\r\n49.2 16.6 Work place\r\n");
  TConfigRec cfg;
  TMainFormState form;
  form.bands = DefaultBands();
  loadini(cfg, form);

  EXPECT_FALSE(cfg.runwizard);
  EXPECT_FALSE(cfg.GA);
  EXPECT_TRUE(cfg.scriptdebug);
  EXPECT_FALSE(cfg.eazyinstall);
  EXPECT_EQ(cfg.httptimeout, 120000);
  EXPECT_EQ(cfg.proxypass, "plainpw");
  EXPECT_EQ(cfg.proxyena, 1);
  EXPECT_EQ(cfg.gowner, "Some Cacher");
  EXPECT_EQ(cfg.logcount, -1);
  EXPECT_EQ(cfg.cachelimit, 40000u);
  EXPECT_EQ(cfg.mmapsize, 1);
  EXPECT_EQ(cfg.lastdbname, "old");
  EXPECT_FALSE(cfg.gcliveapi);
  EXPECT_TRUE(cfg.gclivebeta);
  EXPECT_EQ(cfg.maprefresh, 90) << "a stored 0 reads as 90";
  EXPECT_EQ(cfg.map2type, "sat");
  EXPECT_EQ(cfg.offlinehhw, "/usr/bin/chmcmd");
  EXPECT_EQ(cfg.communityinstallscript, "script\\c.pas");
  EXPECT_EQ(cfg.lastdirlist, "/lists");
  EXPECT_EQ(cfg.maptypeid, "topo");
  EXPECT_EQ(cfg.ListColor[0], 1u);
  // list1 is not in the file, so it takes its own default, 13434879 in decimal, while its
  // neighbours list0 and list8 come from the file.
  EXPECT_EQ(cfg.ListColor[1], 0xCCFFFFu);
  EXPECT_EQ(cfg.ListColor[8], 0xFFFFFFu);
  EXPECT_THAT(cfg.home, ElementsAre("50.1 14.4 Home", "49.2 16.6 Work place"));
  EXPECT_TRUE(form.reportLeak);
  EXPECT_EQ(form.width, 1024);
  // -32000 is where Windows puts a minimised window. Such an edge is not applied, while the top
  // edge from the same section is; the two are judged separately.
  EXPECT_FALSE(form.applyLeft);
  EXPECT_TRUE(form.applyTop);
  EXPECT_EQ(form.top, 20);
  EXPECT_EQ(form.state, 2);
  EXPECT_EQ(form.bands[3], (TBandState{3, 0, false, false, 123}));

  // From here cfg.lastdbname ("old") and the open database differ, which shows which of them the
  // save writes as lastDB.
  CurrentDBName() = "second";
  // Puts the marker of a minimised window in place, so the save must leave the left key alone.
  form.left = -32000;
  ASSERT_TRUE(saveini(cfg, form));
  TMemIniFile saved = loadFile();
  // Kept: unknown keys and sections, the programs to run, the keys that are only read.
  EXPECT_EQ(saved.ReadString("harlix", "unknownkey", ""), "keep me");
  EXPECT_EQ(saved.ReadString("custom", "foo", ""), "bar");
  EXPECT_EQ(saved.ReadString("RunApp", "prog1", ""), "/usr/bin/true");
  EXPECT_EQ(saved.ReadString("wizard", "communityinstallurl", ""), "https://example.test/c.hip");
  EXPECT_EQ(saved.ReadString("harlix", "mmapsize", ""), "1");
  EXPECT_EQ(saved.ReadString("harlix", "reportleak", ""), "1");
  EXPECT_EQ(saved.ReadString("gclive", "apienabled", ""), "0");
  // Written: the password encrypted, the open database, the map type twice, no left edge for a minimised
  // window.
  std::string pass = saved.ReadString("harlix", "proxypass", "");
  // The leading dot tells the encrypted form from a plain password when the file is read.
  EXPECT_EQ(pass.substr(0, 1), ".");
  EXPECT_EQ(DecodeStoredPassword(pass), "plainpw");
  EXPECT_EQ(saved.ReadString("harlix", "lastDB", ""), "second");
  EXPECT_EQ(saved.ReadString("map1", "type", ""), "osm");
  // The file held 0, the load turned it into 90, and the save writes that back, so the next load
  // gives the same value.
  EXPECT_EQ(saved.ReadString("map", "refresh", ""), "90");
  EXPECT_EQ(saved.ReadString("mainform", "left", ""), "-32000") << "the old value stays";
  // The exception to keeping unknown content: the save erases this section.
  EXPECT_FALSE(saved.SectionExists("columns"));
  EXPECT_THAT(readIni(), Not(HasSubstr("plainpw")));
  EXPECT_EQ(test::ReadFileBytes(dataDir_ / "geohome.ini"), "50.1 14.4 Home\r\n49.2 16.6 Work place\r\n");
  EXPECT_THAT(import_.calls, Contains("GCliveSaveIni()"));

  // A second load gives the same settings.
  TConfigRec again;
  TMainFormState againForm;
  againForm.bands = DefaultBands();
  loadini(again, againForm);
  // The file now names the open database, so the field is brought in line before the records are
  // compared as a whole.
  cfg.lastdbname = "second";
  EXPECT_EQ(again, cfg);
  EXPECT_FALSE(againForm.applyLeft);
  // With applyLeft false the left edge carries no setting, so it is made equal and cannot spoil
  // the comparison of the other fields.
  form.left = againForm.left;
  EXPECT_EQ(againForm, form);
}

TEST_F(SettingsTest, UnreadableValuesTakeTheKeysDefault) {
  // These lines end in a bare LF, which is read as well as CR LF. "abc", "maybe" and the empty
  // value fall back to the default, $10 is hexadecimal and gives 16, and a refresh of 7 passes
  // unchanged because the special rule concerns 0.
  writeIni("[harlix]\nhttptimeout=abc\nGA=maybe\nbeep=2\nlogcount=$10\ncachelimit=\n[map]\nrefresh=7\n");
  TConfigRec cfg;
  // Differs from the default on purpose: an unreadable value must give 60000 and not leave what
  // the field held.
  cfg.httptimeout = 1;
  TMainFormState form;
  loadini(cfg, form);
  EXPECT_EQ(cfg.httptimeout, 60000);
  EXPECT_TRUE(cfg.GA);
  EXPECT_TRUE(cfg.beep) << "any non-zero number is true";
  EXPECT_EQ(cfg.logcount, 16);
  EXPECT_EQ(cfg.cachelimit, 30000u);
  EXPECT_EQ(cfg.maprefresh, 7);
}

// ---- passwords ----

TEST_F(SettingsTest, StoredPasswordsAreReadInBothFormsAndWrittenEncrypted) {
  // Covers a plain password, the encrypted form of an empty one (a dot alone) and the encrypted
  // form of a text with a non-ASCII letter.
  struct Case {
    std::string stored;
    std::string plain;
  } cases[] = {
      {"plain text", "plain text"}, {".", ""}, {EncodeStoredPassword("s3cr\xC3\xA9t"), "s3cr\xC3\xA9t"}};
  for (const auto& c : cases) {
    // Mode 1 keeps the manual proxy values. In mode 2 the system's proxy could replace the
    // password under test.
    writeIni("[harlix]\nproxyenable=1\nproxypass=" + c.stored + "\n");
    TConfigRec cfg;
    TMainFormState form;
    loadini(cfg, form);
    EXPECT_EQ(cfg.proxypass, c.plain) << c.stored;
    ASSERT_TRUE(saveini(cfg, form));
    // Comparing the stored texts directly works because encoding the same password twice gives the
    // same text.
    EXPECT_EQ(loadFile().ReadString("harlix", "proxypass", ""), EncodeStoredPassword(c.plain));
  }
}

// ---- system proxy ----

TEST_F(SettingsTest, TheSystemProxyIsLookedUpWhenTheModeAsksForIt) {
  setenv("https_proxy", "http://10.1.2.3:8080", 1);
  writeIni("[harlix]\nproxyenable=2\nproxyip=manual\nproxyport=1\nproxyuser=u\nproxypass=p\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  EXPECT_TRUE(ProxyDetected);
  EXPECT_EQ(cfg.proxyip, "10.1.2.3");
  EXPECT_EQ(cfg.proxyport, "8080");
  // The address found names no user, and the manual u and p are dropped with it: the lookup
  // replaces the four values together, so a manual login is not sent to another proxy.
  EXPECT_EQ(cfg.proxyuser, "");
  EXPECT_EQ(cfg.proxypass, "");
}

// ---- old mail-download settings ----

TEST_F(SettingsTest, OldMailSettingsBecomeOneDownloadProfile) {
  // A filled downserver starts the conversion during the load. The neighbouring key other=1 shows
  // that the rewrite of the file leaves the rest alone.
  writeIni("[harlix]\ndowntype=1\ndownserver=imap.example.org\ndownuser=joe\ndownpass=" +
           EncodeStoredPassword("mailpw") +
           "\ndowndelete=1\ndownunread=0\ndowncrypt=2\ndownmailbox=INBOX/pq\nother=1\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  ASSERT_EQ(import_.savedProfiles.size(), 1u);
  const TPqDownConfig& p = import_.savedProfiles[0];
  // Built from the type (1 gives IMAP4), the server and the day of the fixed clock.
  EXPECT_EQ(p.name, "IMAP4 imap.example.org 2026-12-13");
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.database, "harlix");
  EXPECT_EQ(p.pop3type, 1);
  EXPECT_EQ(p.pop3server, "imap.example.org");
  EXPECT_EQ(p.pop3user, "joe");
  EXPECT_EQ(p.pop3pass, "mailpw");
  EXPECT_TRUE(p.pop3del);
  EXPECT_FALSE(p.pop3unread);
  EXPECT_EQ(p.pop3crypt, 2);
  EXPECT_EQ(p.pop3mailbox, "INBOX/pq");

  TMemIniFile after = loadFile();
  // The "x" would come back if the key were gone, so this shows it is still there but empty. The
  // empty server is what keeps the second load below from converting again.
  EXPECT_EQ(after.ReadString("harlix", "downserver", "x"), "");
  EXPECT_FALSE(after.ValueExists("harlix", "downpass")) << "the old stored password is removed";
  EXPECT_EQ(after.ReadString("harlix", "downuser", ""), "joe");
  EXPECT_EQ(after.ReadString("harlix", "other", ""), "1");

  loadini(cfg, form);
  EXPECT_EQ(import_.savedProfiles.size(), 1u) << "converted once";
}

TEST_F(SettingsTest, AnOldPop3SettingWithAPlainPassword) {
  // With no downtype the profile is POP3, and with no downunread it fetches unread mail only,
  // unlike the profile in the test above.
  writeIni("[harlix]\ndownserver=pop.example.org\ndownpass=plain\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  ASSERT_EQ(import_.savedProfiles.size(), 1u);
  EXPECT_EQ(import_.savedProfiles[0].name, "POP3 pop.example.org 2026-12-13");
  EXPECT_EQ(import_.savedProfiles[0].pop3pass, "plain");
  EXPECT_TRUE(import_.savedProfiles[0].pop3unread);
}

// The settings file that cannot take the change is said: the old password still lies in it.
TEST_F(SettingsTest, OldMailSettingsThatCannotBeWrittenBackAreReported) {
  writeIni("[harlix]\ndownserver=pop.example.org\ndownpass=plain\n");
  env_.writeFile("data/harlix.ini.hxnew/keep", "x");  // the new file cannot be made beside the old one
  // Must exist before the load, which reports the failed write while it runs.
  test::RecordingMessages messages;
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_THAT(messages.named("MyErrorMessage")[0], HasSubstr("harlix.ini"));
}

// ---- window and bands ----

TEST_F(SettingsTest, TheWindowStaysAtLeastPartlyOnItsMonitor) {
  writeIni("[mainform]\nwidth=10\nheight=20\nleft=5000\ntop=3000\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  // Sizes below 80 are raised to 80 by the load itself, before the monitor is known.
  EXPECT_EQ(form.width, 80);
  EXPECT_EQ(form.height, 80);
  // At least 80 pixels must stay on the monitor: 5000 becomes 1920 - 80 = 1840, and 3000 becomes
  // 1080 - 80 = 1000.
  FitToMonitor(form, {0, 0, 1920, 1080});
  EXPECT_EQ(form.left, 1840);
  EXPECT_EQ(form.top, 1000);
  form.left = 100;
  // A window 80 high at -50 still shows its lower 30 pixels, so this position is left as it is.
  form.top = -50;
  FitToMonitor(form, {0, 0, 1920, 1080});
  EXPECT_EQ(form.left, 100);
  EXPECT_EQ(form.top, -50);
}

TEST_F(SettingsTest, BandsAreWrittenInPositionOrder) {
  TConfigRec cfg;
  TMainFormState form;
  // The second number is the position and the list is deliberately out of order: bands 0, 5 and 2
  // stand at 2, 0 and 1, so the file must hold 5, 2, 0.
  form.bands = {{0, 2, true, true, 10}, {5, 0, false, false, 20}, {2, 1, true, false, 30}};
  ASSERT_TRUE(saveini(cfg, form));
  std::string text = readIni();
  size_t b5 = text.find("[band5]"), b2 = text.find("[band2]"), b0 = text.find("[band0]");
  ASSERT_NE(b5, std::string::npos);
  EXPECT_LT(b5, b2);
  EXPECT_LT(b2, b0);
  // The order of the keys inside a section is fixed too, and the text is compared with its CR LF
  // line ends.
  EXPECT_THAT(text, HasSubstr("[band5]\r\nid=5\r\nbreak=0\r\nwidth=20\r\nindex=0\r\nvisible=0\r\n"));
  EXPECT_THAT(text, HasSubstr("[band0]\r\nid=0\r\nbreak=1\r\nwidth=10\r\nindex=2\r\nvisible=1\r\n"));

  // Read back into bands whose ids run 0..n-1; a band id the window does not have is skipped.
  TMainFormState loaded;
  // Band 1 has no section in the file and keeps its values, bands 0 and 2 are overwritten, and the
  // file's band 5 is the one to be skipped.
  loaded.bands = {{0, 0, false, false, 1}, {1, 1, true, true, 2}, {2, 2, false, true, 3}};
  loadini(cfg, loaded);
  EXPECT_EQ(loaded.bands[0], (TBandState{0, 2, true, true, 10}));
  EXPECT_EQ(loaded.bands[1], (TBandState{1, 1, true, true, 2}));
  EXPECT_EQ(loaded.bands[2], (TBandState{2, 1, true, false, 30}));
}

// ---- other files ----

TEST_F(SettingsTest, TheCountryLookupIsFilledFromTheDataFolder) {
  // The constructor emptied the table, so the answer below can come only from this file: the
  // region in the last field leads to the country in the second.
  env_.writeFile("data/countryid.txt", "79|Germany|140|Bavaria\n");
  TConfigRec cfg;
  TMainFormState form;
  loadini(cfg, form);
  EXPECT_TRUE(CountryTableLoaded());
  EXPECT_EQ(GetCountry("Bavaria"), "Germany");
}

TEST_F(SettingsTest, SavingRunsTheColumnSetHook) {
  int saved = 0;
  // The hook is a process-wide function object, and this lambda holds a reference to the local
  // counter.
  SettingsSaveColumns() = [&] { ++saved; };
  TConfigRec cfg;
  TMainFormState form;
  ASSERT_TRUE(saveini(cfg, form));
  // Has to be taken out before the counter goes out of scope, or the next save in this process
  // would call into a dead variable.
  SettingsSaveColumns() = nullptr;
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(import_.calls.front(), "GCliveSaveIni()") << "the token store is written first";
}

// A disk that fills up while the settings are saved leaves the old settings file whole.
TEST_F(SettingsTest, ASaveOntoAFullDiskKeepsTheOldSettingsFile) {
  TConfigRec cfg;
  TMainFormState form;
  cfg.gowner = "Old Owner";
  ASSERT_TRUE(saveini(cfg, form));
  const std::string old = readIni();
  cfg.gowner = "New Owner";
  // Starts as true, so the false expected below must come from saveini.
  bool saved = true;
  {
    // The limit lasts for this block; the file is read back and compared after it has been lifted.
    test::ScopedFullDisk full;
    saved = saveini(cfg, form);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(readIni(), old);
}

// A home points' file the disk cannot take is reported (saveini answers false) and the old one stays.
TEST_F(SettingsTest, AHomeFileTheDiskCannotTakeIsReportedAndKept) {
  TConfigRec cfg;
  TMainFormState form;
  ASSERT_TRUE(saveini(cfg, form));
  // The loop below uses this size as its measure. A home line such as "50.1 14.4 Home number 100"
  // takes 25 characters plus CR LF, 27 bytes, but is counted as 24. The home file therefore ends
  // up at least 200 bytes larger than the settings file.
  const size_t iniSize = readIni().size();
  // More bytes than the settings file, fewer than one stream buffer.
  for (int i = 0; cfg.home.size() * 24 < iniSize + 200; ++i)
    cfg.home.push_back("50.1 14.4 Home number " + std::to_string(100 + i));
  ASSERT_TRUE(saveini(cfg, form));
  const std::string oldHome = test::ReadFileBytes(dataDir_ / "geohome.ini");
  // Guards the size the case needs: output this short can sit in the stream's buffer, so a full
  // disk may show only when the buffer is flushed or the file closed.
  ASSERT_LT(oldHome.size(), 4096u);
  cfg.home.push_back("49.2 16.6 Work place");
  bool saved = true;
  {
    // The limit lies between the two files: the settings need about iniSize bytes, the home points
    // at least iniSize + 200.
    test::ScopedFullDisk full(iniSize + 64);  // the settings file fits, the home points do not
    saved = saveini(cfg, form);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(test::ReadFileBytes(dataDir_ / "geohome.ini"), oldHome);
}

// ---- the settings dialog's advanced list and language ----

TEST_F(SettingsTest, AdvancedListShowsTheValuesInTheDialogsOrder) {
  TConfigRec cfg;
  cfg.GA = false;
  // Above 2147483647, the largest signed 32-bit number, so it would print as a negative number if
  // it were handled as signed. The names in the list also differ in part from the file's keys,
  // such as GoogleAnalytics for GA and defaultlite for deflite.
  cfg.cachelimit = 4000000000u;
  EXPECT_THAT(
      AdvancedSettingsLines(cfg),
      ElementsAre("gclive.debug=1", "gclive.defaultlite=1", "harlix.GoogleAnalytics=0", "harlix.beep=0",
                  "harlix.cachelimit=4000000000", "harlix.dblimit=2048", "harlix.debug=0",
                  "harlix.httptimeout=60000", "harlix.debugscript=0", "harlix.sqlcache=2000", "imc.ttl=100"));
}

// A number that cannot be read leaves the field alone, and -1 is treated the same way although -2
// is taken. A Boolean behaves differently: "yes" is no number and gives false. Names must match in
// case, and a line without "=" changes nothing. 4294967295 is the largest value cachelimit can
// hold, so one more is refused.
TEST_F(SettingsTest, AdvancedListValuesAreTakenBackByExactName) {
  // Each case starts from the defaults with debugging on.
  struct Case {
    const char* line;
    int httptimeout;
    uint32_t cachelimit;
    bool debug;
  } cases[] = {
      {"harlix.httptimeout=30000", 30000, 30000, true},
      {"harlix.httptimeout=abc", 60000, 30000, true},
      {"harlix.httptimeout=-1", 60000, 30000, true},
      {"harlix.httptimeout=-2", -2, 30000, true},
      {"harlix.httptimeout=99999999999", 60000, 30000, true},  // does not fit: unchanged
      {"harlix.httptimeout=$100", 256, 30000, true},
      {"Harlix.httptimeout=5", 60000, 30000, true},
      {"harlix.cachelimit=4294967295", 60000, 4294967295u, true},
      {"harlix.cachelimit=4294967296", 60000, 30000, true},
      {"harlix.debug=0", 60000, 30000, false},
      {"harlix.debug=yes", 60000, 30000, false},
      {"harlix.debug", 60000, 30000, true},
  };
  // All three fields are checked for each line, so a line that changes a field other than its own
  // is noticed too.
  for (const auto& c : cases) {
    TConfigRec cfg;
    cfg.debug = true;
    ApplyAdvancedSettings(cfg, {c.line});
    EXPECT_EQ(cfg.httptimeout, c.httptimeout) << c.line;
    EXPECT_EQ(cfg.cachelimit, c.cachelimit) << c.line;
    EXPECT_EQ(cfg.debug, c.debug) << c.line;
  }
  TConfigRec cfg;
  // The list that was just shown is applied again to a record with the same defaults. It would
  // fail if a line were printed in a form that is not read back.
  ApplyAdvancedSettings(cfg, AdvancedSettingsLines(TConfigRec()));
  EXPECT_EQ(cfg, TConfigRec()) << "the unchanged list changes nothing";
}

TEST_F(SettingsTest, ALanguageChangeDropsThePluginCaches) {
  test::RecordingScriptServices scripts;
  env_.writeFile("data/hxc.cache", "cache");
  TConfigRec cfg;
  cfg.lang = "en";
  // The language in use is chosen again: the cache file must stay and the plugins must not be
  // purged.
  ApplyLanguageChange(cfg, "en");
  EXPECT_TRUE(std::filesystem::exists(dataDir_ / "hxc.cache"));
  EXPECT_TRUE(scripts.calls.empty());

  // A real change deletes the file on disk and also has the script side drop its own cache; doing
  // one without the other would leave captions in the old language.
  ApplyLanguageChange(cfg, "cs");
  EXPECT_EQ(cfg.lang, "cs");
  EXPECT_FALSE(std::filesystem::exists(dataDir_ / "hxc.cache"));
  EXPECT_THAT(scripts.calls, ElementsAre("PurgeMainPluginCache()"));
}

// A cache that cannot be deleted is said (its captions stay in the old language); the rest of the change
// goes on.
TEST_F(SettingsTest, ALanguageChangeSaysWhenTheCacheCannotBeDeleted) {
  test::RecordingScriptServices scripts;
  test::RecordingMessages messages;
  env_.writeFile("data/hxc.cache/keep", "x");  // a "file" that cannot be removed
  TConfigRec cfg;
  cfg.lang = "en";
  // The failed delete gives one message naming the file, and neither the new language nor the
  // purge is held up by it.
  ApplyLanguageChange(cfg, "cs");
  EXPECT_THAT(messages.named("MyErrorMessage"), ElementsAre(HasSubstr("hxc.cache")));
  EXPECT_EQ(cfg.lang, "cs");
  EXPECT_THAT(scripts.calls, ElementsAre("PurgeMainPluginCache()"));
}

// ---- every key of harlix.ini, by name ----

// A setting's place in memory, read and set as the file's text (Booleans "1" and "0").
struct Slot {
  std::function<std::string(const TConfigRec&, const TMainFormState&)> get;
  // Takes text in the form AsText produces; for a Boolean, anything but "1" sets false.
  std::function<void(TConfigRec&, TMainFormState&, const std::string&)> set;
  std::function<std::string(const std::string&)> other;  // another valid value of the same type
};

// Turns a field into the text the file holds for it. The branch is chosen at compile time, so
// std::to_string is not compiled for a string field, where it would not fit.
template <class T>
std::string AsText(const T& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v ? "1" : "0";
  else if constexpr (std::is_same_v<T, std::string>)
    return v;
  else
    return std::to_string(v);
}

// The way back from AsText. Numbers pass through a 64-bit value, so an unsigned setting such as
// 4000000000 arrives whole. Text that is no number throws, which would point to a mistake in the
// table.
template <class T>
T FromText(const std::string& s) {
  if constexpr (std::is_same_v<T, bool>)
    return s == "1";
  else if constexpr (std::is_same_v<T, std::string>)
    return s;
  else
    return static_cast<T>(std::stoll(s));
}

// Gives a value certain to differ from the one passed in: "1" becomes "0", "joe" becomes "joe2"
// and "60000" becomes "60001". The save can then be told apart from a file that was simply left as
// it was.
template <class T>
std::string OtherText(const std::string& s) {
  if constexpr (std::is_same_v<T, bool>)
    return s == "1" ? "0" : "1";
  else if constexpr (std::is_same_v<T, std::string>)
    return s + "2";
  else
    return std::to_string(std::stoll(s) + 1);
}

// T is deduced from the member pointer, so a row converts its text by the type of its field
// without naming it. The lambdas hold the member pointer and no record, so the same Slot works on
// each of the records a test creates.
template <class T>
Slot Cfg(T TConfigRec::*m) {
  return {[m](const TConfigRec& c, const TMainFormState&) { return AsText(c.*m); },
          [m](TConfigRec& c, TMainFormState&, const std::string& s) { c.*m = FromText<T>(s); }, OtherText<T>};
}

// The same for the main window's state; the settings record is passed but not used, which keeps
// one signature for all slots.
template <class T>
Slot Form(T TMainFormState::*m) {
  return {[m](const TConfigRec&, const TMainFormState& f) { return AsText(f.*m); },
          [m](TConfigRec&, TMainFormState& f, const std::string& s) { f.*m = FromText<T>(s); }, OtherText<T>};
}

// Finds the band by its place in the list, so the list must hold id 0 at place 0, and so on. With
// bands not filled in yet, at() throws instead of reading past the end.
template <class T>
Slot Band(int id, T TBandState::*m) {
  return {
      [id, m](const TConfigRec&, const TMainFormState& f) { return AsText(f.bands.at(id).*m); },
      [id, m](TConfigRec&, TMainFormState& f, const std::string& s) { f.bands.at(id).*m = FromText<T>(s); },
      OtherText<T>};
}

// An element of an array cannot be named by a pointer to a data member, so the index is captured
// instead.
Slot Color(int i) {
  return {
      [i](const TConfigRec& c, const TMainFormState&) { return AsText(c.ListColor[i]); },
      [i](TConfigRec& c, TMainFormState&, const std::string& s) { c.ListColor[i] = FromText<uint32_t>(s); },
      OtherText<uint32_t>};
}

// Chooses the check made after a save in the last test. Rows marked kNo must also be missing from
// a file saved into an empty folder.
enum class Saved {
  kYes,
  kNo,        // only read: the file keeps what it holds
  kCrypted,   // written in the stored-password form
  kOpenDb,    // written from the open database's name, not from the field
  kWriteOnly  // written for older readers, never read
};

// One key of the file with its field and expectations. Rows of one section must stand together,
// because the test that builds the ini text opens a new section header whenever the section
// changes from one row to the next.
struct KeyRow {
  std::string section;
  std::string key;
  Slot slot;
  std::string def;    // "$date", "$time": the system's short formats; "$datadir"; "$set": any non-empty text
  std::string value;  // a value other than the default
  Saved saved;
};

// Not rows here: the old mail-download keys (downtype ... downmailbox) fill a download profile, not a field
// (the conversion cases above); [RunApp] has free key names and is only read at start; [columns] is only
// read by the column sets and erased by the save (the cases above).
std::vector<KeyRow> HarlixIniRows() {
  using C = TConfigRec;
  using S = Saved;
  // The defaults are written out here and not taken from a TConfigRec, so changing one in the
  // program fails the test until the row is changed too. A new key needs a row here, with a value
  // other than its default.
  std::vector<KeyRow> rows = {
      {"harlix", "GA", Cfg(&C::GA), "1", "0", S::kYes},
      {"harlix", "debug", Cfg(&C::debug), "0", "1", S::kYes},
      {"harlix", "debugscript", Cfg(&C::scriptdebug), "0", "1", S::kYes},
      {"harlix", "reportleak", Form(&TMainFormState::reportLeak), "0", "1", S::kNo},
      {"harlix", "eazyinstall", Cfg(&C::eazyinstall), "1", "0", S::kNo},
      {"harlix", "httptimeout", Cfg(&C::httptimeout), "60000", "1234", S::kYes},
      {"harlix", "proxyip", Cfg(&C::proxyip), "", "proxy.lan", S::kYes},
      {"harlix", "proxyport", Cfg(&C::proxyport), "", "3128", S::kYes},
      {"harlix", "proxyuser", Cfg(&C::proxyuser), "", "joe", S::kYes},
      {"harlix", "proxypass", Cfg(&C::proxypass), "", "secret", S::kCrypted},
      // 2 would look up the system's proxy, which replaces the four values above.
      {"harlix", "proxyenable", Cfg(&C::proxyena), "2", "0", S::kYes},
      {"harlix", "genmap", Cfg(&C::genmap), "1", "0", S::kYes},
      {"harlix", "webbrowser", Cfg(&C::webbrowser), "", "/usr/bin/browser", S::kYes},
      {"harlix", "metricsystem", Cfg(&C::metricsystem), "0", "1", S::kYes},
      {"harlix", "hint", Cfg(&C::hint), "0", "1", S::kYes},
      {"harlix", "owner", Cfg(&C::gowner), "", "Some Cacher", S::kYes},
      {"harlix", "dateformat", Cfg(&C::dateformat), "$date", "yyyy/mm/dd", S::kYes},
      {"harlix", "timeformat", Cfg(&C::timeformat), "$time", "hh.nn", S::kYes},
      {"harlix", "imgresize", Cfg(&C::imgresize), "1", "0", S::kYes},
      {"harlix", "afterstart", Cfg(&C::afterstart), "0", "1", S::kYes},
      {"harlix", "logcount", Cfg(&C::logcount), "5", "-1", S::kYes},
      {"harlix", "logown", Cfg(&C::logown), "1", "0", S::kYes},
      {"harlix", "logimportant", Cfg(&C::logimp), "1", "0", S::kYes},
      {"harlix", "listfont", Cfg(&C::listfont), "Arial", "DejaVu Sans", S::kYes},
      {"harlix", "listfontsize", Cfg(&C::listfontsize), "9", "11", S::kYes},
      {"harlix", "listwidth", Cfg(&C::listwidth), "760", "800", S::kYes},
      {"harlix", "listheight", Cfg(&C::listheight), "560", "600", S::kYes},
      {"harlix", "listsplit", Cfg(&C::listsplit), "44", "50", S::kYes},
      {"harlix", "backupcount", Cfg(&C::backupcnt), "3", "7", S::kYes},
      {"harlix", "nodown", Cfg(&C::NoDown), "0", "1", S::kYes},
      {"harlix", "autoupdate", Cfg(&C::Autoupdate), "1", "0", S::kYes},
      {"harlix", "updateballoon", Cfg(&C::updatebaloon), "1", "0", S::kYes},
      {"harlix", "savelog", Cfg(&C::savelog), "", "a,b", S::kYes},
      {"harlix", "lang", Cfg(&C::lang), "", "cs", S::kYes},
      {"harlix", "cachelimit", Cfg(&C::cachelimit), "30000", "4000000000", S::kYes},
      {"harlix", "sqlcache", Cfg(&C::sqlcache), "2000", "4000", S::kYes},
      {"harlix", "mmapsize", Cfg(&C::mmapsize), "524288", "1", S::kNo},
      {"harlix", "lastDB", Cfg(&C::lastdbname), "harlix", "old", S::kOpenDb},
      {"harlix", "lastDBmode", Cfg(&C::lastdbmode), "1", "0", S::kYes},
      {"harlix", "dblimit", Cfg(&C::dblimit), "2048", "100", S::kYes},
      {"harlix", "offerPolyCountry", Cfg(&C::offerpoly), "1", "0", S::kYes},
      {"harlix", "offerPolyTimezone", Cfg(&C::offertime), "1", "0", S::kYes},
      {"harlix", "offerSrtm", Cfg(&C::offersrtm), "1", "0", S::kYes},
      {"harlix", "clipboardmonitor", Cfg(&C::clipboardmonitor), "1", "0", S::kYes},
      {"harlix", "beep", Cfg(&C::beep), "0", "1", S::kYes},

      {"gclive", "apienabled", Cfg(&C::gcliveapi), "1", "0", S::kNo},
      {"gclive", "apibeta", Cfg(&C::gclivebeta), "0", "1", S::kNo},
      {"gclive", "extlogin", Cfg(&C::gcliveExtLogin), "0", "1", S::kYes},
      {"gclive", "debug", Cfg(&C::gclivedebug), "1", "0", S::kYes},
      {"gclive", "deflite", Cfg(&C::gcliveDefLite), "1", "0", S::kYes},
      {"gclive", "version", Cfg(&C::gclivever), "1", "2", S::kYes},

      {"imc", "ttl", Cfg(&C::imcttl), "100", "50", S::kYes},

      // A stored 0 reads as 90 (a case of its own above).
      {"map", "refresh", Cfg(&C::maprefresh), "30", "45", S::kYes},
      {"map", "x", Cfg(&C::mapx), "220", "300", S::kYes},
      {"map", "y", Cfg(&C::mapy), "165", "200", S::kYes},
      {"map", "cache", Cfg(&C::mapcache), "1", "0", S::kYes},
      {"map", "tilora", Cfg(&C::tiloraenable), "1", "0", S::kYes},
      {"map", "mapquest", Cfg(&C::mapquestenable), "1", "0", S::kYes},
      {"map", "google", Cfg(&C::mapgoogleenable), "1", "0", S::kYes},

      {"mapquest", "type1", Cfg(&C::mapquest1type), "map", "mq1", S::kYes},
      {"mapquest", "zoom1", Cfg(&C::mapquest1zoom), "10", "3", S::kYes},
      {"mapquest", "type2", Cfg(&C::mapquest2type), "sat", "mq2", S::kYes},
      {"mapquest", "zoom2", Cfg(&C::mapquest2zoom), "10", "4", S::kYes},
      {"mapgoogle", "type1", Cfg(&C::mapgoogle1type), "basemap", "g1", S::kYes},
      {"mapgoogle", "zoom1", Cfg(&C::mapgoogle1zoom), "14", "5", S::kYes},
      {"mapgoogle", "type2", Cfg(&C::mapgoogle2type), "satellite", "g2", S::kYes},
      {"mapgoogle", "zoom2", Cfg(&C::mapgoogle2zoom), "18", "6", S::kYes},

      {"map1", "maptype", Cfg(&C::map1type), "tlr_turist", "osm", S::kYes},
      {"map1", "type", Cfg(&C::map1type), "", "", S::kWriteOnly},
      {"map1", "zoom", Cfg(&C::map1zoom), "14", "12", S::kYes},
      {"map1", "ruler", Cfg(&C::map1ruler), "1", "0", S::kYes},
      {"map1", "ttur", Cfg(&C::map1ttur), "1", "0", S::kYes},
      {"map2", "maptype", Cfg(&C::map2type), "gm_orto", "topo", S::kYes},
      {"map2", "type", Cfg(&C::map2type), "", "", S::kWriteOnly},
      {"map2", "zoom", Cfg(&C::map2zoom), "16", "13", S::kYes},
      {"map2", "ruler", Cfg(&C::map2ruler), "1", "0", S::kYes},
      {"map2", "ttur", Cfg(&C::map2ttur), "1", "0", S::kYes},

      {"offline", "mode", Cfg(&C::offlinemode), "0", "1", S::kYes},
      {"offline", "mirror", Cfg(&C::offlinemirror), "", "/srv/mirror", S::kYes},
      {"offline", "compile", Cfg(&C::offlinecompile), "0", "1", S::kYes},
      {"offline", "hhw", Cfg(&C::offlinehhw), "c:\\Program Files\\HTML Help Workshop\\hhc.exe",
       "/usr/bin/chmcmd", S::kYes},
      {"offline", "erase", Cfg(&C::offlineerase), "0", "1", S::kYes},

      {"import", "gcspoiler", Cfg(&C::importspoiler), "1", "0", S::kYes},
      {"import", "scriptafter", Cfg(&C::importscript), "1", "0", S::kYes},
      {"import", "notewp", Cfg(&C::importnotewp), "0", "1", S::kYes},

      {"wizard", "communityinstallurl", Cfg(&C::communityinstallurl), "$set", "https://example.test/c.hip",
       S::kNo},
      {"wizard", "communityinstallscript", Cfg(&C::communityinstallscript), "$set", "script\\c.pas", S::kNo},

      {"mainform", "width", Form(&TMainFormState::width), "790", "1024", S::kYes},
      {"mainform", "height", Form(&TMainFormState::height), "516", "700", S::kYes},
      {"mainform", "left", Form(&TMainFormState::left), "50", "33", S::kYes},
      {"mainform", "top", Form(&TMainFormState::top), "50", "22", S::kYes},
      {"mainform", "state", Form(&TMainFormState::state), "0", "2", S::kYes},

      {"lastdir", "import", Cfg(&C::lastdirimport), "$datadir", "/in", S::kNo},
      {"lastdir", "export", Cfg(&C::lastdirexport), "$datadir", "/out", S::kNo},
      {"lastdir", "list", Cfg(&C::lastdirlist), "$datadir", "/lists", S::kNo},

      {"mapedit", "maptypeid", Cfg(&C::maptypeid), "", "topo", S::kYes},
  };
  // In decimal, as the file stores them; the place in the array is the number in the key, list0 to
  // list8.
  const char* const colorDefaults[] = {"16777215", "13434879", "10092543", "13434828", "13421823",
                                       "15631086", "255",      "16711680", "8421504"};
  // The test value is different for every colour (1 for list0, 66052 for list1), so two mixed-up
  // indexes would show.
  for (int i = 0; i < 9; ++i)
    rows.push_back({"colors", "list" + std::to_string(i), Color(i), colorDefaults[i],
                    std::to_string(0x10203 * i + 1), S::kYes});
  // The bands' fixed break flags and positions; their widths and visibility are the window's design values.
  const struct {
    bool brk;
    int position;
  } bands[] = {{true, 0}, {true, 1}, {false, 2}, {true, 5}, {false, 7}, {true, 6}, {false, 3}, {false, 4}};
  // Gives the expected widths. A missing width key must leave what the window was designed with,
  // so the number is taken from the design and not repeated here.
  const std::vector<TBandState> design = DefaultBands();
  for (int id = 0; id < 8; ++id) {
    const std::string section = "band" + std::to_string(id);
    // Moves each position on by three, round the end: 0 becomes 3 and 5 becomes 0. No band keeps
    // its default, and the positions stay free of duplicates.
    rows.push_back({section, "index", Band(id, &TBandState::index), std::to_string(bands[id].position),
                    std::to_string((bands[id].position + 3) % 8), S::kYes});
    rows.push_back({section, "break", Band(id, &TBandState::brk), AsText(bands[id].brk),
                    AsText(!bands[id].brk), S::kYes});
    rows.push_back({section, "visible", Band(id, &TBandState::visible), "1", "0", S::kYes});
    // Adding the id gives every band a width of its own, 100 to 107, so a width read from a
    // neighbour's section would be noticed.
    rows.push_back({section, "width", Band(id, &TBandState::width), std::to_string(design.at(id).width),
                    std::to_string(100 + id), S::kYes});
  }
  return rows;
}

// Keys the save writes that hold no setting of their own.
bool IsBookkeepingKey(const std::string& section, const std::string& key) {
  // rfind starting at position 0 can match only at the very beginning, so this is a test for the
  // prefix "band". The id repeats the number in the section's name.
  return section.rfind("band", 0) == 0 && key == "id";
}

// Runs in four steps that build on each other: missing keys give defaults, present keys reach
// their fields, changed fields are saved by the rule of their row, and a save without an old file
// writes no other keys. Fields set in one step are the starting point of the next.
TEST_F(SettingsTest, EveryKeyIsReadAndWrittenUnderItsSectionAndName) {
  const std::vector<KeyRow> rows = HarlixIniRows();
  // Replaces the placeholders whose value is known only at run time. "$set" comes back as it
  // stands, so callers must handle it themselves where the default is compared.
  auto expectedDefault = [&](const KeyRow& r) {
    if (r.def == "$date")
      return test::GermanFormatSettings().ShortDateFormat;
    if (r.def == "$time")
      return test::GermanFormatSettings().ShortTimeFormat;
    if (r.def == "$datadir")
      return dataDir_.string();
    return r.def;
  };
  auto name = [](const KeyRow& r) { return "[" + r.section + "] " + r.key; };

  // A missing key gives its default; every section is there, so a key looked up under another section or name
  // would find nothing but its default either.
  {
    // Each section gets its header once, with one unrelated key, so the sections exist while the
    // keys under test are missing.
    std::string text;
    for (const KeyRow& r : rows)
      if (text.find("[" + r.section + "]") == std::string::npos)
        text += "[" + r.section + "]\r\nunrelated=1\r\n";
    writeIni(text);
    // Values an earlier load may have left: a key that is not read would keep them.
    TConfigRec cfg;
    TMainFormState form;
    // Band rows are left out because the form has no bands yet and their slots would throw; the
    // bands get their design values on the next lines.
    for (const KeyRow& r : rows)
      if (r.saved != Saved::kWriteOnly && r.section.rfind("band", 0) != 0)
        r.slot.set(cfg, form, r.value);
    form.bands = DefaultBands();
    loadini(cfg, form);
    for (const KeyRow& r : rows) {
      if (r.saved == Saved::kWriteOnly)
        continue;
      // For these rows the text of the default is left open; being non-empty is enough.
      if (r.def == "$set") {
        EXPECT_NE(r.slot.get(cfg, form), "") << name(r) << " has a default";
      } else {
        EXPECT_EQ(r.slot.get(cfg, form), expectedDefault(r)) << name(r) << ": default";
      }
    }
  }

  // Every key holding a value of its own arrives in its field.
  std::string text;
  std::string section;
  for (const KeyRow& r : rows) {
    // A key that is not read has no field to check, and leaving it out of the file means that
    // finding it after the save proves the save wrote it.
    if (r.saved == Saved::kWriteOnly)
      continue;
    // A value equal to the default would prove nothing, since a key that is never looked up would
    // pass as well.
    ASSERT_NE(r.value, expectedDefault(r)) << name(r);
    if (r.section != section) {
      section = r.section;
      text += "[" + section + "]\r\n";
    }
    text += r.key + "=" + r.value + "\r\n";
  }
  writeIni(text);
  TConfigRec cfg;
  TMainFormState form;
  form.bands = DefaultBands();
  loadini(cfg, form);
  for (const KeyRow& r : rows) {
    if (r.saved != Saved::kWriteOnly) {
      EXPECT_EQ(r.slot.get(cfg, form), r.value) << name(r) << ": read";
    }
  }

  // Each field then changes; the save writes the new values of the written keys, and the keys that are only
  // read keep the file's.
  for (const KeyRow& r : rows)
    if (r.saved != Saved::kWriteOnly)
      r.slot.set(cfg, form, r.slot.other(r.value));
  // The lastdbname field holds "old2" by now, so a save from the field instead of the open
  // database would be seen.
  CurrentDBName() = "open_now";
  ASSERT_TRUE(saveini(cfg, form));
  TMemIniFile saved = loadFile();
  // Without this, a key written as "lastdb" could be found under "lastDB", and the exact spelling
  // would go unchecked.
  saved.SetCaseSensitive(true);
  for (const KeyRow& r : rows) {
    const std::string got = saved.ReadString(r.section, r.key, "<missing>");
    switch (r.saved) {
      case Saved::kYes:
      case Saved::kWriteOnly:
        EXPECT_EQ(got, r.slot.get(cfg, form)) << name(r) << ": written";
        break;
      case Saved::kNo:
        // Field and file differ here on purpose: mmapsize is 2 in memory, but the file must still
        // hold 1.
        EXPECT_EQ(got, r.value) << name(r) << ": kept as the file held it";
        break;
      case Saved::kCrypted:
        EXPECT_EQ(got.substr(0, 1), ".") << name(r);
        // Decoding gives the changed password, "secret2", so the file was encrypted anew and did
        // not just keep the old entry.
        EXPECT_EQ(DecodeStoredPassword(got), r.slot.get(cfg, form)) << name(r) << ": written encrypted";
        break;
      case Saved::kOpenDb:
        EXPECT_EQ(got, "open_now") << name(r) << ": the open database";
        break;
    }
  }

  // A save into an empty folder writes nothing but the keys above, each under its exact name.
  std::filesystem::remove(ini());
  // With the old file gone there is nothing to carry over, so whatever the new file holds was
  // written by this save.
  ASSERT_TRUE(saveini(cfg, form));
  TMemIniFile fresh = loadFile();
  fresh.SetCaseSensitive(true);
  std::vector<std::string> sections;
  fresh.ReadSections(sections);
  for (const std::string& s : sections) {
    std::vector<std::string> keys;
    fresh.ReadSection(s, keys);
    for (const std::string& k : keys) {
      // A key counts as known only with the same section, the same spelling and a row that allows
      // writing. A setting that is newly saved but not listed, or a read-only one that starts to
      // be written, ends up here.
      const bool known =
          IsBookkeepingKey(s, k) || std::any_of(rows.begin(), rows.end(), [&](const KeyRow& r) {
            return r.section == s && r.key == k && r.saved != Saved::kNo;
          });
      EXPECT_TRUE(known) << "[" << s << "] " << k << " is written but is no key of the settings file";
    }
  }
}

}  // namespace
}  // namespace hx
