#include "scripting/engine/exec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "scripting/engine/types.h"

#ifndef PSE_COMPUTED_GOTO
#if defined(__GNUC__)
#define PSE_COMPUTED_GOTO 1
#else
#define PSE_COMPUTED_GOTO 0
#endif
#endif

namespace pse {

void memberTrampoline(Exec& ex, Slot* f, void* u);

namespace {

// Sin and Cos of an Extended as compiled Pascal computes them on x86: the FPU's own instruction, which is also
// many times faster than the C library's long double routines. Beyond 2^62 the instruction gives up.
long double extSinCos(long double v, bool cosine) {
#if defined(__x86_64__) || defined(__i386__)
  if (std::fabs(v) < 0x1p62L) {
    if (cosine) asm("fcos" : "+t"(v));
    else asm("fsin" : "+t"(v));
    return v;
  }
#endif
  return cosine ? std::cos(v) : std::sin(v);
}

// A new array of n elements copied from src, its managed values shared with the source.
DynArray* arrayCopyOf(const Slot* src, std::int32_t n, std::int32_t es, const Layout& l) {
  DynArray* a = newArray(n, es, &l);
  if (!a) return nullptr;
  std::memcpy(a->data, src, sizeof(Slot) * static_cast<size_t>(n) * static_cast<size_t>(es));
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t r = 0; r < l.nruns; ++r)
      for (std::int32_t k = 0; k < l.runs[2 * r + 1]; ++k) addRef(a->data[i * es + l.runs[2 * r] + k].p);
  return a;
}

constexpr size_t kStackSlots = 1 << 20;  // 8 MB of script stack

struct VMError {
  ErrorCode code;
  std::string param;
  std::string cls;  // the script exception's class, when not the code's
  ObjRef obj;       // a raised object
};

[[noreturn]] void vmFail(ErrorCode c, std::string p = {}) { throw VMError{c, std::move(p), {}, {}}; }

// The operations of the fused Extended instructions; a division fails as DIV_E does.
inline long double extAdd(long double a, long double b) { return a + b; }
inline long double extSub(long double a, long double b) { return a - b; }
inline long double extMul(long double a, long double b) { return a * b; }
inline long double extDiv(long double a, long double b) {
  if (b == 0) vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
  return a / b;
}

// A length SetLength is given: negative is a range error (for arrays, as Pascal has it), more elements than a
// block may hold is out of memory; never a silent 0 or a length cut to 32 bits.
std::int32_t checkedLength(std::int64_t n, std::int64_t maxElements) {
  if (n < 0) vmFail(ErrorCode::ErOutOfRange);
  if (n > maxElements) vmFail(ErrorCode::erOutOfMemory);
  return static_cast<std::int32_t>(n);
}
[[noreturn]] void accessViolation(const char* what) {
  throw VMError{ErrorCode::erCustomError, std::string("Access violation: ") + what, "EAccessViolation", {}};
}

// Every live machine, so that a native object deleted behind the scripts' backs can be retired in each.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<Exec*>& registry() {
  static auto* v = new std::vector<Exec*>();
  return *v;
}

std::string upper(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

long double variantToExt(const VariantBox* v) {
  if (!v) return 0;
  switch (v->vt) {
    case VarType::Int: return static_cast<long double>(v->i);
    case VarType::Float: return v->e;
    case VarType::Bool: return v->b ? -1 : 0;
    case VarType::Str: {
      std::string s = utf16ToUtf8(view(v->s));
      char* end = nullptr;
      long double d = std::strtold(s.c_str(), &end);
      if (s.empty() || (end && *end)) vmFail(ErrorCode::ErTypeMismatch);
      return d;
    }
    case VarType::Null: vmFail(ErrorCode::erNullVariantError);
    default: return 0;
  }
}

std::int64_t variantToInt(const VariantBox* v) {
  if (!v) return 0;
  switch (v->vt) {
    case VarType::Int: return v->i;
    case VarType::Bool: return v->b ? -1 : 0;
    case VarType::Float: return static_cast<std::int64_t>(std::nearbyintl(v->e));
    case VarType::Str: {
      std::string s = utf16ToUtf8(view(v->s));
      char* end = nullptr;
      long long x = std::strtoll(s.c_str(), &end, 10);
      if (s.empty() || (end && *end)) vmFail(ErrorCode::ErTypeMismatch);
      return x;
    }
    case VarType::Null: vmFail(ErrorCode::erNullVariantError);
    default: return 0;
  }
}

std::u16string variantToStr(const VariantBox* v) {
  if (!v) return {};
  switch (v->vt) {
    case VarType::Int: return utf8ToUtf16(std::to_string(v->i));
    case VarType::Bool: return v->b ? u"True" : u"False";
    case VarType::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15Lg", v->e);
      return utf8ToUtf16(buf);
    }
    case VarType::Str: return std::u16string(view(v->s));
    case VarType::Null: vmFail(ErrorCode::erNullVariantError);
    default: return {};
  }
}

void setVariant(Slot& s, VariantBox* v) {
  void* old = s.p;
  s.p = v;
  release(old);
}


// Instructions that need objects with destructors live out of the dispatch loop: a computed goto may not
// leave their scope.
#define R(k) base[pc[k]]
[[gnu::noinline]] void opConcat(Slot* base, const std::int32_t* pc) {
  std::u16string s;
  for (std::int32_t k = 0; k < pc[3]; ++k) s += str16(base[pc[2] + k]);
  setStr16(R(1), s);
}
[[gnu::noinline]] void opConcatA(Slot* base, const std::int32_t* pc) {
  std::string s;
  for (std::int32_t k = 0; k < pc[3]; ++k) s += str8(base[pc[2] + k]);
  setStr8(R(1), s);
}
[[gnu::noinline]] void opS2A(Slot* base, const std::int32_t* pc) { setStr8(R(1), utf16ToUtf8(str16(R(2)))); }
[[gnu::noinline]] void opA2S(Slot* base, const std::int32_t* pc) { setStr16(R(1), utf8ToUtf16(str8(R(2)))); }
[[gnu::noinline]] void opVToS(Slot* base, const std::int32_t* pc) {
  setStr16(R(1), variantToStr(static_cast<VariantBox*>(R(2).p)));
}
[[gnu::noinline]] void opAppendSelf(Slot* base, const std::int32_t* pc) {
  std::u16string copy(str16(R(2)));
  appendStr16(R(1), copy);
}
[[gnu::noinline]] void opAppendSelfA(Slot* base, const std::int32_t* pc) {
  std::string copy(str8(R(2)));
  appendStr8(R(1), copy);
}
[[gnu::noinline]] void opCh2S(Slot* base, const std::int32_t* pc) {
  char16_t c = static_cast<char16_t>(R(2).u);
  setStr16(R(1), std::u16string_view(&c, 1));
}
[[gnu::noinline]] void opCh2A(Slot* base, const std::int32_t* pc) {
  char c = static_cast<char>(R(2).u);
  setStr8(R(1), std::string_view(&c, 1));
}
#undef R

}  // namespace

std::string errorToString(ErrorCode code, const std::string& param) {
  switch (code) {
    case ErrorCode::ErNoError: return "No Error";
    case ErrorCode::erCannotImport: return "Cannot Import " + param;
    case ErrorCode::erInvalidType: return "Invalid Type";
    case ErrorCode::ErInternalError: return "Internal error";
    case ErrorCode::erInvalidHeader: return "Invalid Header";
    case ErrorCode::erInvalidOpcode: return "Invalid Opcode";
    case ErrorCode::erInvalidOpcodeParameter: return "Invalid Opcode Parameter";
    case ErrorCode::erNoMainProc: return "no Main Proc";
    case ErrorCode::erOutOfGlobalVarsRange: return "Out of Global Vars range";
    case ErrorCode::erOutOfProcRange: return "Out of Proc Range";
    case ErrorCode::ErOutOfRange: return "Out Of Range";
    case ErrorCode::erOutOfStackRange: return "Out Of Stack Range";
    case ErrorCode::ErTypeMismatch: return "Type Mismatch";
    case ErrorCode::erUnexpectedEof: return "Unexpected End Of File";
    case ErrorCode::erVersionError: return "Version error";
    case ErrorCode::ErDivideByZero: return "divide by Zero";
    case ErrorCode::ErMathError: return "Math error";
    case ErrorCode::erCouldNotCallProc: return "Could not call proc";
    case ErrorCode::erOutofRecordRange: return "Out of Record Fields Range";
    case ErrorCode::erOutOfMemory: return "Out Of Memory";
    case ErrorCode::erException: return "Exception: " + param;
    case ErrorCode::erNullPointerException: return "Null Pointer Exception";
    case ErrorCode::erNullVariantError: return "Null variant error";
    case ErrorCode::erInterfaceNotSupported: return "Interface not supported";
    case ErrorCode::erCustomError: return param;
  }
  return "Unknown error";
}

// The stack is not cleared: every frame zeroes what it reads before writing.
Exec::Exec() : stack_(new Slot[kStackSlots]), self_(std::make_shared<Exec*>(this)) {
  stackTop_ = stack_.get();
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().push_back(this);
}

