/*
 * Defines what callers reach through Service<I>() while ServiceSlot<I>::current is null. The
 * fallbacks come in three manners: quiet ones that do nothing or give a neutral answer, console
 * ones that print to standard error, and ones that throw ServiceMissing where a made-up result
 * would mislead the caller. The slot is read on each Service<I>() call, so a registration takes
 * effect from the next call, while a reference kept from earlier still points at the fallback. The
 * fallback classes add no fields, so one shared instance of each is enough.
 */
#include "core/base/services.h"

#include <cstdio>

#include "core/base/busy.h"
#include "core/base/clipboard.h"
#include "core/base/downloadservices.h"
#include "core/base/importservices.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/base/scriptdecrypt.h"
#include "core/base/scriptservices.h"
#include "core/base/startsteps.h"
#include "core/base/startupscript.h"
#include "core/util/i18n.h"

#ifndef HX_VERSION_TEXT
// Used only when the build does not define the macro itself; GetFileVer returns this text.
#define HX_VERSION_TEXT "0.1.0.0"
#endif

namespace hx {
namespace {

// Until the script host registers its decryption, content passes through unchanged.
class IdentityScriptDecrypt : public IScriptDecrypt {
 public:
  std::string ScriptDecrypt(const std::string& bytes) override { return bytes; }
};

// Lets long-running code report progress without checking whether a display exists. The calls that
// return a bool answer false, so TestBusy never says busy, even between StartBusy and StopBusy.
class NoBusy : public IBusy {
 public:
  void StartBusy() override {}
  void StopBusy() override {}
  bool TestBusy() override { return false; }
  void BusyCaption(const std::string&) override {}
  void BusyKind(const std::string&) override {}
  void BusyKindLazy(const std::string&) override {}
  void BusyValue(const std::string&) override {}
  void BusyValue2(const std::string&) override {}
  void BusyProgress(int, int) override {}
  void BusyClear() override {}
  void BusyRepaint() override {}
  bool BusyHeartbeat() override { return false; }
  bool SocketStatus(SocketReason, const std::string&, int64_t) override { return false; }
  void SocketStatusClear() override {}
  void ProgressStatus(int, int64_t, int64_t) override {}
};

// Console programs and early start-up: say it on standard error, answer the cautious choice.
class ConsoleMessages : public IMessages {
 public:
  int MyShowMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s\n", text.c_str());
    return mrOk;
  }
  void MyErrorMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s\n", text.c_str());
  }
  // The "(No)" in the output records the answer given, since nobody is asked.
  int MyConfirmMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s (No)\n", text.c_str());
    return mrNo;
  }
  int MessBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // The low four bits hold the button set; icon and default-button bits lie above them and must
    // be masked off. With the Win32 values, a yes/no box with a question icon is 0x24, and 0x24 &
    // 0xF is 4, MB_YESNO, which answers mrNo. Sets not listed, such as OK/Cancel, answer mrCancel.
    switch (flags & 0xF) {
      case MB_OK:
        return mrOk;
      case MB_YESNO:
        return mrNo;
      case MB_ABORTRETRYIGNORE:
        return mrAbort;
      default:
        return mrCancel;
    }
  }
  void ShowLongMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  }
  // Only the title is printed; the HTML body is dropped, as markup would be hard to read on a
  // console.
  void ShowHTMLMessage(const std::string& title, const std::string&) override {
    std::fprintf(stderr, "%s\n", title.c_str());
  }
  void ShowHTMLMessageSize(const std::string& title, const std::string& html, int, int) override {
    ShowHTMLMessage(title, html);
  }
  // False reads as a cancelled dialog. The output argument is left as the caller set it, so it
  // must not be taken for a chosen file.
  bool SaveDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFilesDlg(const std::string&, const std::string&, const std::string&,
                    std::vector<std::string>&) override {
    return false;
  }
  std::string AdvSelectDirectory(const std::string&, const std::string&) override { return {}; }
};

