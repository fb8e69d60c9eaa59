// The main window's Geocaching API actions on the selection and the online search, against the fake of the
// service (requests recorded).

#include "app/gui/mainwindowgclive.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/gui/list/worklistmodel.h"
#include "app/gui/plugins.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/worklist.h"
#include "services/gclive/gcliverest.h"
#include "services/gclive/gclivestore.h"
#include "services/gui/cachesearchform.h"
#include "services/gui/gclivemodeframe.h"
#include "services/gui/getlistingform.h"
#include "services/gui/infoform.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"
#include "tests/services/gclive/fakegclive.h"
#include "tests/support/desktopdoubles.h"
#include "tests/support/loopback.h"

namespace hx {
namespace {

// Runs fn once a modal dialog of type T shows; polls, never waits for a user.
template <class T>
void whenShown(std::function<void(T*)> fn) {
  // On the heap and owned by the application, because this function returns before the dialog
  // opens.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Shared, so that the count lasts from tick to tick. 500 tries at 10 ms give up after about five
  // seconds, and fn is then not called.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, tries] {
    auto* w = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (!w && ++*tries < 500)
      return;
    // Stopped before fn runs, since fn may arm another wait or run an event loop in which this
    // timer would fire again.
    timer->stop();
    // Deleted later and not at once, because this code runs inside the timer's own signal.
    timer->deleteLater();
    if (w)
      fn(w);
  });
  timer->start();
}

// The result window after an import: closed unseen.
void closeResultWindow() {
  whenShown<TInfoForm>([](TInfoForm* f) { f->reject(); });
}

// Puts the main window on a database of four caches with a signed-in account, and points the
// service's addresses at the fake. The tests trigger actions and then read which requests the fake
// recorded.
class MainGcliveTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // LocalDataDir() gives access to a setting of the whole process; the old value is kept here
    // and put back in TearDown.
    savedLocal_ = LocalDataDir();
    LocalDataDir() = (env.root() / "local").string();
    std::filesystem::create_directories(LocalDataDir());
    fake.writeBootIni(ProgDir());
    cfg.proxyena = 0;
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    // The same level as the membershipLevelId of 3 in the fake's profile answer.
    cfg.gcliveusertype = 3;
    GCliveSaveIni(cfg);
    // Two kinds of answer: the profile with 100 calls left of each sort, and for any other path
    // one small record for each code asked for. A request without codes, such as a search, gets an
    // empty array.
    fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/users/me") {
        res.set_content(R"({"username":"me","membershipLevelId":3,"geocacheLimits":)"
                        R"({"liteCallsRemaining":100,"fullCallsRemaining":100}})",
                        "application/json");
        return;
      }
      nlohmann::json arr = nlohmann::json::array();
      std::string codes = req.get_param_value("referenceCodes");
      // Splits at the commas. For "GC5,GC6" the first round finds the comma at 3, takes "GC5" and
      // goes on at 4; the second finds none, takes "GC6" and leaves.
      for (size_t p = 0; !codes.empty() && p <= codes.size();) {
        size_t c = codes.find(',', p);
        const std::string code = codes.substr(p, c == std::string::npos ? std::string::npos : c - p);
        arr.push_back({{"referenceCode", code}, {"name", "N " + code}});
        if (c == std::string::npos)
          break;
        p = c + 1;
      }
      res.set_content(arr.dump(), "application/json");
    };
    ASSERT_TRUE(form->DBopen("gc"));
    test::GenerateCaches(*CacheDB, 3, 1);
    // A code in lower case is not the service's.
    CacheDB->ExecSQL(
        "INSERT INTO geocache (id, x, y, name, author, cachetype, cachesize, difficulty, terrain, dthidden) "
        "VALUES ('gc77', 50, 14, 'Lower', 'Owner', 'Traditional Cache', 'Regular', '2', '1.5', 40000)");
    // The list is filled only after all rows are in, so that it holds the extra cache too.
    form->action("FillList")->trigger();
    ASSERT_TRUE(errors().empty());
  }
  void TearDown() override {
    LocalDataDir() = savedLocal_;
    MainFormTest::TearDown();
  }
  // Every cache line selected, and the waypoint of the second cache.
  void selectAll() {
    // Selects five lines in all: the three generated caches, "gc77" and one waypoint.
    TWorkList& list = form->WorkList();
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n))
      if (!n->rec.iswaypoint)
        list.SetSelected(n, true);
    TListNode* cache = list.FindGeoID(test::GenCode(2));
    form->Tree1->expand(form->Tree1->listModel()->indexOf(cache));
    if (TListNode* wpt = list.FirstChild(cache))
      list.SetSelected(wpt, true);
    // The selection was changed on the list itself and not by clicks, so the actions are brought
    // up to date by hand.
    UpdateListActions(*form);
  }
  // Gives one entry per recorded request, so a comparison with a single entry also proves that the
  // codes went out together. The requests under prefix must carry the parameter; 15 is the length
  // of "referenceCodes=".
  std::vector<std::string> referenceCodes(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& r : fake.requestsTo(prefix)) {
      std::string v = r.path.substr(r.path.find("referenceCodes=") + 15);
      out.push_back(v.substr(0, v.find('&')));
    }
    return out;
  }
  std::string gcCodes() const { return test::GenCode(1) + "," + test::GenCode(2) + "," + test::GenCode(3); }

  test::ClearedProxyEnv proxyEnv;
  test::FakeGCLive fake;

 private:
  test::RecordingWait noWait_;
  std::string savedLocal_;
};

