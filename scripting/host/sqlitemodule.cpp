// The database layer for scripts: connections, query cursors, queued parameters and the query hook (unit
// "SQLiteWrap").

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/library.h"
#include "scripting/host/bindhelp_tables.h"
#include "scripting/host/programclasses.h"

namespace hx {

namespace {

using hxb::method;
using hxb::MethodDef;
using hxb::PropDef;
using pse::iptR;
using pse::iptRW;
using pse::NativeCall;

// ---- TSQLiteDatabase

// A file name from a script: a backslash is a separator, as in every other file name scripts give.
std::string FileArg(const pse::Slot& s) {
  return NativePath(hxb::U8(s));
}

void* DatabaseCreate(NativeCall& c) {
  return new TSQLiteDatabase(FileArg(c.args[0]));
}

// The cast is unchecked: c.self must be a TSQLiteDatabase, which holds as long as the functions
// using it are listed for that class alone.
TSQLiteDatabase& Db(NativeCall& c) {
  return *static_cast<TSQLiteDatabase*>(c.self);
}

void DbExecSQL(NativeCall& c) {
  Db(c).ExecSQL(hxb::U8(c.args[0]));
}
void DbGetTable(NativeCall& c) {
  std::unique_ptr<TSQLiteTable> t = Db(c).GetTable(hxb::U8(c.args[0]), c.args[1].i != 0);
  // The table is released only after the script has been given ownership. Should retObject throw,
  // the unique_ptr still frees it.
  pse::retObject(c.exec, *c.result, t.get(), pse::Ownership::Script);
  (void)t.release();
}
void DbGetTableString(NativeCall& c) {
  pse::setStr8(*c.result, Db(c).GetTableString(hxb::U8(c.args[0])));
}
void DbGetTableStrings(NativeCall& c) {
  // Rows are gathered here first, so a failing query leaves the script's list untouched.
  std::vector<std::string> rows;
  Db(c).GetTableStrings(hxb::U8(c.args[0]), rows);
  hxb::FillStrings(hxb::Obj<pse::TStrings>(c.exec, c.args[1]), rows);
}
void DbSetChunkSize(NativeCall& c) {
  Db(c).SetChunkSize(hxb::Bytes(c.args[0]), static_cast<int>(c.args[1].i));
}
// One body for text and blob parameters; the member function is a template argument, so each
// instance is a plain function that fits the method table. The value, an AnsiString, is taken with
// Bytes, the name with U8.
template <void (TSQLiteDatabase::*F)(const std::string&, const std::string&)>
void DbAddParamBytes(NativeCall& c) {
  (Db(c).*F)(hxb::U8(c.args[0]), hxb::Bytes(c.args[1]));
}

// At most len bytes from the stream's position: what the stream holds is what is bound.
std::string StreamBytes(NativeCall& c, const pse::Slot& stream, std::int64_t len) {
  pse::TStream& st = hxb::Obj<pse::TStream>(c.exec, stream);
  // A position beyond the end counts as nothing available. Without the max, clamp would get an
  // upper bound below its lower one, which is undefined behaviour.
  const std::int64_t avail = std::max<std::int64_t>(0, st.GetSize() - st.GetPosition());
  // With a stream of 100 bytes at position 90 and len 50, 10 bytes are asked for; a negative len
  // gives none.
  std::string bytes(static_cast<size_t>(std::clamp<std::int64_t>(len, 0, avail)), '\0');
  const std::int64_t got = bytes.empty() ? 0 : st.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Cuts the buffer to what was really read, so a short read leaves no zero bytes at the end of
  // the bound value; a negative result counts as 0.
  bytes.resize(static_cast<size_t>(std::max<std::int64_t>(got, 0)));
  return bytes;
}
void DbAddParamBlob(NativeCall& c) {
  Db(c).AddParamBlobText(hxb::U8(c.args[0]), StreamBytes(c, c.args[1], c.args[2].i));
}

// The query hook of a script: calls its procedure while the script's machine lives.
struct ScriptQueryHook {
  pse::ScriptMethod method;
  // Only compared as an address, in DropQueryHooksOf, and never dereferenced; whether the machine
  // still lives is told by weak.
  const pse::Exec* owner;
  void operator()(TSQLiteDatabase& sender, const std::string& sql) const {
    const pse::RuntimeClass* cls = nullptr;
    std::optional<pse::Exec::ObjectInUse> inUse;  // the statement goes on with the connection after the hook
    // Both the lock and the pointer behind it are tested. If either fails, cls stays null and the
    // machine is not touched here.
    if (auto e = method.assigned() ? weak.lock() : nullptr; e && *e) {
      // The script needs the runtime class along with the pointer; when the machine does not know
      // the class, Sender is passed as nil.
      cls = (*e)->classOfType(typeid(TSQLiteDatabase));
      // inUse is declared outside this block so that the guard lasts until invoke has returned.
      // Inside it, the guard would end before the script's procedure runs, and that procedure may
      // free the connection.
      inUse.emplace(**e, &sender);
    }
    pse::Value args[] = {pse::Value::Object(cls ? &sender : nullptr, cls), pse::Value::Str(sql)};
    method.invoke(args);
  }
  // Weak, so that a hook left on a connection does not keep the script's machine alive.
  std::weak_ptr<pse::Exec*> weak;
};

void DbOnQuery_R(NativeCall& c) {
  // target gives null both for no hook and for a hook of another type, such as one set by native
  // code; the script then reads nil.
  if (const auto* h = Db(c).OnQuery().target<ScriptQueryHook>())
    pse::retMethod(*c.result, h->method);
  else
    c.result->i = 0;
}
// Replaces whatever hook the connection had. Assigning nil removes it, even one that this script
// did not set. The machine's address is stored so that DropQueryHooksOf can find the hooks of a
// script that ends.
void DbOnQuery_W(NativeCall& c) {
  pse::ScriptMethod m = pse::argMethod(c.exec, c.args[0]);
  if (m.assigned())
    Db(c).SetOnQuery(ScriptQueryHook{m, &c.exec, c.exec.weakSelf()});
  else
    Db(c).SetOnQuery(nullptr);
}

// The same list serves the compiler's declarations and the runtime's bindings, so a signature and
// its function are changed in one place. It must stay static, since a reference to it is returned.
// Constructors have their function in the third field, with nullptr in the second.
const std::initializer_list<MethodDef>& DbMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor Create( const FileName : String)", nullptr, DatabaseCreate},
      {"Procedure ExecSQL( const SQL : String)", DbExecSQL},
      {"Function GetTable( const SQL : String; PrepareOnly : Boolean) : TSQLiteTable", DbGetTable},
      HX_M("Function GetTableValue( const SQL : String) : int64", &TSQLiteDatabase::GetTableValue),
      {"Function GetTableString( const SQL : String) : AnsiString", DbGetTableString},
      // Left out of the scripts' view (Utf8String is no script type).
      {"Function GetTableStringUnicode( const SQL : String) : Utf8String"},
      {"Procedure GetTableStrings( const SQL : String; const Value : TStrings)", DbGetTableStrings},
      HX_M("Function InTransaction : Boolean", &TSQLiteDatabase::InTransaction),
      HX_M("Procedure Start( const name : String; const param : String)", &TSQLiteDatabase::Start),
      HX_M("Procedure Commit( const name : String)", &TSQLiteDatabase::Commit),
      HX_M("Procedure Rollback( const name : String)", &TSQLiteDatabase::Rollback),
      HX_M("Function LastInsertRowID : int64", &TSQLiteDatabase::LastInsertRowID),
      HX_M("Function LastChangedRows : int64", &TSQLiteDatabase::LastChangedRows),
      HX_M("Function TotalChanges : int64", &TSQLiteDatabase::TotalChanges),
      HX_M("Procedure SetTimeout( Value : integer)", &TSQLiteDatabase::SetTimeout),
      HX_M("Function Version : String", &TSQLiteDatabase::Version),
      HX_M("Procedure EnableLoadExtension( value : boolean)", &TSQLiteDatabase::EnableLoadExtension),
      {"Procedure SetChunkSize( DatabaseName : ansistring; value : integer)", DbSetChunkSize},
      {"Procedure AddCustomCollate( name : String; xCompare : TCollateXCompare)"},
      HX_M("Procedure AddSystemCollate", &TSQLiteDatabase::AddSystemCollate),
      HX_M("Procedure ParamsClear", &TSQLiteDatabase::ParamsClear),
      HX_M("Procedure AddParamInt( const name : String; value : int64)", &TSQLiteDatabase::AddParamInt),
      HX_M("Procedure AddParamFloat( const name : String; value : double)", &TSQLiteDatabase::AddParamFloat),
      {"Procedure AddParamText( const name : String; const value : AnsiString)",
       DbAddParamBytes<&TSQLiteDatabase::AddParamText>},
      {"Procedure AddParamTextUnicode( const name : String; const Value : Utf8String)"},
      HX_M("Procedure AddParamNull( const name : String)", &TSQLiteDatabase::AddParamNull),
      {"Procedure AddParamBlobPtr( const name : String; buffer : pointer; len : integer)"},
      {"Procedure AddParamBlobText( const name : String; const value : AnsiString)",
       DbAddParamBytes<&TSQLiteDatabase::AddParamBlobText>},
      {"Procedure AddParamBlob( const name : String; const value : TStream; len : integer)", DbAddParamBlob},
      {"Function DBLoadHandle( SourceDB : TSQliteDB) : integer"},
      {"Function DBLoadFile( const FileName : String) : integer",
       [](NativeCall& c) { c.result->i = Db(c).DBLoadFile(FileArg(c.args[0])); }},
      {"Function DBSaveHandle( DestinationDB : TSQliteDB) : integer"},
      {"Function DBSaveFile( const FileName : String) : integer",
       [](NativeCall& c) { c.result->i = Db(c).DBSaveFile(FileArg(c.args[0])); }},
      {"Function DBBackupHandle( DestinationDB : TSQliteDB) : integer"},
      {"Function DBBackupFile( const FileName : String) : integer",
       [](NativeCall& c) { c.result->i = Db(c).DBBackupFile(FileArg(c.args[0])); }},
      HX_M("Procedure DbBackupStop", &TSQLiteDatabase::DbBackupStop),
  };
  return kMethods;
}

