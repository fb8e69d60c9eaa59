// The machine as the host sees it: loading code, binding routines, reading and writing script variables and
// calling script routines by name or value. The instruction loop is in exec.cpp, objects in exec_objects.cpp.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "scripting/engine/exec.h"
#include "scripting/engine/exec_impl.h"
#include "scripting/engine/types.h"

namespace pse {

// Takes a compiled module from load to call. The host binds routines and classes, loading resolves
// the module's imports against them and builds the run-time tables, and calls turn host values
// into stack slots and the results back into values. Binding has to come before loading, because
// prepareLoaded copies the function pointers at that moment. Several tables point into the loaded
// module, so cleanUp drops them together with it and runs before each load. Machines enter a
// process-wide list when built and leave it when destroyed, under one shared mutex.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<Exec*>& registry() {
  // Allocated once and not freed, so the list still exists for a machine that is destroyed while
  // the program exits. The caller holds registryMutex while using the reference.
  static auto* v = new std::vector<Exec*>();
  return *v;
}

// Three codes use param: a failed import and an exception append it to their text, and a custom
// error is param alone. A value outside the enumeration falls through to the last return.
std::string errorToString(ErrorCode code, const std::string& param) {
  switch (code) {
    case ErrorCode::ErNoError:
      return "No Error";
    case ErrorCode::erCannotImport:
      return "Cannot Import " + param;
    case ErrorCode::erInvalidType:
      return "Invalid Type";
    case ErrorCode::ErInternalError:
      return "Internal error";
    case ErrorCode::erInvalidHeader:
      return "Invalid Header";
    case ErrorCode::erInvalidOpcode:
      return "Invalid Opcode";
    case ErrorCode::erInvalidOpcodeParameter:
      return "Invalid Opcode Parameter";
    case ErrorCode::erNoMainProc:
      return "no Main Proc";
    case ErrorCode::erOutOfGlobalVarsRange:
      return "Out of Global Vars range";
    case ErrorCode::erOutOfProcRange:
      return "Out of Proc Range";
    case ErrorCode::ErOutOfRange:
      return "Out Of Range";
    case ErrorCode::erOutOfStackRange:
      return "Out Of Stack Range";
    case ErrorCode::ErTypeMismatch:
      return "Type Mismatch";
    case ErrorCode::erUnexpectedEof:
      return "Unexpected End Of File";
    case ErrorCode::erVersionError:
      return "Version error";
    case ErrorCode::ErDivideByZero:
      return "divide by Zero";
    case ErrorCode::ErMathError:
      return "Math error";
    case ErrorCode::erCouldNotCallProc:
      return "Could not call proc";
    case ErrorCode::erOutofRecordRange:
      return "Out of Record Fields Range";
    case ErrorCode::erOutOfMemory:
      return "Out Of Memory";
    case ErrorCode::erException:
      return "Exception: " + param;
    case ErrorCode::erNullPointerException:
      return "Null Pointer Exception";
    case ErrorCode::erNullVariantError:
      return "Null variant error";
    case ErrorCode::erInterfaceNotSupported:
      return "Interface not supported";
    case ErrorCode::erCustomError:
      return param;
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
  // Runs before the lock is taken: it destroys host objects, and if one of those created or
  // destroyed another machine, the non-recursive mutex would deadlock.
  cleanUp();
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void Exec::registerRoutine(const std::string& name, HostFn fn, void* user) {
  // Keyed in upper case, while prepareLoaded looks up an import's name as it stands, so modules
  // must carry these names in upper case already. Binding a name again replaces the earlier entry,
  // and a module already loaded keeps the pointer it copied.
  bindings_[upper(name)] = {fn, user};
}

void Exec::bindLibrary(const Library& lib) {
  lib.freeze();
  // An entry without a function is skipped, so an earlier binding of the same name stays in force.
  for (const auto& r : lib.routines())
    if (r.fn)
      bindings_[r.upperName] = {r.fn, r.user};
  if (!lib.runtime().classes().empty())
    bindClasses(lib.runtime());
}

// Keeps the address of the importer, which must therefore outlive the lookups made here. Binding
// the same one again changes nothing, not even its place in the search order.
void Exec::bindClasses(const RuntimeClassImporter& importer) {
  if (std::find(importers_.begin(), importers_.end(), &importer) == importers_.end()) {
    importers_.push_back(&importer);
    classesByName_.clear();  // the new importer comes first
  }
}

// Searches the importers from the newest to the oldest, so a later one can override a class of the
// same name. Hits are cached under the exact spelling asked for; a miss is not cached and walks
// the list again next time.
const RuntimeClass* Exec::findClass(const std::string& name) const {
  if (auto known = classesByName_.find(name); known != classesByName_.end())
    return known->second;
  for (auto it = importers_.rbegin(); it != importers_.rend(); ++it)
    if (const RuntimeClass* c = (*it)->FindClass(name)) {
      classesByName_.emplace(name, c);
      return c;
    }
  return nullptr;
}

const RuntimeClass* Exec::classOfType(const std::type_info& t) const {
  for (auto it = importers_.rbegin(); it != importers_.rend(); ++it)
    if (const RuntimeClass* c = (*it)->classOf(t))
      return c;
  return nullptr;
}

// The order matters: globals are finalized first, because globalLayout_ points at run data inside
// mod_ and the values may refer to objects and constants freed further down.
void Exec::cleanUp() {
  if (!globals_.empty())
    finalizeBlock(globals_.data(), globalLayout_);
  globals_.clear();
  // Drops just the object reference. The code and text of the last error stay readable after an
  // unload; the load functions reset them separately.
  lastError_.exObject = ObjRef();
  excStack_.clear();
  ptrBindings_.clear();
  // The objects the script created and did not free go with it (one at a time: deleting one may retire
  // others).
  for (;;) {
    void* obj;
    const RuntimeClass* cls;
    {
      // The lock covers no more than taking one entry out, and is released before foreign
      // destructors run. Erasing the entry first keeps an object from being picked twice, and
      // begin() is fetched anew each round because destroying one object can change the map.
      std::lock_guard<std::mutex> lock(boxesMutex_);
      if (owned_.empty())
        break;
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
    // A box can outlive its object. slotsToValue checks this flag and gives the host a null object
    // instead of a stale pointer.
    box->alive = false;
    box->exec = nullptr;
  }
  boxes_.clear();
  thunks_.clear();
  classRefs_.clear();
  // Event handlers held by native objects refer to the code being unloaded: they lapse.
  self_ = std::make_shared<Exec*>(this);
  // Constants carry a reference count of -1, so they are freed directly here instead of through
  // release. This has to follow the finalizing of the globals, which may still point at them.
  for (auto* s : strConsts_)
    std::free(s);
  for (auto* s : ansiConsts_)
    std::free(s);
  strConsts_.clear();
  ansiConsts_.clear();
  excStack_.clear();
  // globalsByName_ and layouts_ hold pointers into the old module, so nothing may look anything up
  // between this line and their clearing.
  mod_ = Module();
  globalsByName_.clear();
  procRt_.clear();
  importRt_.clear();
  layouts_.clear();
  loaded_ = false;
}

// The previous program is unloaded even when the new code turns out to be unreadable, so after a
// failure no script is loaded.
bool Exec::loadCode(const std::string& code) {
  cleanUp();
  lastError_ = RuntimeError();
  std::string why;
  if (!mod_.deserialize(code, why)) {
    // The code is chosen by comparing the message text, so rewording "Version error" in
    // deserialize would turn that case into an invalid header.
    lastError_.code = why == "Version error" ? ErrorCode::erVersionError : ErrorCode::erInvalidHeader;
    return false;
  }
  return prepareLoaded();
}

// Works on a copy, so the caller's module stays intact; the overload below takes the contents
// instead.
bool Exec::loadModule(const Module& module) {
  return loadModule(Module(module));
}

bool Exec::loadModule(Module&& module) {
  cleanUp();
  lastError_ = RuntimeError();
  mod_ = std::move(module);
  return prepareLoaded();
}

// Turns mod_ into the run-time tables. Afterwards mod_ must not be moved or have its vectors
// resized, since layouts_, globalLayout_ and globalsByName_ keep addresses inside it.
bool Exec::prepareLoaded() {
  // Bind the imports first: a used routine or member without a binding fails the load.
  thunks_.clear();
  // Reserving the full count is essential: each member import stores the address of its thunk in
  // rt.user, and a reallocation would leave the earlier addresses dangling.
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
      // Member imports share one entry function and are told apart by the thunk passed as user
      // data; plain routines are called with the host's own pair.
      rt.fn = memberTrampoline;
      rt.user = &t;
    } else {
      auto it = bindings_.find(im.name);
      if (it == bindings_.end() || !it->second.fn) {
        lastError_.code = ErrorCode::erCannotImport;
        // The note helps to identify the import: name FOO with note bar is reported as "Cannot
        // Import FOO (bar)".
        lastError_.param = im.note.empty() ? im.name : im.name + " (" + im.note + ")";
        mod_ = Module();
        return false;
      }
      rt.fn = it->second.fn;
      rt.user = it->second.user;
    }
    rt.resultSlots = im.sig.resultSlots;
    // Parameters lie behind the result slots. With a one-slot result, a by-value Extended of two
    // slots and then a String, the offsets are 1 and 3, and 3 goes into managedParams.
    std::int32_t off = rt.resultSlots;
    for (const auto& p : im.sig.params) {
      // A var or out parameter is one slot holding an address, whatever its type. It owns no
      // reference and so stays out of the managed list.
      bool byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
      if (!byRef &&
          (p.type == BaseType::String || p.type == BaseType::AnsiString || p.type == BaseType::PChar ||
           p.type == BaseType::Variant || p.type == BaseType::DynArray || p.type == BaseType::OpenArray ||
           p.type == BaseType::Class))
        rt.managedParams.push_back(off);
      if (!byRef && p.type == BaseType::OpenArray)
        rt.openArrayParams.push_back(off);
      off += byRef ? 1 : p.slots;
    }
    // Kept in the order of mod_.imports, so one index serves both tables.
    importRt_.push_back(std::move(rt));
  }
  constSlots_.clear();
  for (auto c : mod_.consts)
    constSlots_.push_back(Slot{.u = c});
  // The additional entry makes the position just past the code valid. For code of size 10 the
  // entries are 0 to 10, and a mark at 11 is ignored.
  lineFlags_.assign(mod_.code.size() + 1, 0);
  for (auto m : mod_.lineMarks)
    if (m < lineFlags_.size())
      lineFlags_[m] = 1;
  layouts_.clear();
  for (const auto& l : mod_.layouts) {
    Layout x;
    x.slots = l.slots;
    // Runs are stored as pairs, so six numbers make three runs. The pointer set next refers to the
    // module's own data, not to a copy.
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
    // A zeroEnd that is missing or too large means the whole frame. With a frame of 12 slots, 5
    // stays 5, while 0 and 20 both become 12.
    r.zeroEnd = p.zeroEnd > 0 && p.zeroEnd <= p.frameSize ? p.zeroEnd : p.frameSize;
    procRt_.push_back(std::move(r));
  }
  for (const auto& s : mod_.strings) {
    // May yield null; the null is stored too, so that positions still match the module's string
    // indices.
    Str16* c = makeStr16(s);
    if (c)
      c->h.refs = -1;  // immortal
    strConsts_.push_back(c);
  }
  for (const auto& s : mod_.ansiStrings) {
    Str8* c = makeStr8(s);
    if (c)
      c->h.refs = -1;
    ansiConsts_.push_back(c);
  }
  // Starts zeroed, so managed variables begin as null references. The spare slot keeps data()
  // usable for a module without globals.
  globals_.assign(static_cast<size_t>(mod_.globalSlots) + 1, Slot{0});
  globalLayout_.slots = mod_.globalSlots;
  globalLayout_.nruns = static_cast<std::int32_t>(mod_.globalManagedRuns.size() / 2);
  globalLayout_.runs = mod_.globalManagedRuns.data();
  for (const auto& gi : mod_.globalInits) {
    Slot* s = &globals_[static_cast<size_t>(gi.slot)];
    // Kind 0 copies one raw constant and kind 1 two neighbouring ones, so index 7 fills the slots
    // from constants 7 and 8. Kinds 2 and 3 share a string constant without counting a reference,
    // which works because constants are immortal. Other kinds leave the slot zero.
    switch (gi.kind) {
      case 0:
        s->u = mod_.consts[static_cast<size_t>(gi.index)];
        break;
      case 1:
        s[0].u = mod_.consts[static_cast<size_t>(gi.index)];
        s[1].u = mod_.consts[static_cast<size_t>(gi.index) + 1];
        break;
      case 2:
        s->p = strConsts_[static_cast<size_t>(gi.index)];
        break;
      case 3:
        s->p = ansiConsts_[static_cast<size_t>(gi.index)];
        break;
    }
  }
  // A class name that no importer knows gives a null entry and the load still succeeds, unlike an
  // import that cannot be bound.
  classRefs_.clear();
  for (const auto& n : mod_.classRefs)
    classRefs_.push_back(findClass(n));
  globalsByName_.clear();
  // emplace keeps the first entry, so of two globals whose names differ only in case the first is
  // the one the host reaches.
  for (const auto& g : mod_.globals)
    globalsByName_.emplace(upper(g.name), &g);
  loaded_ = true;
  return true;
}

const GlobalInfo* Exec::findGlobal(const std::string& name) const {
  auto it = globalsByName_.find(upper(name));
  return it == globalsByName_.end() ? nullptr : it->second;
}

// The returned slots stay valid until the next load or cleanUp. info, when given, is written even
// for an unknown name and is then null.
Slot* Exec::globalSlots(const std::string& name, const GlobalInfo** info) {
  const GlobalInfo* g = findGlobal(name);
  if (info)
    *info = g;
  return g ? &globals_[static_cast<size_t>(g->slot)] : nullptr;
}

// Host text is UTF-8. It is converted to UTF-16 for a String variable, while an AnsiString or
// PChar takes the bytes as they are.
bool Exec::setStringVariable(const std::string& name, const std::string& value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (g->type == BaseType::String)
    setStr16(s, utf8ToUtf16(value));
  else if (g->type == BaseType::AnsiString || g->type == BaseType::PChar)
    setStr8(s, value);
  else
    return false;
  return true;
}

// The value is cut to the variable's width and then widened to the full slot, so it wraps instead
// of failing: 300 in a U8 becomes 44, and 200 in an S8 becomes -56.
bool Exec::setIntegerVariable(const std::string& name, std::int64_t value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::U8:
      s.i = static_cast<std::uint8_t>(value);
      break;
    case BaseType::S8:
      s.i = static_cast<std::int8_t>(value);
      break;
    case BaseType::U16:
      s.i = static_cast<std::uint16_t>(value);
      break;
    case BaseType::S16:
      s.i = static_cast<std::int16_t>(value);
      break;
    case BaseType::U32:
      s.i = static_cast<std::uint32_t>(value);
      break;
    case BaseType::S32:
      s.i = static_cast<std::int32_t>(value);
      break;
    case BaseType::S64:
    case BaseType::Enum:
      s.i = value;
      break;
    case BaseType::Bool:
      s.i = value != 0;
      break;
    default:
      return false;
  }
  return true;
}

