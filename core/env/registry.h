#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx {

// The root keys as the system numbers them; scripts pass these numbers.
inline constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr std::uint32_t HKEY_USERS = 0x80000003u;
inline constexpr std::uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;

// The two roots the program reads.
enum class RegRoot { CurrentUser, LocalMachine };

// The kinds of values the store keeps.
enum class RegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };
struct RegValue {
  RegDataType type = RegDataType::rdUnknown;
  std::string text;          // rdString, rdExpandString: UTF-8
  std::int32_t integer = 0;  // rdInteger
  std::string bytes;         // rdBinary
};

// A registry of the program's own, behind the interface of the system registry it stands in for: keys are
// sections of registry.ini in the local data folder ("HKCU\<key>", "HKLM\<key>", ...), values are its
// entries. Every write is saved at once. A key given without a leading "\" is relative to the open key.
//
// How values are stored, so that any text survives the INI form: a string as "text" in double quotes, with
// "\\" for a backslash and "\xHH" for each control character; an expandable string the same after
// "expand:"; an integer as "dword:" and eight hex digits; binary data as "hex:" and two hex digits a byte.
// A value in none of these forms (written by hand, or by an older store) is a string as it stands. Value
// names and key names encode "%", "=", "[", "]", control characters and blanks at either end as "%HH".
class TRegistry {
 public:
  explicit TRegistry(RegRoot root = RegRoot::CurrentUser);
  explicit TRegistry(std::uint32_t rootKey);

  std::uint32_t RootKey() const { return root_; }
  // Closes the open key.
  void SetRootKey(std::uint32_t rootKey);
  // The open key's path below the root ("" when none is open).
  const std::string& CurrentPath() const { return path_; }
  bool HasOpenKey() const { return open_; }

  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // Creates the key and every missing key above it; false when it cannot be saved.
  bool CreateKey(const std::string& key);
  // Deletes the key with every key below it; false when there was none or it cannot be saved.
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key) const;
  // The names of the keys right below the open key (or below the root when none is open), in stored order.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;
  bool HasSubKeys() const;
  // Copies the key with everything below it to newName (both relative like OpenKey), then deletes the old
  // key when deleteOld; nothing happens when oldName does not exist or newName does.
  bool MoveKey(const std::string& oldName, const std::string& newName, bool deleteOld);

  bool ValueExists(const std::string& name) const;
  std::optional<RegValue> ReadValue(const std::string& name) const;
  bool WriteValue(const std::string& name, const RegValue& value);
  bool RenameValue(const std::string& oldName, const std::string& newName);
  // The value's size as the system registry counts it (a string in UTF-16 with its terminating zero); -1
  // when there is no such value.
  int GetDataSize(const std::string& name) const;

  // A string value's text; an integer stored as text reads too (what older stores hold).
  std::optional<std::string> ReadString(const std::string& name) const;
  std::optional<int32_t> ReadInteger(const std::string& name) const;
  bool WriteString(const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& name, int32_t value);
  bool DeleteValue(const std::string& name);

  // Key files, in the store's own form: an INI file whose section "HIVE" is the key itself and "HIVE\<sub>"
  // the keys below it, with names and values written as the store writes them. Keys are named as OpenKey
  // takes them ("" is the open key).
  // Writes the key with everything below it into a new file; false when there is no such key or the file
  // exists already (it is never overwritten) or cannot be written.
  bool SaveKey(const std::string& key, const std::string& fileName) const;
  // The key's values and keys become those of the file; false when there is no such key or the file is no
  // key file.
  bool RestoreKey(const std::string& key, const std::string& fileName);
  // Loads a key file as the new key right below the root of HKEY_USERS or HKEY_LOCAL_MACHINE (the roots the
  // system loads keys into): until UnLoadKey it is a key like any other, then what it holds goes back into
  // the file and the key is gone. Loaded keys stay loaded from one run to the next. False for another root, a
  // name of more than one key, a key that exists, a file that is no key file.
  bool LoadKey(const std::string& key, const std::string& fileName);
  // False for a key that was not loaded, or when its file cannot be written (the key then stays loaded).
  bool UnLoadKey(const std::string& key);
  // SaveKey into backupFileName, then RestoreKey from fileName; a loaded key goes back into fileName from
  // then on. What the system does at its next start happens here at once.
  bool ReplaceKey(const std::string& key, const std::string& fileName, const std::string& backupFileName);
  // Whether the key lies in a loaded key.
  bool InLoadedKey(const std::string& key) const;

  // The store's file.
  static std::string StoreFile();

 private:
  // The path below the root ("Software\\X") of a key as OpenKey takes it; nullopt for an unusable name.
  std::optional<std::string> resolve(const std::string& key) const;
  std::string section(const std::string& path) const;
  bool writable() const { return open_ && !readOnly_; }

  std::uint32_t root_;
  bool open_ = false;
  std::string path_;  // of the open key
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
// Writes the map page's plugin loader for DataDir/hxmap/plugin/*.hxm.js; raises EFileError.
void GenHXMstub(const std::string& fileName);

}  // namespace hx
