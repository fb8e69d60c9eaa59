/*
 * Moves the program's settings between harlix.ini, geohome.ini and the in-memory TConfigRec and
 * TMainFormState. One table, kKeys, ties most ini keys to their fields, and loadini and saveini
 * both walk it; passwords, window place, bands, colours and the last database need steps of their
 * own. All ini changes collect in a TMemIniFile and reach the disk with UpdateFile. The caller
 * fills form.bands before loadini, because bands are matched by id against what is already there.
 * The remaining functions serve the settings dialog: its advanced list as text lines, and the
 * change of language.
 */
#include "model/settings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <variant>

#include "core/base/appstate.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/base/scriptservices.h"
#include "core/db/dbcountry.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/formatsettings.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"

namespace hx {
namespace {

constexpr int kMinimised = -32000;  // the place the system gives a minimised window

using Field =
    std::variant<bool TConfigRec::*, int TConfigRec::*, uint32_t TConfigRec::*, std::string TConfigRec::*>;

// One key of harlix.ini and its field. Keys that are not written are only read: the file keeps its value.
struct Key {
  const char* section;
  const char* ident;
  // A member pointer rather than an address, so the same row works on the defaults, the object
  // being loaded and the object being saved. Its type also decides how the text in the file is
  // read and written.
  Field field;
  bool written;
};

// Within a section in the order in which the file has always been read.
const Key kKeys[] = {
    {"harlix", "GA", &TConfigRec::GA, true},
    {"harlix", "debug", &TConfigRec::debug, true},
    {"harlix", "debugscript", &TConfigRec::scriptdebug, true},
    {"harlix", "eazyinstall", &TConfigRec::eazyinstall, false},
    {"harlix", "httptimeout", &TConfigRec::httptimeout, true},
    {"harlix", "proxyip", &TConfigRec::proxyip, true},
    {"harlix", "proxyport", &TConfigRec::proxyport, true},
    {"harlix", "proxyuser", &TConfigRec::proxyuser, true},
    {"harlix", "proxypass", &TConfigRec::proxypass, false},  // written in the stored-password form
    {"harlix", "proxyenable", &TConfigRec::proxyena, true},
    {"harlix", "genmap", &TConfigRec::genmap, true},
    {"harlix", "webbrowser", &TConfigRec::webbrowser, true},
    {"harlix", "metricsystem", &TConfigRec::metricsystem, true},
    {"harlix", "hint", &TConfigRec::hint, true},
    {"harlix", "owner", &TConfigRec::gowner, true},
    {"harlix", "dateformat", &TConfigRec::dateformat, true},
    {"harlix", "timeformat", &TConfigRec::timeformat, true},
    {"harlix", "imgresize", &TConfigRec::imgresize, true},
    {"harlix", "afterstart", &TConfigRec::afterstart, true},
    {"harlix", "logcount", &TConfigRec::logcount, true},
    {"harlix", "logown", &TConfigRec::logown, true},
    {"harlix", "logimportant", &TConfigRec::logimp, true},
    {"harlix", "listfont", &TConfigRec::listfont, true},
    {"harlix", "listfontsize", &TConfigRec::listfontsize, true},
    {"harlix", "listwidth", &TConfigRec::listwidth, true},
    {"harlix", "listheight", &TConfigRec::listheight, true},
    {"harlix", "listsplit", &TConfigRec::listsplit, true},
    {"harlix", "backupcount", &TConfigRec::backupcnt, true},
    {"harlix", "nodown", &TConfigRec::NoDown, true},
    {"harlix", "autoupdate", &TConfigRec::Autoupdate, true},
    {"harlix", "updateballoon", &TConfigRec::updatebaloon, true},
    {"harlix", "savelog", &TConfigRec::savelog, true},
    {"harlix", "lang", &TConfigRec::lang, true},
    {"harlix", "cachelimit", &TConfigRec::cachelimit, true},
    {"harlix", "sqlcache", &TConfigRec::sqlcache, true},
    {"harlix", "maxunpack", &TConfigRec::maxunpack, false},
    {"harlix", "mmapsize", &TConfigRec::mmapsize, false},
    {"harlix", "lastDB", &TConfigRec::lastdbname, false},  // written from CurrentDBName
    {"harlix", "lastDBmode", &TConfigRec::lastdbmode, true},
    {"harlix", "dblimit", &TConfigRec::dblimit, true},
    {"harlix", "offerPolyCountry", &TConfigRec::offerpoly, true},
    {"harlix", "offerPolyTimezone", &TConfigRec::offertime, true},
    {"harlix", "offerSrtm", &TConfigRec::offersrtm, true},
    {"harlix", "clipboardmonitor", &TConfigRec::clipboardmonitor, true},
    {"harlix", "beep", &TConfigRec::beep, true},

    {"gclive", "apienabled", &TConfigRec::gcliveapi, false},
    {"gclive", "apibeta", &TConfigRec::gclivebeta, false},
    {"gclive", "extlogin", &TConfigRec::gcliveExtLogin, true},
    {"gclive", "debug", &TConfigRec::gclivedebug, true},
    {"gclive", "deflite", &TConfigRec::gcliveDefLite, true},
    {"gclive", "version", &TConfigRec::gclivever, true},

    {"imc", "ttl", &TConfigRec::imcttl, true},

    {"map", "refresh", &TConfigRec::maprefresh, true},
    {"map", "x", &TConfigRec::mapx, true},
    {"map", "y", &TConfigRec::mapy, true},
    {"map", "cache", &TConfigRec::mapcache, true},
    {"map", "tilora", &TConfigRec::tiloraenable, true},
    {"map", "mapquest", &TConfigRec::mapquestenable, true},
    {"map", "google", &TConfigRec::mapgoogleenable, true},

    {"mapquest", "type1", &TConfigRec::mapquest1type, true},
    {"mapquest", "zoom1", &TConfigRec::mapquest1zoom, true},
    {"mapquest", "type2", &TConfigRec::mapquest2type, true},
    {"mapquest", "zoom2", &TConfigRec::mapquest2zoom, true},
    {"mapgoogle", "type1", &TConfigRec::mapgoogle1type, true},
    {"mapgoogle", "zoom1", &TConfigRec::mapgoogle1zoom, true},
    {"mapgoogle", "type2", &TConfigRec::mapgoogle2type, true},
    {"mapgoogle", "zoom2", &TConfigRec::mapgoogle2zoom, true},

    {"map1", "maptype", &TConfigRec::map1type, true},
    {"map1", "zoom", &TConfigRec::map1zoom, true},
    {"map1", "ruler", &TConfigRec::map1ruler, true},
    {"map1", "ttur", &TConfigRec::map1ttur, true},
    {"map2", "maptype", &TConfigRec::map2type, true},
    {"map2", "zoom", &TConfigRec::map2zoom, true},
    {"map2", "ruler", &TConfigRec::map2ruler, true},
    {"map2", "ttur", &TConfigRec::map2ttur, true},

    {"offline", "mode", &TConfigRec::offlinemode, true},
    {"offline", "mirror", &TConfigRec::offlinemirror, true},
    {"offline", "compile", &TConfigRec::offlinecompile, true},
    {"offline", "hhw", &TConfigRec::offlinehhw, true},
    {"offline", "erase", &TConfigRec::offlineerase, true},

    {"import", "gcspoiler", &TConfigRec::importspoiler, true},
    {"import", "scriptafter", &TConfigRec::importscript, true},
    {"import", "notewp", &TConfigRec::importnotewp, true},

    {"wizard", "communityinstallurl", &TConfigRec::communityinstallurl, false},
    {"harlix", "website", &TConfigRec::website, false},
    {"wizard", "communityinstallscript", &TConfigRec::communityinstallscript, false},

    {"lastdir", "import", &TConfigRec::lastdirimport, false},
    {"lastdir", "export", &TConfigRec::lastdirexport, false},
    {"lastdir", "list", &TConfigRec::lastdirlist, false},

    {"mapedit", "maptypeid", &TConfigRec::maptypeid, true},
};

// The defaults of the keys: the struct's own, except those taken from the system and the data folder.
TConfigRec KeyDefaults() {
  // Only the differences from a fresh TConfigRec are set here. A field initialiser in the struct
  // is therefore the default of its key, and changing it changes what a file without that key
  // loads as.
  TConfigRec d;
  d.dateformat = FormatSettings().ShortDateFormat;
  d.timeformat = FormatSettings().ShortTimeFormat;
  d.lastdirimport = d.lastdirexport = d.lastdirlist = DataDir();
  return d;
}

// The visitor is instantiated once per field type, and the type picks the matching ini call. A key
// absent from the file takes its value from the same member of def, not from what cfg held before.
void ReadKey(const TMemIniFile& ini, const Key& k, const TConfigRec& def, TConfigRec& cfg) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(cfg.*member)>;
        // The branches must be chosen at compile time: a string read assigned to an int member
        // would not compile.
        if constexpr (std::is_same_v<T, bool>)
          cfg.*member = ini.ReadBool(k.section, k.ident, def.*member);
        else if constexpr (std::is_same_v<T, int>)
          cfg.*member = ini.ReadInteger(k.section, k.ident, def.*member);
        else if constexpr (std::is_same_v<T, uint32_t>)
          cfg.*member = static_cast<uint32_t>(ini.ReadInt64(k.section, k.ident, def.*member));
        else
          cfg.*member = ini.ReadString(k.section, k.ident, def.*member);
      },
      k.field);
}