bool Exec::setRealVariable(const std::string& name, long double value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  Slot* s = &globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::Single:
      // The float fills only part of the slot, so the whole slot is cleared first to leave no bits
      // of an older value.
      s->u = 0;
      s->f = static_cast<float>(value);
      break;
    case BaseType::Double:
      s->d = static_cast<double>(value);
      break;
    case BaseType::Extended:
      storeExt(s, value);
      break;
    case BaseType::Currency:
      // Currency is an integer count of ten-thousandths: 12.34567 is stored as 123457 and reads
      // back as 12.3457.
      s->i = std::llroundl(value * 10000);
      break;
    default:
      return false;
  }
  return true;
}

// A variable that is not Bool goes through setIntegerVariable, so an integer variable receives 1
// or 0 and an unknown name still gives false.
bool Exec::setBooleanVariable(const std::string& name, bool value) {
  const GlobalInfo* g = findGlobal(name);
  if (!g || g->type != BaseType::Bool)
    return setIntegerVariable(name, value ? 1 : 0);
  globals_[static_cast<size_t>(g->slot)].i = value ? 1 : 0;
  return true;
}

bool Exec::getStringVariable(const std::string& name, std::string& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  const Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (g->type == BaseType::String)
    value = utf16ToUtf8(str16(s));
  else if (g->type == BaseType::AnsiString || g->type == BaseType::PChar)
    value = std::string(str8(s));
  else
    return false;
  return true;
}

