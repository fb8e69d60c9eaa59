// Every routine, class method, property, type and constant of the script API is declared to scripts exactly
// as plugin scripts written for the API expect: same parameter kinds (a var parameter that became a value
// parameter silently loses the script's result), types, count, order, defaults and result; property types and
// access; enumeration members in their order; constant values. The walk reads the declaration texts from the
// libraries a real script compile links (the GUI modules included) and compares them, normalised (case,
// blanks, parameter names and type synonyms that the engine treats as one type do not count), with the
// declarations the API publishes, held below as data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "core/util/textutil.h"
#include "scripting/engine/library.h"
#include "scripting/engine/library_impl.h"
#include "scripting/engine/types.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/programclasses.h"
#include "tests/scripting/gui/guiscript.h"

namespace hx {
namespace {

// The published declarations, as a plugin script sees them: routines and methods (with the class when the
// method is published under one), types by name and text, constants by name and value.
struct Published {
  const char* cls;
  const char* text;
};
const Published kRoutines[] = {
#include "tests/scripting/gui/scriptapi_decls.inc"
};
struct PublishedType {
  const char* name;
  const char* text;
};
const PublishedType kTypes[] = {
#include "tests/scripting/gui/scriptapi_types.inc"
};
// Properties: class (or classes, "|"), name, index types, type, access ("r", "w", "rw"; "" unmarked).
struct PublishedProperty {
  const char *cls, *name, *index, *type, *access;
};
const PublishedProperty kProperties[] = {
#include "tests/scripting/gui/scriptapi_props.inc"
};
const PublishedType kConstants[] = {
#include "tests/scripting/gui/scriptapi_consts.inc"
};

// The host functions every script can call, by name (most published without a declaration text).
const char* const kHostFunctions[] = {
#include "tests/scripting/gui/scriptapi_hostnames.inc"
};

// Published texts the program declares otherwise on purpose, with the reason.
const std::map<std::string, std::string>& knownDifferent() {
  // A member whose declaration names a type scripts do not know is left out of its class (the declaration
  // half drops it without a message): the published text stays unreachable on purpose.
  static const std::map<std::string, std::string> m = {
      {"Function GetTableStringUnicode( const SQL : String) : Utf8String", "Utf8String unknown"},
      {"Procedure AddCustomCollate( name : String; xCompare : TCollateXCompare)", "TCollateXCompare unknown"},
      {"Procedure AddParamTextUnicode( const name : String; const Value : Utf8String)", "Utf8String unknown"},
      {"Procedure AddParamBlobPtr( const name : String; buffer : pointer; len : integer)", "Pointer unknown"},
      {"Function DBLoadHandle( SourceDB : TSQliteDB) : integer", "TSQliteDB unknown"},
      {"Function DBSaveHandle( DestinationDB : TSQliteDB) : integer", "TSQliteDB unknown"},
      {"Function DBBackupHandle( DestinationDB : TSQliteDB) : integer", "TSQliteDB unknown"},
      {"Function FieldAsBlobPtr( I : cardinal; out iNumBytes : integer) : Pointer", "Pointer unknown"},
      {"Function FieldAsStringUnicode( I : cardinal) : Utf8String", "Utf8String unknown"},
      {"Function GetDataInfo( const ValueName : string; var Value : TRegDataInfo) : Boolean",
       "TRegDataInfo unknown"},
      {"Function GetDataType( const ValueName : string) : TRegDataType", "TRegDataType unknown"},
      {"Function GetKeyInfo( var Value : TRegKeyInfo) : Boolean", "TRegKeyInfo unknown"},
      {"Constructor Create( AMetafile : TMetafile; ReferenceDevice : HDC)", "HDC unknown"},
      {"Constructor CreateWithComment( AMetafile : TMetafile; ReferenceDevice : HDC; const CreatedBy, "
       "Description : "
       "String)",
       "HDC unknown"},
      {"Procedure Notify( Value : TJclSimpleXMLElem; Operation : TOperation)", "TOperation unknown"},
      // The calendar's drag events are listed in one run with OnGetMonthInfo; they keep the drag event types
      // every control has.
      {"TMonthCalendar.OnDragDrop", "TDragDropEvent"},
      {"TMonthCalendar.OnDragOver", "TDragOverEvent"},
      {"TMonthCalendar.OnEndDrag", "TEndDragEvent"},
      {"TMonthCalendar.OnStartDrag", "TStartDragEvent"},
  };
  return m;
}

std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '$' || c == '#') {
      size_t j = i;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.' ||
              text[j] == '$' || text[j] == '#' || (j == i && text[j] == '-')))
        ++j;
      out.push_back(LowerCase(text.substr(i, j - i)));
      i = j;
    } else if (c == '\'') {
      size_t j = text.find('\'', i + 1);
      j = j == std::string::npos ? text.size() : j + 1;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      out.push_back(std::string(1, static_cast<char>(c)));
      ++i;
    }
  }
  return out;
}

