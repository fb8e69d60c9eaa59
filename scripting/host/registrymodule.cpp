#include "scripting/host/registrymodule.h"

#include <cstring>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/nothing.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/scriptargs.h"

namespace hx {
namespace script {

namespace {

[[noreturn]] void registryError(const std::string& message) {
  throw pse::NativeException("ERegistryException", message);
}

RegValue makeValue(RegDataType type) {
  RegValue v;
  v.type = type;
  return v;
}

RegValue binary(const void* data, size_t size) {
  RegValue v = makeValue(RegDataType::rdBinary);
  v.bytes.assign(static_cast<const char*>(data), size);
  return v;
}

std::uint32_t nextHandle() {
  static std::uint32_t n = 0x100;
  return ++n;
}

}  // namespace

// ---- TRegistry

TRegistry::TRegistry(std::uint32_t access) : Access(access), reg_(HKEY_CURRENT_USER) {}

void TRegistry::CloseKey() {
  reg_.CloseKey();
}

bool TRegistry::CreateKey(const std::string& key) {
  if (!writable(key) || !reg_.CreateKey(key))
    registryError("Failed to create key " + key);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  return writable(key) && reg_.DeleteKey(key);
}

bool TRegistry::DeleteValue(const std::string& name) {
  return writable() && reg_.DeleteValue(name);
}

std::int32_t TRegistry::GetDataSize(const std::string& valueName) const {
  return readable() ? reg_.GetDataSize(valueName) : -1;
}

void TRegistry::GetKeyNames(pse::TStrings& strings) const {
  fillStrings(strings, readable() && reg_.HasOpenKey() ? reg_.GetKeyNames() : std::vector<std::string>());
}

void TRegistry::GetValueNames(pse::TStrings& strings) const {
  fillStrings(strings, readable() ? reg_.GetValueNames() : std::vector<std::string>());
}

bool TRegistry::HasSubKeys() const {
  return readable() && reg_.HasOpenKey() && reg_.HasSubKeys();
}

bool TRegistry::KeyExists(const std::string& key) const {
  return readable() && reg_.KeyExists(key);
}

void TRegistry::MoveKey(const std::string& oldName, const std::string& newName, bool deleteOld) {
  if (writable(oldName) && writable(newName))
    reg_.MoveKey(oldName, newName, deleteOld);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  if (!readable() || !reg_.OpenKey(key, canCreate && writable(key)))
    return false;
  handle_ = nextHandle();
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!readable() || !reg_.OpenKeyReadOnly(key))
    return false;
  handle_ = nextHandle();
  return true;
}

void TRegistry::RenameValue(const std::string& oldName, const std::string& newName) {
  if (writable())
    reg_.RenameValue(oldName, newName);
}

bool TRegistry::ValueExists(const std::string& name) const {
  return readable() && reg_.ValueExists(name);
}

bool TRegistry::SaveKey(const std::string& key, const std::string& fileName) const {
  return readable() && reg_.SaveKey(key, fileName);
}

bool TRegistry::RestoreKey(const std::string& key, const std::string& fileName) {
  return writable(key) && reg_.RestoreKey(key, fileName);
}

bool TRegistry::LoadKey(const std::string& key, const std::string& fileName) {
  return reg_.RootKey() == HKEY_USERS && reg_.LoadKey(key, fileName);
}

bool TRegistry::UnLoadKey(const std::string& key) {
  return reg_.RootKey() == HKEY_USERS && reg_.UnLoadKey(key);
}

bool TRegistry::ReplaceKey(const std::string& key, const std::string& fileName,
                           const std::string& backupFileName) {
  return writable(key) && reg_.ReplaceKey(key, fileName, backupFileName);
}

std::optional<RegValue> TRegistry::value(const std::string& name) const {
  return readable() ? reg_.ReadValue(name) : std::nullopt;
}

void TRegistry::write(const std::string& name, const RegValue& v) {
  if (!writable() || !reg_.WriteValue(name, v))
    registryError("Failed to set data for '" + name + "'");
}

std::string TRegistry::ReadString(const std::string& name) const {
  auto v = value(name);
  if (!v)
    return {};
  if (v->type != RegDataType::rdString && v->type != RegDataType::rdExpandString)
    registryError("Invalid data type for '" + name + "'");
  return v->text;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  auto v = value(name);
  if (!v)
    registryError("Failed to get data for '" + name + "'");
  if (v->type != RegDataType::rdInteger)
    registryError("Invalid data type for '" + name + "'");
  return v->integer;
}

bool TRegistry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::int64_t TRegistry::ReadCurrency(const std::string& name) const {
  auto v = value(name);
  if (!v)
    registryError("Failed to get data for '" + name + "'");
  std::int64_t r = 0;
  if (v->type != RegDataType::rdBinary || v->bytes.size() != sizeof r)
    registryError("Invalid data type for '" + name + "'");
  std::memcpy(&r, v->bytes.data(), sizeof r);
  return r;
}

double TRegistry::ReadFloat(const std::string& name) const {
  const std::int64_t bits = ReadCurrency(name);
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  RegValue v = makeValue(RegDataType::rdString);
  v.text = value;
  write(name, v);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  RegValue v = makeValue(RegDataType::rdExpandString);
  v.text = value;
  write(name, v);
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  RegValue v = makeValue(RegDataType::rdInteger);
  v.integer = value;
  write(name, v);
}

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteCurrency(const std::string& name, std::int64_t value) {
  write(name, binary(&value, sizeof value));
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  write(name, binary(&value, sizeof value));
}

// ---- TRegIniFile

TRegIniFile::TRegIniFile(const std::string& fileName, std::uint32_t access)
    : TRegistry(access), fileName_(fileName) {
  OpenKey(fileName, true);
}

template <class F>
bool TRegIniFile::inSection(const std::string& section, bool create, F&& f) {
  const bool wasOpen = reg_.HasOpenKey();
  const std::string was = reg_.CurrentPath();
  struct Back {
    TRegIniFile& self;
    bool wasOpen;
    const std::string& was;
    ~Back() {
      if (wasOpen)
        self.reg_.OpenKey("\\" + was, false);
      else
        self.reg_.CloseKey();
    }
  } back{*this, wasOpen, was};
  if (!section.empty() && !OpenKey(section, create && writable(section)))
    return false;
  f();
  return true;
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) {
  std::string r = def;
  inSection(section, false, [&] {
    auto v = value(ident);
    if (v && v->type == RegDataType::rdInteger)
      r = std::to_string(v->integer);
    else if (v && v->type != RegDataType::rdBinary)
      r = v->text;
  });
  return r;
}

std::int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                      std::int32_t def) {
  std::int64_t v = 0;
  if (!ParseIniInteger(ReadString(section, ident, ""), v) || v < INT32_MIN || v > INT32_MAX)
    return def;
  return static_cast<std::int32_t>(v);
}

void TRegIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  if (!inSection(section, true, [&] { TRegistry::WriteString(ident, value); }))
    registryError("Failed to set data for '" + ident + "'");
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& ident, std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TRegIniFile::ReadSection(const std::string& section, pse::TStrings& strings) {
  strings.Clear();
  inSection(section, false, [&] { GetValueNames(strings); });
}

void TRegIniFile::ReadSections(pse::TStrings& strings) {
  GetKeyNames(strings);
}

void TRegIniFile::ReadSectionValues(const std::string& section, pse::TStrings& strings) {
  std::vector<std::string> lines;
  inSection(section, false, [&] {
    for (const auto& name : reg_.GetValueNames()) {
      auto v = value(name);
      if (v && v->type == RegDataType::rdInteger)
        lines.push_back(name + "=" + std::to_string(v->integer));
      else if (v && v->type != RegDataType::rdBinary)
        lines.push_back(name + "=" + v->text);
    }
  });
  fillStrings(strings, lines);
}

void TRegIniFile::EraseSection(const std::string& section) {
  TRegistry::DeleteKey(section);
}

void TRegIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  inSection(section, false, [&] { DeleteValue(ident); });
}

// ---- TRegistryIniFile

TRegistryIniFile::TRegistryIniFile(const std::string& fileName, std::uint32_t access)
    : TCustomIniFile(fileName), reg_(std::make_unique<TRegIniFile>(fileName, access)) {}

