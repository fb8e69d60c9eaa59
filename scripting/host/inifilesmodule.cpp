/*
 * Gives scripts the ini file classes: a base class with typed reads and writes, a class that keeps
 * the file in memory, and one that works on the file at each call. The typed methods reduce to
 * ReadString and WriteString, so a derived class supplies only the text operations. TIniFile
 * reloads before an operation when the file's bytes have changed and saves after each change,
 * whereas TMemIniFile leaves saving to UpdateFile. The second half wraps the methods for the
 * engine, declares them for the script compiler, and binds the wrappers under the same names at
 * run time.
 */
#include "scripting/host/inifilesmodule.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/scriptargs.h"

namespace hx {
namespace script {

namespace {

// Writing gives capital digits; reading raises each character to upper case before the search, so
// both cases are accepted.
const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// The exception carries the class name that ScriptModuleIniFiles registers, so the two spellings
// have to stay the same.
void iniFileError(const std::string& message) {
  throw pse::NativeException("EIniFileException", message);
}

// ---- TCustomIniFile

void TCustomIniFile::abstractError(const char* method) const {
  // Throws on every path, which is why ReadString below needs no return statement. A script gets
  // here by creating TCustomIniFile itself and calling one of the text operations.
  throw pse::NativeException("Exception", std::string("Abstract error: TCustomIniFile.") + method +
                                              " has no implementation in this class");
}

std::string TCustomIniFile::ReadString(const std::string&, const std::string&, const std::string&) {
  abstractError("ReadString");
}
void TCustomIniFile::WriteString(const std::string&, const std::string&, const std::string&) {
  abstractError("WriteString");
}
void TCustomIniFile::ReadSection(const std::string&, pse::TStrings&) {
  abstractError("ReadSection");
}
void TCustomIniFile::ReadSections(pse::TStrings&) {
  abstractError("ReadSections");
}
void TCustomIniFile::ReadSectionValues(const std::string&, pse::TStrings&) {
  abstractError("ReadSectionValues");
}
void TCustomIniFile::EraseSection(const std::string&) {
  abstractError("EraseSection");
}
void TCustomIniFile::DeleteKey(const std::string&, const std::string&) {
  abstractError("DeleteKey");
}
void TCustomIniFile::UpdateFile() {
  abstractError("UpdateFile");
}

// A section counts as existing only if it has at least one key, so a bare header with nothing
// below it gives false. ReadSection runs in the object's own class, which for TIniFile includes
// the check for a changed file.
bool TCustomIniFile::SectionExists(const std::string& section) {
  pse::TStringList keys;
  ReadSection(section, keys);
  return keys.GetCount() > 0;
}

// The search follows the comparison rules of a fresh string list; the CaseSensitive setting of the
// ini object is not passed on to it.
bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
  pse::TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(pse::utf8ToUtf16(ident)) >= 0;
}

std::int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                         std::int32_t def) {
  std::int64_t v = 0;
  // The default is returned both for text that does not parse and for a number outside 32 bits:
  // 3000000000 fits the 64-bit v but exceeds 2147483647, so it gives def instead of wrapping to a
  // negative number. The range is tested only after a successful parse.
  if (!ParseIniInteger(ReadString(section, ident, ""), v) || v < INT32_MIN || v > INT32_MAX)
    return def;
  return static_cast<std::int32_t>(v);
}
void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}
bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  // The default passes through as 1 or 0 and comes back unchanged when there is no usable number.
  // Any stored number other than 0 reads as true, so 2 does as well.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}
void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  // Written as a digit because ReadBool reads the value as an integer.
  WriteString(section, ident, value ? "1" : "0");
}