// The counterpart of ReadKey. The field type is stripped of const and reference first, since cfg
// is const here and the type comparisons would otherwise match nothing.
void WriteKey(TMemIniFile& ini, const Key& k, const TConfigRec& cfg) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(cfg.*member)>;
        // The last branch takes both int and uint32_t. Widening to int64_t keeps a large unsigned
        // value positive: 4000000000 is written as that number, and ReadKey gets it back through
        // ReadInt64.
        if constexpr (std::is_same_v<T, bool>)
          ini.WriteBool(k.section, k.ident, cfg.*member);
        else if constexpr (std::is_same_v<T, std::string>)
          ini.WriteString(k.section, k.ident, cfg.*member);
        else
          ini.WriteInteger(k.section, k.ident, static_cast<int64_t>(cfg.*member));
      },
      k.field);
}

// The key of stored passwords: a setting of harlixboot.ini's [keys], the built-in value its default.
std::string PasswordKey() {
  return BootKey("PasswordKey", std::string(kDefaultStoredPasswordKey));
}

// Uses the same PasswordKey as the encoding in saveini; the two must stay in step or a saved
// password no longer reads back.
std::string DecodePassword(const std::string& stored) {
  return DecodeStoredPassword(stored, PasswordKey());
}

std::filesystem::path DataFile(const char* name) {
  return std::filesystem::path(DataDir()) / name;
}

