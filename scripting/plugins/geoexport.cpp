#include "scripting/plugins/geoexport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "model/worklist.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptlookup.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// The export's work file: created (replacing one of that name), written piece by piece, closed. A failed
// write or close is an EFileError naming the file.
class TWorkFile {
 public:
  // An empty name: a new file of a unique name in the system's temporary folder, created exclusively.
  explicit TWorkFile(const std::string& name) {
    if (name.empty()) {
      std::error_code ec;
      std::string pattern = (fs::temp_directory_path(ec) / "hxeXXXXXX").string();
      const int fd = ::mkstemp(pattern.data());
      if (fd < 0)
        fail(pattern);
      file_ = ::fdopen(fd, "wb");
      if (!file_) {
        ::close(fd);
        fail(pattern);
      }
      name_ = pattern;
    } else {
      name_ = name;
      file_ = std::fopen(name.c_str(), "wb");
      if (!file_)
        fail(name);
    }
  }
  ~TWorkFile() {
    if (file_)
      std::fclose(file_);
  }
  TWorkFile(const TWorkFile&) = delete;
  TWorkFile& operator=(const TWorkFile&) = delete;
  const std::string& name() const { return name_; }
  void write(const std::string& text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      fail(name_);
  }
  // Drops a file whose writing failed: it ends somewhere in the middle.
  void discard() {
    if (file_)
      std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    fs::remove(name_, ec);
  }
  void close() {
    if (!file_)
      return;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc != 0)
      fail(name_);
  }

 private:
  [[noreturn]] static void fail(const std::string& name) {
    throw EFileError(Format(_("Cannot write the file %s: %s"), {name, std::string(std::strerror(errno))}));
  }
  std::FILE* file_ = nullptr;
  std::string name_;
};

// The work file of a named target: the target with the extension ".~tmp".
std::string workNameFor(const std::string& target) {
  fs::path p(target);
  p.replace_extension(".~tmp");
  return p.string();
}

}  // namespace

TExportRec ScriptInfo(const std::string& scriptFile, std::int64_t whandle) {
  TExportRec rec;
  TGeoScript script;
  script.whandle = whandle;
  try {
    if (!script.Compile(scriptFile))
      return rec;
    script.PrepareRun();
    rec.ext = script.RunFunction("ExportExtension");
    rec.desc = script.RunFunction("ExportDescription");
    rec.hint = script.RunFunction("ExportHint");
  } catch (const std::exception&) {
    // A damaged or failing script is left out of the chooser (its error was shown).
    return TExportRec{};
  }
  return rec;
}

std::vector<TExportChoice> ExportChoices(std::int64_t whandle) {
  fs::create_directories(DataDir());
  std::vector<std::string> files;
  PluginList("hxe.pas", files);
  // "*.hxe.pas" would miss "xyzhxe.pas"; every file ending in "hxe.pas" is an export script.
  std::vector<std::string> more;
  PluginList("pas", more);
  for (const std::string& f : more)
    if (f.size() >= 7 && LowerCase(f.substr(f.size() - 7)) == "hxe.pas" &&
        std::find(files.begin(), files.end(), f) == files.end())
      files.push_back(f);
  const std::string prefix = DataDir() + "/script/";
  std::vector<TExportChoice> out;
  for (const std::string& f : files) {
    TExportChoice c;
    c.info = ScriptInfo(f, whandle);
    if (c.info.desc.empty())
      continue;
    c.exporter = f;
    for (size_t at; (at = c.exporter.find(prefix)) != std::string::npos;)
      c.exporter.erase(at, prefix.size());
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const TExportChoice& a, const TExportChoice& b) {
    return UpperCase(a.info.ext) < UpperCase(b.info.ext);
  });
  return out;
}