bool Exec::getIntegerVariable(const std::string& name, std::int64_t& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  switch (g->type) {
    case BaseType::U8:
    case BaseType::S8:
    case BaseType::U16:
    case BaseType::S16:
    case BaseType::U32:
    case BaseType::S32:
    case BaseType::S64:
    case BaseType::Bool:
    case BaseType::Enum:
    case BaseType::AnsiChar:
    case BaseType::WideChar:
      // One read serves all widths, because small integers are kept sign- or zero-extended in the
      // full slot.
      value = globals_[static_cast<size_t>(g->slot)].i;
      return true;
    default:
      return false;
  }
}

// Integer variables are not converted: they give false and leave value untouched.
bool Exec::getRealVariable(const std::string& name, long double& value) const {
  const GlobalInfo* g = findGlobal(name);
  if (!g)
    return false;
  const Slot* s = &globals_[static_cast<size_t>(g->slot)];
  switch (g->type) {
    case BaseType::Single:
      value = s->f;
      return true;
    case BaseType::Double:
      value = s->d;
      return true;
    case BaseType::Extended:
      value = loadExt(s);
      return true;
    case BaseType::Currency:
      value = static_cast<long double>(s->i) / 10000;
      return true;
    default:
      return false;
  }
}

void Exec::setStepLimit(std::int64_t steps) {
  stepLimit_ = steps;
  // Zero or a negative limit means practically unlimited. Each call refills the budget, and line
  // mode, once on, is not switched off by lifting the limit.
  budget_ = steps > 0 ? steps : INT64_MAX;
  lineMode_ = lineMode_ || steps > 0 || onLine != nullptr;
}

