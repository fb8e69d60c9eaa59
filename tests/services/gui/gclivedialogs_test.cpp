// The API's download-mode frame, the basic member's limit dialog and the online search dialog (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "core/base/configrec.h"
#include "services/gui/cachesearchform.h"
#include "services/gui/gclivebmform.h"
#include "services/gui/gclivemodeframe.h"
#include "services/gui/getlistingform.h"
#include "tests/support/doubles.h"

namespace hx {
namespace {

void app() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

// Runs fn on the next modal dialog once it shows; never waits for a user.
void onModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
      return;
    timer->stop();
    timer->deleteLater();
    fn(w);
  });
  timer->start();
}

class GcLiveDialogsTest : public ::testing::Test {
 protected:
  GcLiveDialogsTest() {
    app();
    unsetenv("HARLIX_UNATTENDED");
  }
  TConfigRec cfg;
  ScopedConfigRec scope{&cfg};
};

TEST_F(GcLiveDialogsTest, ModeFrameFollowsTheChoiceAndLosesSearchOnly) {
  TGcLiveModeFrame frame;
  EXPECT_EQ(frame.Mode, 1);  // basic is the choice at start
  EXPECT_TRUE(frame.IsLite);
  struct Case {
    QRadioButton* button;
    int mode;
    bool lite;
  } cases[] = {{frame.RadioButton1, 0, false}, {frame.RadioButton3, 3, false}, {frame.RadioButton2, 1, true}};
  for (const auto& c : cases) {
    c.button->click();
    EXPECT_EQ(frame.Mode, c.mode);
    EXPECT_EQ(frame.IsLite, c.lite);
  }
  cfg.gcliveLeft = 7;
  cfg.gcliveLiteLeft = 9999;
  frame.RadioButton3->click();
  frame.SearchEnabled(false);
  EXPECT_TRUE(frame.RadioButton2->isChecked());
  EXPECT_EQ(frame.Mode, 1);
  EXPECT_TRUE(frame.IsLite);
  EXPECT_FALSE(frame.RadioButton3->isEnabled());
  EXPECT_EQ(frame.Label8->text(), QStringLiteral("7"));
  EXPECT_EQ(frame.Label10->text(), QStringLiteral("9999"));
  // Off while another choice holds changes nothing but the choice's availability.
  frame.SearchEnabled(true);
  frame.RadioButton1->click();
  frame.SearchEnabled(false);
  EXPECT_EQ(frame.Mode, 0);
  frame.SearchEnabled(true);
  EXPECT_TRUE(frame.RadioButton3->isEnabled());

  // The listing dialog refreshes its frame on showing.
  TGetListingForm listing;
  cfg.gcliveLeft = 2;
  listing.show();
  EXPECT_EQ(listing.GcLiveModeFrame1->Label8->text(), QStringLiteral("2"));
  listing.hide();
}

// The limit dialog's picture is drawn, not a button that reads "Geocaching API" beside the same heading.
TEST_F(GcLiveDialogsTest, LimitDialogShowsItsPicture) {
  TGcLiveBMForm form;
  auto* picture = form.findChild<QPushButton*>(QStringLiteral("Picture"));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->text().isEmpty());
  const QImage image = picture->icon().pixmap(64, 64).toImage();
  ASSERT_FALSE(image.isNull());
  // Drawn: more than one colour, and an opaque middle.
  EXPECT_NE(image.pixelColor(32, 20), image.pixelColor(32, 50));
  EXPECT_EQ(image.pixelColor(32, 32).alpha(), 255);
}

TEST_F(GcLiveDialogsTest, LimitDialogWithNothingLeftAbandonsTheFullDownload) {
  cfg.gcliveusertype = 1;
  cfg.gcliveLimit = 3;
  cfg.gcliveTimeout = 1440;
  cfg.gcliveTS = 46000.5;  // 2025-12-09 12:00
  QWidget owner;
  TGcLiveBMForm* form = CreateGcLiveBMForm(&owner);
  struct Case {
    int left;
    bool pressOk;
    int answer;
    const char* label3Start;
  } cases[] = {
      {0, true, 0, "You cannot download full cache details until "},
      {2, false, 0, "You may download 2 caches until "},
      {2, true, 2, "You may download 2 caches until "},
  };
  for (const auto& c : cases) {
    cfg.gcliveLeft = c.left;
    bool okEnabled = true;
    QString label2, label3;
    onModal([&](QWidget* w) {
      ASSERT_EQ(w, form);
      okEnabled = form->OkButton->isEnabled();
      label2 = form->Label2->text();
      label3 = form->Label3->text();
      // A disabled OK does not answer: only Cancel remains.
      form->OkButton->click();
      if (!c.pressOk || form->isVisible())
        form->CancelButton->click();
    });
    EXPECT_EQ(ZUZCacheLimit(10), c.answer) << c.left;
    EXPECT_EQ(okEnabled, c.left > 0);
    EXPECT_TRUE(label3.startsWith(QString::fromLatin1(c.label3Start))) << label3.toStdString();
    EXPECT_TRUE(label3.contains(QStringLiteral("12:00"))) << label3.toStdString();  // reset: a day on
    EXPECT_TRUE(label2.contains(QStringLiteral("3 caches per 24:00 hours"))) << label2.toStdString();
  }
  // A premium member is never asked; unattended runs are never stopped by the dialog.
  cfg.gcliveusertype = 3;
  EXPECT_EQ(ZUZCacheLimit(10), 10);
  cfg.gcliveusertype = 1;
  cfg.gcliveLeft = 4;
  setenv("HARLIX_UNATTENDED", "1", 1);
  EXPECT_EQ(ZUZCacheLimit(10), 4);
  unsetenv("HARLIX_UNATTENDED");
  delete form;
  cfg.gcliveLeft = 0;
  EXPECT_EQ(ZUZCacheLimit(10), 0);  // unregistered with the dialog gone
}

