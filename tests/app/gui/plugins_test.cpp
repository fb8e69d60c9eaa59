/*
 * Checks how plugin and export scripts reach the main window, by writing real Pascal scripts,
 * packages and list files into the test's data folder and reading back menus, tool bar, dialogs
 * and messages. Scripts have to be on disk before LoadPlugins runs, and the resulting menus are
 * compared as one line of text. A modal dialog blocks the trigger that opens it, so the handler
 * that answers it is registered first. Errors collect in the fixture's list for the length of a
 * test. The final test needs no window: it feeds plain state records to the rule that enables list
 * actions.
 */
#include "app/gui/plugins.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "app/gui/busyservice.h"
#include "app/gui/exportform.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "app/gui/wizard/wizardform.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/inifile.h"
#include "scripting/gui/debugform.h"
#include "scripting/gui/pluginmanagerform.h"
#include "scripting/plugins/installunit.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/scripting/plugins/package_fixture.h"
#include "tests/support/modalanswers.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

class PluginsWindowTest : public MainFormTest {
 protected:
  // Takes a path relative to the data folder's script directory; sub-folders in it, as in
  // "Tools/b.hxp.pas", are created on the way, and an existing script is replaced.
  fs::path script(const std::string& rel, const std::string& text) {
    const fs::path p = fs::path(DataDir()) / "script" / rel;
    fs::create_directories(p.parent_path());
    StringToFile(text, p.string());
    return p;
  }
  // The caption is pasted twice into single-quoted Pascal strings, so one with an apostrophe would
  // break the script. Running the plugin leaves "ran <caption>" in ran.txt, which tells a test
  // which plugin ran.
  fs::path plugin(const std::string& rel, const std::string& caption) {
    return script(rel, "function PluginCaption: string; begin Result := '" + caption +
                           "'; end;\nfunction PluginFlags: string; begin Result := 'nowork'; end;\n"
                           "procedure PluginStart; begin StringToFile('ran " +
                           caption + "', Harlix_DataDir + '/ran.txt'); end;\nbegin end.");
  }
  // The menu's items as text: "Caption" for an action, "Title[...]" for a sub-menu.
  static std::string shape(QMenu* menu, bool pluginsOnly) {
    std::string out;
    // Recursive: two plugins in nested groups come out as "Tools[Deep[Alpha,Beta]]". Order is the
    // menu's own, so a comparison also checks sorting.
    for (QAction* a : menu->actions()) {
      // The filter applies to the top level alone, because the recursion passes false. A sub-menu
      // needs the plugin tag itself to be listed, and then its whole content is shown.
      if (pluginsOnly && a->property("hxTag").toInt() != kPluginItemTag)
        continue;
      out += (out.empty() ? "" : ",") + a->text().toStdString();
      if (a->menu())
        out += "[" + shape(a->menu(), false) + "]";
    }
    return out;
  }
};

