// The plugin manager offscreen over a temporary data folder: packages written as description files or
// fetched from a loopback HTTPS fake of the maker's site, questions answered by the recording double.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/inifile.h"
#include "scripting/gui/pluginmanagerform.h"
#include "scripting/plugins/installunit.h"
#include "scripting/plugins/pluginunit.h"
#include "tests/scripting/plugins/package_fixture.h"
#include "tests/scripting/plugins/plugin_fixture.h"
#include "tests/support/modalanswers.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// QApplication keeps a reference to argc and the argv pointers for as long as it lives, so they
// are static too. The object is never deleted, so the tests of the process share one and none is
// torn down among the static destructors.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The main window's plugins as the manager reads them: records made by hand, nothing compiled or placed.
class ListedPlugins : public TCustomPlugins {
 public:
  void CallPlugin(TPluginRec&) override {}
  void CallIntegrate(TPluginRec&) override {}
  void CallClear() override {}
  // The list owns the record. The order of the calls is the order of the rows in the window's
  // plugin pages, so the first plugin added is row 0.
  void add(const std::string& source, const std::string& caption, const std::string& icon = "") {
    auto p = std::make_unique<TPluginRec>();
    p->PluginSource = source;
    p->Caption = caption;
    p->Icon = icon;
    PlugList.push_back(std::move(p));
  }
};

// Joins the window to a fake site and to recording callbacks. The members are built in the order
// they are declared and destroyed in reverse, and several depend on that: widgets need the
// application, the site needs the certificate authority, and the form holds a pointer to plugins_,
// so it must go first.
class PluginManagerTest : public PluginTest {
 protected:
  PluginManagerTest() : ca_(env_.root() / "ca"), site_(ca_) {
    // The authority's file is set before the client is renewed, so that the renewed client accepts
    // the fake site's certificate.
    SetHttpCAFile(ca_.caFile().string());
    HttpClientRenew();
    cfg_.website = site_.url();
    // The version lists belong to the process, not to the window. They are emptied before and
    // after each test, or the answers of one would show up in the next.
    clearVersions();
    form_.Plug = &plugins_;
    // Counts the calls instead of loading anything, so a test can tell that an install or
    // uninstall asked for the plugins to be loaded again, and how often.
    form_.LoadPlugins = [this] { ++reloads_; };
    form_.Browse = [this](const std::string& url) { browsed_.push_back(url); };
  }
  ~PluginManagerTest() override {
    clearVersions();
    SetHttpCAFile("");
    HttpClientRenew();
  }
  // The three lists are parallel: the same index means the same package in each. They are cleared
  // together under their lock, so no reader finds them at different lengths.
  static void clearVersions() {
    std::lock_guard<std::mutex> lock(PluginVersionLists().PlugCS);
    PluginVersionLists().PlugName.clear();
    PluginVersionLists().PlugVer.clear();
    PluginVersionLists().PlugUVer.clear();
  }
  // Gives the version the site offered. An empty result means that the package is listed with
  // nothing on offer, "(absent)" that it is not listed. The name is compared exactly, so it has to
  // be spelt as it stands in the list.
  static std::string uversion(const std::string& name) {
    for (const TPackageVersion& v : PackageVersionsSnapshot())
      if (v.name == name)
        return v.web;
    return "(absent)";
  }
  fs::path script(const std::string& rel) const { return data_ / "script" / rel; }
  // Goes through a file because makeZip writes one. The running number gives each archive a path
  // of its own.
  std::string zipBytes(const std::vector<Entry>& entries) {
    const fs::path p = env_.root() / ("z" + std::to_string(serial_++) + ".zip");
    makeZip(p, entries);
    return ReadFileBytes(p);
  }
  // The tree as "name[child,child]" in tree order.
  std::string shape(QTreeWidgetItem* parent) const {
    // Goes down the tree by recursion and adds brackets only where there are children: a top line
    // "ghost" with one child "orphan" gives "ghost[orphan]".
    std::string out;
    for (int i = 0; i < parent->childCount(); ++i) {
      QTreeWidgetItem* c = parent->child(i);
      out += (out.empty() ? "" : ",") + c->text(0).toStdString();
      if (c->childCount())
        out += "[" + shape(c) + "]";
    }
    return out;
  }
  // Making the line current is what brings the buttons up to date. The ASSERT leaves only this
  // helper, so the calling test goes on after a failure here.
  void focus(const std::string& name) {
    TPlugNode* n = form_.GetPlugNode(name);
    ASSERT_NE(n, nullptr) << name;
    form_.PlugTree->setCurrentItem(n);
  }
  // In the order update, dependencies, uninstall. The defaulted comparison lets a test check the
  // three states in one EXPECT_EQ.
  struct Buttons {
    bool update, depend, uninstall;
    bool operator==(const Buttons&) const = default;
  };
  Buttons buttons() const {
    return {form_.UpdateButton->isEnabled(), form_.DependButton->isEnabled(),
            form_.UninstallButton->isEnabled()};
  }

