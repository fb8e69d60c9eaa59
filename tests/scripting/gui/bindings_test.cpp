// Every name the script API declares has native code behind it in the run time that a real script run
// prepares: a script that names it loads and runs instead of failing with "Cannot Import". The walk covers
// every library the script host compiles scripts with (the GUI modules included) and asks the run time the
// same question loading asks, one declared item at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/configrec.h"
#include "core/util/textutil.h"
#include "scripting/engine/bytecode.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/library_impl.h"
#include "scripting/engine/types.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/programclasses.h"
#include "tests/scripting/gui/guiscript.h"

namespace hx {
namespace {

// Declared items that have no binding on purpose, by the names the walk reports, with the reason.
const std::map<std::string, std::string>& knownUnbound() {
  static const std::map<std::string, std::string> m = {
      // Abstract: only their descendants have objects (TStringList; TMemoryStream, TFileStream,
      // TStringStream; TBitmap, TIcon, TMetafile), and an object of the class itself could do nothing.
      {"TStrings.Create constructor", "abstract"},
      {"TStream.Create constructor", "abstract"},
      {"TGraphic.Create constructor", "abstract"},
  };
  return m;
}

// The libraries of a script compile, in the host's order: every module of unit SYSTEM and of the units
// scripts may name, then the host's own routines (the online-API ones with API version 1).
class BindingWalk {
 public:
  explicit BindingWalk(pse::Exec& exec) : exec_(exec) {}

  // Loads a program that uses the one item; the load's message when it has no binding.
  void check(const std::string& lib, const std::string& item, pse::ImportInfo im) {
    if (!checked_.insert(UpperCase(item)).second)
      return;
    pse::Module m;
    m.imports.push_back(std::move(im));
    if (exec_.loadModule(std::move(m)))
      return;
    if (knownUnbound().count(item)) {
      excused_.insert(item);
      return;
    }
    missing_.push_back(lib + ": " + item + " (" + exec_.lastError().message() + ")");
  }

  void routine(const std::string& lib, const pse::HostRoutine& h) {
    static const char* const kKind[] = {"", "", "", " read", " write"};
    // The root's Free, Destroy and ClassName compile to instructions of the engine's own.
    if (h.cls == "TOBJECT" && (h.member == "FREE" || h.member == "DESTROY" || h.member == "CLASSNAME"))
      return;
    check(lib, h.name + kKind[h.kind], importOf(h));
  }

  void constructor(const std::string& lib, const pse::ClassInfo& named, const pse::MemberInfo& m) {
    pse::ProcSig sig = *m.sig;
    sig.result = named.type;
    pse::ImportInfo im;
    im.name = *named.id + "." + *m.id;
    im.decl = m.decl;
    im.sig = sig.toSignature();
    im.kind = pse::ImportInfo::Kind::Constructor;
    im.cls = *named.id;
    im.member = *m.id;
    check(lib, named.name + "." + m.name + " constructor", std::move(im));
  }

  void cls(const std::string& lib, const pse::ClassInfo& c) {
    if (!checked_.insert(UpperCase(c.name) + " CLASS").second || exec_.findClass(c.name))
      return;
    const std::string item = c.name + " class";
    if (knownUnbound().count(item))
      excused_.insert(item);
    else
      missing_.push_back(lib + ": " + item + " (no run-time class)");
  }

  void variable(const std::string& name, const std::string& typeName) {
    const std::string item = name + " variable";
    if (exec_.SetPointerToData(
            name, [] { return nullptr; }, typeName))
      return;
    if (knownUnbound().count(item))
      excused_.insert(item);
    else
      missing_.push_back("host: " + item + " (no run-time class " + typeName + ")");
  }

  size_t checked() const { return checked_.size(); }
  const std::vector<std::string>& missing() const { return missing_; }
  const std::set<std::string>& excused() const { return excused_; }

 private:
  static pse::ImportInfo importOf(const pse::HostRoutine& h) {
    pse::ImportInfo im;
    im.name = h.upperName;
    im.decl = h.decl;
    im.sig = h.sig->toSignature();
    im.kind = static_cast<pse::ImportInfo::Kind>(h.kind);
    im.cls = h.cls;
    im.member = h.member;
    im.note = h.note;
    return im;
  }