// The four scripts cover the ways a plugin can be placed: two share a nested group, Gamma has no
// line in the group file and Delta has a line with an empty group.
TEST_F(PluginsWindowTest, GroupsBecomeSubMenusOnceAndTheBandGrowsPerToolItem) {
  plugin("a.hxp.pas", "Alpha");
  plugin("b.hxp.pas", "Beta");
  plugin("c.hxp.pas", "Gamma");
  plugin("d.hxp.pas", "Delta");
  // Each line is "script|group", with a backslash between nested groups. The first line carries a
  // "script\" prefix and must still match a.hxp.pas; the empty group puts Delta directly in the
  // menu, while the unlisted Gamma falls under "Unsorted Plugins".
  StringToFile("script\\a.hxp.pas|Tools\\Deep\r\nb.hxp.pas|Tools\\Deep\r\nd.hxp.pas|\r\n",
               (fs::path(DataDir()) / "plgroup.hxp.txt").string());
  StringToFile("a.hxp.pas\r\nc.hxp.pas\r\n", (fs::path(DataDir()) / "pltool.hxp.txt").string());
  StringToFile("b.hxp.pas\r\n", (fs::path(DataDir()) / "plpopup.hxp.txt").string());
  TMainPlugins plugins(*form);
  QToolBar* band = form->band(4);
  // Taken before the first load, so that growth is measured from the width without plugin buttons.
  const int designed = band->minimumWidth();
  // The 26 pixels per tool item expected below are meant for 96 dpi; at another setting the test
  // stops here instead of failing on widths.
  ASSERT_EQ(form->logicalDpiX(), 96);
  // The second pass proves that a load replaces the earlier items. If it added to them, the menu
  // would list Alpha twice and the band would be 104 pixels wider instead of 52.
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    plugins.LoadPlugins();
    EXPECT_EQ(shape(plugins.PluginMenu(), true), "Tools[Deep[Alpha,Beta]],Unsorted Plugins[Gamma],Delta");
    EXPECT_EQ(band->minimumWidth(), designed + 2 * 26);
    int onBand = 0;
    // The band may hold buttons of its own, so only actions with the plugin tag count; each
    // comparison adds 0 or 1.
    for (QAction* a : band->actions())
      onBand += a->property("hxTag").toInt() == kPluginItemTag;
    EXPECT_EQ(onBand, 2);
    EXPECT_EQ(shape(plugins.PopupMenu(), true), "Beta");
  }
  // The window's own items stay.
  EXPECT_NE(shape(plugins.PluginMenu(), false).find("Plugin Manager"), std::string::npos);

  // Choosing one runs it.
  plugins.actionOf(*plugins.PlugList[2])->trigger();
  // Index 2 is Gamma, the third script by file name. The file is already there because trigger()
  // returns after the plugin has run.
  EXPECT_EQ(FileToString((fs::path(DataDir()) / "ran.txt").string()), "ran Gamma");
  // A count of zero means that the run ended as many busy states as it began.
  EXPECT_EQ(form->busy().RefCnt(), 0);

  // Clearing has to undo both effects of a load: the tagged menu items go and the band shrinks
  // back to its first width.
  plugins.CallClear();
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "");
  EXPECT_EQ(band->minimumWidth(), designed);
}

// The same dialog handler serves all three openings; what differs is the result it returns, first
// Cancel and then OK.
TEST_F(PluginsWindowTest, PluginManagerWritesTheListChoicesOnOkOnlyAndReloadsWhenChanged) {
  plugin("a.hxp.pas", "Alpha");
  plugin("Tools/b.hxp.pas", "Beta");
  // Beta lies in Tools, so this entry without the folder is not its path. Cancel must leave the
  // line as it is, while OK writes the list anew without it.
  StringToFile("b.hxp.pas\r\n", dataFile("pltool.hxp.txt").string());
  TMainPlugins plugins(*form);
  plugins.LoadPlugins();
  QAction* action = form->action(QStringLiteral("PlugManAction"));
  ASSERT_TRUE(action->isEnabled());
  test::ModalAnswers modal;

  // The user's choices: Alpha on the tool bar and in the pop-up menu, Beta in a group of its own.
  int result = QDialog::Rejected;
  // Captured by reference like the result, so the handler can tell the first opening from later
  // ones and the test can see that a dialog really opened.
  int shown = 0;
  const fs::path package = env.root() / "gamma.hip";
  // The package brings its own default group, which must end up as a line of the group file
  // without the user choosing it.
  makeZip(package, {{"gamma.meta.ini", "[info]\r\nversion=1\r\nDefaultPluginGroup=Extras\r\n"},
                    {"Gamma/c.hxp.pas",
                     "function PluginCaption: string; begin Result := 'Gamma'; end;\n"
                     "function PluginFlags: string; begin Result := 'nowork'; end;\nbegin end."}});
  modal.execOf<TPluginManagerForm>([&](TPluginManagerForm& m) {
    if (++shown == 1) {
      // A package installed meanwhile stays, whichever way the window is closed.
      messages->chosenFile = package.string();
      // Both answers are set before the click, since the install asks its questions while click()
      // is still running.
      messages->confirmAnswer = mrYes;
      m.InstallButton->click();
    }
    // The choices are made in the widgets on every opening, also on the one that is cancelled;
    // otherwise the unchanged files after Cancel would prove nothing.
    m.PageControl1->setCurrentIndex(2);
    m.CheckListBox1->item(0)->setCheckState(Qt::Checked);
    m.CheckListBox2->item(0)->setCheckState(Qt::Checked);
    // The row is looked up by caption, because the installed package adds a row and positions may
    // shift.
    for (int r = 0; r < m.ValueListEditor1->rowCount(); ++r)
      if (m.ValueListEditor1->item(r, 0)->text().startsWith(QStringLiteral("Beta")))
        m.ValueListEditor1->item(r, 1)->setText("Mine\\Sub");
    return result;
  });
  // Cancel drops the list choices but not the package: the tool list keeps its old text, no pop-up
  // list appears, and Gamma is in the menu under Extras.
  action->trigger();  // Cancel
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(FileToString(dataFile("pltool.hxp.txt").string()), "b.hxp.pas\r\n");
  EXPECT_FALSE(fs::exists(dataFile("plpopup.hxp.txt")));
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Alpha,Beta],Extras[Gamma]");

  result = QDialog::Accepted;
  // A second way into the same dialog: the counter must rise to 2, this time with OK as the
  // result.
  form->StatusBar1->panelDoubleClicked(1);  // the puzzle icon
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(FileToString(dataFile("pltool.hxp.txt").string()), "a.hxp.pas\r\n");
  EXPECT_EQ(FileToString(dataFile("plpopup.hxp.txt").string()), "a.hxp.pas\r\n");
  // Alpha was given no group and so has no line. Script paths use a forward slash, while nested
  // groups use a backslash.
  EXPECT_EQ(FileToString(dataFile("plgroup.hxp.txt").string()),
            "Gamma/c.hxp.pas|Extras\r\nTools/b.hxp.pas|Mine\\Sub\r\n");
  // The tab was switched: the plugins were reloaded with the new choices.
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Alpha],Extras[Gamma],Mine[Sub[Beta]]");
  EXPECT_EQ(shape(plugins.PopupMenu(), true), "Alpha");
  EXPECT_TRUE(errors().empty());

  // A list that cannot be written is reported.
  fs::remove(dataFile("pltool.hxp.txt"));
  // A directory in the file's place makes the write fail whatever rights the user has. The file
  // has to be removed first, as both cannot share the name. The result is still Accepted, so this
  // opening tries to save.
  fs::create_directory(dataFile("pltool.hxp.txt"));
  action->trigger();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("pltool.hxp.txt"), std::string::npos) << errors()[0];
}