// Keeps lower layers usable without a window: node lookups find nothing, updates are dropped and
// both filters answer true for every cache and waypoint. Callers must handle the null nodes.
class NoMainWindow : public IMainWindow {
 public:
  ListNode memNodeById(const std::string&) override { return nullptr; }
  ListNode FindGeoID(const std::string&) override { return nullptr; }
  ListNode FindWptNode(const std::string&, int64_t) override { return nullptr; }
  bool NodeIsDummy(ListNode) override { return false; }
  bool NodeIsSelected(ListNode) override { return false; }
  void DeleteNode(ListNode) override {}
  void AddorFocusJustGeo(TGeo&) override {}
  void AddorFocusJustWpt(TWpt&) override {}
  bool filtercache(TGeo&) override { return true; }
  bool filterwaypoint(TWpt&) override { return true; }
  void ShowListing(TGeo&) override {}
  void saveini() override {}
  void UpdateRefCombo() override {}
  void SetRefLine(const std::string&) override {}
  void SetRefPoint(const std::string&, const std::string&, const std::string&) override {}
  // Returns false without writing the two coordinates, so the caller's values stay as they were.
  bool CoordDialog(const std::string&, const std::string&, int, double&, double&) override { return false; }
  void SetDbBackupResult(int) override {}
  // Runs the function at once on the calling thread, because there is no window thread to hand it
  // to. It must not be a no-op, or the caller's work would be lost; an exception from fn reaches
  // the caller directly.
  void Synchronize(const std::function<void()>& fn) override { fn(); }
};

// The [[noreturn]] lets overrides that return int, bool or std::string end with this call and need
// no dummy return value.
[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(what);
}

// Mixes both manners: import, login and request calls throw, while settings, version and the Anal
// calls work quietly, so start-up and shutdown can pass through them without the import layer.
class MissingImportServices : public IImportServices {
 public:
  void ImportFile(const std::string&) override { missing("ImportFile"); }
  void ImportDir(const std::string&) override { missing("ImportDir"); }
  void BatchGPXImport(const std::string&) override { missing("BatchGPXImport"); }
  void ImportInfoEnd() override { missing("ImportInfoEnd"); }
  void MarkFile(const std::string&, bool) override { missing("MarkFile"); }
  void PqDownSave(const TPqDownConfig&) override { missing("PqDownSave"); }
  // Without the API client there is no token store: the settings keep their defaults, and saving the
  // settings file must not fail for it.
  void GCliveLoadIni() override {}
  void GCliveSaveIni() override {}
  bool GcLiveLogin() override { missing("GcLiveLogin"); }
  int GCliveRest(const std::string&, const std::string&, const std::string&, std::string&,
                 const std::string&) override {
    missing("GCliveRest");
  }
  std::string GetFileVer() override { return HX_VERSION_TEXT; }
  void AnalAppStart() override {}
  void AnalAppStop() override {}
  void AnalEvent(const std::string&, const std::string&) override {}
};

class MissingDownloadServices : public IDownloadServices {
 public:
  void DoDownPQimport() override { missing("DoDownPQimport"); }
};

class MissingListingServices : public IListingServices {
 public:
  void GenHtmlListing(std::vector<std::string>&, TGeo&) override { missing("GenHtmlListing"); }
  void ConvertHXfile(std::vector<std::string>&, const std::string&) override { missing("ConvertHXfile"); }
  std::string UTF8HTMLDecode(const std::string&) override { missing("UTF8HTMLDecode"); }
  void GenOffline() override { missing("GenOffline"); }
  void DbImgClearID(const std::string&) override { missing("DbImgClearID"); }
  std::string ImageExifRemove(const std::string&) override { missing("ImageExifRemove"); }
  void GetMapFiles(std::vector<std::string>&) override { missing("GetMapFiles"); }
  void SetMapFiles(const std::vector<std::string>&) override { missing("SetMapFiles"); }
  void EditMapFile(const std::string&) override { missing("EditMapFile"); }
  void MapFileDel(const std::string&) override { missing("MapFileDel"); }
  void GenLFDef(const std::string&) override { missing("GenLFDef"); }
};

