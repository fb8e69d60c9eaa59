// Every routine, method and property the script API declares does its work: none is bound to one of the
// bindings that answer nothing (scripting/engine/nothing.h) unless its reason is listed below (and, where
// scripts or users would miss it, in README's list of what has no meaning here), and no binding elsewhere has
// a body that does nothing or only answers zero or an empty text. Members that the declaration rules leave
// out (a type scripts do not know) are never reached and not looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "core/util/textutil.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/library_impl.h"
#include "scripting/engine/nothing.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

// Declared names bound to answer nothing, with the reason.
const std::map<std::string, std::string>& answersNothingOnPurpose() {
  static const std::map<std::string, std::string> m = {
      {"TCANVAS.HANDLE read", "no device context here (README)"},
      {"TCANVAS.HANDLE write", "no device context here (README)"},
      {"TCANVAS.REFRESH",
       "no device context keeps a pen, brush or font to let go of: each drawing sets them"},
      {"TCANVAS.CANVASORIENTATION read", "canvases draw left to right"},
      {"TFONT.HANDLE read", "no font handle here (README)"},
      {"TFONT.HANDLE write", "no font handle here (README)"},
      {"TBITMAP.DORMANT", "no device-dependent copy of the picture to let go of"},
      {"TBITMAP.FREEIMAGE", "no device-dependent copy of the picture to let go of"},
      {"TCOMMONDIALOG.HANDLE read",
       "the desktop's dialogs have no window handle a script could use (README)"},
      {"TREGISTRY.REGISTRYCONNECT", "no other computer's registry can be reached (README)"},
      {"TSCREEN.DATAMODULECOUNT read", "the program has no data modules"},
  };
  return m;
}

// Bodies that do nothing on purpose where they are, by file and function.
const std::map<std::string, std::string>& emptyBodiesOnPurpose() {
  static const std::map<std::string, std::string> m = {};
  return m;
}

