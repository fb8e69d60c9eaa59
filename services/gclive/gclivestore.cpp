/*
 * Keeps the API account in an ini file, with the tokens encrypted under a key held in a second
 * file. GCliveLoadIni fills the settings and restarts expired allowance periods, GCliveSaveIni
 * writes the settings back over what the ini file holds. Loading never creates a key, saving does
 * when it is missing. Without the key the stored tokens load as empty, and a new login is needed.
 */
#include "services/gclive/gclivestore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/murmurhash2.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"
#include "services/gclive/gcliveconfig.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// Triple DES takes three keys of 8 bytes.
constexpr size_t kKeySize = 24;

// Written and read so, whatever the user's locale: a store moves between sessions of other locales.
const TFormatSettings& fixedFormat() {
  static const TFormatSettings fs = TFormatSettings::Invariant();
  return fs;
}

// Writes a file that only its owner may read; a failed write (a full disk) keeps the former store whole.
bool writePrivateFile(const fs::path& file, const std::string& bytes) {
  return ReplaceFileContent(file, bytes, fs::perms::owner_read | fs::perms::owner_write);
}

double readFloat(const TMemIniFile& ini, const char* key) {
  std::string s = ini.ReadString("gclive", key, "");
  double v = 0;
  if (s.empty())
    return 0;
  // Plain numbers are tried first, in the fixed format and then in the user's. The text
  // StoreDateTime writes is no number and falls through to ReadStoreDateTime.
  if (TryStrToFloat(s, v, fixedFormat()) || TryStrToFloat(s, v, FormatSettings()))
    return v;
  return ReadStoreDateTime(s);
}

void restartExpired(double& ts, int timeoutMinutes, int& left, int limit) {
  // Time stamps count in days, so minutes are divided by 1440.0: 1440 gives 1 day, 90 gives
  // 0.0625. An integer division would turn each timeout below a day into 0. A ts of 0 means no
  // period runs.
  if (ts != 0 && NowLocal() > ts + timeoutMinutes / 1440.0) {
    ts = 0;
    left = limit;
  }
}

}  // namespace

// The hash of the data directory gives each one its own store; the buffer holds eight hex digits
// and the closing zero.
std::string GCliveIniName() {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", MurmurHash2(DataDir()));
  return (fs::path(LocalDataDir()) / (std::string("gclive.") + hex + ".ini")).string();
}

// One key serves the stores of all data directories, so replacing it makes the tokens in each of
// them unreadable.
std::string GCliveKeyName() {
  return (fs::path(LocalDataDir()) / "gclive.key").string();
}

std::string GetEncKey(bool create) {
  fs::path file = GCliveKeyName();
  std::ifstream in(file, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file of another length counts as no key and is overwritten when create is set.
  if (key.size() == kKeySize)
    return key;
  if (!create)
    return "";
  try {
    key = SecureRandomBytes(kKeySize);
  } catch (const std::exception&) {
    return "";
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The key is handed out only once it is on disk; tokens encrypted with an unsaved key could not
  // be read again.
  return writePrivateFile(file, key) ? key : "";
}

std::string EncodeToken(const std::string& token, const std::string& key) {
  if (token.empty() || key.empty())
    return "";
  return EncodeBase64(Encrypt3des(token, key));
}

std::string DecodeToken(const std::string& stored, const std::string& key) {
  if (stored.empty() || key.empty())
    return "";
  std::string token = Decrypt3des(DecodeBase64(stored), key);
  // Decrypting with a wrong key can give arbitrary bytes. Anything outside printable ASCII, the
  // space included, makes the token count as absent, which leads to a login instead of a request
  // with garbage.
  for (unsigned char c : token)
    if (c < 33 || c > 126)
      return "";
  return token;
}

std::string StoreDateTime(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value, fixedFormat());
}

TDateTime ReadStoreDateTime(const std::string& text) {
  int y, mo, d, h, mi, s, ms = 0;
  char tail = 0;
  // Six fields suffice, as the milliseconds may be missing and then stay 0. The final %c catches
  // text after them, which rejects this form. Impossible values such as month 13 fail in the
  // encoding below and go on to the other forms.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &tail) >= 6 &&
      tail == 0) {
    TDateTime date, time;
    if (TryEncodeDate(y, mo, d, date) && TryEncodeTime(h, mi, s, ms, time))
      return date + time;
  }
  TDateTime v = 0;
  if (TryStrToDateTime(text, v, FormatSettings()))
    return v;
  double f = 0;
  if (TryStrToFloat(text, f, fixedFormat()) || TryStrToFloat(text, f, FormatSettings()))
    return f;
  // 0 stands for no time stamp, the same as for an empty entry.
  return 0;
}