// The local calendar day as year-month-day, used in the names of converted mail profiles. A
// four-digit year takes 10 characters plus the terminator, which fits the 16 of buf.
std::string Today() {
  std::time_t t = std::chrono::system_clock::to_time_t(Clock::nowUtc());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// The mail-box settings of old files become a download profile, once: the server key is emptied and the file
// written back. The old stored password goes with it, so it does not linger in the settings file.
void ConvertOldMailSettings(TMemIniFile& ini) {
  // Everything is read before the server is tested, and nothing is changed until a server is
  // found.
  int type = ini.ReadInteger("harlix", "downtype", 0);
  std::string server = ini.ReadString("harlix", "downserver", "");
  std::string user = ini.ReadString("harlix", "downuser", "");
  std::string pass = DecodePassword(ini.ReadString("harlix", "downpass", ""));
  bool del = ini.ReadBool("harlix", "downdelete", false);
  bool unread = ini.ReadBool("harlix", "downunread", true);
  int crypt = ini.ReadInteger("harlix", "downcrypt", 0);
  std::string mailbox = ini.ReadString("harlix", "downmailbox", "");
  // An empty server means there is nothing to convert or that it was already done. This test is
  // what makes the conversion happen once, as the key is emptied below.
  if (server.empty())
    return;
  TPqDownConfig p;
  // Type 1 on a server "mx" gives "IMAP4 mx " followed by the day; any other type is named POP3.
  p.name = std::string(type == 1 ? "IMAP4 " : "POP3 ") + server + " " + Today();
  p.enabled = true;
  p.database = "harlix";
  p.pop3type = type;
  p.pop3server = server;
  p.pop3user = user;
  p.pop3pass = pass;
  p.pop3del = del;
  p.pop3unread = unread;
  p.pop3crypt = crypt;
  p.pop3mailbox = mailbox;
  // The profile is saved before the old keys are cleared in ini, so the clearing comes only after
  // the values were handed on.
  ImportServices().PqDownSave(p);
  ini.WriteString("harlix", "downserver", "");
  ini.DeleteKey("harlix", "downpass");
  if (!ini.UpdateFile())
    MyErrorMessage(std::string(_("Cannot write the settings file:")) + " " + ini.FileName());
}

// Width and height are raised to at least 80, so a stored 0 or a negative size cannot produce a
// window too small to grab.
void ReadMainForm(const TMemIniFile& ini, TMainFormState& form) {
  form.width = std::max(80, ini.ReadInteger("mainform", "width", 790));
  form.height = std::max(80, ini.ReadInteger("mainform", "height", 516));
  int left = ini.ReadInteger("mainform", "left", 50);
  int top = ini.ReadInteger("mainform", "top", 50);
  // Left and top are judged separately. For the minimised value the flag goes false and form.left
  // or form.top keeps what the caller put there.
  form.applyLeft = left != kMinimised;
  form.applyTop = top != kMinimised;
  if (form.applyLeft)
    form.left = left;
  if (form.applyTop)
    form.top = top;
  form.state = ini.ReadInteger("mainform", "state", 0);
}

// Asks for the ids 0 to size - 1 and finds each band by its id, because the order of the vector
// need not follow the ids. Ids outside that range are not read.
void ReadBands(const TMemIniFile& ini, TMainFormState& form) {
  for (int id = 0; id < static_cast<int>(form.bands.size()); ++id) {
    auto band =
        std::find_if(form.bands.begin(), form.bands.end(), [id](const TBandState& b) { return b.id == id; });
    if (band == form.bands.end())
      continue;
    std::string section = "band" + std::to_string(id);
    // The band's present value is the default, so a missing key leaves what the window passed in.
    band->index = ini.ReadInteger(section, "index", band->index);
    band->visible = ini.ReadBool(section, "visible", band->visible);
    band->brk = ini.ReadBool(section, "break", band->brk);
    band->width = ini.ReadInteger(section, "width", band->width);
  }
}

// A file that cannot be opened gives an empty list, the same as an empty file. Blank lines in the
// middle are kept as empty strings.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A UTF-8 byte order mark would otherwise become part of the first line's latitude.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    text.erase(0, 3);
  std::vector<std::string> lines;
  size_t pos = 0;
  // Stopping at the end of the text means a final line break adds no empty line: "a\r\nb\r\n"
  // gives "a" and "b". A last line without a break is still taken.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // The file is opened in binary mode, so the '\r' of a Windows line end has to be removed here.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos)
      break;
    pos = nl + 1;
  }
  return lines;
}