// RunPostImportPlugins and NewGeoScript are not overridden: the first does nothing, the second
// throws from the interface.
class MissingScriptServices : public IScriptServices {
 public:
  int CompileTest() override { missing("CompileTest"); }
  void PluginList(const std::string&, std::vector<std::string>&) override { missing("PluginList"); }
  void InstallGUIFile(const std::string&) override { missing("InstallGUIFile"); }
  void InstallGUIURL(const std::string&) override { missing("InstallGUIURL"); }
  void InstallGUIPolygon(const std::vector<std::string>&) override { missing("InstallGUIPolygon"); }
  void PurgeMainPluginCache() override { missing("PurgeMainPluginCache"); }
};

}  // namespace

// A function-local static is built on the first call, with thread-safe initialisation, so a
// service can be used even while other globals are still being constructed. The same pattern
// serves each specialization below.
template <>
IScriptDecrypt& DefaultService<IScriptDecrypt>() {
  static IdentityScriptDecrypt instance;
  return instance;
}

template <>
IBusy& DefaultService<IBusy>() {
  static NoBusy instance;
  return instance;
}

template <>
IMessages& DefaultService<IMessages>() {
  static ConsoleMessages instance;
  return instance;
}

template <>
IMainWindow& DefaultService<IMainWindow>() {
  static NoMainWindow instance;
  return instance;
}

template <>
IImportServices& DefaultService<IImportServices>() {
  static MissingImportServices instance;
  return instance;
}

template <>
IListingServices& DefaultService<IListingServices>() {
  static MissingListingServices instance;
  return instance;
}

template <>
IDownloadServices& DefaultService<IDownloadServices>() {
  static MissingDownloadServices instance;
  return instance;
}

template <>
IScriptServices& DefaultService<IScriptServices>() {
  static MissingScriptServices instance;
  return instance;
}

template <>
IStartupScript& DefaultService<IStartupScript>() {
  // Without the script host the start-up script cannot run: say so and let the program go on.
  class NoScriptHost : public IStartupScript {
   public:
    // False means the script does not ask the program to end, so start-up continues.
    // LastStartupFailed is not overridden and goes on answering false after this message.
    bool StartupRun(const std::string& fileName) override {
      MyErrorMessage(_("The start-up script cannot run yet: ") + fileName);
      return false;
    }
  };
  static NoScriptHost instance;
  return instance;
}

// The modules of the after-start steps: nothing to do until they are built in.
template <>
IClipboardMonitor& DefaultService<IClipboardMonitor>() {
  // The interface class itself serves as the default, since its methods have empty bodies. Making
  // one of them pure virtual would stop this line from compiling, and a default class would then
  // be needed.
  static IClipboardMonitor instance;
  return instance;
}

template <>
IClipboard& DefaultService<IClipboard>() {
  // Throws rather than acting as an empty clipboard: a silent WriteText would lose the text, and
  // an empty ReadText could not be told from a clipboard that holds none.
  class NoClipboard : public IClipboard {
   public:
    std::string ReadText() override { throw ServiceMissing("ClipboardReadText"); }
    void WriteText(const std::string&) override { throw ServiceMissing("ClipboardWriteText"); }
    bool HasText() override { throw ServiceMissing("ClipboardHasText"); }
  };
  static NoClipboard instance;
  return instance;
}

template <>
IInstanceMessages& DefaultService<IInstanceMessages>() {
  static IInstanceMessages instance;
  return instance;
}

template <>
IMainPlugins& DefaultService<IMainPlugins>() {
  static IMainPlugins instance;
  return instance;
}

template <>
ILocalServer& DefaultService<ILocalServer>() {
  static ILocalServer instance;
  return instance;
}

template <>
IVersionCheck& DefaultService<IVersionCheck>() {
  // StopVersionCheck has an empty body here, so closing the window without a registered check
  // waits for nothing.
  static IVersionCheck instance;
  return instance;
}

}  // namespace hx
