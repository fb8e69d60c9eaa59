// The main window's "Download data and Import": the profiles run, the import follows, the result window
// shows.

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/gui/busyservice.h"
#include "app/gui/smallforms.h"
#include "core/db/geodb.h"
#include "services/download/downloadservices.h"
#include "services/download/pqdownconfig.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"

namespace hx::test {
namespace {

using MainDownloadTest = MainFormTest;

TEST_F(MainDownloadTest, DownloadDataAndImportShowsTheResultWindowWithTheFetchedCaches) {
  ClearedProxyEnv noProxy;
  TDownloadRegistration downloads;
  TImportRegistration importServices(&form->ListImport());
  LoopbackHttpServer web;
  web.server().Get("/pq.gpx", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"pq.gpx\"");
    res.set_content(
        "<?xml version=\"1.0\"?><gpx><wpt lat=\"50\" lon=\"14\"><name>GC9AAA</name>"
        "<urlname>Fetched</urlname></wpt></gpx>",
        "application/gpx+xml");
  });
  web.start();
  TPqDownConfig p;
  p.name = "Web";
  p.pop3type = 3;
  p.pop3server = web.url("/pq.gpx");
  PqDownSave(p);
  ASSERT_TRUE(form->DBopen("harlix"));
  QAction* action = form->action(QStringLiteral("DownPQimport"));
  ASSERT_TRUE(action->isEnabled());
  int added = -1;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (auto* result = qobject_cast<TInfoForm*>(QApplication::activeModalWidget())) {
      poll.stop();
      added = InfoForm().gccountadd;
      result->OkButton->click();
    }
  });
  poll.start();
  action->trigger();
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache WHERE id='GC9AAA'"), 1);
  EXPECT_TRUE(std::filesystem::exists(dataFile("pq/archive/Web_pq.gpx")));
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

}  // namespace
}  // namespace hx::test
