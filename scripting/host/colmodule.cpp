// Column sets of the working list for scripts (unit "geocol").

#include <memory>
#include <string>
#include <vector>

#include "model/geocol.h"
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

// ---- TColRec

TColRec& Col(NativeCall& c) {
  return *static_cast<TColRec*>(c.self);
}

void ColAssign(NativeCall& c) {
  TColRec& from = hxb::Obj<TColRec>(c.exec, c.args[0]);
  if (&from != &Col(c))
    Col(c).Assign(from);
}
void ColTranslateValue(NativeCall& c) {
  std::string text, icon;
  int bgcolor = -1;
  Col(c).TranslateValue(hxb::U8(c.args[0]), hxb::U8(c.args[1]), text, bgcolor, icon, hxb::U8(c.args[2]));
  hxb::PutU8(*c.args[3].ref, icon);
  hxb::PutU8(*c.result, text);
}
// Column-set files are shared: a script name that climbs out of the script folder is no script.
void ColScriptName_W(NativeCall& c) {
  std::string name = hxb::U8(c.args[0]);
  std::string path = name;
  for (char& ch : path)
    if (ch == '\\')
      ch = '/';
  if (path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
      (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
    name.clear();
  Col(c).SetScriptName(name);
}
void ColId_R(NativeCall& c) {
  c.result->i = Col(c).id();
}
void ColId_W(NativeCall& c) {
  Col(c).setId(static_cast<TColId>(c.args[0].i));
}

const std::initializer_list<MethodDef>& ColMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TColRec>},
      {"Procedure Free", hxb::Free<TColRec>},
      {"Procedure Assign( Value : TColRec)", ColAssign},
      {"Function IdString : string", method<&TColRec::IdString>()},
      {"Function TranslateValue( const cellid, cellidpr, value : string; out icon : string) : string",
       ColTranslateValue},
  };
  return kMethods;
}

const std::initializer_list<PropDef>& ColProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"ScriptName", "string", iptRW, method<&TColRec::ScriptName>(), ColScriptName_W},
      // The compiled script: no type scripts know, left out of their view.
      {"script", "TGeoScript", iptRW},
      {"caption", "string", iptRW, method<&TColRec::caption>(), method<&TColRec::setCaption>()},
      {"id", "TColId", iptRW, ColId_R, ColId_W},
      {"category", "string", iptRW, method<&TColRec::category>(), method<&TColRec::setCategory>()},
      {"width", "integer", iptRW, method<&TColRec::width>(), method<&TColRec::setWidth>()},
      {"align", "TAlignment", iptRW, method<&TColRec::align>(), method<&TColRec::setAlign>()},
      {"numsort", "boolean", iptRW, method<&TColRec::numsort>(), method<&TColRec::setNumsort>()},
  };
  return kProps;
}

// ---- TColList: the set owns its columns; a column joins it only when the script owned it

TColList& List(NativeCall& c) {
  return *static_cast<TColList*>(c.self);
}

std::unique_ptr<TColRec> TakeColumn(NativeCall& c, const pse::Slot& s) {
  TColRec* col = pse::argObject<TColRec>(c.exec, s);
  if (!col)
    hxb::Fail("A column cannot be nil");
  if (!c.exec.disown(col))
    hxb::Fail("The column belongs to another column set or to the program");
  return std::unique_ptr<TColRec>(col);
}

void ListItems_R(NativeCall& c) {
  hxb::CheckIndex(c.args[0].i, List(c).Count());
  pse::retObject(c.exec, *c.result, List(c).Items(static_cast<int>(c.args[0].i)));
}
void ListItems_W(NativeCall& c) {
  const std::int64_t index = c.args[1].i;
  hxb::CheckIndex(index, List(c).Count());
  if (List(c).Items(static_cast<int>(index)) == pse::argObject<TColRec>(c.exec, c.args[0]))
    return;
  List(c).SetItems(static_cast<int>(index), TakeColumn(c, c.args[0]));
}
void ListAdd(NativeCall& c) {
  c.result->i = List(c).Add(TakeColumn(c, c.args[0]));
}
void ListInsert(NativeCall& c) {
  const std::int64_t index = c.args[0].i;
  hxb::CheckIndex(index, List(c).Count() + 1);
  List(c).Insert(static_cast<int>(index), TakeColumn(c, c.args[1]));
}
void ListDelete(NativeCall& c) {
  hxb::CheckIndex(c.args[0].i, List(c).Count());
  List(c).Delete(static_cast<int>(c.args[0].i));
}
void ListAssignList(NativeCall& c) {
  TColList& from = hxb::Obj<TColList>(c.exec, c.args[0]);
  if (&from != &List(c))
    List(c).AssignList(from);
}
void ListLoadByName(NativeCall& c) {
  List(c).LoadByName(ScriptPlainName(hxb::U8(c.args[0]), f_default));
}
void ListSaveToFile(NativeCall& c) {
  const std::string file = hxb::U8(c.args[0]);
  if (!List(c).SaveToFile(file))
    hxb::Fail("Cannot write the column set " + file);
}
void ListGetColList(NativeCall& c) {
  std::vector<std::string> names;
  TColList::GetColList(names);
  hxb::FillStrings(hxb::Obj<pse::TStrings>(c.exec, c.args[0]), names);
}

