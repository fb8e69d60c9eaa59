// JSON documents for scripts that name the unit SimpleJSON, and the record of an online cache search (unit
// "gclivedef", declarations only).

#include <string>

#include "core/util/jsonpath.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/host/bindhelp_tables.h"
#include "scripting/host/programclasses.h"

namespace hx {

namespace {

using hxb::MethodDef;
using pse::NativeCall;

TSimpleJSon& Json(NativeCall& c) {
  return *static_cast<TSimpleJSon*>(c.self);
}

// The 8-bit text holds UTF-8, the form the reader takes.
void JsonParseString(NativeCall& c) {
  c.result->i = Json(c).ParseString(pse::str8(c.args[0]));
}
void JsonAsString(NativeCall& c) {
  hxb::PutU8(*c.result, Json(c).AsString(hxb::U8(c.args[0])));
}
void JsonAsInteger(NativeCall& c) {
  c.result->i = Json(c).AsInteger(hxb::U8(c.args[0]));
}
void JsonAsDouble(NativeCall& c) {
  c.result->d = Json(c).AsDouble(hxb::U8(c.args[0]));
}
void JsonAsArraySize(NativeCall& c) {
  c.result->i = Json(c).AsArraySize(hxb::U8(c.args[0]));
}

const std::initializer_list<MethodDef>& Methods() {
  static const std::initializer_list<MethodDef> kMethods = {
      {"Constructor create", nullptr, hxb::Create<TSimpleJSon>},
      {"Procedure Free", hxb::Free<TSimpleJSon>},
      {"Function ParseString( value : AnsiString) : Boolean", JsonParseString},
      {"Function AsString( path : string) : String", JsonAsString},
      {"Function AsInteger( path : string) : int64", JsonAsInteger},
      {"Function AsDouble( path : string) : double", JsonAsDouble},
      {"Function AsArraySize( path : string) : integer", JsonAsArraySize},
  };
  return kMethods;
}

}  // namespace

const pse::Library& ScriptModuleSimpleJson() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("SIMPLEJSON");
    l->dependsOn(pse::systemLibrary());
    hxb::Declare(*l->AddClassN(l->FindClass("TObject"), "TSimpleJSon"), Methods(), {});
    hxb::Bind(l->runtime().Add<TSimpleJSon>("TSimpleJSon", "TObject"), Methods(), {});
    l->freeze();
    return l;
  }();
  return *lib;
}

const pse::Library& ScriptModuleGclivedef() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("GCLIVEDEF");
    l->dependsOn(pse::systemLibrary());
    l->AddTypeS(
        "TGCLSearch",
        "record cx : double; cy : double; cr : double; islite : boolean; cachetypes : string; "
        "cachesizes : string; available : integer; archived : integer; pmo : integer; ignorelist : "
        "boolean; notfoundby : string; hiddenby : string; nothiddenby : string; mode : integer; Country "
        ": string; State : string; foundbyuser : string; geocachename : string; hasNote : boolean; "
        "hasCorrected : boolean; end");
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace hx
