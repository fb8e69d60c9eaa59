// Filter sets for scripts (unit "GeoFilter").

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/filterdialog.h"
#include "core/base/messages.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "model/geofilter.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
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

// ---- the string-list criteria: scripts get a string list of the set's own, and what they change in it
// changes the set at once

enum ListId {
  // Each value is also an index into FilterLists::lists, so the ids must run from 0 without gaps
  // and kListCount must stay last. A new id needs a case in both NativeList and SetNativeList.
  kTypeNames,
  kContainer,
  kTerrain,
  kDifficulty,
  kWIgnoreNames,
  kWptNames,
  kPolyName,
  kRouteName,
  kPointsName,
  kTagHave,
  kTagNotHave,
  kListCount
};

// Returns the criterion's current strings by value, so filling a script list from them never works
// on the filter's own storage. Some criteria are objects read through Strings(), the others are
// plain string vectors.
std::vector<std::string> NativeList(TGeoFilter& f, ListId id) {
  switch (id) {
    case kTypeNames:
      return f.TypeNames().Strings();
    case kContainer:
      return f.Container().Strings();
    case kTerrain:
      return f.Terrain().Strings();
    case kDifficulty:
      return f.Difficulty().Strings();
    case kWIgnoreNames:
      return f.WIgnoreNames().Strings();
    case kWptNames:
      return f.WptNames().Strings();
    case kPolyName:
      return f.PolyName();
    case kRouteName:
      return f.RouteName();
    case kPointsName:
      return f.PointsName();
    case kTagHave:
      return f.TagHave();
    case kTagNotHave:
      return f.TagNotHave();
    default:
      return {};
  }
}

// The way back from NativeList: the whole criterion is replaced by the given strings, not merged
// with them. An id without a case here would drop the script's changes silently.
void SetNativeList(TGeoFilter& f, ListId id, std::vector<std::string> v) {
  switch (id) {
    case kTypeNames:
      f.TypeNames().Assign(v);
      break;
    case kContainer:
      f.Container().Assign(v);
      break;
    case kTerrain:
      f.Terrain().Assign(v);
      break;
    case kDifficulty:
      f.Difficulty().Assign(v);
      break;
    case kWIgnoreNames:
      f.WIgnoreNames().Assign(v);
      break;
    case kWptNames:
      f.WptNames().Assign(v);
      break;
    case kPolyName:
      f.PolyName() = std::move(v);
      break;
    case kRouteName:
      f.RouteName() = std::move(v);
      break;
    case kPointsName:
      f.PointsName() = std::move(v);
      break;
    case kTagHave:
      f.TagHave() = std::move(v);
      break;
    case kTagNotHave:
      f.TagNotHave() = std::move(v);
      break;
    default:
      break;
  }
}

// The script lists of one filter set. A slot stays null until a script first reads that property,
// and ListOf then creates the list.
struct FilterLists {
  std::unique_ptr<pse::TStringList> lists[kListCount];
  // True while Refresh fills a list from the filter. The OnChange handler then does nothing, so
  // that only changes made by a script are written back.
  bool syncing = false;
};

// The lists handed out, per filter set; dropped when the set ends (ForgetFilterLists, on any thread: the map
// is reached under ListsMutex()).
std::unordered_map<const TGeoFilter*, FilterLists>& Lists() {
  static std::unordered_map<const TGeoFilter*, FilterLists> lists;
  return lists;
}

std::mutex& ListsMutex() {
  static std::mutex m;
  return m;
}

// The returned pointer is used after the lock is released. That works because an unordered_map
// keeps its elements in place when others are added or it rehashes; only erasing this filter's
// entry, as ForgetFilterLists does, ends it.
FilterLists* FindLists(const TGeoFilter* f) {
  std::lock_guard<std::mutex> lock(ListsMutex());
  auto it = Lists().find(f);
  return it != Lists().end() ? &it->second : nullptr;
}

void Refresh(TGeoFilter& f, FilterLists& fl, ListId id) {
  if (!fl.lists[id])
    return;
  // Without the flag, a change notice sent during filling would write a half-filled list back into
  // the filter.
  fl.syncing = true;
  hxb::FillStrings(*fl.lists[id], NativeList(f, id));
  fl.syncing = false;
}

