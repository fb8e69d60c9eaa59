// The script editor offscreen: boxes and choosers answered by the message service's double, the password box
// by the editor's hook.

#include "scripting/gui/debugform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "scripting/gui/qsci.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/gui/templateform.h"
#include "scripting/host/encryptedscripts.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/deadactions.h"
#include "tests/support/doubles.h"
#include "tests/support/modalanswers.h"
#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx::scriptgui {
namespace {

class DebugFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::guiApp();
    RegisterScriptGuiModules();
    savedDataDir_ = DataDir();
    DataDir() = env_.root().string();
    fs::create_directories(env_.root() / "script");
    form_ = new TDebugForm;
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The password box takes password_, the template chooser answers through chooser_.
    modal_.exec = [this](QDialog& d) {
      if (auto* box = qobject_cast<QInputDialog*>(&d); box && answerPassword_) {
        ++passwordAsked_;
        box->setTextValue(password_);
        return int(QDialog::Accepted);
      }
      if (auto* chooser = dynamic_cast<TTemplateForm*>(&d); chooser && chooser_)
        return chooser_(*chooser);
      return d.exec();
    };
  }
  void TearDown() override {
    delete form_;
    DataDir() = savedDataDir_;
  }
  std::string path(const std::string& name) { return (env_.root() / "script" / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) {
    return env_.writeFile("script/" + name, bytes).string();
  }
  // Every text the message double saw, joined.
  std::string allCalls() const {
    std::string all;
    for (const std::string& c : messages_.calls)
      all += c + "\n";
    return all;
  }

  test::TempEnv env_;
  test::RecordingMessages messages_;
  std::string savedDataDir_;
  TDebugForm* form_ = nullptr;
  test::ModalAnswers modal_;
  bool answerPassword_ = true;
  QString password_;
  int passwordAsked_ = 0;
  std::function<int(TTemplateForm&)> chooser_;
};

const std::string kPlain =
    "program Eight;\r\n// caf\xC3\xA9 and stray bytes \xE9\xFF\x80\r\nbegin\r\nend.\r\n";

TEST_F(DebugFormTest, PlainScriptLoadsAndSavesByteForByte) {
  const std::string file = write("eight.pas", kPlain);
  form_->LoadScript(file);
  EXPECT_EQ(form_->EditorText(), kPlain);
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("eight.pas"));
  EXPECT_EQ(form_->StatusFile(), QStringLiteral("eight.pas"));
  EXPECT_FALSE(form_->ScriptEnc);
  EXPECT_NE(form_->ScriptTime, fs::file_time_type{});

  const std::string copy = path("copy.pas");
  ASSERT_TRUE(form_->SaveScript(copy));
  EXPECT_EQ(test::ReadFileBytes(copy), kPlain);
  // A line typed into the editor ends as the file's lines do.
  form_->SynEdit1->setCursorPosition(2, 5);
  form_->SynEdit1->insert(QStringLiteral("\r\n  x := 1;"));
  ASSERT_TRUE(form_->SaveScript(file));
  EXPECT_EQ(
      test::ReadFileBytes(file),
      "program Eight;\r\n// caf\xC3\xA9 and stray bytes \xE9\xFF\x80\r\nbegin\r\n  x := 1;\r\nend.\r\n");
  EXPECT_TRUE(messages_.calls.empty()) << allCalls();
}

// The source pane takes the window's height; its caption stays one line above it.
TEST_F(DebugFormTest, TheSourceEditorFillsItsPane) {
  form_->resize(800, 600);
  form_->show();
  QCoreApplication::processEvents();
  EXPECT_GT(form_->SynEdit1->height(), 300);
}

// A file's name that looks like markup shows in the status bar as typed.
TEST_F(DebugFormTest, AFileNameThatLooksLikeMarkupShowsAsTyped) {
  form_->LoadScript(write("<b>Hrad & <i>x.pas", kPlain));
  const QString name = QStringLiteral("<b>Hrad & <i>x.pas");
  EXPECT_EQ(form_->StatusFile(), name);
  int shown = 0;
  for (QLabel* l : form_->findChildren<QLabel*>())
    if (l->text() == name) {
      // Qt's rule: an automatic label shows a text that looks like markup as markup.
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      ++shown;
    }
  EXPECT_EQ(shown, 1);
}

