// The main window's list interaction: the column editor, the column set's header drag, the tag editor and
// tag tool, drops onto the list, expanding, collapsing and printing the list, the empty-list notice and the
// status-bar hints.

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/gui/busyservice.h"
#include "app/gui/columns/viewform.h"
#include "app/gui/list/listinteraction.h"
#include "app/gui/list/listnotice.h"
#include "app/gui/list/listprint.h"
#include "app/gui/list/statushints.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "app/gui/tags/tagform.h"
#include "app/gui/tags/tagtoolform.h"
#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/geo/geo.h"
#include "gui/guiutil.h"
#include "model/attachdrop.h"

namespace hx {

void TMainForm::installListInteraction() {
  // Actions of this part that the action table does not list.
  auto add = [this](const char* name, const char* caption, const char* menuName) {
    auto* a = new QAction(tr_(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    menu(QString::fromLatin1(menuName))->addAction(a);
    actions_.push_back(a);
    return a;
  };
  QAction* tagsEdit = add("TagsEdit", "Edit Tags", "PointsMenu");
  QAction* expandAll = add("ExpandAll", "Expand All", "ListMenu");
  QAction* colapseAll = add("ColapseAll", "Colapse All", "ListMenu");
  for (QAction* a : {tagsEdit, expandAll, colapseAll, action(QStringLiteral("TagToolAction")),
                     action(QStringLiteral("ColumnEditorAction")), action(QStringLiteral("Print"))})
    a->setEnabled(false);
  runAction(tagsEdit, [this] { TagsEditExecute(); });
  runAction(action(QStringLiteral("TagToolAction")), [this] {
    TTagToolForm form(this);
    if (NotShownUnattended(ss(form.windowTitle())))
      return;
    form.exec();
    RebuildColumns();  // tag columns show what the tool changed
  });
  runAction(action(QStringLiteral("ColumnEditorAction")), [this] { ColumnEditorActionExecute(); });
  runAction(expandAll, [this] {
    list_->MakeKeptLines();
    Tree1->expandAll();
  });
  runAction(colapseAll, [this] { Tree1->collapseAll(); });
  runAction(action(QStringLiteral("Print")), [this] {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (NotShownUnattended(ss(dialog.windowTitle())) || dialog.exec() != QDialog::Accepted)
      return;
    if (!PrintList(printer, *Tree1))
      MyErrorMessage(_("The list could not be printed."));
  });

  auto* interaction = new TListInteraction(Tree1);
  connect(interaction, &TListInteraction::headerDoubleClicked, this, [this] {
    if (QAction* a = action(QStringLiteral("ColumnEditorAction")); a->isEnabled())
      a->trigger();
  });
  connect(interaction, &TListInteraction::columnMoved, this, [this](int from, int to) {
    if (busy_->isBusy() || !MoveColumn(from, to))
      return;
    try {
      RefreshHeaders();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
  connect(interaction, &TListInteraction::textDropped, this,
          [this](const QString& text) { Q_EMIT dropText(text); });
  connect(interaction, &TListInteraction::filesDropped, this,
          [this](TListNode* target, const QStringList& files) {
            if (!busy_->isBusy())
              DropFiles(target, files);
          });
}

void TMainForm::updateListInteractionActions(bool databaseOpen) {
  for (const char* name :
       {"TagsEdit", "TagToolAction", "ColumnEditorAction", "ExpandAll", "ColapseAll", "Print"})
    action(QString::fromLatin1(name))->setEnabled(databaseOpen);
}

bool TMainForm::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= ColDef.Count() || to >= ColDef.Count() || from == to)
    return false;
  // The moved column goes as a copy (its script compiled anew) to its new place.
  auto copy = std::make_unique<TColRec>();
  copy->Assign(*ColDef.Items(from));
  ColDef.Delete(from);
  ColDef.Insert(to, std::move(copy));
  return true;
}

void TMainForm::ColumnEditorActionExecute() {
  if (!ViewForm)
    ViewForm = new TViewForm(this);
  // The editor starts from the widths the user gave the list.
  for (int i = 0; i < ColDef.Count(); ++i)
    ColDef.Items(i)->setWidth(Tree1->header()->sectionSize(i));
  ViewForm->FillVisScripts();
  ViewForm->ColConf.AssignList(ColDef);
  if (NotShownUnattended(ss(ViewForm->windowTitle())) || ViewForm->exec() != QDialog::Accepted)
    return;
  ColDef.AssignList(ViewForm->ColConf);
  UpdateColList();
  RebuildColumns();
  saveini();
  if (!ColDef.Filename().empty() && !ColDef.SaveToFile(ColDef.Filename()))
    MyErrorMessage(ss(trArg("Cannot write the file %s", qs(ColDef.Filename()))));
  Tree1->viewport()->update();
}

void TMainForm::TagsEditExecute() {
  TTagForm form(*list_, this);
  if (list_->SelectedCount() >= 2) {
    form.ShowMulti();
    RebuildColumns();  // tag columns of many lines may have changed
    return;
  }
  TListNode* node = list_->FocusedNode();
  if (!node)
    return;
  std::string code;
  {
    TNodeGeo geo(*list_, node);
    geo->TagInvalid();
    struct Drop {
      TGeo& g;
      ~Drop() { g.TagInvalid(); }
    } drop{*geo};
    form.ShowSingle(*geo);
    code = geo->ID();
  }
  if (!code.empty())
    list_->UpdateGeoID(code);
}

void TMainForm::DropFiles(TListNode* target, const QStringList& files) {
  TListNode* cache = list_->GetCacheNode(target);
  if (!cache)
    return;
  const std::string code = cache->rec.id;
  std::vector<std::string> paths;
  for (const QString& f : files)
    paths.push_back(ss(f));
  try {
    CopyDroppedFiles(code, paths, [](const std::string& existing) {
      return MyConfirmMessage(ss(trArg("The file %s exists already. Replace it?", qs(existing)))) == mrYes;
    });
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  // Its attachment flags follow what arrived, also after a failure part-way.
  list_->UpdateGeoID(code);
}

void TMainForm::UpdateSuperhint() {
  if (!busy_ || !Notice || busy_->isBusy())
    return;
  if (!CacheDB) {
    Notice->Suspend();
    return;
  }
  if (dbCaches_ < 0 || dbCountStamp_ != CacheDB->TotalChanges()) {
    dbCountStamp_ = CacheDB->TotalChanges();
    // The count reads every page of the smallest index once. At open those pages would only stay in memory;
    // after an edit the cache holds the pages being worked on, which a small cache would drop every time.
    std::optional<TScanCacheScope> scan;
    if (dbCaches_ < 0)
      scan.emplace(*CacheDB);
    dbCaches_ = CacheDB->GetTableValue("SELECT count(*) FROM geocache");
  }
  Notice->UpdateSuperhint(dbCaches_, list_->RootCount());
}

void TMainForm::UpdateStatusHints() {
  if (!ErrorForm)
    return;
  TStatusHintState state;
  state.criticalScriptError = ErrorForm->CriticalError();
  state.backupResult = DbBackupResult_;
  state.dataFolder = StatusBar1->panel(6)->text();
  state.webVersion = qs(HXWebVer);
  for (int i = 0; i < TStatusBar::kPanels; ++i)
    StatusBar1->panel(i)->setToolTip(StatusPanelHint(i, state));
}

}  // namespace hx