// Linear search ignoring case; the first exported match wins. The -1 for no match can go straight
// to procSignature, which answers it with null.
std::int32_t Exec::findProc(const std::string& name) const {
  std::string u = upper(name);
  for (size_t i = 0; i < mod_.procs.size(); ++i)
    if (mod_.procs[i].exported && upper(mod_.procs[i].name) == u)
      return static_cast<std::int32_t>(i);
  return -1;
}

const Signature* Exec::procSignature(std::int32_t proc) const {
  if (proc < 0 || static_cast<size_t>(proc) >= mod_.procs.size())
    return nullptr;
  return &mod_.procs[static_cast<size_t>(proc)].sig;
}

// Script routines are numbered from 0 up and imports from -2 down, so -2 is import 0 and -5 is
// import 3. The value -1 belongs to neither.
std::string Exec::routineText(std::int32_t proc) const {
  if (proc >= 0 && static_cast<size_t>(proc) < mod_.procs.size())
    return mod_.procs[static_cast<size_t>(proc)].name;
  if (proc < -1 && static_cast<size_t>(-proc - 2) < mod_.imports.size()) {
    const ImportInfo& im = mod_.imports[static_cast<size_t>(-proc - 2)];
    return "External: " + im.name + " " + im.decl;
  }
  return "unknown (" + std::to_string(proc) + ")";
}

