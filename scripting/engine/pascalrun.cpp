/*
 * Takes a program from disk through preprocessing, compiling, loading and running, and turns a
 * failure at these stages into a line in err and an exit code. The compiler asks for libraries and
 * unit files through the onUses callback; the libraries are later bound to an Exec before the
 * compiled module is loaded into it. What the script prints reaches the caller's string through
 * Exec::data, which the console routines cast back.
 */
#include "scripting/engine/pascalrun.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/preprocessor.h"

namespace pse {

namespace {

// Exec::data must point to a std::string before the script runs: the cast is unchecked.
void writeLn(Exec& ex, Slot* f, void*) {
  auto* out = static_cast<std::string*>(ex.data);
  *out += utf16ToUtf8(str16(f[0]));
  out->push_back('\n');
}
void write(Exec& ex, Slot* f, void*) {
  *static_cast<std::string*>(ex.data) += utf16ToUtf8(str16(f[0]));
}

// Built on the first call and kept for the life of the process, so references to it stay valid.
const Library& consoleLibrary() {
  static Library* lib = [] {
    auto* l = new Library("CONSOLE");
    l->addRoutine("procedure WriteLn(s: string)", writeLn);
    l->addRoutine("procedure Write(s: string)", write);
    l->freeze();
    return l;
  }();
  return *lib;
}

// Opening at the end makes tellg give the size. It gives -1 on failure, which the clamp turns into
// 0 rather than a huge allocation. An empty file still counts as read.
std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  ok = static_cast<bool>(in);
  if (!ok)
    return {};
  std::string s(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  ok = static_cast<bool>(in.read(s.data(), static_cast<std::streamsize>(s.size())));
  return s;
}

}  // namespace

int RunPascalFile(const std::string& path, std::string& out, std::string& err, bool listing,
                  std::int64_t stepLimit, std::span<const Library* const> extra,
                  std::span<const UnitLibrary> units, bool checkTemps) {
  bool ok = false;
  std::string src = readFile(path, ok);
  if (!ok) {
    err += "cannot read " + path + "\n";
    return 64;
  }
  // "a/b/t.pas" gives module "t.pas" and dir "a/b/". Without a slash dir stays empty, so includes
  // and units are looked up from the working directory.
  auto slash = path.find_last_of('/');
  std::string module = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  PreProcessor pre;
  pre.mainFileName = module;
  pre.mainText = std::move(src);
  pre.addDefine("PASCAL_RUN");
  // A missing file leaves why empty and gets the pre-processor's own message; a file that exists
  // but can't be used is refused with its reason.
  pre.onNeedFile = [&](PreProcessor& p, const std::string&, std::string& name, std::string& text) {
    std::string why;
    if (PreProcessor::readIncludeFile(dir + name, text, why))
      return true;
    if (!why.empty())
      p.refuseInclude(why);
    return false;
  };
  std::string_view processed;
  if (!pre.process(processed)) {
    // The message ends in "row:col".
    const std::string& m = pre.error();
    // For a message ending in "at 12:5" the last colon splits off col "5", and the blank before it
    // marks the start of row "12". If either mark is missing, row falls back to "0".
    auto colon = m.find_last_of(':');
    auto blank = m.find_last_of(' ', colon);
    std::string row = colon == std::string::npos || blank == std::string::npos
                          ? "0"
                          : m.substr(blank + 1, colon - blank - 1);
    std::string col = colon == std::string::npos ? "0" : m.substr(colon + 1);
    std::string file = pre.errorFile().empty() ? module : pre.errorFile();
    err += "[Error] " + file + "(" + row + ":" + col + "): Preprocessor - " + m + "\n";
    return 1;
  }
  Compiler comp;
  if (checkTemps)
    comp.checkTemps = true;
  // compileUnit receives a raw pointer to the unit's pre-processor, so these are kept until the
  // function returns. Holding them by unique_ptr keeps their addresses fixed while the vector
  // grows.
  std::vector<std::unique_ptr<PreProcessor>> unitPre;
  comp.onUses = [&](Compiler& c, const std::string& unit) {
    if (unit == "SYSTEM") {
      c.useLibrary(systemLibrary());
      c.useLibrary(consoleLibrary());
      for (const Library* l : extra)
        c.useLibrary(*l);
      return true;
    }
    for (const UnitLibrary& u : units)
      if (unit == u.unit) {
        c.useLibrary(*u.library);
        return true;
      }
    // Unit files are looked up in lower case beside the main program: MYUNIT becomes "myunit.pas".
    // Only ASCII letters are changed.
    std::string lower = unit;
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch + 32);
    bool found = false;
    std::string text = readFile(dir + lower + ".pas", found);
    if (!found)
      return false;
    // A unit starts with its own empty set of defines: neither PASCAL_RUN nor what the main
    // program defines carries over. Only the include hook is shared.
    auto up = std::make_unique<PreProcessor>();
    up->mainFileName = lower + ".pas";
    up->mainText = text;
    up->onNeedFile = pre.onNeedFile;
    std::string unitOut;
    if (!up->process(unitOut)) {
      c.addMessage(CompilerMessage::Kind::Error, unit, 0, 0, "Preprocessor - " + up->error());
      return false;
    }
    unitPre.push_back(std::move(up));
    return c.compileUnit(unitOut, lower + ".pas", unitPre.back().get());
  };
  bool compiled = false;
  try {
    compiled = comp.compile(processed, module, &pre);
  } catch (const std::exception& ex) {
    err += std::string("[Error] ") + ex.what() + "\n";  // a library's declarations that do not parse
    return 1;
  }
  for (const auto& m : comp.messages())
    err += m.messageToString() + "\n";
  if (!compiled)
    return 1;
  // The listing must be made before takeCompiledModule hands the module over, and it comes ahead
  // of the program's own output in out.
  if (listing)
    out += listCode(comp.compiledCode());

  Exec exec;
  exec.data = &out;
  exec.bindLibrary(systemLibrary());
  exec.bindLibrary(consoleLibrary());
  for (const Library* l : extra)
    exec.bindLibrary(*l);
  for (const UnitLibrary& u : units)
    exec.bindLibrary(*u.library);
  // Zero or a negative limit leaves the Exec's own setting untouched.
  if (stepLimit > 0)
    exec.setStepLimit(stepLimit);
  if (!exec.loadModule(comp.takeCompiledModule())) {
    err += "[Runtime Error] " + exec.lastError().message() + "\n";
    return 2;
  }
  try {
    exec.runMain();
  } catch (const ScriptException&) {
    const auto& e = exec.lastError();
    err += "[Runtime Error] " + e.file + "(" + std::to_string(e.row) + ":" + std::to_string(e.col) +
           "): " + e.message() + "\n";
    return 2;
  }
  return 0;
}

}  // namespace pse