class CacheSearchTest : public GcLiveDialogsTest {
 protected:
  CacheSearchTest() {
    cfg.gcliveuser = "Me Myself";
    cfg.gcliveusertype = 3;
    form = std::make_unique<TCacheSearchForm>();
    form->cx = 50.5;
    form->cy = 14.25;
  }
  QStringList visibleTabs() const {
    QStringList out;
    for (int i = 0; i < form->PageControl1->count(); ++i)
      if (form->PageControl1->isTabVisible(i))
        out << form->PageControl1->tabText(i);
    return out;
  }
  // Shown anew, as each use of the action shows it.
  void reshow() {
    form->hide();
    form->show();
  }
  std::unique_ptr<TCacheSearchForm> form;
};

TEST_F(CacheSearchTest, RecordFollowsTheAreaChoiceAndTheUnit) {
  form->show();
  EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Me Myself"));
  TGCLSearch s = form->SearchRecord();
  EXPECT_EQ(s.cx, 50.5);
  EXPECT_EQ(s.cy, 14.25);
  EXPECT_DOUBLE_EQ(s.cr, 10.0);
  EXPECT_EQ(s.notfoundby, "Me Myself");
  EXPECT_EQ(s.archived, 2);
  EXPECT_EQ(s.mode, 1);
  EXPECT_TRUE(s.islite);
  EXPECT_EQ(std::count(s.cachetypes.begin(), s.cachetypes.end(), '\n'), 18);
  EXPECT_EQ(s.cachetypes.substr(0, 30), "Traditional Cache\r\nMulti-cache");
  EXPECT_EQ(s.cachesizes, "Not chosen\r\nMicro\r\nSmall\r\nRegular\r\nLarge\r\nVirtual\r\nOther");
  EXPECT_TRUE(s.ignorelist);

  // The account name is put in once; what the user made of the list stays.
  form->Memo1->setPlainText(QStringLiteral("someone"));
  cfg.metricsystem = 1;
  form->Edit1->setText(QStringLiteral("10"));
  reshow();
  EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("someone"));
  EXPECT_EQ(form->Label4->text(), QStringLiteral("mi"));
  EXPECT_NEAR(form->SearchRecord().cr, 16.09344, 1e-9);

  form->ComboBox1->setEditText(QStringLiteral("Czechia"));
  form->ComboBox2->setEditText(QStringLiteral("Praha"));
  form->RadioButton2->click();
  s = form->SearchRecord();
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cr, 0);
  EXPECT_EQ(s.Country, "Czechia");
  EXPECT_EQ(s.State, "Praha");

  form->RadioButton3->click();
  s = form->SearchRecord();
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cy, 0);
  EXPECT_EQ(s.cr, 0);
  EXPECT_EQ(s.Country, "");
  EXPECT_EQ(s.State, "");

  // The user lists keep their line breaks; the other fields go as typed.
  form->Memo2->setPlainText(QStringLiteral("a\nb"));
  form->Edit2->setText(QStringLiteral("Hrad"));
  form->Edit3->setText(QStringLiteral("x"));
  form->CheckBox2->setChecked(true);
  s = form->SearchRecord();
  EXPECT_EQ(s.hiddenby, "a\r\nb");
  EXPECT_EQ(s.geocachename, "Hrad");
  EXPECT_EQ(s.foundbyuser, "x");
  EXPECT_TRUE(s.hasNote);
  EXPECT_FALSE(s.hasCorrected);
}