// Ends each line, the last included, with "\r\n", which ReadLines strips again. An empty list
// writes an empty file.
bool WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines)
    text.append(l).append("\r\n");
  return ReplaceFileContent(file, text);
}

// Delphi's StrToInt64Def(value, -1): decimal with an optional sign, or "$" hexadecimal.
int64_t ParseInt64OrMinusOne(const std::string& value) {
  const char* b = value.data();
  const char* e = b + value.size();
  int base = 10;
  bool negative = false;
  // The sign is consumed here because from_chars into an unsigned number accepts none; a second
  // sign therefore fails below.
  if (b != e && (*b == '-' || *b == '+'))
    negative = *b++ == '-';
  if (b != e && *b == '$') {
    base = 16;
    ++b;
  }
  // Nothing follows the sign or the "$", or the value was empty.
  if (b == e)
    return -1;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(b, e, n, base);
  // The whole rest must be digits: "12 " and "12a" stop early, so end is not e, and a number
  // beyond 64 bits sets ec.
  if (ec != std::errc() || end != e)
    return -1;
  // The negative range reaches one further: 9223372036854775808 is accepted only with a minus
  // sign.
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0))
    return -1;
  // Negated while still unsigned, because the magnitude 9223372036854775808 has no positive
  // int64_t to negate.
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

}  // namespace