TRegistryIniFile::~TRegistryIniFile() {
  // Scripts may still hold RegIniFile: their next use is a run-time error.
  pse::objectDestroyed(reg_.get());
}

std::string TRegistryIniFile::ReadString(const std::string& section, const std::string& ident,
                                         const std::string& def) {
  return reg_->ReadString(section, ident, def);
}
void TRegistryIniFile::WriteString(const std::string& section, const std::string& ident,
                                   const std::string& value) {
  reg_->WriteString(section, ident, value);
}
void TRegistryIniFile::ReadSection(const std::string& section, pse::TStrings& strings) {
  reg_->ReadSection(section, strings);
}
void TRegistryIniFile::ReadSections(pse::TStrings& strings) {
  reg_->ReadSections(strings);
}
void TRegistryIniFile::ReadSectionValues(const std::string& section, pse::TStrings& strings) {
  reg_->ReadSectionValues(section, strings);
}
void TRegistryIniFile::EraseSection(const std::string& section) {
  reg_->EraseSection(section);
}
void TRegistryIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  reg_->DeleteKey(section, ident);
}

std::int32_t TRegistryIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                           std::int32_t def) {
  return reg_->ReadInteger(section, ident, def);  // integers and text alike
}
void TRegistryIniFile::WriteInteger(const std::string& section, const std::string& ident,
                                    std::int32_t value) {
  // A value kept as text stays text.
  const bool written = reg_->inSection(section, true, [&] {
    auto old = reg_->value(ident);
    if (old && (old->type == RegDataType::rdString || old->type == RegDataType::rdExpandString))
      reg_->TRegistry::WriteString(ident, std::to_string(value));
    else
      reg_->TRegistry::WriteInteger(ident, value);
  });
  if (!written)
    registryError("Failed to set data for '" + ident + "'");
}

std::optional<double> TRegistryIniFile::readDouble(const std::string& section, const std::string& name) {
  std::optional<double> r;
  reg_->inSection(section, false, [&] {
    auto v = reg_->value(name);
    if (v && v->type == RegDataType::rdBinary && v->bytes.size() == sizeof(double)) {
      double d = 0;
      std::memcpy(&d, v->bytes.data(), sizeof d);
      r = d;
    }
  });
  return r;
}

void TRegistryIniFile::writeDouble(const std::string& section, const std::string& name, double value) {
  if (!reg_->inSection(section, true, [&] { reg_->TRegistry::WriteFloat(name, value); }))
    registryError("Failed to set data for '" + name + "'");
}

double TRegistryIniFile::ReadDate(const std::string& section, const std::string& name, double def) {
  auto v = readDouble(section, name);
  return v ? *v : TCustomIniFile::ReadDate(section, name, def);
}
double TRegistryIniFile::ReadDateTime(const std::string& section, const std::string& name, double def) {
  auto v = readDouble(section, name);
  return v ? *v : TCustomIniFile::ReadDateTime(section, name, def);
}
double TRegistryIniFile::ReadTime(const std::string& section, const std::string& name, double def) {
  auto v = readDouble(section, name);
  return v ? *v : TCustomIniFile::ReadTime(section, name, def);
}
double TRegistryIniFile::ReadFloat(const std::string& section, const std::string& name, double def) {
  auto v = readDouble(section, name);
  return v ? *v : TCustomIniFile::ReadFloat(section, name, def);
}
void TRegistryIniFile::WriteDate(const std::string& section, const std::string& name, double value) {
  writeDouble(section, name, value);
}
void TRegistryIniFile::WriteDateTime(const std::string& section, const std::string& name, double value) {
  writeDouble(section, name, value);
}
void TRegistryIniFile::WriteTime(const std::string& section, const std::string& name, double value) {
  writeDouble(section, name, value);
}
void TRegistryIniFile::WriteFloat(const std::string& section, const std::string& name, double value) {
  writeDouble(section, name, value);
}