const RuntimeError& Exec::currentException() const {
  // A static empty error gives the returned reference something to refer to when no exception is
  // being handled.
  static const RuntimeError none;
  return excStack_.empty() ? none : excStack_.back();
}

void Exec::runMain() {
  // Having nothing loaded is an error, whereas a loaded module without a main routine simply has
  // nothing to run.
  if (!loaded_)
    throw ScriptException(ErrorCode::erNoMainProc, "");
  if (mod_.mainProc < 0)
    return;
  run(mod_.mainProc, stackTop_);
}

// Calls a script routine from the host: args are the parameter slots (the callee takes over references).
void Exec::callScript(std::int32_t proc, std::span<Slot> args, Slot* result, std::int32_t resultSlots) {
  // The frame starts with the result slots, followed by the arguments: with two result slots and
  // three argument slots, the arguments go to base + 2 through base + 4. proc is used unchecked,
  // so callers pass a valid index.
  Slot* base = stackTop_;
  const ProcRt& pr = procRt_[static_cast<size_t>(proc)];
  // Result and argument slots are added to the frame size, and the test comes before the copy, so
  // nothing is written past the end of the stack.
  if (base + pr.frameSize + resultSlots + static_cast<std::int32_t>(args.size()) >=
      stack_.get() + kStackSlots)
    throw ScriptException(ErrorCode::erOutOfStackRange, "");
  if (!args.empty())
    std::memcpy(base + resultSlots, args.data(), args.size() * sizeof(Slot));
  run(proc, base);
  // A raw copy that carries over any reference in the result: the caller's buffer now owns it and
  // has to release it.
  if (result)
    std::memcpy(result, base, static_cast<size_t>(resultSlots) * sizeof(Slot));
}