// The positions are a permutation of 0 to 7 and differ from the ids: from first to last the bands
// are 0, 1, 2, 6, 7, 3, 5, 4.
std::vector<TBandState> DefaultBands() {
  // id, position, visible, break, design width
  return {{0, 0, true, true, 300},  {1, 1, true, true, 400},  {2, 2, true, false, 300},
          {3, 5, true, true, 300},  {4, 7, true, false, 200}, {5, 6, true, true, 300},
          {6, 3, true, false, 250}, {7, 4, true, false, 250}};
}

// With a right edge at 1920, a left of 1900 becomes 1840, while 1840 or less stays.
void FitToMonitor(TMainFormState& form, const TMonitorRect& monitor) {
  if (form.left > monitor.right - 80)
    form.left = monitor.right - 80;
  if (form.top > monitor.bottom - 80)
    form.top = monitor.bottom - 80;
}

// One per process: the main window's column set, which the settings' save writes along (set by the window).
std::function<void()>& SettingsSaveColumns() {
  // A function-local static is created at the first call, so the window can set it through the
  // returned reference regardless of the order in which files are initialised.
  static std::function<void()> fn;
  return fn;
}

// The order matters in places: the key table is read first, because the steps after it correct or
// use its values, and form must already hold its bands.
void loadini(TConfigRec& cfg, TMainFormState& form) {
  const auto iniFile = DataFile("harlix.ini");
  // A missing settings file asks for the wizard; the reads below then all yield their defaults.
  cfg.runwizard = !std::filesystem::exists(iniFile);
  TMemIniFile ini(iniFile.string());

  const TConfigRec def = KeyDefaults();
  for (const Key& k : kKeys)
    ReadKey(ini, k, def, cfg);
  form.reportLeak = ini.ReadBool("harlix", "reportleak", false);
  // Covers a 0 stored in the file as well as one from the defaults.
  if (cfg.maprefresh == 0)
    cfg.maprefresh = 90;
  if (cfg.proxyena == 2) {
    // The detection works on the settings object the rest of the program reads.
    ScopedConfigRec scope(&cfg);
    ProxyDetect();
  }
  ConvertOldMailSettings(ini);

  ReadMainForm(ini, form);
  ReadBands(ini, form);
  // The nine list colours are an array, which a member pointer in kKeys cannot address by element,
  // so they are read and written by their own loops.
  for (int i = 0; i < 9; ++i)
    cfg.ListColor[i] =
        static_cast<uint32_t>(ini.ReadInt64("colors", "list" + std::to_string(i), ColorGetDefault(i)));
  // Until here the field holds the stored form that ReadKey took from the file. From here on it is
  // plain text, as saveini expects when it encodes it.
  cfg.proxypass = DecodePassword(cfg.proxypass);

  // Cleared first so that points from an earlier load do not survive when geohome.ini is missing.
  cfg.home.clear();
  const auto homeFile = DataFile("geohome.ini");
  if (std::filesystem::exists(homeFile))
    cfg.home = ReadLines(homeFile);
  // At least one point exists after loading, whether the file was missing or empty.
  if (cfg.home.empty())
    cfg.home.push_back("50 14 HOME");

  CountryLoad(DataFile("countryid.txt"));
  CountryNameLoad(DataDir());
  {
    // GCliveLoadIni gets no settings object as an argument, so cfg is made the current one for the
    // length of the call.
    ScopedConfigRec scope(&cfg);
    ImportServices().GCliveLoadIni();
  }
}