// Brings the lists that scripts already hold up to date after the filter was loaded natively. A
// filter with no entry, or a slot never asked for, costs nothing and creates nothing.
void RefreshAll(TGeoFilter& f) {
  if (FilterLists* fl = FindLists(&f))
    for (int id = 0; id < kListCount; ++id)
      Refresh(f, *fl, static_cast<ListId>(id));
}

// Returns the same list object for the same filter and id until the filter is forgotten, so a
// reference that a script keeps goes on working. Each read refills it first, so changes made
// through other routes show up too.
pse::TStringList& ListOf(TGeoFilter& f, ListId id) {
  FilterLists* found = FindLists(&f);
  if (!found) {
    std::lock_guard<std::mutex> lock(ListsMutex());
    found = &Lists()[&f];
  }
  FilterLists& fl = *found;
  if (!fl.lists[id]) {
    fl.lists[id] = std::make_unique<pse::TStringList>();
    // The handler keeps references to the filter and to its map entry, not copies. Both must
    // therefore exist for as long as it is set, which is why ForgetFilterLists clears it before
    // the lists go.
    fl.lists[id]->OnChange = [&f, &fl, id](pse::TObject*) {
      if (!fl.syncing)
        SetNativeList(f, id, hxb::FromStrings(*fl.lists[id]));
    };
  }
  Refresh(f, fl, id);
  return *fl.lists[id];
}

// The id is a template parameter because a property reader is a plain function that gets no extra
// data; each list property thus has its own instance.
template <ListId Id>
void List_R(NativeCall& c) {
  pse::retObject(c.exec, *c.result, &ListOf(*static_cast<TGeoFilter*>(c.self), Id));
}

// ---- methods

TGeoFilter& Self(NativeCall& c) {
  return *static_cast<TGeoFilter*>(c.self);
}

void FilterLoadDefault(NativeCall& c) {
  Self(c).LoadDefault();
  // A list that the script fetched before the load would otherwise still show the old criteria.
  // The other loading methods end in the same way.
  RefreshAll(Self(c));
}
void FilterLoadFromFile(NativeCall& c) {
  Self(c).LoadFromFile(hxb::U8(c.args[0]));
  RefreshAll(Self(c));
}
void FilterSaveToFile(NativeCall& c) {
  Self(c).SaveToFile(hxb::U8(c.args[0]));
}
void FilterLoadFromName(NativeCall& c) {
  // An empty name means the default filter. A name that is not plain throws inside
  // ScriptPlainName, so neither the load nor the refresh is reached.
  Self(c).LoadFromName(ScriptPlainName(hxb::U8(c.args[0]), f_filterdefault));
  RefreshAll(Self(c));
}
void FilterSaveToName(NativeCall& c) {
  Self(c).SaveToName(ScriptPlainName(hxb::U8(c.args[0]), f_filterdefault));
}
// The filter dialog of the main window; without one (no window yet, a build without it) an error.
IFilterGUI& Dialog() {
  IFilterGUI* gui = FilterGUI();
  // The dereference below relies on Fail not returning.
  if (!gui)
    hxb::Fail(_("The filter dialog is not available: filter sets cannot be taken from it or put into it"));
  return *gui;
}
void FilterLoadFromGUI(NativeCall& c) {
  Dialog().LoadFromGUI(Self(c));
  RefreshAll(Self(c));
}
void FilterSaveToGUI(NativeCall& c) {
  Dialog().SaveToGUI(Self(c));
}
void FilterFilterGeo(NativeCall& c) {
  c.result->i = Self(c).FilterGeo(hxb::Obj<TGeo>(c.exec, c.args[0]));
}
void FilterFilterWpt(NativeCall& c) {
  c.result->i = Self(c).FilterWpt(hxb::Obj<TWpt>(c.exec, c.args[0]));
}
void FilterSelectByFilter(NativeCall& c) {
  hxb::PutU8(*c.result, Self(c).SelectByFilter());
}

// One table serves both halves: SIRegister_GeoFilter declares from it and RIRegister_GeoFilter
// binds from it, so text and native function stay together. The list is static because its backing
// array lives just as long as the list itself.
const std::initializer_list<MethodDef>& FilterMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TGeoFilter>},
      {"Procedure LoadDefault", FilterLoadDefault},
      {"Procedure LoadFromFile( value : string)", FilterLoadFromFile},
      {"Procedure SaveToFile( value : string)", FilterSaveToFile},
      {"Procedure LoadFromName( value : string)", FilterLoadFromName},
      {"Procedure SaveToName( value : string)", FilterSaveToName},
      {"Procedure LoadFromGUI", FilterLoadFromGUI},
      {"Procedure SaveToGUI", FilterSaveToGUI},
      {"Function FilterGeo( const value : TGeo) : boolean", FilterFilterGeo},
      {"Function FilterWpt( const value : TWpt) : boolean", FilterFilterWpt},
      {"Function SelectByFilter : string", FilterSelectByFilter},
  };
  return kMethods;
}