// Runs the whole chain at once: settings file, wizard, https download, package install and the
// installer script.
TEST_F(PluginsWindowTest, TheWizardsCommunityStepInstallsThePackageSilentlyAndRunsItsInstaller) {
  ClearedProxyEnv noProxy;
  TestCA ca(env.root() / "ca");
  // The CA file is set before the client is renewed, so that the download below runs with a client
  // that knows it.
  SetHttpCAFile(ca.caFile().string());
  HttpClientRenew();
  FakeSite site(ca);
  const fs::path package = env.root() / "community.hip";
  // The installer writes its file only while the silent flag is on, so "silent" in ran.txt proves
  // two things: the script ran, and the flag was set during the run.
  makeZip(package, {{"community.meta.ini", meta("1")},
                    {"install/communityinstall.hxp.pas",
                     "function PluginCaption: string; begin Result := 'Community'; end;\n"
                     "function PluginFlags: string; begin Result := 'nowork'; end;\n"
                     "procedure PluginStart; begin if Harlix_SilentInstall then StringToFile('silent', "
                     "Harlix_DataDir + '/ran.txt'); end;\nbegin end."}});
  site.answer("/community.hip", FileToString(package.string()), "community.hip");
  // The address comes from the settings file, which the wizard reads again first.
  TMemIniFile ini(dataFile("harlix.ini").string());
  ini.WriteString("wizard", "communityinstallurl", site.url() + "/community.hip");
  ini.WriteBool("harlix", "eazyinstall", true);
  // The settings must be on disk before the wizard opens, since it reads them from the file and
  // not from this object.
  ASSERT_TRUE(ini.UpdateFile());
  TMainPlugins plugins(*form);
  bool offered = false;
  // Registered before the trigger below, which returns only after the dialog has closed. The check
  // box is read before accept() for the same reason.
  OnNextModal([&offered](QWidget* w) {
    auto* wizard = static_cast<TWizardForm*>(w);
    offered = wizard->CommunityWizardCheck->isChecked() && wizard->CommunityWizardCheck->isEnabled();
    wizard->accept();
  });
  form->action(QStringLiteral("WizardAction"))->trigger();
  EXPECT_TRUE(offered);
  EXPECT_EQ(FileToString(dataFile("ran.txt").string()), "silent");
  // The flag must not outlive the install, or a later one by hand would run without questions.
  EXPECT_FALSE(SilentInstall());
  EXPECT_FALSE(form->busy().isBusy());
  // front() on an empty list would be undefined, but gtest evaluates the streamed text only when
  // the check fails.
  EXPECT_TRUE(errors().empty()) << errors().front();
}