// Existing keys are changed in a copy of the file held in memory, so everything up to UpdateFile
// can still add to the same write.
bool saveini(const TConfigRec& cfg, const TMainFormState& form) {
  {
    // The scope takes a non-const pointer, hence the cast. It ends before the ini file is opened.
    ScopedConfigRec scope(const_cast<TConfigRec*>(&cfg));
    ImportServices().GCliveSaveIni();
  }
  TMemIniFile ini(DataFile("harlix.ini").string());
  for (const Key& k : kKeys)
    if (k.written)
      WriteKey(ini, k, cfg);
  // This and lastDB are marked as not written in kKeys because the text in the file differs from
  // the field. Writing proxypass through the table would store it as plain text.
  ini.WriteString("harlix", "proxypass", EncodeStoredPassword(cfg.proxypass, PasswordKey()));
  ini.WriteString("harlix", "lastDB", form.lastDB.empty() ? CurrentDBName() : form.lastDB);
  // Older readers take the map type from "type".
  ini.WriteString("map1", "type", cfg.map1type);
  ini.WriteString("map2", "type", cfg.map2type);

  ini.WriteInteger("mainform", "width", form.width);
  ini.WriteInteger("mainform", "height", form.height);
  // A minimised window leaves the keys alone, so the file keeps the last real position for the
  // next start.
  if (form.left != kMinimised)
    ini.WriteInteger("mainform", "left", form.left);
  if (form.top != kMinimised)
    ini.WriteInteger("mainform", "top", form.top);
  ini.WriteInteger("mainform", "state", form.state);

  // The first pair of parentheses fetches the stored function and the second calls it; an unset
  // function tests false.
  if (SettingsSaveColumns())
    SettingsSaveColumns()();
  // Column sets have a file of their own, so a section left in harlix.ini is dropped.
  ini.EraseSection("columns");

  // Sorted in a copy, as form is const. The stable sort keeps bands with the same position in
  // their present order.
  std::vector<TBandState> bands = form.bands;
  std::stable_sort(bands.begin(), bands.end(),
                   [](const TBandState& a, const TBandState& b) { return a.index < b.index; });
  for (const TBandState& band : bands) {
    std::string section = "band" + std::to_string(band.id);
    ini.WriteInteger(section, "id", band.id);
    ini.WriteBool(section, "break", band.brk);
    ini.WriteInteger(section, "width", band.width);
    ini.WriteInteger(section, "index", band.index);
    ini.WriteBool(section, "visible", band.visible);
  }
  for (int i = 0; i < 9; ++i)
    ini.WriteInteger("colors", "list" + std::to_string(i), cfg.ListColor[i]);
  bool ok = ini.UpdateFile();
  // WriteLines stands first on purpose: with ok in front, a failed harlix.ini would short-circuit
  // and leave geohome.ini unwritten.
  return WriteLines(DataFile("geohome.ini"), cfg.home) && ok;
}