TEST_F(MainGcliveTest, UpdateGeocacheSendsTheSelectedGcCodesInTheChosenMode) {
  selectAll();
  ASSERT_EQ(form->WorkList().SelectedCount(), 5);
  QAction* update = form->action("ZUZUpdateListingAction");
  ASSERT_TRUE(update->isEnabled());
  bool searchOffered = true;
  // Armed before the trigger, which does not return until the dialog is closed.
  whenShown<TGetListingForm>([&](TGetListingForm* f) {
    searchOffered = f->GcLiveModeFrame1->RadioButton3->isEnabled();
    f->GcLiveModeFrame1->RadioButton1->click();
    // The result window opens only after this dialog is accepted, still within the same trigger,
    // so its closing has to be armed first.
    closeResultWindow();
    f->accept();
  });
  update->trigger();
  EXPECT_FALSE(searchOffered);
  // "gc77" is not sent (the test is case-sensitive), nor the waypoint line.
  EXPECT_EQ(referenceCodes("/v1/geocaches?"), std::vector<std::string>{gcCodes()});
  // The first mode button asks for full records, hence lite=false.
  EXPECT_NE(fake.requestsTo("/v1/geocaches?")[0].path.find("&lite=false&"), std::string::npos);
  EXPECT_FALSE(fake.requestsTo("/v1/users/me").empty());

  // Cancelled: nothing is asked.
  fake.clear();
  whenShown<TGetListingForm>([](TGetListingForm* f) { f->reject(); });
  update->trigger();
  EXPECT_TRUE(fake.requestsTo("/v1/geocaches").empty());
}