// A value that does not convert reads as the default.
double TCustomIniFile::ReadDate(const std::string& section, const std::string& name, double def) {
  TDateTime v = 0;
  return TryStrToDate(ReadString(section, name, ""), v) ? v : def;
}
double TCustomIniFile::ReadDateTime(const std::string& section, const std::string& name, double def) {
  TDateTime v = 0;
  return TryStrToDateTime(ReadString(section, name, ""), v) ? v : def;
}
double TCustomIniFile::ReadTime(const std::string& section, const std::string& name, double def) {
  TDateTime v = 0;
  return TryStrToTime(ReadString(section, name, ""), v) ? v : def;
}
double TCustomIniFile::ReadFloat(const std::string& section, const std::string& name, double def) {
  long double v = 0;
  // The parse works in long double, and the result is narrowed to the double that scripts get.
  return TryStrToFloat(ReadString(section, name, ""), v) ? static_cast<double>(v) : def;
}
void TCustomIniFile::WriteDate(const std::string& section, const std::string& name, double value) {
  // The value is kept as text, so only what DateToStr prints survives: a time of day in value is
  // lost. ReadDate parses this same text again.
  WriteString(section, name, DateToStr(value));
}
void TCustomIniFile::WriteDateTime(const std::string& section, const std::string& name, double value) {
  WriteString(section, name, DateTimeToStr(value));
}
void TCustomIniFile::WriteTime(const std::string& section, const std::string& name, double value) {
  WriteString(section, name, TimeToStr(value));
}
void TCustomIniFile::WriteFloat(const std::string& section, const std::string& name, double value) {
  WriteString(section, name, FloatToStr(value));
}

// Decodes pairs of hex digits into bytes, hands them to the stream and returns how many there
// were. Decoding ends at the first pair with a character that is not a hex digit, and what was
// decoded before it is kept. For example "4A6Fx1" gives the bytes 74 and 111 and returns 2.
std::int32_t TCustomIniFile::ReadBinaryStream(const std::string& section, const std::string& name,
                                              pse::TStream& value) {
  const std::string text = ReadString(section, name, "");
  std::string bytes;
  auto digit = [](char c) {
    // The cast to unsigned char is needed because toupper is undefined for negative values. strchr
    // also finds the terminating zero of the table, so without the test of c below a zero
    // character would count as digit 16.
    const char* p = std::strchr(kHexDigits, std::toupper(static_cast<unsigned char>(c)));
    return c && p ? static_cast<int>(p - kHexDigits) : -1;
  };
  // Comparing i + 1 keeps the second digit of a pair inside the text: a single digit left at the
  // end is dropped, and an empty text gives no round at all. Writing the bound as size() - 1 would
  // wrap around for an empty text.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0)
      break;
    // For "4A", hi is 4 and lo is 10, which gives 4 * 16 + 10 = 74.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  // Called even when nothing was decoded, so a missing key hands the stream an empty string and
  // the method returns 0.
  writeBack(value, bytes);
  return static_cast<std::int32_t>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const std::string& section, const std::string& name,
                                       pse::TStream& value) {
  std::string text;
  // The bytes must be unsigned, since a negative char would index in front of the digit table.
  // Byte 200 gives 200 >> 4 = 12 and 200 & 15 = 8, written as "C8". The high digit comes first, as
  // ReadBinaryStream expects.
  for (unsigned char c : streamRest(value)) {
    text += kHexDigits[c >> 4];
    text += kHexDigits[c & 15];
  }
  WriteString(section, name, text);
}