// The names belong to this list and are not always the ini keys: "gclive.defaultlite" is the key
// deflite, "harlix.GoogleAnalytics" is GA. Each name here needs its counterpart in
// ApplyAdvancedSettings, or edits to it are ignored.
std::vector<std::string> AdvancedSettingsLines(const TConfigRec& cfg) {
  auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  return {"gclive.debug=" + b(cfg.gclivedebug),
          "gclive.defaultlite=" + b(cfg.gcliveDefLite),
          "harlix.GoogleAnalytics=" + b(cfg.GA),
          "harlix.beep=" + b(cfg.beep),
          "harlix.cachelimit=" + std::to_string(cfg.cachelimit),
          "harlix.dblimit=" + std::to_string(cfg.dblimit),
          "harlix.debug=" + b(cfg.debug),
          "harlix.httptimeout=" + std::to_string(cfg.httptimeout),
          "harlix.debugscript=" + b(cfg.scriptdebug),
          "harlix.sqlcache=" + std::to_string(cfg.sqlcache),
          "imc.ttl=" + std::to_string(cfg.imcttl)};
}

// Lines without '=' and unknown names are skipped, and fields whose line is missing keep their
// value. When a name occurs twice, the later accepted line wins.
void ApplyAdvancedSettings(TConfigRec& cfg, const std::vector<std::string>& lines) {
  const std::pair<const char*, bool TConfigRec::*> flags[] = {
      {"gclive.debug", &TConfigRec::gclivedebug},  {"gclive.defaultlite", &TConfigRec::gcliveDefLite},
      {"harlix.GoogleAnalytics", &TConfigRec::GA}, {"harlix.beep", &TConfigRec::beep},
      {"harlix.debug", &TConfigRec::debug},        {"harlix.debugscript", &TConfigRec::scriptdebug}};
  const std::pair<const char*, int TConfigRec::*> numbers[] = {
      {"harlix.dblimit", &TConfigRec::dblimit},
      {"harlix.httptimeout", &TConfigRec::httptimeout},
      {"harlix.sqlcache", &TConfigRec::sqlcache},
      {"imc.ttl", &TConfigRec::imcttl}};
  for (const auto& line : lines) {
    // Split at the first '=', so further ones belong to the value. Blanks are not trimmed:
    // "harlix.beep = 1" matches no name.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // Flags are handled before the number is parsed, since any text other than "1" has to switch
    // them off, even text that is no number.
    for (const auto& [n, member] : flags)
      if (name == n)
        cfg.*member = value == "1";
    int64_t v = ParseInt64OrMinusOne(value);
    if (v == -1)
      continue;
    // A number that does not fit its field is refused like one that does not parse.
    for (const auto& [n, member] : numbers)
      if (name == n && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        cfg.*member = static_cast<int>(v);
    // The one unsigned field, so it has its own range: 3000000000 is accepted here but refused for
    // the int fields above.
    if (name == "harlix.cachelimit" && v >= 0 && v <= std::numeric_limits<uint32_t>::max())
      cfg.cachelimit = static_cast<uint32_t>(v);
  }
}

// The comparison with cfg.lang comes first and the assignment last; setting lang before the call
// would make it return without dropping the caches.
void ApplyLanguageChange(TConfigRec& cfg, const std::string& newLang) {
  if (newLang == cfg.lang)
    return;
  std::error_code ec;
  // The error_code form does not throw, and a cache file that does not exist counts as no error,
  // so the message appears only when an existing file resists.
  std::filesystem::remove(DataFile("hxc.cache"), ec);
  // Said, and the change goes on: the captions it holds stay in the old language until it can go.
  if (ec)
    MyErrorMessage(std::string(_("Cannot delete the file:")) + " " + DataFile("hxc.cache").string() + ": " +
                   ec.message());
  ScriptServices().PurgeMainPluginCache();
  cfg.lang = newLang;
}

}  // namespace hx