const std::initializer_list<PropDef>& DbProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"DB", "TSQLiteDB", iptR},
      {"OnQuery", "THookQuery", iptRW, DbOnQuery_R, DbOnQuery_W},
  };
  return kProps;
}

// ---- TSQLiteTable: every use checks that its connection still exists and that column indexes are in range

TSQLiteTable& Tab(NativeCall& c) {
  // Every table function gets its object through here, so the check comes before any use of the
  // statement. It relies on Fail not returning.
  auto& t = *static_cast<TSQLiteTable*>(c.self);
  if (!t.DatabaseAlive())
    hxb::Fail("Access violation: the database of this table was freed");
  return t;
}
unsigned Column(NativeCall& c, const TSQLiteTable& t, const pse::Slot& index) {
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is also
  // the number the message shows. A table without columns rejects every index.
  const auto i = static_cast<std::uint32_t>(index.i);
  if (i >= t.ColCount())
    hxb::Fail(Format("Column index out of bounds (%d)", {static_cast<std::int64_t>(i)}));
  return i;
}

void* TableCreate(NativeCall& c) {
  return new TSQLiteTable(hxb::Obj<TSQLiteDatabase>(c.exec, c.args[0]), hxb::U8(c.args[1]), c.args[2].i != 0);
}

template <class R, R (TSQLiteTable::*F)(unsigned) const>
void TabField(NativeCall& c) {
  // Tab runs before Column because counting the columns already uses the table.
  TSQLiteTable& t = Tab(c);
  // The result type R chooses the slot's member below: strings go through setStr8, doubles into d,
  // integers and booleans into i. A double sent through the last branch would lose its fraction,
  // 2.5 becoming 2.
  const R v = (t.*F)(Column(c, t, c.args[0]));
  if constexpr (std::is_same_v<R, std::string>)
    pse::setStr8(*c.result, v);
  else if constexpr (std::is_same_v<R, double>)
    c.result->d = v;
  else
    c.result->i = static_cast<std::int64_t>(v);
}
void TabFieldAsBlob(NativeCall& c) {
  TSQLiteTable& t = Tab(c);
  // The bytes are copied into a stream of their own, so the script can keep the stream after
  // moving to the next row.
  const std::string bytes = t.FieldAsBlobText(Column(c, t, c.args[0]));
  auto st = std::make_unique<pse::TMemoryStream>();
  st->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Writing leaves the position at the end, where a script's first read would find nothing.
  st->SetPosition(0);
  // As in DbGetTable, ownership passes to the script before the unique_ptr lets go.
  pse::retObject(c.exec, *c.result, st.get(), pse::Ownership::Script);
  (void)st.release();
}
void TabNext(NativeCall& c) {
  c.result->i = Tab(c).Next();
}
void TabReset(NativeCall& c) {
  Tab(c).Reset();
}
void TabParamsClear(NativeCall& c) {
  Tab(c).ParamsClear();
}
void TabAddParamInt(NativeCall& c) {
  Tab(c).AddParamInt(hxb::U8(c.args[0]), c.args[1].i);
}
void TabAddParamFloat(NativeCall& c) {
  Tab(c).AddParamFloat(hxb::U8(c.args[0]), c.args[1].d);
}
void TabAddParamText(NativeCall& c) {
  Tab(c).AddParamText(hxb::U8(c.args[0]), hxb::Bytes(c.args[1]));
}
void TabAddParamNull(NativeCall& c) {
  Tab(c).AddParamNull(hxb::U8(c.args[0]));
}
void TabAddParamBlobText(NativeCall& c) {
  Tab(c).AddParamBlobText(hxb::U8(c.args[0]), hxb::Bytes(c.args[1]));
}
void TabAddParamBlob(NativeCall& c) {
  TSQLiteTable& t = Tab(c);
  // The length is capped at what the stream still holds, as for the connection's AddParamBlob.
  t.AddParamBlobText(hxb::U8(c.args[0]), StreamBytes(c, c.args[1], c.args[2].i));
}
void TabFields_R(NativeCall& c) {
  TSQLiteTable& t = Tab(c);
  pse::setStr8(*c.result, t.Fields(Column(c, t, c.args[0])));
}
void TabFieldByName_R(NativeCall& c) {
  // Results declared String are stored with PutU8, those declared AnsiString with setStr8; a new
  // reader has to follow its declared type.
  hxb::PutU8(*c.result, Tab(c).FieldByName(hxb::U8(c.args[0])));
}
void TabFieldIndex_R(NativeCall& c) {
  c.result->i = Tab(c).FieldIndex(hxb::U8(c.args[0]));
}
void TabColumns_R(NativeCall& c) {
  TSQLiteTable& t = Tab(c);
  // The index is declared integer, but Column checks it first, so a negative one never reaches the
  // table.
  hxb::PutU8(*c.result, t.Columns(static_cast<int>(Column(c, t, c.args[0]))));
}
void TabEOF_R(NativeCall& c) {
  c.result->i = Tab(c).Eof();
}
void TabColCount_R(NativeCall& c) {
  c.result->i = Tab(c).ColCount();
}
void TabRow_R(NativeCall& c) {
  // Scripts count the current row from 0 (the table counts the rows reached); at the end it is the number of
  // rows read, one past the last.
  const TSQLiteTable& t = Tab(c);
  // With three rows a script sees 0, 1, 2 and then 3 at the end. A count of 0, before any row is
  // reached, is kept as it is, because subtracting 1 would go below zero.
  c.result->i = t.Eof() || t.Row() == 0 ? t.Row() : t.Row() - 1;
}

