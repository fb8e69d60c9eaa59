// The cache data model for scripts: caches, waypoints, logs, their lists, polygon sets and the module's
// routines and constants (unit "geo").

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/pluginservices.h"
#include "core/coord/shapes.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/geo/tags.h"
#include "core/geo/vocabulary.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/host/bindhelp_tables.h"
#include "scripting/host/geopoly.h"
#include "scripting/host/programclasses.h"

namespace hx {

namespace {

namespace fs = std::filesystem;
using hxb::method;
using hxb::MethodDef;
using hxb::PropDef;
using pse::iptR;
using pse::iptRW;
using pse::NativeCall;

// ---- lists: bounds-checked items; a written item must be the script's own, which the list then owns

template <class List>
void ListItems_R(NativeCall& c) {
  auto& list = *static_cast<List*>(c.self);
  // The index is checked in its full 64 bits before it is narrowed to int. Otherwise 4294967296
  // would be cut to 0 and quietly return the first item.
  hxb::CheckIndex(c.args[0].i, list.Count());
  pse::retObject(c.exec, *c.result, list.Items(static_cast<int>(c.args[0].i)));
}

// Writes one item. The new value arrives in the first argument and the index in the second, the
// reverse of what the script's list[i] := value suggests.
template <class List, class T>
void ListItems_W(NativeCall& c) {
  auto& list = *static_cast<List*>(c.self);
  T* value = pse::argObject<T>(c.exec, c.args[0]);
  const std::int64_t index = c.args[1].i;
  hxb::CheckIndex(index, list.Count());
  // Putting an item back in its own place changes nothing. It has to be caught here because the
  // list already owns the object, so the script could not hand it over.
  if (list.Items(static_cast<int>(index)) == value)
    return;
  // Ownership moves from the script to the list at this point: the script side gives the object up
  // and SetItems receives it as its new owner.
  list.SetItems(static_cast<int>(index), hxb::TakeFromScript(c, value, "The object"));
}

// Serves the Count property of the three list types; indices run from 0 to Count - 1.
template <class List>
void ListCount_R(NativeCall& c) {
  c.result->i = static_cast<List*>(c.self)->Count();
}

// Copies go through a copy: emptying the target first frees what it owns, and that may be the source (a list
// of one of its items, an item of its nearby list, a waypoint of the parent a waypoint loaded itself).
template <class List>
void ListAssign(NativeCall& c) {
  auto& list = *static_cast<List*>(c.self);
  List& from = hxb::Obj<List>(c.exec, c.args[0]);
  if (&from == &list)
    return;
  List copy;
  copy.Assign(from);
  list.Assign(copy);
}
// The same detour through a temporary for single records, used by TGeo and TWpt. Assigning a
// record to itself returns early, and T needs a default constructor for the temporary.
template <class T>
void RecordAssign(NativeCall& c) {
  auto& self = *static_cast<T*>(c.self);
  const T& from = hxb::Obj<T>(c.exec, c.args[0]);
  if (&from == &self)
    return;
  T copy;
  copy.assign(from);
  self.assign(copy);
}

// Compile-time half of a list class. The compiler knows types by their script names, so the item's
// name comes as text: "TWptList" with "TWpt" gives "Procedure Assign( const value : TWptList)" and
// an Items property of type "TWpt Integer", the item type followed by the index type. No
// constructor is declared.
template <class List, class T>
void DeclareList(pse::Library& lib, const char* name, const char* item) {
  pse::CompileTimeClass* c = lib.AddClassN(nullptr, name);
  c->RegisterMethod(std::string("Procedure Assign( const value : ") + name + ")");
  c->RegisterProperty("Items", std::string(item) + " Integer", iptRW);
  // Lets scripts write list[i] for list.Items[i].
  c->SetDefaultPropery("Items");
  c->RegisterProperty("Count", "Integer", iptR);
}

// Run-time half for the members that DeclareList declares; the member names in the two functions
// must agree. Here T matters, since writing an item has to check that the script's object is of
// that type.
template <class List, class T>
void BindList(pse::RuntimeClassImporter& rt, const char* name) {
  pse::RuntimeClass& c = rt.Add<List>(name);
  c.RegisterMethod(ListAssign<List>, "Assign");
  c.RegisterPropertyHelper(ListItems_R<List>, ListItems_W<List, T>, "Items");
  c.RegisterPropertyHelper(ListCount_R<List>, nullptr, "Count");
}

// ---- TGeo

void GeoLoadCurrent(NativeCall& c) {
  // The script passes its table object, which Obj turns into the native table that the record
  // reads from.
  static_cast<TGeo*>(c.self)->LoadCurrent(hxb::Obj<TSQLiteTable>(c.exec, c.args[0]));
}
// A code another cache holds, or an empty one, changes nothing: the script learns of it.
void GeoChangeID(NativeCall& c) {
  auto* g = static_cast<TGeo*>(c.self);
  const std::string value = hxb::U8(c.args[0]);
  // After a refusal the record still has its old code, so g->ID() can be used in the message: it
  // names both the code kept and the one refused.
  if (!g->ChangeID(value))
    hxb::Fail(Format(_("Cannot change the code %s to %s"), {g->ID(), value}));
}
// The record's own defaults for what scripts do not pass (the import's bookkeeping).
void GeoSave(NativeCall& c) {
  // A wrapper is needed because default arguments are filled in at a call; a member pointer, as
  // HX_M takes it, does not carry them.
  static_cast<TGeo*>(c.self)->Save();
}
// The arguments follow the script declaration: long description, short description, hint and then
// the two flags. Integers arrive in 64-bit slots, so the flags are narrowed to int; the boolean
// result goes back through the integer slot.
void GeoUpdateListing(NativeCall& c) {
  c.result->i =
      static_cast<TGeo*>(c.self)->UpdateListing(hxb::U8(c.args[0]), hxb::U8(c.args[1]), hxb::U8(c.args[2]),
                                                static_cast<int>(c.args[3].i), static_cast<int>(c.args[4].i));
}
// The native method takes a vector of strings while scripts have a TStrings, so the list is copied
// over first. The script's list itself is not changed.
void GeoTagReplaceList(NativeCall& c) {
  static_cast<TGeo*>(c.self)->TagReplaceList(hxb::U8(c.args[0]),
                                             hxb::FromStrings(hxb::Obj<pse::TStrings>(c.exec, c.args[1])));
}
// The reverse direction: the lines are collected natively and then put into the script's list. The
// script passes the list first and the prefix second, and the native method takes them in the same
// order.
void GeoGetListing(NativeCall& c) {
  std::vector<std::string> lines;
  static_cast<TGeo*>(c.self)->GetListing(lines, hxb::U8(c.args[1]));
  hxb::FillStrings(hxb::Obj<pse::TStrings>(c.exec, c.args[0]), lines);
}

// Read by both SIRegister_TGeo and RIRegister_geo, so a method is added once, with its declaration
// and its function side by side. HX_M takes the member directly; the braced entries go through a
// wrapper where script objects must be converted, ownership minded or a failure reported. The
// declared parameters must match the native ones in order and type.
const std::initializer_list<MethodDef>& GeoMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TGeo>},
      HX_M("Procedure clear", &TGeo::clear),
      {"Procedure assign( const value : TGeo)", RecordAssign<TGeo>},
      {"Procedure LoadCurrent( const tab : TSqlitetable)", GeoLoadCurrent},
      HX_M("Procedure LoadByKey( const gkey : int64)", &TGeo::LoadByKey),
      HX_M("Procedure LoadByGC( const value : string)", &TGeo::LoadByGC),
      HX_M("Procedure LoadByKeyGC( const gkey : int64; const value : string)", &TGeo::LoadByKeyGC),
      HX_M("Procedure LoadKeyByGC( const Value : string)", &TGeo::LoadKeyByGC),
      HX_M("Procedure LoadFoundByGC( const Value : string)", &TGeo::LoadFoundByGC),
      HX_M("Procedure LoadByLabID( const value, name : string)", &TGeo::LoadByLabID),
      HX_M("Procedure SetDefault", &TGeo::SetDefault),
      {"Procedure ChangeID( const value : string)", GeoChangeID},
      HX_M("Procedure UpdateFound( value : TDateTime)", &TGeo::UpdateFound),
      HX_M("Procedure UpdateFoundDate( value : TDateTime)", &TGeo::UpdateFoundDate),
      HX_M("Procedure UpdateLastFound( value : TDateTime)", &TGeo::UpdateLastFound),
      HX_M("Procedure UpdateComment( value : string)", &TGeo::UpdateComment),
      HX_M("Procedure UpdateBasicInfo", &TGeo::UpdateBasicInfo),
      {"Procedure Save", GeoSave},
      {"Function UpdateListing( const longdesc, shortdesc, hint : string; longdescflag, shortdescflag : "
       "integer) : boolean",
       GeoUpdateListing},
      HX_M("Procedure UpdateShortListing( const shortdesc : string; shortdescflag : integer)",
           &TGeo::UpdateShortListing),
      HX_M("Procedure UpdateLongListing( const longdesc : string; longdescflag : integer)",
           &TGeo::UpdateLongListing),
      HX_M("Function AddLog : TGeoLog", &TGeo::AddLog),
      HX_M("Procedure RemoveLogs", &TGeo::RemoveLogs),
      HX_M("Function RefineLogs( LeaveCount : integer; LeaveOwned, LeaveImportant : Boolean; LeaveUsers : "
           "string) : integer",
           &TGeo::RefineLogs),
      HX_M("Procedure RemoveListing", &TGeo::RemoveListing),
      HX_M("Procedure RemoveTags", &TGeo::RemoveTags),
      HX_M("Procedure RemoveWaypoints", &TGeo::RemoveWaypoints),
      HX_M("Procedure Remove", &TGeo::Remove),
      HX_M("Function HaveFinal : boolean", &TGeo::HaveFinal),
      HX_M("Function HaveUserFinal : boolean", &TGeo::HaveUserFinal),
      HX_M("Function GetCoord : string", &TGeo::GetCoord),
      HX_M("Function HaveWaypoint : Boolean", &TGeo::HaveWaypoint),
      HX_M("Procedure PurgeListing( dir : string)", &TGeo::PurgeListing),
      HX_M("Procedure PurgeCache( dir : string)", &TGeo::PurgeCache),
      HX_M("Procedure PurgeMaps( dir : string)", &TGeo::PurgeMaps),
      HX_M("Function AttachmentDir : string", &TGeo::AttachmentDir),
      HX_M("Function HaveAttachment : Boolean", &TGeo::HaveAttachment),
      HX_M("Function RTFAttachmentFile : string", &TGeo::RTFAttachmentFile),
      HX_M("Function HaveRTFAttachment : Boolean", &TGeo::HaveRTFAttachment),
      HX_M("Procedure OpenRTFAttachment", &TGeo::OpenRTFAttachment),
      HX_M("Function HaveListing : boolean", &TGeo::HaveListing),
      HX_M("Function SimpleUrl : string", &TGeo::SimpleUrl),
      HX_M("Function url : string", &TGeo::url),
      HX_M("Function IsDisabled : Boolean", &TGeo::IsDisabled),
      HX_M("Function IsArchived : Boolean", &TGeo::IsArchived),
      HX_M("Function IsFound : Boolean", &TGeo::IsFound),
      HX_M("Function TypeID : string", &TGeo::TypeID),
      HX_M("Function SizeID : string", &TGeo::SizeID),
      HX_M("Function DiffID : string", &TGeo::DiffID),
      HX_M("Function TerrID : string", &TGeo::TerrID),
      HX_M("Function IDTag : string", &TGeo::IDTag),
      HX_M("Function NameSplit : string", &TGeo::NameSplit),
      HX_M("Function IsListed : boolean", &TGeo::IsListed),
      HX_M("Function IsSelected : boolean", &TGeo::IsSelected),
      HX_M("Function IsFiltered : boolean", &TGeo::IsFiltered),
      HX_M("Procedure ListAdd", &TGeo::ListAdd),
      HX_M("Procedure ListDel", &TGeo::ListDel),
      HX_M("Function TagCategories : string", &TGeo::TagCategories),
      HX_M("Function TagHaveCategory( category : string) : boolean", &TGeo::TagHaveCategory),
      HX_M("Function TagValues( Category : string) : string", &TGeo::TagValues),
      HX_M("Procedure TagAdd( Category, value : string)", &TGeo::TagAdd),
      HX_M("Procedure TagReplace( Category, value : string)", &TGeo::TagReplace),
      {"Procedure TagReplaceList( Category : string; const value : TStrings)", GeoTagReplaceList},
      HX_M("Procedure TagDel( Category, value : string)", &TGeo::TagDel),
      HX_M("Procedure TagClear( Category : string)", &TGeo::TagClear),
      HX_M("Function TagCategoryLastUpdate( Category : string) : TDateTime", &TGeo::TagCategoryLastUpdate),
      HX_M("Function FindNear( Distance : Integer) : integer", &TGeo::FindNear),
      HX_M("Procedure TagInvalid", &TGeo::TagInvalid),
      HX_M("Function IsEmptyCoord : boolean", &TGeo::IsEmptyCoord),
      HX_M("Procedure CountryState( xcountry, xstate : string)", &TGeo::CountryState),
      HX_M("Function FinalWpt : TWpt", &TGeo::FinalWpt),
      HX_M("Procedure ShowListing", &TGeo::ShowListing),
      HX_M("Function Family : string", &TGeo::Family),
      {"Procedure GetListing( const value : TStrings; prefix : string)", GeoGetListing},
  };
  return kMethods;
}