// A plugin written in the script editor is in the plugin menu once it is saved, without a restart.
TEST_F(PluginsWindowTest, APluginSavedFromTheEditorIsInTheMenuAtOnce) {
  TMainPlugins plugins(*form);
  plugins.LoadPlugins();
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "");
  // The editor is not modal: trigger() returns with it open, and it is then found as a child of
  // the window.
  form->action(QStringLiteral("ScriptEditorAction"))->trigger();
  auto* editor = form->findChild<scriptgui::TDebugForm*>();
  ASSERT_NE(editor, nullptr);
  editor->SetEditorText(
      "function PluginCaption: string; begin Result := 'Written here'; end;\r\n"
      "function PluginFlags: string; begin Result := 'nowork'; end;\r\nbegin end.\r\n");
  // No script was written through the helper here, so the folder has to be made before the editor
  // saves into it.
  fs::create_directories(fs::path(DataDir()) / "script");
  // No LoadPlugins follows: saving under a name ending in .hxp.pas has to refresh the menu by
  // itself.
  ASSERT_TRUE(editor->SaveScript((fs::path(DataDir()) / "script" / "mine.hxp.pas").string()));
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Written here]");
  // Any other script saved is no plugin of the menu.
  ASSERT_TRUE(editor->SaveScript((fs::path(DataDir()) / "script" / "mine.pas").string()));
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Written here]");
  // With delete-on-close off, the explicit delete is the one place where the editor is destroyed.
  editor->setAttribute(Qt::WA_DeleteOnClose, false);
  delete editor;
}

// The wizard run with OK, its community box checked.
void acceptWizard(bool* offered = nullptr) {
  // Answers one wizard only, so it is called again before each trigger. The pointer is copied into
  // the handler, and its target must live until the dialog has run; null means that the check box
  // is not of interest.
  OnNextModal([offered](QWidget* w) {
    auto* wizard = static_cast<TWizardForm*>(w);
    if (offered)
      *offered = wizard->CommunityWizardCheck->isChecked();
    wizard->accept();
  });
}

// A new user's first day: the wizard installs the add-ons the program ships, offline, and Ctrl+E lists their
// export formats.
TEST_F(PluginsWindowTest, TheWizardInstallsTheShippedAddOnsAndCtrlEListsTheirExports) {
  // No address is written to the settings in this test: the package is picked up under this name
  // from the program folder.
  fs::copy_file(HX_COMMUNITY_PACKAGE, fs::path(ProgDir()) / "community.hip");
  TMainPlugins plugins(*form);
  bool offered = false;
  acceptWizard(&offered);
  form->action(QStringLiteral("WizardAction"))->trigger();
  EXPECT_TRUE(offered);
  EXPECT_TRUE(errors().empty()) << errors().front();
  // The add-ons' installer ran as a plugin and told what came.
  const std::vector<std::string> shown = messages->named("MyShowMessage");
  // Exactly one box: the installer's own message, with no second one from the install step.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("The community add-ons are installed."), std::string::npos) << shown[0];
  EXPECT_TRUE(fs::is_regular_file(dataFile("script_template/Export.hxe.pas")));
  // Its plugin is in the menu at once, under the package's group.
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Community[Community add-ons]");
  EXPECT_FALSE(SilentInstall());
  EXPECT_FALSE(form->busy().isBusy());

  QAction* exportAction = form->action(QStringLiteral("ExportAction"));
  EXPECT_EQ(exportAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
  std::vector<std::string> listed;
  // The list is read inside the handler, while the chooser is open. The ASSERT leaves just the
  // lambda; "listed" then stays empty and the comparison below fails as well.
  OnNextModal([&listed](QWidget* w) {
    auto* chooser = qobject_cast<TExportForm*>(w);
    ASSERT_NE(chooser, nullptr);
    for (int i = 0; i < chooser->ListView1->topLevelItemCount(); ++i)
      listed.push_back(chooser->ListView1->topLevelItem(i)->text(0).toStdString() + " " +
                       chooser->ListView1->topLevelItem(i)->text(2).toStdString());
    chooser->reject();
  });
  exportAction->trigger();
  // Rows come sorted by extension, not by file name: List.hxe.pas is last because it writes TXT.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "CSV Community/Export/CSV.hxe.pas", "GPX Community/Export/GPX.hxe.pas",
                        "LOC Community/Export/LOC.hxe.pas", "TXT Community/Export/List.hxe.pas"}));
}