const std::initializer_list<MethodDef>& TableMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor Create( const DB : TSQLiteDatabase; const SQL : String; PrepareOnly : Boolean)", nullptr,
       TableCreate},
      {"Function FieldAsInteger( I : cardinal) : int64",
       TabField<std::int64_t, &TSQLiteTable::FieldAsInteger>},
      {"Function FieldAsBlob( I : cardinal) : TMemoryStream", TabFieldAsBlob},
      {"Function FieldAsBlobPtr( I : cardinal; out iNumBytes : integer) : Pointer"},
      {"Function FieldAsBlobText( I : cardinal) : AnsiString",
       TabField<std::string, &TSQLiteTable::FieldAsBlobText>},
      {"Function FieldIsNull( I : cardinal) : boolean", TabField<bool, &TSQLiteTable::FieldIsNull>},
      {"Function FieldAsString( I : cardinal) : AnsiString",
       TabField<std::string, &TSQLiteTable::FieldAsString>},
      {"Function FieldAsStringUnicode( I : cardinal) : Utf8String"},
      {"Function FieldAsDouble( I : cardinal) : double", TabField<double, &TSQLiteTable::FieldAsDouble>},
      {"Function Next : boolean", TabNext},
      {"Procedure ParamsClear", TabParamsClear},
      {"Procedure Reset", TabReset},
      {"Procedure AddParamInt( const name : String; value : int64)", TabAddParamInt},
      {"Procedure AddParamFloat( const name : String; value : double)", TabAddParamFloat},
      {"Procedure AddParamText( const name : String; const value : AnsiString)", TabAddParamText},
      {"Procedure AddParamTextUnicode( const name : String; const Value : Utf8String)"},
      {"Procedure AddParamNull( const name : String)", TabAddParamNull},
      {"Procedure AddParamBlobPtr( const name : String; buffer : pointer; len : integer)"},
      {"Procedure AddParamBlobText( const name : String; const value : AnsiString)", TabAddParamBlobText},
      {"Procedure AddParamBlob( const name : String; const value : TStream; len : integer)", TabAddParamBlob},
  };
  return kMethods;
}