// Neither action is given a dialog handler. The same filter holds for both: five selected lines
// give three codes and three log pages.
TEST_F(MainGcliveTest, StatusUpdateAndLogPagesOfTheSelection) {
  selectAll();
  form->action("ZUZUpdateStatusAction")->trigger();
  EXPECT_EQ(referenceCodes("/v1/geocaches?"), std::vector<std::string>{gcCodes()});
  EXPECT_NE(fake.requestsTo("/v1/geocaches?")[0].path.find("fields=referenceCode,name,status"),
            std::string::npos);

  test::RecordingBrowser browser;
  // The recorder takes the addresses in place of a real browser.
  form->action("WebLogAction")->trigger();
  const std::vector<std::string>& opened = browser.opened;
  const std::string code = LowerCase(test::GenCode(1));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "https://www.geocaching.com/play/geocache/" + code + "/log");
  // Text that is not a plain upper-case code gives an empty address, so path characters never get
  // into a link.
  EXPECT_EQ(GcLogPageUrl("GC1/../x"), "");
  EXPECT_EQ(GcLogPageUrl("gc12"), "");

  // A cancel while the selection is walked keeps what was collected.
  test::RecordingBusy busy;
  busy.cancelAfter = 5;  // progress and the cancel test each ask; the fifth is the third line's
  const std::vector<std::string> codes = SelectedGcCodes(form->WorkList());
  EXPECT_EQ(codes, (std::vector<std::string>{test::GenCode(1), test::GenCode(2)}));
  const auto progress = busy.named("BusyProgress");
  ASSERT_FALSE(progress.empty());
  // The total is the five selected lines, not the three codes that come out of them.
  EXPECT_EQ(progress.front(), "BusyProgress(1,5)");
}

TEST_F(MainGcliveTest, DownloadGeocacheByCodesOrBySearch) {
  TWorkList& list = form->WorkList();
  TListNode* focused = list.FindGeoID(test::GenCode(2));
  list.SetFocused(focused);
  // A cache's name is the user's text: the dialog shows it as typed, never as markup.
  const QString name = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  focused->rec.name = ss(name);
  double cx = 0;
  QString shownTip;
  int nameWidth = 0;
  whenShown<TCacheSearchForm>([&](TCacheSearchForm* f) {
    cx = f->cx;
    const QString tip = f->CoordName->toolTip();
    // A tooltip may hold escaped markup; it is turned back into the text a user would read, so
    // either form must equal the name as typed.
    shownTip = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    nameWidth = f->CoordName->sizeHint().width();
    // Measured against the literal text: a label that took the tags as markup would hide them and
    // ask for less room.
    EXPECT_GE(nameWidth, QFontMetrics(f->CoordName->font()).horizontalAdvance(name));
    EXPECT_EQ(f->CoordName->text(), name);
    f->RadioGroup1->button(1)->click();
    // Covers the clean-up: lower case is raised, the blank line and the line that is no code are
    // dropped, and spaces are trimmed, which leaves GC5 and GC6.
    f->Memo4->setPlainText(QStringLiteral("gc5\n\nnot a code\n GC6 "));
    closeResultWindow();
    f->accept();
  });
  form->action("ZUZDownCacheAction")->trigger();
  // The search starts from the coordinates of the focused cache.
  EXPECT_EQ(cx, double(focused->rec.x));
  EXPECT_EQ(shownTip, name);
  EXPECT_GT(nameWidth, 0);
  EXPECT_EQ(referenceCodes("/v1/geocaches?"), std::vector<std::string>{"GC5,GC6"});

  fake.clear();
  QString keptCodes;
  whenShown<TCacheSearchForm>([&](TCacheSearchForm* f) {
    // Read before anything is changed, to see what the first showing left behind.
    keptCodes = f->Memo4->toPlainText();
    f->RadioGroup1->button(0)->click();
    f->RadioButton3->click();  // any location
    closeResultWindow();
    f->accept();
  });
  form->action("ZUZDownCacheAction")->trigger();
  // The code list was cleaned in place: the next showing offers what was sent.
  EXPECT_EQ(keptCodes, QStringLiteral("GC5\nGC6"));
  const auto searches = fake.requestsTo("/v1/geocaches/search");
  ASSERT_EQ(searches.size(), 1u);
  // "loc%3A" is the encoded "loc:", the location term, which a search for any location must leave
  // out.
  EXPECT_EQ(searches[0].path.find("loc%3A"), std::string::npos);
  EXPECT_NE(searches[0].path.find("&lite=true&"), std::string::npos);
}

}  // namespace
}  // namespace hx