TEST(ScriptStubs, NoDeclaredNameAnswersNothingWithoutItsReason) {
  test::guiApp();
  RegisterScriptGuiModules();
  TConfigRec cfg;
  cfg.gclivever = 1;  // the online-API routines are declared with API version 1
  ScopedConfigRec cfgScope(&cfg);
  TGeoScript script;
  script.Exec = std::make_unique<pse::Exec>();
  script.Exec->data = &script;
  script.RegisterRuntime();

  std::set<std::string> found;
  size_t walked = 0;
  for (const pse::Library* lib : ScriptLibraries()) {
    for (const pse::HostRoutine& r : lib->routines()) {
      ++walked;
      if (r.fn && pse::nothing::Is(r.fn))
        found.insert(r.upperName);
    }
    for (const pse::HostRoutine& h : lib->symbols().memberRoutines) {
      const auto kind = static_cast<pse::ImportInfo::Kind>(h.kind);
      if (kind == pse::ImportInfo::Kind::Constructor)
        continue;
      ++walked;
      for (const pse::RuntimeClass* c = script.Exec->findClass(h.cls); c; c = c->parent()) {
        const pse::RuntimeClass::Member* m = c->member(h.member);
        if (!m)
          continue;
        const pse::NativeFn fn = kind == pse::ImportInfo::Kind::Writer ? m->writer : m->fn;
        if (fn && pse::nothing::Is(fn))
          found.insert(h.cls + "." + h.member +
                       (kind == pse::ImportInfo::Kind::Reader   ? " read"
                        : kind == pse::ImportInfo::Kind::Writer ? " write"
                                                                : ""));
        break;
      }
    }
  }
  EXPECT_GT(walked, 2000u);  // the walk reached the libraries
  std::string report;
  for (const std::string& item : found)
    if (!answersNothingOnPurpose().count(item))
      report += "  " + item + "\n";
  EXPECT_TRUE(report.empty()) << "bound to answer nothing (give them a body, or list why):\n" << report;
  for (const auto& [item, why] : answersNothingOnPurpose())
    EXPECT_TRUE(found.count(item)) << item << " does its work now: take it off the list";
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The class body of `cls` in a header's text; empty when there is none.
std::string classBody(const std::string& text, const std::string& cls) {
  const std::regex head("\\b(class|struct)\\s+" + cls + "\\b[^;{]*\\{");
  std::smatch m;
  if (!std::regex_search(text, m, head))
    return {};
  size_t i = static_cast<size_t>(m.position(0) + m.length(0));
  int depth = 1;
  const size_t from = i;
  for (; i < text.size() && depth > 0; ++i)
    depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
  return text.substr(from, i - from);
}

TEST(ScriptStubs, NoBindingHasABodyThatDoesNothing) {
  const fs::path root = test::SourceDir();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root / "scripting")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h") &&
        e.path().string().find("/fuzz/") == std::string::npos)
      files.push_back(e.path());
  }
  ASSERT_GT(files.size(), 50u);
  std::map<fs::path, std::string> text;
  for (const fs::path& f : files)
    text[f] = readText(f);

  // A binding written out: a native call or a host routine whose body is empty or only answers 0 or ''.
  const std::string answer =
      R"((\s*(\w+\.result->i|\*?\w+\.result|\w+\[0\]\.i)\s*=\s*0\s*;|\s*retS\(\s*\w+\s*,\s*""\s*\)\s*;|\s*(pse::)?setStr16\(\s*\*?\w+(\.result|\[0\])\s*,\s*u""\s*\)\s*;)?\s*\})";
  const std::regex native(R"(\((pse::)?NativeCall\s*&\s*\w*\s*\)\s*\{)" + answer);
  const std::regex host(
      R"(\((pse::)?Exec\s*&\s*\w*\s*,\s*(pse::)?Slot\s*\*\s*\w*\s*,\s*void\s*\*\s*\w*\s*\)\s*\{)" + answer);
  // A member bound as it stands (pse::method<&Class::Member>): its definition.
  const std::regex bound(R"((?:method|readOnly|prop|routine)<&(\w+)::(\w+)(?:\s*,\s*&(\w+)::(\w+))?)");
  const std::string trivial =
      R"(\s*(const\s*)?(noexcept\s*)?(override\s*)?\{\s*(return\s*(0|false|nullptr|\{\}|u""|"")\s*;)?\s*\})";

  std::vector<std::string> found;
  std::set<std::string> excused;
  auto note = [&](const fs::path& f, const std::string& what) {
    const std::string key = fs::relative(f, root).string() + " " + what;
    if (emptyBodiesOnPurpose().count(key))
      excused.insert(key);
    else
      found.push_back(key);
  };
  std::set<std::pair<std::string, std::string>> members;
  for (const auto& [f, t] : text) {
    if (f.filename() == "nothing.cpp" && f.parent_path().filename() == "engine")
      continue;
    // std::regex is slow on whole files: each pattern is tried only where its parameter type stands.
    for (const auto& [needle, re] :
         {std::pair<const char*, const std::regex*>{"NativeCall", &native}, {"Slot", &host}})
      for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) {
        const size_t from = t.rfind('(', at);
        if (from == std::string::npos || at - from > 40)
          continue;
        std::smatch m;
        const std::string window = t.substr(from, 300);
        if (!std::regex_search(window, m, *re, std::regex_constants::match_continuous))
          continue;
        const size_t line =
            static_cast<size_t>(std::count(t.begin(), t.begin() + static_cast<long>(from), '\n')) + 1;
        note(f, "line " + std::to_string(line) + ": " + m.str(0).substr(0, 60));
      }
    for (std::sregex_iterator it(t.begin(), t.end(), bound), end; it != end; ++it) {
      members.insert({(*it)[1], (*it)[2]});
      if ((*it)[3].matched)
        members.insert({(*it)[3], (*it)[4]});
    }
  }
  // A definition of the member: its name, its parameters, then a trivial body.
  const std::regex definition(R"(\w+\s*\([^;{}()]*\))" + trivial);
  const auto trivialAt = [&](const std::string& t, const std::string& name) {
    for (size_t at = t.find(name); at != std::string::npos; at = t.find(name, at + 1)) {
      const auto word = [&](size_t i) {
        return i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_');
      };
      const bool wordStart = (at == 0 || !word(at - 1)) && !word(at + name.size());
      const size_t nameStart = at + name.size() - name.substr(name.rfind(':') + 1).size();
      if (wordStart &&
          std::regex_search(t.substr(nameStart, 300), definition, std::regex_constants::match_continuous))
        return true;
    }
    return false;
  };
  std::map<std::pair<fs::path, std::string>, std::string> bodies;
  for (const auto& [cls, member] : members)
    for (const auto& [f, t] : text) {
      const bool header = f.extension() == ".h" && t.find("class " + cls) != std::string::npos;
      if (!header && t.find(cls + "::" + member) == std::string::npos)
        continue;
      std::string& body = bodies[{f, cls}];
      if (header && body.empty())
        body = classBody(t, cls);
      if ((!body.empty() && trivialAt(body, member)) || trivialAt(t, cls + "::" + member))
        note(f, cls + "::" + member);
    }
  std::string report;
  for (const std::string& s : found)
    report += "  " + s + "\n";
  EXPECT_TRUE(found.empty())
      << "bindings that do nothing (use scripting/engine/nothing.h with a reason, or give "
         "them a body):\n"
      << report;
  for (const auto& [key, why] : emptyBodiesOnPurpose())
    EXPECT_TRUE(excused.count(key)) << key << " is not found any more: take it off the list";
}

}  // namespace
}  // namespace hx