Exec::~Exec() {
  cleanUp();
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void Exec::registerRoutine(const std::string& name, HostFn fn, void* user) { bindings_[upper(name)] = {fn, user}; }

void Exec::bindLibrary(const Library& lib) {
  lib.freeze();
  for (const auto& r : lib.routines())
    if (r.fn) bindings_[r.upperName] = {r.fn, r.user};
  if (!lib.runtime().classes().empty()) bindClasses(lib.runtime());
}

void Exec::bindClasses(const RuntimeClassImporter& importer) {
  if (std::find(importers_.begin(), importers_.end(), &importer) == importers_.end()) importers_.push_back(&importer);
}

const RuntimeClass* Exec::findClass(const std::string& name) const {
  for (auto it = importers_.rbegin(); it != importers_.rend(); ++it)
    if (const RuntimeClass* c = (*it)->FindClass(name)) return c;
  return nullptr;
}

const RuntimeClass* Exec::classOfType(const std::type_info& t) const {
  for (auto it = importers_.rbegin(); it != importers_.rend(); ++it)
    if (const RuntimeClass* c = (*it)->classOf(t)) return c;
  return nullptr;
}

void Exec::cleanUp() {
  if (!globals_.empty()) finalizeBlock(globals_.data(), globalLayout_);
  globals_.clear();
  lastError_.exObject = ObjRef();
  excStack_.clear();
  ptrBindings_.clear();
  // The objects the script created and did not free go with it (one at a time: deleting one may retire others).
  for (;;) {
    void* obj;
    const RuntimeClass* cls;
    {
      std::lock_guard<std::mutex> lock(boxesMutex_);
      if (owned_.empty()) break;
      auto it = owned_.begin();
      obj = it->first;
      cls = it->second;
      owned_.erase(it);
    }
    retire(obj);
    cls->destroy(obj);
  }
  // Boxes still referenced from outside (none, normally) no longer reach this machine.
  std::lock_guard<std::mutex> lock(boxesMutex_);
  for (auto& [obj, box] : boxes_) {
    box->alive = false;
    box->exec = nullptr;
  }
  boxes_.clear();
  thunks_.clear();
  classRefs_.clear();
  // Event handlers held by native objects refer to the code being unloaded: they lapse.
  self_ = std::make_shared<Exec*>(this);
  for (auto* s : strConsts_) std::free(s);
  for (auto* s : ansiConsts_) std::free(s);
  strConsts_.clear();
  ansiConsts_.clear();
  excStack_.clear();
  mod_ = Module();
  procRt_.clear();
  importRt_.clear();
  layouts_.clear();
  loaded_ = false;
}

bool Exec::loadCode(const std::string& code) {
  cleanUp();
  lastError_ = RuntimeError();
  std::string why;
  if (!mod_.deserialize(code, why)) {
    lastError_.code = why == "Version error" ? ErrorCode::erVersionError : ErrorCode::erInvalidHeader;
    return false;
  }
  return prepareLoaded();
}

bool Exec::loadModule(const Module& module) { return loadModule(Module(module)); }

bool Exec::loadModule(Module&& module) {
  cleanUp();
  lastError_ = RuntimeError();
  mod_ = std::move(module);
  return prepareLoaded();
}

bool Exec::prepareLoaded() {
  // Bind the imports first: a used routine or member without a binding fails the load.
  thunks_.clear();
  thunks_.reserve(mod_.imports.size());
  for (const auto& im : mod_.imports) {
    ImportRt rt;
    if (im.kind != ImportInfo::Kind::Routine) {
      MemberThunk& t = thunks_.emplace_back();
      std::string why;
      if (!bindMember(im, t, why)) {
        lastError_.code = ErrorCode::erCannotImport;
        lastError_.param = why;
        mod_ = Module();
        thunks_.clear();
        return false;
      }
      rt.fn = memberTrampoline;
      rt.user = &t;
    } else {
      auto it = bindings_.find(im.name);
      if (it == bindings_.end() || !it->second.fn) {
        lastError_.code = ErrorCode::erCannotImport;
        lastError_.param = im.note.empty() ? im.name : im.name + " (" + im.note + ")";
        mod_ = Module();
        return false;
      }
      rt.fn = it->second.fn;
      rt.user = it->second.user;
    }
    rt.resultSlots = im.sig.resultSlots;
    std::int32_t off = rt.resultSlots;
    for (const auto& p : im.sig.params) {
      bool byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
      if (!byRef && (p.type == BaseType::String || p.type == BaseType::AnsiString || p.type == BaseType::PChar ||
                     p.type == BaseType::Variant || p.type == BaseType::DynArray || p.type == BaseType::OpenArray ||
                     p.type == BaseType::Class))
        rt.managedParams.push_back(off);
      off += byRef ? 1 : p.slots;
    }
    importRt_.push_back(std::move(rt));
  }
  constSlots_.clear();
  for (auto c : mod_.consts) constSlots_.push_back(Slot{.u = c});
  lineFlags_.assign(mod_.code.size() + 1, 0);
  for (auto m : mod_.lineMarks)
    if (m < lineFlags_.size()) lineFlags_[m] = 1;
  layouts_.clear();
  for (const auto& l : mod_.layouts) {
    Layout x;
    x.slots = l.slots;
    x.nruns = static_cast<std::int32_t>(l.runs.size() / 2);
    x.runs = l.runs.data();
    layouts_.push_back(x);
  }
  for (const auto& p : mod_.procs) {
    ProcRt r;
    r.start = static_cast<std::int32_t>(p.codeStart);
    r.frameSize = p.frameSize;
    r.resultSlots = p.sig.resultSlots;
    r.paramSlots = p.sig.paramSlots();
    r.resultManaged = p.resultManaged;
    r.resultLayout = p.resultLayout;
    r.runs = p.managedRuns;
    r.zeroEnd = p.zeroEnd > 0 && p.zeroEnd <= p.frameSize ? p.zeroEnd : p.frameSize;
    procRt_.push_back(std::move(r));
  }
  for (const auto& s : mod_.strings) {
    Str16* c = makeStr16(s);
    if (c) c->h.refs = -1;  // immortal
    strConsts_.push_back(c);
  }
  for (const auto& s : mod_.ansiStrings) {
    Str8* c = makeStr8(s);
    if (c) c->h.refs = -1;
    ansiConsts_.push_back(c);
  }
  globals_.assign(static_cast<size_t>(mod_.globalSlots) + 1, Slot{0});
  globalLayout_.slots = mod_.globalSlots;
  globalLayout_.nruns = static_cast<std::int32_t>(mod_.globalManagedRuns.size() / 2);
  globalLayout_.runs = mod_.globalManagedRuns.data();
  for (const auto& gi : mod_.globalInits) {
    Slot* s = &globals_[static_cast<size_t>(gi.slot)];
    switch (gi.kind) {
      case 0: s->u = mod_.consts[static_cast<size_t>(gi.index)]; break;
      case 1: s[0].u = mod_.consts[static_cast<size_t>(gi.index)]; s[1].u = mod_.consts[static_cast<size_t>(gi.index) + 1]; break;
      case 2: s->p = strConsts_[static_cast<size_t>(gi.index)]; break;
      case 3: s->p = ansiConsts_[static_cast<size_t>(gi.index)]; break;
    }
  }
  classRefs_.clear();
  for (const auto& n : mod_.classRefs) classRefs_.push_back(findClass(n));
  loaded_ = true;
  return true;
}

const GlobalInfo* Exec::findGlobal(const std::string& name) const {
  std::string u = upper(name);
  for (const auto& g : mod_.globals)
    if (upper(g.name) == u) return &g;
  return nullptr;
}

Slot* Exec::globalSlots(const std::string& name, const GlobalInfo** info) {
  const GlobalInfo* g = findGlobal(name);
  if (info) *info = g;
  return g ? &globals_[static_cast<size_t>(g->slot)] : nullptr;
}

bool Exec::setStringVariable(const std::string& name, const std::string& value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (g->type == BaseType::String) setStr16(s, utf8ToUtf16(value));
  else if (g->type == BaseType::AnsiString || g->type == BaseType::PChar) setStr8(s, value);
  else return false;
  return true;
}

bool Exec::setIntegerVariable(const std::string& name, std::int64_t value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::U8: s.i = static_cast<std::uint8_t>(value); break;
    case BaseType::S8: s.i = static_cast<std::int8_t>(value); break;
    case BaseType::U16: s.i = static_cast<std::uint16_t>(value); break;
    case BaseType::S16: s.i = static_cast<std::int16_t>(value); break;
    case BaseType::U32: s.i = static_cast<std::uint32_t>(value); break;
    case BaseType::S32: s.i = static_cast<std::int32_t>(value); break;
    case BaseType::S64: case BaseType::Enum: s.i = value; break;
    case BaseType::Bool: s.i = value != 0; break;
    default: return false;
  }
  return true;
}

bool Exec::setRealVariable(const std::string& name, long double value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  Slot* s = &globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::Single: s->u = 0; s->f = static_cast<float>(value); break;
    case BaseType::Double: s->d = static_cast<double>(value); break;
    case BaseType::Extended: storeExt(s, value); break;
    case BaseType::Currency: s->i = std::llroundl(value * 10000); break;
    default: return false;
  }
  return true;
}

bool Exec::setBooleanVariable(const std::string& name, bool value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g || g->type != BaseType::Bool) return setIntegerVariable(name, value ? 1 : 0);
  globals_[static_cast<size_t>(g->slot)].i = value ? 1 : 0;
  return true;
}

bool Exec::getStringVariable(const std::string& name, std::string& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  const Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (g->type == BaseType::String) value = utf16ToUtf8(str16(s));
  else if (g->type == BaseType::AnsiString || g->type == BaseType::PChar) value = std::string(str8(s));
  else return false;
  return true;
}

bool Exec::getIntegerVariable(const std::string& name, std::int64_t& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  switch (g->type) {
    case BaseType::U8: case BaseType::S8: case BaseType::U16: case BaseType::S16: case BaseType::U32:
    case BaseType::S32: case BaseType::S64: case BaseType::Bool: case BaseType::Enum: case BaseType::AnsiChar:
    case BaseType::WideChar:
      value = globals_[static_cast<size_t>(g->slot)].i;
      return true;
    default: return false;
  }
}

bool Exec::getRealVariable(const std::string& name, long double& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g) return false;
  const Slot* s = &globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::Single: value = s->f; return true;
    case BaseType::Double: value = s->d; return true;
    case BaseType::Extended: value = loadExt(s); return true;
    case BaseType::Currency: value = static_cast<long double>(s->i) / 10000; return true;
    default: return false;
  }
}

void Exec::setStepLimit(std::int64_t steps) {
  stepLimit_ = steps;
  budget_ = steps > 0 ? steps : INT64_MAX;
  lineMode_ = lineMode_ || steps > 0 || onLine != nullptr;
}

void Exec::checkBudget() {
  if (stepLimit_ > 0) stop();
  else budget_ = INT64_MAX;
}

std::int32_t Exec::findProc(const std::string& name) const {
  std::string u = upper(name);
  for (size_t i = 0; i < mod_.procs.size(); ++i)
    if (mod_.procs[i].exported && upper(mod_.procs[i].name) == u) return static_cast<std::int32_t>(i);
  return -1;
}

const Signature* Exec::procSignature(std::int32_t proc) const {
  if (proc < 0 || static_cast<size_t>(proc) >= mod_.procs.size()) return nullptr;
  return &mod_.procs[static_cast<size_t>(proc)].sig;
}

std::string Exec::routineText(std::int32_t proc) const {
  if (proc >= 0 && static_cast<size_t>(proc) < mod_.procs.size()) return mod_.procs[static_cast<size_t>(proc)].name;
  if (proc < -1 && static_cast<size_t>(-proc - 2) < mod_.imports.size()) {
    const ImportInfo& im = mod_.imports[static_cast<size_t>(-proc - 2)];
    return "External: " + im.name + " " + im.decl;
  }
  return "unknown (" + std::to_string(proc) + ")";
}

const RuntimeError& Exec::currentException() const {
  static const RuntimeError none;
  return excStack_.empty() ? none : excStack_.back();
}

void Exec::runMain() {
  if (!loaded_) throw ScriptException(ErrorCode::erNoMainProc, "");
  if (mod_.mainProc < 0) return;
  run(mod_.mainProc, stackTop_);
}

void Exec::leaveFrame(bool unwinding) {
  Frame& f = frames_.back();
  const ProcRt& pr = procRt_[static_cast<size_t>(f.proc)];
  const auto& runs = pr.runs;
  for (size_t i = 0; i + 1 < runs.size(); i += 2)
    for (std::int32_t k = 0; k < runs[i + 1]; ++k) clearRef(f.base[runs[i] + k]);
  if (unwinding && pr.resultManaged) {
    if (pr.resultLayout >= 0 && static_cast<size_t>(pr.resultLayout) < layouts_.size()) finalizeBlock(f.base, layouts_[static_cast<size_t>(pr.resultLayout)]);
    else clearRef(f.base[0]);
  }
  while (!handlers_.empty() && handlers_.back().frame >= frames_.size() - 1) handlers_.pop_back();
  frames_.pop_back();
}

// Calls a script routine from the host: args are the parameter slots (the callee takes over references).
void Exec::callScript(std::int32_t proc, std::span<Slot> args, Slot* result, std::int32_t resultSlots) {
  Slot* base = stackTop_;
  const ProcRt& pr = procRt_[static_cast<size_t>(proc)];
  if (base + pr.frameSize + resultSlots + static_cast<std::int32_t>(args.size()) >= stack_.get() + kStackSlots)
    throw ScriptException(ErrorCode::erOutOfStackRange, "");
  if (!args.empty()) std::memcpy(base + resultSlots, args.data(), args.size() * sizeof(Slot));
  run(proc, base);
  if (result) std::memcpy(result, base, static_cast<size_t>(resultSlots) * sizeof(Slot));
}

void Exec::fail(ErrorCode code, const std::string& param, std::uint32_t pos) {
  lastError_ = RuntimeError();
  lastError_.code = code;
  lastError_.param = param;
  lastError_.pos = pos;
  mod_.position(pos, lastError_.file, lastError_.row, lastError_.col);
  if (!frames_.empty()) lastError_.scriptProc = frames_.back().proc;
}

// ============================================================================================================
// The interpreter loop