// A radius that is no positive number would search without the area the user chose: OK keeps the dialog open.
TEST_F(CacheSearchTest, OkRefusesARadiusThatIsNoPositiveNumber) {
  test::RecordingMessages messages;
  struct Case {
    const char* radius;
    bool accepted;
  } cases[] = {{"2.5", true}, {" 7 ", true},    {"abc", false}, {"", false},   {"0", false},
               {"-5", false}, {"1e999", false}, {"nan", false}, {"inf", false}};
  for (const auto& c : cases) {
    form->show();
    form->setResult(QDialog::Rejected);
    form->Edit1->setText(QString::fromLatin1(c.radius));
    const size_t errorsBefore = messages.named("MyErrorMessage").size();
    form->accept();
    EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted) << c.radius;
    EXPECT_EQ(form->isVisible(), !c.accepted) << c.radius;
    EXPECT_EQ(messages.named("MyErrorMessage").size(), errorsBefore + (c.accepted ? 0 : 1)) << c.radius;
    if (!c.accepted) {
      EXPECT_EQ(form->PageControl1->currentWidget(), form->TabArea) << c.radius;
    }
  }
  // Without the centre and radius choice the radius is not used, nor with a code list.
  form->Edit1->setText(QStringLiteral("abc"));
  form->RadioButton3->click();
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  form->show();
  form->RadioButton1->click();
  form->RadioGroup1->button(1)->click();
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(CacheSearchTest, ThreeStateBoxesAndTheMembershipRule) {
  form->show();
  struct Case {
    Qt::CheckState state;
    int value;
  } cases[] = {{Qt::Unchecked, 0}, {Qt::Checked, 1}, {Qt::PartiallyChecked, 2}};
  EXPECT_EQ(form->SearchRecord().available, 2);  // undecided at start
  EXPECT_EQ(form->SearchRecord().pmo, 2);
  for (const auto& c : cases) {
    form->CheckBox1->setCheckState(c.state);
    form->CheckBox3->setCheckState(c.state);
    EXPECT_EQ(form->SearchRecord().available, c.value);
    EXPECT_EQ(form->SearchRecord().pmo, c.value);
  }
  // Clicks cycle through all three.
  form->CheckBox1->setCheckState(Qt::Unchecked);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    form->CheckBox1->click();
    seen.push_back(form->SearchRecord().available);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));

  // A double click reverses all-checked types to none.
  Q_EMIT form->CheckListBox1->itemDoubleClicked(form->CheckListBox1->item(3));
  EXPECT_EQ(form->SearchRecord().cachetypes, "");
  form->CheckListBox1->item(0)->setCheckState(Qt::PartiallyChecked);
  TCacheSearchForm::ReverseChecks(form->CheckListBox1);
  EXPECT_EQ(form->CheckListBox1->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(form->CheckListBox1->item(1)->checkState(), Qt::Checked);

  for (int level : {1, -1}) {
    TCacheSearchForm::ReverseChecks(form->CheckListBox1);
    form->CheckBox3->setCheckState(Qt::Checked);
    cfg.gcliveusertype = level;
    reshow();
    const TGCLSearch s = form->SearchRecord();
    EXPECT_EQ(s.cachetypes, "") << level;
    EXPECT_EQ(s.pmo, 0) << level;
    EXPECT_FALSE(s.ignorelist);
    EXPECT_FALSE(form->CheckListBox1->isEnabled());
    EXPECT_FALSE(form->CheckListBox2->isEnabled());
    EXPECT_FALSE(form->CheckBox3->isEnabled());
    EXPECT_FALSE(form->CheckBox4->isEnabled());
    EXPECT_FALSE(s.cachesizes.empty());  // sizes keep their checks
  }
  cfg.gcliveusertype = 2;
  reshow();
  EXPECT_TRUE(form->CheckListBox1->isEnabled());
  EXPECT_TRUE(form->CheckBox4->isEnabled());
}

TEST_F(CacheSearchTest, CodeModeHidesFourPagesAndCleansTheCodes) {
  form->show();
  const QStringList all = {"Mode", "Area", "Options", "Cache properties", "User relations", "Search options"};
  EXPECT_EQ(visibleTabs(), all);
  EXPECT_FALSE(form->Memo4->isEnabled());
  form->GcLiveModeFrame1->RadioButton3->click();
  form->RadioGroup1->button(1)->click();
  EXPECT_TRUE(form->CodeMode());
  EXPECT_EQ(visibleTabs(), (QStringList{"Mode", "Options"}));
  EXPECT_TRUE(form->Memo4->isEnabled());
  // Search only makes no sense for a code list: basic information takes its place.
  EXPECT_EQ(form->GcLiveModeFrame1->Mode, 1);
  EXPECT_FALSE(form->GcLiveModeFrame1->RadioButton3->isEnabled());
  form->RadioGroup1->button(0)->click();
  EXPECT_EQ(visibleTabs(), all);
  EXPECT_TRUE(form->GcLiveModeFrame1->RadioButton3->isEnabled());

  form->Memo4->setPlainText(QStringLiteral("  gc12ab \n\nGC\nhello\nGCZZZZ9\r\n GC7Q \nGC12AB\n"));
  EXPECT_EQ(form->Codes(), (std::vector<std::string>{"GC12AB", "GCZZZZ9", "GC7Q", "GC12AB"}));
  EXPECT_EQ(CleanGcCodes({"", " ", "gc-1", "GCABCDEFGHIJ", "gc1x"}), (std::vector<std::string>{"GC1X"}));
}

}  // namespace
}  // namespace hx