// ============================================================================================================
// Calls from the host

namespace {
// Bool counts as an integer here, so code that treats it differently has to test for it
// separately.
bool isIntType(BaseType t) {
  switch (t) {
    case BaseType::U8:
    case BaseType::S8:
    case BaseType::U16:
    case BaseType::S16:
    case BaseType::U32:
    case BaseType::S32:
    case BaseType::S64:
    case BaseType::Enum:
    case BaseType::AnsiChar:
    case BaseType::WideChar:
    case BaseType::Bool:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Cannot call a routine with var or out parameters: there is nowhere to write them back, so
// callProc refuses.
bool Exec::callByName(const std::string& name, std::span<const Value> args, Value* result) {
  if (!loaded_)
    return false;
  std::int32_t p = findProc(name);
  if (p < 0)
    return false;
  return callProc(p, args, result, nullptr);
}

// The same array serves as input and output, so after a successful call the entries of var and out
// parameters hold their final values.
bool Exec::callByNameVar(const std::string& name, std::span<Value> args, Value* result) {
  if (!loaded_)
    return false;
  std::int32_t p = findProc(name);
  if (p < 0)
    return false;
  return callProc(p, args, result, args.data());
}

namespace {
// A host value into the slots of parameter ps (two slots for an Extended); false when it does not fit.
bool valueToSlots(Exec& ex, const ParamSig& ps, const Value& v, Slot* s) {
  const BaseType t = ps.type;
  if (isIntType(t) && (v.kind == Value::Kind::Int || v.kind == Value::Kind::Bool)) {
    s[0].i = t == BaseType::Bool ? (v.i != 0) : v.i;
  } else if ((t == BaseType::Double || t == BaseType::Single || t == BaseType::Extended ||
              t == BaseType::Currency) &&
             (v.kind == Value::Kind::Real || v.kind == Value::Kind::Int)) {
    // An Int is accepted for a real parameter, but a Real is refused for an integer one: 3 fits a
    // Double, 3.5 does not fit an S32. The slots should arrive zeroed, as a Single does not fill
    // its slot.
    long double r = v.kind == Value::Kind::Real ? v.r : static_cast<long double>(v.i);
    if (t == BaseType::Double)
      s[0].d = static_cast<double>(r);
    else if (t == BaseType::Single)
      s[0].f = static_cast<float>(r);
    else if (t == BaseType::Currency)
      s[0].i = std::llroundl(r * 10000);
    else
      storeExt(s, r);
  } else if (t == BaseType::String && v.kind == Value::Kind::Str) {
    // Creates a new string whose reference belongs to the slot, so the caller has to release it if
    // the call does not take place.
    s[0].p = makeStr16(utf8ToUtf16(v.s));
  } else if ((t == BaseType::AnsiString || t == BaseType::PChar) && v.kind == Value::Kind::Str) {
    s[0].p = makeStr8(v.s);
  } else if (t == BaseType::Class && (v.kind == Value::Kind::Object || v.kind == Value::Kind::Empty)) {
    putObject(ex, s[0], v.obj, v.cls, Ownership::Host);
  } else if (t == BaseType::Set && ps.slots == 1 && v.kind == Value::Kind::Int) {
    s[0].i = v.i;  // a set of up to 64 elements is its bits in one slot (a shift state of an event)
  } else {
    // Variants, dynamic and open arrays and sets of more than one slot end here, so a routine with
    // such a parameter cannot be called with host values.
    return false;
  }
  return true;
}

// Covers results as well as arguments. Variant and DynArray are listed although valueToSlots
// cannot build them, because a routine may still return one that has to be released.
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
    // The box may be null or its object already gone; either way the host gets a null object.
    auto* box = static_cast<ObjBox*>(s[0].p);
    out = Value::Object(box && box->alive ? box->obj : nullptr, box && box->alive ? box->cls : nullptr);
  }
  // Released after the conversion, because the text is read from the string being given up. The
  // slot keeps its old pointer, so it must not be converted or released a second time.
  if (isRefType(t))
    release(s[0].p);
  return out;
}
}  // namespace

// Returns false, without running anything, when the argument count or a value does not fit; errors
// raised by the script pass through as exceptions. p must be a valid routine index.
bool Exec::callProc(std::int32_t p, std::span<const Value> args, Value* result, Value* back) {
  const Signature& sig = mod_.procs[static_cast<size_t>(p)].sig;
  if (args.size() != sig.params.size())
    return false;
  std::vector<Slot> slots;
  std::vector<size_t> refs;  // slots holding references (an Extended takes two slots, so not by parameter)
  // The variables of var/out parameters, two slots each so an Extended fits; the slots point into it.
  std::vector<Slot> cells(2 * args.size(), Slot{0});
  std::vector<size_t> cellRefs;
  // For failures before the call, while all references made so far still belong to this function.
  auto dropArgs = [&]() {
    for (size_t k : refs)
      release(slots[k].p);
    for (size_t k : cellRefs)
      release(cells[k].p);
  };
  for (size_t k = 0; k < args.size(); ++k) {
    const ParamSig& ps = sig.params[k];
    if (ps.mode == ParamMode::Var || ps.mode == ParamMode::Out) {
      // Parameter 2 uses cells 4 and 5. cells has its full size from the start and must not grow,
      // since the slots hold addresses into it.
      Slot* cell = &cells[2 * k];
      // An out parameter also needs a starting value of a fitting type, because it goes through
      // the same conversion.
      if (!back || !valueToSlots(*this, ps, args[k], cell)) {
        dropArgs();
        return false;
      }
      if (isRefType(ps.type))
        cellRefs.push_back(2 * k);
      slots.push_back(Slot{.ref = cell});
      continue;
    }
    Slot s[2] = {Slot{0}, Slot{0}};
    if (!valueToSlots(*this, ps, args[k], s)) {
      dropArgs();
      return false;
    }
    // Records the position the value is about to take. A String that follows an Extended is slot
    // 2, although it is parameter 1.
    if (isRefType(ps.type))
      refs.push_back(slots.size());
    slots.push_back(s[0]);
    if (ps.type == BaseType::Extended)
      slots.push_back(s[1]);
  }
  // One slot more than needed, so a procedure without a result still has a buffer to pass.
  std::vector<Slot> res(static_cast<size_t>(sig.resultSlots) + 1, Slot{0});
  try {
    callScript(p, slots, res.data(), sig.resultSlots);
  } catch (...) {
    // By-value references pass to the callee once it runs, and releasing them here could free them
    // twice. The cells remain this function's own.
    for (size_t k : cellRefs)
      release(cells[k].p);
    throw;
  }
  // Writing back waits until all arguments have been read, since back may be the same array as
  // args. The conversion also releases what the cells hold.
  for (size_t k = 0; k < args.size(); ++k) {
    const ParamSig& ps = sig.params[k];
    if (ps.mode == ParamMode::Var || ps.mode == ParamMode::Out)
      back[k] = slotsToValue(ps.type, &cells[2 * k]);
  }
  // Done even when the caller wants no result, because the conversion is what releases a returned
  // reference.
  Value out = slotsToValue(sig.result, res.data());
  if (result)
    *result = std::move(out);
  return true;
}

namespace {
// Demands an exact match with by-value parameters and no widening, so an AnsiString routine does
// not pass as a String one. A null signature, as for an unknown name, simply gives false.
bool sigIs(const Signature* s, BaseType result, std::initializer_list<BaseType> params) {
  if (!s || s->result != result || s->params.size() != params.size())
    return false;
  size_t k = 0;
  for (BaseType p : params) {
    const ParamSig& ps = s->params[k++];
    if (ps.type != p || ps.mode == ParamMode::Var || ps.mode == ParamMode::Out)
      return false;
  }
  return true;
}
}  // namespace

// A routine that returns something is refused here rather than having its result dropped.
bool Exec::callProcedure(const std::string& name) {
  if (!sigIs(procSignature(findProc(name)), BaseType::None, {}))
    return false;
  return callByName(name, {}, nullptr);
}

bool Exec::callFunction(const std::string& name, std::string& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::String, {}))
    return false;
  Value v;
  if (!callByName(name, {}, &v))
    return false;
  result = v.s;
  return true;
}