// The types the libraries declare, by name (lower case); an alias names the type it stands for.
std::map<std::string, const pse::Type*>& libraryTypes() {
  static std::map<std::string, const pse::Type*> m;
  return m;
}

// A type's name with the engine's synonyms folded to the one type they name.
std::string typeName(const std::vector<std::string>& toks) {
  std::string s;
  for (const std::string& t : toks)
    s += (s.empty() ? "" : " ") + t;
  if (toks.size() == 1) {
    if (const pse::Type* t = pse::findBuiltin(pse::intern(toks[0])))
      return LowerCase(pse::typeDisplayName(t));
    const auto it = libraryTypes().find(toks[0]);
    if (it != libraryTypes().end() && it->second)
      return LowerCase(pse::typeDisplayName(it->second));
  }
  if (toks.size() == 3 && toks[0] == "array" && toks[1] == "of")
    return "array of " + typeName({toks[2]});
  return s;
}

struct Heading {
  std::string name;   // lower case, without a class prefix
  std::string canon;  // kind, name, each parameter's kind, type and default, result
};

// "function Name(const a, b: T; var c: U = 1): R" -> "function name(const T;const T;var U=1):R".
Heading normalise(const std::string& decl) {
  std::vector<std::string> t = tokens(decl);
  size_t i = 0;
  if (i < t.size() && t[i] == "class")
    ++i;
  Heading h;
  const std::string kind = i < t.size() ? t[i++] : "";
  h.name = i < t.size() ? t[i++] : "";
  if (size_t dot = h.name.rfind('.'); dot != std::string::npos)
    h.name = h.name.substr(dot + 1);
  std::string params;
  if (i < t.size() && t[i] == "(") {
    ++i;
    while (i < t.size() && t[i] != ")") {
      std::string mod;
      if (t[i] == "const" || t[i] == "var" || t[i] == "out" || t[i] == "constref")
        mod = t[i++] + " ";
      int names = 0;
      while (i < t.size() && t[i] != ":" && t[i] != ";" && t[i] != ")") {
        if (t[i] != ",")
          ++names;
        ++i;
      }
      std::vector<std::string> type, def;
      if (i < t.size() && t[i] == ":") {
        ++i;
        while (i < t.size() && t[i] != ";" && t[i] != ")" && t[i] != "=")
          type.push_back(t[i++]);
        if (i < t.size() && t[i] == "=") {
          ++i;
          while (i < t.size() && t[i] != ";" && t[i] != ")")
            def.push_back(t[i++]);
        }
      }
      std::string one = mod + (type.empty() ? "untyped" : typeName(type));
      if (!def.empty())
        one += "=" + typeName(def);
      for (int n = 0; n < names; ++n)
        params += (params.empty() ? "" : ";") + one;
      if (i < t.size() && t[i] == ";")
        ++i;
    }
    if (i < t.size())
      ++i;
  }
  std::string result;
  if (kind == "function" && i < t.size() && t[i] == ":") {
    ++i;
    std::vector<std::string> r;
    while (i < t.size() && t[i] != ";")
      r.push_back(t[i++]);
    result = ":" + typeName(r);
  }
  h.canon = kind + " " + h.name + "(" + params + ")" + result;
  return h;
}