// CoordX is the latitude and CoordY the longitude, not the other way round as on a map: writing
// CoordX calls SetLat, and CorrectedCoordX reads CorrectedLat. Properties marked iptR have no
// writer; the comment, for instance, is changed through UpdateComment and the descriptions through
// the listing methods. userstatus is a plain field and so uses the field reader and writer.
const std::initializer_list<PropDef>& GeoProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"userstatus", "integer", iptRW, hxb::fieldReader<&TGeo::userstatus>(),
       hxb::fieldWriter<&TGeo::userstatus>()},
      // The list's line type is not one scripts know: the property is left out of their view.
      {"Node", "PVirtualNode", iptRW},
      {"Waypoints", "TWptList", iptR, method<&TGeo::Waypoints>()},
      {"Logs", "TGeoLogList", iptR, method<&TGeo::Logs>()},
      {"NearGeo", "TGeoList", iptR, method<&TGeo::NearGeo>()},
      {"Key", "int64", iptRW, method<&TGeo::Key>(), method<&TGeo::SetKey>()},
      {"ID", "String", iptRW, method<&TGeo::ID>(), method<&TGeo::SetID>()},
      {"Lat", "String", iptRW, method<&TGeo::Lat>(), method<&TGeo::SetLat>()},
      {"Lon", "String", iptRW, method<&TGeo::Lon>(), method<&TGeo::SetLon>()},
      {"CoordX", "String", iptRW, method<&TGeo::CoordX>(), method<&TGeo::SetLat>()},
      {"CoordY", "String", iptRW, method<&TGeo::CoordY>(), method<&TGeo::SetLon>()},
      {"LatNum", "extended", iptRW, method<&TGeo::LatNum>(), method<&TGeo::SetLatNum>()},
      {"LonNum", "extended", iptRW, method<&TGeo::LonNum>(), method<&TGeo::SetLonNum>()},
      {"CoordXNum", "extended", iptRW, method<&TGeo::CoordXNum>(), method<&TGeo::SetLatNum>()},
      {"CoordYNum", "extended", iptRW, method<&TGeo::CoordYNum>(), method<&TGeo::SetLonNum>()},
      {"CorrectedLat", "String", iptR, method<&TGeo::CorrectedLat>()},
      {"CorrectedLon", "String", iptR, method<&TGeo::CorrectedLon>()},
      {"CorrectedCoordX", "String", iptR, method<&TGeo::CorrectedLat>()},
      {"CorrectedCoordY", "String", iptR, method<&TGeo::CorrectedLon>()},
      {"CorrectedLatNum", "extended", iptR, method<&TGeo::CorrectedLatNum>()},
      {"CorrectedLonNum", "extended", iptR, method<&TGeo::CorrectedLonNum>()},
      {"CorrectedCoordXNum", "extended", iptR, method<&TGeo::CorrectedLatNum>()},
      {"CorrectedCoordYNum", "extended", iptR, method<&TGeo::CorrectedLonNum>()},
      {"GUID", "String", iptRW, method<&TGeo::GUID>(), method<&TGeo::SetGUID>()},
      {"Name", "String", iptRW, method<&TGeo::Name>(), method<&TGeo::SetName>()},
      {"Author", "String", iptRW, method<&TGeo::Author>(), method<&TGeo::SetAuthor>()},
      {"CacheType", "String", iptRW, method<&TGeo::CacheType>(), method<&TGeo::SetCacheType>()},
      {"Size", "String", iptRW, method<&TGeo::Size>(), method<&TGeo::SetSize>()},
      {"Difficulty", "String", iptRW, method<&TGeo::Difficulty>(), method<&TGeo::SetDifficulty>()},
      {"Terrain", "String", iptRW, method<&TGeo::Terrain>(), method<&TGeo::SetTerrain>()},
      {"Comment", "String", iptR, method<&TGeo::Comment>()},
      {"ShortDescription", "String", iptR, method<&TGeo::ShortDescription>()},
      {"LongDescription", "String", iptR, method<&TGeo::LongDescription>()},
      {"Hint", "String", iptR, method<&TGeo::Hint>()},
      {"Hidden", "TDateTime", iptRW, method<&TGeo::Hidden>(), method<&TGeo::SetHidden>()},
      {"LastFound", "TDateTime", iptRW, method<&TGeo::LastFound>(), method<&TGeo::SetLastFound>()},
      {"Updated", "TDateTime", iptRW, method<&TGeo::Updated>(), method<&TGeo::SetUpdated>()},
      {"UpdatedList", "TDateTime", iptRW, method<&TGeo::UpdatedList>(), method<&TGeo::SetUpdatedList>()},
      {"Found", "TDateTime", iptR, method<&TGeo::Found>()},
      {"FoundTime", "TDateTime", iptR, method<&TGeo::FoundTime>()},
      {"IsOwner", "Boolean", iptR, method<&TGeo::IsOwner>()},
      {"CacheStatus", "integer", iptRW, method<&TGeo::CacheStatus>(), method<&TGeo::SetCacheStatus>()},
      {"Country", "String", iptRW, method<&TGeo::Country>(), method<&TGeo::SetCountry>()},
      {"State", "String", iptRW, method<&TGeo::State>(), method<&TGeo::SetState>()},
      {"CacheID", "String", iptRW, method<&TGeo::CacheID>(), method<&TGeo::SetCacheID>()},
      {"OwnerID", "String", iptRW, method<&TGeo::OwnerID>(), method<&TGeo::SetOwnerID>()},
      {"StatusName", "string", iptR, method<&TGeo::StatusName>()},
      {"ListingHash", "int64", iptR, method<&TGeo::ListingHash>()},
  };
  return kProps;
}

