// The bookmark-list chooser, the hand-entered list dialog and the log download dialog (offscreen), the
// chooser against the in-process fake of the service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeWidget>
#include <nlohmann/json.hpp>

#include "core/env/files.h"
#include "services/gclive/gclivebookmark.h"
#include "services/gclive/gclivestore.h"
#include "services/gui/addbookform.h"
#include "services/gui/bookmarkform.h"
#include "services/gui/getlogform.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx::test {
namespace {

// Drives three dialogs through their widgets and methods and checks what they return, show and
// write to the bookmark file. In the chooser, LoadOwn and AnotherUser fill the tree, selecting a
// row fills the edit fields, and AddClick and RemoveClick change the file of hand-entered lists.
// Prompts that would wait for a person are answered by a replaced askUser or by a timer set
// beforehand. A QApplication has to exist before a form is built, so EnsureQApp runs first.
void EnsureQApp() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // static rather than locals that end with this call.
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

TEST(GetLogFormTest, TheChoiceGivesNumlogsAndTheTwoOptions) {
  EnsureQApp();
  // With all logs chosen the number is 0 whatever the spin box holds: {true, 500, 0} sets 500 and
  // still expects 0, while {false, 250, 250} passes the value through.
  struct Case {
    bool all;
    int spin;
    int numlogs;
  } cases[] = {{false, 10, 10}, {false, 250, 250}, {true, 500, 0}, {true, 10, 0}};
  TGetLogForm form;
  EXPECT_EQ(form.windowTitle(), "Download logs");
  EXPECT_EQ(form.NumLogs(), 10);  // the limited choice with 10 at start
  EXPECT_EQ(form.SpinEdit1->minimum(), 10);
  EXPECT_EQ(form.SpinEdit1->maximum(), 1000);
  for (const auto& c : cases) {
    (c.all ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    form.SpinEdit1->setValue(c.spin);
    EXPECT_EQ(form.NumLogs(), c.numlogs) << c.all << " " << c.spin;
  }
  EXPECT_FALSE(form.StopOnFound());
  form.CheckBox1->setChecked(true);
  form.CheckBox2->setChecked(true);
  EXPECT_TRUE(form.StopOnFound());
  EXPECT_TRUE(form.Refine());
}

class BookmarkFormTest : public ::testing::Test, public GCliveFixture {
 protected:
  BookmarkFormTest() {
    EnsureQApp();
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveuser = "Me";
    GCliveSaveIni(cfg);
    // Looking up another user takes two requests: the name gives a reference code, then that code
    // gives the lists. Bob leads to PR9 and its list BM9; another name gets an empty array, which
    // stands for an unknown user.
    fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/users") {
        res.set_content(req.get_param_value("usernames") == "Bob" ? R"([{"referenceCode":"PR9"}])" : "[]",
                        "application/json");
      } else if (req.path == "/v1/users/me/lists") {
        res.set_header("x-total-count", "1");
        res.set_content(
            R"([{"referenceCode":"BM1","name":"Service list","description":"about","isPublic":true,
                            "isShared":true,"count":4}])",
            "application/json");
      } else if (req.path == "/v1/users/PR9/lists") {
        res.set_header("x-total-count", "1");
        res.set_content(R"([{"referenceCode":"BM9","name":"Bob's","count":2}])", "application/json");
      } else {
        res.status = 404;
      }
    };
  }
  static QStringList row(const QTreeWidget* tree, int i) {
    QStringList out;
    for (int c = 0; c < 4; ++c)
      out << tree->topLevelItem(i)->text(c);
    return out;
  }
  // Answers the add dialog the chooser opens: fills it and presses OK.
  static void answerAdd(TBookmarkForm& form, const QString& name, const QString& code) {
    // AddClick blocks while the add dialog is open, so the answer has to be queued before it; the
    // zero timer fires once the dialog's event loop runs. The texts are captured by value because
    // the caller's strings may be gone by then.
    QTimer::singleShot(0, &form, [&form, name, code] {
      form.AddForm->Edit1->setText(name);
      form.AddForm->Edit2->setText(code);
      form.AddForm->accept();
    });
  }
};

TEST_F(BookmarkFormTest, HandEnteredListsComeFirstAndOnlyTheyCanBeRemoved) {
  ASSERT_TRUE(AddCustomBookmark("BM77", "Mine"));
  TBookmarkForm form;
  form.LoadOwn();
  ASSERT_EQ(form.Tree->topLevelItemCount(), 2);
  EXPECT_EQ(row(form.Tree, 0), (QStringList{"Mine", "", "", "~"}));
  // The two bullets stand for isPublic and isShared, and the last column is the count; a
  // hand-entered list has no count and shows ~ instead.
  EXPECT_EQ(row(form.Tree, 1), (QStringList{"Service list", "\u2022", "\u2022", "4"}));
  EXPECT_EQ(form.Tree->topLevelItem(1)->toolTip(0), "about");
  EXPECT_EQ(form.Tree->topLevelItem(0)->background(0).color(), QColor(0xFF, 0xFF, 0xCC));
  EXPECT_EQ(form.Tree->topLevelItem(1)->background(0).color(), QColor(0xEF, 0xEF, 0xEF));

  form.Tree->setCurrentItem(form.Tree->topLevelItem(1));
  EXPECT_EQ(form.Edit1->text(), "BM1");
  EXPECT_FALSE(form.RemoveButton->isEnabled());
  // Called directly, this bypasses the disabled button, so the method itself has to refuse.
  form.RemoveClick();  // a list of the service stays
  EXPECT_EQ(form.Tree->topLevelItemCount(), 2);
  form.Tree->setCurrentItem(form.Tree->topLevelItem(0));
  EXPECT_EQ(form.Edit1->text(), "BM77");
  EXPECT_TRUE(form.RemoveButton->isEnabled());
  form.RemoveClick();
  ASSERT_EQ(form.Tree->topLevelItemCount(), 1);
  EXPECT_EQ(FileToString(BookmarkFileName()), "");
}