// ---- TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName)
    : TCustomIniFile(fileName), ini_(scriptFilePath(fileName)) {}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) {
  return ini_.ReadString(section, ident, def);
}
void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  // What a line of the file cannot hold would come back as something else, or as other sections and keys
  // (a value with a line break and "[x]" in it): refused, nothing written.
  auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  // All three checks come before ini_ is touched. A "]" inside the name would end the section
  // header early.
  if (breaks(section) || section.find(']') != std::string::npos)
    iniFileError("Invalid section name: " + section);
  // The test for an empty name has to come first, because front() is undefined on an empty string.
  // A key "a=b" with the value "c" would become the line "a=b=c" and read back as key "a" with the
  // value "b=c". A leading ";" would turn the line into a comment, a leading "[" into a section
  // header.
  if (ident.empty() || breaks(ident) || ident.find('=') != std::string::npos || ident.front() == ';' ||
      ident.front() == '[')
    iniFileError("Invalid key name: " + ident);
  // Only line breaks are refused in a value; "=" and "]" may occur in it.
  if (breaks(value))
    iniFileError("A value of an ini file cannot hold a line break: " + section + "/" + ident);
  // Changes the content in memory. For this class the file follows when the script calls
  // UpdateFile, while TIniFile saves directly after this call.
  ini_.WriteString(section, ident, value);
}
void TMemIniFile::ReadSection(const std::string& section, pse::TStrings& strings) {
  std::vector<std::string> keys;
  // ini_ works with plain vectors of UTF-8 text, and fillStrings carries them over to the script's
  // list. The next two methods do the same for section names and for whole lines.
  ini_.ReadSection(section, keys);
  fillStrings(strings, keys);
}
void TMemIniFile::ReadSections(pse::TStrings& strings) {
  std::vector<std::string> sections;
  ini_.ReadSections(sections);
  fillStrings(strings, sections);
}
void TMemIniFile::ReadSectionValues(const std::string& section, pse::TStrings& strings) {
  std::vector<std::string> lines;
  ini_.ReadSectionValues(section, lines);
  fillStrings(strings, lines);
}
void TMemIniFile::EraseSection(const std::string& section) {
  ini_.EraseSection(section);
}
void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  ini_.DeleteKey(section, ident);
}
void TMemIniFile::UpdateFile() {
  // A failed write comes back as false and is turned into a script exception here. The message
  // shows the name as the script gave it, not the path that scriptFilePath made of it.
  if (!ini_.UpdateFile())
    iniFileError("Unable to write to " + fileName_);
}

void TMemIniFile::GetStrings(pse::TStrings& list) const {
  // Hands over the whole content as one text, including changes that have not been saved.
  list.SetText(pse::utf8ToUtf16(ini_.GetText()));
}
void TMemIniFile::SetStrings(pse::TStrings& list) {
  // Replaces the whole content in memory with the text of the list, bypassing the name and value
  // checks of WriteString.
  ini_.SetText(pse::utf16ToUtf8(list.GetText()));
}

// Moves the object to another file name without renaming or deleting the old file. With reload set
// it takes the content of the file at the new path; otherwise the present content, unsaved changes
// included, goes along and waits for UpdateFile.
void TMemIniFile::Rename(const std::string& fileName, bool reload) {
  // The replacement is finished before ini_ and fileName_ change, so an exception up to that point
  // leaves the object as it was.
  hx::TMemIniFile renamed(scriptFilePath(fileName));
  if (!reload)
    renamed.SetText(ini_.GetText());
  // The new object does not know the script's choice of case handling, so it is carried over.
  renamed.SetCaseSensitive(ini_.CaseSensitive());
  ini_ = std::move(renamed);
  fileName_ = fileName;
}

// ---- TIniFile