// ---- TWpt

void WptSave(NativeCall& c) {
  // Calls Save without arguments, as the script declaration has none.
  static_cast<TWpt*>(c.self)->Save();
}
void WptLoadCurrent(NativeCall& c) {
  static_cast<TWpt*>(c.self)->LoadCurrent(hxb::Obj<TSQLiteTable>(c.exec, c.args[0]));
}

// The waypoint's counterpart to GeoMethods, shared in the same way by declaration and binding.
// Assign goes through RecordAssign because a waypoint can be the source of its own parent's data
// or the other way round, and clearing the target must not free what is still to be copied.
const std::initializer_list<MethodDef>& WptMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TWpt>},
      HX_M("Procedure clear", &TWpt::clear),
      {"Procedure assign( const value : TWpt)", RecordAssign<TWpt>},
      {"Procedure LoadCurrent( const tab : TSqlitetable)", WptLoadCurrent},
      HX_M("Procedure LoadByKey( const gkey : int64)", &TWpt::LoadByKey),
      HX_M("Procedure LoadByID( const value : string)", &TWpt::LoadByID),
      HX_M("Procedure LoadByIDEx( const value, name : string)", &TWpt::LoadByIDEx),
      HX_M("Procedure SetDefault", &TWpt::SetDefault),
      {"Procedure Save", WptSave},
      HX_M("Function FullName : string", &TWpt::FullName),
      HX_M("Function IsUserWaypoint : boolean", &TWpt::IsUserWaypoint),
      HX_M("Function IsWebWaypoint : boolean", &TWpt::IsWebWaypoint),
      HX_M("Function IsVisitedWaypoint : boolean", &TWpt::IsVisitedWaypoint),
      HX_M("Function IsFinal : boolean", &TWpt::IsFinal),
      HX_M("Function IsEmptyCoord : boolean", &TWpt::IsEmptyCoord),
      HX_M("Procedure UpdateComment( value : string)", &TWpt::UpdateComment),
      HX_M("Procedure Remove", &TWpt::Remove),
      HX_M("Function IsListed : boolean", &TWpt::IsListed),
      HX_M("Function IsSelected : boolean", &TWpt::IsSelected),
      HX_M("Function IsFiltered : boolean", &TWpt::IsFiltered),
      HX_M("Procedure ListAdd", &TWpt::ListAdd),
      HX_M("Procedure ListDel", &TWpt::ListDel),
      HX_M("Function TypeID : string", &TWpt::TypeID),
      HX_M("Function url : string", &TWpt::url),
      HX_M("Function GetCoord : string", &TWpt::GetCoord),
  };
  return kMethods;
}

