// The main window's start-up and shut-down sequence: the data folder's checks and upgrades, the settings and
// the window's place, the first database, the after-start steps, and the close and destroy steps.

#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/gui/busyservice.h"
#include "app/gui/filter/filterdlg.h"
#include "app/gui/mainwindow.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/base/startsteps.h"
#include "core/base/startupscript.h"
#include "core/db/dbbackup.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/registry.h"
#include "core/env/startup.h"
#include "core/env/userio.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "presentation/gui/sysimages.h"
#include "presentation/maps/mapdef.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// The database a start opens when no other is named, and in place of one that fails.
constexpr const char* kDefaultDbName = "harlix";

}  // namespace

void TMainForm::LoadSettings() {
  formState_ = TMainFormState{};
  formState_.bands = DefaultBands();
  try {
    loadini(ConfigRec(), formState_);
  } catch (const ServiceMissing& e) {
    // The API token store comes with the online services; the settings themselves are read by then.
    std::fprintf(stderr, "Harlix: %s\n", e.what());
  }
  action(QStringLiteral("ClipboardMonitorAction"))->setChecked(ConfigRec().clipboardmonitor);
  restorePlace();
  if (formState_.state == 2)
    setWindowState(Qt::WindowMaximized);
  for (const TBandState& b : formState_.bands) {
    if (QToolBar* bar = band(b.id)) {
      bandToggle(b.id)->setChecked(b.visible);
      bar->setVisible(b.visible);
    }
  }
}

void TMainForm::restorePlace() {
  QSize size(formState_.width, formState_.height);
  // Never saved (the design size): open at a size that shows the tool bars whole, within the screen.
  const TMainFormState design;
  if (size == QSize(design.width, design.height)) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QSize room = screen->availableGeometry().size();
      size = QSize(std::max(size.width(), std::min(room.width() * 4 / 5, std::max(1200, sizeHint().width()))),
                   std::max(size.height(), std::min(room.height() * 4 / 5, 760)))
                 .boundedTo(room);
    }
  }
  resize(size);
  if (formState_.applyLeft || formState_.applyTop)
    move(formState_.applyLeft ? formState_.left : x(), formState_.applyTop ? formState_.top : y());
  // On the screen nearest to the saved place; a window saved on a screen that is gone comes back whole.
  PlaceOnScreen(this);
}

TMainFormState TMainForm::currentFormState() const {
  TMainFormState s = formState_;
  if (s.bands.empty())
    s.bands = DefaultBands();
  // The size is the client's (what resize() restores), the place the frame's (what move() restores): saving
  // the client's place would move the window by its frame at every start.
  const QRect g = normalGeometry();
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  s.width = g.width();
  s.height = g.height();
  s.left = g.x() - frameOffset.x();
  s.top = g.y() - frameOffset.y();
  s.state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
  // A database that failed to open is not offered again at the next start.
  s.lastDB = CacheDB ? CurrentDBName() : lastOpenedDb_.empty() ? std::string(kDefaultDbName) : lastOpenedDb_;
  for (TBandState& b : s.bands)
    if (QToolBar* bar = band(b.id))
      b.visible = !bar->isHidden();
  return s;
}

void TMainForm::saveini() {
  try {
    if (!::hx::saveini(ConfigRec(), currentFormState()))
      MyErrorMessage(ss(trArg("Cannot write the settings file: %s", qs(DataDir() + "/harlix.ini"))));
  } catch (const ServiceMissing& e) {
    std::fprintf(stderr, "Harlix: settings not saved: %s\n", e.what());
  }
}

bool TMainForm::DatadirWriteable() {
  // Named per process: two instances starting together on one folder must not delete each other's probe.
  const fs::path probe = fs::path(DataDir()) / ("writetest-" + std::to_string(::getpid()) + ".txt");
  try {
    std::error_code ec;
    fs::remove(probe, ec);
    StringToFile("Test write permissions od datadir...", probe.string());
    const bool ok = fs::exists(probe, ec);
    fs::remove(probe, ec);
    return ok;
  } catch (...) {
    return false;
  }
}

int TMainForm::GetDatadirLevel() {
  TMemIniFile ini((fs::path(DataDir()) / "level.ini").string());
  return ini.ReadInteger("main", "datadirlevel", 0);
}

void TMainForm::SetDatadirlevel(int level) {
  const fs::path file = fs::path(DataDir()) / "level.ini";
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    text = FileToString(file.string());
  } else {
    // The Czech line is kept in the single-byte code page the file has always had (1250).
    text =
        ";Do not delete or modify this file!\r\n;Nema\x9e"
        "te a nem\xec\xf2te tento soubor!\r\n[main]\r\n";
  }
  // Edited as text: the comment lines at its top must stay, which an INI rewrite would drop.
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  const std::string entry = "datadirlevel=" + std::to_string(level);
  auto lower = [](std::string v) {
    for (char& c : v)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  bool inMain = false, done = false;
  size_t mainAt = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string t = lower(ss(qs(lines[i]).trimmed()));
    if (!t.empty() && t.front() == '[') {
      inMain = t == "[main]";
      if (inMain)
        mainAt = i;
    } else if (inMain && t.rfind("datadirlevel", 0) == 0 &&
               ss(qs(t.substr(12)).trimmed()).rfind('=', 0) == 0) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (mainAt == std::string::npos) {
      lines.push_back("[main]");
      mainAt = lines.size() - 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(mainAt) + 1, entry);
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  StringToFile(out, file.string());
}