std::optional<std::string> TIniFile::fileBytes() const {
  try {
    // An empty file gives an empty string and a file that cannot be read gives no value, so
    // reload() can tell the two apart.
    return FileToString(scriptFilePath(fileName_));
  } catch (const EFileError&) {
    return std::nullopt;  // no file (yet): nothing to read
  }
}
// Brings ini_ in line with the file before an operation, so that changes made by other programs or
// other objects are seen. The file is read at each call, but parsed again only when its bytes
// differ from the remembered ones.
void TIniFile::reload() {
  std::optional<std::string> now = fileBytes();
  // parsed_ is needed beside the comparison: an unset loaded_ equals the result for a missing
  // file, and after a failed save the file may still match loaded_ while ini_ holds a change that
  // never reached it.
  if (parsed_ && now == loaded_)
    return;
  const std::string path = scriptFilePath(fileName_);
  // Parses the bytes just read instead of opening the file again, so the parsed content and the
  // remembered bytes belong to the same state of the file.
  ini_ = now ? hx::TMemIniFile(path, *now) : hx::TMemIniFile(path);
  // Moved only now, because the line above still needs the bytes.
  loaded_ = std::move(now);
  parsed_ = true;
}
// Writes ini_ back after a change. On failure it raises an exception, and the next operation drops
// the unsaved change by parsing the file again.
void TIniFile::save() {
  if (!ini_.UpdateFile()) {
    parsed_ = false;  // what is held is not the file: read it again next time
    iniFileError("Unable to write to " + fileName_);
  }
  // Remembering the written text spares the next reload() a parse, as long as nobody else changes
  // the file.
  loaded_ = ini_.GetText();  // what UpdateFile wrote
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) {
  reload();
  // Existence is tested separately so that a default is returned as passed, with any quotes it
  // has.
  if (!ini_.ValueExists(section, ident))
    return def;
  std::string v = TMemIniFile::ReadString(section, ident, def);
  // As the profile functions read a value: a pair of like quotes around it is taken off (not off the
  // default).
  if (v.size() > 1 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}
void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // Reloading first matters because save() writes the whole content: without it, a change made to
  // the file since the last call would be overwritten.
  reload();
  // The class name in front is required: a plain WriteString would call this method again without
  // end. If the base method refuses a name or a value it throws, and save() is not reached.
  TMemIniFile::WriteString(section, ident, value);
  save();
}
void TIniFile::ReadSection(const std::string& section, pse::TStrings& strings) {
  reload();
  TMemIniFile::ReadSection(section, strings);
}
void TIniFile::ReadSections(pse::TStrings& strings) {
  reload();
  TMemIniFile::ReadSections(strings);
}
void TIniFile::ReadSectionValues(const std::string& section, pse::TStrings& strings) {
  reload();
  TMemIniFile::ReadSectionValues(section, strings);
}
// Follows the same order as WriteString: reload, change, save. The file is written even when the
// section was not there.
void TIniFile::EraseSection(const std::string& section) {
  reload();
  TMemIniFile::EraseSection(section);
  save();
}
void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  reload();
  TMemIniFile::DeleteKey(section, ident);
  save();
}

}  // namespace script

