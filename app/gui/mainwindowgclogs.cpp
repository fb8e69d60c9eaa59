// The Geocaching API's log and bookmark actions of the main window: logs of the selected caches, the user's
// own logs, bookmark lists loaded, imported and added to.

#include <QAction>
#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/mainwindow.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "model/worklist.h"
#include "services/gclive/gclivebookmark.h"
#include "services/gclive/gclivelogs.h"
#include "services/gclive/gcliverest.h"
#include "services/gui/bookmarkform.h"
#include "services/gui/getlogform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace hx {

namespace {

// Walks the selected lines in list order with progress (position, number of selected lines) and calls fn
// for each cache line whose code begins "GC" (with case); waypoint lines and lines without data are
// skipped. The user's cancel ends the walk; what was handled stays.
void forSelectedGc(TWorkList& list, const std::function<void(TListNode*, const std::string&)>& fn) {
  IBusy& busy = Busy();
  const int total = list.SelectedCount();
  int pos = 0;
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n)) {
    if (!list.NodeIsSelected(n))
      continue;
    busy.BusyProgress(++pos, total);
    if (busy.TestBusy())
      break;
    if (n->rec.iswaypoint || n->rec.dummy)
      continue;
    const std::string code = n->rec.id.str();
    if (code.rfind("GC", 0) == 0)
      fn(n, code);
  }
}

std::vector<std::string> selectedGcCodes(TWorkList& list) {
  std::vector<std::string> codes;
  forSelectedGc(list, [&codes](TListNode*, const std::string& code) { codes.push_back(code); });
  return codes;
}

}  // namespace

void TMainForm::ZUZDownFinds(bool update) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Getting your Finds"));
  busy.BusyValue("");
  {
    BusyScope scope;
    GCliveClearWantStop();
    if (ConfigRec().gcliveuser.empty())
      ZUZUpdateUserType();
    InfoForm().Clear();
    const std::string user = ConfigRec().gcliveuser;
    if (update)
      ZUZUpdateUserLogs(InfoForm(), user);
    else
      ZUZGetUserLogs(InfoForm(), user);
    ImportInfoEnd(&listImport_);
    UpdateStatus();
  }
}

void TMainForm::connectGcLogActions() {
  auto* getLog = new TGetLogForm(this);
  CreateBookmarkForm(this);
  // The two point actions follow the selection (UpdateListActions), the others an open database.
  runAction(action(QStringLiteral("ZUZDownLogAction")), [this, getLog] {
    if (list_->SelectedCount() == 0)
      return;
    // An unattended run never waits for the dialog and takes it as cancelled.
    if (NotShownUnattended(getLog->windowTitle().toStdString()))
      return;
    if (getLog->exec() != QDialog::Accepted)
      return;
    const int numlogs = getLog->NumLogs();
    const bool stop = getLog->StopOnFound(), refine = getLog->Refine();
    IBusy& busy = Busy();
    busy.BusyCaption(_("Geocaching API - Getting logs"));
    busy.BusyKind(_("Preparing..."));
    busy.BusyValue("");
    BusyScope scope;
    GCliveClearWantStop();
    InfoForm().Clear();
    forSelectedGc(*list_, [this, numlogs, stop, refine](TListNode* node, const std::string& code) {
      ZUZGetLogs(InfoForm(), code, numlogs, stop, refine);
      list_->UpdateGeoNode(node);
    });
    ImportInfoEnd(&listImport_);
    UpdateStatus();
  });

  runAction(action(QStringLiteral("ZUZAddBookAction")), [this] {
    if (list_->SelectedCount() == 0)
      return;
    IBusy& busy = Busy();
    busy.BusyCaption(_("Geocaching API - Adding to Bookmark"));
    busy.BusyKind(_("Preparing..."));
    BusyScope scope;
    const std::string list = ZUZSelectBookmark();
    if (list.empty())
      return;
    GCliveClearWantStop();
    std::vector<std::string> codes = selectedGcCodes(*list_);
    // A cancel ends the walk only: the codes collected up to it are still sent.
    busy.BusyClear();
    busy.BusyCaption(_("Geocaching API - Adding to Bookmark"));
    ZUZAddToBookmark(codes, list);
  });

  runAction(action(QStringLiteral("ZUZDownFoundsAction")), [this] { ZUZDownFinds(false); });
  runAction(action(QStringLiteral("ZUZUpdateFoundsAction")), [this] { ZUZDownFinds(true); });

  // Import Bookmark on a chosen list: its missing caches are created and downloaded, in one savepoint.
  auto importBookmark = [this](const std::string& list) {
    InfoForm().Clear();
    IBusy& busy = Busy();
    busy.BusyCaption(_("Importing..."));
    busy.BusyKind("");
    busy.BusyValue("");
    try {
      BusyScope scope;
      GCliveClearWantStop();
      // Released (never rolled back) also when the import ends by an exception: what arrived stays.
      TReleaseGuard savepoint(GeoDB(), "bookimport");
      ZUZImportBookmark(InfoForm(), list);
      UpdateStatus();
      savepoint.release();
    } catch (...) {
      ImportInfoEnd(&listImport_);
      throw;
    }
    ImportInfoEnd(&listImport_);
  };

  runAction(action(QStringLiteral("ZUZLoadBookAction")), [this, importBookmark] {
    const std::string list = ZUZSelectBookmark();
    if (list.empty())
      return;
    GCliveClearWantStop();
    const TBookmarkLoad got = ZUZLoadBookmark(InfoForm(), list);
    UpdateStatus();
    // Caches the database lacks get no line: a list loaded before its import would stay empty without a word.
    if (got.loaded < got.listed &&
        MyConfirmMessage(Format(_("%d of the %d caches of the bookmark list are in the database."),
                                {static_cast<int>(got.loaded), static_cast<int>(got.listed)}) +
                         "\r\n" + _("Import the bookmark list to add the others?")) == mrYes) {
      importBookmark(list);
      GCliveClearWantStop();
      ZUZLoadBookmark(InfoForm(), list);
      UpdateStatus();
    }
  });

  runAction(action(QStringLiteral("ZUZImportBookAction")), [importBookmark] {
    const std::string list = ZUZSelectBookmark();
    if (!list.empty())
      importBookmark(list);
  });
}

}  // namespace hx