// The step installs without questions and so without a result box of its own: whatever fails is shown.
TEST_F(PluginsWindowTest, EveryFailureOfTheCommunityStepIsShown) {
  TMainPlugins plugins(*form);
  const fs::path noInstaller = env.root() / "bare.hip";
  // Only a meta file: the package installs, but there is no installer script to start afterwards.
  makeZip(noInstaller, {{"bare.meta.ini", meta("1")}});
  const fs::path complaining = env.root() / "complaining.hip";
  // The installer compiles and runs, but its INSTALLWORK returns a text, and that text has to
  // reach the user with the package's name in front.
  makeZip(complaining,
          {{"complaining.meta.ini", meta("1", "[install]\r\nscript=install/communityinstall.hxp.pas\r\n")},
           {"install/communityinstall.hxp.pas",
            "function INSTALLWORK: string; begin Result := 'no templates'; end;\n"
            "function PluginCaption: string; begin Result := 'C'; end;\n"
            "function PluginFlags: string; begin Result := 'nowork'; end;\nbegin end."}});
  // The address put in the settings, and a part of the error that it must lead to.
  struct Case {
    std::string setting, shown;
  };
  // From the outside in: a missing file, a plain http address, an https port where no server is
  // expected, a package without an installer, an installer that complains. The last one carries a
  // script at the very path the one before it must find empty, so their order matters.
  for (const Case& c : std::vector<Case>{
           {"community.hip",
            "The community add-ons were not installed.\r\n\r\nThe package \"community.hip\" was "
            "not found."},
           {"http://127.0.0.1:1/community.hip", "Only https addresses are fetched"},
           {"https://127.0.0.1:1/community.hip", "Cannot download file!"},
           {noInstaller.string(), "installer \"" +
                                      dataFile("script/install/communityinstall.hxp.pas").string() +
                                      "\" cannot be started"},
           {complaining.string(), "complaining.hip: no templates"},
       }) {
    TMemIniFile ini(dataFile("harlix.ini").string());
    ini.WriteString("wizard", "communityinstallurl", c.setting);
    ASSERT_TRUE(ini.UpdateFile());
    // Errors add up over the passes, so each pass checks for exactly one more and looks at the
    // newest.
    const size_t before = errors().size();
    acceptWizard();
    form->action(QStringLiteral("WizardAction"))->trigger();
    ASSERT_EQ(errors().size(), before + 1) << c.setting;
    EXPECT_NE(errors().back().find(c.shown), std::string::npos) << errors().back();
    // Also after a failure the silent flag and the busy state must be back to normal, or the next
    // pass would start from a wrong state.
    EXPECT_FALSE(SilentInstall());
    EXPECT_FALSE(form->busy().isBusy());
  }
}

// Beta is written after the first load, so its appearance in the menu marks the moment of the
// reload.
TEST_F(PluginsWindowTest, AReloadAskedForWhileBusyWaitsForTheBusyStateToEnd) {
  plugin("a.hxp.pas", "Alpha");
  TMainPlugins plugins(*form);
  plugins.LoadPlugins();
  plugin("b.hxp.pas", "Beta");
  // While busy, the request is only remembered and the menu still shows Alpha alone. Ending the
  // busy state carries it out, with no further call from the test.
  form->busy().StartBusy();
  PluginServices().ReloadPlugins();  // GeoReloadPlugins
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Alpha]");
  form->busy().StopBusy();
  EXPECT_EQ(shape(plugins.PluginMenu(), true), "Unsorted Plugins[Alpha,Beta]");
}