void Exec::run(std::int32_t proc, Slot* base0) {
  const size_t baseFrame = frames_.size();
  const size_t baseHandlers = handlers_.size();
  const size_t baseExc = excStack_.size();
  const std::int32_t* const code = mod_.code.data();
  Slot* const stackEnd = stack_.get() + kStackSlots;
  Slot* const savedTop = stackTop_;
  const std::int32_t savedHostProc = hostProc_;
  if (runDepth_ == 0) budget_ = stepLimit_ > 0 ? stepLimit_ : INT64_MAX;
  if (!ptrBindings_.empty()) refreshPtrVars();
  ++runDepth_;
  lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_;
  struct Restore {
    Exec* e;
    Slot* top;
    std::int32_t hp;
    ~Restore() {
      --e->runDepth_;
      e->stackTop_ = top;
      e->hostProc_ = hp;
      if (e->runDepth_ == 0) e->stopRequested_ = false;
    }
  } restore{this, savedTop, savedHostProc};

  {
    const ProcRt& pr = procRt_[static_cast<size_t>(proc)];
    if (base0 + pr.frameSize >= stackEnd) {
      fail(ErrorCode::erOutOfStackRange, "", static_cast<std::uint32_t>(pr.start));
      throw ScriptException(lastError_.code, lastError_.param);
    }
    std::memset(base0, 0, sizeof(Slot) * static_cast<size_t>(pr.resultSlots));
    std::int32_t from = pr.resultSlots + pr.paramSlots;
    if (pr.frameSize > from) std::memset(base0 + from, 0, sizeof(Slot) * static_cast<size_t>(pr.frameSize - from));
    frames_.push_back({proc, base0, nullptr, pr.frameSize});
    stackTop_ = base0 + pr.frameSize;
  }
  const std::int32_t* pc = code + procRt_[static_cast<size_t>(proc)].start;
  Slot* base = base0;
  std::int32_t callTarget = 0;

#define R(k) base[pc[k]]
#define RP(k) (base + pc[k])
// Loops need no check of their own: every loop passes a statement start, where the line check counts steps.
#define JUMPTO(t) (pc = code + (t))

#if PSE_COMPUTED_GOTO
  static const void* const labels[] = {
#define OP(name, operands) &&L_##name,
#include "scripting/engine/opcodes.def"
#undef OP
  };
  // While a line hook, a step limit or a stop is pending, every instruction goes through the line check
  // first; otherwise statement starts cost nothing.
  static const void* const checked[] = {
#define OP(name, operands) &&L_CHECK,
#include "scripting/engine/opcodes.def"
#undef OP
  };
  const void* const* disp = lineMode_ ? checked : labels;
#define REDISPATCH_TABLE() \
  (lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_, disp = lineMode_ ? checked : labels)
#define CASE(name) L_##name:
#define NEXT(n)      \
  do {               \
    pc += (n);       \
    goto *disp[*pc]; \
  } while (0)
#define DISPATCH() goto *disp[*pc]
#else
#define REDISPATCH_TABLE() (lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_)
#define CASE(name) case Op::name:
#define NEXT(n)  \
  do {           \
    pc += (n);   \
    goto top;    \
  } while (0)
#define DISPATCH() goto top
#endif
#define SZ(name) (opSize_##name)

  for (;;) {
    try {
#if PSE_COMPUTED_GOTO
      REDISPATCH_TABLE();
      DISPATCH();
    L_CHECK:
#else
    top:
#endif
      if (lineMode_ && lineFlags_[static_cast<size_t>(pc - code)]) {
        if (stopRequested_) goto stopped;
        if (onLine) {
          frames_.back().retPc = pc;
          onLine(*this);
          if (stopRequested_) goto stopped;
        }
        if (--budget_ < 0) {
          checkBudget();
          if (stopRequested_) goto stopped;
        }
        REDISPATCH_TABLE();
      }
#if PSE_COMPUTED_GOTO
      goto *labels[*pc];
#else
      switch (static_cast<Op>(*pc)) {
#endif
      CASE(NOP) NEXT(1);
      CASE(LINE) NEXT(1);
      CASE(HALT) goto stopped;
      CASE(MOV) { R(1) = R(2); NEXT(3); }
      CASE(MOV2) { Slot a = R(2), b = base[pc[2] + 1]; R(1) = a; base[pc[1] + 1] = b; NEXT(3); }
      CASE(MOVREF) { assignRef(R(1), R(2).p); NEXT(3); }
      // The new value brings a reference of its own: the old one is released even when it is the same object.
      CASE(MOVT) { void* old = R(1).p; R(1).p = R(2).p; release(old); NEXT(3); }
      CASE(MOVI) { addRef(R(2).p); R(1).p = R(2).p; NEXT(3); }
      CASE(CLR) { clearRef(R(1)); NEXT(2); }
      CASE(LOADI) { R(1).i = pc[2]; NEXT(3); }
      CASE(LOADK) { R(1) = constSlots_[static_cast<size_t>(pc[2])]; NEXT(3); }
      CASE(LOADK2) { R(1) = constSlots_[static_cast<size_t>(pc[2])]; base[pc[1] + 1] = constSlots_[static_cast<size_t>(pc[2]) + 1]; NEXT(3); }
      CASE(LOADKS) { void* old = R(1).p; R(1).p = strConsts_[static_cast<size_t>(pc[2])]; release(old); NEXT(3); }
      CASE(LOADKA) { void* old = R(1).p; R(1).p = ansiConsts_[static_cast<size_t>(pc[2])]; release(old); NEXT(3); }
      CASE(LOADG) { R(1) = globals_[static_cast<size_t>(pc[2])]; NEXT(3); }
      CASE(LOADG2) { R(1) = globals_[static_cast<size_t>(pc[2])]; base[pc[1] + 1] = globals_[static_cast<size_t>(pc[2]) + 1]; NEXT(3); }
      CASE(LOADGREF) { assignRef(R(1), globals_[static_cast<size_t>(pc[2])].p); NEXT(3); }
      CASE(STOREG) { globals_[static_cast<size_t>(pc[1])] = R(2); NEXT(3); }
      CASE(STOREG2) { globals_[static_cast<size_t>(pc[1])] = R(2); globals_[static_cast<size_t>(pc[1]) + 1] = base[pc[2] + 1]; NEXT(3); }
      CASE(STOREGREF) { assignRef(globals_[static_cast<size_t>(pc[1])], R(2).p); NEXT(3); }
      CASE(ADDRG) { R(1).ref = &globals_[static_cast<size_t>(pc[2])]; NEXT(3); }
      CASE(ADDRR) { R(1).ref = RP(2); NEXT(3); }
      CASE(LDP) { R(1) = R(2).ref[pc[3]]; NEXT(4); }
      CASE(LDP2) { Slot* s = R(2).ref + pc[3]; Slot a = s[0], b = s[1]; R(1) = a; base[pc[1] + 1] = b; NEXT(4); }
      CASE(LDPREF) { assignRef(R(1), R(2).ref[pc[3]].p); NEXT(4); }
      CASE(STP) { R(1).ref[pc[2]] = R(3); NEXT(4); }
      CASE(STP2) { Slot* d = R(1).ref + pc[2]; d[0] = R(3); d[1] = base[pc[3] + 1]; NEXT(4); }
      CASE(STPREF) { assignRef(R(1).ref[pc[2]], R(3).p); NEXT(4); }
      CASE(ADDP) { R(1).ref = R(2).ref + pc[3]; NEXT(4); }
      CASE(COPYB) { copyBlock(R(1).ref, R(2).ref, layouts_[static_cast<size_t>(pc[3])]); NEXT(4); }
      CASE(COPYBI) {
        const Layout& l = layouts_[static_cast<size_t>(pc[3])];
        Slot* d = R(1).ref;
        const Slot* s = R(2).ref;
        std::memmove(d, s, sizeof(Slot) * static_cast<size_t>(l.slots));
        for (std::int32_t r = 0; r < l.nruns; ++r)
          for (std::int32_t k = 0; k < l.runs[2 * r + 1]; ++k) addRef(d[l.runs[2 * r] + k].p);
        NEXT(4);
      }
      CASE(FINB) { finalizeBlock(R(1).ref, layouts_[static_cast<size_t>(pc[2])]); NEXT(3); }
      CASE(FINR) { finalizeBlock(RP(1), layouts_[static_cast<size_t>(pc[2])]); NEXT(3); }
      // ---- integers
      CASE(ADD_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u + R(3).u)); NEXT(4); }
      CASE(SUB_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u - R(3).u)); NEXT(4); }
      CASE(MUL_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u * R(3).u)); NEXT(4); }
      CASE(DIV_I32) {
        std::int64_t b = R(3).i;
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(R(2).i / b)));
        NEXT(4);
      }
      CASE(MOD_I32) {
        std::int64_t b = R(3).i;
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = R(2).i % b;
        NEXT(4);
      }
      CASE(ADDI_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u + static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])))); NEXT(4); }
      CASE(NEG_I32) { R(1).i = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(R(2).u)); NEXT(3); }
      CASE(ADD_U32) { R(1).i = static_cast<std::uint32_t>(R(2).u + R(3).u); NEXT(4); }
      CASE(SUB_U32) { R(1).i = static_cast<std::uint32_t>(R(2).u - R(3).u); NEXT(4); }
      CASE(MUL_U32) { R(1).i = static_cast<std::uint32_t>(R(2).u * R(3).u); NEXT(4); }
      CASE(DIV_U32) {
        auto b = static_cast<std::uint32_t>(R(3).u);
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = static_cast<std::uint32_t>(R(2).u) / b;
        NEXT(4);
      }
      CASE(MOD_U32) {
        auto b = static_cast<std::uint32_t>(R(3).u);
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = static_cast<std::uint32_t>(R(2).u) % b;
        NEXT(4);
      }
      CASE(MULI_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u * static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])))); NEXT(4); }
      CASE(MULI_I64) { R(1).u = R(2).u * static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])); NEXT(4); }
      CASE(ANDI) { R(1).u = R(2).u & static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])); NEXT(4); }
      CASE(ORI) { R(1).u = R(2).u | static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])); NEXT(4); }
      CASE(XORI) { R(1).u = R(2).u ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])); NEXT(4); }
      CASE(DIVI_I32) { R(1).i = static_cast<std::int32_t>(R(2).i) / pc[3]; NEXT(4); }
      CASE(MODI_I32) { R(1).i = static_cast<std::int32_t>(R(2).i) % pc[3]; NEXT(4); }
      CASE(DIVI_I64) { R(1).i = R(2).i / pc[3]; NEXT(4); }
      CASE(MODI_I64) { R(1).i = R(2).i % pc[3]; NEXT(4); }
      CASE(ADD_I64) { R(1).u = R(2).u + R(3).u; NEXT(4); }
      CASE(SUB_I64) { R(1).u = R(2).u - R(3).u; NEXT(4); }
      CASE(MUL_I64) { R(1).u = R(2).u * R(3).u; NEXT(4); }
      CASE(DIV_I64) {
        std::int64_t a = R(2).i, b = R(3).i;
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = (b == -1) ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)) : a / b;
        NEXT(4);
      }
      CASE(MOD_I64) {
        std::int64_t a = R(2).i, b = R(3).i;
        if (b == 0) vmFail(ErrorCode::ErDivideByZero);
        R(1).i = (b == -1) ? 0 : a % b;
        NEXT(4);
      }
      CASE(ADDI_I64) { R(1).u = R(2).u + static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[3])); NEXT(4); }
      CASE(NEG_I64) { R(1).u = 0 - R(2).u; NEXT(3); }
      CASE(AND) { R(1).u = R(2).u & R(3).u; NEXT(4); }
      CASE(OR) { R(1).u = R(2).u | R(3).u; NEXT(4); }
      CASE(XOR) { R(1).u = R(2).u ^ R(3).u; NEXT(4); }
      CASE(NOT) { R(1).u = ~R(2).u; NEXT(3); }
      CASE(NOTB) { R(1).i = R(2).i == 0; NEXT(3); }
      CASE(SHL_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u) << (R(3).u & 31)); NEXT(4); }
      CASE(SHR_I32) { R(1).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(R(2).u) >> (R(3).u & 31)); NEXT(4); }
      CASE(SHL_I64) { R(1).u = R(2).u << (R(3).u & 63); NEXT(4); }
      CASE(SHR_I64) { R(1).u = R(2).u >> (R(3).u & 63); NEXT(4); }
      // A Cardinal register holds its value zero-extended, so the result must not be sign-extended.
      CASE(SHL_U32) { R(1).i = static_cast<std::uint32_t>(static_cast<std::uint32_t>(R(2).u) << (R(3).u & 31)); NEXT(4); }
      CASE(SHR_U32) { R(1).i = static_cast<std::uint32_t>(static_cast<std::uint32_t>(R(2).u) >> (R(3).u & 31)); NEXT(4); }
      CASE(TRUNC_S8) { R(1).i = static_cast<std::int8_t>(R(2).u); NEXT(3); }
      CASE(TRUNC_U8) { R(1).i = static_cast<std::uint8_t>(R(2).u); NEXT(3); }
      CASE(TRUNC_S16) { R(1).i = static_cast<std::int16_t>(R(2).u); NEXT(3); }
      CASE(TRUNC_U16) { R(1).i = static_cast<std::uint16_t>(R(2).u); NEXT(3); }
      CASE(TRUNC_S32) { R(1).i = static_cast<std::int32_t>(R(2).u); NEXT(3); }
      CASE(TRUNC_U32) { R(1).i = static_cast<std::uint32_t>(R(2).u); NEXT(3); }
      CASE(TOBOOL) { R(1).i = R(2).i != 0; NEXT(3); }
      CASE(EQ_I) { R(1).i = R(2).i == R(3).i; NEXT(4); }
      CASE(NE_I) { R(1).i = R(2).i != R(3).i; NEXT(4); }
      CASE(LT_I) { R(1).i = R(2).i < R(3).i; NEXT(4); }
      CASE(LE_I) { R(1).i = R(2).i <= R(3).i; NEXT(4); }
      CASE(GT_I) { R(1).i = R(2).i > R(3).i; NEXT(4); }
      CASE(GE_I) { R(1).i = R(2).i >= R(3).i; NEXT(4); }
