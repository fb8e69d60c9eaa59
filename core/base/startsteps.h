#pragma once

#include "core/base/services.h"

namespace hx {

// The after-start steps that modules of their own carry out for the main window. Each does nothing until the
// module that owns it registers, so the program starts in the same order whatever is built.

// Watches the clipboard for cache codes and coordinates.
class IClipboardMonitor {
 public:
  virtual ~IClipboardMonitor() = default;
  virtual void HookClipboard() {}
};

// The main window's plugins: loaded and put into menus and tool bars.
class IMainPlugins {
 public:
  virtual ~IMainPlugins() = default;
  virtual void LoadPlugins() {}
};

// The local web server: its listeners wait until the program is ready to answer.
class ILocalServer {
 public:
  virtual ~ILocalServer() = default;
  virtual void ResumeListeners() {}
};

// The check for a newer program version.
class IVersionCheck {
 public:
  virtual ~IVersionCheck() = default;
  virtual void StartVersionCheck() {}
  // Stops a check in progress and waits for its thread (the window closing).
  virtual void StopVersionCheck() {}
};

// Messages to the other running instances of the program.
class IInstanceMessages {
 public:
  virtual ~IInstanceMessages() = default;
  // Tells the other instances to reload their plugins.
  virtual void ReloadPluginsBroadcast() {}
};

template <>
IClipboardMonitor& DefaultService<IClipboardMonitor>();
template <>
IInstanceMessages& DefaultService<IInstanceMessages>();
template <>
IMainPlugins& DefaultService<IMainPlugins>();
template <>
ILocalServer& DefaultService<ILocalServer>();
template <>
IVersionCheck& DefaultService<IVersionCheck>();

}  // namespace hx