const std::initializer_list<MethodDef>& ListMethods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TColList>},
      {"Procedure Free", hxb::Free<TColList>},
      {"Procedure AssignList( value : TColList)", ListAssignList},
      {"Procedure LoadFromFile( value : string)", method<&TColList::LoadFromFile>()},
      {"Procedure LoadByName( value : string)", ListLoadByName},
      {"Procedure SaveToFile( value : string)", ListSaveToFile},
      {"Procedure LoadDefault", method<&TColList::LoadDefault>()},
      {"Procedure GetColList( const value : Tstrings)", ListGetColList},
      {"Procedure Delete( Index : Integer)", ListDelete},
      {"Function Add( AObject : TColRec) : Integer", ListAdd},
      {"Procedure Insert( Index : Integer; AObject : TColRec)", ListInsert},
  };
  return kMethods;
}

const std::initializer_list<PropDef>& ListProps() {
  static const std::initializer_list<PropDef> kProps = {
      {"Items", "TColRec Integer", iptRW, ListItems_R, ListItems_W},
      {"Count", "Integer", iptR, method<&TColList::Count>()},
      {"Filename", "string", iptRW, method<&TColList::Filename>(), method<&TColList::SetFilename>()},
      {"FriendlyName", "string", iptRW, method<&TColList::FriendlyName>(),
       method<&TColList::SetFriendlyName>()},
      {"SortDirMode", "boolean", iptRW, method<&TColList::SortDirMode>(),
       method<&TColList::SetSortDirMode>()},
      // The sort column and direction have types scripts do not know: left out of their view.
      {"Column", "TColumnIndex", iptRW},
      {"Direction", "TSortDirection", iptRW},
  };
  return kProps;
}

void SIRegister_geocol(pse::Library& lib) {
  static const std::pair<const char*, int> kIds[] = {
      {"ci_cat", ci_cat},         {"ci_none", ci_none},           {"ci_id", ci_id},
      {"ci_info", ci_info},       {"ci_status", ci_status},       {"ci_distance", ci_distance},
      {"ci_found", ci_found},     {"ci_name", ci_name},           {"ci_author", ci_author},
      {"ci_created", ci_created}, {"ci_coords", ci_coords},       {"ci_GUID", ci_GUID},
      {"ci_type", ci_type},       {"ci_size", ci_size},           {"ci_diff", ci_diff},
      {"ci_terr", ci_terr},       {"ci_lastfound", ci_lastfound}, {"ci_updated", ci_updated},
      {"ci_country", ci_country}, {"ci_state", ci_state},         {"ci_custom", ci_custom},
  };
  for (const auto& [name, id] : kIds)
    lib.AddConstantN(name, "LongInt").SetInt(id);
  lib.AddTypeS("TColId", "integer");
  // The text alignment of the controls library, which is not part of the engine yet.
  lib.AddTypeS("TAlignment", "(taLeftJustify, taRightJustify, taCenter)");
  hxb::Declare(*lib.AddClassN(lib.FindClass("TObject"), "TColRec"), ColMethods(), ColProps());
  pse::CompileTimeClass* list = lib.AddClassN(nullptr, "TColList");
  hxb::Declare(*list, ListMethods(), ListProps());
  list->SetDefaultPropery("Items");
  lib.AddConstantN("f_default", "String").SetString(std::string(f_default));
  lib.AddConstantN("f_hcl", "String").SetString(std::string(f_hcl));
}

void RIRegister_geocol(pse::RuntimeClassImporter& rt) {
  hxb::Bind(rt.Add<TColRec>("TColRec", "TObject"), ColMethods(), ColProps());
  hxb::Bind(rt.Add<TColList>("TColList"), ListMethods(), ListProps());
}

}  // namespace

const pse::Library& ScriptModuleGeocol() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("GEOCOL");
    l->dependsOn(pse::systemLibrary());
    l->dependsOn(pse::classesLibrary());
    SIRegister_geocol(*l);
    RIRegister_geocol(l->runtime());
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace hx