namespace {

using script::TCustomIniFile;
using script::TIniFile;
using script::TMemIniFile;

// An unchecked cast: the wrappers below rely on the engine to pass an object of this class or one
// derived from it.
#define SELF static_cast<TCustomIniFile*>(c.self)

// ---- TCustomIniFile

// Creates the class the script named (TCustomIniFile itself, or TIniFile, which has no constructor of its
// own).
void* TCustomIniFileCreate_P(pse::NativeCall& c) {
  const std::string name = argText(c.args[0]);
  // The type pointer can be null, so it is tested before it is dereferenced. Types are compared
  // exactly, without regard to inheritance, and whatever matches neither test becomes a plain
  // TCustomIniFile, whose text operations raise the abstract error.
  if (c.cls->cppType() && *c.cls->cppType() == typeid(TIniFile))
    return new TIniFile(name);
  if (c.cls->cppType() && *c.cls->cppType() == typeid(TMemIniFile))
    return new TMemIniFile(name);
  return new TCustomIniFile(name);
}
void TCustomIniFileSectionExists(pse::NativeCall& c) {
  // Here c.args[0] is the first declared argument, since the object and the result have places of
  // their own in the call. A Boolean result is stored as integer 0 or 1.
  c.result->i = SELF->SectionExists(argText(c.args[0]));
}
void TCustomIniFileValueExists(pse::NativeCall& c) {
  c.result->i = SELF->ValueExists(argText(c.args[0]), argText(c.args[1]));
}
void TCustomIniFileReadString(pse::NativeCall& c) {
  retText(*c.result, SELF->ReadString(argText(c.args[0]), argText(c.args[1]), argText(c.args[2])));
}
void TCustomIniFileWriteString(pse::NativeCall& c) {
  SELF->WriteString(argText(c.args[0]), argText(c.args[1]), argText(c.args[2]));
}
void TCustomIniFileReadInteger(pse::NativeCall& c) {
  // Longint is a 32-bit type, so the slot's integer is narrowed to that size.
  c.result->i =
      SELF->ReadInteger(argText(c.args[0]), argText(c.args[1]), static_cast<std::int32_t>(c.args[2].i));
}
void TCustomIniFileWriteInteger(pse::NativeCall& c) {
  SELF->WriteInteger(argText(c.args[0]), argText(c.args[1]), static_cast<std::int32_t>(c.args[2].i));
}
void TCustomIniFileReadBool(pse::NativeCall& c) {
  c.result->i = SELF->ReadBool(argText(c.args[0]), argText(c.args[1]), c.args[2].i != 0);
}
void TCustomIniFileWriteBool(pse::NativeCall& c) {
  SELF->WriteBool(argText(c.args[0]), argText(c.args[1]), c.args[2].i != 0);
}
void TCustomIniFileReadBinaryStream(pse::NativeCall& c) {
  // Objects such as streams and string lists arrive as references through argRef, with the
  // position of the argument in the declaration.
  c.result->i = SELF->ReadBinaryStream(argText(c.args[0]), argText(c.args[1]), argRef<pse::TStream>(c, 2));
}
void TCustomIniFileWriteBinaryStream(pse::NativeCall& c) {
  SELF->WriteBinaryStream(argText(c.args[0]), argText(c.args[1]), argRef<pse::TStream>(c, 2));
}
// Dates, times and floats: the section, the name and a Double (TDateTime) value or default.
template <double (TCustomIniFile::*Read)(const std::string&, const std::string&, double)>
void ReadDouble(pse::NativeCall& c) {
  // The method is a template argument, so each instantiation is an ordinary function with the
  // signature that registration takes. One body thus serves ReadDate, ReadDateTime, ReadTime and
  // ReadFloat, as TDateTime is a double as well.
  c.result->d = (SELF->*Read)(argText(c.args[0]), argText(c.args[1]), c.args[2].d);
}
template <void (TCustomIniFile::*Write)(const std::string&, const std::string&, double)>
void WriteDouble(pse::NativeCall& c) {
  (SELF->*Write)(argText(c.args[0]), argText(c.args[1]), c.args[2].d);
}
void TCustomIniFileReadSection(pse::NativeCall& c) {
  SELF->ReadSection(argText(c.args[0]), argRef<pse::TStrings>(c, 1));
}
void TCustomIniFileReadSections(pse::NativeCall& c) {
  SELF->ReadSections(argRef<pse::TStrings>(c, 0));
}
void TCustomIniFileReadSectionValues(pse::NativeCall& c) {
  SELF->ReadSectionValues(argText(c.args[0]), argRef<pse::TStrings>(c, 1));
}
void TCustomIniFileEraseSection(pse::NativeCall& c) {
  SELF->EraseSection(argText(c.args[0]));
}
void TCustomIniFileDeleteKey(pse::NativeCall& c) {
  SELF->DeleteKey(argText(c.args[0]), argText(c.args[1]));
}
void TCustomIniFileUpdateFile(pse::NativeCall& c) {
  SELF->UpdateFile();
}
void TCustomIniFileFileName_R(pse::NativeCall& c) {
  retText(*c.result, SELF->FileName());
}

#undef SELF
// From here on the wrappers need members that only TMemIniFile has, so they may be bound to that
// class or its descendants only.
#define SELF static_cast<TMemIniFile*>(c.self)

// ---- TMemIniFile

void* TMemIniFileCreate_P(pse::NativeCall& c) {
  return new TMemIniFile(argText(c.args[0]));
}
void TMemIniFileClear(pse::NativeCall& c) {
  SELF->Clear();
}
void TMemIniFileGetStrings(pse::NativeCall& c) {
  SELF->GetStrings(argRef<pse::TStrings>(c, 0));
}
void TMemIniFileRename(pse::NativeCall& c) {
  SELF->Rename(argText(c.args[0]), c.args[1].i != 0);
}
void TMemIniFileSetStrings(pse::NativeCall& c) {
  SELF->SetStrings(argRef<pse::TStrings>(c, 0));
}
void TMemIniFileCaseSensitive_R(pse::NativeCall& c) {
  c.result->i = SELF->CaseSensitive();
}
void TMemIniFileCaseSensitive_W(pse::NativeCall& c) {
  // A property setter receives the new value as its first argument, whereas the getter above
  // answers through c.result.
  SELF->SetCaseSensitive(c.args[0].i != 0);
}

#undef SELF

// Declares the class to the script compiler. Each name here needs a run-time binding of the same
// name in the RIRegister functions, and argument order and types must agree with what the wrapper
// takes from c.args.
void SIRegister_TCustomIniFile(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(lib.FindClass("TObject"), "TCustomIniFile");
  for (const char* decl : {
           "Constructor Create( const FileName : string)",
           "Function SectionExists( const Section : string) : Boolean",
           "Function ReadString( const Section, Ident, Default : string) : string",
           "Procedure WriteString( const Section, Ident, Value : String)",
           "Function ReadInteger( const Section, Ident : string; Default : Longint) : Longint",
           "Procedure WriteInteger( const Section, Ident : string; Value : Longint)",
           "Function ReadBool( const Section, Ident : string; Default : Boolean) : Boolean",
           "Procedure WriteBool( const Section, Ident : string; Value : Boolean)",
           "Function ReadBinaryStream( const Section, Name : string; Value : TStream) : Integer",
           "Function ReadDate( const Section, Name : string; Default : TDateTime) : TDateTime",
           "Function ReadDateTime( const Section, Name : string; Default : TDateTime) : TDateTime",
           "Function ReadFloat( const Section, Name : string; Default : Double) : Double",
           "Function ReadTime( const Section, Name : string; Default : TDateTime) : TDateTime",
           "Procedure WriteBinaryStream( const Section, Name : string; Value : TStream)",
           "Procedure WriteDate( const Section, Name : string; Value : TDateTime)",
           "Procedure WriteDateTime( const Section, Name : string; Value : TDateTime)",
           "Procedure WriteFloat( const Section, Name : string; Value : Double)",
           "Procedure WriteTime( const Section, Name : string; Value : TDateTime)",
           "Procedure ReadSection( const Section : string; Strings : TStrings)",
           "Procedure ReadSections( Strings : TStrings)",
           "Procedure ReadSectionValues( const Section : string; Strings : TStrings)",
           "Procedure EraseSection( const Section : string)",
           "Procedure DeleteKey( const Section, Ident : String)",
           "Procedure UpdateFile",
           "Function ValueExists( const Section, Ident : string) : Boolean",
       })
    c->RegisterMethod(decl);
  // Read-only for scripts, which matches the null setter in the run-time registration.
  c->RegisterProperty("FileName", "string", pse::iptR);
}

// Has to run after SIRegister_TCustomIniFile, because the parent class is looked up by name in the
// library.
void SIRegister_TMemIniFile(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(lib.FindClass("TCustomIniFile"), "TMemIniFile");
  c->RegisterMethod("Constructor Create( const FileName : string)");
  c->RegisterMethod("Procedure Clear");
  c->RegisterMethod("Procedure GetStrings( List : TStrings)");
  c->RegisterMethod("Procedure Rename( const FileName : string; Reload : Boolean)");
  c->RegisterMethod("Procedure SetStrings( List : TStrings)");
  c->RegisterProperty("CaseSensitive", "Boolean", pse::iptRW);
}

// Binds what the base class can do by itself and returns the class, so that the abstract
// operations can be added once TIniFile is registered too.
pse::RuntimeClass& RIRegister_TCustomIniFile(pse::RuntimeClassImporter& rt) {
  pse::RuntimeClass& c = rt.Add<TCustomIniFile>("TCustomIniFile", "TObject");
  c.RegisterConstructor(TCustomIniFileCreate_P, "Create");
  c.RegisterMethod(TCustomIniFileSectionExists, "SectionExists");
  c.RegisterMethod(TCustomIniFileValueExists, "ValueExists");
  // The typed reads and writes are registered as virtual, unlike SectionExists and ValueExists
  // above.
  c.RegisterVirtualMethod(TCustomIniFileReadInteger, "ReadInteger");
  c.RegisterVirtualMethod(TCustomIniFileWriteInteger, "WriteInteger");
  c.RegisterVirtualMethod(TCustomIniFileReadBool, "ReadBool");
  c.RegisterVirtualMethod(TCustomIniFileWriteBool, "WriteBool");
  c.RegisterVirtualMethod(TCustomIniFileReadBinaryStream, "ReadBinaryStream");
  c.RegisterVirtualMethod(ReadDouble<&TCustomIniFile::ReadDate>, "ReadDate");
  c.RegisterVirtualMethod(ReadDouble<&TCustomIniFile::ReadDateTime>, "ReadDateTime");
  c.RegisterVirtualMethod(ReadDouble<&TCustomIniFile::ReadFloat>, "ReadFloat");
  c.RegisterVirtualMethod(ReadDouble<&TCustomIniFile::ReadTime>, "ReadTime");
  c.RegisterVirtualMethod(TCustomIniFileWriteBinaryStream, "WriteBinaryStream");
  c.RegisterVirtualMethod(WriteDouble<&TCustomIniFile::WriteDate>, "WriteDate");
  c.RegisterVirtualMethod(WriteDouble<&TCustomIniFile::WriteDateTime>, "WriteDateTime");
  c.RegisterVirtualMethod(WriteDouble<&TCustomIniFile::WriteFloat>, "WriteFloat");
  c.RegisterVirtualMethod(WriteDouble<&TCustomIniFile::WriteTime>, "WriteTime");
  c.RegisterPropertyHelper(TCustomIniFileFileName_R, nullptr, "FileName");
  return c;
}

// The operations the base class leaves abstract, bound through TIniFile's implementation; the C++ call still
// dispatches on the object's own class.
void RIRegister_TCustomIniFileAbstract(pse::RuntimeClass& c, const pse::RuntimeClass& concrete) {
  // These eight names are the ones whose base versions do nothing but raise the abstract error.
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileReadString, "ReadString");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileWriteString, "WriteString");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileReadSection, "ReadSection");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileReadSections, "ReadSections");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileReadSectionValues, "ReadSectionValues");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileEraseSection, "EraseSection");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileDeleteKey, "DeleteKey");
  c.RegisterVirtualAbstractMethod(concrete, TCustomIniFileUpdateFile, "UpdateFile");
}