// As with caches, CoordX stands for the latitude and CoordY for the longitude. ParentKey and ID
// cannot be written; scripts set ParentID and PrefixID instead. ParentGeo hands out a cache
// object, so TGeo has to be known to the compiler before this table is declared.
const std::initializer_list<PropDef>& WptProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"Key", "int64", iptRW, method<&TWpt::Key>(), method<&TWpt::SetKey>()},
      {"ParentKey", "int64", iptR, method<&TWpt::ParentKey>()},
      {"ParentID", "string", iptRW, method<&TWpt::ParentID>(), method<&TWpt::SetParentID>()},
      {"ID", "string", iptR, method<&TWpt::ID>()},
      {"ParentName", "string", iptR, method<&TWpt::ParentName>()},
      {"ParentGeo", "TGeo", iptR, method<&TWpt::ParentGeo>()},
      {"Lat", "String", iptRW, method<&TWpt::Lat>(), method<&TWpt::SetLat>()},
      {"Lon", "String", iptRW, method<&TWpt::Lon>(), method<&TWpt::SetLon>()},
      {"CoordX", "String", iptRW, method<&TWpt::CoordX>(), method<&TWpt::SetLat>()},
      {"CoordY", "String", iptRW, method<&TWpt::CoordY>(), method<&TWpt::SetLon>()},
      {"LatNum", "extended", iptRW, method<&TWpt::LatNum>(), method<&TWpt::SetLatNum>()},
      {"LonNum", "extended", iptRW, method<&TWpt::LonNum>(), method<&TWpt::SetLonNum>()},
      {"CoordXNum", "extended", iptRW, method<&TWpt::CoordXNum>(), method<&TWpt::SetLatNum>()},
      {"CoordYNum", "extended", iptRW, method<&TWpt::CoordYNum>(), method<&TWpt::SetLonNum>()},
      {"Name", "String", iptRW, method<&TWpt::Name>(), method<&TWpt::SetName>()},
      {"Comment", "String", iptR, method<&TWpt::Comment>()},
      {"Updated", "TDateTime", iptRW, method<&TWpt::Updated>(), method<&TWpt::SetUpdated>()},
      {"GUID", "String", iptRW, method<&TWpt::GUID>(), method<&TWpt::SetGUID>()},
      {"PrefixID", "String", iptRW, method<&TWpt::PrefixID>(), method<&TWpt::SetPrefixID>()},
      {"Lookup", "String", iptRW, method<&TWpt::Lookup>(), method<&TWpt::SetLookup>()},
      {"WptType", "String", iptRW, method<&TWpt::WptType>(), method<&TWpt::SetWptType>()},
      {"Description", "String", iptRW, method<&TWpt::Description>(), method<&TWpt::SetDescription>()},
      {"Flags", "int64", iptRW, method<&TWpt::Flags>(), method<&TWpt::SetFlags>()},
  };
  return kProps;
}