#define CJ(name, cond)                  \
  CASE(name) {                          \
    if (cond) { JUMPTO(pc[3]); DISPATCH(); } \
    NEXT(4);                            \
  }
      CJ(JEQ_I, R(1).i == R(2).i)
      CJ(JNE_I, R(1).i != R(2).i)
      CJ(JLT_I, R(1).i < R(2).i)
      CJ(JLE_I, R(1).i <= R(2).i)
      CJ(JGT_I, R(1).i > R(2).i)
      CJ(JGE_I, R(1).i >= R(2).i)
      CJ(JEQ_II, R(1).i == pc[2])
      CJ(JNE_II, R(1).i != pc[2])
      CJ(JLT_II, R(1).i < pc[2])
      CJ(JLE_II, R(1).i <= pc[2])
      CJ(JGT_II, R(1).i > pc[2])
      CJ(JGE_II, R(1).i >= pc[2])
#undef CJ
      CASE(FORUP) { if (R(1).i != R(2).i) { ++R(1).i; JUMPTO(pc[3]); DISPATCH(); } NEXT(4); }
      CASE(FORUPI) { if (R(1).i != pc[2]) { ++R(1).i; JUMPTO(pc[3]); DISPATCH(); } NEXT(4); }
      CASE(FORDN) { if (R(1).i != R(2).i) { --R(1).i; JUMPTO(pc[3]); DISPATCH(); } NEXT(4); }
      CASE(FORDNI) { if (R(1).i != pc[2]) { --R(1).i; JUMPTO(pc[3]); DISPATCH(); } NEXT(4); }
      CASE(JMP) { JUMPTO(pc[1]); DISPATCH(); }
      CASE(JMPBACK) { JUMPTO(pc[1]); DISPATCH(); }
      CASE(JT) { if (R(1).i) { JUMPTO(pc[2]); DISPATCH(); } NEXT(3); }
      CASE(JF) { if (!R(1).i) { JUMPTO(pc[2]); DISPATCH(); } NEXT(3); }
      // ---- Double
      CASE(ADD_F) { R(1).d = R(2).d + R(3).d; NEXT(4); }
      CASE(SUB_F) { R(1).d = R(2).d - R(3).d; NEXT(4); }
      CASE(MUL_F) { R(1).d = R(2).d * R(3).d; NEXT(4); }
      CASE(DIV_F) {
        double b = R(3).d;
        if (b == 0) vmFail(R(2).d == 0 || std::isnan(R(2).d) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = R(2).d / b;
        NEXT(4);
      }
      CASE(NEG_F) { R(1).d = -R(2).d; NEXT(3); }
      CASE(ADDK_F) { R(1).d = R(2).d + constSlots_[static_cast<size_t>(pc[3])].d; NEXT(4); }
      CASE(SUBK_F) { R(1).d = R(2).d - constSlots_[static_cast<size_t>(pc[3])].d; NEXT(4); }
      CASE(MULK_F) { R(1).d = R(2).d * constSlots_[static_cast<size_t>(pc[3])].d; NEXT(4); }
      CASE(MULADDK_F) {
        double m = R(2).d * constSlots_[static_cast<size_t>(pc[3])].d;
        R(1).d = m + constSlots_[static_cast<size_t>(pc[4])].d;
        NEXT(5);
      }
      CASE(ADDMULK_F) {
        double m = R(3).d * constSlots_[static_cast<size_t>(pc[4])].d;
        R(1).d = R(2).d + m;
        NEXT(5);
      }
      CASE(DIVK_F) {
        double b = constSlots_[static_cast<size_t>(pc[3])].d;
        if (b == 0) vmFail(R(2).d == 0 || std::isnan(R(2).d) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = R(2).d / b;
        NEXT(4);
      }
      CASE(EQ_F) { R(1).i = R(2).d == R(3).d; NEXT(4); }
      CASE(NE_F) { R(1).i = R(2).d != R(3).d; NEXT(4); }
      CASE(LT_F) { R(1).i = R(2).d < R(3).d; NEXT(4); }
      CASE(LE_F) { R(1).i = R(2).d <= R(3).d; NEXT(4); }
      CASE(GT_F) { R(1).i = R(2).d > R(3).d; NEXT(4); }
      CASE(GE_F) { R(1).i = R(2).d >= R(3).d; NEXT(4); }
      CASE(ABS_F) { R(1).d = std::fabs(R(2).d); NEXT(3); }
      CASE(SQRT_F) {
        double v = R(2).d;
        if (v < 0) vmFail(ErrorCode::ErMathError);
        R(1).d = std::sqrt(v);
        NEXT(3);
      }
      CASE(SIN_F) { R(1).d = std::sin(R(2).d); NEXT(3); }
      CASE(COS_F) { R(1).d = std::cos(R(2).d); NEXT(3); }
      CASE(SQRT_E) {
        long double v = loadExt(RP(2));
        if (v < 0) vmFail(ErrorCode::ErMathError);
        storeExt(RP(1), std::sqrt(v));
        NEXT(3);
      }
      CASE(SIN_E) { storeExt(RP(1), extSinCos(loadExt(RP(2)), false)); NEXT(3); }
      CASE(COS_E) { storeExt(RP(1), extSinCos(loadExt(RP(2)), true)); NEXT(3); }
      // ---- Extended
      CASE(ADD_E) { storeExt(RP(1), loadExt(RP(2)) + loadExt(RP(3))); NEXT(4); }
      CASE(SUB_E) { storeExt(RP(1), loadExt(RP(2)) - loadExt(RP(3))); NEXT(4); }
      CASE(MUL_E) { storeExt(RP(1), loadExt(RP(2)) * loadExt(RP(3))); NEXT(4); }
      CASE(DIV_E) {
        long double a = loadExt(RP(2)), b = loadExt(RP(3));
        if (b == 0) vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        storeExt(RP(1), a / b);
        NEXT(4);
      }
      CASE(NEG_E) { storeExt(RP(1), -loadExt(RP(2))); NEXT(3); }
      CASE(EQ_E) { R(1).i = loadExt(RP(2)) == loadExt(RP(3)); NEXT(4); }
      CASE(NE_E) { R(1).i = loadExt(RP(2)) != loadExt(RP(3)); NEXT(4); }
      CASE(LT_E) { R(1).i = loadExt(RP(2)) < loadExt(RP(3)); NEXT(4); }
      CASE(LE_E) { R(1).i = loadExt(RP(2)) <= loadExt(RP(3)); NEXT(4); }
      CASE(GT_E) { R(1).i = loadExt(RP(2)) > loadExt(RP(3)); NEXT(4); }
      CASE(GE_E) { R(1).i = loadExt(RP(2)) >= loadExt(RP(3)); NEXT(4); }
      CASE(ABS_E) { storeExt(RP(1), std::fabs(loadExt(RP(2)))); NEXT(3); }
// Operand and result forms of the fused Extended arithmetic (letters as in opcodes.def).
#define XE(k) loadExt(RP(k))
#define XF(k) static_cast<long double>(R(k).d)
#define XK(k) loadExt(&constSlots_[static_cast<size_t>(pc[k])])
#define EXT_FORMS(name, f)                                                                      \
  CASE(name##_EKE) { storeExt(RP(1), f(XE(2), XK(3))); NEXT(4); }                               \
  CASE(name##_FKE) { storeExt(RP(1), f(XF(2), XK(3))); NEXT(4); }                               \
  CASE(name##_FEE) { storeExt(RP(1), f(XF(2), XE(3))); NEXT(4); }                               \
  CASE(name##_EFE) { storeExt(RP(1), f(XE(2), XF(3))); NEXT(4); }                               \
  CASE(name##_EEF) { R(1).d = static_cast<double>(f(XE(2), XE(3))); NEXT(4); }                  \
  CASE(name##_EKF) { R(1).d = static_cast<double>(f(XE(2), XK(3))); NEXT(4); }                  \
  CASE(name##_FKF) { R(1).d = static_cast<double>(f(XF(2), XK(3))); NEXT(4); }                  \
  CASE(name##_FEF) { R(1).d = static_cast<double>(f(XF(2), XE(3))); NEXT(4); }                  \
  CASE(name##_EFF) { R(1).d = static_cast<double>(f(XE(2), XF(3))); NEXT(4); }
      EXT_FORMS(ADD, extAdd)
      EXT_FORMS(SUB, extSub)
      EXT_FORMS(MUL, extMul)
      EXT_FORMS(DIV, extDiv)
#undef EXT_FORMS
#undef XK
#undef XF
#undef XE
      CASE(MULADDK_FE) {
        const Slot* k = constSlots_.data();
        storeExt(RP(1), static_cast<long double>(R(2).d) * loadExt(k + pc[3]) + loadExt(k + pc[4]));
        NEXT(5);
      }
      CASE(MULADDK_FF) {
        const Slot* k = constSlots_.data();
        long double v = static_cast<long double>(R(2).d) * loadExt(k + pc[3]) + loadExt(k + pc[4]);
        R(1).d = static_cast<double>(v);
        NEXT(5);
      }
      CASE(DIV_IF) {
        double a = static_cast<double>(R(2).i), b = static_cast<double>(R(3).i);
        if (b == 0) vmFail(a == 0 ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = a / b;
        NEXT(4);
      }
      CASE(I2F) { R(1).d = static_cast<double>(R(2).i); NEXT(3); }
      CASE(I2E) { storeExt(RP(1), static_cast<long double>(R(2).i)); NEXT(3); }
      CASE(F2E) { storeExt(RP(1), static_cast<long double>(R(2).d)); NEXT(3); }
      CASE(E2F) { R(1).d = static_cast<double>(loadExt(RP(2))); NEXT(3); }
      CASE(S2F) { R(1).d = static_cast<double>(R(2).f); NEXT(3); }
      CASE(F2S) { float f = static_cast<float>(R(2).d); R(1).u = 0; R(1).f = f; NEXT(3); }
      CASE(E2S) { float f = static_cast<float>(loadExt(RP(2))); R(1).u = 0; R(1).f = f; NEXT(3); }
      CASE(C2E) { storeExt(RP(1), static_cast<long double>(R(2).i) / 10000); NEXT(3); }
      CASE(E2C) {
        long double v = loadExt(RP(2)) * 10000;
        if (!(v > -9.2e18L && v < 9.2e18L)) vmFail(ErrorCode::ErMathError);
        R(1).i = std::llrintl(v);
        NEXT(3);
      }
      CASE(F2C) {  // a Double (Single: pc[3] = 1) scales in its own precision: 0.00005 gives 0.5, rounded to even
        double v = pc[3] ? static_cast<double>(R(2).f * 10000.0f) : R(2).d * 10000;
        if (!(v > -9.2e18 && v < 9.2e18)) vmFail(ErrorCode::ErMathError);
        R(1).i = std::llrint(v);
        NEXT(4);
      }
      // ---- strings
      CASE(CONCAT) { opConcat(base, pc); NEXT(4); }
      CASE(CONCATA) { opConcatA(base, pc); NEXT(4); }
      CASE(APPEND) {
        if (R(1).p == R(2).p && R(2).p) opAppendSelf(base, pc);
        else appendStr16(R(1), str16(R(2)));
        NEXT(3);
      }
      CASE(APPENDA) {
        if (R(1).p == R(2).p && R(2).p) opAppendSelfA(base, pc);
        else appendStr8(R(1), str8(R(2)));
        NEXT(3);
      }
      CASE(APPENDG) {
        Slot& g = globals_[static_cast<size_t>(pc[1])];
        if (g.p == R(2).p && g.p) {
          std::u16string copy(str16(R(2)));
          appendStr16(g, copy);
        } else {
          appendStr16(g, str16(R(2)));
        }
        NEXT(3);
      }
      CASE(SKIP2) NEXT(3);
      CASE(CMPS) {
        int c = str16(R(2)).compare(str16(R(3)));
        int rel = pc[4];
        R(1).i = rel == 0 ? c == 0 : rel == 1 ? c != 0 : rel == 2 ? c < 0 : rel == 3 ? c <= 0 : rel == 4 ? c > 0 : c >= 0;
        NEXT(5);
      }
      CASE(CMPA) {
        int c = str8(R(2)).compare(str8(R(3)));
        int rel = pc[4];
        R(1).i = rel == 0 ? c == 0 : rel == 1 ? c != 0 : rel == 2 ? c < 0 : rel == 3 ? c <= 0 : rel == 4 ? c > 0 : c >= 0;
        NEXT(5);
      }
      CASE(CH2S) { opCh2S(base, pc); NEXT(3); }
      CASE(CH2A) { opCh2A(base, pc); NEXT(3); }
      CASE(S2A) { opS2A(base, pc); NEXT(3); }
      CASE(A2S) { opA2S(base, pc); NEXT(3); }
      CASE(SCHR) {
        std::u16string_view s = str16(R(2));
        std::int64_t i = R(3).i;
        if (i < 1 || i > static_cast<std::int64_t>(s.size())) vmFail(ErrorCode::ErOutOfRange);
        R(1).i = s[static_cast<size_t>(i - 1)];
        NEXT(4);
      }
      CASE(ACHR) {
        std::string_view s = str8(R(2));
        std::int64_t i = R(3).i;
        if (i < 1 || i > static_cast<std::int64_t>(s.size())) vmFail(ErrorCode::ErOutOfRange);
        R(1).i = static_cast<unsigned char>(s[static_cast<size_t>(i - 1)]);
        NEXT(4);
      }
      CASE(SSETC) {
        Slot* sp = R(1).ref;
        std::int64_t i = R(2).i;
        std::int64_t len = sp->p ? static_cast<Str16*>(sp->p)->len : 0;
        if (i < 1 || i > len) vmFail(ErrorCode::ErOutOfRange);
        uniqueStr16(*sp)->data[i - 1] = static_cast<char16_t>(R(3).u);
        NEXT(4);
      }
      CASE(ASETC) {
        Slot* sp = R(1).ref;
        std::int64_t i = R(2).i;
        std::int64_t len = sp->p ? static_cast<Str8*>(sp->p)->len : 0;
        if (i < 1 || i > len) vmFail(ErrorCode::ErOutOfRange);
        uniqueStr8(*sp)->data[i - 1] = static_cast<char>(R(3).u);
        NEXT(4);
      }
      CASE(LEN_S) { R(1).i = R(2).p ? static_cast<Str16*>(R(2).p)->len : 0; NEXT(3); }
      CASE(LEN_A) { R(1).i = R(2).p ? static_cast<Str8*>(R(2).p)->len : 0; NEXT(3); }
      // A negative string length empties the string, as Pascal's SetLength does (scripts trim with it).
      CASE(SETLEN_S) {
        setLengthStr16(*R(1).ref, checkedLength(std::max<std::int64_t>(R(2).i, 0), kMaxStringLength));
        NEXT(3);
      }
      CASE(SETLEN_A) {
        setLengthStr8(*R(1).ref, checkedLength(std::max<std::int64_t>(R(2).i, 0), kMaxStringLength));
        NEXT(3);
      }
      // ---- arrays
      CASE(LEN_D) { R(1).i = arrayLength(R(2)); NEXT(3); }
      CASE(SETLEN_D) {
        const std::int32_t n = checkedLength(R(2).i, (1 << 25) / std::max<std::int64_t>(pc[3], 1));
        setLengthArray(*R(1).ref, n, pc[3], &layouts_[static_cast<size_t>(pc[4])]);
        NEXT(5);
      }
      CASE(NEWARR) {
        std::int64_t n = R(2).i;
        DynArray* a = newArray(static_cast<std::int32_t>(n), pc[3], &layouts_[static_cast<size_t>(pc[4])]);
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(5);
      }
      CASE(SA2DA) {
        DynArray* a = arrayCopyOf(R(2).ref, pc[3], pc[4], layouts_[static_cast<size_t>(pc[5])]);
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(6);
      }
      CASE(COPY_D) {
        const std::int64_t len = arrayLength(R(2));
        std::int64_t from = R(3).i, n = base[pc[3] + 1].i;
        if (from < 0) {
          n += from;
          from = 0;
        }
        n = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(len - from, 0));
        DynArray* a = n ? arrayCopyOf(static_cast<DynArray*>(R(2).p)->data + from * pc[4], static_cast<std::int32_t>(n),
                                      pc[4], layouts_[static_cast<size_t>(pc[5])])
                        : nullptr;
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(6);
      }
      CASE(DIDX) {
        auto* a = static_cast<DynArray*>(R(2).p);
        std::int64_t i = R(3).i;
        if (!a || i < 0 || i >= a->len) vmFail(ErrorCode::ErOutOfRange);
        R(1).ref = a->data + i * pc[4];
        NEXT(5);
      }
      CASE(DLOAD) {
        auto* a = static_cast<DynArray*>(R(2).p);
        std::int64_t i = R(3).i;
        if (!a || static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(a->len)) vmFail(ErrorCode::ErOutOfRange);
        R(1) = a->data[i];
        NEXT(4);
      }
      CASE(DSTORE) {
        auto* a = static_cast<DynArray*>(R(1).p);
        std::int64_t i = R(2).i;
        if (!a || static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(a->len)) vmFail(ErrorCode::ErOutOfRange);
        a->data[i] = R(3);
        NEXT(4);
      }
      CASE(SIDX) {
        const Slot* k = &constSlots_[static_cast<size_t>(pc[4])];
        std::int64_t i = R(3).i - k[0].i;
        if (static_cast<std::uint64_t>(i) >= k[1].u) vmFail(ErrorCode::ErOutOfRange);
        R(1).ref = R(2).ref + i * k[2].i;
        NEXT(5);
      }
      // ---- sets
      CASE(SET_UNI) { for (std::int32_t k = 0; k < pc[4]; ++k) base[pc[1] + k].u = base[pc[2] + k].u | base[pc[3] + k].u; NEXT(5); }
      CASE(SET_DIF) { for (std::int32_t k = 0; k < pc[4]; ++k) base[pc[1] + k].u = base[pc[2] + k].u & ~base[pc[3] + k].u; NEXT(5); }
      CASE(SET_INT) { for (std::int32_t k = 0; k < pc[4]; ++k) base[pc[1] + k].u = base[pc[2] + k].u & base[pc[3] + k].u; NEXT(5); }
      CASE(SET_EQ) {
        bool eq = true;
        for (std::int32_t k = 0; k < pc[4]; ++k) eq = eq && base[pc[2] + k].u == base[pc[3] + k].u;
        R(1).i = eq;
        NEXT(5);
      }
      CASE(SET_LE) {
        bool le = true;
        for (std::int32_t k = 0; k < pc[4]; ++k) le = le && (base[pc[2] + k].u & ~base[pc[3] + k].u) == 0;
        R(1).i = le;
        NEXT(5);
      }
      CASE(SET_IN) {
        std::int64_t v = R(2).i;
        R(1).i = v >= 0 && v < 64 * pc[4] && ((base[pc[3] + (v >> 6)].u >> (v & 63)) & 1);
        NEXT(5);
      }
      CASE(SET_INCL) {
        std::int64_t v = R(2).i;
        if (v >= 0 && v < 64 * pc[3]) base[pc[1] + (v >> 6)].u |= 1ull << (v & 63);
        NEXT(4);
      }
      CASE(SET_EXCL) {
        std::int64_t v = R(2).i;
        if (v >= 0 && v < 64 * pc[3]) base[pc[1] + (v >> 6)].u &= ~(1ull << (v & 63));
        NEXT(4);
      }
      CASE(SET_RANGE) {
        std::int64_t lo = R(2).i, hi = R(3).i;
        if (lo < 0) lo = 0;
        if (hi >= 64 * pc[4]) hi = 64 * pc[4] - 1;
        for (std::int64_t v = lo; v <= hi; ++v) base[pc[1] + (v >> 6)].u |= 1ull << (v & 63);
        NEXT(5);
      }
      CASE(SET_CLR) { for (std::int32_t k = 0; k < pc[2]; ++k) base[pc[1] + k].u = 0; NEXT(3); }
      // ---- variants
      CASE(V_FROMI) { VariantBox* v = newVariant(VarType::Int); v->i = R(2).i; setVariant(R(1), v); NEXT(3); }
      CASE(V_FROME) { VariantBox* v = newVariant(VarType::Float); v->e = loadExt(RP(2)); setVariant(R(1), v); NEXT(3); }
      CASE(V_FROMB) { VariantBox* v = newVariant(VarType::Bool); v->b = R(2).i != 0; setVariant(R(1), v); NEXT(3); }
      CASE(V_FROMS) {
        VariantBox* v = newVariant(VarType::Str);
        v->s = static_cast<Str16*>(R(2).p);
        addRef(v->s);
        setVariant(R(1), v);
        NEXT(3);
      }
      CASE(V_TOI) { R(1).i = variantToInt(static_cast<VariantBox*>(R(2).p)); NEXT(3); }
      CASE(V_TOE) { storeExt(RP(1), variantToExt(static_cast<VariantBox*>(R(2).p))); NEXT(3); }
      CASE(V_TOB) {
        auto* v = static_cast<VariantBox*>(R(2).p);
        R(1).i = v && v->vt == VarType::Str ? (str16(Slot{.p = v->s}) == u"True" || str16(Slot{.p = v->s}) == u"true")
                                            : variantToInt(v) != 0;
        NEXT(3);
      }
      CASE(V_TOS) { opVToS(base, pc); NEXT(3); }
      CASE(V_NULL) { setVariant(R(1), newVariant(VarType::Null)); NEXT(3); }
      CASE(V_OP) {
        auto* x = static_cast<VariantBox*>(R(2).p);
        auto* y = static_cast<VariantBox*>(R(3).p);
        int op = pc[4];
        bool xs = x && x->vt == VarType::Str, ys = y && y->vt == VarType::Str;
        if (op >= 100) {
          int rel = op - 100, c;
          if (xs && ys) c = view(x->s).compare(view(y->s));
          else if (xs || ys) c = variantToStr(x).compare(variantToStr(y));
          else {
            long double a = variantToExt(x), b = variantToExt(y);
            c = a < b ? -1 : a > b ? 1 : 0;
          }
          R(1).i = rel == 0 ? c == 0 : rel == 1 ? c != 0 : rel == 2 ? c < 0 : rel == 3 ? c <= 0 : rel == 4 ? c > 0 : c >= 0;
          NEXT(5);
        }
        VariantBox* r;
        if (op == 0 && (xs || ys)) {
          r = newVariant(VarType::Str);
          r->s = makeStr16(variantToStr(x) + variantToStr(y));
        } else if (op != 3 && (!x || x->vt == VarType::Int || x->vt == VarType::Bool) && (!y || y->vt == VarType::Int || y->vt == VarType::Bool)) {
          auto a = static_cast<std::uint64_t>(variantToInt(x)), b = static_cast<std::uint64_t>(variantToInt(y));
          r = newVariant(VarType::Int);
          r->i = static_cast<std::int64_t>(op == 0 ? a + b : op == 1 ? a - b : a * b);
        } else {
          long double a = variantToExt(x), b = variantToExt(y);
          if (op == 3 && b == 0) vmFail(ErrorCode::ErDivideByZero);
          r = newVariant(VarType::Float);
          r->e = op == 0 ? a + b : op == 1 ? a - b : op == 2 ? a * b : a / b;
        }
        setVariant(R(1), r);
        NEXT(5);
      }
      // ---- calls
      CASE(CALL) {
        callTarget = pc[1];
        goto call_script;
      }
      CASE(CALLV) {
        std::int64_t v = R(1).i;
        if (v > 0 && static_cast<size_t>(v - 1) < procRt_.size()) {
          callTarget = static_cast<std::int32_t>(v - 1);
          goto call_script;
        }
        if (v < 0 && static_cast<size_t>(-v - 1) < importRt_.size()) {
          const ImportRt& im = importRt_[static_cast<size_t>(-v - 1)];
          Slot* a = base + pc[2];
          if (im.resultSlots) std::memset(a, 0, sizeof(Slot) * static_cast<size_t>(im.resultSlots));
          frames_.back().retPc = pc;
          stackTop_ = base + frames_.back().frameSize;
          hostProc_ = static_cast<std::int32_t>(v - 1);
          im.fn(*this, a, im.user);
          hostProc_ = 0;
          // The caller gave the arguments references of their own; a host routine only borrows them.
          for (std::int32_t off : im.managedParams) clearRef(a[off]);
          REDISPATCH_TABLE();
          NEXT(3);
        }
        vmFail(ErrorCode::erNullPointerException);
      }
    call_script: {
        const ProcRt& pr = procRt_[static_cast<size_t>(callTarget)];
        Slot* nb = base + pc[2];
        if (nb + pr.frameSize >= stackEnd) vmFail(ErrorCode::erOutOfStackRange);
        frames_.back().retPc = pc + 3;
        // The result and the locals start empty; plain temps are written before they are read.
        if (pr.resultSlots == 1) nb[0].u = 0;
        else if (pr.resultSlots) std::memset(nb, 0, sizeof(Slot) * static_cast<size_t>(pr.resultSlots));
        std::int32_t from = pr.resultSlots + pr.paramSlots;
        if (pr.zeroEnd > from) std::memset(nb + from, 0, sizeof(Slot) * static_cast<size_t>(pr.zeroEnd - from));
        frames_.push_back({callTarget, nb, nullptr, pr.frameSize});
        base = nb;
        pc = code + pr.start;
        DISPATCH();
      }
      CASE(CALLH) {
        const ImportRt& im = importRt_[static_cast<size_t>(pc[1])];
        Slot* a = base + pc[2];
        if (im.resultSlots) std::memset(a, 0, sizeof(Slot) * static_cast<size_t>(im.resultSlots));
        frames_.back().retPc = pc;
        stackTop_ = base + frames_.back().frameSize;
        hostProc_ = -(pc[1] + 2);
        im.fn(*this, a, im.user);
        hostProc_ = 0;
        if (!ptrBindings_.empty()) refreshPtrVars();
        REDISPATCH_TABLE();
        NEXT(3);
      }
      CASE(LOADPROC) { R(1).i = pc[2]; NEXT(3); }
      CASE(RET) {
        {
          const Frame& top = frames_.back();
          if (procRt_[static_cast<size_t>(top.proc)].runs.empty() &&
              (handlers_.empty() || handlers_.back().frame < frames_.size() - 1))
            frames_.pop_back();  // nothing to release
          else
            leaveFrame(false);
        }
        if (frames_.size() == baseFrame) return;
        const Frame& f = frames_.back();
        base = f.base;
        pc = f.retPc;
        DISPATCH();
      }
      // ---- exceptions
      CASE(TRY) { handlers_.push_back({frames_.size() - 1, pc[1], pc[2], excStack_.size()}); NEXT(3); }
      CASE(ENDTRY) { if (handlers_.size() > baseHandlers) handlers_.pop_back(); NEXT(1); }
      CASE(ENDEXC) { if (excStack_.size() > baseExc) excStack_.pop_back(); NEXT(1); }
      CASE(ENDFIN) {
        if (R(1).i == 1) {
          R(1).i = 0;
          if (excStack_.size() > baseExc) {
            lastError_ = excStack_.back();
            excStack_.pop_back();
            throw ScriptException(lastError_.code, lastError_.param);
          }
        }
        NEXT(2);
      }
      CASE(RERAISE) {
        if (excStack_.size() <= baseExc) vmFail(ErrorCode::erCustomError, "No exception to raise again");
        lastError_ = excStack_.back();
        excStack_.pop_back();
        throw ScriptException(lastError_.code, lastError_.param);
      }
      // ---- objects
      CASE(FREEOBJ) { freeObject(R(1), pc[2] != 0); NEXT(3); }
      CASE(CLASSNAME) { opClassName(R(1), R(2)); NEXT(3); }
      CASE(ISCLASS) {
        auto* box = static_cast<ObjBox*>(R(2).p);
        const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[3])];
        R(1).i = box && box->alive && target && box->cls->inheritsFrom(target);
        NEXT(4);
      }
      CASE(ASCLASS) {
        auto* box = static_cast<ObjBox*>(R(2).p);
        if (box) {
          if (!box->alive) accessViolation("the object was freed");
          const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[3])];
          if (!target || !box->cls->inheritsFrom(target)) vmFail(ErrorCode::erCustomError, "Invalid class typecast");
        }
        assignRef(R(1), box);
        NEXT(4);
      }
      CASE(EXCIS) {
        const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[2])];
        const RuntimeClass* cls = excStack_.size() > baseExc ? classForError(excStack_.back()) : nullptr;
        R(1).i = cls && target && cls->inheritsFrom(target);
        NEXT(3);
      }
      CASE(EXCOBJ) {
        if (excStack_.size() <= baseExc) vmFail(ErrorCode::erCustomError, "No exception is being handled");
        assignRef(R(1), exceptionObject(excStack_.back()));
        NEXT(2);
      }
      CASE(RAISEOBJ) { raiseObject(R(1)); }
#if !PSE_COMPUTED_GOTO
      default: vmFail(ErrorCode::erInvalidOpcode);
      }
#endif
    } catch (const VMError& e) {
      fail(e.code, e.param, static_cast<std::uint32_t>(pc - code));
      lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
      lastError_.exClass = e.cls;
      lastError_.exObject = e.obj;
    } catch (const NativeException& e) {
      nestedFailed_ = false;
      fail(ErrorCode::erException, e.what(), static_cast<std::uint32_t>(pc - code));
      lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
      lastError_.exClass = e.className();
    } catch (const ScriptException& e) {
      // A re-raise, or an error that a nested run already reported: keep what lastError_ says.
      bool keep = nestedFailed_ || (static_cast<Op>(*pc) == Op::ENDFIN || static_cast<Op>(*pc) == Op::RERAISE);
      nestedFailed_ = false;
      if (!keep) {
        fail(e.code(), e.param(), static_cast<std::uint32_t>(pc - code));
        lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
      }
    } catch (const std::bad_alloc&) {
      nestedFailed_ = false;
      fail(ErrorCode::erOutOfMemory, "", static_cast<std::uint32_t>(pc - code));
      lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
    } catch (const std::exception& e) {
      nestedFailed_ = false;
      fail(ErrorCode::erException, e.what(), static_cast<std::uint32_t>(pc - code));
      lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
      lastError_.exClass = nativeErrorClass(e);
    }
    hostProc_ = 0;
    // Find a handler of this run; unwind the frames above it.
    if (handlers_.size() > baseHandlers) {
      Handler h = handlers_.back();
      handlers_.pop_back();
      while (frames_.size() - 1 > h.frame) leaveFrame(true);
      const Frame& f = frames_.back();
      base = f.base;
      stackTop_ = base + f.frameSize;
      pc = code + h.target;
      if (h.act >= 0) base[h.act].i = 1;
      if (excStack_.size() > h.excDepth) excStack_.resize(h.excDepth);
      excStack_.push_back(lastError_);
      continue;
    }
    while (frames_.size() > baseFrame) leaveFrame(true);
    excStack_.resize(baseExc);
    nestedFailed_ = runDepth_ > 1;
    throw ScriptException(lastError_.code, lastError_.param);
  }
stopped:
  while (frames_.size() > baseFrame) leaveFrame(true);
  handlers_.resize(baseHandlers);
  excStack_.resize(baseExc);
#undef R
#undef RP
#undef CASE
#undef NEXT
#undef DISPATCH
#undef JUMPTO
#undef REDISPATCH_TABLE
}


// ============================================================================================================
// Calls from the host

namespace {
bool isIntType(BaseType t) {
  switch (t) {
    case BaseType::U8: case BaseType::S8: case BaseType::U16: case BaseType::S16: case BaseType::U32:
    case BaseType::S32: case BaseType::S64: case BaseType::Enum: case BaseType::AnsiChar: case BaseType::WideChar:
    case BaseType::Bool:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool Exec::callByName(const std::string& name, std::span<const Value> args, Value* result) {
  if (!loaded_) return false;
  std::int32_t p = findProc(name);
  if (p < 0) return false;
  return callProc(p, args, result, nullptr);
}

bool Exec::callByNameVar(const std::string& name, std::span<Value> args, Value* result) {
  if (!loaded_) return false;
  std::int32_t p = findProc(name);
  if (p < 0) return false;
  return callProc(p, args, result, args.data());
}

namespace {
// A host value into the slots of parameter ps (two slots for an Extended); false when it does not fit.
bool valueToSlots(Exec& ex, const ParamSig& ps, const Value& v, Slot* s) {
  const BaseType t = ps.type;
  if (isIntType(t) && (v.kind == Value::Kind::Int || v.kind == Value::Kind::Bool)) {
    s[0].i = t == BaseType::Bool ? (v.i != 0) : v.i;
  } else if ((t == BaseType::Double || t == BaseType::Single || t == BaseType::Extended ||
              t == BaseType::Currency) && (v.kind == Value::Kind::Real || v.kind == Value::Kind::Int)) {
    long double r = v.kind == Value::Kind::Real ? v.r : static_cast<long double>(v.i);
    if (t == BaseType::Double) s[0].d = static_cast<double>(r);
    else if (t == BaseType::Single) s[0].f = static_cast<float>(r);
    else if (t == BaseType::Currency) s[0].i = std::llroundl(r * 10000);
    else storeExt(s, r);
  } else if (t == BaseType::String && v.kind == Value::Kind::Str) {
    s[0].p = makeStr16(utf8ToUtf16(v.s));
  } else if ((t == BaseType::AnsiString || t == BaseType::PChar) && v.kind == Value::Kind::Str) {
    s[0].p = makeStr8(v.s);
  } else if (t == BaseType::Class && (v.kind == Value::Kind::Object || v.kind == Value::Kind::Empty)) {
    putObject(ex, s[0], v.obj, v.cls, Ownership::Host);
  } else if (t == BaseType::Set && ps.slots == 1 && v.kind == Value::Kind::Int) {
    s[0].i = v.i;  // a set of up to 64 elements is its bits in one slot (a shift state of an event)
  } else {
    return false;
  }
  return true;
}

bool isRefType(BaseType t) {
  return t == BaseType::String || t == BaseType::AnsiString || t == BaseType::PChar || t == BaseType::Class ||
         t == BaseType::Variant || t == BaseType::DynArray;
}

// The slots of a value of base type t as a host value; releases what the slots held.
Value slotsToValue(BaseType t, Slot* s) {
  Value out;
  if (t == BaseType::None) {
  } else if (t == BaseType::Bool) {
    out = Value::Bool(s[0].i != 0);
  } else if (isIntType(t)) {
    out = Value::Int(s[0].i);
  } else if (t == BaseType::Double) {
    out = Value::Real(s[0].d);
  } else if (t == BaseType::Single) {
    out = Value::Real(s[0].f);
  } else if (t == BaseType::Extended) {
    out = Value::Real(loadExt(s));
  } else if (t == BaseType::Currency) {
    out = Value::Real(static_cast<long double>(s[0].i) / 10000);
  } else if (t == BaseType::String) {
    out = Value::Str(utf16ToUtf8(str16(s[0])));
  } else if (t == BaseType::AnsiString || t == BaseType::PChar) {
    out = Value::Str(std::string(str8(s[0])));
  } else if (t == BaseType::Class) {
    auto* box = static_cast<ObjBox*>(s[0].p);
    out = Value::Object(box && box->alive ? box->obj : nullptr, box && box->alive ? box->cls : nullptr);
  }
  if (isRefType(t)) release(s[0].p);
  return out;
}
}  // namespace

bool Exec::callProc(std::int32_t p, std::span<const Value> args, Value* result, Value* back) {
  const Signature& sig = mod_.procs[static_cast<size_t>(p)].sig;
  if (args.size() != sig.params.size()) return false;
  std::vector<Slot> slots;
  std::vector<size_t> refs;  // slots holding references (an Extended takes two slots, so not by parameter)
  // The variables of var/out parameters, two slots each so an Extended fits; the slots point into it.
  std::vector<Slot> cells(2 * args.size(), Slot{0});
  std::vector<size_t> cellRefs;
  auto dropArgs = [&]() {
    for (size_t k : refs) release(slots[k].p);
    for (size_t k : cellRefs) release(cells[k].p);
  };
  for (size_t k = 0; k < args.size(); ++k) {
    const ParamSig& ps = sig.params[k];
    if (ps.mode == ParamMode::Var || ps.mode == ParamMode::Out) {
      Slot* cell = &cells[2 * k];
      if (!back || !valueToSlots(*this, ps, args[k], cell)) { dropArgs(); return false; }
      if (isRefType(ps.type)) cellRefs.push_back(2 * k);
      slots.push_back(Slot{.ref = cell});
      continue;
    }
    Slot s[2] = {Slot{0}, Slot{0}};
    if (!valueToSlots(*this, ps, args[k], s)) { dropArgs(); return false; }
    if (isRefType(ps.type)) refs.push_back(slots.size());
    slots.push_back(s[0]);
    if (ps.type == BaseType::Extended) slots.push_back(s[1]);
  }
  std::vector<Slot> res(static_cast<size_t>(sig.resultSlots) + 1, Slot{0});
  try {
    callScript(p, slots, res.data(), sig.resultSlots);
  } catch (...) {
    for (size_t k : cellRefs) release(cells[k].p);
    throw;
  }
  for (size_t k = 0; k < args.size(); ++k) {
    const ParamSig& ps = sig.params[k];
    if (ps.mode == ParamMode::Var || ps.mode == ParamMode::Out) back[k] = slotsToValue(ps.type, &cells[2 * k]);
  }
  Value out = slotsToValue(sig.result, res.data());
  if (result) *result = std::move(out);
  return true;
}

namespace {
bool sigIs(const Signature* s, BaseType result, std::initializer_list<BaseType> params) {
  if (!s || s->result != result || s->params.size() != params.size()) return false;
  size_t k = 0;
  for (BaseType p : params) {
    const ParamSig& ps = s->params[k++];
    if (ps.type != p || ps.mode == ParamMode::Var || ps.mode == ParamMode::Out) return false;
  }
  return true;
}
}  // namespace

bool Exec::callProcedure(const std::string& name) {
  if (!sigIs(procSignature(findProc(name)), BaseType::None, {})) return false;
  return callByName(name, {}, nullptr);
}

bool Exec::callFunction(const std::string& name, std::string& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::String, {})) return false;
  Value v;
  if (!callByName(name, {}, &v)) return false;
  result = v.s;
  return true;
}

bool Exec::callFunction(const std::string& name, const std::string& arg, std::string& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::String, {BaseType::String})) return false;
  Value a = Value::Str(arg), v;
  if (!callByName(name, std::span<const Value>(&a, 1), &v)) return false;
  result = v.s;
  return true;
}

