#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

// All user settings, one instance for the whole program, read field by field by every layer.
// Plain data: reading and writing harlix.ini (loadini/saveini) belong to the settings model of the main
// window. Date-time fields are days since 1899-12-30; colours are 0x00BBGGRR.
struct TConfigRec {
  bool GA = true;
  bool debug = false;
  bool gcliveapi = true;
  bool gclivebeta = false;
  bool gcliveExtLogin = false;
  int gclivever = 1;
  bool eazyinstall = true;
  bool runwizard = false;
  // The API account: kept in the API token store, not in harlix.ini.
  int gcliveusertype = -1;
  std::string gcliveuser;  // UTF-8
  int gcliveLiteLimit = 10000;
  int gcliveLiteTimeout = 1440;
  double gcliveLiteTS = 0;
  int gcliveLiteLeft = 10000;
  int gcliveLimit = 3;
  int gcliveTimeout = 1440;
  int gcliveLeft = 3;
  double gcliveTS = 0;
  int gcliveRateLimit = 0;
  bool gclivedebug = true;
  std::string gclivetoken;
  std::string gcliverefresh;
  double gcliveMyfindsTS = 0;
  std::string proxyip;
  std::string proxyport;
  std::string proxyuser;
  std::string proxypass;  // plain text in memory; stored encrypted
  int proxyena = 2;       // 0 none, 1 manual, 2 the system's proxy
  int httptimeout = 60000;
  bool genmap = true;
  int hint = 0;  // 0 Normal, 1 ROT13, 2 Reverse
  std::string gowner;
  // Empty until the settings are loaded, which fills in the system's short formats.
  std::string dateformat;
  std::string timeformat;
  bool imgresize = true;
  // Reference points, one line each: latitude, blank, longitude, blank, name (geohome.ini).
  std::vector<std::string> home;
  int afterstart = 0;
  int mapx = 220;
  int mapy = 165;
  bool mapcache = true;
  std::string map1type = "tlr_turist";
  int map1zoom = 14;
  bool map1ruler = true;
  bool map1ttur = true;
  std::string map2type = "gm_orto";
  int map2zoom = 16;
  bool map2ruler = true;
  bool map2ttur = true;
  bool tiloraenable = true;
  bool mapgoogleenable = true;
  std::string mapgoogle1type = "basemap";
  int mapgoogle1zoom = 14;
  std::string mapgoogle2type = "satellite";
  int mapgoogle2zoom = 18;
  bool mapquestenable = true;
  std::string mapquest1type = "map";
  int mapquest1zoom = 10;
  std::string mapquest2type = "sat";
  int mapquest2zoom = 10;
  int maprefresh = 30;
  uint32_t cachelimit = 30000;
  int sqlcache = 2000;
  // Megabytes one archive may unpack to when imported (about a hundred times the largest pocket query);
  // 0 sets no bound.
  int maxunpack = 512;
  int mmapsize = 524288;
  int imcttl = 100;
  int logcount = 5;  // -1 keeps all
  bool logown = true;
  bool logimp = true;
  std::string offlinemirror;
  int offlinemode = 0;
  bool offlinecompile = false;
  std::string offlinehhw = "c:\\Program Files\\HTML Help Workshop\\hhc.exe";
  bool offlineerase = false;
  std::string listfont = "Arial";
  int listfontsize = 9;
  int listwidth = 760;
  int listheight = 560;
  int listsplit = 44;
  int backupcnt = 3;
  bool NoDown = false;  // offline mode
  bool Autoupdate = true;
  bool updatebaloon = true;
  std::string lang;
  std::string lastdbname = "harlix";
  int lastdbmode = 1;
  int dblimit = 2048;
  bool importspoiler = true;
  bool importscript = true;
  bool importnotewp = false;
  std::string savelog;
  // The wizard's community package: the one shipped with the program, so that the step works offline (the
  // forms the setting takes: scripting/plugins/communitypackage.h).
  std::string communityinstallurl = "community.hip";
  // The maker's web site (plugin and translation pages).
  std::string website = "https://www.harlix.net";
  std::string communityinstallscript = "script\\install\\communityinstall.hxp.pas";
  std::string webbrowser;
  std::string lastdirimport;
  std::string lastdirexport;
  std::string lastdirlist;
  int metricsystem = 0;  // 0 kilometres, 1 statute miles
  bool offerpoly = true;
  bool offertime = true;
  bool offersrtm = true;
  std::array<uint32_t, 9> ListColor = DefaultListColors();
  bool scriptdebug = false;
  std::string maptypeid;
  bool clipboardmonitor = true;
  bool beep = false;
  bool gcliveDefLite = true;

  // Index of the first reference-point line whose name (the text after the second blank) equals name exactly;
  // -1 when none.
  int FindHome(const std::string& name) const;
  // The names of all reference-point lines, in order.
  void GetHomeNames(std::vector<std::string>& list) const;

  static constexpr std::array<uint32_t, 9> DefaultListColors() {
    return {0xFFFFFF, 0xCCFFFF, 0x99FFFF, 0xCCFFCC, 0xCCCCFF, 0xEE82EE, 0x0000FF, 0xFF0000, 0x808080};
  }
  bool operator==(const TConfigRec&) const = default;
};

// The name part of a reference-point line: everything after the second blank (empty when there is none).
std::string HomeLineName(const std::string& line);

// The default list colour of an index; white outside 0..8. Named as in the settings dialog.
uint32_t ColorGetDefault(int index);

// The program's one settings object (the main window's ConfigRec).
TConfigRec& ConfigRec();

// Replaces the settings object for the life of the guard (tests); the previous one returns after.
class ScopedConfigRec {
 public:
  explicit ScopedConfigRec(TConfigRec* replacement);
  ~ScopedConfigRec();
  ScopedConfigRec(const ScopedConfigRec&) = delete;
  ScopedConfigRec& operator=(const ScopedConfigRec&) = delete;

 private:
  TConfigRec* previous_;
};

}  // namespace hx