// Builds a read-write property from one name. HX_P(Archived, "integer") gives the script name
// "Archived", the reader TGeoFilter::Archived and the writer TGeoFilter::SetArchived, so both
// members must exist under those names.
#define HX_P(Name, Type)                                                                  \
  PropDef {                                                                               \
#Name, Type, iptRW, method < &TGeoFilter::Name>(), method < &TGeoFilter::Set##Name>() \
  }
// Read-only means that a script cannot put another list in its place. It can still change the
// contents, which reach the filter through the OnChange handler set in ListOf.
#define HX_L(Name, Id)                       \
  PropDef {                                  \
#Name, "TStringList", iptR, List_R < Id> \
  }

const std::initializer_list<PropDef>& Props() {
  static const std::initializer_list<PropDef> kProps = {
      // The loaded shapes: their type is not one scripts know, so they are left out of their view.
      {"poly", "TListCoordList", iptRW},
      {"route", "TListCoordList", iptRW},
      {"points", "TListCoordList", iptRW},
      {"FilterFile", "string", iptR, method<&TGeoFilter::FilterFile>()},
      {"FilterName", "string", iptR, method<&TGeoFilter::FilterName>()},
      HX_P(WaypointHandling, "integer"),
      HX_P(Archived, "integer"),
      HX_P(Own, "integer"),
      HX_P(HaveWaypoint, "integer"),
      HX_P(Disabled, "integer"),
      HX_P(IsFound, "integer"),
      HX_P(FamilyIndex, "integer"),
      HX_P(FamilyPrefix, "string"),
      HX_P(TypeKind, "integer"),
      HX_L(TypeNames, kTypeNames),
      HX_P(Created, "integer"),
      HX_P(CreatedDate, "TDateTime"),
      HX_P(Updated, "integer"),
      HX_P(UpdatedDate, "TDateTime"),
      HX_P(LastFound, "integer"),
      HX_P(LastFoundDate, "TDateTime"),
      HX_P(Found, "integer"),
      HX_P(FoundDate, "TDateTime"),
      HX_P(DCreated, "integer"),
      HX_P(DCreatedDays, "integer"),
      HX_P(DUpdated, "integer"),
      HX_P(DUpdatedDays, "integer"),
      HX_P(DLastFound, "integer"),
      HX_P(DLastFoundDays, "integer"),
      HX_P(DFound, "integer"),
      HX_P(DFoundDays, "integer"),
      HX_L(Container, kContainer),
      HX_L(Terrain, kTerrain),
      HX_L(Difficulty, kDifficulty),
      HX_P(Distance, "integer"),
      HX_P(DistanceValue, "double"),
      HX_P(EmptyCoord, "integer"),
      HX_P(InCountry, "integer"),
      HX_P(Country, "string"),
      HX_P(InCountryState, "integer"),
      HX_P(CountryState, "string"),
      HX_P(WImported, "integer"),
      HX_P(WEmptyCoord, "integer"),
      HX_L(WIgnoreNames, kWIgnoreNames),
      HX_P(WPolyCoord, "boolean"),
      HX_P(WUpdated, "integer"),
      HX_P(WUpdatedDate, "TDateTime"),
      HX_P(WDUpdated, "integer"),
      HX_P(WDUpdatedDays, "integer"),
      HX_P(HaveListing, "integer"),
      HX_P(HaveComment, "integer"),
      HX_P(HaveAttach, "integer"),
      HX_P(HaveFinal, "integer"),
      HX_P(WptKind, "integer"),
      HX_L(WptNames, kWptNames),
      HX_P(WptImported, "integer"),
      HX_P(WptEmptyCoord, "integer"),
      HX_P(InPoly, "integer"),
      HX_L(PolyName, kPolyName),
      HX_P(PolyCorrected, "boolean"),
      HX_P(InRoute, "integer"),
      HX_L(RouteName, kRouteName),
      HX_P(RouteCorrected, "boolean"),
      HX_P(RouteDistance, "double"),
      HX_P(InPoints, "integer"),
      HX_L(PointsName, kPointsName),
      HX_P(PointsCorrected, "boolean"),
      HX_P(PointsDistance, "double"),
      HX_L(TagHave, kTagHave),
      HX_L(TagNotHave, kTagNotHave),
  };
  return kProps;
}

