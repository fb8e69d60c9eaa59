/*
 * Exercises the dialogs and notices around the main window, with real Qt widgets driven by
 * simulated input. A modal call blocks until its window closes, so a test first registers a
 * callback with OnNextModal, which inspects and closes the window from inside that call, and
 * checks the results afterwards. Unattended runs are steered by environment variables, which a
 * test that sets them must unset again. The last tests check plain calculations: balloon anchors,
 * sizes by screen resolution, status bar panels and the wording of the update notice.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <cstdlib>

#include "app/gui/balloon.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "services/gui/testform.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// Widgets need a running application object, so it is made first. The unattended variable is
// removed because with it set the boxes answer themselves and a registered callback would never be
// called.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    unsetenv("HARLIX_UNATTENDED");
  }
};

// Presses the named standard button of the next message box and records its text and default button.
struct BoxDriver {
  // Filled while the box is open, so these are valid only after the call that showed it has
  // returned.
  QString text, title;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QList<QMessageBox::StandardButton> buttons;
  Qt::TextFormat format = Qt::AutoText;
  // Call this before the box is opened, and keep the driver alive until the box has closed, as the
  // callback writes into it. NoButton stands for the Escape key.
  void press(QMessageBox::StandardButton which) {
    test::OnNextModal([this, which](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      text = box->text();
      format = box->textFormat();
      title = box->windowTitle();
      // A box may have no default button, in which case the field stays NoButton.
      if (box->defaultButton())
        defaultButton = box->standardButton(box->defaultButton());
      for (QAbstractButton* b : box->buttons())
        buttons << box->standardButton(b);
      if (which == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->button(which)->click();
    });
  }
};

// Each case gives the flags, the button pressed, the result expected and the button Enter would
// take. The default and the Escape answer are independent: plain MB_YESNO has Yes as its default,
// yet Escape gives mrNo.
TEST_F(MessagesTest, MessBoxButtonsAndResults) {
  TQtMessages m;
  struct Case {
    unsigned flags;
    QMessageBox::StandardButton press;
    int result;
    QMessageBox::StandardButton expectedDefault;
  };
  const Case cases[] = {
      {MB_OK, QMessageBox::Ok, mrOk, QMessageBox::Ok},
      {MB_OK, QMessageBox::NoButton, mrOk, QMessageBox::Ok},  // Escape
      {MB_OKCANCEL, QMessageBox::Cancel, mrCancel, QMessageBox::Ok},
      {MB_YESNO | MB_DEFBUTTON2, QMessageBox::Yes, mrYes, QMessageBox::No},
      {MB_YESNO | MB_DEFBUTTON2, QMessageBox::NoButton, mrNo, QMessageBox::No},
      {MB_YESNO, QMessageBox::NoButton, mrNo, QMessageBox::Yes},  // Escape never says Yes
      {MB_YESNOCANCEL, QMessageBox::NoButton, mrCancel, QMessageBox::Yes},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, QMessageBox::No, mrNo, QMessageBox::Cancel},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, QMessageBox::Abort, mrAbort, QMessageBox::Ignore},
      {MB_YESNO | MB_DEFBUTTON3, QMessageBox::Yes, mrYes, QMessageBox::Yes},  // no third button: the first
      {MB_ABORTRETRYIGNORE, QMessageBox::Ignore, mrIgnore, QMessageBox::Abort},
      {MB_RETRYCANCEL | MB_ICONWARNING, QMessageBox::Retry, mrRetry, QMessageBox::Retry},
  };
  for (const Case& c : cases) {
    // A new driver for each case, so that no default button is carried over from the one before.
    BoxDriver d;
    d.press(c.press);
    EXPECT_EQ(m.MessBox("text", "Caption", c.flags), c.result) << c.flags;
    EXPECT_EQ(d.title, "Caption");
    EXPECT_EQ(d.defaultButton, c.expectedDefault) << c.flags;
  }
}

TEST_F(MessagesTest, ConfirmDefaultsToNoAndBoxesAreCaptionedHarlix) {
  TQtMessages m;
  BoxDriver d;
  // Escape on a confirmation has to count as No, the same as its default button.
  d.press(QMessageBox::NoButton);
  EXPECT_EQ(m.MyConfirmMessage("Delete?"), mrNo);
  EXPECT_EQ(d.title, "Harlix");
  EXPECT_EQ(d.defaultButton, QMessageBox::No);
  BoxDriver e;
  e.press(QMessageBox::Ok);
  EXPECT_EQ(m.MyShowMessage("Done"), mrOk);
  EXPECT_EQ(e.text, "Done");
  // Texts carry outside input (addresses, file names, a server's answer): shown as they are, never as HTML.
  BoxDriver f;
  f.press(QMessageBox::Ok);
  m.MyErrorMessage("Packages are installed only over https: http://x/<img src=\"/tmp/a.png\"><b>a</b>.hip");
  EXPECT_EQ(f.format, Qt::PlainText);
}

// No callback is registered here, so a box that did open would block the test. With several
// buttons the answer is the cautious one: Cancel where it is offered, else No, and OK only where
// nothing else is.
TEST_F(MessagesTest, UnattendedRunsNeverWaitAndAnswerTheDefault) {
  setenv("HARLIX_UNATTENDED", "1", 1);
  TQtMessages m;
  EXPECT_EQ(m.MyConfirmMessage("Really?"), mrNo);
  EXPECT_EQ(m.MessBox("x", "Harlix", MB_YESNOCANCEL), mrCancel);
  EXPECT_EQ(m.MessBox("x", "Harlix", MB_YESNO), mrNo);
  EXPECT_EQ(m.MessBox("x", "Harlix", MB_OK), mrOk);
  m.ShowLongMessage("t", "long");
  m.ShowHTMLMessage("t", "<b>x</b>");
  // A file dialog that is not shown counts as cancelled, and the caller's file name must survive
  // that.
  std::string f = "keep";
  EXPECT_FALSE(m.OpenDlg("Open", "/", "All|*.*", f));
  EXPECT_EQ(f, "keep");
  EXPECT_EQ(m.AdvSelectDirectory("Pick", "/"), "");
  // Asked for explicitly, a question offering Yes answers Yes; the others keep their cautious answer.
  setenv("HARLIX_UNATTENDED_ANSWER", "yes", 1);
  // The setting changes only questions with a Yes button: Yes/No/Cancel now gives mrYes, while
  // OK/Cancel stays at mrCancel.
  EXPECT_EQ(m.MyConfirmMessage("Install?"), mrYes);
  EXPECT_EQ(m.MessBox("x", "Harlix", MB_YESNOCANCEL), mrYes);
  EXPECT_EQ(m.MessBox("x", "Harlix", MB_OKCANCEL), mrCancel);
  unsetenv("HARLIX_UNATTENDED_ANSWER");
  EXPECT_EQ(m.MyConfirmMessage("Install?"), mrNo);
  unsetenv("HARLIX_UNATTENDED");
}

TEST_F(MessagesTest, LongMessageCopiesOnlyWithExactlyCtrl) {
  TLongMessageForm form;
  // A known text on the clipboard makes a key press that copies nothing visible.
  QApplication::clipboard()->setText("before");
  test::OnNextModal([&](QWidget* w) {
    form.Memo1->selectAll();
    // Ctrl+Shift+C has one modifier too many and must leave the clipboard alone; Ctrl+Insert has
    // just Ctrl and copies.
    QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::keyClick(form.Memo1, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line one\nline two");
    form.OKButton->click();
    Q_UNUSED(w);
  });
  form.ShowLongMess("Title", "line one\nline two");
  EXPECT_EQ(form.windowTitle(), "Title");
}

// The same form is shown twice, because a size asked for once must not stick: after 700 by 500 the
// next plain call is back at 408 by 287.
TEST_F(MessagesTest, HtmlMessageAlwaysOpensAtItsDefaultSize) {
  THTMLMessForm form;
  QSize seen;
  auto closeAndMeasure = [&](QWidget*) {
    // Measured while the form is still open, before OK closes it.
    seen = form.size();
    form.OKButton->click();
  };
  test::OnNextModal(closeAndMeasure);
  form.ShowHTMLMessSize("Big", "<p>x</p>", 700, 500);
  EXPECT_EQ(seen, QSize(700, 500));
  test::OnNextModal(closeAndMeasure);
  form.ShowHTMLMess("Small", "<p>Hello <b>world</b></p>");
  EXPECT_EQ(seen, QSize(408, 287));
  EXPECT_EQ(form.HTMLViewer1->toPlainText(), "Hello world");
}

TEST_F(MessagesTest, HtmlLinksLeaveOnlyForWebAndMail) {
  THTMLMessForm form;
  QList<QUrl> opened;
  QObject::connect(&form, &THTMLMessForm::linkOpened, &form, [&](const QUrl& u) { opened << u; });
  TConfigRec cfg;
  cfg.webbrowser = "true";  // a "browser" that does nothing
  // Puts this configuration in force for the test's scope, so the accepted link starts the
  // harmless command.
  ScopedConfigRec scoped(&cfg);
  // The viewer's signal is emitted directly, which spares the test from rendering a page and
  // hitting a link with the mouse. Of the three addresses only the https one may come out as
  // linkOpened.
  Q_EMIT form.HTMLViewer1->anchorClicked(QUrl("file:///bin/sh"));
  Q_EMIT form.HTMLViewer1->anchorClicked(QUrl("javascript:alert(1)"));
  Q_EMIT form.HTMLViewer1->anchorClicked(QUrl("https://example.com/a"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front(), QUrl("https://example.com/a"));
}

TEST_F(MessagesTest, ErrorConsoleClearRemovesTheStatusIndicator) {
  TErrorForm console;
  TStatusBar bar;
  // The console knows nothing of the status bar; it only signals a change of its critical state,
  // and this connection carries it to panel 0.
  QObject::connect(&console, &TErrorForm::criticalChanged, &bar, [&](bool c) { bar.setScriptError(c); });
  console.AddLine("Unit1(3:4): Unknown identifier 'x'");
  EXPECT_TRUE(console.CriticalError());
  EXPECT_TRUE(bar.panel(0)->property("critical").toBool());
  // Clearing has to do three things at once: empty the text, drop the critical state and signal
  // that, so that the panel follows.
  console.BitBtn2->click();
  EXPECT_FALSE(console.CriticalError());
  EXPECT_TRUE(console.Memo1->toPlainText().isEmpty());
  EXPECT_FALSE(bar.panel(0)->property("critical").toBool());
}

// The settings start in another mode, so the group and its fields are disabled until Mode1 is
// chosen.
TEST_F(MessagesTest, OfflineDialogEnablesItsGroupsOnlyForMode1) {
  TOfflineSettings in;
  in.mirror = "/tmp/mirror/";
  in.erase = true;
  TOfflineForm form(in);
  EXPECT_FALSE(form.GroupBox2->isEnabled());
  EXPECT_FALSE(form.Edit2->isEnabled());
  EXPECT_FALSE(form.Label4->isEnabled());
  form.Mode1->setChecked(true);
  EXPECT_TRUE(form.GroupBox2->isEnabled());
  EXPECT_TRUE(form.CheckBox1->isEnabled());
  // Apart from the mode, the form must hand back what it was given; comparing whole records
  // catches a field lost on the way.
  TOfflineSettings out = in;
  out.mode = 1;
  EXPECT_EQ(form.settings(), out);
}

// "Compile to CHM" is offered while a help compiler is found: the path given, else chmcmd on the search path.
TEST_F(MessagesTest, OfflineDialogOffersCompilingOnlyWithACompiler) {
  test::TempEnv env;
  const QByteArray path = qgetenv("PATH");
  // Points the search path at a folder that does not exist, so a chmcmd installed on the machine
  // cannot change the outcome.
  qputenv("PATH", QByteArray::fromStdString((env.root() / "nothing").string()));
  {
    TOfflineForm form({1, "/tmp/mirror/", true, "", false});
    EXPECT_FALSE(form.CompilerFound());
    // The form is never shown, so isVisible would be false for every widget; isHidden tells
    // whether the form itself hid this one.
    EXPECT_TRUE(form.CheckBox1->isHidden());
    EXPECT_FALSE(form.Label4->isHidden()) << "the hint names what to install";
    EXPECT_FALSE(form.settings().compile);
    // A compiler named by its path is offered.
    form.Edit2->setText(QString::fromStdString(env.writeFile("tools/hhc", "#!/bin/sh\n").string()));
    EXPECT_TRUE(form.CompilerFound());
    EXPECT_FALSE(form.CheckBox1->isHidden());
    EXPECT_TRUE(form.Label4->isHidden());
    // Once a compiler is found the choice is on without a click, though it was off while none was
    // there.
    EXPECT_TRUE(form.settings().compile);
  }
  // The path belongs to the whole process, so later tests need the old one back.
  qputenv("PATH", path);
}

// A question opens over the window the user works in (an editor, a point window), not over the main window.
TEST_F(MessagesTest, ABoxOpensOverTheActiveWindow) {
  QWidget main, editor;
  main.setGeometry(0, 0, 300, 200);
  editor.setGeometry(350, 250, 300, 200);
  main.show();
  editor.show();
  editor.activateWindow();
  // The window system activates a window some time after the request, so the box must not be
  // opened before the editor really is the active window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }, 5000));
  TQtMessages m;
  // The main window is the owner set, which makes the check below meaningful: the active editor
  // has to win over it.
  m.setOwner(&main);
  QWidget* parent = nullptr;
  test::OnNextModal([&parent](QWidget* w) {
    parent = w->parentWidget();
    static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(m.MyConfirmMessage("Do you want to save your current work?"), mrNo);
  EXPECT_EQ(parent, &editor);
}

// The dir argument is both the folder to start in and the result. Cancelling empties it, even
// though it held a path on the way in.
TEST_F(MessagesTest, FolderPickerWithAMissingFolderCancelsToEmpty) {
  test::TempEnv env;
  QString dir = QString::fromStdString((env.root() / "missing").string());
  QString seenDir;
  test::OnNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    seenDir = d->directory().absolutePath();
    d->reject();
  });
  EXPECT_FALSE(AdvSelectDirectory("Pick", QString(), dir, true, false, true));
  EXPECT_TRUE(dir.isEmpty());
  // The dialog must have opened in some other folder, as the missing one cannot be shown.
  EXPECT_NE(seenDir, QString::fromStdString((env.root() / "missing").string()));

  // An existing folder is preselected and comes back without a trailing separator.
  const QString existing = QString::fromStdString(env.home().string());
  // The slash at the end must be gone from the result.
  dir = existing + "/";
  test::OnNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->directory().absolutePath(), existing);
    // QFileDialog makes accept() protected, while it is public in QDialog; through the base
    // pointer the call still reaches the file dialog's own version.
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_TRUE(AdvSelectDirectory("Pick", QString(), dir, true, false, true));
  EXPECT_EQ(dir, existing);
}

TEST_F(MessagesTest, AboutShowsTheLibraryVersionsWithoutADatabase) {
  TAboutBox about("1.2.3.4", "/nonexistent/policy.html");
  // Compared with the library loaded at run time, not with a constant in the program.
  EXPECT_EQ(about.infoValue("SqLite:"), QString::fromLatin1(sqlite3_libversion()));
  EXPECT_FALSE(about.infoValue("OpenSSL:").isEmpty());
  // Without a blank, the value is the bare version and not a longer description around it.
  EXPECT_FALSE(about.infoValue("OpenSSL:").contains(' '));
  EXPECT_EQ(about.VersionLabel->text(), "1.2.3.4 Unicode");
  EXPECT_FALSE(about.PrivacyText->toPlainText().isEmpty())
      << "a missing policy file is said, not an empty page";
  // A path that starts with :/ is read from the resources built into the program, so this page
  // does not depend on installed files.
  TAboutBox shipped("1", ":/gui/HarlixPrivacyPolicy.html");
  EXPECT_TRUE(shipped.PrivacyText->toPlainText().contains("Geocaching API"));
}

// The second modal window opens from within the double click, so the callback has to be registered
// before it. A named button shows that the window was really filled.
TEST_F(MessagesTest, DoubleClickOnTheCreditLabelOpensTheDeveloperTestsModally) {
  TAboutBox about("1", "/nonexistent/policy.html");
  bool opened = false;
  test::OnNextModal([&](QWidget* w) {
    auto* tests = dynamic_cast<TTestForm*>(w);
    ASSERT_NE(tests, nullptr);
    // Both facts are read before reject(), while the window is still open.
    opened = tests->isModal() && tests->button("Compress") != nullptr;
    tests->reject();
  });
  QTest::mouseDClick(about.CreditLabel, Qt::LeftButton);
  EXPECT_TRUE(opened);
}

TEST_F(MessagesTest, DonationPageByLanguageFromTheInstallationSettings) {
  test::TempEnv env;
  // ProgDir() returns a reference to shared state, so the value is kept and put back once the
  // pages have been checked.
  const std::string saved = ProgDir();
  ProgDir() = env.root().string() + "/";
  EXPECT_EQ(DonationPage("cs_CZ"), "") << "no page set";
  env.writeFile("harlixboot.ini",
                "[web]\nDonatePageCs=https://pay.example/cz\nDonatePage=https://pay.example/en\n");
  EXPECT_EQ(DonationPage("cs_CZ"), "https://pay.example/cz");
  // Upper or lower case and a missing country make no difference to the language.
  EXPECT_EQ(DonationPage("CS"), "https://pay.example/cz");
  EXPECT_EQ(DonationPage("en"), "https://pay.example/en");
  // The code csb only starts with cs and is a language of its own, so it gets the general page.
  EXPECT_EQ(DonationPage("csb_PL"), "https://pay.example/en");
  ProgDir() = saved;

  TDonateForm donate;
  EXPECT_EQ(donate.GroupBox1->title(), "Donate");
  EXPECT_TRUE(donate.Label1->text().startsWith("You can donate by your PayPal account"));
  EXPECT_EQ(donate.Image1->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MessagesTest, OpenChooserForSeveralFilesAnswersThemInTheOrderGiven) {
  test::TempEnv env;
  // Both files have to exist, because the dialog's ExistingFiles mode does not accept names it
  // cannot find.
  const std::string b = env.writeFile("in/b.gpx", "").string(), a = env.writeFile("in/a.gpx", "").string();
  TQtMessages m;
  test::OnNextModal([](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // fileNameEdit is the object name Qt gives the name field of its own, non-native file dialog.
    // Several names are typed in quotes, and b before a shows that the answer is not sorted.
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"b.gpx\" \"a.gpx\""));
    static_cast<QDialog*>(d)->accept();
  });
  // The old entry has to disappear when the dialog is accepted: the list is replaced, not added
  // to.
  std::vector<std::string> files{"stale"};
  ASSERT_TRUE(m.OpenFilesDlg("Add", (env.root() / "in").string(), "GPX|*.gpx", files));
  EXPECT_EQ(files, (std::vector<std::string>{b, a}));
  // Cancelled, and never shown in an unattended run: the list stays.
  test::OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(m.OpenFilesDlg("Add", (env.root() / "in").string(), "GPX|*.gpx", files));
  setenv("HARLIX_UNATTENDED", "1", 1);
  EXPECT_FALSE(m.OpenFilesDlg("Add", "/", "All|*.*", files));
  unsetenv("HARLIX_UNATTENDED");
  // Still the two files from the accepted dialog, after a cancel and an unattended call.
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(MessagesTest, FileFilterConversion) {
  // The input alternates labels and patterns, separated by bars. Semicolons within a pattern
  // become blanks, and the pairs are joined with two semicolons, as Qt expects.
  EXPECT_EQ(QtFileFilter("GPX files|*.gpx;*.zip|All|*.*"), "GPX files (*.gpx *.zip);;All (*.*)");
  // A text without a bar is taken to be in Qt's form already and comes back unchanged.
  EXPECT_EQ(QtFileFilter("Images (*.png)"), "Images (*.png)");
}

TEST_F(MessagesTest, BusyFrameShowsOnlyWhileStarted) {
  // The frame starts idle, with its label hidden, and Stop has to bring it back to that.
  TBusyFrame frame;
  EXPECT_TRUE(frame.Label1->isHidden());
  frame.Start();
  EXPECT_FALSE(frame.Label1->isHidden());
  EXPECT_EQ(frame.Label1->text(), "Working...");
  frame.Stop();
  EXPECT_TRUE(frame.Image1->isHidden());
}

// ---------------------------------------------------------------------------------------------------------

TEST_F(MessagesTest, PixelBalloonPutsItsArrowTipOnThePoint) {
  TBalloonControl control;
  control.Title = "Update";
  control.Text = QStringList{"A new version is available.  "};
  control.PixelCoordinateX = 500;
  control.PixelCoordinateY = 300;
  control.Duration = 10;
  for (TBalloonPosition pos : {blnArrowTopRight, blnArrowTopLeft, blnArrowBottomRight, blnArrowBottomLeft}) {
    control.Position = pos;
    // The balloon deletes itself after closing; the QPointer turns null then, which the end of the
    // loop checks.
    QPointer<TBalloon> b = control.ShowPixelBalloon();
    const QRect g = b->geometry();
    switch (pos) {
      case blnArrowTopRight:
        // The tip sits 20 pixels in from the balloon's side: 500 - 20 = 480 here, and in the Left
        // cases left + width - 20 is 500.
        EXPECT_EQ(g.left(), 480);
        // Top plus height is used because QRect::bottom() is one less. For the Top positions the
        // balloon stands above the point and ends at 300.
        EXPECT_EQ(g.top() + g.height(), 300);
        break;
      case blnArrowTopLeft:
        EXPECT_EQ(g.left() + g.width() - 20, 500);
        EXPECT_EQ(g.top() + g.height(), 300);
        break;
      case blnArrowBottomRight:
        EXPECT_EQ(g.left(), 480);
        // A balloon below its point starts two pixels higher, at 298.
        EXPECT_EQ(g.top(), 298);
        break;
      case blnArrowBottomLeft:
        EXPECT_EQ(g.left() + g.width() - 20, 500);
        EXPECT_EQ(g.top(), 298);
        break;
    }
    // The blanks at the end of the given text are trimmed.
    EXPECT_EQ(b->lblText->text(), "A new version is available.");
    // The duration is in seconds, the timer's interval in milliseconds.
    EXPECT_EQ(b->tmrExit->interval(), 10000);
    EXPECT_TRUE(b->testAttribute(Qt::WA_ShowWithoutActivating));
    b->close();
    // Deferred deletion waits for an event loop, and none is running here, so the pending
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
  }
}

TEST_F(MessagesTest, BalloonClosesWhenItsTextIsClickedOrItsTimeRunsOut) {
  QPointer<TBalloon> b = new TBalloon;
  // With ten seconds to go, only the click can be what closes this one.
  b->ShowBalloon(100, 100, "T", "text", blnWarning, 10, blnArrowBottomRight);
  QTest::mouseClick(b->lblText, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(b.isNull());
  QPointer<TBalloon> c = new TBalloon;
  // A duration of 0 is due at once, but the timer still needs the event loop, which the short wait
  // runs.
  c->ShowBalloon(100, 100, "T", "text", blnInfo, 0, blnArrowBottomRight);
  QTest::qWait(20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(c.isNull());
}

// The update notice's text comes from the server: markup in it is shown as typed, never rendered.
TEST_F(MessagesTest, BalloonShowsTitleAndTextAsPlainText) {
  TBalloon b;
  b.ShowBalloon(100, 100, "<b>T</b>", "<img src=x><a href='file:///'>x</a>", blnWarning, 10,
                blnArrowTopRight);
  EXPECT_EQ(Qt::PlainText, b.lblTitle->textFormat());
  EXPECT_EQ(Qt::PlainText, b.lblText->textFormat());
  // The markup must arrive unchanged in the label, neither stripped nor escaped, since a
  // plain-text label would show escapes literally.
  EXPECT_EQ("<img src=x><a href='file:///'>x</a>", b.lblText->text().toStdString());
  // This balloon lives on the stack, so its timer must not get to close and delete it.
  b.tmrExit->stop();
}

// During start-up the splash shows what scripts and plugin files name: as typed, never as markup.
TEST_F(MessagesTest, SplashShowsItsKindTextAsPlainText) {
  TSplashForm splash("1.2.3.4");
  EXPECT_EQ(Qt::PlainText, splash.Label2->textFormat());
}

// A prompt (a script's, or one with a name in it) and a status panel's text (a database's or folder's name)
// that look like markup show as typed.
TEST_F(MessagesTest, InputBoxPromptAndStatusPanelHintShowAsTyped) {
  const QString text = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  // Becomes true only if a label with exactly this text is found and is set to plain text, so a
  // missing label fails the test as well.
  bool shown = false;
  test::OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(box, nullptr);
    for (QLabel* l : box->findChildren<QLabel*>())
      if (l->text() == text) {
        // Qt's rule: an automatic label shows a text that looks like markup as markup.
        shown = l->textFormat() == Qt::PlainText;
      }
    box->setTextValue(QStringLiteral("new"));
    box->accept();
  });
  TQtMessages m;
  EXPECT_EQ(m.InputBox("T", text.toStdString(), "old"), "new");
  EXPECT_TRUE(shown);

  QWidget host;
  TStatusPanel panel(5, &host);
  panel.setText(text);
  const QString tip = panel.toolTip();
  // A tooltip has no text format of its own: Qt shows it as rich text whenever it looks like
  // markup. So the test works out what the user would read, turning such a tip back into plain
  // text, and compares that with the original.
  EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, text);
  EXPECT_EQ(panel.text(), text);
}

TEST_F(MessagesTest, ControlBalloonAnchors) {
  // Both sides are odd, so the middles fall on halves: 41 / 2 = 20.5 becomes 20 and x is 120, and
  // 21 / 2 = 10.5 becomes 10 and y is 210.
  const QRect r(100, 200, 41, 21);  // right edge 141, bottom 221
  struct Case {
    TBalloonHoriz h;
    TBalloonVert v;
    QPoint p;
    TBalloonPosition pos;
  };
  const Case cases[] = {
      {blnLeft, blnTop, {100, 200}, blnArrowTopLeft},
      {blnLeft, blnCenter, {100, 210}, blnArrowBottomLeft},
      {blnMiddle, blnTop, {120, 200}, blnArrowTopLeft},
      {blnMiddle, blnCenter, {120, 210}, blnArrowBottomRight},
      {blnMiddle, blnBottom, {120, 221}, blnArrowBottomRight},
      {blnRight, blnTop, {141, 200}, blnArrowTopRight},
      {blnRight, blnCenter, {141, 210}, blnArrowTopRight},
      {blnRight, blnBottom, {141, 221}, blnArrowBottomRight},
      {blnLeft, blnBottom, {100, 221}, blnArrowBottomLeft},
  };
  // The table holds all nine pairs of a horizontal and a vertical place. The arrow's side does not
  // follow from the horizontal place alone: the middle gives a Left arrow at the top but a Right
  // one at the centre and the bottom.
  for (const Case& c : cases) {
    const TBalloonAnchor a = BalloonAnchor(r, c.h, c.v);
    EXPECT_EQ(a.point, c.p) << c.h << "," << c.v;
    EXPECT_EQ(a.position, c.pos) << c.h << "," << c.v;
  }
  // Halves round to even: a width of 43 gives 21.5 -> 22, 45 gives 22.5 -> 22.
  EXPECT_EQ(BalloonAnchor(QRect(0, 0, 43, 10), blnMiddle, blnTop).point.x(), 22);
  // Rounding halves upwards would give 23 here, so this case tells the two rules apart.
  EXPECT_EQ(BalloonAnchor(QRect(0, 0, 45, 10), blnMiddle, blnTop).point.x(), 22);
}

// The size is scaled by the resolution over 96: 16 * 120 / 96 = 20. Unlike the balloon's anchor, a
// half goes up here: 3 * 144 / 96 = 4.5 gives 5, where rounding to even would give 4.
TEST(DpiTest, DPIsize) {
  EXPECT_EQ(DPIsize(16, 96), 16);
  EXPECT_EQ(DPIsize(16, 120), 20);
  EXPECT_EQ(DPIsize(16, 144), 24);
  EXPECT_EQ(DPIsize(16, 192), 32);
  EXPECT_EQ(DPIsize(3, 144), 5);  // 4.5 rounds up
}

TEST(StatusBarTest, PanelUnderTheMouseAndListText) {
  test::EnsureApp();
  TStatusBar bar;
  bar.resize(800, 22);
  // Widths 20, 0, 0, 20, 140, 260, rest, 70.
  EXPECT_EQ(bar.GetStatusPanel(0), 0);
  EXPECT_EQ(bar.GetStatusPanel(19), 0);
  // Panels 1 and 2 have no width, so the pixel after panel 0 already belongs to panel 3.
  EXPECT_EQ(bar.GetStatusPanel(20), 3);
  EXPECT_EQ(bar.GetStatusPanel(40), 4);
  // The panels before this one take 20 + 20 + 140 + 260 = 440 pixels.
  EXPECT_EQ(bar.GetStatusPanel(440), 6);
  // A position beyond the right end counts as the last panel.
  EXPECT_EQ(bar.GetStatusPanel(5000), 7);
  // The timer panel holds "hhh:nn:ss" whole; panel 6 takes the rest but a margin for the size grip.
  EXPECT_GE(bar.panelWidth(7), bar.fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16);
  EXPECT_GE(bar.panelWidth(7), 70);
  // The last panel's width depends on the font, so it is asked for and not assumed; the 10 is the
  // margin for the size grip.
  EXPECT_EQ(bar.panelWidth(6), 800 - 440 - bar.panelWidth(7) - 10);
  // The number after the plus is the difference of the two counts, 365 - 340 = 25.
  EXPECT_EQ(ListStatusText(12, 340, 365, 3), "12/340+25 (3)");
  // A position of 0 means that no line is current, shown as x.
  EXPECT_EQ(ListStatusText(0, 0, 0, 0), "x/0+0 (0)");
}

TEST(StatusBarTest, UpdateNoticeNamesNewerPluginsThenTheProgram) {
  const std::vector<TPluginVersion> none;
  // Only Maps and Tools count as newer. Equal and older versions drop out, and so do plugins with
  // an empty version on either side: nothing was offered, or nothing is installed. Tools shows
  // that a letter after the number is compared too.
  const std::vector<TPluginVersion> plugins = {
      {"Maps", "1.9", "1.10"},  // newer by number, not by text
      {"Same", "2.0", "2.0"},      {"Older", "3.1", "3.0"},   {"NotChecked", "1.0", ""},
      {"NotInstalled", "", "5.0"}, {"Tools", "1.2a", "1.2b"},
  };
  const QString pluginPart =
      "Plugin updates were found. (Maps, Tools)\nDouble-click the puzzle icon to open Plugin Manager.";
  const QString programPart =
      "Harlix update found. Available version is 2.1.0.7\n"
      "Double-click the Harlix icon to install it.";
  struct Case {
    const std::vector<TPluginVersion>* plugins;
    std::string web;
    QString text;
    bool pluginPanel, programPanel;
  };
  const Case cases[] = {
      {&none, "", "", false, false},                 // no version check yet
      {&none, "2.1.0.6", "", false, false},          // the web offers this very version
      {&none, "2.0", "", false, false},              // an older one
      {&plugins, "", pluginPart, true, false},       // plugin updates only
      {&none, "2.1.0.7", programPart, false, true},  // program update only
      {&plugins, "2.1.0.7", pluginPart + "\n\n" + programPart, true, true},
  };
  for (const Case& c : cases) {
    const TUpdateNotice n = GetUpdateText(*c.plugins, c.web, "2.1.0.6");
    EXPECT_EQ(n.text, c.text) << c.web;
    EXPECT_EQ(n.plugins, c.pluginPanel) << c.web;
    EXPECT_EQ(n.program, c.programPanel) << c.web;
  }
}

}  // namespace
}  // namespace hx
