#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hx {

// The two roots the program reads.
enum class RegRoot { CurrentUser, LocalMachine };

// A registry of the program's own, behind the interface of the system registry it stands in for: keys are
// sections of registry.ini in the local data folder ("HKCU\<key>" / "HKLM\<key>"), values are its entries.
// Every write is saved at once.
class TRegistry {
 public:
  explicit TRegistry(RegRoot root = RegRoot::CurrentUser);

  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key) const;

  bool ValueExists(const std::string& name) const;
  std::optional<std::string> ReadString(const std::string& name) const;
  std::optional<int32_t> ReadInteger(const std::string& name) const;
  bool WriteString(const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& name, int32_t value);
  bool DeleteValue(const std::string& name);

  // The store's file.
  static std::string StoreFile();

 private:
  std::string section(const std::string& key) const;

  RegRoot root_;
  std::string open_;  // section of the open key; empty when none
  bool readOnly_ = false;
};

// Sets the embedded browser's emulation level (kept in the store; the Qt browser needs none).
void SetIEEmulation();
// The browser component's major version: the stored "svcVersion" when one is stored, else 11, since the
// embedded browser here is a current engine.
int GetIEVersion();
// Whether TLS 1.1 or 1.2 is on: the stored "SecureProtocols" (current user, then local machine) when stored,
// else true (OpenSSL offers both).
bool GetEnabledTLS();
// The program never runs under Wine here.
bool IsRunningWine();
// Drive letters do not exist here: always empty.
std::string VolumeName(char drive);
// Writes the map page's plugin loader for DataDir/hxmap/plugin/*.hxm.js; raises EFileError.
void GenHXMstub(const std::string& fileName);

}  // namespace hx
