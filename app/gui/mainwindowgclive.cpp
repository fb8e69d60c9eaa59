// The main window's Geocaching API actions: the online search, listing and status updates of the selected
// caches, their log pages and the login.

#include "app/gui/mainwindowgclive.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "app/gui/mainwindow.h"
#include "app/gui/qtmessages.h"
#include "core/base/browser.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/env/startup.h"
#include "core/util/codes.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/worklist.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliverest.h"
#include "services/gui/cachesearchform.h"
#include "services/gui/gclivemodeframe.h"
#include "services/gui/getlistingform.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace hx {
namespace {

// A dialog of these actions; an unattended run never waits for one and takes it as cancelled.
bool confirmed(QDialog& dialog) {
  if (NotShownUnattended(dialog.windowTitle().toStdString()))
    return false;
  return dialog.exec() == QDialog::Accepted;
}

void preparing(const char* caption) {
  Busy().BusyCaption(_(caption));
  Busy().BusyKind(_("Preparing..."));
  Busy().BusyValue("");
}

}  // namespace

std::vector<std::string> SelectedGcCodes(TWorkList& list) {
  std::vector<std::string> codes;
  const int total = list.SelectedCount();
  int position = 0;
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n)) {
    if (!list.NodeIsSelected(n))
      continue;
    Busy().BusyProgress(++position, total);
    if (Busy().TestBusy())
      break;
    if (n->rec.iswaypoint || n->rec.dummy)
      continue;
    const std::string code = n->rec.id;
    if (code.compare(0, 2, "GC") == 0)
      codes.push_back(code);
  }
  return codes;
}

std::string GcLogPageUrl(const std::string& code) {
  // Only a real code goes into the address.
  if (!IsvalidGC(code))
    return {};
  std::string root = BootSetting("gclive", "WebUrl", "https://www.geocaching.com");
  while (!root.empty() && root.back() == '/')
    root.pop_back();
  return root + "/play/geocache/" + LowerCase(code) + "/log";
}

void TMainForm::connectGcliveActions() {
  // Made once, so that the dialogs keep the user's last entries.
  auto* search = new TCacheSearchForm(this);
  auto* listing = new TGetListingForm(this);

  runAction(action(QStringLiteral("ZUZDownCacheAction")), [this, search] {
    if (const TListNode* f = list_->FocusedNode()) {
      search->cx = double(f->rec.x);
      search->cy = double(f->rec.y);
      search->CoordName->setText(qs(std::string(f->rec.name)));
    } else {
      search->cx = double(list_->refx);
      search->cy = double(list_->refy);
      search->CoordName->clear();
    }
    // The name is the user's text; a hint that looks like markup would be shown as markup.
    const QString name = search->CoordName->text();
    search->CoordName->setToolTip(
        Qt::mightBeRichText(name) ? Qt::convertFromPlainText(name, Qt::WhiteSpaceNoWrap) : name);
    Busy().BusyCaption(_("Geocaching API - Updating listing"));
    Busy().BusyValue("");
    BusyScope scope;
    ImportServices().GCliveLoadIni();
    ZUZUpdateUserType();
    InfoForm().Clear();
    search->GcLiveModeFrame1->SearchEnabled(true);
    if (confirmed(*search)) {
      if (search->CodeMode()) {
        std::vector<std::string> codes = search->Codes();
        // The list keeps what is sent, as the user sees it the next time.
        QStringList kept;
        for (const std::string& code : codes)
          kept << qs(code);
        search->Memo4->setPlainText(kept.join(QLatin1Char('\n')));
        ZUZUpdateListing2(InfoForm(), codes, search->GcLiveModeFrame1->Mode);
      } else {
        ZUZGetListing(InfoForm(), search->SearchRecord());
      }
      ImportInfoEnd(&listImport_);
    }
    UpdateCountPanel();
  });

  runAction(action(QStringLiteral("ZUZUpdateListingAction")), [this, listing] {
    if (list_->SelectedCount() == 0)
      return;
    preparing("Geocaching API - Updating listing");
    BusyScope scope;
    ImportServices().GCliveLoadIni();
    ZUZUpdateUserType();
    InfoForm().Clear();
    std::vector<std::string> codes = SelectedGcCodes(*list_);
    if (!codes.empty()) {
      ImportServices().GCliveLoadIni();
      // Updating caches already known: a search alone would bring nothing.
      listing->GcLiveModeFrame1->SearchEnabled(false);
      if (confirmed(*listing)) {
        ZUZUpdateListing2(InfoForm(), codes, listing->GcLiveModeFrame1->Mode);
        ImportInfoEnd(&listImport_);
      }
    }
    UpdateCountPanel();
  });

  runAction(action(QStringLiteral("ZUZUpdateStatusAction")), [this] {
    if (list_->SelectedCount() == 0)
      return;
    preparing("Geocaching API - Updating status");
    BusyScope scope;
    std::vector<std::string> codes = SelectedGcCodes(*list_);
    ZUZUpdateStatus(codes);
  });

  runAction(action(QStringLiteral("WebLogAction")), [this] {
    for (TListNode* n = list_->GetFirstMade(); n; n = list_->GetNextMade(n)) {
      if (!list_->NodeIsSelected(n) || n->rec.iswaypoint)
        continue;
      const std::string url = GcLogPageUrl(n->rec.id);
      if (url.empty())
        continue;
      Service<IBrowser>().BrowseURL(url);
    }
  });

  QAction* login = action(QStringLiteral("ZUZLoginAction"));
  login->setEnabled(true);
  runAction(login, [] {
    if (NotShownUnattended(_("Login")))
      return;
    // A login of its own: without the stored refresh token the login window is shown.
    ConfigRec().gcliverefresh.clear();
    ImportServices().GcLiveLogin();
  });
}

}  // namespace hx