bool Exec::callFunction(const std::string& name, bool& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::Bool, {})) return false;
  Value v;
  if (!callByName(name, {}, &v)) return false;
  result = v.i != 0;
  return true;
}

}  // namespace pse

// ============================================================================================================
// Objects

namespace pse {

namespace {

const char* defaultClassOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::ErDivideByZero: return "EDivByZero";
    case ErrorCode::ErOutOfRange: return "ERangeError";
    case ErrorCode::ErMathError: return "EMathError";
    case ErrorCode::erNullPointerException: return "EAccessViolation";
    case ErrorCode::erOutOfMemory: return "EOutOfMemory";
    default: return "Exception";
  }
}

ObjBox* liveBox(const Slot& s) {
  auto* box = static_cast<ObjBox*>(s.p);
  if (!box) vmFail(ErrorCode::erNullPointerException);
  if (!box->alive) accessViolation("the object was freed");
  return box;
}

}  // namespace

void releaseObjectBox(HeapHeader* h) {
  auto* box = reinterpret_cast<ObjBox*>(h);
  Exec* ex = box->exec;
  if (ex) {
    std::lock_guard<std::mutex> lock(ex->boxesMutex_);
    auto it = ex->boxes_.find(box->obj);
    if (it != ex->boxes_.end() && it->second == box) ex->boxes_.erase(it);
  }
  // A raised exception object goes with its last reference.
  if (box->autoFree && box->alive) {
    box->alive = false;
    if (ex) {
      std::lock_guard<std::mutex> lock(ex->boxesMutex_);
      ex->owned_.erase(box->obj);
    }
    box->cls->destroy(box->obj);
  }
  delete box;
}

