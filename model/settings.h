#pragma once

// The settings file harlix.ini and the reference points of geohome.ini, both in the data folder: loadini
// reads them into the settings object (TConfigRec) and the main window's place and bands, saveini writes them
// back. Keys that are only read keep what the file holds; keys nobody knows survive a save.

#include <functional>
#include <string>
#include <vector>

#include "core/base/configrec.h"

namespace hx {

// One cool-bar band of the main window: its id, position among the bands, and how it shows.
struct TBandState {
  int id = 0;
  int index = 0;  // position
  bool visible = true;
  bool brk = false;  // starts a new row
  int width = 0;
  bool operator==(const TBandState&) const = default;
};

// The main window's place and bands as the settings file holds them. The window passes its bands (with the
// defaults of bandsave before loading, the current ones before saving) and applies what loadini read.
struct TMainFormState {
  int width = 790;
  int height = 516;
  int left = 50;
  int top = 50;
  bool applyLeft = true;  // false when the file held -32000: the window keeps its design position
  bool applyTop = true;
  int state = 0;  // 0 normal, 1 minimised (the window shown, the application minimised), 2 maximised
  std::vector<TBandState> bands;
  bool reportLeak = false;  // harlix.reportleak: report leaked memory at the end
  // The database the next start opens (lastDB): the one open, or the last that opened when the newest open
  // failed. Empty: CurrentDBName.
  std::string lastDB;
  bool operator==(const TMainFormState&) const = default;
};

// The default bands (bandsave of the main window) for ids 0 to 7; widths are the design-time ones.
std::vector<TBandState> DefaultBands();

// A monitor's work area.
struct TMonitorRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Keeps at least 80 pixels of the window on the monitor nearest to it: a left edge beyond its right edge - 80
// moves to that value, a top edge beyond its bottom edge - 80 likewise.
void FitToMonitor(TMainFormState& form, const TMonitorRect& monitor);

// The step of saveini that belongs to the column sets: copies the list's column widths into the column set
// and saves it to its own file. Set by the main window; nothing while unset.
std::function<void()>& SettingsSaveColumns();

// Reads <DataDir>/harlix.ini and <DataDir>/geohome.ini (see the key tables of settings.cpp). Converts the old
// mail-download keys into a download profile once, writing the file back. Ends by filling the country lookup
// and reading the API token store (GCliveLoadIni).
void loadini(TConfigRec& cfg, TMainFormState& form);
// Writes the API token store first, then every written key into <DataDir>/harlix.ini (read whole first, so
// unknown keys stay), the bands in position order, the colours, and geohome.ini. lastDB is form.lastDB, or
// CurrentDBName when that is empty.
// False when a file cannot be written.
bool saveini(const TConfigRec& cfg, const TMainFormState& form);

// The advanced list of the settings dialog, "name=value" lines in the dialog's order.
std::vector<std::string> AdvancedSettingsLines(const TConfigRec& cfg);
// Takes the edited lines back: each is matched by its exact name; a Boolean is true only for "1"; a number
// that is not a whole number, is -1, or does not fit its field leaves the field unchanged.
void ApplyAdvancedSettings(TConfigRec& cfg, const std::vector<std::string>& lines);

// The dialog's OK with a changed language: the plugin metadata caches are dropped (<DataDir>/hxc.cache and
// the main window's), then lang takes the new value. Nothing happens when the language is the same.
void ApplyLanguageChange(TConfigRec& cfg, const std::string& newLang);

}  // namespace hx
