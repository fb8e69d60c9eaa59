#include "app/gui/application.h"

#include <locale.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#ifdef HX_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "app/gui/cacheform.h"
#include "app/gui/filter/filtergui.h"
#include "app/gui/mainwindow.h"
#include "app/gui/plugins.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/browser.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/base/startsteps.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/env/userio.h"
#include "core/net/http.h"
#include "core/util/delphifmt.h"
#include "core/util/inifile.h"
#include "gui/guiutil.h"
#include "gui/styleicon.h"
#include "platform/fileopener.h"
#include "platform/quitsignals.h"
#include "presentation/gui/mapdefform.h"
#include "presentation/listingservices.h"
#include "presentation/maps/mapgen.h"
#include "presentation/maps/mapservices.h"
#include "presentation/server/guicall.h"
#include "presentation/server/localserver.h"
#include "presentation/server/mappage.h"
#include "presentation/server/worklisthost.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptconsole.h"
#include "services/download/downloadservices.h"
#include "services/gclive/gcliveservices.h"
#include "services/gui/gclivebmform.h"
#include "services/gui/gcliveerrorform.h"
#include "services/gui/gcliveform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace fs = std::filesystem;

namespace hx {

std::vector<std::string> AbsoluteCmdLinePaths(const std::vector<std::string>& args,
                                              const std::string& startDir) {
  std::vector<std::string> out;
  out.reserve(args.size());
  const auto absolute = [&startDir](const std::string& path) {
    const fs::path p(NativePath(path));
    return p.is_absolute() || startDir.empty() ? path : (fs::path(startDir) / p).lexically_normal().string();
  };
  for (const std::string& a : args) {
    const bool switchForm = !a.empty() && (a[0] == '-' || a[0] == '/');
    const bool pathSwitch = switchForm && a.size() > 3 && a[2] == '=' &&
                            std::string_view("cCdDrRsS").find(a[1]) != std::string_view::npos;
    if (pathSwitch)
      out.push_back(a.substr(0, 3) + absolute(a.substr(3)));
    else if (!a.empty() && !switchForm)
      out.push_back(absolute(a));
    else
      out.push_back(a);
  }
  return out;
}

void InitLang() {
  if (const std::string d = CmdLine("d"); !d.empty())
    DataDir() = fs::absolute(fs::path(NativePath(d))).lexically_normal().string();
  while (DataDir().size() > 1 && (DataDir().back() == '/' || DataDir().back() == '\\'))
    DataDir().pop_back();
  std::error_code ec;
  fs::create_directories(DataDir(), ec);
  fs::current_path(DataDir(), ec);
  const TMemIniFile ini((fs::path(DataDir()) / "harlix.ini").string());
  std::string lang = ini.ReadString("harlix", "lang", "");
  if (const std::string l = CmdLine("l"); !l.empty())
    lang = l;
  InitTranslations((fs::path(ProgDir()) / "locale").string(), lang);
}

std::jthread StartStartupThread(std::function<void()> fn) {
  return std::jthread([fn = std::move(fn)] {
    const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (classic)
      uselocale(classic);
    else
      std::fprintf(stderr, "Harlix: no \"C\" locale for a start-up thread\n");
    fn();
    if (classic) {
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(classic);
    }
  });
}

namespace {

std::jthread StartFontConfig() {
#ifdef HX_HAVE_FONTCONFIG
  return StartStartupThread([] {
    if (!FcInit())
      std::fprintf(stderr, "Harlix: the font configuration cannot be read\n");
  });
#else
  return {};
#endif
}

// Qt loads every image-format plugin (the SVG one with Qt's SVG module) on the first image read by name, the
// splash's picture: a thread of its own loads them meanwhile. Qt serializes the loading and hands the plugins
// to the main thread, so a reader meeting it half done waits for it.
std::jthread StartImagePlugins() {
  return StartStartupThread([] {
    QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/computer-32.png"));
    (void)reader.canRead();
  });
}

// The browser the settings name, else the desktop's.
class TDesktopBrowser : public IBrowser {
 public:
  bool BrowseURL(const std::string& url) override { return hx::BrowseURL(url); }
};

// Ends the modal loops that are open: the pop-up menu, then the modal windows, newest first.
void CloseModalWindows() {
  if (QWidget* popup = QApplication::activePopupWidget())
    popup->close();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

}  // namespace

void RunInstallMode(TMainForm& main) {
  try {
    ScriptServices().InstallGUIFile(main.CmdInstallFile());
  } catch (const ServiceMissing&) {
    MyErrorMessage(ss(trArg("Packages cannot be installed yet: %s", qs(main.CmdInstallFile()))));
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  // The other running instances take the new plugins.
  Service<IInstanceMessages>().ReloadPluginsBroadcast();
  main.Terminate(0);
}

int RunHarlix(int argc, char** argv, const std::function<void()>& scriptModulesReady) {
  // The system's font configuration is read once, on the first text measured, and costs a tenth of the
  // start: a thread of its own reads it meanwhile, joined before the first text (a reader meeting it half
  // read would read it again).
  std::jthread fontConfig = StartFontConfig();
  bool scriptModulesWaited = false;
  const auto awaitScriptModules = [&] {
    if (!std::exchange(scriptModulesWaited, true) && scriptModulesReady)
      scriptModulesReady();
  };
  // The web views' library, loaded on the first web view, needs shared contexts from the application object.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The application object takes the user's locale for every category; numbers in scripts, settings and files
  // are read and written with a point whatever the user's locale (their display goes through the format
  // settings), so the C library keeps reading them the C way.
  setlocale(LC_NUMERIC, "C");
  std::jthread imagePlugins = StartImagePlugins();
  app.setApplicationName(QStringLiteral("Harlix"));
  app.setWindowIcon(StyleIcon(app.style(), QStyle::SP_ComputerIcon));
  // The main window's close ends the run; the script error console and the balloons do not keep it alive.
  app.setQuitOnLastWindowClosed(false);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  std::error_code cwdError;
  SetCmdLineArgs(AbsoluteCmdLinePaths(args, fs::current_path(cwdError).string()));
  InitEnvironment(ExecutableDir());
  // An installation's own trusted CAs for TLS peers (empty: the system's store).
  SetHttpCAFile(BootSetting("net", "CAFile", ""));
  // The script host: compile test, script decryption for shapes and scripts, the scripts of the program.
  RegisterScriptHost();
  // The listing page, the image cache's clean-up and the Exif removal, for the records, scripts and windows.
  RegisterListingServices();
  RegisterMapServices();
  RegisterMapRender();
  RegisterMapDefDialog();
  // The downloads first: the file import's registration forwards the profile and online members to it.
  // A script's downloads and API calls count into the one result window's statistics, as the file import
  // does.
  TDownloadRegistration downloadServices(InfoForm());
  TImportRegistration importServices;
  TGCliveRegistration gcliveServices(InfoForm());
  // A downloaded update is started the desktop's way.
  TFileOpener fileOpener;
  ScopedService<IFileOpener> fileOpenerService(&fileOpener);
  TDesktopBrowser browser;
  ScopedService<IBrowser> browserService(&browser);

  // Boxes before the main window exists have no owner.
  TQtMessages early;
  ScopedService<IMessages> earlyBoxes(&early);

  if (!CmdLine("c").empty()) {
    awaitScriptModules();
    try {
      return ScriptServices().CompileTest();
    } catch (const ServiceMissing&) {
      std::fprintf(stderr, "Harlix: the script compiler is not available in this build\n");
      return 1;
    }
  }

  InitLang();
  // The local server: bound now (scripts read its port), answering once the main window has started.
  InstallMapPage();
  SetGuiPoster([&app](std::function<void()> fn) {
    QMetaObject::invokeMethod(&app, std::move(fn), Qt::QueuedConnection);
  });
  TLocalServer server;
  // Its certificate is read and its TLS set up while the splash and the window are built; the listeners stay
  // silent until the window has started, and the port is read once the thread is joined.
  std::exception_ptr serverFailure;
  std::jthread serverStart = StartStartupThread([&server, &serverFailure] {
    try {
      server.Start();
    } catch (...) {
      serverFailure = std::current_exception();
    }
  });
  const auto serverStarted = [&] {
    if (serverStart.joinable())
      serverStart.join();
    if (serverFailure)
      std::rethrow_exception(std::exchange(serverFailure, nullptr));
  };
  ScopedService<ILocalServer> serverStep(&server);
  if (fontConfig.joinable())
    fontConfig.join();  // the splash's texts are the first measured
  QPointer<TSplashForm> splash = new TSplashForm(qs(GetFileVer()));
  splash->show();
  splash->repaint();

  int exitCode = 0;
  awaitScriptModules();
  auto main = std::make_unique<TMainForm>();
  // Scripts' TGeoFilter.LoadFromGUI and SaveToGUI reach the window's filter dialog.
  TFilterGUIService filterGUI([m = main.get()]() -> TFilterDlg& { return *m->FilterDlg(); });
  // The API's login window and error dialog, before a start-up script may call the API.
  CreateGCliveForm(main.get());
  CreateGcliveErrorForm(main.get());
  CreateGcLiveBMForm(main.get());
  serverStarted();
  ScriptHostInfo().httpPort = server.port();
  // The import's list members (scripts' GeoImportEnd, marking by file) work on this window's list.
  importServices.setList(&main->ListImport());
  TWorkListHost serverHost(main->WorkList());
  SetServerHost(&serverHost);
  // No connection may reach the window once it goes.
  auto stopServer = [&server] {
    server.Shutdown();
    SetServerHost(nullptr);
    SetGuiPoster(nullptr);
  };
  main->setSplash(splash);
  // The window's plugins and exports; loaded after start, before the start-up script runs.
  auto plugins = std::make_unique<TMainPlugins>(*main);
  const StartResult result = main->FormCreate(exitCode);
  if (result == StartResult::Exit) {
    if (splash)
      splash->close();
    CloseCacheForms();  // a start-up script may have opened some
    importServices.setList(nullptr);
    stopServer();
    plugins.reset();
    main.reset();
    return exitCode;
  }
  std::unique_ptr<TQuitSignals> quitSignals;
  if (result == StartResult::InstallMode) {
    TMainForm* m = main.get();
    QTimer::singleShot(0, m, [m] { RunInstallMode(*m); });
  } else {
    if (splash)
      splash->close();
    main->setSplash(nullptr);
    main->show();
    // A logout or kill closes the window as the user would, so the close steps write the settings. The
    // window's close waits for the work under way, which may wait in a modal loop (a box, a script's modal
    // form): from then on no box waits and every modal window closes, until the program has ended.
    TMainForm* m = main.get();
    quitSignals = std::make_unique<TQuitSignals>([m, &app] {
      SetUnattendedQuitting();
      auto* closer = new QTimer(&app);
      QObject::connect(closer, &QTimer::timeout, &app, [] { CloseModalWindows(); });
      closer->start(100);
      CloseModalWindows();
      m->close();
    });
  }
  const int rc = app.exec();
  CloseCacheForms();
  importServices.setList(nullptr);  // before the list goes
  stopServer();
  plugins.reset();
  main.reset();  // destroy steps: RunApp programs, backup thread joined, database closed
  CurrentDBName().clear();
  return rc;
}

}  // namespace hx