std::int32_t TRegistryIniFile::ReadBinaryStream(const std::string& section, const std::string& name,
                                                pse::TStream& value) {
  std::optional<RegValue> v;
  reg_->inSection(section, false, [&] { v = reg_->value(name); });
  if (!v || v->type != RegDataType::rdBinary)
    return TCustomIniFile::ReadBinaryStream(section, name, value);
  writeBack(value, v->bytes);
  return static_cast<std::int32_t>(v->bytes.size());
}

void TRegistryIniFile::WriteBinaryStream(const std::string& section, const std::string& name,
                                         pse::TStream& value) {
  const std::string bytes = streamRest(value);
  if (!reg_->inSection(section, true, [&] { reg_->write(name, binary(bytes.data(), bytes.size())); }))
    registryError("Failed to set data for '" + name + "'");
}

}  // namespace script

namespace {

using script::TRegIniFile;
using script::TRegistry;
using script::TRegistryIniFile;

#define SELF static_cast<TRegistry*>(c.self)

// ---- TRegistry

void* TRegistryCreate_P(pse::NativeCall& c) {
  return new TRegistry();
}
void* TRegistryCreateA_P(pse::NativeCall& c) {
  return new TRegistry(static_cast<std::uint32_t>(c.args[0].i));
}
void TRegistryCloseKey(pse::NativeCall& c) {
  SELF->CloseKey();
}
void TRegistryCreateKey(pse::NativeCall& c) {
  c.result->i = SELF->CreateKey(argText(c.args[0]));
}
void TRegistryDeleteKey(pse::NativeCall& c) {
  c.result->i = SELF->DeleteKey(argText(c.args[0]));
}
void TRegistryDeleteValue(pse::NativeCall& c) {
  c.result->i = SELF->DeleteValue(argText(c.args[0]));
}
void TRegistryGetDataSize(pse::NativeCall& c) {
  c.result->i = SELF->GetDataSize(argText(c.args[0]));
}
void TRegistryGetKeyNames(pse::NativeCall& c) {
  SELF->GetKeyNames(argRef<pse::TStrings>(c, 0));
}
void TRegistryGetValueNames(pse::NativeCall& c) {
  SELF->GetValueNames(argRef<pse::TStrings>(c, 0));
}
void TRegistryHasSubKeys(pse::NativeCall& c) {
  c.result->i = SELF->HasSubKeys();
}
void TRegistryKeyExists(pse::NativeCall& c) {
  c.result->i = SELF->KeyExists(argText(c.args[0]));
}
void TRegistryLoadKey(pse::NativeCall& c) {
  c.result->i = SELF->LoadKey(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryUnLoadKey(pse::NativeCall& c) {
  c.result->i = SELF->UnLoadKey(argText(c.args[0]));
}
void TRegistrySaveKey(pse::NativeCall& c) {
  c.result->i = SELF->SaveKey(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryRestoreKey(pse::NativeCall& c) {
  c.result->i = SELF->RestoreKey(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryReplaceKey(pse::NativeCall& c) {
  c.result->i = SELF->ReplaceKey(argText(c.args[0]), argText(c.args[1]), argText(c.args[2]));
}

void TRegistryMoveKey(pse::NativeCall& c) {
  SELF->MoveKey(argText(c.args[0]), argText(c.args[1]), c.args[2].i != 0);
}
void TRegistryOpenKey(pse::NativeCall& c) {
  c.result->i = SELF->OpenKey(argText(c.args[0]), c.args[1].i != 0);
}
void TRegistryOpenKeyReadOnly(pse::NativeCall& c) {
  c.result->i = SELF->OpenKeyReadOnly(argText(c.args[0]));
}
void TRegistryReadCurrency(pse::NativeCall& c) {
  c.result->i = SELF->ReadCurrency(argText(c.args[0]));
}
void TRegistryReadBool(pse::NativeCall& c) {
  c.result->i = SELF->ReadBool(argText(c.args[0]));
}
void TRegistryReadFloat(pse::NativeCall& c) {
  c.result->d = SELF->ReadFloat(argText(c.args[0]));
}
void TRegistryReadInteger(pse::NativeCall& c) {
  c.result->i = SELF->ReadInteger(argText(c.args[0]));
}
void TRegistryReadString(pse::NativeCall& c) {
  retText(*c.result, SELF->ReadString(argText(c.args[0])));
}
void TRegistryRenameValue(pse::NativeCall& c) {
  SELF->RenameValue(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryValueExists(pse::NativeCall& c) {
  c.result->i = SELF->ValueExists(argText(c.args[0]));
}
void TRegistryWriteCurrency(pse::NativeCall& c) {
  SELF->WriteCurrency(argText(c.args[0]), c.args[1].i);
}
void TRegistryWriteBool(pse::NativeCall& c) {
  SELF->WriteBool(argText(c.args[0]), c.args[1].i != 0);
}
// Floats, dates, date-times and times alike: a Double.
void TRegistryWriteFloat(pse::NativeCall& c) {
  SELF->WriteFloat(argText(c.args[0]), c.args[1].d);
}
void TRegistryWriteInteger(pse::NativeCall& c) {
  SELF->WriteInteger(argText(c.args[0]), static_cast<std::int32_t>(c.args[1].i));
}
void TRegistryWriteString(pse::NativeCall& c) {
  SELF->WriteString(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryWriteExpandString(pse::NativeCall& c) {
  SELF->WriteExpandString(argText(c.args[0]), argText(c.args[1]));
}
void TRegistryCurrentKey_R(pse::NativeCall& c) {
  c.result->i = SELF->CurrentKey();
}
void TRegistryCurrentPath_R(pse::NativeCall& c) {
  retText(*c.result, SELF->CurrentPath());
}
void TRegistryLazyWrite_R(pse::NativeCall& c) {
  c.result->i = SELF->LazyWrite;
}
void TRegistryLazyWrite_W(pse::NativeCall& c) {
  SELF->LazyWrite = c.args[0].i != 0;
}
void TRegistryRootKey_R(pse::NativeCall& c) {
  c.result->i = SELF->RootKey();
}
void TRegistryRootKey_W(pse::NativeCall& c) {
  SELF->SetRootKey(static_cast<std::uint32_t>(c.args[0].i));
}
void TRegistryAccess_R(pse::NativeCall& c) {
  c.result->i = SELF->Access;
}
void TRegistryAccess_W(pse::NativeCall& c) {
  SELF->Access = static_cast<std::uint32_t>(c.args[0].i);
}

#undef SELF
#define SELF static_cast<TRegIniFile*>(c.self)

// ---- TRegIniFile

void* TRegIniFileCreate_P(pse::NativeCall& c) {
  return new TRegIniFile(argText(c.args[0]));
}
void* TRegIniFileCreateA_P(pse::NativeCall& c) {
  return new TRegIniFile(argText(c.args[0]), static_cast<std::uint32_t>(c.args[1].i));
}
void TRegIniFileReadString(pse::NativeCall& c) {
  retText(*c.result, SELF->ReadString(argText(c.args[0]), argText(c.args[1]), argText(c.args[2])));
}
void TRegIniFileReadInteger(pse::NativeCall& c) {
  c.result->i =
      SELF->ReadInteger(argText(c.args[0]), argText(c.args[1]), static_cast<std::int32_t>(c.args[2].i));
}
void TRegIniFileWriteInteger(pse::NativeCall& c) {
  SELF->WriteInteger(argText(c.args[0]), argText(c.args[1]), static_cast<std::int32_t>(c.args[2].i));
}
void TRegIniFileWriteString(pse::NativeCall& c) {
  SELF->WriteString(argText(c.args[0]), argText(c.args[1]), argText(c.args[2]));
}
void TRegIniFileReadBool(pse::NativeCall& c) {
  c.result->i = SELF->ReadBool(argText(c.args[0]), argText(c.args[1]), c.args[2].i != 0);
}
void TRegIniFileWriteBool(pse::NativeCall& c) {
  SELF->WriteBool(argText(c.args[0]), argText(c.args[1]), c.args[2].i != 0);
}
void TRegIniFileReadSection(pse::NativeCall& c) {
  SELF->ReadSection(argText(c.args[0]), argRef<pse::TStrings>(c, 1));
}
void TRegIniFileReadSections(pse::NativeCall& c) {
  SELF->ReadSections(argRef<pse::TStrings>(c, 0));
}
void TRegIniFileReadSectionValues(pse::NativeCall& c) {
  SELF->ReadSectionValues(argText(c.args[0]), argRef<pse::TStrings>(c, 1));
}
void TRegIniFileEraseSection(pse::NativeCall& c) {
  SELF->EraseSection(argText(c.args[0]));
}
void TRegIniFileDeleteKey(pse::NativeCall& c) {
  SELF->DeleteKey(argText(c.args[0]), argText(c.args[1]));
}
void TRegIniFileFileName_R(pse::NativeCall& c) {
  retText(*c.result, SELF->FileName());
}

#undef SELF

// ---- TRegistryIniFile

void* TRegistryIniFileCreate_P(pse::NativeCall& c) {
  return new TRegistryIniFile(argText(c.args[0]));
}
void* TRegistryIniFileCreateA_P(pse::NativeCall& c) {
  return new TRegistryIniFile(argText(c.args[0]), static_cast<std::uint32_t>(c.args[1].i));
}
void TRegistryIniFileRegIniFile_R(pse::NativeCall& c) {
  pse::retObject(c.exec, *c.result, &static_cast<TRegistryIniFile*>(c.self)->RegIniFile());
}

void SIRegister_TRegistry(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TRegistry");
  for (const char* decl : {
           "Constructor Create;",
           "Constructor CreateA( AAccess : LongWord);",
           "Procedure CloseKey",
           "Function CreateKey( const Key : string) : Boolean",
           "Function DeleteKey( const Key : string) : Boolean",
           "Function DeleteValue( const Name : string) : Boolean",
           "Function GetDataInfo( const ValueName : string; var Value : TRegDataInfo) : Boolean",
           "Function GetDataSize( const ValueName : string) : Integer",
           "Function GetDataType( const ValueName : string) : TRegDataType",
           "Function GetKeyInfo( var Value : TRegKeyInfo) : Boolean",
           "Procedure GetKeyNames( Strings : TStrings)",
           "Procedure GetValueNames( Strings : TStrings)",
           "Function HasSubKeys : Boolean",
           "Function KeyExists( const Key : string) : Boolean",
           "Function LoadKey( const Key, FileName : string) : Boolean",
           "Procedure MoveKey( const OldName, NewName : string; Delete : Boolean)",
           "Function OpenKey( const Key : string; CanCreate : Boolean) : Boolean",
           "Function OpenKeyReadOnly( const Key : String) : Boolean",
           "Function ReadCurrency( const Name : string) : Currency",
           "Function ReadBool( const Name : string) : Boolean",
           "Function ReadDate( const Name : string) : TDateTime",
           "Function ReadDateTime( const Name : string) : TDateTime",
           "Function ReadFloat( const Name : string) : Double",
           "Function ReadInteger( const Name : string) : Integer",
           "Function ReadString( const Name : string) : string",
           "Function ReadTime( const Name : string) : TDateTime",
           "Function RegistryConnect( const UNCName : string) : Boolean",
           "Procedure RenameValue( const OldName, NewName : string)",
           "Function ReplaceKey( const Key, FileName, BackUpFileName : string) : Boolean",
           "Function RestoreKey( const Key, FileName : string) : Boolean",
           "Function SaveKey( const Key, FileName : string) : Boolean",
           "Function UnLoadKey( const Key : string) : Boolean",
           "Function ValueExists( const Name : string) : Boolean",
           "Procedure WriteCurrency( const Name : string; Value : Currency)",
           "Procedure WriteBool( const Name : string; Value : Boolean)",
           "Procedure WriteDate( const Name : string; Value : TDateTime)",
           "Procedure WriteDateTime( const Name : string; Value : TDateTime)",
           "Procedure WriteFloat( const Name : string; Value : Double)",
           "Procedure WriteInteger( const Name : string; Value : Integer)",
           "Procedure WriteString( const Name, Value : string)",
           "Procedure WriteExpandString( const Name, Value : string)",
           "Procedure WriteTime( const Name : string; Value : TDateTime)",
       })
    c->RegisterMethod(decl);
  c->RegisterProperty("CurrentKey", "LongWord", pse::iptR);
  c->RegisterProperty("CurrentPath", "string", pse::iptR);
  c->RegisterProperty("LazyWrite", "Boolean", pse::iptRW);
  c->RegisterProperty("RootKey", "LongWord", pse::iptRW);
  c->RegisterProperty("Access", "LongWord", pse::iptRW);
}

void SIRegister_TRegIniFile(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(lib.FindClass("TRegistry"), "TRegIniFile");
  for (const char* decl : {
           "Constructor Create( const FileName : string);",
           "Constructor CreateA( const FileName : string; AAccess : LongWord);",
           "Function ReadString( const Section, Ident, Default : string) : string",
           "Function ReadInteger( const Section, Ident : string; Default : Longint) : Longint",
           "Procedure WriteInteger( const Section, Ident : string; Value : Longint)",
           "Procedure WriteString( const Section, Ident, Value : String)",
           "Function ReadBool( const Section, Ident : string; Default : Boolean) : Boolean",
           "Procedure WriteBool( const Section, Ident : string; Value : Boolean)",
           "Procedure ReadSection( const Section : string; Strings : TStrings)",
           "Procedure ReadSections( Strings : TStrings)",
           "Procedure ReadSectionValues( const Section : string; Strings : TStrings)",
           "Procedure EraseSection( const Section : string)",
           "Procedure DeleteKey( const Section, Ident : String)",
       })
    c->RegisterMethod(decl);
  c->RegisterProperty("FileName", "string", pse::iptR);
}

void SIRegister_TRegistryIniFile(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(lib.FindClass("TCustomIniFile"), "TRegistryIniFile");
  c->RegisterMethod("Constructor Create( const FileName : string);");
  c->RegisterMethod("Constructor CreateA( const FileName : string; AAccess : LongWord);");
  c->RegisterProperty("RegIniFile", "TRegIniFile", pse::iptR);
}

void RIRegister_TRegistry(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& c = rt.Add<TRegistry>("TRegistry", "TObject");
  c.RegisterConstructor(TRegistryCreate_P, "Create");
  c.RegisterConstructor(TRegistryCreateA_P, "CreateA");
  c.RegisterMethod(TRegistryCloseKey, "CloseKey");
  c.RegisterMethod(TRegistryCreateKey, "CreateKey");
  c.RegisterMethod(TRegistryDeleteKey, "DeleteKey");
  c.RegisterMethod(TRegistryDeleteValue, "DeleteValue");
  c.RegisterMethod(TRegistryGetDataSize, "GetDataSize");
  c.RegisterMethod(TRegistryGetKeyNames, "GetKeyNames");
  c.RegisterMethod(TRegistryGetValueNames, "GetValueNames");
  c.RegisterMethod(TRegistryHasSubKeys, "HasSubKeys");
  c.RegisterMethod(TRegistryKeyExists, "KeyExists");
  c.RegisterMethod(TRegistryLoadKey, "LoadKey");
  c.RegisterMethod(TRegistryMoveKey, "MoveKey");
  c.RegisterMethod(TRegistryOpenKey, "OpenKey");
  c.RegisterMethod(TRegistryOpenKeyReadOnly, "OpenKeyReadOnly");
  c.RegisterMethod(TRegistryReadCurrency, "ReadCurrency");
  c.RegisterMethod(TRegistryReadBool, "ReadBool");
  c.RegisterMethod(TRegistryReadFloat, "ReadDate");
  c.RegisterMethod(TRegistryReadFloat, "ReadDateTime");
  c.RegisterMethod(TRegistryReadFloat, "ReadFloat");
  c.RegisterMethod(TRegistryReadInteger, "ReadInteger");
  c.RegisterMethod(TRegistryReadString, "ReadString");
  c.RegisterMethod(TRegistryReadFloat, "ReadTime");
  c.RegisterMethod(pse::nothing::AnswerZero, "RegistryConnect");  // no other computer's registry here
  c.RegisterMethod(TRegistryRenameValue, "RenameValue");
  c.RegisterMethod(TRegistryReplaceKey, "ReplaceKey");
  c.RegisterMethod(TRegistryRestoreKey, "RestoreKey");
  c.RegisterMethod(TRegistrySaveKey, "SaveKey");
  c.RegisterMethod(TRegistryUnLoadKey, "UnLoadKey");
  c.RegisterMethod(TRegistryValueExists, "ValueExists");
  c.RegisterMethod(TRegistryWriteCurrency, "WriteCurrency");
  c.RegisterMethod(TRegistryWriteBool, "WriteBool");
  c.RegisterMethod(TRegistryWriteFloat, "WriteDate");
  c.RegisterMethod(TRegistryWriteFloat, "WriteDateTime");
  c.RegisterMethod(TRegistryWriteFloat, "WriteFloat");
  c.RegisterMethod(TRegistryWriteInteger, "WriteInteger");
  c.RegisterMethod(TRegistryWriteString, "WriteString");
  c.RegisterMethod(TRegistryWriteExpandString, "WriteExpandString");
  c.RegisterMethod(TRegistryWriteFloat, "WriteTime");
  c.RegisterPropertyHelper(TRegistryCurrentKey_R, nullptr, "CurrentKey");
  c.RegisterPropertyHelper(TRegistryCurrentPath_R, nullptr, "CurrentPath");
  c.RegisterPropertyHelper(TRegistryLazyWrite_R, TRegistryLazyWrite_W, "LazyWrite");
  c.RegisterPropertyHelper(TRegistryRootKey_R, TRegistryRootKey_W, "RootKey");
  c.RegisterPropertyHelper(TRegistryAccess_R, TRegistryAccess_W, "Access");
}

void RIRegister_TRegIniFile(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& c = rt.Add<TRegIniFile, TRegistry>("TRegIniFile");
  c.RegisterConstructor(TRegIniFileCreate_P, "Create");
  c.RegisterConstructor(TRegIniFileCreateA_P, "CreateA");
  c.RegisterMethod(TRegIniFileReadString, "ReadString");
  c.RegisterMethod(TRegIniFileReadInteger, "ReadInteger");
  c.RegisterMethod(TRegIniFileWriteInteger, "WriteInteger");
  c.RegisterMethod(TRegIniFileWriteString, "WriteString");
  c.RegisterMethod(TRegIniFileReadBool, "ReadBool");
  c.RegisterMethod(TRegIniFileWriteBool, "WriteBool");
  c.RegisterMethod(TRegIniFileReadSection, "ReadSection");
  c.RegisterMethod(TRegIniFileReadSections, "ReadSections");
  c.RegisterMethod(TRegIniFileReadSectionValues, "ReadSectionValues");
  c.RegisterMethod(TRegIniFileEraseSection, "EraseSection");
  c.RegisterMethod(TRegIniFileDeleteKey, "DeleteKey");
  c.RegisterPropertyHelper(TRegIniFileFileName_R, nullptr, "FileName");
}

void RIRegister_TRegistryIniFile(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& c = rt.Add<TRegistryIniFile, script::TCustomIniFile>("TRegistryIniFile");
  c.RegisterConstructor(TRegistryIniFileCreate_P, "Create");
  c.RegisterConstructor(TRegistryIniFileCreateA_P, "CreateA");
  c.RegisterPropertyHelper(TRegistryIniFileRegIniFile_R, nullptr, "RegIniFile");
}

}  // namespace

const pse::Library& ScriptModuleRegistry() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("REGISTRY");
    l->dependsOn(pse::systemLibrary());
    l->dependsOn(pse::classesLibrary());
    l->dependsOn(ScriptModuleIniFiles());
    l->AddClassN(l->FindClass("TObject"), "ERegistryException");
    SIRegister_TRegistry(*l);
    SIRegister_TRegIniFile(*l);
    SIRegister_TRegistryIniFile(*l);

    pse::RuntimeClassImporter& rt = l->runtime();
    rt.AddNamed("ERegistryException", "Exception");
    RIRegister_TRegistry(rt);
    RIRegister_TRegIniFile(rt);
    RIRegister_TRegistryIniFile(rt);
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace hx