void putObject(Exec& exec, Slot& slot, void* obj, const RuntimeClass* cls, Ownership own) {
  if (!obj || !cls) {
    clearRef(slot);
    return;
  }
  std::unique_lock<std::mutex> lock(exec.boxesMutex_);
  if (own == Ownership::Script) exec.owned_[obj] = cls;
  ObjBox* box;
  auto it = exec.boxes_.find(obj);
  if (it != exec.boxes_.end()) {
    box = it->second;
    // A more derived class learnt later wins (a constructor's class over a static type).
    if (cls != box->cls && cls->inheritsFrom(box->cls)) box->cls = cls;
  } else {
    box = new ObjBox();
    box->h.refs = 0;
    box->h.kind = HeapKind::Object;
    box->alive = true;
    box->autoFree = false;
    box->obj = obj;
    box->cls = cls;
    box->exec = &exec;
    exec.boxes_[obj] = box;
  }
  box->owned = box->owned || exec.owned_.count(obj) != 0;
  lock.unlock();  // the slot's previous box may go now, which takes the lock again
  assignRef(slot, box);
}

void* slotObject(Exec& exec, const Slot& slot, const RuntimeClass* as) {
  auto* box = static_cast<ObjBox*>(slot.p);
  if (!box) return nullptr;
  if (!box->alive) accessViolation("the object was freed");
  void* p = as ? box->cls->adjustTo(box->obj, as) : nullptr;
  if (!p) vmFail(ErrorCode::erCustomError, "Invalid class typecast");
  return p;
}

