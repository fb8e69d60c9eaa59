/*
 * Watches the application clipboard and turns its text into link requests for the handler given at
 * construction. A change notification leads to ClipboardChanged, which reads the text, has Parse
 * extract the requests and calls the handler when there are some. HookClipboard must run before
 * changes arrive.
 */
#include "app/gui/instance/clipboardmonitor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "gui/guiutil.h"

namespace hx {

TClipboardMonitor::TClipboardMonitor(std::function<void(const std::vector<TLinkRequest>&)> handler,
                                     QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void TClipboardMonitor::HookClipboard() {
  // Cleared even when already hooked, so a flag left over from before cannot swallow the next
  // change.
  IgnoreClip = false;
  if (hooked_)
    return;
  // A second connection would deliver every change twice.
  hooked_ = true;
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
}

void TClipboardMonitor::UnHookClipboard() {
  if (!hooked_)
    return;
  hooked_ = false;
  // The connected lambda cannot be named here, so the null slot drops whatever this object has
  // connected to the signal.
  disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, nullptr);
}

std::vector<TLinkRequest> TClipboardMonitor::Parse(const std::string& text) {
  return ParseLinkText(text, ConfigRec().clipboardmonitor, [](const std::string& guid) {
    // Looks up a cache's id by GUID; an empty string means no database or no match.
    if (!CacheDB)
      return std::string();
    TSQLiteDatabase& db = GeoDB();
    db.AddParamText(":guid", guid);
    auto tab = db.GetTable("SELECT id FROM geocache WHERE guid=:guid LIMIT 1");
    return tab->Eof() ? std::string() : tab->FieldAsString(0);
  });
}

void TClipboardMonitor::ClipboardChanged() {
  // The flag covers one notification and is used up by it.
  if (IgnoreClip) {
    IgnoreClip = false;
    return;
  }
  const bool debug = ConfigRec().debug;
  std::string text;
  try {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (debug && data)
      for (const QString& f : data->formats())
        DebugLog("Format=" + ss(f));
    if (data && data->hasText()) {
      if (debug)
        DebugLog("cf_unicodetext found!");
      text = ss(data->text());
    }
    if (debug)
      DebugLog("content=" + text);
  } catch (const std::exception& e) {
    // The clipboard (or the log) could not be read: this change is lost, the next one is read again.
    std::fprintf(stderr, "Harlix: clipboard not read: %s\n", e.what());
    return;
  }
  try {
    const std::vector<TLinkRequest> requests = Parse(text);
    if (!requests.empty() && handler_)
      handler_(requests);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

}  // namespace hx