// ---- TGeoLog

template <void (TGeoLog::*F)(TSQLiteTable&)>
void LogLoad(NativeCall& c) {
  (static_cast<TGeoLog*>(c.self)->*F)(hxb::Obj<TSQLiteTable>(c.exec, c.args[0]));
}
// The hash is passed on in its full 64 bits, as declared; narrowing it to int, as is done for
// flags and indices, would change its value. The boolean result goes back through the integer
// slot.
void LogLoadIfModified(NativeCall& c) {
  c.result->i = static_cast<TGeoLog*>(c.self)->LoadIfModified(hxb::U8(c.args[0]), c.args[1].i);
}

// The three LoadCurrent variants share the LogLoad template, which takes the member to call as its
// parameter and fetches the table from the first argument. Assign is bound directly to the member,
// without the temporary that RecordAssign uses.
const std::initializer_list<MethodDef>& LogMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TGeoLog>},
      HX_M("Procedure clear", &TGeoLog::clear),
      HX_M("Procedure assign( const value : TGeoLog)", &TGeoLog::assign),
      {"Procedure LoadCurrent( const tab : TSqlitetable)", LogLoad<&TGeoLog::LoadCurrent>},
      {"Procedure LoadCurrentLite( const tab : TSqlitetable)", LogLoad<&TGeoLog::LoadCurrentLite>},
      {"Procedure LoadCurrentText( const tab : TSqlitetable)", LogLoad<&TGeoLog::LoadCurrentText>},
      HX_M("Procedure LoadByLogID( const value : string)", &TGeoLog::LoadByLogID),
      {"Function LoadIfModified( const idlog : string; texthash : int64) : boolean", LogLoadIfModified},
      HX_M("Procedure Remove", &TGeoLog::Remove),
      HX_M("Procedure SetDefault", &TGeoLog::SetDefault),
      HX_M("Procedure Save", &TGeoLog::Save),
      HX_M("Function IsMy : boolean", &TGeoLog::IsMy),
  };
  return kMethods;
}

// The accessors follow the spelling of the property, so the lower-case key goes with Setkey and
// date with Setdate. textHTML, LogIDcode and Hash have no writer.
const std::initializer_list<PropDef>& LogProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"ID", "string", iptRW, method<&TGeoLog::ID>(), method<&TGeoLog::SetID>()},
      {"key", "int64", iptRW, method<&TGeoLog::key>(), method<&TGeoLog::Setkey>()},
      {"date", "TdateTime", iptRW, method<&TGeoLog::date>(), method<&TGeoLog::Setdate>()},
      {"logtype", "string", iptRW, method<&TGeoLog::logtype>(), method<&TGeoLog::Setlogtype>()},
      {"finder", "string", iptRW, method<&TGeoLog::finder>(), method<&TGeoLog::Setfinder>()},
      {"text", "string", iptRW, method<&TGeoLog::text>(), method<&TGeoLog::Settext>()},
      {"textHTML", "string", iptR, method<&TGeoLog::textHTML>()},
      {"LogID", "string", iptRW, method<&TGeoLog::LogID>(), method<&TGeoLog::SetLogID>()},
      {"LogIDcode", "string", iptR, method<&TGeoLog::LogIDcode>()},
      {"FinderID", "string", iptRW, method<&TGeoLog::FinderID>(), method<&TGeoLog::SetFinderID>()},
      {"Hash", "int64", iptR, method<&TGeoLog::Hash>()},
      {"Updated", "TDateTime", iptRW, method<&TGeoLog::Updated>(), method<&TGeoLog::SetUpdated>()},
  };
  return kProps;
}

