#pragma once

// The clipboard monitor: every change of the clipboard's text is read for cache links and package links
// (ParseLinkText); what it finds goes to the window's handler.

#include <QObject>
#include <functional>
#include <vector>

#include "core/base/startsteps.h"
#include "model/linktext.h"

namespace hx {

class TClipboardMonitor : public QObject, public IClipboardMonitor {
  Q_OBJECT
 public:
  explicit TClipboardMonitor(std::function<void(const std::vector<TLinkRequest>&)> handler,
                             QObject* parent = nullptr);

  // Joins the clipboard's change notifications (after start); the next notification is read.
  void HookClipboard() override;
  void UnHookClipboard();
  void ClipboardChanged();
  // Set around the program's own writes to the clipboard: the next notification is ignored.
  bool IgnoreClip = false;

  // The requests of a text; reads the setting clipboardmonitor and the open database's GUIDs.
  static std::vector<TLinkRequest> Parse(const std::string& text);

 private:
  std::function<void(const std::vector<TLinkRequest>&)> handler_;
  bool hooked_ = false;
};

}  // namespace hx