TEST_F(DebugFormTest, EncryptedScriptKeepsItsPasswordAndAnEmptyOneSavesPlain) {
  const std::string script = "begin\r\n  // secret \xE9\r\nend.\r\n";
  const std::string file = write("enc.pas", hx::ScriptEncrypt(script, "s3cr\xC3\xA9t"));
  password_ = QString::fromUtf8("s3cr\xC3\xA9t");
  form_->LoadScript(file);
  EXPECT_EQ(passwordAsked_, 1);
  EXPECT_EQ(form_->EditorText(), script);
  EXPECT_TRUE(form_->ScriptEnc);
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("enc.pas [Encrypted]"));
  EXPECT_EQ(form_->StatusFile(), QStringLiteral("enc.pas"));

  // Saved untouched: encrypted again with the same password.
  ASSERT_TRUE(form_->SaveScript(file));
  const std::string saved = test::ReadFileBytes(file);
  ASSERT_TRUE(ScriptIsEncrypted(saved));
  EXPECT_EQ(hx::ScriptPassword(saved, ScriptKey()), "s3cr\xC3\xA9t");
  EXPECT_EQ(hx::ScriptDecrypt(saved, ScriptKey()), script);

  // An empty script password: plain text from now on.
  password_.clear();
  form_->EncryptActionExecute();
  EXPECT_FALSE(form_->ScriptEnc);
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("enc.pas"));
  ASSERT_TRUE(form_->SaveScript(file));
  EXPECT_EQ(test::ReadFileBytes(file), script);

  // A new password: encrypted with it.
  password_ = QStringLiteral("other");
  form_->EncryptActionExecute();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("enc.pas [Encrypted]"));
  ASSERT_TRUE(form_->SaveScript(file));
  EXPECT_EQ(hx::ScriptPassword(test::ReadFileBytes(file), ScriptKey()), "other");
  // No password ever reached a box.
  EXPECT_EQ(allCalls().find("s3cr"), std::string::npos);
  EXPECT_EQ(allCalls().find("other"), std::string::npos);
}

// The real password box echoes as a password, and what was typed goes nowhere but into the script password.
TEST_F(DebugFormTest, PasswordBoxEchoesAsAPassword) {
  answerPassword_ = false;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  QString title, label;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QInputDialog*>(w); box && box->isVisible()) {
        echo = box->textEchoMode();
        title = box->windowTitle();
        label = box->labelText();
        box->setTextValue(QStringLiteral("hidden pw"));
        box->accept();
      }
  });
  form_->EncryptActionExecute();
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(title, QStringLiteral("Encrypted Script"));
  EXPECT_EQ(label, QStringLiteral("Enter Password:"));
  EXPECT_TRUE(form_->ScriptEnc);
  EXPECT_EQ(form_->ScriptPass, "hidden pw");
  EXPECT_FALSE(form_->windowTitle().contains(QStringLiteral("hidden")));
  EXPECT_FALSE(form_->StatusFile().contains(QStringLiteral("hidden")));
  EXPECT_TRUE(messages_.calls.empty());
}

TEST_F(DebugFormTest, WrongOrEmptyPasswordKeepsThePreviousText) {
  const std::string plain = write("plain.pas", kPlain);
  const std::string enc = write("enc.pas", hx::ScriptEncrypt("begin end.", "right"));
  form_->LoadScript(plain);
  for (const char* answer : {"wrong", "Right", ""}) {
    password_ = QString::fromLatin1(answer);
    form_->LoadScript(enc);
    EXPECT_EQ(form_->EditorText(), kPlain) << answer;
    EXPECT_EQ(form_->scriptname, plain) << answer;
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("plain.pas")) << answer;
  }
  EXPECT_EQ(messages_.named("MyErrorMessage"),
            std::vector<std::string>(3, "MyErrorMessage(Invalid Password!)"));
}