// The signature is checked before the call, so a routine of another shape is not run and result
// stays as it was.
bool Exec::callFunction(const std::string& name, const std::string& arg, std::string& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::String, {BaseType::String}))
    return false;
  Value a = Value::Str(arg), v;
  if (!callByName(name, std::span<const Value>(&a, 1), &v))
    return false;
  result = v.s;
  return true;
}

bool Exec::callFunction(const std::string& name, bool& result) {
  if (!sigIs(procSignature(findProc(name)), BaseType::Bool, {}))
    return false;
  Value v;
  if (!callByName(name, {}, &v))
    return false;
  result = v.i != 0;
  return true;
}

// A procedure value is the routine's index plus one, which leaves 0 for "no routine": 1 calls
// routine 0, and with five routines 6 is refused.
bool Exec::callProcValue(std::int64_t procValue, std::span<const Value> args, Value* result) {
  if (!loaded_ || procValue <= 0 || static_cast<size_t>(procValue - 1) >= mod_.procs.size())
    return false;
  return callProc(static_cast<std::int32_t>(procValue - 1), args, result, nullptr);
}

bool Exec::callProcValueVar(std::int64_t procValue, std::span<Value> args, Value* result) {
  if (!loaded_ || procValue <= 0 || static_cast<size_t>(procValue - 1) >= mod_.procs.size())
    return false;
  return callProc(static_cast<std::int32_t>(procValue - 1), args, result, args.data());
}

// Holds the machine weakly, so a stored handler does not keep it in use. The slot's number has the
// same plus-one form that callProcValue expects.
ScriptMethod argMethod(Exec& exec, const Slot& slot) {
  ScriptMethod m;
  m.exec_ = exec.weakSelf();
  m.proc_ = slot.i;
  return m;
}

bool ScriptMethod::invoke(std::span<const Value> args, Value* result) const {
  if (proc_ == 0)
    return false;
  // cleanUp replaces the shared cell, so lock() fails for a handler taken before an unload even
  // though the machine lives on. Without that, its number could reach an unrelated routine in the
  // newly loaded code.
  auto p = exec_.lock();
  if (!p || !*p)
    return false;
  return (*p)->callProcValue(proc_, args, result);
}

// Like invoke, but var and out parameters are allowed and come back in args.
bool ScriptMethod::invokeVar(std::span<Value> args, Value* result) const {
  if (proc_ == 0)
    return false;
  auto p = exec_.lock();
  if (!p || !*p)
    return false;
  return (*p)->callProcValueVar(proc_, args, result);
}

}  // namespace pse