  pse::Exec& exec_;
  std::set<std::string> checked_;
  std::vector<std::string> missing_;
  std::set<std::string> excused_;
};

// The classes of all libraries as one compile sees them: a later library's declaration of a class an earlier
// one declared extends it (its members first, its ancestor when given again).
class ClassTable {
 public:
  void add(const pse::Library::Symbols& syms) {
    for (const auto& c : syms.classes)
      if (c->base)
        ext_[c->base].push_back(c.get());
  }
  const pse::ClassInfo* parentOf(const pse::ClassInfo* c) const {
    const pse::ClassInfo* canon = c->base ? c->base : c;
    auto it = ext_.find(canon);
    if (it != ext_.end())
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if ((*e)->parentSet)
          return (*e)->parent;
    return canon->parent;
  }
  // The constructors a script can call on the class: the newest method of each name, looked up as the
  // compiler does, that is a constructor.
  std::vector<const pse::MemberInfo*> constructors(const pse::ClassInfo* c) const {
    std::vector<const pse::MemberInfo*> out;
    std::set<pse::Ident> seen;
    int guard = 0;
    for (const pse::ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard) {
      const pse::ClassInfo* canon = k->base ? k->base : k;
      std::vector<const pse::ClassInfo*> parts;
      if (auto it = ext_.find(canon); it != ext_.end())
        parts.assign(it->second.rbegin(), it->second.rend());
      parts.push_back(canon);
      for (const pse::ClassInfo* part : parts)
        for (auto m = part->methods.rbegin(); m != part->methods.rend(); ++m)
          if (seen.insert((*m)->id).second && (*m)->isCtor)
            out.push_back(*m);
    }
    return out;
  }

 private:
  std::map<const pse::ClassInfo*, std::vector<const pse::ClassInfo*>> ext_;
};

TEST(ScriptBindings, EveryDeclaredNameOfTheScriptApiIsBoundForARealRun) {
  test::guiApp();
  RegisterScriptGuiModules();
  // The online-API routines are declared and bound with API version 1 only.
  for (int apiVersion : {1, 2}) {
    SCOPED_TRACE("API version " + std::to_string(apiVersion));
    TConfigRec cfg;
    cfg.gclivever = apiVersion;
    ScopedConfigRec cfgScope(&cfg);

    // The run time exactly as a script run prepares it.
    TGeoScript script;
    script.Exec = std::make_unique<pse::Exec>();
    script.Exec->data = &script;
    script.RegisterRuntime();
    BindingWalk walk(*script.Exec);

    const std::vector<const pse::Library*> libs = ScriptLibraries();
    ClassTable classes;
    for (const pse::Library* lib : libs)
      classes.add(lib->symbols());
    for (const pse::Library* lib : libs) {
      const pse::Library::Symbols& syms = lib->symbols();
      for (const pse::HostRoutine& r : lib->routines())
        walk.routine(lib->name(), r);
      for (const pse::HostRoutine& r : syms.memberRoutines)
        walk.routine(lib->name(), r);
      for (const auto& c : syms.classes) {
        if (c->base)
          continue;
        walk.cls(lib->name(), *c);
        for (const pse::MemberInfo* m : classes.constructors(c.get()))
          walk.constructor(lib->name(), *c, *m);
      }
    }

    // The host's variables of class types follow host objects: their classes must be bound.
    pse::Compiler compiler;
    compiler.onUses = ScriptOnUses;
    ASSERT_TRUE(compiler.compile("uses SimpleXML, SimpleJSON; begin end.", "t.pas"));
    ASSERT_TRUE(script.Exec->loadModule(compiler.takeCompiledModule())) << script.Exec->lastError().message();
    size_t classVariables = 0;
    for (const pse::Declaration& d : compiler.declarations())
      if (d.kind == pse::Declaration::Kind::Variable && d.type && d.type->isClass()) {
        ++classVariables;
        walk.variable(d.name, d.type->name);
      }
    EXPECT_GT(classVariables, 4u);

    EXPECT_GT(walk.checked(), 1000u);  // the walk reached the libraries
    std::string report;
    for (const std::string& m : walk.missing())
      report += "  " + m + "\n";
    EXPECT_TRUE(walk.missing().empty()) << walk.missing().size() << " declared without a binding:\n"
                                        << report;
    for (const auto& [item, why] : knownUnbound())
      EXPECT_TRUE(walk.excused().count(item)) << item << " is bound now: take it off the list";
  }
}

}  // namespace
}  // namespace hx