void RIRegister_TMemIniFile(pse::RuntimeClassImporter& rt) {
  // Names TCustomIniFile as the parent type, so that class must already be registered with rt.
  pse::RuntimeClass& c = rt.Add<TMemIniFile, TCustomIniFile>("TMemIniFile");
  c.RegisterConstructor(TMemIniFileCreate_P, "Create");
  c.RegisterMethod(TMemIniFileClear, "Clear");
  c.RegisterMethod(TMemIniFileGetStrings, "GetStrings");
  c.RegisterMethod(TMemIniFileRename, "Rename");
  c.RegisterMethod(TMemIniFileSetStrings, "SetStrings");
  c.RegisterPropertyHelper(TMemIniFileCaseSensitive_R, TMemIniFileCaseSensitive_W, "CaseSensitive");
}

}  // namespace

// Builds the library on the first call and returns the same one afterwards. C++ runs the
// initialiser of a local static once even with several threads, and the library is kept until the
// program ends.
const pse::Library& ScriptModuleIniFiles() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("INIFILES");
    // The dependencies come first: the declarations below look up TObject and use TStream and
    // TStrings.
    l->dependsOn(pse::systemLibrary());
    l->dependsOn(pse::classesLibrary());
    l->AddClassN(l->FindClass("TObject"), "EIniFileException");
    SIRegister_TCustomIniFile(*l);
    SIRegister_TMemIniFile(*l);
    // In C++ this class builds on TMemIniFile, but scripts see it directly below TCustomIniFile.
    // Clear, Rename, GetStrings, SetStrings and CaseSensitive are therefore not offered on a
    // TIniFile.
    l->AddClassN(l->FindClass("TCustomIniFile"), "TIniFile");

    // The run-time half starts here and must cover the same classes as the declarations above.
    pse::RuntimeClassImporter& rt = l->runtime();
    rt.AddNamed("EIniFileException", "Exception");
    // This reference is used again after two more classes have been added, so it relies on Add
    // leaving earlier entries in place.
    pse::RuntimeClass& base = RIRegister_TCustomIniFile(rt);
    RIRegister_TMemIniFile(rt);
    // TIniFile is registered while the arguments are evaluated, so it exists by the time the base
    // class's abstract operations are bound through it.
    RIRegister_TCustomIniFileAbstract(base, rt.Add<TIniFile, TCustomIniFile>("TIniFile"));
    // Freezing comes last, after all declarations and bindings are in.
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace hx
