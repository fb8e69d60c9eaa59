#pragma once

// The registry classes of scripts (uPSI_Registry) over the program's own registry store: TRegistry with
// typed values, TRegIniFile (sections are sub-keys of one key, values are read and written as text) and
// TRegistryIniFile (a TCustomIniFile that works through a TRegIniFile). Scripts pass root keys as numbers:
// the current user's tree (0x80000001) is theirs to change, the local machine's (0x80000002) only to read,
// HKEY_USERS (0x80000003) holds the key files they load, and every other root has no keys. Another computer's
// registry cannot be reached from here (RegistryConnect answers False).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/env/registry.h"
#include "scripting/host/inifilesmodule.h"

namespace hx {

namespace script {

// Delphi's default access mask (KEY_ALL_ACCESS).
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

// Failures raise the script exception class ERegistryException.
class TRegistry {
 public:
  explicit TRegistry(std::uint32_t access = kKeyAllAccess);
  virtual ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void CloseKey();
  bool CreateKey(const std::string& key);
  bool DeleteKey(const std::string& key);
  bool DeleteValue(const std::string& name);
  std::int32_t GetDataSize(const std::string& valueName) const;
  void GetKeyNames(pse::TStrings& strings) const;
  void GetValueNames(pse::TStrings& strings) const;
  bool HasSubKeys() const;
  bool KeyExists(const std::string& key) const;
  void MoveKey(const std::string& oldName, const std::string& newName, bool deleteOld);
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void RenameValue(const std::string& oldName, const std::string& newName);
  bool ValueExists(const std::string& name) const;
  // Key files (hx::TRegistry): saved from a readable key, restored and replaced into one the script may
  // change; loaded and unloaded below HKEY_USERS only, since the local machine's tree is not the script's to
  // change.
  bool SaveKey(const std::string& key, const std::string& fileName) const;
  bool RestoreKey(const std::string& key, const std::string& fileName);
  bool LoadKey(const std::string& key, const std::string& fileName);
  bool UnLoadKey(const std::string& key);
  bool ReplaceKey(const std::string& key, const std::string& fileName, const std::string& backupFileName);

  // Missing values read as "" (strings); the other reads raise ERegistryException for a missing value or one
  // of another type.
  std::string ReadString(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const;
  // Currency as its Int64 image (value × 10000).
  std::int64_t ReadCurrency(const std::string& name) const;
  // Floats, dates and times: 8 bytes of binary data holding a Double.
  double ReadFloat(const std::string& name) const;

  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteCurrency(const std::string& name, std::int64_t value);
  void WriteFloat(const std::string& name, double value);

  std::uint32_t CurrentKey() const { return reg_.HasOpenKey() ? handle_ : 0; }
  const std::string& CurrentPath() const { return reg_.CurrentPath(); }
  std::uint32_t RootKey() const { return reg_.RootKey(); }
  void SetRootKey(std::uint32_t root) { reg_.SetRootKey(root); }
  bool LazyWrite = true;
  std::uint32_t Access;

  // A value of the open key as stored (nullopt when missing or the root is not readable); write raises
  // ERegistryException when the value cannot be stored.
  std::optional<RegValue> value(const std::string& name) const;
  void write(const std::string& name, const RegValue& v);

 protected:
  // The current user's tree is the script's to change, and so is a key loaded below HKEY_USERS (key as
  // OpenKey takes it; "" the open key).
  bool writable(const std::string& key = {}) const {
    return reg_.RootKey() == HKEY_CURRENT_USER || (reg_.RootKey() == HKEY_USERS && reg_.InLoadedKey(key));
  }
  bool readable() const {
    return reg_.RootKey() == HKEY_CURRENT_USER || reg_.RootKey() == HKEY_LOCAL_MACHINE ||
           reg_.RootKey() == HKEY_USERS;
  }

  hx::TRegistry reg_;
  std::uint32_t handle_ = 0;
};

// Sections are sub-keys of the key FileName (below the current user's root); values are text, as in an INI
// file. Each operation opens its section and goes back to the key it found open.
class TRegIniFile : public TRegistry {
 public:
  explicit TRegIniFile(const std::string& fileName, std::uint32_t access = kKeyAllAccess);

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def);
  std::int32_t ReadInteger(const std::string& section, const std::string& ident, std::int32_t def);
  void WriteInteger(const std::string& section, const std::string& ident, std::int32_t value);
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  bool ReadBool(const std::string& section, const std::string& ident, bool def);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  void ReadSection(const std::string& section, pse::TStrings& strings);
  void ReadSections(pse::TStrings& strings);
  void ReadSectionValues(const std::string& section, pse::TStrings& strings);
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);
  const std::string& FileName() const { return fileName_; }

  // Runs f with the section's key open (created when create); false, without calling f, when it cannot be
  // opened.
  template <class F>
  bool inSection(const std::string& section, bool create, F&& f);

 private:
  std::string fileName_;
};

class TRegistryIniFile : public TCustomIniFile {
 public:
  explicit TRegistryIniFile(const std::string& fileName, std::uint32_t access = kKeyAllAccess);
  ~TRegistryIniFile() override;

  TRegIniFile& RegIniFile() { return *reg_; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  void ReadSection(const std::string& section, pse::TStrings& strings) override;
  void ReadSections(pse::TStrings& strings) override;
  void ReadSectionValues(const std::string& section, pse::TStrings& strings) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  // Every write is already in the store.
  void UpdateFile() override {}
  // Integers as registry integers and floats, dates and times as binary Doubles; values stored as text read
  // as the base class reads text.
  std::int32_t ReadInteger(const std::string& section, const std::string& ident, std::int32_t def) override;
  void WriteInteger(const std::string& section, const std::string& ident, std::int32_t value) override;
  double ReadDate(const std::string& section, const std::string& name, double def) override;
  double ReadDateTime(const std::string& section, const std::string& name, double def) override;
  double ReadTime(const std::string& section, const std::string& name, double def) override;
  double ReadFloat(const std::string& section, const std::string& name, double def) override;
  void WriteDate(const std::string& section, const std::string& name, double value) override;
  void WriteDateTime(const std::string& section, const std::string& name, double value) override;
  void WriteTime(const std::string& section, const std::string& name, double value) override;
  void WriteFloat(const std::string& section, const std::string& name, double value) override;
  std::int32_t ReadBinaryStream(const std::string& section, const std::string& name,
                                pse::TStream& value) override;
  void WriteBinaryStream(const std::string& section, const std::string& name, pse::TStream& value) override;

 private:
  // The binary Double stored under the name; nullopt for anything else, which the base class reads as text.
  std::optional<double> readDouble(const std::string& section, const std::string& name);
  void writeDouble(const std::string& section, const std::string& name, double value);
  std::unique_ptr<TRegIniFile> reg_;
};

}  // namespace script

// The binding module, at kOrderRegistry (after the INI files, whose TCustomIniFile it extends).
const pse::Library& ScriptModuleRegistry();

}  // namespace hx