// A type's text normalised: a procedural type as a heading, an alias as the type it names, an enumeration
// or a set as its words.
std::string typeText(const std::string& text) {
  std::vector<std::string> t = tokens(text);
  if (!t.empty() && (t[0] == "procedure" || t[0] == "function")) {
    std::string named = t[0] + " x";
    for (size_t i = 1; i < t.size(); ++i)
      named += " " + t[i];
    return normalise(named).canon;
  }
  if (t.size() == 1)
    return typeName(t);
  std::string s;
  for (const std::string& w : t)
    s += w;
  return s;
}

// The libraries of a script compile, in the host's order (the online-API routines with API version 1).
TEST(ScriptDeclarations, EveryPublishedDeclarationIsDeclaredAlikeToScripts) {
  test::guiApp();
  RegisterScriptGuiModules();
  TConfigRec cfg;
  cfg.gclivever = 1;
  ScopedConfigRec cfgScope(&cfg);

  for (const pse::Library* lib : ScriptLibraries())
    for (const auto& [id, sym] : lib->symbols().syms)
      if (sym.k == pse::Sym::TypeS)
        libraryTypes()[LowerCase(*id)] = sym.type;

  // Every heading the libraries declare, by name.
  std::map<std::string, std::vector<std::string>> declared;
  size_t count = 0;
  auto add = [&](const std::string& owner, const std::string& decl) {
    const Heading h = normalise(decl);
    declared[h.name].push_back(h.canon + "   [" + LowerCase(owner) + ": " + decl + "]");
    ++count;
  };
  for (const pse::Library* lib : ScriptLibraries()) {
    for (const pse::HostRoutine& r : lib->routines())
      add(lib->name(), r.decl);
    for (const auto& c : lib->symbols().classes)
      for (const pse::MemberInfo* m : c->methods)
        add(c->name, m->decl);
  }
  EXPECT_GT(count, 1000u);  // the walk reached the libraries

  std::string report;
  size_t differ = 0;
  std::set<std::string> excused;
  // A class and its ancestors, by name: a published method may be declared by an ancestor.
  std::map<std::string, std::set<std::string>> lineage;
  for (const pse::Library* lib : ScriptLibraries())
    for (const auto& c : lib->symbols().classes) {
      std::set<std::string>& names = lineage[LowerCase(c->name)];
      int guard = 0;
      for (const pse::ClassInfo* k = c.get(); k && guard < 100; k = k->parent, ++guard)
        names.insert(LowerCase(k->name));
    }
  auto ownerOk = [&](const std::string& have, const std::string& classes) {
    std::set<std::string> allowed;
    size_t from = 0;
    while (from <= classes.size()) {
      const size_t bar = std::min(classes.find('|', from), classes.size());
      const auto it = lineage.find(LowerCase(classes.substr(from, bar - from)));
      if (it != lineage.end())
        allowed.insert(it->second.begin(), it->second.end());
      from = bar + 1;
    }
    // A free routine stands for itself whatever class the text was published near.
    return allowed.empty() || allowed.count(have) > 0 || !lineage.count(have);
  };

  for (const auto& [cls, text] : kRoutines) {
    const Heading want = normalise(text);
    const auto it = declared.find(want.name);
    bool same = false;
    if (it != declared.end())
      for (const std::string& d : it->second) {
        if (d.compare(0, want.canon.size() + 3, want.canon + "   ") != 0)
          continue;
        const size_t from = want.canon.size() + 4;
        same = same || ownerOk(d.substr(from, d.find(':', from) - from), cls);
      }
    if (same)
      continue;
    if (knownDifferent().count(text)) {
      excused.insert(text);
      continue;
    }
    ++differ;
    report += std::string("  ") + cls + (*cls ? "." : "") + text + "\n     want " + want.canon + "\n";
    if (it == declared.end())
      report += "     (not declared)\n";
    else
      for (const std::string& d : it->second)
        report += "     have " + d + "\n";
  }

  for (const char* name : kHostFunctions) {
    const auto it = declared.find(LowerCase(name));
    bool free = false;
    if (it != declared.end())
      for (const std::string& d : it->second) {
        const size_t from = d.find("   [") + 4;
        free = free || !lineage.count(d.substr(from, d.find(':', from) - from));
      }
    if (!free) {
      ++differ;
      report += std::string("  host function ") + name + " (not declared)\n";
    }
  }

  // Types and constants, by name.
  std::map<std::string, std::pair<std::string, const pse::Sym*>> named;
  for (const pse::Library* lib : ScriptLibraries()) {
    const pse::Library::Symbols& syms = lib->symbols();
    for (size_t i = 0; i < syms.syms.size(); ++i) {
      const pse::Sym& sym = syms.syms[i].second;
      if (sym.k == pse::Sym::TypeS || sym.k == pse::Sym::Const)
        named[LowerCase(*syms.syms[i].first)] = {i < syms.typeTexts.size() ? syms.typeTexts[i] : "", &sym};
    }
  }
  for (const auto& [name, text] : kTypes) {
    const auto it = named.find(LowerCase(name));
    const std::string have = it == named.end() ? "(not declared)" : it->second.first;
    if (typeText(text) == typeText(have))
      continue;
    if (knownDifferent().count(name)) {
      excused.insert(name);
      continue;
    }
    ++differ;
    report += std::string("  type ") + name + "\n     want " + text + "\n     have " + have + "\n";
  }
  for (const auto& [name, value] : kConstants) {
    const auto it = named.find(LowerCase(name));
    std::string have = "(not declared)";
    if (it != named.end() && it->second.second->k == pse::Sym::Const) {
      const pse::Sym& c = *it->second.second;
      const bool isFloat = c.type && c.type->isFloat();
      have = isFloat ? std::to_string(static_cast<double>(c.cv.f)) : std::to_string(c.cv.i);
      if (!isFloat && have == value)
        continue;
      // Published floating-point limits are rounded decimal texts: equal to the last digit given.
      const long double want = std::strtold(value, nullptr);
      if (isFloat && std::fabs(c.cv.f - want) <= std::fabs(want) * 1e-15L)
        continue;
    }
    if (knownDifferent().count(name)) {
      excused.insert(name);
      continue;
    }
    ++differ;
    report += std::string("  constant ") + name + "\n     want " + value + "\n     have " + have + "\n";
  }

  // Properties, by name: owner, type, index types and access as declared.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> props;
  for (const pse::Library* lib : ScriptLibraries())
    for (const auto& c : lib->symbols().classes)
      for (const pse::MemberInfo* m : c->props) {
        std::string index;
        for (const pse::Type* t : m->index)
          index += (index.empty() ? "" : ",") + LowerCase(pse::typeDisplayName(t));
        const std::string access = std::string(m->reader ? "r" : "") + (m->writer ? "w" : "");
        props[LowerCase(m->name)].push_back(
            {LowerCase(c->name), LowerCase(pse::typeDisplayName(m->type)) + "[" + index + "]" + access});
      }
  for (const auto& [cls, name, index, type, access] : kProperties) {
    std::string idx;
    for (const std::string& t : tokens(index))
      if (t != ",")
        idx += (idx.empty() ? "" : ",") + typeName({t});
    const std::string want = typeName(tokens(type)) + "[" + idx + "]";
    const auto it = props.find(LowerCase(name));
    bool same = false;
    std::string have;
    if (it != props.end())
      for (const auto& [owner, shape] : it->second) {
        if (!ownerOk(owner, cls))
          continue;
        have += "\n     have " + owner + ": " + shape;
        const std::string got = shape.substr(0, shape.find(']') + 1);
        same = same || (got == want && (!*access || shape.substr(got.size()) == access));
      }
    if (same)
      continue;
    const std::string item = std::string(cls) + "." + name;
    if (knownDifferent().count(item)) {
      excused.insert(item);
      continue;
    }
    ++differ;
    report += "  property " + item + "\n     want " + want + access +
              (have.empty() ? "\n     (not declared)" : have) + "\n";
  }

  EXPECT_EQ(0u, differ) << differ << " declared otherwise:\n" << report;
  for (const auto& [text, why] : knownDifferent())
    EXPECT_TRUE(excused.count(text)) << text << " is declared alike now: take it off the list";
}

}  // namespace
}  // namespace hx