// ---- polygons

void PolyListFindPolygon(NativeCall& c) {
  // An extended takes two argument slots, so x lies in slots 0 and 1 and y starts at slot 2.
  // Reading y from slot 1 would mix halves of both numbers.
  hxb::PutU8(*c.result,
             static_cast<TGeoPolyList*>(c.self)->FindPolygon(pse::loadExt(c.args), pse::loadExt(c.args + 2)));
}

// The class is declared without a parent, so the table brings its own free next to the
// constructor. FindPolygon needs a wrapper for its two extended arguments.
const std::initializer_list<MethodDef>& PolyListMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TGeoPolyList>},
      {"Procedure free", hxb::Free<TGeoPolyList>},
      HX_M("Procedure Init( category : string)", &TGeoPolyList::Init),
      HX_M("Procedure InitEmpty( category : string)", &TGeoPolyList::InitEmpty),
      HX_M("Procedure AddPolygon( filename : string)", &TGeoPolyList::AddPolygon),
      {"Function FindPolygon( x, y : extended) : string", PolyListFindPolygon},
  };
  return kMethods;
}

// The categories end with their divider, and when it reads its folder again: a script that kept one gets a
// run-time error, not freed memory.
void RetireDividerItems(TGeoPolyDivider& d) {
  // Tells the engine that each category is ending but frees none of them. It must run while the
  // divider still holds them; afterwards there would be no pointers left to report.
  for (int i = 0; i < d.Count(); ++i)
    pse::objectDestroyed(d.Items(i));
}
// Frees a divider on the script's request. The order matters: ownership is given up first, then
// the categories and the divider are reported as ended, and the memory goes last. Deleting earlier
// would leave the engine with pointers to freed objects.
void DividerFree(NativeCall& c) {
  auto* d = static_cast<TGeoPolyDivider*>(c.self);
  // Asked before anything else is touched, so a refused call leaves the divider and its categories
  // usable. Once disowned, the object is no longer the engine's to free, and the delete below is
  // the one that counts.
  if (!c.exec.disown(d))
    hxb::Fail("Cannot free an object that the script does not own");
  RetireDividerItems(*d);
  pse::objectDestroyed(d);
  delete d;
}
void DividerInit(NativeCall& c) {
  auto& d = *static_cast<TGeoPolyDivider*>(c.self);
  const std::string inipath = hxb::U8(c.args[0]);
  // Has to come before Init, which replaces the categories: after it, the old ones could no longer
  // be reached through the divider. On a new divider Count is 0 and nothing is reported.
  RetireDividerItems(d);
  d.Init(inipath);
}

// Free and Init use the wrappers above instead of hxb::Free and HX_M, because both end the
// categories that scripts may still hold. Binding them directly would skip that notice.
const std::initializer_list<MethodDef>& PolyDividerMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TGeoPolyDivider>},
      {"Procedure Free", DividerFree},
      {"Procedure Init( inipath : string)", DividerInit},
      HX_M("Function SortByPolygon( const GC : TGeo) : boolean", &TGeoPolyDivider::SortByPolygon),
  };
  return kMethods;
}

void DividerItems_R(NativeCall& c) {
  auto& d = *static_cast<TGeoPolyDivider*>(c.self);
  // Checked before the cast to int, for the same reason as in ListItems_R.
  hxb::CheckIndex(c.args[0].i, d.Count());
  pse::retObject(c.exec, *c.result, d.Items(static_cast<int>(c.args[0].i)));
}
// Replaces one category. As for the lists, the value comes before the index, and writing a
// category back to its own place returns early, since the divider owns it already.
void DividerItems_W(NativeCall& c) {
  auto& d = *static_cast<TGeoPolyDivider*>(c.self);
  auto* value = pse::argObject<TGeoPolyList>(c.exec, c.args[0]);
  const std::int64_t index = c.args[1].i;
  hxb::CheckIndex(index, d.Count());
  if (d.Items(static_cast<int>(index)) == value)
    return;
  // Taking ownership comes before the old category is reported as ended. If the script does not
  // own the new object, the call fails here and the old category stays valid in its place.
  std::unique_ptr<TGeoPolyList> owned = hxb::TakeFromScript(c, value, "The object");
  // The old category is reported while it still exists; SetItems then puts the new one in its
  // place.
  pse::objectDestroyed(d.Items(static_cast<int>(index)));
  d.SetItems(static_cast<int>(index), std::move(owned));
}

// ---- routines

// Each text with its database key as the item's object. The key is no object of the script's: the reference
// has no class, so scripts read it as nil and can never call into it; native readers of the list take the key
// from the pointer.
template <void (*F)(std::vector<TKeyedText>&)>
void KeyedToStrings(pse::Exec& ex, pse::Slot* f, void*) {
  // The native routine fills a vector first, so the script's list is not touched until the
  // complete result is there. As a routine has no object of its own, f[0] is the first declared
  // argument.
  std::vector<TKeyedText> keyed;
  F(keyed);
  pse::TStrings& list = hxb::Obj<pse::TStrings>(ex, f[0]);
  // BeginUpdate and EndUpdate enclose the clearing and all the additions, so they count as one
  // change to whoever listens to the list.
  list.BeginUpdate();
  list.Clear();
  // The key becomes the pointer's value and is never dereferenced: key 7 is stored as address 7.
  // Readers must turn it back into a number and must not treat it as an object.
  for (const auto& [text, key] : keyed)
    list.AddObject(pse::utf8ToUtf16(text),
                   pse::ObjectRef{reinterpret_cast<void*>(static_cast<std::intptr_t>(key))});
  list.EndUpdate();
}