TEST_F(PluginsWindowTest, IconsAreCutToSizeAndTheBuiltInOneStandsInForNone) {
  const QImage builtIn = PluginPixmap("", 16).toImage();
  ASSERT_EQ(builtIn.size(), QSize(16, 16));
  EXPECT_EQ(builtIn.pixelColor(0, 0).alpha(), 0);  // its corner colour is transparent
  EXPECT_EQ(builtIn.pixelColor(8, 8), QColor(80, 200, 80));
  // Valid base64 that holds no image is treated like an empty icon.
  EXPECT_EQ(PluginPixmap(EncodeBase64("no picture"), 16).toImage(), builtIn);
  // A 4 x 4 picture keeps its pixels and is extended, not scaled, to 24 x 24.
  QImage small(4, 4, QImage::Format_RGB32);
  small.fill(Qt::blue);
  // The colour of the bottom left pixel becomes transparent. Were it blue like the rest, the whole
  // picture would vanish and the check at (1, 1) would fail.
  small.setPixelColor(0, 3, Qt::red);  // the transparent corner
  QByteArray png;
  QBuffer buffer(&png);
  // The buffer needs no open() call: Qt's image writer opens a closed device for writing.
  small.save(&buffer, "PNG");
  const QImage big = PluginPixmap(EncodeBase64(png.toStdString()), 24).toImage();
  ASSERT_EQ(big.size(), QSize(24, 24));
  EXPECT_EQ(big.pixelColor(1, 1), QColor(Qt::blue));
  // Scaling from 4 to 24 would enlarge each pixel six times and put blue at (10, 10); extending
  // leaves that point empty.
  EXPECT_EQ(big.pixelColor(10, 10).alpha(), 0);
}

TEST_F(PluginsWindowTest, APluginThatDoesNotCompileIsReportedWithItsFile) {
  TMainPlugins plugins(*form);
  TPluginRec plg;
  // The undeclared x stops the compiler. The record is handed straight to CallPlugin, so no menu
  // entry or load is involved.
  plg.PluginSource = script("bad.hxp.pas", "procedure PluginStart; begin x end; begin end.").string();
  plugins.CallPlugin(plg);
  ASSERT_EQ(errors().size(), 1u);
  const std::string head = "MyErrorMessage(Cannot compile script:\n\"" + plg.PluginSource + "\"\n\n";
  // Only the start is compared, up to the blank line, because the compiler's own text follows it.
  // substr() also copes with a message shorter than the head.
  EXPECT_EQ(errors()[0].substr(0, head.size()), head);
  EXPECT_GT(errors()[0].size(), head.size());
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

// A new data folder has no export script: the chooser says where the formats come from, and OK is off.
TEST_F(PluginsWindowTest, AnEmptyExportChooserSaysWhereTheFormatsComeFrom) {
  TExportForm chooser(form.get());
  // Called directly to fill the list, so that no modal dialog has to be answered.
  chooser.FormShow();
  EXPECT_EQ(chooser.ListView1->topLevelItemCount(), 0);
  EXPECT_NE(chooser.HTMLViewer1->toPlainText().indexOf(QStringLiteral("Configuration Wizard")), -1);
  auto* ok = chooser.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  EXPECT_FALSE(ok->isEnabled());
}

TEST_F(PluginsWindowTest, TheExportChooserListsDescribedScriptsByExtension) {
  // The description also goes into the hint as bold text, which lets the test recognise the chosen
  // script in the HTML view.
  auto exporter = [&](const std::string& rel, const std::string& ext, const std::string& desc) {
    script(rel, "function ExportExtension: string; begin Result := '" + ext +
                    "'; end;\nfunction ExportDescription: string; begin Result := '" + desc +
                    "'; end;\nfunction ExportHint: string; begin Result := '<b>" + desc +
                    "</b>'; end;\nbegin end.");
  };
  // By path, sub/a would come before z; by extension, CSV comes before ZIP, so the expected order
  // shows which one sorts. The third script has an empty description and is left out, hence two
  // rows.
  exporter("z.hxe.pas", "csv", "Comma");
  exporter("sub/a.hxe.pas", "Zip", "Zipped");
  exporter("none.hxe.pas", "txt", "");
  TExportForm chooser(form.get());
  chooser.FormShow();
  QTreeWidget* list = chooser.ListView1;
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "CSV");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "ZIP");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "sub/a.hxe.pas");

  // The first format is chosen when the chooser opens: OK right away exports with it.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_TRUE(list->topLevelItem(0)->isSelected());
  EXPECT_NE(chooser.HTMLViewer1->toPlainText().indexOf("Comma"), -1);
  chooser.SetResult();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.Exporter, "z.hxe.pas");
  // Clearing the selection keeps the current item in Qt, so SetResult must go by the selection.
  // The result is preset to Accepted to make its change to Rejected visible.
  list->clearSelection();
  chooser.setResult(QDialog::Accepted);
  chooser.SetResult();  // nothing selected
  EXPECT_EQ(chooser.result(), QDialog::Rejected);
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_NE(chooser.HTMLViewer1->toPlainText().indexOf("Zipped"), -1);
  chooser.SetResult();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.Exporter, "sub/a.hxe.pas");
  // Written "Zip" in the script, shown as "ZIP" in the list and handed on as "zip" for the file
  // name filter.
  EXPECT_EQ(chooser.ExportExt, "zip");
  EXPECT_EQ(chooser.ExportDesc, "Zipped");
  EXPECT_EQ(ExportSaveFilter(chooser.ExportDesc, chooser.ExportExt), "Zipped (*.zip)");
}