void ScriptExport(const std::string& scriptFile, const std::string& target, TWorkList& list,
                  std::string& result, const std::string& parent, std::int64_t whandle) {
  result.clear();
  ImportServices().AnalEvent("export", fs::path(scriptFile).filename().string());
  Busy().BusyCaption(_("Exporting list..."));
  Busy().BusyKind(_("Compiling export script..."));
  Busy().BusyValue("");
  BusyScope busy;

  TGeoScript script;
  script.whandle = whandle;
  script.scriptParent = parent;
  if (!script.Compile(scriptFile)) {
    if (script.MsgCount() > 0)
      MyShowMessage(scriptFile + "\r" + script.MsgString(0));
    return;
  }
  script.PrepareRun();
  Busy().BusyKind(script.RunFunction("ExportDescription"));
  script.RunProcedure("ExportStart");
  if (script.ScriptAbortFlag)
    return;

  // From here on ExportStop runs however the export ends.
  std::unique_ptr<TWorkFile> work;
  std::string name;
  bool fileFailed = false;
  bool finished = false;
  const auto finish = [&] {
    if (!work || finished)
      return;
    finished = true;
    // A write that failed leaves no partial file: the old target stays, the cut-off work file goes.
    if (fileFailed) {
      work->discard();
      return;
    }
    try {
      work->close();
    } catch (const EFileError&) {
      fileFailed = true;
      work->discard();
      throw;
    }
    if (!name.empty()) {
      // The export takes the place of a file the user named with that file's permissions (a file kept for
      // the owner alone stays so).
      std::error_code ec;
      const fs::file_status old = fs::status(name, ec);
      if (fs::is_regular_file(old))
        fs::permissions(work->name(), old.permissions() & fs::perms::all, fs::perm_options::replace, ec);
      if (std::rename(work->name().c_str(), name.c_str()) != 0) {
        MyErrorMessage(Format(_("The export could not replace the file %s; the exported data is in %s"),
                              {name, work->name()}));
        return;
      }
      result = script.RunFunctionString("ExportAfter", name);
    } else {
      result = script.RunFunctionString("ExportAfter", work->name());
      std::error_code ec;
      fs::remove(work->name(), ec);
    }
  };
  try {
    name = script.RunFunctionStringEx("ExportBefore", target);
    if (!script.ScriptAbortFlag) {
      work = std::make_unique<TWorkFile>(name.empty() ? std::string() : workNameFor(name));
      const auto write = [&](const std::string& text) {
        try {
          work->write(text);
        } catch (const EFileError&) {
          fileFailed = true;
          throw;
        }
      };
      const std::string header = script.RunFunction("ExportHeader");
      if (!script.ScriptAbortFlag) {
        write(header);
        const int total = list.RootCount();
        int done = 0;
        bool ended = false;
        TListUpdate bracket(list);
        for (TListNode* node = list.GetFirstMade(); node && !ended; node = list.GetNextMade(node)) {
          if (node->Deleted() || node->rec.iswaypoint)
            continue;
          if (done % 10 == 1) {
            Busy().BusyProgress(done + 1, total);
            if (Busy().TestBusy()) {
              ended = true;  // the partial output is kept, without the footer
              break;
            }
          }
          TNodeGeo geo(list, node);
          if (geo->Key() != 0) {
            script.geo = &*geo;
            std::string text;
            try {
              script.RegisterVariables();
              text = script.RunFunction("ExportPoint");
            } catch (...) {
              script.geo = nullptr;
              throw;
            }
            script.geo = nullptr;
            if (script.ScriptAbortFlag)
              ended = true;
            else
              write(text);
          }
          ++done;
        }
        if (!ended) {
          const std::string footer = script.RunFunction("ExportFooter");
          if (!script.ScriptAbortFlag)
            write(footer);
        }
      }
      finish();
    }
  } catch (...) {
    try {
      finish();
    } catch (...) {
      // The first error is the one reported.
    }
    script.RunProcedure("ExportStop");
    throw;
  }
  script.RunProcedure("ExportStop");
}

}  // namespace hx
