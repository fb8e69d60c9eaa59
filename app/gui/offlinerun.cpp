/*
 * Runs an offline export of the work list: a settings dialog, one pass over the list that
 * generates pages and queues their pictures, a wait for those pictures, and finally the index
 * pages and an optional help project. An empty folder string means that nothing is mirrored, and
 * such a run ends after the wait. The picture handlers are queued to the thread that runs
 * GenOffline, so they are called only while it processes events. The two AllJobs flags tell the
 * waiting loop when fetching has ended.
 */
#include "app/gui/offlinerun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <filesystem>
#include <mutex>

#include "app/gui/busypage.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "gui/guiutil.h"
#include "model/worklist.h"
#include "presentation/imagecache.h"
#include "presentation/imagefuncs.h"
#include "presentation/offline.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// A mirror asks for thousands of pictures: one that does not come in this time is left out, so that a
// server out of reach (or no network at all) cannot hold the run for hours.
constexpr int kPictureDeadlineMs = 8000;

// The run's picture fetching: the manager, its two events and the state the waiting loop reads.
class TimageCatcher {
 public:
  // The function handed to the manager posts its calls to the context's thread, where widgets may
  // be touched. The handlers below capture this, so the object must stay where it was built.
  TimageCatcher(QObject* context, TBusyPage* net, bool save)
      : im(std::make_unique<TImageManager>([context](std::function<void()> fn) {
          QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        })),
        net_(net) {
    im->OnImageProgress = [this](TImageManager&, int fin, int max) { ImgProgress(fin, max); };
    // A picture without data counts as left out even when nothing is mirrored; one with data is
    // written only if save is set.
    im->OnImageFinish = [this, save](TImageManager&, TImageJob& job) {
      if (!job.IJData || job.IJData->empty())
        ++leftOut;
      else if (save)
        ImgFinish(job);
    };
    im->Map1 = 1;
    im->Map2 = 3;
    im->MaxWorkers = 6;
    im->PictureDeadlineMs = kPictureDeadlineMs;
    im->SkipFailedHosts = true;
  }

  void ImgProgress(int finished, int queued) {
    if (net_) {
      net_->Label6->setText(tr_("Downloading images:") + QLatin1Char(' ') + QString::number(finished) +
                            QLatin1Char('/') + QString::number(queued));
      // A maximum of 0 is Qt's bar without a known end, so the first real count has to switch that
      // state off.
      if (net_->ProgressBar2->maximum() == 0)
        SetMarquee(net_->ProgressBar2, false);
      net_->ProgressBar2->setMaximum(queued);
      net_->ProgressBar2->setValue(finished);
      net_->ProgressBar2->show();
    }
    // Equal counts alone prove nothing while pages are still queueing: 3 of 3 may become 3 of 10
    // with the next listing. Only after AllJobsStarted is set do they end the wait.
    if (AllJobsStarted && finished == queued)
      AllJobsFinished = true;
  }

  void ImgFinish(TImageJob& job) {
    if (job.IJtag.empty() || !job.IJData)
      return;
    std::error_code ec;
    // The error code keeps a failure here from throwing; the save below then decides whether the
    // picture counts as failed.
    fs::create_directories(fs::path(job.IJtag).parent_path(), ec);
    std::lock_guard<std::mutex> lock(ImageLock());
    if (!SaveImage(*job.IJData, job.IJtag, ConfigRec().imgresize))
      ++failedSaves;
  }

  std::unique_ptr<TImageManager> im;
  // GenOffline sets the first flag once it will queue nothing more; ImgProgress sets the second,
  // which the waiting loop polls.
  bool AllJobsStarted = false, AllJobsFinished = false;
  int failedSaves = 0;
  // Pictures that did not come: failed, out of time, or of a server that had failed before.
  int leftOut = 0;

 private:
  TBusyPage* net_;
};

// Switching on also clears the text and count of an earlier run, since the real numbers come only
// with the first progress event.
void showNet(TBusyPage* net, bool on) {
  if (!net)
    return;
  if (on) {
    net->Label6->clear();
    SetMarquee(net->ProgressBar2, true);
  }
  net->GroupBox1->setVisible(on);
  net->Label6->setVisible(on);
  net->ProgressBar2->setVisible(on);
}

}  // namespace