#undef HX_P
#undef HX_L

// The compile-time half: it tells the script compiler the class, its members and the constants.
// TObject must already be known, which the imported libraries see to.
void SIRegister_GeoFilter(pse::Library& lib) {
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TGeoFilter"), FilterMethods(), Props());
  static const char* const kConstants[][2] = {
      {"fext", fext},
      {"fstate", fstate},
      {"ftype", ftype},
      {"ftypes", ftypes},
      {"ftime", ftime},
      {"fattr", fattr},
      {"fway", fway},
      {"fwayi", fwayi},
      {"fwayt", fwayt},
      {"fpoly", fpoly},
      {"froute", froute},
      {"fpoints", fpoints},
      {"ftags", ftags},
      {"fpolydir", fpolydir},
      {"froutedir", froutedir},
      {"fpointsdir", fpointsdir},
      {"f_filterdefault", f_filterdefault},
  };
  // The native constants are copied into strings, so scripts use the same text as the program.
  for (const auto& k : kConstants)
    lib.AddConstantN(k[0], "String").SetString(std::string(k[1]));
}

// The run-time half: attaches the native functions to the class. The names must match those given
// to AddClassN.
void RIRegister_GeoFilter(pse::RuntimeClassImporter& rt) {
  hxb::Bind(rt.Add<TGeoFilter>("TGeoFilter", "TObject"), FilterMethods(), Props());
}

}  // namespace

// Accepts a bare file name and nothing that could lead to another folder. "trip.v2" passes, while
// "a..b", "x/y" and "c:x" are refused. The fallback replaces an empty value before the checks, so
// it has to pass them as well.
std::string ScriptPlainName(const std::string& value, const char* fallback) {
  const std::string name = value.empty() ? std::string(fallback) : value;
  bool plain = name != "." && name != ".." && name.find("..") == std::string::npos &&
               name.find_first_of("/\\<>:\"|?*") == std::string::npos;
  // Refuses control characters. The bytes are taken as unsigned so that UTF-8 letters pass: the
  // byte 0xC3 is 195 here, but as a signed char it would be -61 and fail the test against 0x20.
  for (unsigned char ch : name)
    plain = plain && ch >= 0x20 && ch != 0x7F;
  if (!plain) {
    // The user sees the translated message first; the exception then ends the script's call with
    // an untranslated text.
    MyErrorMessage(Format(_("Invalid name: %s"), {name}));
    throw pse::NativeException("EAbort", "Invalid name: " + name);
  }
  return name;
}

// Null is ignored, and so is a filter from which no script has taken a list.
void RefreshFilterLists(void* filter) {
  if (filter)
    RefreshAll(*static_cast<TGeoFilter*>(filter));
}

// Must run while the filter is ending, before another one can be created at the same address and
// find the old lists. The entry is moved out under the lock, and the engine is told after the lock
// is released. A filter without an entry is left at once.
void ForgetFilterLists(const void* filter) {
  FilterLists gone;
  {
    std::lock_guard<std::mutex> lock(ListsMutex());
    auto it = Lists().find(static_cast<const TGeoFilter*>(filter));
    if (it == Lists().end())
      return;
    gone = std::move(it->second);
    Lists().erase(it);
  }
  for (auto& l : gone.lists)
    if (l) {
      l->OnChange = nullptr;
      // The engine hears of the end while the list still exists; the memory goes when `gone`
      // leaves its scope at the end of the function.
      pse::objectDestroyed(l.get());
    }
}

// The module is built on the first call and kept. The geo module is among its imports because
// FilterGeo and FilterWpt name TGeo and TWpt, and the classes library supplies TStringList.
const pse::Library& ScriptModuleGeoFilter() {
  static const pse::Library* lib = hxb::MakeModule(
      "GEOFILTER",
      {&pse::systemLibrary(), &pse::classesLibrary(), &ScriptModuleSQLiteWrap(), &ScriptModuleGeo()},
      SIRegister_GeoFilter, RIRegister_GeoFilter);
  return *lib;
}

}  // namespace hx