const RuntimeClass* findClassOfType(Exec& exec, const std::type_info& t) { return exec.classOfType(t); }

void Exec::retire(void* obj) {
  std::lock_guard<std::mutex> lock(boxesMutex_);
  auto it = boxes_.find(obj);
  if (it != boxes_.end()) {
    it->second->alive = false;
    boxes_.erase(it);
  }
  owned_.erase(obj);
}

void objectDestroyed(void* obj) {
  if (!obj) return;
  std::lock_guard<std::mutex> lock(registryMutex());
  for (Exec* e : registry()) e->retire(obj);
}

void Exec::freeObject(Slot& s, bool destroy) {
  auto* box = static_cast<ObjBox*>(s.p);
  if (!box) {
    if (destroy) vmFail(ErrorCode::erNullPointerException);
    return;  // Free of nil does nothing
  }
  if (!box->alive) accessViolation("the object was freed");
  const RuntimeClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    auto it = owned_.find(box->obj);
    if (box->owned && (it != owned_.end() || box->autoFree)) cls = it != owned_.end() ? it->second : box->cls;
  }
  if (!cls) vmFail(ErrorCode::erCustomError, "Cannot free an object that the script does not own");
  void* obj = box->obj;
  retire(obj);
  box->alive = false;
  cls->destroy(obj);
}

void Exec::opClassName(Slot& dst, const Slot& obj) {
  ObjBox* box = liveBox(obj);
  setStr16(dst, utf8ToUtf16(box->cls->name()));
}

void Exec::raiseObject(Slot& s) {
  ObjBox* box = liveBox(s);
  std::string msg;
  if (const RuntimeClass* ex = findClass("Exception"))
    if (box->cls->inheritsFrom(ex) && ex->cppType() && *ex->cppType() == typeid(ExceptionObject))
      if (void* p = box->cls->adjustTo(box->obj, ex)) msg = utf16ToUtf8(static_cast<ExceptionObject*>(p)->Message);
  // The exception owns the object from now on: it goes with the exception's last reference.
  {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    owned_.erase(box->obj);
  }
  box->autoFree = true;
  box->owned = true;
  throw VMError{ErrorCode::erException, msg, box->cls->name(), ObjRef(box)};
}

const RuntimeClass* Exec::classForError(const RuntimeError& e) const {
  if (e.exObject.get()) return e.exObject.get()->cls;
  const RuntimeClass* c = findClass(e.exClass.empty() ? defaultClassOf(e.code) : e.exClass);
  return c ? c : findClass("Exception");
}

