/*
 * Keeps each download profile in an INI file of its own. Settings and the time of the last run
 * have separate writers; each loads the present file, sets its own keys and writes the whole text
 * back, so neither loses what the other stored. Both go through WritePrivate, which replaces the
 * file and limits its permissions to the owner. The password is encoded on saving and decoded on
 * loading, and both must see the same key.
 */
#include "services/download/pqdownconfig.h"

#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

constexpr const char* kSection = "pqdown";

fs::path PqDownDir() {
  return fs::path(DataDir()) / "pqdown";
}

// The stored passwords share the settings file's key: a setting of harlixboot.ini's [keys].
std::string PasswordKey() {
  return BootKey("PasswordKey", std::string(kDefaultStoredPasswordKey));
}

// A profile holds a mail or web password: only its owner may read the file.
void WritePrivate(const TMemIniFile& ini) {
  std::error_code ec;
  fs::create_directories(PqDownDir(), ec);
  if (!ReplaceFileContent(ini.FileName(), ini.GetText(), fs::perms::owner_read | fs::perms::owner_write))
    throw EFileError("Cannot write " + ini.FileName());
}

}  // namespace

std::string PqDownFile(const std::string& name) {
  // PqStateFile builds its names from the same folder and the same safechar(name), so a profile
  // and its state files stand side by side; a change to one scheme needs the other.
  return (PqDownDir() / (safechar(name) + ".ini")).string();
}

void PqDownLoad(const std::string& name, TPqDownConfig& p) {
  // Resetting first keeps values of a previously loaded profile out of p. Without a file the
  // caller still gets usable defaults, with the name set.
  p = TPqDownConfig{};
  p.name = name;
  std::error_code ec;
  if (name.empty() || !fs::is_regular_file(PqDownFile(name), ec))
    return;
  TMemIniFile ini(PqDownFile(name));
  p.enabled = ini.ReadBool(kSection, "enabled", true);
  p.pop3type = ini.ReadInteger(kSection, "downtype", 0);
  p.pop3server = ini.ReadString(kSection, "downserver", "");
  p.pop3user = ini.ReadString(kSection, "downuser", "");
  p.pop3pass = DecodeStoredPassword(ini.ReadString(kSection, "downpass", ""), PasswordKey());
  p.pop3del = ini.ReadBool(kSection, "downdelete", false);
  p.pop3unread = ini.ReadBool(kSection, "downunread", true);
  p.pop3crypt = ini.ReadInteger(kSection, "downcrypt", 0);
  p.pop3mailbox = ini.ReadString(kSection, "downmailbox", "");
  p.filter = ini.ReadString(kSection, "pqfilter", "");
  // A missing key means the database "harlix", while a key that is present but empty matches
  // whichever database is open (isDbName).
  p.database = ini.ReadString(kSection, "database", "harlix");
  p.rate = ini.ReadInteger(kSection, "rate", 0);
  p.lastrun = ini.ReadFloat("timestamp", "lastrun", 0);
}

void PqDownSave(const TPqDownConfig& p) {
  TMemIniFile ini(PqDownFile(p.name));
  ini.WriteBool(kSection, "enabled", p.enabled);
  ini.WriteInteger(kSection, "downtype", p.pop3type);
  ini.WriteString(kSection, "downserver", p.pop3server);
  ini.WriteString(kSection, "downuser", p.pop3user);
  ini.WriteString(kSection, "downpass", EncodeStoredPassword(p.pop3pass, PasswordKey()));
  ini.WriteBool(kSection, "downdelete", p.pop3del);
  ini.WriteBool(kSection, "downunread", p.pop3unread);
  ini.WriteInteger(kSection, "downcrypt", p.pop3crypt);
  ini.WriteString(kSection, "downmailbox", p.pop3mailbox);
  ini.WriteString(kSection, "pqfilter", p.filter);
  ini.WriteString(kSection, "database", p.database);
  ini.WriteInteger(kSection, "rate", p.rate);
  WritePrivate(ini);
}

void PqDownSaveLastRun(const TPqDownConfig& p) {
  TMemIniFile ini(PqDownFile(p.name));
  // Only the name of p is used. The caller's p keeps its old lastrun until it is loaded again.
  ini.WriteFloat("timestamp", "lastrun", NowLocal());
  WritePrivate(ini);
}

void PqDownDel(const std::string& name) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so deleting an unsaved profile succeeds
  // quietly.
  fs::remove(PqDownFile(name), ec);
  if (ec)
    throw EFileError(ec.message() + ": " + PqDownFile(name));
}

void GetPqDownList(std::vector<std::string>& list) {
  GetOrderedIni("pqdown", list);
}

void SetPqDownList(const std::vector<std::string>& list) {
  if (!SetOrderedIni("pqdown", list))
    throw EFileError("Cannot write file \"" + (PqDownDir() / "order.txt").string() + "\"");
}

}  // namespace hx
