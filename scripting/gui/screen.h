#pragma once

// The screen object of scripts: one per process, shared by every script and every run, so a cursor or font
// that one script sets is still in force for the next. Monitors are the application's screens.

#include <QPointer>
#include <QScreen>
#include <cstdint>
#include <memory>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

namespace hx::scriptgui {

class TMonitor : public pse::TObject {
 public:
  const char* ClassName() const override { return "TMonitor"; }
  std::int32_t Handle() const { return MonitorNum + 1; }
  std::int32_t MonitorNum = 0;
  std::int32_t Left() const { return BoundsRect().Left; }
  std::int32_t Top() const { return BoundsRect().Top; }
  std::int32_t Width() const;
  std::int32_t Height() const;
  TRect BoundsRect() const;
  TRect WorkareaRect() const;
  bool Primary() const;
  QPointer<QScreen> screen;
};

enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

class TScreen : public pse::TComponent {
 public:
  TScreen();
  ~TScreen() override;
  const char* ClassName() const override { return "TScreen"; }
  // The process's screen object.
  static TScreen& instance();

  std::int32_t MonitorCount() const;
  // A script error outside 0 .. MonitorCount - 1.
  TMonitor* Monitors(std::int32_t index);
  TMonitor* MonitorFromPoint(TPoint p, std::int32_t def);
  TMonitor* MonitorFromRect(const TRect& r, std::int32_t def);
  TMonitor* MonitorFromWindow(std::int32_t handle, std::int32_t def);

  TRect DesktopRect() const;
  std::int32_t DesktopLeft() const { return DesktopRect().Left; }
  std::int32_t DesktopTop() const { return DesktopRect().Top; }
  std::int32_t DesktopWidth() const { return DesktopRect().Right - DesktopRect().Left; }
  std::int32_t DesktopHeight() const { return DesktopRect().Bottom - DesktopRect().Top; }
  TRect WorkAreaRect() const;
  std::int32_t WorkAreaLeft() const { return WorkAreaRect().Left; }
  std::int32_t WorkAreaTop() const { return WorkAreaRect().Top; }
  std::int32_t WorkAreaWidth() const { return WorkAreaRect().Right - WorkAreaRect().Left; }
  std::int32_t WorkAreaHeight() const { return WorkAreaRect().Bottom - WorkAreaRect().Top; }
  std::int32_t Width() const;
  std::int32_t Height() const;
  std::int32_t PixelsPerInch() const;

  std::int32_t Cursor() const { return cursor_; }
  void SetCursor(std::int32_t v);
  TFont* HintFont() const { return hintFont_.get(); }
  void SetHintFont(TFont* f);
  TFont* IconFont() const { return iconFont_.get(); }
  void SetIconFont(TFont* f);
  TFont* MenuFont() const { return menuFont_.get(); }
  void SetMenuFont(TFont* f);
  void ResetFonts();
  pse::TStrings* Fonts();
  // The input methods Qt can load here (its input context plugins), and the one chosen for it
  // (QT_IM_MODULE; empty when none is).
  pse::TStrings* Imes();
  std::u16string DefaultIme() const;
  // The windows of the program and of its scripts.
  std::int32_t FormCount() const;
  // The layout of aligned controls held back while disabled (counted); enabling it again, or Realign, lays
  // out every script form's controls anew.
  void DisableAlign() { TWinControl::DisableAlign(); }
  void EnableAlign() { TWinControl::EnableAlign(); }
  void Realign() { TWinControl::RealignForms(); }

  ScriptEvent OnActiveControlChange, OnActiveFormChange;

 private:
  void syncMonitors();
  TMonitor* fallback(std::int32_t def);
  std::vector<std::unique_ptr<TMonitor>> monitors_;
  std::unique_ptr<TFont> hintFont_, iconFont_, menuFont_;
  pse::TStringList fonts_, imes_;
  std::int32_t cursor_ = 0;
};

}  // namespace hx::scriptgui

namespace hx {
const pse::Library& ScriptModuleScreen();
}  // namespace hx