// A user's name and a list's description are plain texts: ones that look like markup show as typed.
TEST_F(BookmarkFormTest, ANameOrDescriptionThatLooksLikeMarkupShowsAsTyped) {
  const QString text = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        req.path == "/v1/users/me/lists"
            ? R"([{"referenceCode":"BM1","name":"L","description":"<b>Hrad</b> & <i>x</i>","count":1}])"
            : "[]",
        "application/json");
  };
  TBookmarkForm form;
  form.LoadOwn();
  ASSERT_EQ(form.Tree->topLevelItemCount(), 1);
  const QString tip = form.Tree->topLevelItem(0)->toolTip(0);
  // A tooltip renders text that looks like markup as markup, so the form may have escaped it. Such
  // a tip is decoded before the comparison; a plain one is compared as it stands.
  EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, text);
  form.askUser = [&](QString& name) {
    name = text;
    return true;
  };
  form.AnotherUser();
  EXPECT_EQ(form.OwnerLabel->text(), text);
  // Qt's rule: an automatic label shows a text that looks like markup as markup.
  EXPECT_EQ(form.OwnerLabel->textFormat(), Qt::PlainText);
}

TEST_F(BookmarkFormTest, AnotherUsersListIsKeptAsAHandEnteredOneAndAKnownCodeIsRenamed) {
  TBookmarkForm form;
  // The lambda below holds this by reference, so assigning a new value changes what the next
  // AnotherUser call is told.
  QString answer = "Nobody";
  form.askUser = [&answer](QString& name) {
    name = answer;
    return true;
  };
  form.AnotherUser();
  EXPECT_EQ(form.Tree->topLevelItemCount(), 0);
  EXPECT_EQ(form.OwnerLabel->text(), "Nobody");

  // The fake matches the name exactly, so finding Bob's list shows that the spaces were trimmed
  // before the request.
  answer = " Bob ";
  form.AnotherUser();
  ASSERT_EQ(form.Tree->topLevelItemCount(), 1);
  form.Tree->setCurrentItem(form.Tree->topLevelItem(0));
  EXPECT_EQ(form.AddForm->Edit1->text(), "Bob: Bob's");
  EXPECT_EQ(form.AddForm->Edit2->text(), "BM9");
  answerAdd(form, form.AddForm->Edit1->text(), form.AddForm->Edit2->text());
  form.AddClick();
  EXPECT_EQ(FileToString(BookmarkFileName()), "BM9=Bob: Bob's\r\n");

  // Back to the own lists: the kept list is there; adding its code again renames its line.
  form.LoadOwn();
  EXPECT_EQ(row(form.Tree, 0), (QStringList{"Bob: Bob's", "", "", "~"}));
  form.Tree->setCurrentItem(form.Tree->topLevelItem(1));
  EXPECT_EQ(form.AddForm->Edit1->text(), "");
  // The lower-case bm9 is matched with the stored BM9 and its line replaced, so the file still
  // holds a single line.
  answerAdd(form, "Renamed", "bm9");
  form.AddClick();
  EXPECT_EQ(FileToString(BookmarkFileName()), "BM9=Renamed\r\n");
  EXPECT_EQ(row(form.Tree, 0)[0], "Renamed");
}

TEST_F(BookmarkFormTest, OkAndTheAddDialogRefuseWhatIsNoList) {
  TBookmarkForm form;
  form.Edit1->setText("not a code");
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_EQ(messages.named("MyErrorMessage")[0], "MyErrorMessage(Enter valid ID value, please!)");
  form.Edit1->setText(" BM12 ");
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);

  struct Case {
    const char* name;
    const char* code;
    bool accepted;
  } cases[] = {{"", "BM1", false}, {"List", "B M", false}, {"List", " bm3f ", true}};
  for (const auto& c : cases) {
    TAddBookForm add;
    add.Edit1->setText(c.name);
    add.Edit2->setText(c.code);
    add.accept();
    EXPECT_EQ(add.result() == QDialog::Accepted, c.accepted) << c.code;
    if (c.accepted) {
      EXPECT_EQ(add.Edit2->text(), "BM3F");
    }
  }
  // One refusal from the chooser above plus the two refused rows of the table make three.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 3u);
}

// The add dialog opens wide enough for the window manager to show its whole title.
TEST_F(BookmarkFormTest, TheAddDialogShowsItsWholeTitle) {
  TAddBookForm add;
  add.show();
  // The title is measured in the bold font of an MDI title bar; the extra 100 pixels keep room
  // beside the text.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  EXPECT_GT(add.width(), QFontMetrics(font).horizontalAdvance(add.windowTitle()) + 100) << add.width();
}

}  // namespace
}  // namespace hx::test