void GenOffline(TWorkList& list, TBusyPage* net, QWidget* parent) {
  {
    TConfigRec& c = ConfigRec();
    TOfflineForm form({c.offlinemode, c.offlinemirror, c.offlinecompile, c.offlinehhw, c.offlineerase},
                      parent);
    // Leaving here keeps the stored settings as they were; they are overwritten only after the
    // dialog was accepted.
    if (NotShownUnattended(ss(form.windowTitle())) || form.exec() != QDialog::Accepted)
      return;
    const TOfflineSettings s = form.settings();
    c.offlinemode = s.mode;
    c.offlinemirror = s.mirror;
    c.offlinecompile = s.compile;
    c.offlinehhw = s.hhw;
    c.offlineerase = s.erase;
  }
  const TConfigRec& cfg = ConfigRec();
  // Mirror mode with no folder set also gives an empty string and so runs like the mode without a
  // mirror.
  std::string folder = cfg.offlinemode == 1 ? cfg.offlinemirror : std::string();
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
    folder += '/';
  // Declared before the catcher so that it outlives it: the manager's posting function holds its
  // address. Qt drops calls still queued to it when it is destroyed.
  QObject context;
  TimageCatcher catcher(&context, net, !folder.empty());
  TOfflineIndex index;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Creating offline content"));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  try {
    // Erasing has to come before the first page or picture is written, or it would take the new
    // files too.
    if (cfg.offlineerase && !folder.empty()) {
      busy.BusyValue(_("Erasing mirror folder..."));
      EraseMirror(fs::path(NativePath(folder)));
    }
    showNet(net, true);
    const TOfflineQueue queue = [&catcher](const std::string& code, const std::string& url,
                                           const std::string& target) {
      catcher.im->AddJob(code, nullptr, url, url, target);
    };
    const int total = list.RootCount();
    int done = 0;
    for (TListNode* n = list.GetFirstMade(); n; n = list.NextSibling(n)) {
      if (!n->rec.iswaypoint && !n->rec.dummy) {
        TNodeGeo geo(list, n);
        if (TGeo* g = geo.operator->()) {
          if (!folder.empty())
            index.Add(*g);
          GenGeoOffDir(*g, queue, folder);
        }
      }
      // Skipped waypoints and dummies count as done too, because the total is taken from the list
      // and not from the listings exported.
      busy.BusyProgress(++done, total);
      // Stopping here commits the listings indexed so far but neither waits for pictures nor
      // writes any index page.
      if (busy.TestBusy()) {
        catcher.AllJobsStarted = true;
        index.Commit();
        showNet(net, false);
        return;
      }
    }
    // Must be set before the wait, because ImgProgress does not report the end without it.
    catcher.AllJobsStarted = true;
    index.Commit();
    busy.BusyKind(_("Waiting for the images..."));
    QElapsedTimer second;
    second.start();
    while (!catcher.AllJobsFinished) {
      if (busy.TestBusy()) {
        showNet(net, false);
        return;
      }
      // Delivers the queued picture handlers; without it AllJobsFinished could not change and the
      // loop would not end by itself.
      QCoreApplication::processEvents();
      QThread::msleep(1);
      if (second.elapsed() >= 1000) {
        // The end is noticed only inside a progress event, and the last one may have come before
        // AllJobsStarted was set, so the manager is prompted about once a second.
        catcher.im->DoProgress();
        second.restart();
      }
    }
    showNet(net, false);
    // Shared by both ways a finished run can end, with and without a mirror.
    auto reportLeftOut = [&catcher] {
      if (catcher.leftOut > 0)
        MyShowMessage(Format(_("%d of %d pictures could not be fetched and were left out."),
                             {catcher.leftOut, catcher.im->CountMax()}));
    };
    busy.BusyKind(_("Building offline indexes"));
    if (folder.empty()) {
      reportLeftOut();
      return;
    }
    const fs::path root(NativePath(folder));
    const fs::path offline = fs::path(DataDir()) / "offline";
    CopyNewFiles(offline / "img", root / "img");
    CopyNewFiles(offline / "sysimg", root / "sysimg");
    std::vector<std::string> lines;
    GenMasterIndex(lines, index.db());
    SaveLines(lines, root / "index.htm");
    busy.BusyValue(_("By names..."));
    GenIndex(index.db(), "name", "Name Index", folder);
    busy.BusyValue(_("By authors..."));
    GenIndex(index.db(), "author", "Author Index", folder);
    busy.BusyValue(_("By ID..."));
    GenIndex(index.db(), "split", "ID Index", folder);
    busy.BusyValue(_("Finishing..."));
    if (catcher.failedSaves > 0)
      MyErrorMessage(Format(_("%d pictures could not be saved."), {catcher.failedSaves}));
    if (cfg.offlinemode == 1 && cfg.offlinecompile) {
      busy.BusyValue(_("Compiling..."));
      GenHHP(lines);
      SaveLines(lines, root / "harlix.hhp");
      const std::vector<std::string> cmd =
          HelpCompilerCommand(cfg.offlinehhw, (root / "harlix.hhp").string());
      // No shell: the project path is the compiler's one argument.
      QProcess compiler;
      compiler.setProgram(qs(cmd[0]));
      compiler.setArguments({qs(cmd[1])});
      compiler.setWorkingDirectory(qs(root.string()));
      compiler.setStandardOutputFile(QProcess::nullDevice());
      compiler.setStandardErrorFile(QProcess::nullDevice());
      // The compiler runs on by itself after this function returns, so only a failure to start it
      // is reported, not its result.
      if (!compiler.startDetached())
        MyErrorMessage(Format(_("The help compiler %s could not be started."), {cmd[0]}));
    }
    reportLeftOut();
  } catch (const std::exception& e) {
    showNet(net, false);
    MyErrorMessage(e.what());
  }
}

}  // namespace hx