// The current exception as an object (made when a handler first asks for it).
ObjBox* Exec::exceptionObject(RuntimeError& e) {
  if (e.exObject.get()) return e.exObject.get();
  const RuntimeClass* cls = classForError(e);
  const RuntimeClass* base = findClass("Exception");
  if (!cls || !base || !cls->inheritsFrom(base) || !cls->cppType() || *cls->cppType() != typeid(ExceptionObject)) cls = base;
  if (!cls) vmFail(ErrorCode::erCustomError, "Exception classes are not available");
  auto* obj = new ExceptionObject(utf8ToUtf16(e.code == ErrorCode::erException || e.code == ErrorCode::erCustomError
                                                  ? e.param : errorToString(e.code, e.param)));
  Slot tmp{0};
  putObject(*this, tmp, obj, cls, Ownership::Host);
  auto* box = static_cast<ObjBox*>(tmp.p);
  box->autoFree = true;
  box->owned = true;
  e.exObject = ObjRef(box);
  clearRef(tmp);
  return box;
}

bool Exec::SetVarToInstance(const std::string& name, void* obj, const RuntimeClass* cls) {
  const GlobalInfo* g = findGlobal(name);
  if (!g || g->type != BaseType::Class) return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (!obj) {
    clearRef(s);
    return true;
  }
  if (!cls) return false;
  putObject(*this, s, obj, cls, Ownership::Host);
  return true;
}

bool Exec::SetPointerToData(const std::string& name, void** field, const std::string& typeName) {
  if (!field) return false;
  return SetPointerToData(name, [field] { return *field; }, typeName);
}

bool Exec::SetPointerToData(const std::string& name, std::function<void*()> current, const std::string& typeName) {
  const GlobalInfo* g = findGlobal(name);
  const RuntimeClass* cls = findClass(typeName);
  if (!g || g->type != BaseType::Class || !cls || !current) return false;
  for (auto& b : ptrBindings_)
    if (b.slot == g->slot) {
      b = {g->slot, std::move(current), cls, reinterpret_cast<void*>(1)};
      refreshPtrVars();
      return true;
    }
  ptrBindings_.push_back({g->slot, std::move(current), cls, reinterpret_cast<void*>(1)});
  refreshPtrVars();
  return true;
}

void Exec::refreshPtrVars() {
  for (auto& b : ptrBindings_) {
    void* cur = b.field();
    Slot& s = globals_[static_cast<size_t>(b.slot)];
    auto* box = static_cast<ObjBox*>(s.p);
    if (cur == b.last && (cur == nullptr ? box == nullptr : (box && box->obj == cur && box->alive))) continue;
    b.last = cur;
    const RuntimeClass* cls = b.cls;
    if (cur) {
      // The field's object may be of a derived class.
      if (const RuntimeClass* d = classOfType(cls->dynamicType(cur)); d && d->inheritsFrom(cls)) cls = d;
    }
    putObject(*this, s, cur, cls, Ownership::Host);
  }
}

bool Exec::disown(void* obj) {
  std::lock_guard<std::mutex> lock(boxesMutex_);
  return owned_.erase(obj) != 0;
}

// Looks up a member's binding for an import; false with the name of what is missing.
bool Exec::bindMember(const ImportInfo& im, MemberThunk& t, std::string& why) {
  why = im.name;
  t.kind = im.kind;
  t.member = im.member;
  t.resultSlots = im.sig.resultSlots;
  if (im.kind == ImportInfo::Kind::Constructor) {
    const RuntimeClass* named = findClass(im.cls);
    if (!named) return false;
    t.target = named;
    for (const RuntimeClass* k = named; k; k = k->parent())
      if (const RuntimeClass::Member* m = k->member(im.member)) {
        if (m->kind != RuntimeClass::Member::Kind::Constructor || !m->ctor) return false;
        t.ctor = m->ctor;
        t.user = m->user;
        return true;
      }
    // No constructor bound: a parameterless one creates the class by its default constructor.
    if (im.sig.params.empty() && named->canCreate()) {
      t.defaultCreate = true;
      return true;
    }
    return false;
  }
  bool anyClass = false;
  for (auto imp = importers_.rbegin(); imp != importers_.rend(); ++imp) {
    const RuntimeClass* c = (*imp)->FindClass(im.cls);
    if (!c) continue;
    anyClass = true;
    for (const RuntimeClass* k = c; k; k = k->parent()) {
      const RuntimeClass::Member* m = k->member(im.member);
      if (!m) continue;
      t.target = k;
      t.user = m->user;
      using MK = RuntimeClass::Member::Kind;
      if (im.kind == ImportInfo::Kind::Method) {
        if (m->kind != MK::Method && m->kind != MK::Virtual) return false;
        t.fn = m->fn;
        t.isVirtual = m->kind == MK::Virtual;
      } else {
        // A property bound without the reader or writer this use needs fails like an unbound one.
        if (m->kind != MK::Property) return false;
        t.fn = im.kind == ImportInfo::Kind::Reader ? m->fn : m->writer;
      }
      return t.fn != nullptr;
    }
  }
  if (!anyClass) return false;
  // A property that the class's binding does not know at all: its published property, when there is one.
  if (im.kind == ImportInfo::Kind::Reader || im.kind == ImportInfo::Kind::Writer) {
    const RuntimeClass* c = findClass(im.cls);
    const RuntimeClass::Published* p = c ? c->findPublished(im.member) : nullptr;
    if (p && (im.kind == ImportInfo::Kind::Reader ? p->get != nullptr : p->set != nullptr)) {
      t.pub = p;
      t.target = c;
      t.valueType = im.kind == ImportInfo::Kind::Reader ? im.sig.result
                                                         : (im.sig.params.size() > 1 ? im.sig.params[1].type : BaseType::None);
      return true;
    }
  }
  return false;
}

namespace {

Value slotToValue(const Slot* s, BaseType t) {
  switch (t) {
    case BaseType::Bool: return Value::Bool(s->i != 0);
    case BaseType::U8: case BaseType::S8: case BaseType::U16: case BaseType::S16: case BaseType::U32:
    case BaseType::S32: case BaseType::S64: case BaseType::Enum: case BaseType::AnsiChar: case BaseType::WideChar:
    case BaseType::Set: case BaseType::Proc:
      return Value::Int(s->i);
    case BaseType::Single: return Value::Real(s->f);
    case BaseType::Double: return Value::Real(s->d);
    case BaseType::Extended: return Value::Real(loadExt(s));
    case BaseType::Currency: return Value::Real(static_cast<long double>(s->i) / 10000);
    case BaseType::String: return Value::Str(utf16ToUtf8(str16(*s)));
    case BaseType::AnsiString: case BaseType::PChar: return Value::Str(std::string(str8(*s)));
    case BaseType::Class: {
      auto* box = static_cast<ObjBox*>(s->p);
      if (!box) return Value::Object(nullptr, nullptr);
      if (!box->alive) accessViolation("the object was freed");
      return Value::Object(box->obj, box->cls);
    }
    default: return Value();
  }
}

// Writes a value into a slot of the given type (strings and objects: a reference of the slot's own).
bool valueToSlot(Exec& ex, const Value& v, BaseType t, Slot* s) {
  using K = Value::Kind;
  switch (t) {
    case BaseType::Bool:
      if (v.kind != K::Bool && v.kind != K::Int) return false;
      s->i = v.i != 0;
      return true;
    case BaseType::U8: case BaseType::S8: case BaseType::U16: case BaseType::S16: case BaseType::U32:
    case BaseType::S32: case BaseType::S64: case BaseType::Enum: case BaseType::AnsiChar: case BaseType::WideChar:
    case BaseType::Set: case BaseType::Proc:
      if (v.kind != K::Int && v.kind != K::Bool) return false;
      s->i = v.i;
      return true;
    case BaseType::Single: case BaseType::Double: case BaseType::Extended: case BaseType::Currency: {
      if (v.kind != K::Real && v.kind != K::Int) return false;
      long double r = v.kind == K::Real ? v.r : static_cast<long double>(v.i);
      if (t == BaseType::Single) { s->u = 0; s->f = static_cast<float>(r); }
      else if (t == BaseType::Double) s->d = static_cast<double>(r);
      else if (t == BaseType::Currency) s->i = std::llroundl(r * 10000);
      else storeExt(s, r);
      return true;
    }
    case BaseType::String:
      if (v.kind != K::Str) return false;
      setStr16(*s, utf8ToUtf16(v.s));
      return true;
    case BaseType::AnsiString: case BaseType::PChar:
      if (v.kind != K::Str) return false;
      setStr8(*s, v.s);
      return true;
    case BaseType::Class:
      if (v.kind != K::Object && v.kind != K::Empty) return false;
      putObject(ex, *s, v.obj, v.cls, Ownership::Host);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Every member's binding is reached through here: the object is checked (nil, freed, of a fitting class)
// and handed over as a pointer of the binding class's C++ type.
void memberTrampoline(Exec& ex, Slot* f, void* u) {
  auto& t = *static_cast<Exec::MemberThunk*>(u);
  if (t.kind == ImportInfo::Kind::Constructor) {
    NativeCall c{ex, nullptr, t.target, f, f + t.resultSlots, t.user};
    void* obj = t.defaultCreate ? t.target->create() : t.ctor(c);
    if (!obj) vmFail(ErrorCode::erCustomError, "Cannot create an instance of " + t.target->name());
    putObject(ex, f[0], obj, t.target, Ownership::Script);
    return;
  }
  Slot* selfSlot = f + t.resultSlots;
  ObjBox* box = liveBox(*selfSlot);
  const RuntimeClass* on = t.target;
  NativeFn fn = t.fn;
  void* user = t.user;
  if (t.isVirtual && box->cls != t.target) {
    // Bound again on the object's own class (or a class between): that binding runs.
    for (const RuntimeClass* k = box->cls; k && k != t.target; k = k->parent())
      if (const RuntimeClass::Member* m = k->member(t.member); m && m->fn && m->kind == RuntimeClass::Member::Kind::Virtual) {
        on = k;
        fn = m->fn;
        user = m->user;
        break;
      }
  }
  void* self = box->cls->adjustTo(box->obj, on);
  if (!self) vmFail(ErrorCode::erCustomError, "Invalid class typecast");
  if (t.pub) {
    if (t.kind == ImportInfo::Kind::Reader) {
      Value v = t.pub->get(ex, self);
      if (!valueToSlot(ex, v, t.valueType, f)) vmFail(ErrorCode::ErTypeMismatch);
    } else {
      t.pub->set(ex, self, slotToValue(selfSlot + 1, t.valueType));
    }
    return;
  }
  NativeCall c{ex, self, box->cls, f, selfSlot + 1, user};
  fn(c);
}

bool Exec::callProcValue(std::int64_t procValue, std::span<const Value> args, Value* result) {
  if (!loaded_ || procValue <= 0 || static_cast<size_t>(procValue - 1) >= mod_.procs.size()) return false;
  return callProc(static_cast<std::int32_t>(procValue - 1), args, result, nullptr);
}

bool Exec::callProcValueVar(std::int64_t procValue, std::span<Value> args, Value* result) {
  if (!loaded_ || procValue <= 0 || static_cast<size_t>(procValue - 1) >= mod_.procs.size()) return false;
  return callProc(static_cast<std::int32_t>(procValue - 1), args, result, args.data());
}

ScriptMethod argMethod(Exec& exec, const Slot& slot) {
  ScriptMethod m;
  m.exec_ = exec.weakSelf();
  m.proc_ = slot.i;
  return m;
}

bool ScriptMethod::invoke(std::span<const Value> args, Value* result) const {
  if (proc_ == 0) return false;
  auto p = exec_.lock();
  if (!p || !*p) return false;
  return (*p)->callProcValue(proc_, args, result);
}

bool ScriptMethod::invokeVar(std::span<Value> args, Value* result) const {
  if (proc_ == 0) return false;
  auto p = exec_.lock();
  if (!p || !*p) return false;
  return (*p)->callProcValueVar(proc_, args, result);
}

}  // namespace pse