TEST_F(DebugFormTest, FailedSaveKeepsTheOldFileAndShowsTheError) {
  const std::string file = write("keep.pas", "old text\r\n");
  form_->LoadScript(file);
  form_->SetEditorText(std::string(4096, 'x'));
  // Writes beyond 100 bytes fail (root ignores permissions, a file size limit does not).
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool saved = form_->SaveScript(file);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(test::ReadFileBytes(file), "old text\r\n");
  ASSERT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages_.calls[0].find("keep.pas"), std::string::npos) << messages_.calls[0];
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(env_.root() / "script"))
    ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(DebugFormTest, SyntaxCheckListsTheEngineMessagesAndJumpsToThem) {
  write("inc.inc", "procedure Broken;\r\nbegin\r\n  Undefined1;\r\nend;\r\n");
  const std::string file = write("check.pas",
                                 "{$I inc.inc}\r\nvar\r\n  I: Integer;\r\nbegin\r\n  I := 1;\r\n"
                                 "  for I := 1 to 2 do\r\n      Undefined2;\r\nend.\r\n");
  form_->LoadScript(file);
  form_->SyntaxCheck();
  const QStringList lines = form_->Messages();
  ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
  int own = -1, included = -1;
  for (int i = 0; i < lines.size(); ++i) {
    // The engine names the files with their folders.
    if (lines[i].startsWith(QString::fromStdString("[Error] " + file + "(7:7): Unknown identifier")))
      own = i;
    if (lines[i].startsWith(
            QString::fromStdString("[Error] " + path("inc.inc") + "(3:3): Unknown identifier")))
      included = i;
  }
  ASSERT_GE(own, 0) << lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_GE(included, 0) << lines.join(QLatin1Char('\n')).toStdString();

  form_->SynEdit1->setCursorPosition(0, 0);
  form_->JumpToMessage(included);
  int line = -1, index = -1;
  form_->SynEdit1->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(index, 0);
  form_->JumpToMessage(own);
  form_->SynEdit1->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 6);
  EXPECT_EQ(index, 6);
  EXPECT_EQ(form_->StatusPos(), QStringLiteral("7 : 7"));

  // The jump works for an encrypted script too (its title carries "[Encrypted]").
  password_ = QStringLiteral("pw");
  form_->EncryptActionExecute();
  form_->SynEdit1->setCursorPosition(0, 0);
  form_->JumpToMessage(own);
  form_->SynEdit1->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 6);

  form_->SetEditorText("var I: Integer;\r\nbegin\r\n  I := 2;\r\nend.\r\n");
  form_->SyntaxCheck();
  EXPECT_EQ(form_->Messages(), QStringList{QStringLiteral("OK!")});
}

TEST_F(DebugFormTest, DeclarationsListTheHostApiAndTheScriptsGlobals) {
  form_->SetEditorText(
      "const\r\n  LineBreak = #13#10;\r\n  Limit = 7;\r\ntype\r\n  TRange = (rLow, rHigh);\r\nvar\r\n  "
      "Counter: Integer;\r\n"
      "procedure Tick(Step: Integer; var Total: Double);\r\nbegin\r\nend;\r\n"
      "function Twice(const S: string): string;\r\nbegin\r\n  Result := S + S;\r\nend;\r\nbegin\r\nend.\r\n");
  form_->LoadAutoComplete();
  const QStringList lines = form_->Declarations();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), QStringLiteral("//Existing script engine declarations:"));
  for (const char* expected :
       {"const LineBreak: #13;", "const Limit: 7;", "type TRange: rLow..rHigh;", "var Counter: Integer;",
        "procedure Tick(Step: Integer; var Total: Double);", "function Twice(S: string):string;",
        // The host's API beside them.
        "function UtfToAscii(Value: AnsiString):string;", "type TForm: class(TWinControl);",
        "var CRLF: string;"})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
  // A broken script still lists what was declared before the error.
  form_->SetEditorText("var Early: Integer;\r\nbegin\r\n  Nope;\r\nend.\r\n");
  form_->LoadAutoComplete();
  EXPECT_TRUE(form_->Declarations().contains(QStringLiteral("var Early: Integer;")));
}

TEST_F(DebugFormTest, CloseAsksToSaveWheneverThereIsText) {
  form_->show();
  form_->close();
  EXPECT_FALSE(messages_.called("MyConfirmMessage"));
  const std::string file = write("a.pas", "begin end.");
  form_->LoadScript(file);
  ASSERT_TRUE(form_->SaveScript(file));
  form_->show();
  form_->close();
  EXPECT_EQ(messages_.named("MyConfirmMessage"),
            std::vector<std::string>{"MyConfirmMessage(Do you want to save your current work?)"});
  // Yes saves to the script's file.
  messages_.confirmAnswer = mrYes;
  form_->SetEditorText("begin\r\nend.");
  form_->show();
  form_->close();
  EXPECT_EQ(test::ReadFileBytes(file), "begin\r\nend.");
}