void TMainForm::UpgradeAppData() {
  using Step = void (*)();
  const Step steps[] = {UpgradeAppData0, UpgradeAppData1, UpgradeAppData2, UpgradeAppData3,
                        UpgradeAppData4, UpgradeAppData5, UpgradeAppData6};
  const int level = GetDatadirLevel();
  try {
    for (int i = std::max(level, 0); i < 7; ++i) {
      steps[i]();
      SetDatadirlevel(i + 1);
    }
  } catch (const EFileError& e) {
    // A level that is not recorded runs its step again next time; the steps after it wait for that.
    MyErrorMessage(e.what());
  }
}

void TMainForm::LoadAppList() {
  TMemIniFile ini((fs::path(DataDir()) / "harlix.ini").string());
  std::vector<std::string> lines;
  ini.ReadSectionValues("RunApp", lines);
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string cmd = ss(qs(line.substr(eq + 1)).trimmed());
    if (cmd.empty())
      continue;
    if (const int64_t h = ShellStart(cmd); h != 0)
      AppList_.push_back(h);
  }
}

void TMainForm::ScriptOnStart() {
  std::string file = CmdLine("s");
  if (file.empty())
    return;
  file = fs::absolute(NativePath(file)).string();
  if (!fs::exists(file))
    return;
  bool terminate = false;
  {
    BusyScope scope;
    try {
      terminate = Service<IStartupScript>().StartupRun(file);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }
  if (terminate)
    Terminate(0);
  else if (Service<IStartupScript>().LastStartupFailed() && UnattendedRun())
    Terminate(kExitStartupScriptFailed);  // no one would ever read the console or close the window
}

StartResult TMainForm::FormCreate(int& exitCode) {
  exitCode = 0;
  // A data path given with a trailing separator works like the same path without it.
  while (DataDir().size() > 1 && (DataDir().back() == '/' || DataDir().back() == '\\'))
    DataDir().pop_back();
  busy_->BusyKind(_("Upgrading data directory..."));
  if (!DatadirWriteable()) {
    MyErrorMessage(_("Datadir not writeable!"));
    exitCode = 3;
    return StartResult::Exit;
  }
  UpgradeAppData();
  // The sizes the user gave the dialogs, kept between runs.
  DialogSizeFile() = qs((fs::path(DataDir()) / "dialogsizes.ini").string());
  if (!processExists(QCoreApplication::applicationFilePath().toStdString())) {
    busy_->BusyKind(_("Deleting temporary files..."));
    RecreateDir((fs::path(DataDir()) / "temp").string());
    RecreateDir((fs::path(DataDir()) / "script_download").string());
  } else {
    // Another instance may be using their contents; a new data folder still needs the folders themselves.
    std::error_code ec;
    fs::create_directories(fs::path(DataDir()) / "temp", ec);
    fs::create_directories(fs::path(DataDir()) / "script_download", ec);
  }
  const fs::path distdata = fs::path(ProgDir()) / "distdata";
  if (fs::is_directory(distdata)) {
    busy_->BusyKind(_("Preparing data directory..."));
    if (const auto failed = MirrorFiles(distdata.string(), DataDir()); !failed.empty())
      MyErrorMessage(ss(trArg("Cannot write the file %s", qs(failed.front()))));
  }
  // The listing pages' own pictures (offline\sysimg), brought up to date with the program's.
  if (const auto failed = InstallSysImages(ProgDir(), fs::path(DataDir()) / "offline" / "sysimg");
      !failed.empty())
    MyErrorMessage(ss(trArg("Cannot write the file %s", qs(failed.front()))));
  LoadSettings();
  // A new data folder gets the map profiles shipped with the program, so listings and map pages have maps.
  if (const auto failed = InstallDefaultMapDefs(ProgDir(), ConfigRec()); !failed.empty())
    MyErrorMessage(ss(trArg("Cannot write the file %s", qs(failed.front()))));
  busy_->BusyKind("");
  ImportServices().AnalAppStart();

  // Install mode: a package file as the first argument.
  CmdInstallFile_.clear();
  const auto& args = CmdLineArgs();
  if (!args.empty()) {
    const std::string& p = args.front();
    const std::string ext = ss(QFileInfo(qs(p)).suffix().toUpper());
    if (ext == "HIP" && fs::is_regular_file(p)) {
      CmdInstallFile_ = fs::absolute(p).string();
      return StartResult::InstallMode;
    }
  }

  std::string name = ConfigRec().lastdbmode == 1 && !ConfigRec().lastdbname.empty() ? ConfigRec().lastdbname
                                                                                    : kDefaultDbName;
  if (const std::string b = CmdLine("b"); !b.empty())
    name = b;
  try {
    // The database of the last run may have gone bad since: the default one opens in its place.
    if (!DBopen(name) && name != kDefaultDbName) {
      MyShowMessage(
          ss(trArg("The database %s cannot be opened; the default database is opened instead.", qs(name))));
      DBopen(kDefaultDbName);
    }
  } catch (const EDatabaseTooNew&) {
    exitCode = kExitDatabaseTooNew;
    return StartResult::Exit;
  }
  StatusBar1->panel(6)->setText(qs(DataDir()));
  busy_->setOrigCaption(QStringLiteral("Harlix"));
  PageControl1->setCurrentWidget(TabList);
  UpdateRefCombo();
  if (!ConfigRec().home.empty())
    SetRefLine(ConfigRec().home.front());
  StatusBar1->setPanelWidth(1, 0);
  StatusBar1->setPanelWidth(2, 0);
  LoadAppList();
  QMetaObject::invokeMethod(
      this, [this] { AfterStart(); }, Qt::QueuedConnection);
  return StartResult::Run;
}

void TMainForm::AfterStart() {
  busy_->BusyClear();
  ShowOfflineState();
  Service<IClipboardMonitor>().HookClipboard();
  repaint();
  Service<IMainPlugins>().LoadPlugins();
  UpdateDBList();
  UpdateColList();
  LoadFilterList(ComboBox2);
  SyncFilterName();
  // The data folder's place needs no warning here: there is no program-files folder whose writes the system
  // redirects. The browser component's probes answer what the store says (a current engine by default).
  if (GetIEVersion() <= 10 && !GetEnabledTLS())
    MyErrorMessage(
        _("Outdated version of Internet Explorer detected!\r\n\r\nPlease, upgrade your system to version at "
          "least 11.\r\nOtherwise some Harlix functions cannot work properly,\r\nlike Geocaching API or "
          "integrated maps."));
  ScriptOnStart();
  if (destroyed_ || closing_)
    return;
  // The after-start action runs only when its module is there (its action enabled).
  const char* after = ConfigRec().afterstart == 1   ? "FillList"
                      : ConfigRec().afterstart == 2 ? "DownPQimport"
                                                    : "";
  if (*after)
    if (QAction* a = action(QString::fromLatin1(after)); a && a->isEnabled())
      a->trigger();
  UpdateCountPanel();
  UpdateStatus();
  busy_->LeaveIfIdle();
  // Only now may the local server answer: plugins, filters and the database are ready.
  Service<ILocalServer>().ResumeListeners();
  if (ConfigRec().runwizard)
    if (QAction* a = action(QStringLiteral("WizardAction")); a && a->isEnabled())
      a->trigger();
  if (ConfigRec().Autoupdate)
    Service<IVersionCheck>().StartVersionCheck();
  idle_->start();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (busy_->isBusy()) {
    // Long work runs inside a pumped message: closing now would pull the window from under it. The close
    // follows as soon as the work ends (or is cancelled).
    if (!closePending_) {
      closePending_ = true;
      connect(
          busy_, &TBusyService::busyChanged, this,
          [this](bool b) {
            if (!b && closePending_) {
              closePending_ = false;
              QTimer::singleShot(0, this, [this] { close(); });
            }
          },
          Qt::SingleShotConnection);
    }
    event->ignore();
    return;
  }
  if (!closing_) {
    FormCloseQuery();
    FormClose();
    closing_ = true;
  }
  event->accept();
  ErrorForm->close();
  QCoreApplication::quit();
}

bool TMainForm::FormCloseQuery() {
  if (CacheDB && CacheDB->InTransaction()) {
    MyShowMessage(_("Sakra, neuzavrena transakce! Ulozim..."));
    try {
      CacheDB->Commit("");
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }
  return true;
}

void TMainForm::FormClose() {
  saveini();
}

void TMainForm::Terminate(int exitCode) {
  closing_ = true;  // the close steps do not run: harlix.ini stays as it was
  // The loop still hands out what is ready before it ends, the window's first paint among it when a start-up
  // script ran before that: a window that goes now is not painted (some 20 ms of a short script's run).
  setUpdatesEnabled(false);
  QCoreApplication::exit(exitCode);
}

void TMainForm::FormDestroy() {
  if (destroyed_)
    return;
  destroyed_ = true;
  if (idle_)
    idle_->stop();
  Service<IVersionCheck>().StopVersionCheck();  // its answers go to this window
  for (int64_t h : AppList_)
    ShellStop(h);
  AppList_.clear();
  // Every thread ends with the program: the backup thread is stopped and joined before its database closes.
  DBBackupStop();
  CacheDBFree();
  ImportServices().AnalAppStop();
}

}  // namespace hx