void GCliveLoadIni(TConfigRec& cfg) {
  TMemIniFile ini(GCliveIniName());
  cfg.gcliveusertype = ini.ReadInteger("gclive", "usertype", -1);
  cfg.gcliveuser = ini.ReadString("gclive", "username", "");
  cfg.gcliveLiteLimit = ini.ReadInteger("gclive", "CacheLiteLimit", 10000);
  cfg.gcliveLiteTimeout = ini.ReadInteger("gclive", "CacheLiteTimeout", 1440);
  cfg.gcliveLiteTS = readFloat(ini, "CacheLiteTS");
  cfg.gcliveLiteLeft = ini.ReadInteger("gclive", "CacheLiteLeft", 10000);
  // Needs the user type read above: 2 and 3 default to 16000 full calls, the others to 3.
  int fullDefault = (cfg.gcliveusertype == 2 || cfg.gcliveusertype == 3) ? 16000 : 3;
  cfg.gcliveLimit = ini.ReadInteger("gclive", "CacheLimit", fullDefault);
  cfg.gcliveTimeout = ini.ReadInteger("gclive", "CacheTimeout", 1440);
  cfg.gcliveTS = readFloat(ini, "CacheTS");
  cfg.gcliveLeft = ini.ReadInteger("gclive", "CacheLeft", fullDefault);
  cfg.gcliveRateLimit = ini.ReadInteger("gclive", "RateLimit", 30);
  std::string key = GetEncKey(false);
  const char* access = cfg.gclivebeta ? "StagingAccessToken" : "AccessToken";
  const char* refresh = cfg.gclivebeta ? "StagingRefreshToken" : "RefreshToken";
  cfg.gclivetoken = DecodeToken(ini.ReadString("gclive", access, ""), key);
  cfg.gcliverefresh = DecodeToken(ini.ReadString("gclive", refresh, ""), key);
  cfg.gcliveMyfindsTS = ReadStoreDateTime(ini.ReadString("gclive", "MyFindsTS", ""));
  // Must follow the reading of timeouts, limits and counts, which it uses. It changes the settings
  // only; the file keeps the old period until the next save.
  restartExpired(cfg.gcliveLiteTS, cfg.gcliveLiteTimeout, cfg.gcliveLiteLeft, cfg.gcliveLiteLimit);
  restartExpired(cfg.gcliveTS, cfg.gcliveTimeout, cfg.gcliveLeft, cfg.gcliveLimit);
}

bool GCliveSaveIni(const TConfigRec& cfg) {
  fs::path file = GCliveIniName();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string key = GetEncKey(true);
  // The other mode's tokens stay as they are: read the file and change only what this mode owns.
  TMemIniFile ini(file.string());
  ini.WriteString("info", "datadir", DataDir());
  ini.WriteInteger("gclive", "usertype", cfg.gcliveusertype);
  ini.WriteString("gclive", "username", cfg.gcliveuser);
  ini.WriteInteger("gclive", "CacheLiteLimit", cfg.gcliveLiteLimit);
  ini.WriteInteger("gclive", "CacheLiteTimeout", cfg.gcliveLiteTimeout);
  ini.WriteString("gclive", "CacheLiteTS", StoreDateTime(cfg.gcliveLiteTS));
  ini.WriteInteger("gclive", "CacheLiteLeft", cfg.gcliveLiteLeft);
  ini.WriteInteger("gclive", "CacheLimit", cfg.gcliveLimit);
  ini.WriteInteger("gclive", "CacheTimeout", cfg.gcliveTimeout);
  ini.WriteString("gclive", "CacheTS", StoreDateTime(cfg.gcliveTS));
  ini.WriteInteger("gclive", "CacheLeft", cfg.gcliveLeft);
  ini.WriteInteger("gclive", "RateLimit", cfg.gcliveRateLimit);
  const char* access = cfg.gclivebeta ? "StagingAccessToken" : "AccessToken";
  const char* refresh = cfg.gclivebeta ? "StagingRefreshToken" : "RefreshToken";
  // Without a key EncodeToken gives empty text, and writing that would wipe the stored tokens. A
  // missing key is accepted only when there are no tokens to keep.
  bool keyOk = !key.empty() || (cfg.gclivetoken.empty() && cfg.gcliverefresh.empty());
  ini.WriteString("gclive", access, EncodeToken(cfg.gclivetoken, key));
  ini.WriteString("gclive", refresh, EncodeToken(cfg.gcliverefresh, key));
  ini.WriteString("gclive", "MyFindsTS", StoreDateTime(cfg.gcliveMyfindsTS));
  // All changes so far are in memory. A missing key skips the write, so the file on disk stays as
  // it was.
  if (!keyOk || !writePrivateFile(file, ini.GetText())) {
    MyErrorMessage(std::string(_("Unable to write the Geocaching API account file:")) + " " + file.string());
    return false;
  }
  return true;
}

}  // namespace hx