// In the type text of an indexed property the value's type comes first and the index's second:
// "integer String" takes a name and gives a number.
const std::initializer_list<PropDef>& TableProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"Fields", "AnsiString cardinal", iptR, TabFields_R},
      {"FieldByName", "String String", iptR, TabFieldByName_R},
      {"FieldIndex", "integer String", iptR, TabFieldIndex_R},
      {"Columns", "String integer", iptR, TabColumns_R},
      {"EOF", "boolean", iptR, TabEOF_R},
      {"ColCount", "cardinal", iptR, TabColCount_R},
      {"Row", "cardinal", iptR, TabRow_R},
  };
  return kProps;
}

// The accessors are generated from member pointers, so the declared script type has to suit the
// C++ field.
const std::initializer_list<PropDef>& ParamProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"name", "UTF8String", iptRW},
      {"valuetype", "integer", iptRW, hxb::fieldReader<&TSQliteParam::valuetype>(),
       hxb::fieldWriter<&TSQliteParam::valuetype>()},
      {"valueinteger", "int64", iptRW, hxb::fieldReader<&TSQliteParam::valueinteger>(),
       hxb::fieldWriter<&TSQliteParam::valueinteger>()},
      {"valuefloat", "double", iptRW, hxb::fieldReader<&TSQliteParam::valuefloat>(),
       hxb::fieldWriter<&TSQliteParam::valuefloat>()},
      {"valuedata", "UTF8String", iptRW},
  };
  return kProps;
}