// Adapts a native routine that takes a category and fills a vector. The routine is a template
// parameter, so each instance has the plain signature that the engine calls. The category is in
// f[0] and the list to fill in f[1].
template <void (*F)(const std::string&, std::vector<std::string>&)>
void ValuesToStrings(pse::Exec& ex, pse::Slot* f, void*) {
  std::vector<std::string> values;
  F(hxb::U8(f[0]), values);
  hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[1]), values);
}

// The variant for routines without an input: the list to fill is the first argument. What the list
// held before is replaced by the result.
template <void (*F)(std::vector<std::string>&)>
void ListToStrings(pse::Exec& ex, pse::Slot* f, void*) {
  std::vector<std::string> values;
  F(values);
  hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[0]), values);
}

// The package installer offers the polygon packages of the database's countries that are not installed yet.
void PrepareCountryPolygons(pse::Exec& ex, pse::Slot* f, void*) {
  TSQLiteDatabase& db = hxb::Obj<TSQLiteDatabase>(ex, f[0]);
  std::vector<std::string> countries;
  // Each country comes once and in order. The condition drops empty names and NULL as well,
  // because comparing NULL with <> does not give true in SQL.
  db.GetTableStrings("SELECT DISTINCT country FROM geocache WHERE country<>'' ORDER BY country", countries);
  // Called even if no country was found; the installer then gets an empty list.
  PluginServices().InstallGUIPolygon(countries);
}

// Gives HX_R a function whose parameters are exactly those of the script declaration: two strings
// and no result.
void MetadataWriteRoutine(const std::string& meta, const std::string& value) {
  MetadataWrite(meta, value);
}
// The same for reading: one string in, one string out.
std::string MetadataReadRoutine(const std::string& meta) {
  return MetadataRead(meta);
}
// Fixes the signature to one string in and a 64-bit key out, matching the int64 of the script
// declaration.
std::int64_t GetGeocacheKeyRoutine(const std::string& id) {
  return GetGeocacheKey(id);
}

// ---- the two halves

void SIRegister_TGeoLog(pse::Library& lib) {
  // The parent is looked up by name in the library, so TObject must have come in with the imports
  // before this runs.
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TGeoLog"), LogMethods(), LogProps());
}
void SIRegister_TWpt(pse::Library& lib) {
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TWpt"), WptMethods(), WptProps());
}
// Completes the class that SIRegister_geo announced earlier. By now the waypoint, log and cache
// lists must be declared, since the properties Waypoints, Logs and NearGeo name them.
void SIRegister_TGeo(pse::Library& lib) {
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TGeo"), GeoMethods(), GeoProps());
}
// Declared without a parent, unlike the records, which derive from TObject.
void SIRegister_TGeoPolyList(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(nullptr, "TGeoPolyList");
  // Just the name, type and access of CategoryName matter to the compiler; the reader is attached
  // in RIRegister_geo.
  hxb::Declare(*c, PolyListMethods(), {{"CategoryName", "String", iptR}});
}
// Must come after SIRegister_TGeoPolyList, because Items is declared with that class as its item
// type and an integer as its index.
void SIRegister_TGeoPolyDivider(pse::Library& lib) {
  pse::CompileTimeClass* c = lib.AddClassN(nullptr, "TGeoPolyDivider");
  hxb::Declare(*c, PolyDividerMethods(),
               {{"Items", "TGeoPolyList Integer", iptRW}, {"Count", "Integer", iptR}});
  // Lets scripts write divider[i] for divider.Items[i].
  c->SetDefaultPropery("Items");
}

// Joins a routine's script declaration with the native function that carries it out.
struct RoutineDef {
  // The declaration in script syntax. Its parameter order decides which slot each argument has in
  // fn.
  const char* decl;
  // Called with the argument slots; it must read them with the types that decl states.
  pse::HostFn fn;
};