// A plugin's hint is its plain text: one that looks like markup shows as typed in the tooltip.
TEST_F(PluginsWindowTest, APluginHintThatLooksLikeMarkupShowsAsTyped) {
  TPluginRec plg;
  plg.Caption = "Export";
  plg.Hint = "<b>Hrad</b> & <i>x</i>";
  QWidget owner;
  QAction* a = newPluginAction(plg, owner);
  const QString tip = a->toolTip();
  // Qt shows a tooltip as rich text if it looks like markup. The check follows the same rule and
  // compares what the user would read, so an escaped hint passes and a raw one loses its tags and
  // fails.
  EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip,
            QStringLiteral("<b>Hrad</b> & <i>x</i>"));
}

TEST(ListActionRules, TheListDecidesByLinesSelectionAndFocus) {
  // roots, selected, focus: "" none, "c" cache GC1, "o" cache OC1, "w" waypoint, "d" dummy line.
  struct Case {
    const char* action;
    int roots, selected;
    char focus;
    // Empty means that the rule has no say on this action, which is not the same as false.
    std::optional<bool> enabled;
    int waypoints = 0;  // selected waypoint lines
  };
  // Pairs of rows differ in one input to pin down each rule. One selected line allows WebLogAction
  // for GC1 but not for OC1, while two selected lines allow it whatever has the focus. DelWaypoint
  // goes by selected waypoint lines: with the focus on a cache and two lines selected, it is off
  // at 0 waypoints and on at 1.
  const Case cases[] = {
      {"DeleteList", 0, 0, 0, false},          {"DeleteList", 1, 0, 0, true},
      {"DeleteAllNext", 2, 1, 'c', true},      {"DeleteAllNext", 2, 2, 'c', false},
      {"MoveUpAction", 2, 1, 0, false},        {"MoveUpAction", 2, 1, 'w', true},
      {"EditWaypoint", 2, 1, 'c', false},      {"EditWaypoint", 2, 1, 'w', true},
      {"WebLogAction", 2, 1, 'c', true},       {"WebLogAction", 2, 1, 'o', false},
      {"WebLogAction", 2, 2, 'o', true},       {"WebLogAction", 2, 2, 0, true},
      {"DelWaypoint", 2, 1, 'w', true, 1},     {"DelWaypoint", 2, 1, 'c', false},
      {"DelWaypoint", 2, 2, 'c', false},       {"DelWaypoint", 2, 2, 'c', true, 1},
      {"DelWaypoint", 2, 2, 'w', true, 2},     {"EditCache", 2, 1, 'c', true},
      {"EditCache", 2, 1, 'd', false},         {"EditCache", 2, 1, 'w', false},
      {"PluginAction", 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.roots) + "/" + std::to_string(c.selected) +
                 " " + (c.focus ? std::string(1, c.focus) : std::string("-")));
    TListActionState s;
    s.roots = c.roots;
    s.selected = c.selected;
    s.selectedWaypoints = c.waypoints;
    s.focused = c.focus != 0;
    s.focusedWaypoint = c.focus == 'w';
    s.focusedDummy = c.focus == 'd';
    // Every focus but 'o' gets GC1, even none or a waypoint, so the flags above have to tell
    // whether the code means anything.
    s.focusedCode = c.focus == 'o' ? "OC1" : "GC1";
    EXPECT_EQ(ListActionEnabled(c.action, s), c.enabled);
  }
}

}  // namespace
}  // namespace hx::test