// The database errors of every native call (the layer's own, and those of the record classes and routines
// that use it) reach scripts as ESQLiteException.
std::string SQLiteErrorClass(const std::exception& e) {
  // The cast also accepts classes derived from ESQLiteException. Other exceptions give an empty
  // name.
  return dynamic_cast<const ESQLiteException*>(&e) ? "ESQLiteException" : std::string();
}

void SIRegister_SQLiteWrap(pse::Library& lib) {
  // The declared ancestor Exception is unknown to scripts: the class has no ancestor and no members for them,
  // and still catches the database errors (`on E: ESQLiteException do`).
  lib.AddClassN(nullptr, "ESQLiteException");
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TSQliteParam"), {}, ParamProps());
  // Must precede TSQLiteDatabase, whose OnQuery property is declared with this type.
  lib.AddTypeS("THookQuery", "Procedure ( Sender : TObject; const SQL : String)");
  // The two classes name each other: GetTable returns a table, and the table's constructor takes a
  // database. The table is therefore announced by name here and gets its members last, which
  // relies on the second AddClassN giving this same class.
  lib.AddClassN(lib.FindClass("TObject"), "TSQLiteTable");
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TSQLiteDatabase"), DbMethods(), DbProps());
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TSQLiteTable"), TableMethods(), TableProps());
}

// The runtime half: binds the functions to the same lists that SIRegister_SQLiteWrap declares
// from, so both halves must cover the same classes.
void RIRegister_SQLiteWrap(pse::RuntimeClassImporter& rt) {
  rt.AddNamed("ESQLiteException", "Exception");
  pse::setNativeErrorClass(SQLiteErrorClass);
  hxb::Bind(rt.Add<TSQliteParam>("TSQliteParam", "TObject"), {}, ParamProps());
  // The reference is used after the database class has been added, so adding a class must not move
  // those already registered.
  pse::RuntimeClass& table = rt.Add<TSQLiteTable>("TSQLiteTable", "TObject");
  hxb::Bind(rt.Add<TSQLiteDatabase>("TSQLiteDatabase", "TObject"), DbMethods(), DbProps());
  hxb::Bind(table, TableMethods(), TableProps());
}

}  // namespace

const pse::Library& ScriptModuleSQLiteWrap() {
  // Built once, at the first call; later calls return the same library.
  static const pse::Library* lib =
      hxb::MakeModule("SQLITEWRAP", {&pse::systemLibrary(), &pse::classesLibrary()}, SIRegister_SQLiteWrap,
                      RIRegister_SQLiteWrap);
  return *lib;
}

// Looks at the shared connection CacheDB alone. A hook set by another machine or by native code
// stays, since only a ScriptQueryHook with this owner is removed.
void DropQueryHooksOf(const pse::Exec* exec) {
  if (!CacheDB)
    return;
  if (const auto* h = CacheDB->OnQuery().target<ScriptQueryHook>(); h && h->owner == exec)
    CacheDB->SetOnQuery(nullptr);
}

}  // namespace hx