// Yes to saving whose write fails keeps the window and its text: closing, "New" and "Open..." go no further.
TEST_F(DebugFormTest, FailedSaveOnCloseKeepsTheWindowAndItsText) {
  const std::string file = write("held.pas", "begin end.");
  form_->LoadScript(file);
  form_->SetEditorText("begin\r\n  // unsaved work\r\nend.");
  // The file's place is taken by a folder with something in it: the save cannot replace it.
  fs::remove(file);
  fs::create_directories(fs::path(file) / "inside");
  messages_.confirmAnswer = mrYes;
  form_->show();
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  form_->OpenExecute();
  EXPECT_FALSE(messages_.called("OpenDlg"));
  EXPECT_EQ(form_->EditorText(), "begin\r\n  // unsaved work\r\nend.");
  EXPECT_EQ(form_->scriptname, file);
  EXPECT_EQ(messages_.named("MyErrorMessage").size(), 2u);
  // Once the file can be written, closing saves and closes.
  fs::remove_all(file);
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(test::ReadFileBytes(file), "begin\r\n  // unsaved work\r\nend.");
}

TEST_F(DebugFormTest, OutsideChangeIsAnnouncedOnce) {
  const std::string file = write("watched.pas", "begin end.");
  form_->LoadScript(file);
  form_->Timer1Timer();
  EXPECT_FALSE(messages_.called("MyConfirmMessage"));
  std::ofstream(file, std::ios::binary) << "begin\r\n  // changed\r\nend.";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  messages_.confirmAnswer = mrYes;
  form_->Timer1Timer();
  form_->Timer1Timer();
  ASSERT_EQ(messages_.named("MyConfirmMessage").size(), 1u);
  EXPECT_EQ(messages_.calls[0], "MyConfirmMessage(" + file +
                                    "\r\n\r\nThis file has been modified outside of Harlix!\r\n"
                                    "Do you want to reload it?)");
  EXPECT_EQ(form_->EditorText(), "begin\r\n  // changed\r\nend.");
  EXPECT_TRUE(form_->Timer1->isActive());

  // A refused password on the reload keeps the text, and the watch goes on with the file's new time.
  std::ofstream(file, std::ios::binary) << hx::ScriptEncrypt("begin end.", "pw");
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
  password_ = QStringLiteral("bad");
  form_->Timer1Timer();
  EXPECT_EQ(form_->EditorText(), "begin\r\n  // changed\r\nend.");
  EXPECT_EQ(form_->ScriptTime, fs::last_write_time(file));
  EXPECT_TRUE(form_->Timer1->isActive());
  form_->Timer1Timer();
  EXPECT_EQ(messages_.named("MyConfirmMessage").size(), 2u);
}

TEST_F(DebugFormTest, NewStartsFromATemplateWhoseNameGivesTheSaveExtension) {
  env_.writeFile("script_template/Plugin.hxp.pas", "{ plugin template }\r\nbegin\r\nend.\r\n");
  env_.writeFile("script_template/notes.txt", "no template");
  TTemplateForm& chooser = TemplateForm();
  chooser.FormShow();
  ASSERT_EQ(chooser.ListBox1->count(), 2);
  EXPECT_EQ(chooser.ListBox1->item(0)->text(), QStringLiteral("Empty template"));
  EXPECT_EQ(chooser.ListBox1->currentRow(), 0);
  EXPECT_EQ(chooser.ListBox1->item(1)->text(), QStringLiteral("Plugin.hxp.pas"));

  chooser_ = [](TTemplateForm& f) {
    f.ListBox1->setCurrentRow(1);
    return int(QDialog::Accepted);
  };
  form_->NewExecute();
  EXPECT_FALSE(messages_.called("MyConfirmMessage"));  // nothing to save yet
  EXPECT_EQ(form_->EditorText(), "{ plugin template }\r\nbegin\r\nend.\r\n");
  EXPECT_EQ(form_->scriptExt, "plugin.hxp.pas");
  EXPECT_TRUE(form_->scriptname.empty());
  EXPECT_FALSE(form_->SaveAction->isEnabled());

  messages_.chosenFile = path("mine");
  form_->SaveAsExecute();
  EXPECT_EQ(form_->scriptname, path("mine.hxp.pas"));
  EXPECT_EQ(test::ReadFileBytes(path("mine.hxp.pas")), "{ plugin template }\r\nbegin\r\nend.\r\n");
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("mine.hxp.pas"));
  EXPECT_TRUE(form_->scriptExt.empty());
  EXPECT_TRUE(form_->SaveAction->isEnabled());
  EXPECT_EQ(messages_.named("SaveDlg").at(0),
            "SaveDlg(Save As," + (env_.root() / "script").string() + ",Harlix Script (*.*.pas)|*.*.pas,)");

  // "New" asks first, and Cancel in the chooser leaves everything.
  chooser_ = [](TTemplateForm&) { return int(QDialog::Rejected); };
  form_->NewExecute();
  EXPECT_TRUE(messages_.called("MyConfirmMessage"));
  EXPECT_EQ(form_->scriptname, path("mine.hxp.pas"));
  // The empty template: an empty, nameless script, saved as ".pas" by default.
  chooser_ = [](TTemplateForm&) { return int(QDialog::Accepted); };
  form_->NewExecute();
  EXPECT_EQ(form_->EditorText(), "");
  EXPECT_EQ(form_->windowTitle(), QString());
  messages_.chosenFile = path("plain");
  form_->SaveAsExecute();
  EXPECT_TRUE(fs::exists(path("plain.pas")));
}