// The routines of the module outside any class. Unlike the class tables, this one is used in the
// compile-time half alone, because addRoutine takes declaration and function together. HX_R wraps
// functions with simple parameters; those that fill a string list go through the templates above.
const std::vector<RoutineDef>& Routines() {
  static const std::vector<RoutineDef> kRoutines = {
      HX_R("Function GetGeocacheKey( const ID : string) : int64", &GetGeocacheKeyRoutine),
      {"Procedure GetTagCategories( const Result : tStrings)", KeyedToStrings<&GetTagCategories>},
      {"Procedure GetTagCategoriesUni( const Result : tStrings)", KeyedToStrings<&GetTagCategoriesUni>},
      {"Procedure GetTagValues( Category : string; const Result : tStrings)", ValuesToStrings<&GetTagValues>},
      {"Procedure GetTagValuesUni( Category : string; const Result : tStrings)",
       ValuesToStrings<&GetTagValuesUni>},
      HX_R("Procedure TagDelOrphan", &TagDelOrphan),
      HX_R("Procedure DelTagCategoryByKey( Key : int64)", &DelTagCategoryByKey),
      HX_R("Procedure DelTagCategory( Category : string)", &DelTagCategory),
      HX_R("Procedure DelRenameTagCategoryByKey( Key : Int64; newcat : string)", &DelRenameTagCategoryByKey),
      HX_R("Procedure DelRenameTagCategory( Oldcat, newcat : string)", &DelRenameTagCategory),
      {"Procedure GetCacheTypes( const value : TStrings)", ListToStrings<&GetCacheTypes>},
      {"Procedure GetCacheSizes( const value : TStrings)", ListToStrings<&GetCacheSizes>},
      {"Procedure GetWptTypes( const value : TStrings)", ListToStrings<&GetWptTypes>},
      {"Procedure GetGradeValues( const value : TStrings)", ListToStrings<&GetGradeValues>},
      HX_R("Function NormalizeWptType( value : String) : string", &NormalizeWptType),
      HX_R("Function GetCacheTypeByID( value : integer) : string", &GetCacheTypeByID),
      HX_R("Function GetIDbyCacheType( value : string) : integer", &GetIDbyCacheType),
      HX_R("Function GetIDbyCacheSize( value : string) : integer", &GetIDbyCacheSize),
      HX_R("Function GetCacheSizeByID( value : integer) : string", &GetCacheSizeByID),
      {"Procedure PrepareCountryPolygons( const value : TSqliteDatabase)", PrepareCountryPolygons},
      HX_R("Procedure MetadataWrite( meta, value : string)", &MetadataWriteRoutine),
      HX_R("Function MetadataRead( meta : string) : string", &MetadataReadRoutine),
  };
  return kRoutines;
}

// The order follows the types that the declarations name: a class must be known before another one
// mentions it. Logs need no other class of this module and come first, while the routines come
// last.
void SIRegister_geo(pse::Library& lib) {
  SIRegister_TGeoLog(lib);
  // An announcement without members. TWpt has a ParentGeo property of type TGeo, while TGeo has
  // waypoints and a FinalWpt function of type TWpt, so neither could be declared in full first.
  // SIRegister_TGeo adds the members further down.
  lib.AddClassN(lib.FindClass("TObject"), "TGeo");
  SIRegister_TWpt(lib);
  DeclareList<TWptList, TWpt>(lib, "TWptList", "TWpt");
  DeclareList<TGeoLogList, TGeoLog>(lib, "TGeoLogList", "TGeoLog");
  // Before the members of TGeo, whose NearGeo property has this type; the announcement above is
  // enough for its items.
  DeclareList<TGeoList, TGeo>(lib, "TGeoList", "TGeo");
  SIRegister_TGeo(lib);
  SIRegister_TGeoPolyList(lib);
  SIRegister_TGeoPolyDivider(lib);
  // Each routine is declared and connected to its native function in one step, so RIRegister_geo
  // has nothing to do for them.
  for (const RoutineDef& r : Routines())
    lib.addRoutine(r.decl, r.fn);
  // Waypoint type names as string constants, so that scripts can compare or set WptType without
  // spelling the text themselves: wp_parking, for instance, holds "Parking Area".
  static const char* const kConstants[][2] = {
      {"wp_final", "Final Location"},         {"wp_reference", "Reference Point"},
      {"wp_stage", "Stages of a Multicache"}, {"wp_question", "Question to Answer"},
      {"wp_parking", "Parking Area"},         {"wp_trail", "Trailhead"},
  };
  for (const auto& k : kConstants)
    lib.AddConstantN(k[0], "String").SetString(std::string(k[1]));
}

// The run-time half: attaches native functions to the classes declared above. It works from the
// same tables, so the members agree by themselves, but class names and parents are repeated here
// and must match. TGeo needs no announcement, as the full binding is added once.
void RIRegister_geo(pse::RuntimeClassImporter& rt) {
  hxb::Bind(rt.Add<TGeoLog>("TGeoLog", "TObject"), LogMethods(), LogProps());
  hxb::Bind(rt.Add<TWpt>("TWpt", "TObject"), WptMethods(), WptProps());
  BindList<TWptList, TWpt>(rt, "TWptList");
  BindList<TGeoLogList, TGeoLog>(rt, "TGeoLogList");
  BindList<TGeoList, TGeo>(rt, "TGeoList");
  hxb::Bind(rt.Add<TGeo>("TGeo", "TObject"), GeoMethods(), GeoProps());
  // This adds the reader that the compile-time declaration of CategoryName leaves out. The
  // property list is written out in both places, so a new property must be added to both.
  hxb::Bind(rt.Add<TGeoPolyList>("TGeoPolyList"), PolyListMethods(),
            {{"CategoryName", "String", iptR, method<&TGeoPolyList::CategoryName>()}});
  pse::RuntimeClass& d = rt.Add<TGeoPolyDivider>("TGeoPolyDivider");
  // The type texts are empty because the declaration in SIRegister_TGeoPolyDivider already gives
  // them; here the names and functions count. Items has its own reader and writer for the index
  // check and the change of owner.
  hxb::Bind(d, PolyDividerMethods(),
            {{"Items", "", iptRW, DividerItems_R, DividerItems_W},
             {"Count", "", iptR, method<&TGeoPolyDivider::Count>()}});
}

}  // namespace

// Builds the module on the first call and returns the same one from then on; the filter module
// imports it as well. The SQLite module is needed because the LoadCurrent methods and
// PrepareCountryPolygons name its table and database classes, and the classes library supplies
// TStrings.
const pse::Library& ScriptModuleGeo() {
  static const pse::Library* lib =
      hxb::MakeModule("GEO", {&pse::systemLibrary(), &pse::classesLibrary(), &ScriptModuleSQLiteWrap()},
                      SIRegister_geo, RIRegister_geo);
  return *lib;
}

}  // namespace hx