  QApplication& app_ = app();  // before the window
  TestCA ca_;
  ClearedProxyEnv noProxy_;
  FakeSite site_;
  ListedPlugins plugins_;
  TPluginManagerForm form_;
  ModalAnswers modal_;
  int reloads_ = 0;
  std::vector<std::string> browsed_;
  int serial_ = 0;
};

TEST_F(PluginManagerTest, TreeShowsPackagesUnderTheirParentsSortedDownwardsWithTheButtonsOfEachLine) {
  // No package "ghost" is written, so the tree has to make up a line for it to hang this one
  // under.
  writeScript("orphan.meta.ini", meta("1.0", "parent=ghost\r\n"));
  writeScript("base/base.meta.ini", meta("1.5", "description_de=Basis\r\n"));
  // "Base" here and "base" in the next package must lead to the same line: parents are matched
  // without regard to case.
  writeScript("kid_a.meta.ini", meta("1.0", "parent=Base\r\n"));
  writeScript("kid_b.meta.ini", meta("1.0", "parent=base\r\n"));
  writeScript(
      "alpha.meta.ini",
      meta("1.0",
           "web=https://example.invalid/alpha\r\n[dependency]\r\nbase=\r\nmissing|2.0=\r\nbase|2.0=\r\n"));
  // Without a version key the package shows "?" as its version, and 2.0 counts as newer than that.
  writeScript("zeta.meta.ini", "[info]\r\n");
  {
    // An earlier check's answers: "-1" means nothing is offered, 2.0 is newer than zeta's unknown version.
    std::lock_guard<std::mutex> lock(PluginVersionLists().PlugCS);
    // "ALPHA" is in capitals on purpose: it has to be matched with the package alpha, whose "-1"
    // the fill then clears.
    PluginVersionLists().PlugName = {"ALPHA", "zeta"};
    PluginVersionLists().PlugVer = {"", ""};
    PluginVersionLists().PlugUVer = {"-1", "2.0"};
  }
  // Set before the fill, which takes the description for the language: de_DE finds description_de.
  cfg_.lang = "de_DE";
  form_.FillPlugList();

  EXPECT_EQ(shape(form_.PlugTree->invisibleRootItem()), "zeta,ghost[orphan],base[kid_b,kid_a],alpha");
  const TPlugNode* ghost = form_.GetPlugNode("GHOST");
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->rec.empty);
  EXPECT_EQ(ghost->toolTip(0), "");
  EXPECT_EQ(ghost->text(1), "");
  const TPlugNode* base = form_.GetPlugNode("base");
  ASSERT_NE(base, nullptr);
  EXPECT_FALSE(base->rec.empty);  // the parent's own data fills the node its children made
  EXPECT_EQ(base->rec.desc, "Basis");
  // The package names no address for its version, so one is built from the site's address and the
  // package's name.
  EXPECT_EQ(base->rec.verweb, site_.url() + "/doku.php/user:skript:base?current_version");

  const TPlugNode* alpha = form_.GetPlugNode("alpha");
  ASSERT_NE(alpha, nullptr);
  // A dependency key is a name with an optional lowest version after a bar, so "missing|2.0" shows
  // as "missing (2.0)". The plain "base" is met by the installed 1.5 and "base|2.0" is not, which
  // is why only two of the three are in deperr.
  EXPECT_EQ(alpha->rec.dep, "base\r\nmissing (2.0)\r\nbase (2.0)");
  EXPECT_EQ(alpha->rec.deperr, "missing (2.0), base (2.0)");
  EXPECT_EQ(alpha->text(3), "missing (2.0), base (2.0)");
  EXPECT_EQ(alpha->rec.uversion, "");  // "-1" cleared
  EXPECT_EQ(uversion("ALPHA"), "");
  EXPECT_EQ(
      alpha->toolTip(0).toStdString(),
      "Description: test package\n\nWeb: https://example.invalid/alpha\n (Double-click the line to open in "
      "the web browser.)\n\nFilename: " +
          script("alpha.meta.ini").string() + "\n\nDepends on:\nbase\nmissing (2.0)\nbase (2.0)");
  const TPlugNode* zeta = form_.GetPlugNode("zeta");
  EXPECT_EQ(zeta->rec.version, "?");
  EXPECT_EQ(zeta->text(2), "2.0");
  // The yellow background marks a line with an update on offer.
  EXPECT_EQ(zeta->background(0).color(), QColor(0xFF, 0xFF, 0x99));
  EXPECT_EQ(alpha->background(0).color(), QColor(Qt::white));
  // Installed packages join the version lists.
  EXPECT_EQ(uversion("kid_a"), "");

  struct Case {
    const char* focus;
    Buttons expected;
  };
  form_.PlugTree->setCurrentItem(nullptr);
  EXPECT_EQ(buttons(), (Buttons{false, false, false}));
  // Update needs a newer version on offer, dependencies need the package to declare some, and
  // uninstall needs an installed package. The placeholder ghost has none of these; alpha's offer
  // was cleared by the fill; zeta declares no dependencies.
  for (const Case& c : std::vector<Case>{{"ghost", {false, false, false}},
                                         {"alpha", {false, true, true}},
                                         {"zeta", {true, false, true}},
                                         {"kid_a", {false, false, true}}}) {
    focus(c.focus);
    EXPECT_EQ(buttons(), c.expected) << c.focus;
  }

  // A double-click opens the package's page; a placeholder does nothing.
  Q_EMIT form_.PlugTree->itemDoubleClicked(form_.GetPlugNode("ghost"), 0);
  Q_EMIT form_.PlugTree->itemDoubleClicked(form_.GetPlugNode("alpha"), 0);
  // The list holds one address, so the double-click on ghost before it opened nothing.
  EXPECT_EQ(browsed_, std::vector<std::string>{"https://example.invalid/alpha"});
}