// The one template chooser of the program opens over the editor that asks, wherever that editor is; the
// declarations pane opens wide enough to read; every save is told to the program (which reloads plugins).
TEST_F(DebugFormTest, TheChooserOpensOverItsEditorAndTheDeclarationsAreReadable) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QPoint centre;
  chooser_ = [&centre](TTemplateForm& f) {
    centre = f.frameGeometry().center();
    return int(QDialog::Rejected);
  };
  for (const QPoint& corner : {area.topLeft(), QPoint(area.left(), area.bottom() + 1 - form_->height())}) {
    form_->move(corner);
    form_->show();
    QCoreApplication::processEvents();
    form_->NewExecute();
    // Within the title bar's height: the chooser's frame is only estimated before it shows.
    EXPECT_LE((centre - form_->frameGeometry().center()).manhattanLength(), 40)
        << centre.x() << "," << centre.y() << " over " << form_->frameGeometry().center().x() << ","
        << form_->frameGeometry().center().y();
  }
  EXPECT_GE(form_->SynEdit2->width(), 200);
  EXPECT_GT(form_->SynEdit1->width(), form_->SynEdit2->width());

  struct Saved : IScriptSaved {
    std::vector<std::string> files;
    void ScriptSaved(const std::string& file) override { files.push_back(file); }
  } saved;
  {
    ScopedService<IScriptSaved> told(&saved);
    form_->SynEdit1->setText(QStringLiteral("begin end."));
    EXPECT_TRUE(form_->SaveScript(path("new.hxp.pas")));
  }
  EXPECT_EQ(saved.files, std::vector<std::string>{path("new.hxp.pas")});
}

TEST_F(DebugFormTest, File2StringAndString2FileCarryBytesThroughTheClipboard) {
  const std::string bytes("\x00\xFFhi", 4);  // Base64 "AP9oaQ=="
  messages_.chosenFile = write("blob.bin", bytes);
  form_->File2String();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("DecodeBase64('AP9oaQ==');"));
  EXPECT_EQ(messages_.named("MyShowMessage"),
            std::vector<std::string>{"MyShowMessage(File data is in the Clipboard now.)"});

  messages_.chosenFile = path("back.bin");
  form_->String2File();
  EXPECT_EQ(test::ReadFileBytes(path("back.bin")), bytes);
  QApplication::clipboard()->setText(QStringLiteral("aGVsbG8="));
  form_->String2File();
  EXPECT_EQ(test::ReadFileBytes(path("back.bin")), "hello");
  // Text that is no Base64 asks for no file.
  const size_t asked = messages_.named("SaveDlg").size();
  QApplication::clipboard()->setText(QStringLiteral("not base64!"));
  form_->String2File();
  EXPECT_EQ(messages_.named("SaveDlg").size(), asked);
}

// Every action of the window's menus and tool bar runs something.
TEST_F(DebugFormTest, EveryReachableActionRunsSomething) {
  const QStringList dead = test::DeadActions({form_});
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace hx::scriptgui