// A package's description and an option's hint are the package's plain texts: ones that look like markup
// show as typed.
TEST_F(PluginManagerTest, ADescriptionOrOptionHintThatLooksLikeMarkupShowsAsTyped) {
  writeScript("alpha.meta.ini", "[info]\r\nversion=1.0\r\ndescription=<b>Hrad</b> & <i>x</i>\r\n");
  writeScript("tools/geo.default.pas", "const\r\n  Server = 'a.example'; //<b>Hrad</b> & <i>x</i>\r\n");
  form_.FillPlugList();
  const TPlugNode* alpha = form_.GetPlugNode("alpha");
  ASSERT_NE(alpha, nullptr);
  const QString tip = alpha->toolTip(0);
  // Qt shows a tooltip as rich text if it looks like markup. The text is therefore read the way it
  // would be drawn, and the test accepts either escaped markup or a text that Qt takes as plain.
  const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Description: <b>Hrad</b> & <i>x</i>"))) << shown.toStdString();

  // Choosing the configuration fills the option grid, and moving to a cell then fills the hint, so
  // the two selections have to come in this order.
  form_.ListBox3->setCurrentRow(0);
  ASSERT_EQ(form_.ValueListEditor2->rowCount(), 1);
  form_.ValueListEditor2->setCurrentCell(0, 1);
  EXPECT_EQ(form_.HintLabel->text(), "<b>Hrad</b> & <i>x</i>");
  // Qt's rule: an automatic label shows a text that looks like markup as markup.
  EXPECT_EQ(form_.HintLabel->textFormat(), Qt::PlainText);
}

TEST_F(PluginManagerTest, ConfigurationsAreMadeFromDefaultsAndSavedWithPasswordsHiddenOnScreen) {
  // The fill makes a config file from a defaults file that has none. The three cases are one to be
  // made, one that exists and must keep the user's value, and one in a folder whose name begins
  // with a dot, which is passed over.
  writeScript(
      "tools/geo.default.pas",
      "const\r\n  Server = 'a.example'; // where to send\r\n  Password = 'secret';\r\n  Extra = '1';\r\n");
  writeScript("kept.default.pas", "const\r\n  Mode = 'default';\r\n");
  writeScript("kept.config.pas", "const\r\n  Mode = 'mine';\r\n");
  writeScript(".hidden/x.default.pas", "const\r\n  A = '1';\r\n");
  form_.FillPlugList();

  EXPECT_TRUE(fs::exists(script("tools/geo.config.pas")));
  EXPECT_FALSE(fs::exists(script(".hidden/x.config.pas")));
  EXPECT_EQ(ReadFileBytes(script("kept.config.pas")), "const\r\n  Mode = 'mine';\r\n");
  ASSERT_EQ(form_.ListBox3->count(), 2);
  EXPECT_EQ(form_.ListBox3->item(0)->text(), "kept");
  EXPECT_EQ(form_.ListBox3->item(1)->text(), "tools/geo");

  // The user's file lacks an option the defaults gained: the grid shows the merged list.
  StringToFile("const\r\n  Server = 'b.example'; // where to send\r\n  Password = 'secret';\r\n",
               script("tools/geo.config.pas").string());
  // The file is read when its row is chosen, not at the fill, so the rewritten one is seen here.
  // Its two options and Extra from the defaults make three rows.
  form_.ListBox3->setCurrentRow(1);
  QTableWidget* grid = form_.ValueListEditor2;
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(0, 1)->text(), "b.example");
  // The cell holds the real password, and only ShownOptionValue turns it into asterisks. The save
  // writes the cell's text, so a mask kept in the cell would end up in the file.
  EXPECT_EQ(grid->item(1, 1)->text(), "secret");
  EXPECT_EQ(TPluginManagerForm::ShownOptionValue(grid->item(1, 0)->text(), grid->item(1, 1)->text()),
            "********");
  EXPECT_EQ(TPluginManagerForm::ShownOptionValue(grid->item(0, 0)->text(), grid->item(0, 1)->text()),
            "b.example");
  grid->setCurrentCell(0, 1);
  // The hint is the comment behind the option, with the space that follows the slashes kept.
  EXPECT_EQ(form_.HintLabel->text(), " where to send");

  grid->item(0, 1)->setText("c.example");
  form_.SaveButton->click();
  const std::string saved = ReadFileBytes(script("tools/geo.config.pas"));
  EXPECT_NE(saved.find("Server = 'c.example';"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Password = 'secret';"), std::string::npos) << saved;
  // Extra was missing from the user's file. The save writes the merged list, so the option is now
  // there with its default value.
  EXPECT_NE(saved.find("Extra = '1';"), std::string::npos) << saved;
  EXPECT_FALSE(messages.called("MyErrorMessage"));

  // A file that cannot be written is reported.
  fs::remove(script("tools/geo.config.pas"));
  // A folder in the file's place makes the write fail for root as well, which taking away
  // permissions would not.
  fs::create_directory(script("tools/geo.config.pas"));
  form_.SaveButton->click();
  EXPECT_TRUE(messages.called("MyErrorMessage"));
}

TEST_F(PluginManagerTest, PluginPagesShowTheListChoicesAndWriteThemBack) {
  // A 20 x 20 icon: red, with a green bottom-left pixel of the 16 x 16 part (the transparent colour) and
  // blue beyond 16 pixels, which a rescale would blend in.
  QImage big(20, 20, QImage::Format_RGB32);
  big.fill(QColor(255, 0, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (x >= 16 || y >= 16)
        big.setPixel(x, y, qRgb(0, 0, 255));
  big.setPixel(0, 15, qRgb(0, 255, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  big.save(&buffer, "PNG");
  plugins_.add(script("Tools/a.hxp.pas").string(), "Alpha",
               EncodeBase64(std::string(png.data(), png.size())));
  plugins_.add(script("b.hxp.pas").string(), "Beta");
  // Entries are paths below the script folder, and a group follows its path after a bar. Beta has
  // no entry, so it appears under "Unsorted Plugins" with a yellow background.
  plugins_.PlugGroup = {"Tools/a.hxp.pas|Maps"};
  plugins_.PlugTool = {"b.hxp.pas"};
  // The other slash and a small "t" must still find Tools/a.hxp.pas.
  plugins_.PlugPopup = {"tools\\a.hxp.pas"};

  bool shown = false;
  // Set up before ShowModal, which blocks: the function runs while the window is open, and the
  // value it returns is the window's result.
  modal_.execOf<TPluginManagerForm>([&](TPluginManagerForm& f) {
    shown = true;
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);
    EXPECT_EQ(f.ValueListEditor1->item(0, 0)->text(), "Alpha (Tools/a.hxp.pas)");
    EXPECT_EQ(f.ValueListEditor1->item(0, 1)->text(), "Maps");
    EXPECT_EQ(f.ValueListEditor1->item(1, 1)->text(), "Unsorted Plugins");
    EXPECT_EQ(f.ValueListEditor1->item(1, 0)->background().color(), QColor(0xFF, 0xFF, 0x99));
    EXPECT_EQ(f.ValueListEditor1->item(0, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(f.CheckListBox1->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.CheckListBox1->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(f.CheckListBox2->item(0)->checkState(), Qt::Checked);
    f.PageControl1->setCurrentIndex(3);
    f.CheckListBox1->item(0)->setCheckState(Qt::Checked);
    f.CheckListBox2->item(0)->setCheckState(Qt::Unchecked);
    f.ValueListEditor1->item(1, 1)->setText("Extra\\Deep");
    EXPECT_EQ(f.ValueListEditor1->item(1, 0)->background().style(), Qt::NoBrush);  // repainted on edit
    return int(QDialog::Accepted);
  });
  // Cleared first, so that finding it set afterwards can only come from the changes made in the
  // window.
  form_.PlugChanged = false;
  ASSERT_EQ(form_.ShowModal(), QDialog::Accepted);
  // Without this check the test could pass the window by with none of the expectations inside it
  // having run.
  ASSERT_TRUE(shown);
  EXPECT_TRUE(form_.PlugChanged);

  // Beta has no icon but still takes a place, so an index into the images is also an index into
  // the plugins.
  ASSERT_EQ(form_.PlugImg.size(), 2u);
  const QImage icon = form_.PlugImg[0].toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(icon.pixel(5, 5), qRgb(255, 0, 0));
  // The last column next to the blue border. It is still pure red, so the icon was cut to 16 x 16
  // and not scaled down.
  EXPECT_EQ(icon.pixel(15, 14), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(icon.pixel(0, 15)), 0);

  form_.SavePluginLists();
  // The lines follow the order of the plugins, not the order of ticking: Alpha was ticked last and
  // comes first. The paths are written as they are on disk, with forward slashes.
  EXPECT_EQ(ReadFileBytes(data_ / "pltool.hxp.txt"), "Tools/a.hxp.pas\r\nb.hxp.pas\r\n");
  EXPECT_EQ(ReadFileBytes(data_ / "plpopup.hxp.txt"), "");
  EXPECT_EQ(ReadFileBytes(data_ / "plgroup.hxp.txt"), "Tools/a.hxp.pas|Maps\r\nb.hxp.pas|Extra\\Deep\r\n");

  // A list that cannot be written is named; the others are still written.
  fs::remove(data_ / "plpopup.hxp.txt");
  fs::create_directory(data_ / "plpopup.hxp.txt");
  // Removed so that finding it again shows it was written in the same call that failed on the
  // popup list.
  fs::remove(data_ / "pltool.hxp.txt");
  try {
    form_.SavePluginLists();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("plpopup.hxp.txt"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(data_ / "pltool.hxp.txt"));

  // A write that fails part-way leaves the former list whole (root ignores permissions, a file size limit
  // does not).
  fs::remove(data_ / "plpopup.hxp.txt");
  const std::string before = ReadFileBytes(data_ / "pltool.hxp.txt");
  ASSERT_EQ(before, "Tools/a.hxp.pas\r\nb.hxp.pas\r\n");
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with an error that the code can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The tool list takes 17 + 11 = 28 bytes, so the write breaks off after 10. Only the soft limit
  // is lowered, because a process without privileges could not raise the hard one again.
  small.rlim_cur = 10;
  setrlimit(RLIMIT_FSIZE, &small);
  bool thrown = false;
  try {
    form_.SavePluginLists();
  } catch (const std::exception&) {
    thrown = true;
  }
  // The limit holds for any file the process writes, so it is lifted before the checks, whose
  // output may go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(ReadFileBytes(data_ / "pltool.hxp.txt"), before);
}

TEST_F(PluginManagerTest, ChecksUpdatesAndUpdatesInstallsDependenciesAndUninstalls) {
  // Needs lib 2.0 while 1.5 is installed, which is what gives the dependencies button something to
  // do.
  writeScript("upd.meta.ini", meta("1.0", "[dependency]\r\nlib|2.0=\r\n"));
  writeScript("lib.meta.ini", meta("1.5"));
  writeScript("noisy.meta.ini", meta("1.0"));
  writeScript("html.meta.ini", meta("1.0"));
  // The key "*.*" matches more than the package's own files, so the uninstall has something it
  // must leave alone and report.
  writeScript("gone/gone.meta.ini", meta("1.0", "[uninstall]\r\ngone=\r\n*.*=\r\n"));
  writeScript("gone/gone.pas", "x");
  writeScript("mine.pas", "the user's");
  // Three kinds of answer: a version with blanks around it, which is trimmed to "2.0"; one with a
  // second line; and a web page. The last two are not taken as versions, and their entries stay
  // empty.
  site_.answer(FakeSite::page("upd") + "?current_version", " 2.0 \r\n");
  site_.answer(FakeSite::page("noisy") + "?current_version", "3.0\r\nmore");
  site_.answer(FakeSite::page("html") + "?current_version", "<html>9</html>");
  site_.answer(FakeSite::page("upd") + "?download",
               zipBytes({{"upd.meta.ini", meta("2.0", "[dependency]\r\nlib|2.0=\r\n")}}), "upd.hip");
  site_.answer(FakeSite::page("lib") + "?download", zipBytes({{"lib.meta.ini", meta("2.0")}}), "lib.hip");
  form_.FillPlugList();

  // "Check for updates" fills the lists only; the tree shows the answers at its next fill.
  form_.CheckButton->click();
  EXPECT_EQ(uversion("upd"), "2.0");
  EXPECT_EQ(uversion("noisy"), "");
  EXPECT_EQ(uversion("html"), "");
  EXPECT_EQ(form_.GetPlugNode("upd")->rec.uversion, "");
  EXPECT_FALSE(busy.named("BusyProgress").empty());
  // Brings the answers into the tree. Until then upd's line has no newer version, and its update
  // button would stay off.
  form_.FillPlugList();
  focus("upd");
  EXPECT_EQ(buttons(), (Buttons{true, true, true}));

  // Dependencies first: the address is the plugin page's download of the key's name.
  messages.confirmAnswer = mrYes;
  form_.DependButton->click();
  // Read from the installed file, not from the tree, so it shows that the new package was really
  // unpacked.
  EXPECT_EQ(TMemIniFile(script("lib.meta.ini").string()).ReadString("info", "version", ""), "2.0");
  EXPECT_EQ(messages.named("MyShowMessage").back(),
            "MyShowMessage(Dependecies for package \"upd\" were installed successfully!)");
  EXPECT_EQ(reloads_, 1);

  // Chosen again because the install fills the tree anew, and with that the former lines and the
  // selection are gone.
  focus("upd");
  form_.UpdateButton->click();
  EXPECT_EQ(TMemIniFile(script("upd.meta.ini").string()).ReadString("info", "version", ""), "2.0");
  EXPECT_EQ(reloads_, 2);
  EXPECT_EQ(form_.GetPlugNode("upd")->rec.version, "2.0");
  EXPECT_EQ(form_.PageControl1->currentIndex(), 0);

  // A failing dependency is reported with its log.
  writeScript("broken.meta.ini", meta("1.0", "[dependency]\r\nnowhere=http://127.0.0.1:1/x.hip\r\n"));
  form_.FillPlugList();
  focus("broken");
  form_.DependButton->click();
  ASSERT_TRUE(messages.called("MyErrorMessage"));
  EXPECT_NE(
      messages.named("MyErrorMessage").back().find("installation of dependencies for the package \"broken\""),
      std::string::npos);

  // Uninstall: declined keeps everything; confirmed removes the package and its version entry, and names
  // what a key matched that is not the package's own.
  focus("gone");
  messages.confirmAnswer = mrNo;
  form_.UninstallButton->click();
  EXPECT_TRUE(fs::exists(script("gone/gone.pas")));
  EXPECT_NE(uversion("gone"), "(absent)");
  focus("gone");
  messages.confirmAnswer = mrYes;
  // Earlier steps have raised the count, so only the difference is checked: one uninstall, one
  // reload.
  const int before = reloads_;
  form_.UninstallButton->click();
  EXPECT_FALSE(fs::exists(script("gone")));
  // A file of the user's that "*.*" could match: it must outlive the uninstall.
  EXPECT_TRUE(fs::exists(script("mine.pas")));
  EXPECT_EQ(uversion("gone"), "(absent)");
  EXPECT_EQ(form_.GetPlugNode("gone"), nullptr);
  EXPECT_EQ(reloads_, before + 1);
  EXPECT_NE(messages.named("MyErrorMessage")
                .back()
                .find("Package \"gone\" was uninstalled, with these remarks:\r\n\r\nUninstall key \"*.*\": "),
            std::string::npos);
}

// An address that cannot be asked is named with the reason, as the install names its failures; a package
// whose address answered gets its version.
TEST_F(PluginManagerTest, CheckForUpdatesSaysWhyAnAddressCouldNotBeAsked) {
  writeScript("fine.meta.ini", meta("1.0"));
  // The plain http address is refused by rule, with a fixed reason. The https one to port 1 passes
  // the rule and fails on connecting.
  writeScript("plain.meta.ini", meta("1.0", "webversion=http://127.0.0.1:1/v\r\n"));
  writeScript("gone.meta.ini", meta("1.0", "webversion=https://127.0.0.1:1/v\r\n"));
  // The site has been given no answer for this package, so it replies 404.
  writeScript("missing.meta.ini", meta("1.0"));
  site_.answer(FakeSite::page("fine") + "?current_version", "2.0");
  form_.FillPlugList();
  form_.CheckButton->click();
  EXPECT_EQ(uversion("fine"), "2.0");
  // The failures are gathered into one message, so three bad addresses do not bring up three
  // windows.
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  const std::string shown = messages.named("MyErrorMessage")[0];
  EXPECT_NE(shown.find("could not be checked"), std::string::npos) << shown;
  EXPECT_NE(shown.find("plain: http://127.0.0.1:1/v Only https addresses are fetched"), std::string::npos)
      << shown;
  // Checked only up to the blank after the address, because the wording of a failed connection
  // depends on the system.
  EXPECT_NE(shown.find("gone: https://127.0.0.1:1/v "), std::string::npos) << shown;
  EXPECT_NE(shown.find("missing: " + site_.url() + FakeSite::page("missing") + "?current_version " +
                       "The site answered 404"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("fine:"), std::string::npos) << shown;

  // Every address answering: nothing to say.
  for (const char* name : {"plain", "gone", "missing"})
    fs::remove(script(std::string(name) + ".meta.ini"));
  form_.FillPlugList();
  form_.CheckButton->click();
  // The count is still the one from the first check, so a check without failures brings up no
  // message.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
}

TEST_F(PluginManagerTest, InstallsFromAFileAndFromAnAddress) {
  const fs::path file = env_.root() / "one.hip";
  makeZip(file, {{"one.meta.ini", meta("1.0")}});
  site_.answer("/two.hip", zipBytes({{"two.meta.ini", meta("1.0")}}), "two.hip");
  messages.confirmAnswer = mrYes;
  form_.FillPlugList();

  // The file dialog is answered by the recording double, which returns this path when the button
  // asks for a file.
  messages.chosenFile = file.string();
  form_.InstallButton->click();
  ASSERT_TRUE(messages.called("OpenDlg"));
  EXPECT_NE(messages.named("OpenDlg").back().find(
                "Harlix Installation Package (*.hip)|*.hip|ZIP package (*.zip)|*.zip"),
            std::string::npos);
  EXPECT_NE(form_.GetPlugNode("one"), nullptr);

  // Replaces the question for an address, so that no dialog opens and waits for input.
  form_.AskURL = [this] { return site_.url() + "/two.hip"; };
  form_.InstallURLButton->click();
  EXPECT_NE(form_.GetPlugNode("two"), nullptr);
  // One reload for the file and one for the address.
  EXPECT_EQ(reloads_, 2);
  // Nothing asked, nothing done.
  form_.AskURL = [] { return std::string(); };
  // An empty address stands for a question the user left without an answer: no install, no reload
  // and no error message.
  form_.InstallURLButton->click();
  EXPECT_EQ(reloads_, 2);
  EXPECT_FALSE(messages.called("MyErrorMessage"));
}

}  // namespace
}  // namespace hx::test
