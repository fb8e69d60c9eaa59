#include "scripting/engine/compiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/preprocessor.h"
#include "scripting/engine/value.h"

namespace pse {

namespace {

enum Intr {
  kLength = 1, kSetLength, kHigh, kLow, kInc, kDec, kOrd, kChr, kSucc, kPred, kAssigned, kInclude, kExclude, kAbs,
  kSqr, kOdd, kSizeOf, kBreak, kContinue, kExit, kCopyArr
};

struct IntrName {
  const char* name;
  int id;
};
const IntrName kIntrinsics[] = {{"LENGTH", kLength}, {"SETLENGTH", kSetLength}, {"HIGH", kHigh}, {"LOW", kLow},
                                {"INC", kInc},       {"DEC", kDec},             {"ORD", kOrd},   {"CHR", kChr},
                                {"SUCC", kSucc},     {"PRED", kPred},           {"ASSIGNED", kAssigned},
                                {"INCLUDE", kInclude}, {"EXCLUDE", kExclude},   {"ABS", kAbs},   {"SQR", kSqr},
                                {"ODD", kOdd},       {"SIZEOF", kSizeOf}};

constexpr int kMaxErrors = 30;

// Whether an integer of type it (32 bits at most) and the real literal c give a Double that holds the result of
// op exactly: then Double arithmetic yields the value Extended arithmetic does.
bool exactWithInt32(const Type* it, long double c, Tok op) {
  if (it->k != TK::Int || it->bt == BaseType::S64 || (op != Tok::Plus && op != Tok::Minus && op != Tok::Star)) return false;
  double d = static_cast<double>(c);
  if (!std::isfinite(d) || static_cast<long double>(d) != c) return false;
  if (d == 0) return true;
  int e = 0;
  auto m = static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(d), &e), 53));  // |d| = m * 2^(e-53)
  int zeros = std::countr_zero(m);
  int low = e - 53 + zeros;  // the exponent of c's lowest bit
  if (low < -1000 || e > 1000) return false;
  if (op == Tok::Star) return 53 - zeros + 32 <= 53;
  return std::max(e, 32) - std::min(low, 0) <= 53;
}

std::uint64_t bitsOf(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
std::uint64_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

bool isManagedT(const Type* t) { return t && t->managed && t->k != TK::Record && t->k != TK::SArray; }
bool isBlock(const Type* t) { return t && (t->k == TK::Record || t->k == TK::SArray || (t->k == TK::Set && t->slots > 1)); }

std::int64_t wrapTo(const Type* t, std::int64_t v) {
  switch (t->bt) {
    case BaseType::U8: return static_cast<std::uint8_t>(v);
    case BaseType::S8: return static_cast<std::int8_t>(v);
    case BaseType::U16: return static_cast<std::uint16_t>(v);
    case BaseType::S16: return static_cast<std::int16_t>(v);
    case BaseType::U32: return static_cast<std::uint32_t>(v);
    case BaseType::S32: return static_cast<std::int32_t>(v);
    default: return v;
  }
}

}  // namespace

std::string CompilerMessage::messageToString() const {
  const char* k = kind == Kind::Error ? "[Error] " : kind == Kind::Warning ? "[Warning] " : "[Hint] ";
  return std::string(k) + module + "(" + std::to_string(row) + ":" + std::to_string(col) + "): " + text;
}

// ============================================================================================================
// Compiler facade

Compiler::Compiler() : impl_(std::make_unique<CompilerImpl>(this)) {}
Compiler::~Compiler() = default;

bool Compiler::compile(const std::string& source, const std::string& moduleName, const PreProcessor* map) {
  impl_ = std::make_unique<CompilerImpl>(this);
  return impl_->compileProgram(source, moduleName, map);
}
bool Compiler::compileUnit(const std::string& source, const std::string& unitName, const PreProcessor* map) {
  return impl_->compileUnit(source, unitName, map);
}
void Compiler::useLibrary(const Library& lib) { impl_->useLibrary(lib); }
bool Compiler::addGlobalVariable(const std::string& name, const std::string& typeText) {
  return impl_->addGlobalVariable(name, typeText);
}
void Compiler::addMessage(CompilerMessage::Kind kind, const std::string& module, std::int32_t row, std::int32_t col,
                          const std::string& text) {
  impl_->msgs_.push_back({kind, module, row, col, text});
  if (kind == CompilerMessage::Kind::Error) ++impl_->errorCount_;
}
const std::vector<CompilerMessage>& Compiler::messages() const { return impl_->msgs_; }
bool Compiler::hasErrors() const { return impl_->errorCount_ > 0; }
const std::string& Compiler::compiledCode() const { return impl_->code_; }
std::vector<Declaration> Compiler::declarations() const { return impl_->declarations(); }

std::vector<Declaration> CompilerImpl::declarations() const {
  std::vector<std::pair<std::uint32_t, Declaration>> all;
  std::unordered_map<Ident, const std::string*> typeTexts;
  for (const Library* lib : usedLibs_) {
    const auto& syms = lib->symbols();
    for (size_t i = 0; i < syms.syms.size() && i < syms.typeTexts.size(); ++i)
      if (!syms.typeTexts[i].empty()) typeTexts[syms.syms[i].first] = &syms.typeTexts[i];
  }
  for (const auto& [id, s] : globals_) {
    Declaration d;
    d.name = s.name;
    switch (s.k) {
      case Sym::TypeS: {
        d.kind = Declaration::Kind::Type;
        d.type = s.type;
        auto it = typeTexts.find(id);
        d.text = it != typeTexts.end() ? *it->second : typeDisplayName(s.type);
        break;
      }
      case Sym::Var:
        d.kind = Declaration::Kind::Variable;
        d.type = s.type;
        d.text = s.name + ": " + typeDisplayName(s.type);
        break;
      case Sym::Const:
        d.kind = Declaration::Kind::Constant;
        d.type = s.type;
        d.intValue = s.cv.i;
        d.floatValue = s.cv.f;
        d.stringValue = s.cv.s;
        for (int k = 0; k < 4; ++k) d.setBits[k] = s.cv.set[k];
        d.text = s.name;
        break;
      case Sym::Proc:
        d.kind = Declaration::Kind::Procedure;
        d.sig = procs_[static_cast<size_t>(s.proc)]->sig.get();
        d.text = procs_[static_cast<size_t>(s.proc)]->decl;
        break;
      case Sym::Host:
        d.kind = Declaration::Kind::Procedure;
        d.sig = s.host->sig;
        d.text = s.host->decl;
        break;
      default:
        continue;  // intrinsics
    }
    if (s.seq == 0) continue;  // TRUE, FALSE, MAXINT: the language's own
    all.push_back({s.seq, std::move(d)});
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Declaration> out;
  out.reserve(all.size());
  for (auto& [seq, d] : all) out.push_back(std::move(d));
  return out;
}

// ============================================================================================================
// Set-up, tokens, messages

CompilerImpl::CompilerImpl(Compiler* owner) : owner_(owner) {
#define K(f, s) kw_.f = intern(s);
  K(AND, "AND") K(ARRAY, "ARRAY") K(BEGIN, "BEGIN") K(CASE, "CASE") K(CONST, "CONST") K(DIV, "DIV") K(DO, "DO")
  K(DOWNTO, "DOWNTO") K(ELSE, "ELSE") K(END, "END") K(EXCEPT, "EXCEPT") K(EXTERNAL, "EXTERNAL")
  K(FINALLY, "FINALLY") K(FOR, "FOR") K(FORWARD, "FORWARD") K(FUNCTION, "FUNCTION") K(IF, "IF")
  K(IMPLEMENTATION, "IMPLEMENTATION") K(IN, "IN") K(INTERFACE, "INTERFACE") K(MOD, "MOD") K(NIL, "NIL")
  K(NOT, "NOT") K(OF, "OF") K(OR, "OR") K(OUT, "OUT") K(PROCEDURE, "PROCEDURE") K(PROGRAM, "PROGRAM")
  K(RECORD, "RECORD") K(REPEAT, "REPEAT") K(SET, "SET") K(SHL, "SHL") K(SHR, "SHR") K(THEN, "THEN") K(TO, "TO")
  K(TRY, "TRY") K(TYPE, "TYPE") K(UNIT, "UNIT") K(UNTIL, "UNTIL") K(USES, "USES") K(VAR, "VAR") K(WHILE, "WHILE")
  K(WITH, "WITH") K(XOR, "XOR") K(RAISE, "RAISE") K(EXIT, "EXIT") K(BREAK, "BREAK") K(CONTINUE, "CONTINUE")
  K(RESULT, "RESULT") K(TRUE_, "TRUE") K(FALSE_, "FALSE") K(INITIALIZATION, "INITIALIZATION")
  K(FINALIZATION, "FINALIZATION") K(LABEL, "LABEL") K(GOTO, "GOTO") K(PACKED, "PACKED") K(STRING, "STRING")
  K(ON, "ON") K(OBJECT, "OBJECT") K(CLASS, "CLASS")
#undef K
}

bool CompilerImpl::isReserved(Ident id) const {
  const Ident r[] = {kw_.AND, kw_.ARRAY, kw_.BEGIN, kw_.CASE, kw_.CONST, kw_.DIV, kw_.DO, kw_.DOWNTO, kw_.ELSE,
                     kw_.END, kw_.EXCEPT, kw_.FINALLY, kw_.FOR, kw_.FUNCTION, kw_.IF, kw_.IN, kw_.MOD, kw_.NIL,
                     kw_.NOT, kw_.OF, kw_.OR, kw_.PROCEDURE, kw_.PROGRAM, kw_.RECORD, kw_.REPEAT, kw_.SET, kw_.SHL,
                     kw_.SHR, kw_.THEN, kw_.TO, kw_.TRY, kw_.TYPE, kw_.UNTIL, kw_.USES, kw_.VAR, kw_.WHILE,
                     kw_.WITH, kw_.XOR, kw_.RAISE, kw_.UNIT, kw_.INTERFACE, kw_.IMPLEMENTATION, kw_.LABEL,
                     kw_.GOTO, kw_.CLASS, kw_.INITIALIZATION, kw_.FINALIZATION};
  for (Ident k : r)
    if (k == id) return true;
  return false;
}

void CompilerImpl::next() {
  prevEnd_ = tok_.pos + tok_.len;
  for (;;) {
    tok_ = tz_->next();
    if (tok_.kind == Tok::Directive) continue;  // directives the pre-processor left alone
    break;
  }
  id_ = tok_.kind == Tok::Identifier ? intern(tz_->text(tok_)) : nullptr;
  if (tok_.kind == Tok::Unknown) error("Unexpected character '" + tokText() + "'");
  if (tok_.kind == Tok::UnterminatedString) error("Unterminated string");
  if (tok_.kind == Tok::UnterminatedComment) error("Unterminated comment");
}

bool CompilerImpl::isKw(const char* kw) const { return tok_.kind == Tok::Identifier && *id_ == kw; }

void CompilerImpl::expect(Tok k) {
  if (tok_.kind != k) {
    if (k == Tok::Semicolon) error("Semicolon (';') expected");
    error(std::string(tokName(k)) + " expected but " + (tok_.kind == Tok::Eof ? std::string("end of file") : "'" + tokText() + "'") + " found");
  }
  next();
}

void CompilerImpl::expectKw(Ident kw, const char* spelled) {
  if (!isKw(kw)) error(std::string("'") + spelled + "' expected");
  next();
}

Ident CompilerImpl::expectIdent(std::string* spelled) {
  if (tok_.kind != Tok::Identifier || isReserved(id_)) error("Identifier expected");
  Ident id = id_;
  if (spelled) *spelled = tokText();
  next();
  return id;
}

std::int32_t CompilerImpl::fileIndex(const std::string& name) {
  for (size_t i = 0; i < mod_.files.size(); ++i)
    if (mod_.files[i] == name) return static_cast<std::int32_t>(i);
  mod_.files.push_back(name);
  return static_cast<std::int32_t>(mod_.files.size() - 1);
}

void CompilerImpl::locate(std::uint32_t pos, std::string& module, std::int32_t& row, std::int32_t& col) {
  module = src_->module;
  if (src_->map && src_->map->mapPosition(pos, module, row, col)) return;
  src_->lines->locate(pos, row, col);
}

void CompilerImpl::typeMismatch(std::uint32_t pos) {
  errorAt(pos, "Type mismatch");
  throw CompileAbort();
}

void CompilerImpl::errorAt(std::uint32_t pos, const std::string& text) {
  std::string module;
  std::int32_t row = 0, col = 0;
  locate(pos, module, row, col);
  msgs_.push_back({CompilerMessage::Kind::Error, module, row, col, text});
  ++errorCount_;
}

void CompilerImpl::warningAt(std::uint32_t pos, CompilerMessage::Kind kind, const std::string& text) {
  std::string module;
  std::int32_t row = 0, col = 0;
  locate(pos, module, row, col);
  msgs_.push_back({kind, module, row, col, text});
}

void CompilerImpl::error(const std::string& text) {
  errorAt(tok_.pos, text);
  throw CompileAbort();
}

// After an error: skip to a point where compiling can go on.
void CompilerImpl::skipTo(bool statementLevel) {
  int depth = 0;
  while (tok_.kind != Tok::Eof) {
    if (tok_.kind == Tok::Identifier) {
      if (depth == 0 && !statementLevel && isKw(kw_.BEGIN) && !fn_) return;
      if (isKw(kw_.BEGIN) || isKw(kw_.TRY) || isKw(kw_.CASE) || isKw(kw_.RECORD)) ++depth;
      else if (isKw(kw_.END)) {
        if (depth == 0) return;
        --depth;
      } else if (depth == 0 && !statementLevel &&
                 (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION) || isKw(kw_.VAR) || isKw(kw_.CONST) || isKw(kw_.TYPE))) {
        return;

      } else if (depth == 0 && statementLevel && (isKw(kw_.EXCEPT) || isKw(kw_.FINALLY) || isKw(kw_.UNTIL) || isKw(kw_.ELSE))) {
        return;
      }
    }
    if (tok_.kind == Tok::Semicolon && depth == 0) {
      try {
        next();
      } catch (CompileAbort&) {
      }
      return;
    }
    try {
      next();
    } catch (CompileAbort&) {
      tz_->seek(tok_.pos + (tok_.len ? tok_.len : 1));
    }
  }
}

// ============================================================================================================
// Scopes and module tables

Sym* CompilerImpl::lookup(Ident id) {
  if (locals_) {
    auto it = locals_->find(id);
    if (it != locals_->end()) return &it->second;
  }
  auto it = globals_.find(id);
  if (it != globals_.end()) return &it->second;
  return nullptr;
}

void CompilerImpl::declare(Ident id, Sym s, std::uint32_t pos) {
  auto& scope = locals_ ? *locals_ : globals_;
  if (s.seq == 0) s.seq = ++declSeq_;
  auto it = scope.find(id);
  if (it != scope.end()) {
    // Host declarations may be replaced (the one declared last counts); script names may not repeat.
    if (it->second.k == Sym::Host && s.k == Sym::Host) {
      it->second = std::move(s);
      return;
    }
    errorAt(pos, "Duplicate identifier '" + s.name + "'");
    return;
  }
  scope.emplace(id, std::move(s));
}

Type* CompilerImpl::newType(TK k) {
  auto t = std::make_unique<Type>();
  t->k = k;
  Type* r = t.get();
  typeArena_->push_back(std::move(t));
  return r;
}

std::int32_t CompilerImpl::layoutOf(const Type* t) {
  auto it = layoutIdx_.find(t);
  if (it != layoutIdx_.end()) return it->second;
  LayoutDef l;
  l.slots = t->slots;
  if (t->k == TK::Record || t->k == TK::SArray) l.runs = t->runs;
  else if (t->managed) l.runs = {0, 1};
  mod_.layouts.push_back(l);
  auto idx = static_cast<std::int32_t>(mod_.layouts.size() - 1);
  layoutIdx_[t] = idx;
  return idx;
}

std::int32_t CompilerImpl::constIdx(std::uint64_t bits) {
  for (size_t i = 0; i < mod_.consts.size() && i < 64; ++i)
    if (mod_.consts[i] == bits) return static_cast<std::int32_t>(i);
  mod_.consts.push_back(bits);
  return static_cast<std::int32_t>(mod_.consts.size() - 1);
}

std::int32_t CompilerImpl::constExt(long double v) {
  Slot s[2];
  storeExt(s, v);
  mod_.consts.push_back(s[0].u);
  mod_.consts.push_back(s[1].u);
  return static_cast<std::int32_t>(mod_.consts.size() - 2);
}

std::int32_t CompilerImpl::strIdx(const std::u16string& s) {
  for (size_t i = 0; i < mod_.strings.size(); ++i)
    if (mod_.strings[i] == s) return static_cast<std::int32_t>(i);
  mod_.strings.push_back(s);
  return static_cast<std::int32_t>(mod_.strings.size() - 1);
}

std::int32_t CompilerImpl::ansiIdx(const std::string& s) {
  for (size_t i = 0; i < mod_.ansiStrings.size(); ++i)
    if (mod_.ansiStrings[i] == s) return static_cast<std::int32_t>(i);
  mod_.ansiStrings.push_back(s);
  return static_cast<std::int32_t>(mod_.ansiStrings.size() - 1);
}

std::int32_t CompilerImpl::importOf(const HostRoutine* h) {
  auto it = importIdx_.find(h);
  if (it != importIdx_.end()) return it->second;
  ImportInfo im;
  im.name = h->upperName;
  im.decl = h->decl;
  im.sig = h->sig->toSignature();
  im.kind = static_cast<ImportInfo::Kind>(h->kind);
  im.cls = h->cls;
  im.member = h->member;
  im.note = h->note;
  mod_.imports.push_back(std::move(im));
  auto idx = static_cast<std::int32_t>(mod_.imports.size() - 1);
  importIdx_[h] = idx;
  return idx;
}

std::int32_t CompilerImpl::newGlobal(const Type* t) {
  if (static_cast<std::int64_t>(mod_.globalSlots) + t->slots > (1 << 24)) error("Too many global variables");
  std::int32_t s = mod_.globalSlots;
  mod_.globalSlots += t->slots;
  if (isManagedT(t)) {
    mod_.globalManagedRuns.push_back(s);
    mod_.globalManagedRuns.push_back(1);
  } else if (isBlock(t)) {
    for (size_t i = 0; i + 1 < t->runs.size(); i += 2) {
      mod_.globalManagedRuns.push_back(s + t->runs[i]);
      mod_.globalManagedRuns.push_back(t->runs[i + 1]);
    }
  }
  return s;
}

// ============================================================================================================
// Emission

std::int32_t CompilerImpl::emit(Op op, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e) {
  if (!fn_) error("Constant expression expected");  // code outside a routine: a declaration wanted a constant
  const OpInfo& info = opInfo(op);
  std::int32_t at = pc();
  std::int32_t args[5] = {a, b, c, d, e};
  if (owner_ && owner_->checkTemps) trackTemps(op, at, args);
  mod_.code.push_back(static_cast<std::int32_t>(op));
  for (int k = 0; info.operands[k]; ++k) {
    if (info.operands[k] == 'R' && args[k] >= kTempBase) fn_->fixups.push_back(pc());
    mod_.code.push_back(args[k]);
  }
  return at;
}

namespace {

// Instructions whose first register operand is read (a pointer, a value changed in place, a loop counter, a
// condition), not overwritten with a new value.
bool firstOperandRead(Op op) {
  switch (op) {
    case Op::STP: case Op::STP2: case Op::STPREF: case Op::COPYB: case Op::COPYBI: case Op::FINB: case Op::FINR:
    case Op::APPEND: case Op::APPENDA: case Op::SSETC: case Op::ASETC: case Op::SETLEN_S: case Op::SETLEN_A:
    case Op::SETLEN_D: case Op::SET_INCL: case Op::SET_EXCL: case Op::DSTORE: case Op::CALLV: case Op::ENDFIN:
    case Op::RAISEOBJ: case Op::FREEOBJ: case Op::JT: case Op::JF: case Op::FORUP: case Op::FORUPI: case Op::FORDN:
    case Op::FORDNI: case Op::JEQ_I: case Op::JNE_I: case Op::JLT_I: case Op::JLE_I: case Op::JGT_I: case Op::JGE_I:
    case Op::JEQ_II: case Op::JNE_II: case Op::JLT_II: case Op::JLE_II: case Op::JGT_II: case Op::JGE_II:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Checks the temporaries' discipline as code is emitted: a value written into a temporary must be read before
// the temporary is written again. A write over an unread value means two expressions were given the same
// register (the first one's value is lost). Code after an unconditional jump starts a new path.
void CompilerImpl::trackTemps(Op op, std::int32_t at, const std::int32_t* args) {
  auto& unread = fn_->unreadTemps;
  const char* operands = opInfo(op).operands;
  bool writes = operands[0] == 'R' && !firstOperandRead(op);
  // Operands of several slots (sets, string parts) are read whole; a block whose address is taken may be read
  // through the address.
  std::int32_t slots = 1;
  for (int k = 0; operands[k]; ++k)
    if (operands[k] == 'N') slots = args[k];
  bool wholeRun = op == Op::ADDRR || op == Op::FINR;
  for (int k = writes ? 1 : 0; operands[k]; ++k) {
    if (operands[k] != 'R') continue;
    std::int32_t r = args[k];
    if (wholeRun)
      while (unread.erase(r)) ++r;
    else
      for (std::int32_t n = 0; n < slots; ++n) unread.erase(r + n);
  }
  if (op == Op::CALL || op == Op::CALLH || op == Op::CALLV) {
    // The callee's frame starts at the argument base: it consumes the arguments and everything above them.
    std::int32_t base = args[1];
    for (auto it = unread.begin(); it != unread.end();)
      it = it->first >= base && it->first < kMTempBase ? unread.erase(it) : std::next(it);
  }
  if (writes && args[0] >= kTempBase) {
    if (unread.count(args[0]) && errorCount_ == 0)
      error("Internal error: temporary register overwritten before its value was used (at " + std::to_string(at) + ")");
    unread[args[0]] = at;
  }
  if (op == Op::JMP || op == Op::JMPBACK || op == Op::RET || op == Op::RERAISE || op == Op::RAISEOBJ || op == Op::HALT)
    unread.clear();
}

// The last instruction's result goes to another register.
void CompilerImpl::retarget(std::int32_t at, std::int32_t from, std::int32_t to) {
  mod_.code[static_cast<size_t>(at) + 1] = to;
  if (to >= kTempBase) fn_->fixups.push_back(at + 1);
  if (fn_->unreadTemps.erase(from) && to >= kTempBase) fn_->unreadTemps[to] = at;
}

void CompilerImpl::markPos(std::uint32_t srcPos) {
  if (!fn_) return;
  std::string module;
  std::int32_t row = 0, col = 0;
  locate(srcPos, module, row, col);
  std::int32_t f = fileIndex(module);
  if (row == fn_->lastRow && col == fn_->lastCol && f == fn_->lastFile) return;
  fn_->lastRow = row;
  fn_->lastCol = col;
  fn_->lastFile = f;
  auto p = static_cast<std::uint32_t>(pc());
  if (!mod_.positions.empty() && mod_.positions.back().pc == p) mod_.positions.back() = {p, f, row, col};
  else mod_.positions.push_back({p, f, row, col});
}

// The pc of the last instruction when it is `op` and computed e's temp; -1 otherwise.
std::int32_t CompilerImpl::justComputed(const Expr& e, Op op) const {
  if (e.k != Expr::Reg || !e.temp || e.r != lastValueReg_ || lastValuePc_ < 0) return -1;
  if (static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)]) != op) return -1;
  if (lastValuePc_ + opInfo(op).size != pc()) return -1;
  return lastValuePc_;
}

// Drops the code from `at` on (the last instruction, about to be fused into a bigger one).
void CompilerImpl::rewindTo(std::int32_t at) {
  mod_.code.resize(static_cast<size_t>(at));
  auto& fx = fn_->fixups;
  while (!fx.empty() && fx.back() >= at) fx.pop_back();
  while (!mod_.positions.empty() && mod_.positions.back().pc > static_cast<std::uint32_t>(at)) mod_.positions.pop_back();
  while (!mod_.lineMarks.empty() && mod_.lineMarks.back() > static_cast<std::uint32_t>(at)) mod_.lineMarks.pop_back();
  lastValuePc_ = -1;
  auto& unread = fn_->unreadTemps;
  for (auto it = unread.begin(); it != unread.end();) it = it->second >= at ? unread.erase(it) : std::next(it);
}

// A statement starts here: the line hook's point.
void CompilerImpl::markLine() {
  auto p = static_cast<std::uint32_t>(pc());
  if (mod_.lineMarks.empty() || mod_.lineMarks.back() != p) mod_.lineMarks.push_back(p);
}

std::int32_t CompilerImpl::allocTemp(std::int32_t n) {
  if (!fn_) error("Constant expression expected");
  std::int32_t r = fn_->tempTop;
  fn_->tempTop += n;
  if (fn_->tempTop > fn_->tempMax) fn_->tempMax = fn_->tempTop;
  return kTempBase + r;
}

std::int32_t CompilerImpl::allocMTemp() {
  if (!fn_) error("Constant expression expected");
  std::int32_t r = fn_->mtTop++;
  if (fn_->mtTop > fn_->mtMax) fn_->mtMax = fn_->mtTop;
  return kMTempBase + r;
}

void CompilerImpl::freeExpr(const Expr& e) {
  if (!e.temp || !fn_) return;
  if ((e.k == Expr::Reg || e.k == Expr::Ptr) && e.r >= kTempBase && e.r < kMTempBase) {
    std::int32_t n = e.k == Expr::Reg && e.t ? e.t->slots : 1;
    if (e.r - kTempBase + n == fn_->tempTop) fn_->tempTop = e.r - kTempBase;
  }
}

void CompilerImpl::addManaged(std::int32_t reg, const Type* t) {
  auto add = [&](std::int32_t off, std::int32_t n) {
    auto& runs = fn_->managedRuns;
    if (!runs.empty() && runs[runs.size() - 2] + runs.back() == off) runs.back() += n;
    else {
      runs.push_back(off);
      runs.push_back(n);
    }
  };
  if (isManagedT(t)) add(reg, 1);
  else if (isBlock(t))
    for (size_t i = 0; i + 1 < t->runs.size(); i += 2) add(reg + t->runs[i], t->runs[i + 1]);
}

std::int32_t CompilerImpl::jump(Op op, std::int32_t a, std::int32_t b) {
  const OpInfo& info = opInfo(op);
  int nops = info.size - 1;
  std::int32_t at;
  if (nops == 1) at = emit(op, -1);
  else if (nops == 2) at = emit(op, a, -1);
  else at = emit(op, a, b, -1);
  return at + nops;  // the word to patch
}

void CompilerImpl::patch(std::int32_t at, std::int32_t target) { mod_.code[static_cast<size_t>(at)] = target; }

void CompilerImpl::patchList(std::vector<std::int32_t>& l, std::int32_t target) {
  for (auto at : l) patch(at, target);
  l.clear();
}

void CompilerImpl::beginFunc() {
  lastValuePc_ = -1;
  fn_ = std::make_unique<Func>();
  fn_->codeStart = pc();
}

void CompilerImpl::endFunc(ProcInfo& info) {
  Func& f = *fn_;
  std::int32_t L = f.L, M = f.mtMax;
  for (auto at : f.fixups) {
    std::int32_t& v = mod_.code[static_cast<size_t>(at)];
    if (v >= kMTempBase) v = v - kMTempBase + L;
    else if (v >= kTempBase) v = v - kTempBase + L + M;
  }
  for (std::int32_t i = 0; i < M; ++i) {
    auto& runs = f.managedRuns;
    if (!runs.empty() && runs[runs.size() - 2] + runs.back() == L + i) runs.back() += 1;
    else {
      runs.push_back(L + i);
      runs.push_back(1);
    }
  }
  info.codeStart = static_cast<std::uint32_t>(f.codeStart);
  info.codeEnd = static_cast<std::uint32_t>(pc());
  info.frameSize = L + M + f.tempMax + 1;
  info.zeroEnd = L + M;
  info.managedRuns = f.managedRuns;
  fn_.reset();
  lastValuePc_ = -1;
}

// ============================================================================================================
// Types

bool CompilerImpl::sameType(const Type* a, const Type* b) const {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->k != b->k) return false;
  switch (a->k) {
    case TK::Int: case TK::Bool: case TK::AChar: case TK::WChar: case TK::Float: case TK::Currency: case TK::Str:
    case TK::AStr: case TK::PChar: case TK::Variant:
      return a->bt == b->bt;
    case TK::DArray: case TK::OArray:
      return sameType(a->elem, b->elem);
    case TK::Set:
      return a->elem == b->elem || (a->elem && b->elem && a->elem->k == b->elem->k && a->slots == b->slots);
    default:
      return false;
  }
}

const Type* CompilerImpl::parseTypeName() {
  if (isKw(kw_.STRING)) {
    next();
    if (tok_.kind == Tok::LBracket) {  // string[n]: kept as a long string
      next();
      constInt();
      expect(Tok::RBracket);
    }
    return builtins().String;
  }
  std::string spelled = tokText();
  std::uint32_t pos = tok_.pos;
  Ident id = expectIdent();
  Sym* s = lookup(id);
  if (s && s->k == Sym::TypeS) return s->type;
  if (!s)
    if (const Type* b = findBuiltin(id)) return b;
  errorAt(pos, "Unknown type '" + spelled + "'");
  throw CompileAbort();
}

const Type* CompilerImpl::makeArray(std::vector<std::pair<std::int64_t, std::int64_t>> dims, const Type* elem,
                                    std::vector<const Type*> idxTypes) {
  const Type* t = elem;
  for (size_t i = dims.size(); i-- > 0;) {
    Type* a = newType(TK::SArray);
    a->bt = BaseType::StaticArray;
    a->lo = dims[i].first;
    a->hi = dims[i].second;
    a->elem = t;
    a->idx = idxTypes[i];
    if (a->hi < a->lo || (a->hi - a->lo + 1) * t->slots > (1 << 22)) error("Array too large or invalid range");
    finishLayout(*a);
    t = a;
  }
  return t;
}

const Type* CompilerImpl::parseType(const std::string& name) {
  NestGuard guard(this);
  if (isKw(kw_.PACKED)) next();
  if (tok_.kind == Tok::LParen) {  // enumeration
    next();
    Type* t = newType(TK::Enum);
    t->bt = BaseType::Enum;
    t->name = name;
    std::vector<std::pair<Ident, std::uint32_t>> ids;
    for (;;) {
      std::uint32_t pos = tok_.pos;
      std::string spelled;
      Ident id = expectIdent(&spelled);
      t->enumNames.push_back(spelled);
      ids.push_back({id, pos});
      if (tok_.kind != Tok::Comma) break;
      next();
    }
    expect(Tok::RParen);
    t->lo = 0;
    t->hi = static_cast<std::int64_t>(t->enumNames.size()) - 1;
    for (size_t i = 0; i < ids.size(); ++i) {
      Sym s;
      s.k = Sym::Const;
      s.name = t->enumNames[i];
      s.type = t;
      s.cv.i = static_cast<std::int64_t>(i);
      declare(ids[i].first, std::move(s), ids[i].second);
    }
    return t;
  }
  if (isKw(kw_.ARRAY)) {
    next();
    if (tok_.kind == Tok::LBracket) {
      next();
      std::vector<std::pair<std::int64_t, std::int64_t>> dims;
      std::vector<const Type*> idxTypes;
      for (;;) {
        Sym* s = tok_.kind == Tok::Identifier ? lookup(id_) : nullptr;
        const Type* bt = (s && s->k == Sym::TypeS) ? s->type : (!s && tok_.kind == Tok::Identifier ? findBuiltin(id_) : nullptr);
        if (bt) {
          next();
          if (!bt->isOrdinal() || bt->hi - bt->lo > (1 << 20)) error("Invalid array index type");
          dims.push_back({bt->lo, bt->hi});
          idxTypes.push_back(bt);
        } else {
          const Type* lt = nullptr;
          std::int64_t lo = constInt(&lt);
          expect(Tok::DotDot);
          std::int64_t hi = constInt();
          dims.push_back({lo, hi});
          idxTypes.push_back(lt);
        }
        if (tok_.kind != Tok::Comma) break;
        next();
      }
      expect(Tok::RBracket);
      expectKw(kw_.OF, "of");
      const Type* elem = parseType();
      auto* t = const_cast<Type*>(makeArray(dims, elem, idxTypes));
      if (!name.empty()) t->name = name;
      return t;
    }
    expectKw(kw_.OF, "of");
    if (isKw(kw_.CONST)) {
      next();
      return builtins().ArrayOfConst;
    }
    const Type* elem = parseType();
    Type* t = newType(TK::DArray);
    t->bt = BaseType::DynArray;
    t->elem = elem;
    t->managed = true;
    t->name = name;
    return t;
  }
  if (isKw(kw_.SET)) {
    next();
    expectKw(kw_.OF, "of");
    const Type* elem = parseType();
    // A set of WideChar holds the first 256 characters, as Delphi reduces it to a set of AnsiChar.
    if (!elem->isOrdinal() || elem->lo < 0 || (elem->hi > 255 && elem->k != TK::WChar)) error("Set base type out of range");
    Type* t = newType(TK::Set);
    t->bt = BaseType::Set;
    t->elem = elem;
    t->slots = elem->hi < 64 ? 1 : 4;
    t->name = name;
    return t;
  }
  if (isKw(kw_.RECORD)) {
    next();
    Type* t = newType(TK::Record);
    t->bt = BaseType::Record;
    t->name = name;
    while (!isKw(kw_.END)) {
      std::vector<std::pair<Ident, std::string>> ids;
      for (;;) {
        std::string spelled;
        std::uint32_t pos = tok_.pos;
        Ident id = expectIdent(&spelled);
        for (const auto& f : t->fields)
          if (f.id == id) errorAt(pos, "Duplicate identifier '" + spelled + "'");
        ids.push_back({id, spelled});
        if (tok_.kind != Tok::Comma) break;
        next();
      }
      expect(Tok::Colon);
      const Type* ft = parseType();
      for (auto& [id, sp] : ids) t->fields.push_back({id, sp, ft, 0});
      if (tok_.kind == Tok::Semicolon) next();
      else if (!isKw(kw_.END)) error("Semicolon (';') expected");
    }
    next();
    finishLayout(*t);
    if (t->slots > (1 << 22)) error("Record too large");
    return t;
  }
  if (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION)) {
    bool isFn = isKw(kw_.FUNCTION);
    next();
    Type* t = newType(TK::Proc);
    t->bt = BaseType::Proc;
    t->name = name;
    t->sig = parseParams(isFn, nullptr, nullptr);
    if (isKw(kw_.OF)) {
      // A method pointer: scripts declare no classes, so its value is a script routine like any other.
      next();
      expectKw(kw_.OBJECT, "object");
      t->sig->ofObject = true;
    }
    return t;
  }
  // A type name, or a subrange of constants.
  if (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    Sym* s = lookup(id_);
    if ((s && s->k == Sym::TypeS) || (!s && findBuiltin(id_)) || isKw(kw_.STRING)) return parseTypeName();
    if (!s) error("Unknown type '" + tokText() + "'");
  } else if (isKw(kw_.STRING)) {
    return parseTypeName();
  }
  const Type* lt = nullptr;
  std::int64_t lo = constInt(&lt);
  expect(Tok::DotDot);
  std::int64_t hi = constInt();
  if (hi < lo) error("Invalid subrange");
  Type* t = newType(lt ? lt->k : TK::Int);
  const Type* base = lt ? lt : builtins().Integer;
  t->bt = base->bt;
  if (base->k == TK::Int) t->bt = lo >= 0 && hi <= 255 ? BaseType::U8 : lo >= -128 && hi <= 127 ? BaseType::S8
                                 : lo >= 0 && hi <= 65535 ? BaseType::U16 : lo >= -32768 && hi <= 32767 ? BaseType::S16
                                 : lo >= INT32_MIN && hi <= INT32_MAX ? BaseType::S32 : BaseType::S64;
  t->lo = lo;
  t->hi = hi;
  t->enumNames = base->enumNames;
  t->name = name;
  return t;
}

// ============================================================================================================
// Constants

ConstVal CompilerImpl::constExpr(const Type*& t) {
  std::uint32_t pos = tok_.pos;
  Expr e = expression();
  if (e.k != Expr::Const) {
    errorAt(pos, "Constant expression expected");
    throw CompileAbort();
  }
  t = e.t;
  return e.c;
}

std::int64_t CompilerImpl::constInt(const Type** tp) {
  const Type* t = nullptr;
  std::uint32_t pos = tok_.pos;
  ConstVal v = constExpr(t);
  if (!t->isOrdinal()) {
    errorAt(pos, "Ordinal constant expected");
    throw CompileAbort();
  }
  if (tp) *tp = t;
  return v.i;
}

// ============================================================================================================
// Declarations

std::unique_ptr<ProcSig> CompilerImpl::parseParams(bool isFunction, std::string* name, std::uint32_t* namePos) {
  auto sig = std::make_unique<ProcSig>();
  if (name) {
    if (namePos) *namePos = tok_.pos;
    expectIdent(name);
  }
  if (tok_.kind == Tok::LParen) {
    next();
    while (tok_.kind != Tok::RParen) {
      ParamMode mode = ParamMode::Value;
      if (isKw(kw_.VAR)) { mode = ParamMode::Var; next(); }
      else if (isKw(kw_.CONST)) { mode = ParamMode::Const; next(); }
      else if (isKw(kw_.OUT)) { mode = ParamMode::Out; next(); }
      std::vector<std::pair<Ident, std::string>> ids;
      for (;;) {
        std::string spelled;
        Ident id = expectIdent(&spelled);
        ids.push_back({id, spelled});
        if (tok_.kind != Tok::Comma) break;
        next();
      }
      const Type* t = nullptr;
      if (tok_.kind == Tok::Colon) {
        next();
        if (isKw(kw_.ARRAY)) {
          next();
          expectKw(kw_.OF, "of");
          if (isKw(kw_.CONST)) {
            next();
            t = builtins().ArrayOfConst;
          } else {
            const Type* elem = parseTypeName();
            Type* oa = newType(TK::OArray);
            oa->bt = BaseType::OpenArray;
            oa->elem = elem;
            oa->managed = true;
            t = oa;
          }
        } else {
          t = parseTypeName();
        }
      } else if (mode == ParamMode::Value) {
        error("':' expected");
      } else {
        error("Untyped parameters are not supported");
      }
      for (auto& [id, sp] : ids) sig->params.push_back({id, sp, mode, t});
      if (tok_.kind == Tok::Semicolon) next();
      else if (tok_.kind != Tok::RParen) error("')' expected");
    }
    next();
  }
  if (isFunction) {
    expect(Tok::Colon);
    sig->result = parseTypeName();
  }
  return sig;
}

void CompilerImpl::parseConstSection(bool global) {
  next();
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      std::string spelled;
      std::uint32_t pos = tok_.pos;
      Ident id = expectIdent(&spelled);
      if (tok_.kind == Tok::Colon) {  // typed constant: an initialised variable
        next();
        const Type* t = parseType();
        expect(Tok::Equal);
        std::uint32_t vpos = tok_.pos;
        const Type* vt = nullptr;
        ConstVal v = constExpr(vt);
        Expr ce;
        ce.k = Expr::Const;
        ce.t = vt;
        ce.c = v;
        if (!assignable(t, ce)) errorAt(vpos, "Type mismatch");
        Sym s;
        s.k = Sym::Var;
        s.name = spelled;
        s.type = t;
        if (global || !fn_) {
          s.global = true;
          s.slot = newGlobal(t);
          GlobalInit gi{s.slot, 0, 0};
          if (t->k == TK::Str || t->k == TK::Variant) { gi.kind = 2; gi.index = strIdx(vt->isString() || vt->isChar() ? v.s : u""); }
          else if (t->k == TK::AStr || t->k == TK::PChar) { gi.kind = 3; gi.index = ansiIdx(utf16ToUtf8(v.s)); }
          else if (t->k == TK::Float && t->bt == BaseType::Extended) { gi.kind = 1; gi.index = constExt(vt->isFloat() ? v.f : static_cast<long double>(v.i)); }
          else if (t->k == TK::Float) {
            long double f = vt->isFloat() ? v.f : static_cast<long double>(v.i);
            gi.index = constIdx(t->bt == BaseType::Single ? bitsOf(static_cast<float>(f)) : bitsOf(static_cast<double>(f)));
          } else if (t->k == TK::Currency) {
            long double f = vt->isFloat() ? v.f : static_cast<long double>(v.i);
            gi.index = constIdx(static_cast<std::uint64_t>(std::llroundl(f * 10000)));
          } else if (t->isOrdinal()) gi.index = constIdx(static_cast<std::uint64_t>(wrapTo(t, v.i)));
          else if (t->k == TK::Set) gi.index = constIdx(v.set[0]);
          else errorAt(vpos, "Typed constants of this type are not supported");
          if (t->k == TK::Variant) errorAt(vpos, "Typed constants of this type are not supported");
          mod_.globalInits.push_back(gi);
        } else {
          errorAt(pos, "Local typed constants are not supported");
        }
        declare(id, std::move(s), pos);
      } else {
        expect(Tok::Equal);
        const Type* t = nullptr;
        ConstVal v = constExpr(t);
        Sym s;
        s.k = Sym::Const;
        s.name = spelled;
        s.type = t;
        s.cv = v;
        declare(id, std::move(s), pos);
      }
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors) throw;
      skipTo(false);
    }
  }
}

void CompilerImpl::parseTypeSection() {
  next();
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      std::string spelled;
      std::uint32_t pos = tok_.pos;
      Ident id = expectIdent(&spelled);
      expect(Tok::Equal);
      if (isKw(kw_.TYPE)) next();  // "type X = type Y": a distinct copy is not needed here
      if (isKw(kw_.CLASS)) error("Classes are not supported in scripts");
      std::uint32_t seq = ++declSeq_;  // the type before the enumeration's names it declares
      const Type* t = parseType(spelled);
      Sym s;
      s.seq = seq;
      s.k = Sym::TypeS;
      s.name = spelled;
      s.type = t;
      declare(id, std::move(s), pos);
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors) throw;
      skipTo(false);
    }
  }
}

void CompilerImpl::parseVarSection(bool global) {
  next();
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      std::vector<std::tuple<Ident, std::string, std::uint32_t>> ids;
      for (;;) {
        std::string spelled;
        std::uint32_t pos = tok_.pos;
        Ident id = expectIdent(&spelled);
        ids.push_back({id, spelled, pos});
        if (tok_.kind != Tok::Comma) break;
        next();
      }
      expect(Tok::Colon);
      const Type* t = parseType();
      if (t->k == TK::OArray) error("Open arrays are allowed only as parameters");
      std::int32_t initIdx = -1;
      ConstVal iv;
      const Type* ivt = nullptr;
      if (tok_.kind == Tok::Equal) {
        next();
        std::uint32_t vpos = tok_.pos;
        iv = constExpr(ivt);
        Expr ce;
        ce.k = Expr::Const;
        ce.t = ivt;
        ce.c = iv;
        if (!assignable(t, ce) || ids.size() != 1) errorAt(vpos, "Type mismatch");
        initIdx = 0;
      }
      for (auto& [id, sp, pos] : ids) {
        Sym s;
        s.k = Sym::Var;
        s.name = sp;
        s.type = t;
        if (global || !fn_) {
          s.global = true;
          s.slot = newGlobal(t);
          GlobalInfo gi;
          gi.name = sp;
          gi.slot = s.slot;
          gi.type = t->bt;
          gi.slots = t->slots;
          gi.typeName = typeDisplayName(t);
          mod_.globals.push_back(gi);
          if (initIdx >= 0) {
            GlobalInit g{s.slot, 0, 0};
            if (t->k == TK::Str) { g.kind = 2; g.index = strIdx(iv.s); }
            else if (t->k == TK::AStr || t->k == TK::PChar) { g.kind = 3; g.index = ansiIdx(utf16ToUtf8(iv.s)); }
            else if (t->bt == BaseType::Extended) { g.kind = 1; g.index = constExt(ivt->isFloat() ? iv.f : static_cast<long double>(iv.i)); }
            else if (t->k == TK::Float) {
              long double f = ivt->isFloat() ? iv.f : static_cast<long double>(iv.i);
              g.index = constIdx(t->bt == BaseType::Single ? bitsOf(static_cast<float>(f)) : bitsOf(static_cast<double>(f)));
            } else if (t->isOrdinal()) g.index = constIdx(static_cast<std::uint64_t>(wrapTo(t, iv.i)));
            else errorAt(pos, "Initialised variables of this type are not supported");
            mod_.globalInits.push_back(g);
          }
        } else {
          s.slot = fn_->L;
          fn_->L += t->slots;
          addManaged(s.slot, t);
          s.pos = pos;
          if (initIdx >= 0) errorAt(pos, "Local variables cannot be initialised");
        }
        declare(id, std::move(s), pos);
      }
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors) throw;
      skipTo(false);
    }
  }
}

void CompilerImpl::parseUses() {
  next();
  for (;;) {
    std::string spelled;
    std::uint32_t pos = tok_.pos;
    Ident id = expectIdent(&spelled);
    bool seen = false;
    for (Ident u : usedUnits_) seen = seen || u == id;
    if (!seen) {
      usedUnits_.push_back(id);
      // The unit's code is compiled with its own tokens; keep ours.
      auto savedSrc = std::move(src_);
      auto savedTz = std::move(tz_);
      Token savedTok = tok_;
      Ident savedId = id_;
      std::uint32_t savedPrev = prevEnd_;
      bool ok = false;
      int errorsBefore = errorCount_;
      try {
        ok = owner_->onUses ? owner_->onUses(*owner_, *id) : false;
      } catch (CompileAbort&) {
        ok = false;
      }
      src_ = std::move(savedSrc);
      tz_ = std::move(savedTz);
      tok_ = savedTok;
      id_ = savedId;
      prevEnd_ = savedPrev;
      if (!ok && errorCount_ == errorsBefore) errorAt(pos, "Unable to find or compile unit '" + spelled + "'");
    }
    if (tok_.kind != Tok::Comma) break;
    next();
  }
  expect(Tok::Semicolon);
}

void CompilerImpl::exportCheck(const ProcDef& pd) {
  if (!owner_->onExportCheck) return;
  RoutineInfo ri;
  ri.name = pd.name;
  ri.isFunction = pd.sig->result != nullptr;
  if (pd.sig->result) {
    ri.resultType = pd.sig->result->bt;
    ri.resultTypeName = typeDisplayName(pd.sig->result);
  }
  for (const auto& p : pd.sig->params)
    ri.params.push_back({p.name, p.mode, p.type ? p.type->bt : BaseType::None, typeDisplayName(p.type)});
  int before = errorCount_;
  if (!owner_->onExportCheck(*owner_, ri) && errorCount_ == before)
    errorAt(static_cast<std::uint32_t>(pd.declPos), "Export check failed for '" + pd.name + "'");
}

void CompilerImpl::parseRoutine(bool isFunction) {
  std::uint32_t startPos = tok_.pos;
  next();
  std::string name;
  std::uint32_t namePos = 0;
  auto sig = parseParams(isFunction, &name, &namePos);
  std::string decl(src_->text.substr(startPos, prevEnd_ - startPos));
  expect(Tok::Semicolon);
  Ident id = intern(name);
  bool isForward = false, isExternal = false;
  std::string externalNote;
  for (;;) {
    if (isKw(kw_.FORWARD)) { isForward = true; next(); expect(Tok::Semicolon); }
    else if (isKw(kw_.EXTERNAL)) {
      isExternal = true;
      next();
      // 'name@library.dll [stdcall]': a call into a Windows library, which this system cannot make.
      if (tok_.kind == Tok::String) {
        std::string target = utf16ToUtf8(Tokenizer::stringValue(tz_->text(tok_)));
        if (target.find('@') != std::string::npos) externalNote = "calls into Windows libraries (" + target + ") are not available on this system";
      }
      while (tok_.kind != Tok::Semicolon && tok_.kind != Tok::Eof) next();
      expect(Tok::Semicolon);
    } else if (tok_.kind == Tok::Identifier && (*id_ == "STDCALL" || *id_ == "REGISTER" || *id_ == "CDECL" || *id_ == "OVERLOAD")) {
      next();
      expect(Tok::Semicolon);
    } else break;
  }
  if (isExternal) {
    // An external routine is bound at run time by its name, like a host routine.
    auto* hr = new HostRoutine();
    hr->decl = decl;
    hr->name = name;
    hr->upperName = *id;
    hr->note = externalNote;
    hr->sig = sig.get();
    ownSigs_.push_back(std::move(sig));
    ownExternals_.emplace_back(hr);
    Sym s;
    s.k = Sym::Host;
    s.name = name;
    s.host = hr;
    auto it = globals_.find(id);
    if (it != globals_.end() && it->second.k != Sym::Host) errorAt(namePos, "Duplicate identifier '" + name + "'");
    else {
      s.seq = ++declSeq_;
      globals_[id] = std::move(s);
    }
    return;
  }
  ProcDef* pd = nullptr;
  auto it = globals_.find(id);
  if (it != globals_.end() && it->second.k == Sym::Proc) {
    ProcDef* prev = procs_[static_cast<size_t>(it->second.proc)].get();
    if (prev->defined || isForward) {
      errorAt(namePos, "Duplicate identifier '" + name + "'");
    } else {
      // The body of a forward declaration: the headers must agree.
      bool same = prev->sig->params.size() == sig->params.size() && ((prev->sig->result == nullptr) == (sig->result == nullptr));
      for (size_t i = 0; same && i < sig->params.size(); ++i)
        same = prev->sig->params[i].mode == sig->params[i].mode && sameType(prev->sig->params[i].type, sig->params[i].type);
      if (same && sig->result) same = sameType(prev->sig->result, sig->result);
      if (!same) errorAt(namePos, "Declaration of '" + name + "' differs from previous declaration");
      pd = prev;
    }
  } else if (it != globals_.end() && it->second.k != Sym::Host) {
    errorAt(namePos, "Duplicate identifier '" + name + "'");
  }
  if (!pd) {
    auto np = std::make_unique<ProcDef>();
    np->name = name;
    np->id = id;
    np->sig = std::move(sig);
    np->index = static_cast<std::int32_t>(procs_.size());
    np->decl = decl;
    np->declPos = static_cast<std::int32_t>(namePos);
    pd = np.get();
    procs_.push_back(std::move(np));
    ProcInfo info;
    info.name = name;
    info.decl = decl;
    info.sig = pd->sig->toSignature();
    info.resultManaged = pd->sig->result && isManagedT(pd->sig->result);
    mod_.procs.push_back(std::move(info));
    Sym s;
    s.k = Sym::Proc;
    s.name = name;
    s.proc = pd->index;
    s.seq = ++declSeq_;
    if (it == globals_.end() || it->second.k == Sym::Host) globals_[id] = std::move(s);
    exportCheck(*pd);
  }
  if (isForward || inInterface_) {
    pd->forward = true;
    return;
  }
  pd->defined = true;
  compileRoutineBody(*pd);
}

void CompilerImpl::compileRoutineBody(ProcDef& pd) {
  std::unordered_map<Ident, Sym> locals;
  locals_ = &locals;
  beginFunc();
  Func& f = *fn_;
  const ProcSig& sig = *pd.sig;
  f.nameId = pd.id;
  if (sig.result) {
    f.result = sig.result;
    f.resultSlot = 0;
    f.L = sig.result->slots;
    if (isBlock(sig.result) && sig.result->managed) {
      mod_.procs[static_cast<size_t>(pd.index)].resultManaged = true;
      mod_.procs[static_cast<size_t>(pd.index)].resultLayout = layoutOf(sig.result);
    }
  }
  for (const auto& p : sig.params) {
    Sym s;
    s.k = Sym::Var;
    s.name = p.name;
    s.type = p.type;
    s.slot = f.L;
    s.byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
    s.readOnly = p.mode == ParamMode::Const;
    f.L += s.byRef ? 1 : p.type->slots;
    if (!s.byRef) addManaged(s.slot, p.type);
    if (locals.count(p.id)) errorAt(tok_.pos, "Duplicate identifier '" + p.name + "'");
    locals.emplace(p.id, std::move(s));
  }
  try {
    while (isKw(kw_.VAR) || isKw(kw_.CONST) || isKw(kw_.TYPE)) {
      if (isKw(kw_.VAR)) parseVarSection(false);
      else if (isKw(kw_.CONST)) parseConstSection(false);
      else parseTypeSection();
    }
    if (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION)) error("Nested routines are not supported");
    markPos(tok_.pos);
    expectKw(kw_.BEGIN, "begin");
    statementList(kw_.END);
    markPos(tok_.pos);
    patchHere(f.exitJumps);
    emit(Op::RET);
    expectKw(kw_.END, "end");
    expect(Tok::Semicolon);
  } catch (CompileAbort&) {
    if (fn_) {
      patchHere(fn_->exitJumps);
      emit(Op::RET);
    }
    locals_ = nullptr;
    if (fn_) endFunc(mod_.procs[static_cast<size_t>(pd.index)]);
    withs_.clear();
    throw;
  }
  endFunc(mod_.procs[static_cast<size_t>(pd.index)]);
  locals_ = nullptr;
  // Hints for local variables that nothing reads or writes, in declaration order.
  std::vector<const Sym*> unused;
  for (const auto& [id, sym] : locals)
    if (sym.k == Sym::Var && !sym.used && sym.pos != 0) unused.push_back(&sym);
  std::sort(unused.begin(), unused.end(), [](const Sym* a, const Sym* b) { return a->pos < b->pos; });
  for (const Sym* u : unused) warningAt(u->pos, CompilerMessage::Kind::Hint, "Variable '" + u->name + "' never used");
}

void CompilerImpl::parseDeclarations(bool global) {
  for (;;) {
    try {
      if (isKw(kw_.VAR)) parseVarSection(global);
      else if (isKw(kw_.CONST)) parseConstSection(global);
      else if (isKw(kw_.TYPE)) parseTypeSection();
      else if (isKw(kw_.PROCEDURE)) parseRoutine(false);
      else if (isKw(kw_.FUNCTION)) parseRoutine(true);
      else if (isKw(kw_.USES)) parseUses();
      else break;
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors) throw;
      skipTo(false);
      if (isKw(kw_.END)) {
        // The end of a routine whose body failed: step over "end;".
        try {
          next();
          if (tok_.kind == Tok::Semicolon) next();
        } catch (CompileAbort&) {
        }
      }
    }
  }
}

// ============================================================================================================
// Expressions: values

std::int32_t CompilerImpl::regFor(const Type* t) {
  if (isManagedT(t)) {
    std::int32_t r = allocMTemp();
    return r;
  }
  return allocTemp(t->slots);
}

Expr CompilerImpl::makeConstInt(std::int64_t v, const Type* t) {
  Expr e;
  e.k = Expr::Const;
  e.t = t;
  e.c.i = v;
  return e;
}

void CompilerImpl::loadConst(const Expr& e, std::int32_t r) {
  const Type* t = e.t;
  auto loadInt = [&](std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) emit(Op::LOADI, r, static_cast<std::int32_t>(v));
    else emit(Op::LOADK, r, constIdx(static_cast<std::uint64_t>(v)));
  };
  switch (t->k) {
    case TK::Int: case TK::Bool: case TK::AChar: case TK::WChar: case TK::Enum: loadInt(e.c.i); break;
    case TK::Nil: case TK::Proc: emit(Op::LOADI, r, 0); break;
    case TK::DArray: case TK::Variant: emit(Op::CLR, r); break;
    case TK::Float:
      if (t->bt == BaseType::Extended) emit(Op::LOADK2, r, constExt(e.c.f));
      else if (t->bt == BaseType::Single) emit(Op::LOADK, r, constIdx(bitsOf(static_cast<float>(e.c.f))));
      else emit(Op::LOADK, r, constIdx(bitsOf(static_cast<double>(e.c.f))));
      break;
    case TK::Currency: emit(Op::LOADK, r, constIdx(static_cast<std::uint64_t>(std::llroundl(e.c.f * 10000)))); break;
    case TK::Str: emit(Op::LOADKS, r, strIdx(e.c.s)); break;
    case TK::AStr: case TK::PChar: emit(Op::LOADKA, r, ansiIdx(utf16ToUtf8(e.c.s))); break;
    case TK::Set:
      for (std::int32_t k = 0; k < t->slots; ++k) emit(Op::LOADK, r + k, constIdx(e.c.set[k]));
      break;
    default: error("Invalid constant");
  }
}

void CompilerImpl::dischargeJumps(Expr& e) {
  if (e.tl.empty() && e.fl.empty() && e.k != Expr::Cmp) return;
  if (e.tl.empty() && e.fl.empty() && e.k == Expr::Cmp) {
    static const Op ops[] = {Op::EQ_I, Op::NE_I, Op::LT_I, Op::LE_I, Op::GT_I, Op::GE_I};
    std::int32_t b = e.cb;
    if (e.cbImm) {
      b = allocTemp();
      emit(Op::LOADI, b, e.cb);
    }
    std::int32_t dst = allocTemp();
    std::int32_t at = emit(ops[e.cmpOp], dst, e.ca, b);
    setValueOp(at, dst);
    Expr r;
    r.k = Expr::Reg;
    r.t = builtins().Boolean;
    r.r = dst;
    r.temp = true;
    e = r;
    return;
  }
  goIfTrue(e);
  std::int32_t dst = allocTemp();
  emit(Op::LOADI, dst, 1);
  std::int32_t j = jump(Op::JMP);
  patchHere(e.fl);
  emit(Op::LOADI, dst, 0);
  patch(j, pc());
  Expr r;
  r.k = Expr::Reg;
  r.t = builtins().Boolean;
  r.r = dst;
  r.temp = true;
  e = r;
}

// Puts the value in register r (r holds the expression's type; managed registers receive a new reference).
void CompilerImpl::toRegAt(Expr& e, std::int32_t r) {
  dischargeJumps(e);
  const Type* t = e.t;
  bool managed = isManagedT(t);
  switch (e.k) {
    case Expr::Const: loadConst(e, r); break;
    case Expr::Reg:
      if (e.r != r && !managed && e.temp && e.r == lastValueReg_ && lastValuePc_ >= 0 &&
          lastValuePc_ + opInfo(static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)])).size == pc()) {
        // The value was just computed into a temp: compute it straight into r instead.
        retarget(lastValuePc_, e.r, r);
        lastValuePc_ = -1;
      } else if (e.r != r) {
        if (isBlock(t)) {
          std::int32_t p = allocTemp(), q = allocTemp();
          emit(Op::ADDRR, p, r);
          emit(Op::ADDRR, q, e.r);
          emit(Op::COPYB, p, q, layoutOf(t));
        } else if (managed) emit(Op::MOVREF, r, e.r);
        else if (t->slots == 2) emit(Op::MOV2, r, e.r);
        else emit(Op::MOV, r, e.r);
      }
      break;
    case Expr::Global:
      if (isBlock(t)) {
        std::int32_t p = allocTemp(), q = allocTemp();
        emit(Op::ADDRR, p, r);
        emit(Op::ADDRG, q, e.off);
        emit(Op::COPYB, p, q, layoutOf(t));
      } else emit(managed ? Op::LOADGREF : t->slots == 2 ? Op::LOADG2 : Op::LOADG, r, e.off);
      break;
    case Expr::Ptr:
      if (isBlock(t)) {
        std::int32_t p = allocTemp(), q = e.r;
        emit(Op::ADDRR, p, r);
        if (e.off) {
          q = allocTemp();
          emit(Op::ADDP, q, e.r, e.off);
        }
        emit(Op::COPYB, p, q, layoutOf(t));
      } else emit(managed ? Op::LDPREF : t->slots == 2 ? Op::LDP2 : Op::LDP, r, e.r, e.off);
      break;
    case Expr::DElem: {
      std::int32_t at = emit(Op::DLOAD, r, e.r, e.off);
      setValueOp(at, r);
      break;
    }
    case Expr::StrElem: {
      std::int32_t s = allocTemp();
      emit(Op::LDP, s, e.r, 0);
      emit(t->k == TK::AChar ? Op::ACHR : Op::SCHR, r, s, e.off);
      break;
    }
    case Expr::Proc: emit(Op::LOADPROC, r, e.proc + 1); break;
    case Expr::Host: emit(Op::LOADPROC, r, -(importOf(e.host) + 1)); break;
    default: error("Expression has no value");
  }
  freeExpr(e);
  Expr n;
  n.k = Expr::Reg;
  n.t = t;
  n.r = r;
  n.temp = r >= kTempBase;
  e = n;
}

void CompilerImpl::toAnyReg(Expr& e) {
  dischargeJumps(e);
  if (e.k == Expr::Reg) return;
  if (e.k == Expr::Void || e.k == Expr::TypeRef || e.k == Expr::None || e.k == Expr::Intrinsic) error("Expression has no value");
  const Type* t = e.t;
  // The value may land in the register its pointer or source frees; toRegAt must not free it a second time
  // (the value's register would become free while the value is still to be used).
  freeExpr(e);
  e.temp = false;
  std::int32_t r = regFor(t);
  toRegAt(e, r);
  e.temp = true;
}

// The left operand of a binary operator is read before the right one is computed: a call on the right may
// change the variable, or resize the array an element pointer points into.
// A Boolean still held as jumps (or as a pending comparison) becomes a value first: the right operand's code
// would otherwise sit between the jumps and their targets, and be skipped on one of the paths.
void CompilerImpl::settle(Expr& e) {
  if (e.k == Expr::Cmp || !e.tl.empty() || !e.fl.empty()) {
    dischargeJumps(e);
    return;
  }
  if (e.k == Expr::Ptr || e.k == Expr::DElem || e.k == Expr::StrElem || e.k == Expr::Global) {
    if (isBlock(e.t) || !e.t) return;
    toAnyReg(e);
  }
}

// A string operand that stays valid while later operands are computed: a local variable, or a reference of
// its own in a temp (globals and fields could change under a call).
void CompilerImpl::toStable(Expr& e) {
  if (e.k == Expr::Reg) return;
  toAnyReg(e);
}

void CompilerImpl::addressOf(const Expr& e, std::int32_t r) {
  switch (e.k) {
    case Expr::Reg: emit(Op::ADDRR, r, e.r); break;
    case Expr::Global: emit(Op::ADDRG, r, e.off); break;
    case Expr::Ptr:
      if (e.off || e.r != r) emit(Op::ADDP, r, e.r, e.off);
      break;
    case Expr::DElem: emit(Op::DIDX, r, e.r, e.off, e.t->slots); break;
    default: error("Variable required");
  }
}

Expr CompilerImpl::ptrExpr(Expr e) {
  if (e.k == Expr::Ptr) return e;
  std::int32_t p = allocTemp();
  addressOf(e, p);
  Expr n;
  n.k = Expr::Ptr;
  n.t = e.t;
  n.r = p;
  n.temp = true;
  n.lvalue = e.lvalue;
  n.readOnly = e.readOnly;
  return n;
}

// Falls through when e is true; jumps (e.fl) when false.
void CompilerImpl::goIfTrue(Expr& e) {
  std::vector<std::int32_t> fl;
  if (e.k == Expr::Const) {
    if (e.c.i == 0) fl.push_back(jump(Op::JMP));
  } else if (e.k == Expr::Cmp) {
    static const Op inv[] = {Op::JNE_I, Op::JEQ_I, Op::JGE_I, Op::JGT_I, Op::JLE_I, Op::JLT_I};
    static const Op invI[] = {Op::JNE_II, Op::JEQ_II, Op::JGE_II, Op::JGT_II, Op::JLE_II, Op::JLT_II};
    fl.push_back(jump(e.cbImm ? invI[e.cmpOp] : inv[e.cmpOp], e.ca, e.cb));
  } else if (e.k != Expr::None) {
    Expr v = e;
    v.tl.clear();
    v.fl.clear();
    toAnyReg(v);
    fl.push_back(jump(Op::JF, v.r));
  }
  patchHere(e.tl);
  for (auto x : e.fl) fl.push_back(x);
  e.fl = fl;
  e.k = Expr::None;
}

// Falls through when e is false; jumps (e.tl) when true.
void CompilerImpl::goIfFalse(Expr& e) {
  std::vector<std::int32_t> tl;
  if (e.k == Expr::Const) {
    if (e.c.i != 0) tl.push_back(jump(Op::JMP));
  } else if (e.k == Expr::Cmp) {
    static const Op dir[] = {Op::JEQ_I, Op::JNE_I, Op::JLT_I, Op::JLE_I, Op::JGT_I, Op::JGE_I};
    static const Op dirI[] = {Op::JEQ_II, Op::JNE_II, Op::JLT_II, Op::JLE_II, Op::JGT_II, Op::JGE_II};
    tl.push_back(jump(e.cbImm ? dirI[e.cmpOp] : dir[e.cmpOp], e.ca, e.cb));
  } else if (e.k != Expr::None) {
    Expr v = e;
    v.tl.clear();
    v.fl.clear();
    toAnyReg(v);
    tl.push_back(jump(Op::JT, v.r));
  }
  patchHere(e.fl);
  for (auto x : e.tl) tl.push_back(x);
  e.tl = tl;
  e.k = Expr::None;
}

const Type* CompilerImpl::arithType(const Type* a, const Type* b) const {
  const Builtins& B = builtins();
  if (a->k == TK::Variant || b->k == TK::Variant) return B.Variant;
  if (a->k == TK::Float || b->k == TK::Float || a->k == TK::Currency || b->k == TK::Currency) {
    if (a->bt == BaseType::Extended || b->bt == BaseType::Extended) return B.Extended;
    if (a->k == TK::Currency && b->k == TK::Currency) return B.Currency;
    if (a->k == TK::Currency || b->k == TK::Currency) return B.Extended;
    return B.Double;
  }
  if (a->bt == BaseType::S64 || b->bt == BaseType::S64) return B.Int64;
  bool ua = a->bt == BaseType::U32, ub = b->bt == BaseType::U32;
  if (ua && ub) return B.Cardinal;
  if (ua || ub) {
    // Cardinal with a signed operand: Int64, unless the other is a constant that fits.
    return B.Int64;
  }
  return B.Integer;
}

bool CompilerImpl::assignable(const Type* to, const Expr& e) const {
  const Type* from = e.t;
  if (!to || !from) return false;
  if (sameType(to, from)) return true;
  if (to->k == TK::Variant) return from->k != TK::Record && from->k != TK::SArray && from->k != TK::DArray && from->k != TK::Proc && from->k != TK::Set;
  if (from->k == TK::Variant) return to->k != TK::Record && to->k != TK::SArray && to->k != TK::DArray && to->k != TK::Set && to->k != TK::Proc;
  switch (to->k) {
    case TK::Int: return from->k == TK::Int;
    case TK::Float: case TK::Currency: return from->k == TK::Int || from->k == TK::Float || from->k == TK::Currency;
    case TK::Bool: return from->k == TK::Bool;
    case TK::AChar: return from->k == TK::AChar || (from->k == TK::WChar && e.k == Expr::Const && e.c.i < 128);
    case TK::WChar: return from->k == TK::AChar || from->k == TK::WChar;
    case TK::Enum: return from->k == TK::Enum && (from == to || (from->enumNames == to->enumNames && !from->enumNames.empty()));
    case TK::Str: case TK::AStr: case TK::PChar: return from->isString() || from->isChar() || (to->k == TK::PChar && from->k == TK::Nil);
    case TK::DArray: return (from->k == TK::DArray && sameType(to->elem, from->elem)) || from->k == TK::Nil;
    case TK::OArray: return (from->k == TK::DArray || from->k == TK::SArray) && sameType(to->elem, from->elem);
    case TK::Set: return from->k == TK::Set && (from->elem == nullptr || sameType(to->elem, from->elem) ||
                                                 (to->elem->k == from->elem->k && (to->elem->k != TK::Enum || to->elem->enumNames == from->elem->enumNames)));
    case TK::Proc: return from->k == TK::Nil || (from->k == TK::Proc && from->sig && to->sig);
    case TK::Record: case TK::SArray: return from == to;
    case TK::Class: return from->k == TK::Nil || (from->k == TK::Class && inherits(from->cls, to->cls));
    default: return false;
  }
}

void CompilerImpl::convert(Expr& e, const Type* to, std::uint32_t pos, bool explicitCast) {
  const Type* from = e.t;
  const Builtins& B = builtins();
  if ((e.k == Expr::Proc || e.k == Expr::Host) && to->k == TK::Proc) {
    // A routine as a procedural value: its header must match the type's.
    const ProcSig* ps = e.k == Expr::Proc ? procs_[static_cast<size_t>(e.proc)]->sig.get() : e.host->sig;
    const ProcSig* ts = to->sig.get();
    bool same = ps->params.size() == ts->params.size() && ((ps->result == nullptr) == (ts->result == nullptr)) &&
                (!ps->result || sameType(ps->result, ts->result));
    for (size_t i = 0; same && i < ps->params.size(); ++i)
      same = ps->params[i].mode == ts->params[i].mode && sameType(ps->params[i].type, ts->params[i].type);
    if (!same) {
      errorAt(pos, "Type mismatch");
      throw CompileAbort();
    }
    e.t = to;
    toAnyReg(e);
    e.t = to;
    return;
  }
  if (!from || e.k == Expr::Void) {
    errorAt(pos, "Expression has no value");
    throw CompileAbort();
  }
  if (from == to) return;
  if (to->k == TK::Class && (from->k == TK::Class || from->k == TK::Nil) && (explicitCast || assignable(to, e))) {
    if (from->k == TK::Nil) {
      std::int32_t r = allocMTemp();
      emit(Op::CLR, r);
      e.k = Expr::Reg;
      e.r = r;
      e.temp = true;
    }
    e.t = to;  // same slot: a reference
    return;
  }
  if (!explicitCast && !assignable(to, e)) {
    if (e.k == Expr::Proc || e.k == Expr::Host) {
      if (to->k == TK::Proc) return;
    }
    errorAt(pos, "Type mismatch");
    throw CompileAbort();
  }
  if (e.k == Expr::Const) {
    // Fold constant conversions.
    if (to->k == TK::Float || to->k == TK::Currency) {
      if (from->k == TK::Int) e.c.f = static_cast<long double>(e.c.i);
      else if (from->k == TK::Currency || from->k == TK::Float) {}
      else goto runtime;
      if (to->bt == BaseType::Single) e.c.f = static_cast<float>(e.c.f);
      else if (to->bt == BaseType::Double) e.c.f = static_cast<double>(e.c.f);
      e.t = to;
      e.untypedFloat = false;
      return;
    }
    if (to->isOrdinal() && from->isOrdinal()) {
      e.c.i = wrapTo(to->k == TK::Int ? to : (to->k == TK::AChar ? B.Byte : to->k == TK::WChar ? B.Word : to), e.c.i);
      e.t = to;
      return;
    }
    if (to->isString() && (from->isString() || from->isChar())) {
      if (from->isChar() && e.c.s.empty()) {
        if (from->k == TK::AChar && e.c.i >= 0x80) e.c.s = utf8ToUtf16(std::string(1, static_cast<char>(e.c.i)));
        else e.c.s = std::u16string(1, static_cast<char16_t>(e.c.i));
      }
      e.t = to;
      return;
    }
    if (to->k == TK::Set && from->k == TK::Set) {
      e.t = to;
      return;
    }
    if (to->k == TK::Proc || to->k == TK::DArray || to->k == TK::PChar) {
      if (from->k == TK::Nil) {
        e.t = to;
        return;
      }
    }
  }
runtime:
  if (e.k == Expr::Proc || e.k == Expr::Host) {
    toAnyReg(e);
    e.t = to;
    return;
  }
  // Run-time conversions.
  auto unary = [&](Op op, const Type* rt) {
    toAnyReg(e);
    freeExpr(e);
    std::int32_t dst = regFor(rt);
    std::int32_t at = emit(op, dst, e.r);
    if (!isManagedT(rt)) setValueOp(at, dst);
    e.k = Expr::Reg;
    e.r = dst;
    e.temp = true;
    e.t = rt;
  };
  TK f = from->k, t = to->k;
  if (t == TK::Variant) {
    if (f == TK::Int || f == TK::Enum || f == TK::AChar) unary(Op::V_FROMI, to);
    else if (f == TK::WChar) { unary(Op::CH2S, B.String); unary(Op::V_FROMS, to); }
    else if (f == TK::Bool) unary(Op::V_FROMB, to);
    else if (f == TK::Float || f == TK::Currency) { convert(e, B.Extended, pos); unary(Op::V_FROME, to); }
    else if (f == TK::Str) unary(Op::V_FROMS, to);
    else if (f == TK::AStr || f == TK::PChar) { unary(Op::A2S, B.String); unary(Op::V_FROMS, to); }
    else if (f == TK::Nil) { std::int32_t r = allocMTemp(); emit(Op::V_NULL, r, 0); e.k = Expr::Reg; e.r = r; e.t = to; e.temp = true; }
    else if (f == TK::Const) { e.t = to; }
    else { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    return;
  }
  if (f == TK::Variant || f == TK::Const) {
    if (t == TK::Int || t == TK::Enum || t == TK::AChar || t == TK::WChar) { unary(Op::V_TOI, B.Int64); convert(e, to, pos, true); }
    else if (t == TK::Bool) unary(Op::V_TOB, to);
    else if (t == TK::Float || t == TK::Currency) { unary(Op::V_TOE, B.Extended); convert(e, to, pos); }
    else if (t == TK::Str) unary(Op::V_TOS, to);
    else if (t == TK::AStr || t == TK::PChar) { unary(Op::V_TOS, B.String); unary(Op::S2A, to); }
    else if (t == TK::Variant) e.t = to;
    else { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    return;
  }
  if (t == TK::Int || t == TK::Enum || t == TK::Bool || t == TK::AChar || t == TK::WChar) {
    if (!from->isOrdinal()) {
      errorAt(pos, "Type mismatch");
      throw CompileAbort();
    }
    // Narrow to the target's width; wider or equal targets keep the value.
    BaseType w = t == TK::AChar ? BaseType::U8 : t == TK::WChar ? BaseType::U16 : to->bt;
    std::int64_t lo = t == TK::AChar ? 0 : t == TK::WChar ? 0 : to->lo, hi = t == TK::AChar ? 255 : t == TK::WChar ? 65535 : to->hi;
    bool fits = from->lo >= lo && from->hi <= hi && from->k != TK::Bool;
    if (t == TK::Bool && explicitCast && from->k != TK::Bool) { unary(Op::TOBOOL, to); return; }
    if (!fits && t != TK::Bool && t != TK::Enum) {
      switch (w) {
        case BaseType::U8: unary(Op::TRUNC_U8, to); return;
        case BaseType::S8: unary(Op::TRUNC_S8, to); return;
        case BaseType::U16: unary(Op::TRUNC_U16, to); return;
        case BaseType::S16: unary(Op::TRUNC_S16, to); return;
        case BaseType::U32: unary(Op::TRUNC_U32, to); return;
        case BaseType::S32: unary(Op::TRUNC_S32, to); return;
        default: break;
      }
    }
    if (e.k == Expr::Reg && e.temp) { e.t = to; return; }
    toAnyReg(e);
    e.t = to;
    return;
  }
  if (t == TK::Float) {
    if (f == TK::Int) {
      if (to->bt == BaseType::Extended) unary(Op::I2E, to);
      else { unary(Op::I2F, B.Double); if (to->bt == BaseType::Single) unary(Op::F2S, to); else e.t = to; }
    } else if (f == TK::Float) {
      if (from->bt == BaseType::Single) {
        unary(Op::S2F, B.Double);
        if (to->bt == BaseType::Extended) unary(Op::F2E, to); else e.t = to;
      } else if (from->bt == BaseType::Extended) {
        if (to->bt == BaseType::Single) unary(Op::E2S, to);
        else unary(Op::E2F, to);
      } else {
        if (to->bt == BaseType::Extended) unary(Op::F2E, to);
        else if (to->bt == BaseType::Single) unary(Op::F2S, to);
        else { toAnyReg(e); e.t = to; }
      }
    } else if (f == TK::Currency) {
      unary(Op::C2E, B.Extended);
      convert(e, to, pos);
    }
    return;
  }
  if (t == TK::Currency) {
    if (f != TK::Float || from->bt != BaseType::Extended) convert(e, B.Extended, pos);
    unary(Op::E2C, to);
    return;
  }
  if (t == TK::Str) {
    if (f == TK::WChar) unary(Op::CH2S, to);
    else if (f == TK::AChar) { unary(Op::CH2A, B.AnsiString); unary(Op::A2S, to); }
    else if (f == TK::AStr || f == TK::PChar) unary(Op::A2S, to);
    else if (f == TK::Str) e.t = to;
    return;
  }
  if (t == TK::AStr || t == TK::PChar) {
    if (f == TK::AChar) unary(Op::CH2A, to);
    else if (f == TK::WChar) { unary(Op::CH2S, B.String); unary(Op::S2A, to); }
    else if (f == TK::Str) unary(Op::S2A, to);
    else if (f == TK::AStr || f == TK::PChar) e.t = to;
    else if (f == TK::Nil) { std::int32_t r = allocMTemp(); emit(Op::CLR, r); e.k = Expr::Reg; e.r = r; e.temp = true; e.t = to; }
    return;
  }
  if (t == TK::OArray && f == TK::SArray) {
    // A static array passed for an open array: the callee gets a dynamic copy.
    Expr src = e;
    if (src.k == Expr::Const || src.k == Expr::Void) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    Expr p = ptrExpr(src);
    if (p.off) {
      std::int32_t q = allocTemp();
      emit(Op::ADDP, q, p.r, p.off);
      p.r = q;
    }
    std::int32_t dst = allocMTemp();
    const Type* et = from->elem;
    emit(Op::SA2DA, dst, p.r, static_cast<std::int32_t>(from->hi - from->lo + 1), et->slots, layoutOf(et));
    e.k = Expr::Reg;
    e.r = dst;
    e.temp = true;
    e.off = 0;
    e.t = to;
    return;
  }
  if (t == TK::DArray && f == TK::Nil) {
    std::int32_t r = allocMTemp();
    emit(Op::CLR, r);
    e.k = Expr::Reg;
    e.r = r;
    e.temp = true;
    e.t = to;
    return;
  }
  if (t == TK::Proc && f == TK::Nil) {
    std::int32_t r = allocTemp();
    emit(Op::LOADI, r, 0);
    e.k = Expr::Reg;
    e.r = r;
    e.temp = true;
    e.t = to;
    return;
  }
  e.t = to;  // same layout (sets, open arrays from dynamic arrays)
}

// ============================================================================================================
// Expressions: operators

namespace {
int relIndex(Tok op) {
  switch (op) {
    case Tok::Equal: return 0;
    case Tok::NotEqual: return 1;
    case Tok::Less: return 2;
    case Tok::LessEqual: return 3;
    case Tok::Greater: return 4;
    case Tok::GreaterEqual: return 5;
    default: return -1;
  }
}
template <class T>
bool relTest(int rel, T a, T b) {
  switch (rel) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a < b;
    case 3: return a <= b;
    case 4: return a > b;
    default: return a >= b;
  }
}
}  // namespace

Expr CompilerImpl::compare(Tok op, Expr a, Expr b, std::uint32_t pos) {
  const Builtins& B = builtins();
  int rel = relIndex(op);
  Expr res;
  res.t = B.Boolean;
  dischargeJumps(a);
  dischargeJumps(b);
  const Type *ta = a.t, *tb = b.t;
  if (!ta || !tb) error("Type mismatch");
  // Ordinals (and nil against procedural or array values)
  bool ordA = ta->isOrdinal(), ordB = tb->isOrdinal();
  bool objA = ta->k == TK::Class || ta->k == TK::Nil, objB = tb->k == TK::Class || tb->k == TK::Nil;
  if (objA && objB && (ta->k == TK::Class || tb->k == TK::Class)) {
    // Objects compare by identity (one control block per object), only for equality.
    if (rel > 1) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    if (ta->k == TK::Class && tb->k == TK::Class && !inherits(ta->cls, tb->cls) && !inherits(tb->cls, ta->cls)) {
      errorAt(pos, "Type mismatch");
      throw CompileAbort();
    }
  }
  if ((ordA && ordB && (ta->k == tb->k || (ta->isChar() && tb->isChar()))) || ((ta->k == TK::Proc || ta->k == TK::Nil || ta->k == TK::DArray || ta->k == TK::Class) && (tb->k == TK::Nil || tb->k == TK::Proc || tb->k == TK::Class))) {
    if (a.k == Expr::Const && b.k == Expr::Const) return makeConstInt(relTest(rel, a.c.i, b.c.i), B.Boolean);
    if (ta->k == TK::Enum && tb->k == TK::Enum && ta->enumNames != tb->enumNames) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    if (a.k == Expr::Const) {  // constant first: swap
      std::swap(a, b);
      static const int sw[] = {0, 1, 4, 5, 2, 3};
      rel = sw[rel];
    }
    toAnyReg(a);
    res.k = Expr::Cmp;
    res.cmpOp = rel;
    res.ca = a.r;
    if (b.k == Expr::Const && b.c.i >= INT32_MIN && b.c.i <= INT32_MAX) {
      res.cbImm = true;
      res.cb = static_cast<std::int32_t>(b.c.i);
    } else {
      toAnyReg(b);
      res.cb = b.r;
    }
    return res;
  }
  if (ta->k == TK::Variant || tb->k == TK::Variant) {
    convert(a, B.Variant, pos);
    convert(b, B.Variant, pos);
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(Op::V_OP, dst, a.r, b.r, 100 + rel);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if ((ta->isNumeric() || ta->k == TK::Float) && (tb->isNumeric() || tb->k == TK::Float)) {
    const Type* ct = arithType(ta, tb);
    if (ct->k == TK::Int) {
      if (a.k == Expr::Const && b.k == Expr::Const) return makeConstInt(relTest(rel, a.c.i, b.c.i), B.Boolean);
      a.t = ct;
      b.t = ct;
      return compare(op, a, b, pos);
    }
    if (ct->k == TK::Currency) ct = B.Extended;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      long double x = ta->k == TK::Int ? static_cast<long double>(a.c.i) : a.c.f;
      long double y = tb->k == TK::Int ? static_cast<long double>(b.c.i) : b.c.f;
      return makeConstInt(relTest(rel, x, y), B.Boolean);
    }
    convert(a, ct, pos);
    convert(b, ct, pos);
    toAnyReg(a);
    toAnyReg(b);
    static const Op fo[] = {Op::EQ_F, Op::NE_F, Op::LT_F, Op::LE_F, Op::GT_F, Op::GE_F};
    static const Op eo[] = {Op::EQ_E, Op::NE_E, Op::LT_E, Op::LE_E, Op::GT_E, Op::GE_E};
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    emit(ct->bt == BaseType::Extended ? eo[rel] : fo[rel], dst, a.r, b.r);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if ((ta->isString() || ta->isChar()) && (tb->isString() || tb->isChar())) {
    bool ansi = (ta->k == TK::AStr || ta->k == TK::PChar || ta->k == TK::AChar) && (tb->k == TK::AStr || tb->k == TK::PChar || tb->k == TK::AChar);
    const Type* st = ansi ? B.AnsiString : B.String;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      convert(a, B.String, pos);
      convert(b, B.String, pos);
      int c = a.c.s.compare(b.c.s);
      return makeConstInt(relTest(rel, c, 0), B.Boolean);
    }
    convert(a, st, pos);
    convert(b, st, pos);
    toStable(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(ansi ? Op::CMPA : Op::CMPS, dst, a.r, b.r, rel);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if (ta->k == TK::Set && tb->k == TK::Set) {
    if (rel >= 2 && rel != 3 && rel != 5) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    const Type* st = ta->elem ? ta : tb;
    convert(a, st, pos);
    convert(b, st, pos);
    if (rel == 5) std::swap(a, b);  // a >= b: b <= a
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(rel <= 1 ? Op::SET_EQ : Op::SET_LE, dst, a.r, b.r, st->slots);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    if (rel == 1) {
      std::int32_t d2 = allocTemp();
      emit(Op::NOTB, d2, dst);
      res.r = d2;
    }
    return res;
  }
  if (ta->k == TK::Record || tb->k == TK::Record) errorAt(pos, "Records cannot be compared");
  else errorAt(pos, "Type mismatch");
  throw CompileAbort();
}

Expr CompilerImpl::binary(Tok op, Expr a, Expr b, std::uint32_t pos) {
  const Builtins& B = builtins();
  dischargeJumps(a);
  dischargeJumps(b);
  const Type *ta = a.t, *tb = b.t;
  if (!ta || !tb || a.k == Expr::Void || b.k == Expr::Void) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  // Sets
  if (ta->k == TK::Set && tb->k == TK::Set && (op == Tok::Plus || op == Tok::Minus || op == Tok::Star)) {
    const Type* st = ta->elem ? ta : tb;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      Expr r = a;
      r.t = st;
      for (int k = 0; k < 4; ++k)
        r.c.set[k] = op == Tok::Plus ? (a.c.set[k] | b.c.set[k]) : op == Tok::Minus ? (a.c.set[k] & ~b.c.set[k]) : (a.c.set[k] & b.c.set[k]);
      return r;
    }
    convert(a, st, pos);
    convert(b, st, pos);
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp(st->slots);
    emit(op == Tok::Plus ? Op::SET_UNI : op == Tok::Minus ? Op::SET_DIF : Op::SET_INT, dst, a.r, b.r, st->slots);
    Expr r;
    r.k = Expr::Reg;
    r.t = st;
    r.r = dst;
    r.temp = true;
    return r;
  }
  if (ta->k == TK::Variant || tb->k == TK::Variant) {
    convert(a, B.Variant, pos);
    convert(b, B.Variant, pos);
    toStable(a);
    toAnyReg(b);
    std::int32_t dst = allocMTemp();
    int code = op == Tok::Plus ? 0 : op == Tok::Minus ? 1 : op == Tok::Star ? 2 : op == Tok::Slash ? 3 : -1;
    if (code < 0) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
    emit(Op::V_OP, dst, a.r, b.r, code);
    Expr r;
    r.k = Expr::Reg;
    r.t = B.Variant;
    r.r = dst;
    r.temp = true;
    return r;
  }
  // Booleans: and/or/xor without short-circuit (the caller handles and/or)
  if (ta->k == TK::Bool && tb->k == TK::Bool && op == Tok::Caret) {
    if (a.k == Expr::Const && b.k == Expr::Const) return makeConstInt(a.c.i ^ b.c.i, B.Boolean);
    toAnyReg(a);
    toAnyReg(b);
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    emit(Op::XOR, dst, a.r, b.r);
    Expr r;
    r.k = Expr::Reg;
    r.t = B.Boolean;
    r.r = dst;
    r.temp = true;
    return r;
  }
  if (!(ta->isNumeric() || ta->k == TK::Float) || !(tb->isNumeric() || tb->k == TK::Float)) {
    errorAt(pos, "Type mismatch");
    throw CompileAbort();
  }
  const Type* rt = arithType(ta, tb);
  // An untyped real literal takes the other operand's float type.
  if (a.untypedFloat && tb->k == TK::Float) rt = arithType(tb, tb);
  if (b.untypedFloat && ta->k == TK::Float) rt = arithType(ta, ta);
  if (a.untypedFloat && b.untypedFloat) rt = B.Extended;
  if (op == Tok::Slash && rt->k == TK::Int) rt = B.Extended;
  if (rt == B.Extended && ((a.untypedFloat && a.k == Expr::Const && exactWithInt32(tb, a.c.f, op)) ||
                           (b.untypedFloat && b.k == Expr::Const && exactWithInt32(ta, b.c.f, op))))
    rt = B.Double;
  if (rt->k == TK::Int) {
    // Constant folding with the VM's own wrap-around arithmetic; never a division by zero.
    if (a.k == Expr::Const && b.k == Expr::Const) {
      std::int64_t x = a.c.i, y = b.c.i, v = 0;
      auto u = [](std::int64_t q) { return static_cast<std::uint64_t>(q); };
      bool ok = true;
      switch (op) {
        case Tok::Plus: v = static_cast<std::int64_t>(u(x) + u(y)); break;
        case Tok::Minus: v = static_cast<std::int64_t>(u(x) - u(y)); break;
        case Tok::Star: v = static_cast<std::int64_t>(u(x) * u(y)); break;
        default: ok = false; break;
      }
      if (ok) return makeConstInt(wrapTo(rt, v), rt);
    }
    Op o;
    bool i64 = rt->bt == BaseType::S64, u32 = rt->bt == BaseType::U32;
    switch (op) {
      case Tok::Plus: o = i64 ? Op::ADD_I64 : u32 ? Op::ADD_U32 : Op::ADD_I32; break;
      case Tok::Minus: o = i64 ? Op::SUB_I64 : u32 ? Op::SUB_U32 : Op::SUB_I32; break;
      case Tok::Star: o = i64 ? Op::MUL_I64 : u32 ? Op::MUL_U32 : Op::MUL_I32; break;
      default: errorAt(pos, "Invalid operator"); throw CompileAbort();
    }
    if (b.k == Expr::Const && (op == Tok::Plus || op == Tok::Minus) && !u32 && b.c.i > INT32_MIN + 1 && b.c.i < INT32_MAX) {
      toAnyReg(a);
      freeExpr(a);
      std::int32_t dst = allocTemp();
      std::int32_t imm = static_cast<std::int32_t>(op == Tok::Plus ? b.c.i : -b.c.i);
      std::int32_t at = emit(i64 ? Op::ADDI_I64 : Op::ADDI_I32, dst, a.r, imm);
      setValueOp(at, dst);
      Expr r;
      r.k = Expr::Reg;
      r.t = rt;
      r.r = dst;
      r.temp = true;
      return r;
    }
    toAnyReg(a);
    toAnyReg(b);
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    std::int32_t at = emit(o, dst, a.r, b.r);
    setValueOp(at, dst);
    Expr r;
    r.k = Expr::Reg;
    r.t = rt;
    r.r = dst;
    r.temp = true;
    return r;
  }
  // Floats: Double or Extended arithmetic (Single computes in Double; Currency in Extended).
  const Type* ct = rt->k == TK::Currency ? B.Extended : rt;
  if (a.k == Expr::Const && b.k == Expr::Const && !(op == Tok::Slash && (tb->k == TK::Int ? b.c.i == 0 : b.c.f == 0))) {
    long double x = ta->k == TK::Int ? static_cast<long double>(a.c.i) : a.c.f;
    long double y = tb->k == TK::Int ? static_cast<long double>(b.c.i) : b.c.f;
    long double v = op == Tok::Plus ? x + y : op == Tok::Minus ? x - y : op == Tok::Star ? x * y : x / y;
    if (ct->bt == BaseType::Double) {
      double dx = static_cast<double>(x), dy = static_cast<double>(y);
      v = op == Tok::Plus ? dx + dy : op == Tok::Minus ? dx - dy : op == Tok::Star ? dx * dy : dx / dy;
    }
    Expr r;
    r.k = Expr::Const;
    r.t = rt == B.Currency ? rt : ct;
    r.c.f = v;
    r.untypedFloat = a.untypedFloat && b.untypedFloat;
    return r;
  }
  bool ext = ct->bt == BaseType::Extended;
  if (!ext && (op == Tok::Plus || op == Tok::Star) && a.k == Expr::Const && b.k != Expr::Const) std::swap(a, b);
  convert(a, ct, pos);
  convert(b, ct, pos);
  if (!ext && b.k == Expr::Const && !(op == Tok::Slash && b.c.f == 0)) {
    // A Double constant operand is read from the constant pool by the instruction itself.
    toAnyReg(a);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    std::int32_t k = constIdx(bitsOf(static_cast<double>(b.c.f)));
    std::int32_t at;
    std::int32_t mul = justComputed(a, Op::MULK_F);
    if (op == Tok::Plus && mul >= 0) {
      // x * k1 + k2 in one instruction (still rounded after each step).
      std::int32_t x = mod_.code[static_cast<size_t>(mul) + 2], k1 = mod_.code[static_cast<size_t>(mul) + 3];
      rewindTo(mul);
      at = emit(Op::MULADDK_F, dst, x, k1, k);
    } else {
      Op ko = op == Tok::Plus ? Op::ADDK_F : op == Tok::Minus ? Op::SUBK_F : op == Tok::Star ? Op::MULK_F : Op::DIVK_F;
      at = emit(ko, dst, a.r, k);
    }
    setValueOp(at, dst);
    Expr r;
    r.k = Expr::Reg;
    r.t = ct;
    r.r = dst;
    r.temp = true;
    if (rt->k == TK::Currency) convert(r, B.Currency, pos);
    return r;
  }
  toAnyReg(a);
  toAnyReg(b);
  freeExpr(b);
  freeExpr(a);
  if (!ext && op == Tok::Plus) {
    // a + y * k in one instruction (still rounded after each step).
    std::int32_t mul = justComputed(b, Op::MULK_F);
    Expr other = a;
    if (mul < 0) {
      mul = justComputed(a, Op::MULK_F);
      other = b;
    }
    if (mul >= 0 && other.r != mod_.code[static_cast<size_t>(mul) + 1]) {
      std::int32_t y = mod_.code[static_cast<size_t>(mul) + 2], k = mod_.code[static_cast<size_t>(mul) + 3];
      rewindTo(mul);
      std::int32_t dst = allocTemp();
      std::int32_t at = emit(Op::ADDMULK_F, dst, other.r, y, k);
      setValueOp(at, dst);
      Expr r;
      r.k = Expr::Reg;
      r.t = ct;
      r.r = dst;
      r.temp = true;
      if (rt->k == TK::Currency) convert(r, B.Currency, pos);
      return r;
    }
  }
  std::int32_t dst = allocTemp(ext ? 2 : 1);
  Op o;
  switch (op) {
    case Tok::Plus: o = ext ? Op::ADD_E : Op::ADD_F; break;
    case Tok::Minus: o = ext ? Op::SUB_E : Op::SUB_F; break;
    case Tok::Star: o = ext ? Op::MUL_E : Op::MUL_F; break;
    case Tok::Slash: o = ext ? Op::DIV_E : Op::DIV_F; break;
    default: errorAt(pos, "Invalid operator"); throw CompileAbort();
  }
  std::int32_t at = emit(o, dst, a.r, b.r);
  setValueOp(at, dst);
  Expr r;
  r.k = Expr::Reg;
  r.t = ct;
  r.r = dst;
  r.temp = true;
  if (rt->k == TK::Currency) convert(r, B.Currency, pos);
  return r;
}

// string + string + ...: one temp that later operands are appended to.
Expr CompilerImpl::stringChain(Expr first) {
  const Builtins& B = builtins();
  bool ansi = first.t->k == TK::AStr || first.t->k == TK::PChar || first.t->k == TK::AChar;
  std::vector<Expr> parts;
  std::vector<std::uint32_t> poss;
  // Each operand is read before the next is computed (a later call may change a variable or an array).
  if (first.k != Expr::Const) toStable(first);
  parts.push_back(first);
  poss.push_back(tok_.pos);
  while (tok_.kind == Tok::Plus) {
    std::uint32_t pos = tok_.pos;
    next();
    Expr e = term();
    if (!e.t || !(e.t->isString() || e.t->isChar())) {
      errorAt(pos, "Type mismatch");
      throw CompileAbort();
    }
    if (!(e.t->k == TK::AStr || e.t->k == TK::PChar || e.t->k == TK::AChar)) ansi = false;
    if (e.k != Expr::Const) toStable(e);
    parts.push_back(e);
    poss.push_back(pos);
  }
  const Type* st = ansi ? B.AnsiString : B.String;
  // Fold constant neighbours.
  std::vector<Expr> folded;
  for (auto& p : parts) {
    if (p.k == Expr::Const) convert(p, B.String, tok_.pos);
    if (p.k == Expr::Const && !folded.empty() && folded.back().k == Expr::Const) folded.back().c.s += p.c.s;
    else folded.push_back(p);
  }
  if (folded.size() == 1 && folded[0].k == Expr::Const) {
    folded[0].t = folded[0].c.s.size() == 1 && !ansi ? B.WideChar : st;
    if (folded[0].t == B.WideChar) folded[0].c.i = folded[0].c.s[0];
    if (ansi) folded[0].t = st;
    return folded[0];
  }
  for (auto& p : folded) {
    convert(p, st, tok_.pos);
    if (p.k != Expr::Const) toStable(p);
  }
  Op app = ansi ? Op::APPENDA : Op::APPEND;
  std::int32_t dst;
  size_t startIdx = 1;
  bool selfLater = false;
  for (size_t i = 1; i < folded.size(); ++i) selfLater = selfLater || (folded[i].k == Expr::Reg && folded[i].r == appendReg_);
  if (appendReg_ >= 0 && folded[0].k == Expr::Reg && folded[0].r == appendReg_ && !ansi && !selfLater) {
    dst = appendReg_;
  } else {
    dst = allocMTemp();
    toRegAt(folded[0], dst);
  }
  for (size_t i = startIdx; i < folded.size(); ++i) {
    Expr& p = folded[i];
    if (p.k == Expr::Const) toAnyReg(p);
    emit(app, dst, p.r);
  }
  Expr r;
  r.k = Expr::Reg;
  r.t = st;
  r.r = dst;
  r.temp = dst >= kTempBase;
  return r;
}

// ============================================================================================================
// Expressions: grammar

Expr CompilerImpl::expression() {
  NestGuard guard(this);
  // Operands are values, also inside an assignment's target (indexes, arguments).
  Scoped<bool> operands(lvalueCtx_, false);
  Expr a = simpleExpression();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (tok_.kind == Tok::Identifier && *id_ == "IS") {
      settle(a);
      next();
      std::string cname;
      std::uint32_t cpos = tok_.pos;
      Ident cid = expectIdent(&cname);
      Sym* cs = lookup(cid);
      dischargeJumps(a);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass()) { errorAt(cpos, "Class type expected"); throw CompileAbort(); }
      if (!a.t || (a.t->k != TK::Class && a.t->k != TK::Nil) ||
          (a.t->k == TK::Class && !inherits(cs->type->cls, a.t->cls) && !inherits(a.t->cls, cs->type->cls))) {
        errorAt(pos, "Type mismatch");
        throw CompileAbort();
      }
      toAnyReg(a);
      std::int32_t dst = allocTemp();
      emit(Op::ISCLASS, dst, a.r, classRef(cs->type->cls));
      Expr r;
      r.k = Expr::Reg;
      r.t = builtins().Boolean;
      r.r = dst;
      r.temp = true;
      a = r;
      continue;
    }
    if (relIndex(op) >= 0) {
      settle(a);
      next();
      Expr b = simpleExpression();
      a = compare(op, a, b, pos);
    } else if (isKw(kw_.IN)) {
      settle(a);
      next();
      Expr s = withWant(nullptr, [&] { return simpleExpression(); });
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal() || !s.t || s.t->k != TK::Set) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
      if (a.k == Expr::Const && s.k == Expr::Const) {
        bool in = a.c.i >= 0 && a.c.i < 256 && ((s.c.set[a.c.i >> 6] >> (a.c.i & 63)) & 1);
        a = makeConstInt(in, builtins().Boolean);
        continue;
      }
      toAnyReg(a);
      toAnyReg(s);
      std::int32_t dst = allocTemp();
      emit(Op::SET_IN, dst, a.r, s.r, s.t->slots);
      Expr r;
      r.k = Expr::Reg;
      r.t = builtins().Boolean;
      r.r = dst;
      r.temp = true;
      a = r;
    } else {
      break;
    }
  }
  return a;
}

Expr CompilerImpl::simpleExpression() {
  Expr a = term();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (op == Tok::Plus) {
      if (a.t && (a.t->isString() || a.t->isChar())) {
        a = stringChain(a);
        continue;
      }
      settle(a);
      next();
      Expr b = term();
      if (b.t && b.t->isString() && a.t && a.t->k == TK::Variant) {
        a = binary(op, a, b, pos);
        continue;
      }
      a = binary(op, a, b, pos);
    } else if (op == Tok::Minus) {
      settle(a);
      next();
      Expr b = term();
      a = binary(op, a, b, pos);
    } else if (isKw(kw_.OR)) {
      next();
      if (a.t && a.t->k == TK::Bool) {
        a = shortCircuit(a, false, pos);
      } else {
        settle(a);
        Expr b = term();
        dischargeJumps(a);
        dischargeJumps(b);
        a = intBitwise(Op::OR, a, b, pos);
      }
    } else if (isKw(kw_.XOR)) {
      settle(a);
      next();
      Expr b = term();
      dischargeJumps(a);
      dischargeJumps(b);
      if (a.t && a.t->k == TK::Bool && b.t && b.t->k == TK::Bool) { a = binary(Tok::Caret, a, b, pos); continue; }
      a = intBitwise(Op::XOR, a, b, pos);
    } else {
      break;
    }
  }
  return a;
}

// Boolean "and" / "or": the right operand runs only when the left one does not decide; the result stays a set of
// jumps (the left operand's deciding jumps joined to the right operand's).
Expr CompilerImpl::shortCircuit(Expr a, bool isAnd, std::uint32_t pos) {
  if (isAnd) goIfTrue(a);
  else goIfFalse(a);
  Expr b = isAnd ? factor() : term();
  if (!b.t || b.t->k != TK::Bool) typeMismatch(pos);
  auto& decided = isAnd ? a.fl : a.tl;
  auto& into = isAnd ? b.fl : b.tl;
  into.insert(into.end(), decided.begin(), decided.end());
  return b;
}

// Integer "and", "or", "xor": operands of integer type, folded when both are constants.
Expr CompilerImpl::intBitwise(Op op, Expr a, Expr b, std::uint32_t pos) {
  if (!a.t || !b.t || a.t->k != TK::Int || b.t->k != TK::Int) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  const Type* rt = arithType(a.t, b.t);
  if (a.k == Expr::Const && b.k == Expr::Const) {
    std::int64_t x = a.c.i, y = b.c.i;
    return makeConstInt(op == Op::AND ? (x & y) : op == Op::OR ? (x | y) : (x ^ y), rt);
  }
  toAnyReg(a); toAnyReg(b); freeExpr(b); freeExpr(a);
  std::int32_t dst = allocTemp();
  emit(op, dst, a.r, b.r);
  Expr r; r.k = Expr::Reg; r.t = rt; r.r = dst; r.temp = true;
  return r;
}

Expr CompilerImpl::term() {
  const Builtins& B = builtins();
  Expr a = factor();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (op == Tok::Star || op == Tok::Slash) {
      settle(a);
      next();
      Expr b = factor();
      a = binary(op, a, b, pos);
    } else if (isKw(kw_.AND)) {
      next();
      if (a.t && a.t->k == TK::Bool) {
        a = shortCircuit(a, true, pos);
      } else {
        settle(a);
        Expr b = factor();
        dischargeJumps(a);
        dischargeJumps(b);
        a = intBitwise(Op::AND, a, b, pos);
      }
    } else if (tok_.kind == Tok::Identifier && *id_ == "AS") {
      settle(a);
      next();
      std::string cname;
      std::uint32_t cpos = tok_.pos;
      Ident cid = expectIdent(&cname);
      Sym* cs = lookup(cid);
      dischargeJumps(a);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass()) { errorAt(cpos, "Class type expected"); throw CompileAbort(); }
      // Only along one line of descent, as a typecast checked at run time.
      if (!a.t || a.t->k != TK::Class || (!inherits(cs->type->cls, a.t->cls) && !inherits(a.t->cls, cs->type->cls))) {
        errorAt(pos, "Type mismatch");
        throw CompileAbort();
      }
      toAnyReg(a);
      std::int32_t dst = allocMTemp();
      markPos(pos);
      emit(Op::ASCLASS, dst, a.r, classRef(cs->type->cls));
      Expr r;
      r.k = Expr::Reg;
      r.t = cs->type;
      r.r = dst;
      r.temp = true;
      a = r;
    } else if (isKw(kw_.DIV) || isKw(kw_.MOD) || isKw(kw_.SHL) || isKw(kw_.SHR)) {
      bool isDiv = isKw(kw_.DIV), isMod = isKw(kw_.MOD), isShl = isKw(kw_.SHL);
      settle(a);
      next();
      Expr b = factor();
      dischargeJumps(a);
      dischargeJumps(b);
      if (!a.t || !b.t || a.t->k != TK::Int || b.t->k != TK::Int) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
      const Type* rt = (isDiv || isMod) ? arithType(a.t, b.t) : (a.t->bt == BaseType::S64 ? B.Int64 : a.t->bt == BaseType::U32 ? B.Cardinal : B.Integer);
      bool i64 = rt->bt == BaseType::S64, u32 = rt->bt == BaseType::U32;
      if (a.k == Expr::Const && b.k == Expr::Const && ((!isDiv && !isMod) || b.c.i != 0)) {
        std::int64_t x = a.c.i, y = b.c.i, v;
        if (isDiv || isMod) {
          if (y == -1) v = isDiv ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x)) : 0;
          else if (u32) v = isDiv ? static_cast<std::int64_t>(static_cast<std::uint32_t>(x) / static_cast<std::uint32_t>(y)) : static_cast<std::int64_t>(static_cast<std::uint32_t>(x) % static_cast<std::uint32_t>(y));
          else v = isDiv ? x / y : x % y;
        } else {
          int sh = static_cast<int>(y & (i64 ? 63 : 31));
          if (isShl) v = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << sh);
          else v = i64 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(x) >> sh) : static_cast<std::int64_t>(static_cast<std::uint32_t>(x) >> sh);
        }
        a = makeConstInt(wrapTo(rt, v), rt);
        continue;
      }
      Op o;
      if (isDiv) o = i64 ? Op::DIV_I64 : u32 ? Op::DIV_U32 : Op::DIV_I32;
      else if (isMod) o = i64 ? Op::MOD_I64 : u32 ? Op::MOD_U32 : Op::MOD_I32;
      else if (isShl) o = i64 ? Op::SHL_I64 : Op::SHL_I32;
      else o = i64 ? Op::SHR_I64 : Op::SHR_I32;
      if ((isDiv || isMod) && !u32 && b.k == Expr::Const && b.c.i > 0 && b.c.i <= INT32_MAX) {
        // A divisor known above zero: neither the zero check nor the -1 case is needed.
        toAnyReg(a);
        freeExpr(a);
        std::int32_t dst = allocTemp();
        Op io = isDiv ? (i64 ? Op::DIVI_I64 : Op::DIVI_I32) : (i64 ? Op::MODI_I64 : Op::MODI_I32);
        setValueOp(emit(io, dst, a.r, static_cast<std::int32_t>(b.c.i)), dst);
        Expr r; r.k = Expr::Reg; r.t = rt; r.r = dst; r.temp = true;
        a = r;
        continue;
      }
      toAnyReg(a); toAnyReg(b); freeExpr(b); freeExpr(a);
      std::int32_t dst = allocTemp();
      markPos(pos);
      std::int32_t at = emit(o, dst, a.r, b.r);
      setValueOp(at, dst);
      Expr r; r.k = Expr::Reg; r.t = rt; r.r = dst; r.temp = true;
      if (u32 && !isDiv && !isMod) convert(r, B.Cardinal, pos, true);
      a = r;
    } else {
      break;
    }
  }
  return a;
}

Expr CompilerImpl::factor() {
  NestGuard guard(this);
  const Builtins& B = builtins();
  std::uint32_t pos = tok_.pos;
  switch (tok_.kind) {
    case Tok::Integer: {
      std::uint64_t v = 0;
      if (!Tokenizer::integerValue(tz_->text(tok_), v) || v > static_cast<std::uint64_t>(INT64_MAX)) error("Integer constant too large");
      next();
      auto i = static_cast<std::int64_t>(v);
      return makeConstInt(i, i <= INT32_MAX ? B.Integer : B.Int64);
    }
    case Tok::Real: {
      std::string t = tokText();
      next();
      Expr e;
      e.k = Expr::Const;
      e.t = B.Extended;
      e.untypedFloat = true;
      e.c.f = std::strtold(t.c_str(), nullptr);
      return e;
    }
    case Tok::String: {
      std::u16string s = Tokenizer::stringValue(tz_->text(tok_));
      next();
      Expr e;
      e.k = Expr::Const;
      e.c.s = s;
      if (s.size() == 1) {
        e.t = B.WideChar;
        e.c.i = s[0];
      } else {
        e.t = B.String;
      }
      if (tok_.kind == Tok::LBracket && e.t == B.String) return selectors(e);
      return e;
    }
    case Tok::LParen: {
      next();
      Expr e = withWant(nullptr, [&] { return expression(); });
      expect(Tok::RParen);
      return selectors(e);
    }
    case Tok::Minus: case Tok::Plus: {
      bool neg = tok_.kind == Tok::Minus;
      next();
      Expr e = factor();
      dischargeJumps(e);
      if (!e.t || !(e.t->isNumeric() || e.t->k == TK::Float || e.t->k == TK::Variant)) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
      if (!neg) return e;
      if (e.k == Expr::Const) {
        if (e.t->k == TK::Int) {
          e.c.i = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(e.c.i));
          if (e.t->bt == BaseType::U32 || e.t->bt == BaseType::U8 || e.t->bt == BaseType::U16) e.t = B.Int64;
          if (e.t == B.Int64 && e.c.i >= INT32_MIN && e.c.i <= INT32_MAX) e.t = B.Integer;
        } else e.c.f = -e.c.f;
        return e;
      }
      if (e.t->k == TK::Variant) {
        Expr z = makeConstInt(0, B.Integer);
        return binary(Tok::Minus, z, e, pos);
      }
      toAnyReg(e);
      freeExpr(e);
      const Type* rt = e.t->k == TK::Int ? (e.t->bt == BaseType::S64 || e.t->bt == BaseType::U32 ? B.Int64 : B.Integer) : e.t;
      if (rt->bt == BaseType::Single) { convert(e, B.Double, pos); rt = B.Double; }
      std::int32_t dst = allocTemp(rt->slots);
      Op o = rt->k == TK::Int ? (rt->bt == BaseType::S64 ? Op::NEG_I64 : Op::NEG_I32) : rt->k == TK::Currency ? Op::NEG_I64
           : rt->bt == BaseType::Extended ? Op::NEG_E : Op::NEG_F;
      std::int32_t at = emit(o, dst, e.r);
      setValueOp(at, dst);
      Expr r; r.k = Expr::Reg; r.t = rt; r.r = dst; r.temp = true;
      return r;
    }
    case Tok::LBracket: {
      if (want_ && (want_->k == TK::DArray || want_->k == TK::OArray)) return arrayConstructor(want_);
      return setConstructor(want_ && want_->k == TK::Set ? want_ : nullptr);
    }
    case Tok::At: {
      next();
      Expr e = designator();
      if (e.k != Expr::Proc && e.k != Expr::Host) { errorAt(pos, "Only routines can be referenced with '@'"); throw CompileAbort(); }
      return e;
    }
    case Tok::Identifier: {
      if (isKw(kw_.NOT)) {
        next();
        Expr e = factor();
        if (!e.t) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
        if (e.t->k == TK::Bool) {
          std::swap(e.tl, e.fl);
          if (e.k == Expr::Const) e.c.i = !e.c.i;
          else if (e.k == Expr::Cmp) {
            static const int inv[] = {1, 0, 5, 4, 3, 2};
            e.cmpOp = inv[e.cmpOp];
          } else if (e.k != Expr::None) {
            std::vector<std::int32_t> tl = e.tl, fl = e.fl;
            e.tl.clear();
            e.fl.clear();
            toAnyReg(e);
            freeExpr(e);
            std::int32_t dst = allocTemp();
            emit(Op::NOTB, dst, e.r);
            e.r = dst;
            e.temp = true;
            e.tl = tl;
            e.fl = fl;
          }
          return e;
        }
        if (e.t->k == TK::Int) {
          if (e.k == Expr::Const) { e.c.i = wrapTo(e.t, ~e.c.i); return e; }
          toAnyReg(e);
          freeExpr(e);
          std::int32_t dst = allocTemp();
          emit(Op::NOT, dst, e.r);
          Expr r; r.k = Expr::Reg; r.t = e.t; r.r = dst; r.temp = true;
          if (e.t->bt == BaseType::U8 || e.t->bt == BaseType::U16 || e.t->bt == BaseType::U32) {
            const Type* t = e.t;
            r.t = B.Int64;
            convert(r, t, pos, true);
          }
          return r;
        }
        if (e.t->k == TK::Variant) { convert(e, B.Boolean, pos); e.tl.clear(); toAnyReg(e); std::int32_t d = allocTemp(); emit(Op::NOTB, d, e.r); e.r = d; e.t = B.Boolean; e.temp = true; return e; }
        errorAt(pos, "Type mismatch");
        throw CompileAbort();
      }
      if (isKw(kw_.NIL)) {
        next();
        Expr e;
        e.k = Expr::Const;
        e.t = B.Nil;
        return e;
      }
      if (isReserved(id_) && !isKw(kw_.STRING)) error("Unexpected '" + tokText() + "'");
      return designator();
    }
    default:
      if (tok_.kind == Tok::Eof) error("Unexpected end of file");
      error("Unexpected '" + tokText() + "'");
  }
}

Expr CompilerImpl::setConstructor(const Type* want) {
  std::uint32_t pos = tok_.pos;
  next();
  Expr acc;
  acc.k = Expr::Const;
  const Type* elemT = want ? want->elem : nullptr;
  std::vector<std::pair<Expr, Expr>> dyn;
  {
    Scoped<const Type*> elements(want_, nullptr);
    while (tok_.kind != Tok::RBracket) {
      Expr a = expression();
      dischargeJumps(a);
      Expr b;
      bool range = false;
      if (tok_.kind == Tok::DotDot) {
        next();
        b = expression();
        dischargeJumps(b);
        range = true;
      }
      if (!a.t || !a.t->isOrdinal() || (range && (!b.t || !b.t->isOrdinal()))) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
      if (!elemT) elemT = a.t;
      if (a.k == Expr::Const && (!range || b.k == Expr::Const)) {
        std::int64_t lo = a.c.i, hi = range ? b.c.i : a.c.i;
        if (lo < 0 || hi > 255) { errorAt(pos, "Set element out of range"); throw CompileAbort(); }
        for (std::int64_t v = lo; v <= hi; ++v) acc.c.set[v >> 6] |= 1ull << (v & 63);
      } else {
        dyn.push_back({a, range ? b : a});
        if (!range) dyn.back().second.k = Expr::None;
      }
      if (tok_.kind != Tok::Comma) break;
      next();
    }
  }
  expect(Tok::RBracket);
  Type* st = nullptr;
  if (want) st = const_cast<Type*>(want);
  else {
    st = newType(TK::Set);
    st->bt = BaseType::Set;
    st->elem = elemT;
    st->slots = (elemT && elemT->hi < 64 && elemT->k != TK::Int) ? 1 : 4;
    if (elemT && elemT->k == TK::Int) st->elem = nullptr;  // a set of small integers: fits any integer set
  }
  if (st->slots == 1) {
    for (int k = 1; k < 4; ++k)
      if (acc.c.set[k]) { errorAt(pos, "Set element out of range"); throw CompileAbort(); }
  }
  acc.t = st;
  if (dyn.empty()) return acc;
  std::int32_t dst = allocTemp(st->slots);
  loadConst(acc, dst);
  for (auto& [a, b] : dyn) {
    toAnyReg(a);
    if (b.k == Expr::None) {
      emit(Op::SET_INCL, dst, a.r, st->slots);
    } else {
      toAnyReg(b);
      emit(Op::SET_RANGE, dst, a.r, b.r, st->slots);
    }
  }
  Expr r;
  r.k = Expr::Reg;
  r.t = st;
  r.r = dst;
  r.temp = true;
  return r;
}

Expr CompilerImpl::arrayConstructor(const Type* want) {
  next();
  const Type* elem = want->elem;
  std::vector<Expr> items;
  {
    Scoped<const Type*> elements(want_, elem->k == TK::Const ? nullptr : elem);
    while (tok_.kind != Tok::RBracket) {
      std::uint32_t ipos = tok_.pos;
      Expr e = expression();
      dischargeJumps(e);
      if (elem->k == TK::Const) {
        if (e.k == Expr::Const && e.t->k == TK::WChar) convert(e, builtins().String, ipos);
        convert(e, builtins().Variant, ipos);
      } else {
        convert(e, elem, ipos);
      }
      if (e.k != Expr::Const || isManagedT(elem) || elem->k == TK::Const) toStable(e);
      items.push_back(e);
      if (tok_.kind != Tok::Comma) break;
      next();
    }
  }
  expect(Tok::RBracket);
  const Type* et = elem->k == TK::Const ? builtins().Variant : elem;
  std::int32_t dst = allocMTemp();
  std::int32_t n = allocTemp();
  emit(Op::LOADI, n, static_cast<std::int32_t>(items.size()));
  emit(Op::NEWARR, dst, n, et->slots, layoutOf(et));
  std::int32_t p = allocTemp();
  for (size_t i = 0; i < items.size(); ++i) {
    Expr idx = makeConstInt(static_cast<std::int64_t>(i), builtins().Integer);
    std::int32_t ir = allocTemp();
    loadConst(idx, ir);
    emit(Op::DIDX, p, dst, ir, et->slots);
    Expr slot;
    slot.k = Expr::Ptr;
    slot.t = et;
    slot.r = p;
    store(slot, items[i], tok_.pos);
  }
  Expr r;
  r.k = Expr::Reg;
  r.t = want;
  r.r = dst;
  r.temp = true;
  return r;
}

// ============================================================================================================
// Designators and calls

Expr CompilerImpl::withField(Ident id) {
  for (size_t i = withs_.size(); i-- > 0;) {
    const WithScope& w = withs_[i];
    if (w.rec->k == TK::Class) {
      if (findMember(w.rec->cls, id, true) || findMember(w.rec->cls, id, false)) {
        Expr obj = w.base;
        obj.temp = false;
        return memberAccess(obj, id, *id, lastIdentPos_);
      }
      continue;
    }
    for (const auto& f : w.rec->fields) {
      if (f.id != id) continue;
      Expr e = w.base;
      e.temp = false;
      e.t = f.type;
      if (e.k == Expr::Reg) e.r += f.offset;
      else e.off += f.offset;
      e.lvalue = true;
      return e;
    }
  }
  Expr none;
  return none;
}

Expr CompilerImpl::identifierExpr(Ident id, std::uint32_t pos) {
  const Builtins& B = builtins();
  lastIdentPos_ = pos;
  std::string spelled = tokText();
  next();
  Expr wf = withField(id);
  if (wf.k != Expr::None) return wf;
  Sym* s = lookup(id);
  if (!s && id == kw_.RESULT && fn_ && fn_->result) {
    Expr e;
    e.k = Expr::Reg;
    e.t = fn_->result;
    e.r = fn_->resultSlot;
    e.lvalue = true;
    return e;
  }
  if (!s) {
    if (const Type* t = findBuiltin(id)) {
      Expr e;
      e.k = Expr::TypeRef;
      e.t = t;
      return e;
    }
    if (id == kw_.TRUE_ || id == kw_.FALSE_) return makeConstInt(id == kw_.TRUE_, B.Boolean);
    errorAt(pos, "Unknown identifier '" + spelled + "'");
    throw CompileAbort();
  }
  Expr e;
  switch (s->k) {
    case Sym::Var:
      s->used = true;
      e.t = s->type;
      e.lvalue = true;
      e.readOnly = s->readOnly;
      if (s->global) {
        e.k = Expr::Global;
        e.off = s->slot;
      } else if (s->byRef) {
        e.k = Expr::Ptr;
        e.r = s->slot;
        e.off = 0;
      } else {
        e.k = Expr::Reg;
        e.r = s->slot;
      }
      return e;
    case Sym::Const:
      e.k = Expr::Const;
      e.t = s->type;
      e.c = s->cv;
      return e;
    case Sym::TypeS:
      e.k = Expr::TypeRef;
      e.t = s->type;
      return e;
    case Sym::Proc:
      if (fn_ && fn_->result && id == fn_->nameId && tok_.kind == Tok::Assign) {
        e.k = Expr::Reg;
        e.t = fn_->result;
        e.r = fn_->resultSlot;
        e.lvalue = true;
        return e;
      }
      e.k = Expr::Proc;
      e.proc = s->proc;
      e.t = nullptr;
      return e;
    case Sym::Host:
      e.k = Expr::Host;
      e.host = s->host;
      return e;
    case Sym::Intrinsic:
      e.k = Expr::Intrinsic;
      e.intrinsic = s->intrinsic;
      return e;
    default:
      break;
  }
  errorAt(pos, "Unknown identifier '" + spelled + "'");
  throw CompileAbort();
}

Expr CompilerImpl::designator() {
  std::uint32_t pos = tok_.pos;
  if (isKw(kw_.STRING)) {
    next();
    Expr e;
    e.k = Expr::TypeRef;
    e.t = builtins().String;
    return selectors(e);
  }
  if (tok_.kind != Tok::Identifier) error("Identifier expected");
  Ident id = id_;
  Expr e = identifierExpr(id, pos);
  if (e.k == Expr::Intrinsic) return selectors(callIntrinsic(e.intrinsic, pos));
  return selectors(e);
}

Expr CompilerImpl::selectors(Expr e) {
  const Builtins& B = builtins();
  for (;;) {
    std::uint32_t pos = tok_.pos;
    if (tok_.kind == Tok::Dot) {
      if (e.k == Expr::Proc || e.k == Expr::Host) e = callRoutine(e);  // a function's result, without parentheses
      next();
      std::string spelled;
      Ident fid = expectIdent(&spelled);
      if (e.t && e.t->k == TK::Class) {
        if (e.k == Expr::TypeRef) {
          const MemberInfo* m = findMember(e.t->cls, fid, false);
          if (!m || !m->isCtor) { errorAt(pos + 1, "Unknown identifier '" + spelled + "'"); throw CompileAbort(); }
          e = constructorCall(e.t, m, pos + 1);
        } else {
          e = memberAccess(e, fid, spelled, pos + 1);
        }
        continue;
      }
      if (!e.t || e.t->k != TK::Record || (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr)) {
        errorAt(pos, "Record expected");
        throw CompileAbort();
      }
      const Field* f = nullptr;
      for (const auto& x : e.t->fields)
        if (x.id == fid) f = &x;
      if (!f) { errorAt(pos, "Unknown field '" + spelled + "'"); throw CompileAbort(); }
      if (e.k == Expr::Reg) e.r += f->offset;
      else e.off += f->offset;
      e.t = f->type;
      continue;
    }
    if (tok_.kind == Tok::LBracket) {
      if (e.k == Expr::Proc || e.k == Expr::Host) e = callRoutine(e);
      if (e.t && e.t->k == TK::Class && e.k != Expr::TypeRef) {
        // Indexing an object means its default property.
        const MemberInfo* dp = defaultPropOf(e.t->cls);
        if (!dp) { errorAt(pos, "Class has no default property"); throw CompileAbort(); }
        toAnyReg(e);
        e = propertyAccess(e.r, dp, pos);
        continue;
      }
      next();
      for (;;) {
        if (!e.t) { errorAt(pos, "Array expected"); throw CompileAbort(); }
        std::uint32_t ipos = tok_.pos;
        Expr idx = withWant(nullptr, [&] { return expression(); });
        dischargeJumps(idx);
        if (!idx.t || !idx.t->isOrdinal()) { errorAt(ipos, "Type mismatch"); throw CompileAbort(); }
        if (e.t->k == TK::SArray) {
          const Type* at = e.t;
          if (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr) { errorAt(pos, "Variable required"); throw CompileAbort(); }
          if (idx.k == Expr::Const) {
            if (idx.c.i < at->lo || idx.c.i > at->hi) { errorAt(ipos, "Index out of range"); throw CompileAbort(); }
            std::int32_t off = static_cast<std::int32_t>((idx.c.i - at->lo) * at->elem->slots);
            if (e.k == Expr::Reg) e.r += off;
            else e.off += off;
            e.t = at->elem;
          } else {
            toAnyReg(idx);
            Expr base = ptrExpr(e);
            std::int32_t p = allocTemp();
            mod_.consts.push_back(static_cast<std::uint64_t>(at->lo));
            mod_.consts.push_back(static_cast<std::uint64_t>(at->hi - at->lo + 1));
            mod_.consts.push_back(static_cast<std::uint64_t>(at->elem->slots));
            auto k = static_cast<std::int32_t>(mod_.consts.size() - 3);
            if (base.off) {
              std::int32_t q = allocTemp();
              emit(Op::ADDP, q, base.r, base.off);
              base.r = q;
            }
            markPos(ipos);
            emit(Op::SIDX, p, base.r, idx.r, k);
            Expr n;
            n.k = Expr::Ptr;
            n.t = at->elem;
            n.r = p;
            n.temp = true;
            n.lvalue = true;
            n.readOnly = e.readOnly;
            e = n;
          }
        } else if (e.t->k == TK::DArray || e.t->k == TK::OArray) {
          const Type* elem = e.t->elem->k == TK::Const ? B.Variant : e.t->elem;
          toAnyReg(idx);
          Expr arr = e;
          // The array reference is read after the index, so an index expression that resizes the array
          // cannot leave a stale reference behind.
          if (arr.k != Expr::Reg) {
            std::int32_t r = allocTemp();
            Expr a2 = arr;
            if (a2.k == Expr::Global) emit(Op::LOADG, r, a2.off);
            else if (a2.k == Expr::Ptr) emit(Op::LDP, r, a2.r, a2.off);
            else { toAnyReg(a2); r = a2.r; }
            arr.k = Expr::Reg;
            arr.r = r;
          }
          markPos(ipos);
          // A one-slot value is loaded and stored by index; records and static arrays (also of one slot) are
          // addressed, so that their fields and elements can be selected.
          if (elem->slots == 1 && !isManagedT(elem) && elem->k != TK::Set && !isBlock(elem)) {
            Expr n;
            n.k = Expr::DElem;
            n.t = elem;
            n.r = arr.r;
            n.off = idx.r;
            n.lvalue = true;
            e = n;
          } else {
            std::int32_t p = allocTemp();
            emit(Op::DIDX, p, arr.r, idx.r, elem->slots);
            Expr n;
            n.k = Expr::Ptr;
            n.t = elem;
            n.r = p;
            n.temp = true;
            n.lvalue = true;
            e = n;
          }
        } else if (e.t->isString()) {
          const Type* ct = e.t->k == TK::Str ? B.WideChar : B.AnsiChar;
          toAnyReg(idx);
          if (e.lvalue && (e.k == Expr::Reg || e.k == Expr::Global || e.k == Expr::Ptr)) {
            Expr p = ptrExpr(e);
            if (p.off) {
              std::int32_t q = allocTemp();
              emit(Op::ADDP, q, p.r, p.off);
              p.r = q;
              p.off = 0;
            }
            Expr n;
            n.k = Expr::StrElem;
            n.t = ct;
            n.r = p.r;
            n.off = idx.r;
            n.lvalue = !e.readOnly;
            e = n;
          } else {
            toAnyReg(e);
            std::int32_t dst = allocTemp();
            markPos(ipos);
            emit(ct == B.WideChar ? Op::SCHR : Op::ACHR, dst, e.r, idx.r);
            Expr n;
            n.k = Expr::Reg;
            n.t = ct;
            n.r = dst;
            n.temp = true;
            e = n;
          }
        } else if (e.t->k == TK::Variant) {
          errorAt(pos, "Variant arrays are not supported");
          throw CompileAbort();
        } else {
          errorAt(pos, "Array expected");
          throw CompileAbort();
        }
        if (tok_.kind != Tok::Comma) break;
        next();
      }
      expect(Tok::RBracket);
      continue;
    }
    if (tok_.kind == Tok::LParen) {
      if (e.k == Expr::TypeRef) {
        next();
        Expr v = withWant(nullptr, [&] { return expression(); });
        expect(Tok::RParen);
        dischargeJumps(v);
        const Type* to = e.t;
        if (v.t && (sameType(v.t, to) || (v.t->isOrdinal() && to->isOrdinal()) || assignable(to, v) ||
                    (v.t->k == TK::Variant && to->k != TK::Class) || (to->k == TK::Class && v.t->k == TK::Class))) {
          if (v.k == Expr::Const && v.t->isOrdinal() && to->isOrdinal()) {
            v.c.i = wrapTo(to->k == TK::Int ? to : to->k == TK::AChar ? B.Byte : to->k == TK::WChar ? B.Word : to, v.c.i);
            if (to->k == TK::Bool) v.c.i = v.c.i != 0;
            v.c.s.clear();
            v.t = to;
          } else {
            convert(v, to, pos, true);
          }
          e = v;
          e.lvalue = false;
          continue;
        }
        errorAt(pos, "Invalid type cast");
        throw CompileAbort();
      }
      if (e.k == Expr::Proc || e.k == Expr::Host || (e.t && e.t->k == TK::Proc && e.k != Expr::Const)) {
        e = callRoutine(e);
        continue;
      }
      break;
    }
    break;
  }
  // A routine named without arguments is called, unless a procedural value is wanted.
  if ((e.k == Expr::Proc || e.k == Expr::Host) && (e.selfReg >= 0 || !(want_ && want_->k == TK::Proc))) e = callRoutine(e);
  return e;
}

// Calls a routine; the arguments (in parentheses when the current token is '(') are parsed here.
Expr CompilerImpl::callRoutine(Expr callee) {
  std::uint32_t pos = (callee.k == Expr::Proc || callee.k == Expr::Host) ? lastIdentPos_ : tok_.pos;
  MathInstr math;
  if (callee.k == Expr::Host && callee.selfReg < 0 && tok_.kind == Tok::LParen && systemMathInstr(callee.host, math))
    return mathCall(math, pos);
  const ProcSig* sig = nullptr;
  if (callee.k == Expr::Proc) sig = procs_[static_cast<size_t>(callee.proc)]->sig.get();
  else if (callee.k == Expr::Host) sig = callee.host->sig;
  else sig = callee.t->sig.get();
  std::int32_t procReg = -1;
  if (callee.k != Expr::Proc && callee.k != Expr::Host) {
    toAnyReg(callee);
    procReg = callee.r;
  }
  std::int32_t resSlots = sig->result ? sig->result->slots : 0;
  std::int32_t argBase = allocTemp(resSlots + sig->paramSlots() + (resSlots == 0 ? 0 : 0));
  bool host = callee.k == Expr::Host;
  struct PendingArg {
    std::int32_t slot;
    Expr e;
    const Type* t;
  };
  std::vector<PendingArg> pending;
  struct CopyBack {
    std::int32_t addr, copy;
    const Type* t;
  };
  std::vector<CopyBack> copyBacks;
  size_t nargs = 0;
  std::int32_t slot = argBase + resSlots;
  if (callee.selfReg >= 0) {
    // A method: the object goes first, as a borrowed reference.
    Expr self;
    self.k = Expr::Reg;
    self.r = callee.selfReg;
    self.t = sig->params[0].type;
    pending.push_back({slot, self, self.t});
    slot += 1;
    nargs = 1;
  }
  bool paren = tok_.kind == Tok::LParen;
  if (paren) {
    next();
    while (tok_.kind != Tok::RParen) {
      if (nargs >= sig->params.size()) { errorAt(tok_.pos, "Too many parameters"); throw CompileAbort(); }
      const Param& p = sig->params[nargs];
      std::uint32_t apos = tok_.pos;
      Expr a;
      {
        Scoped<std::int32_t> append(appendReg_, -1);
        a = withWant(p.type, [&] { return expression(); });
      }
      dischargeJumps(a);
      if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
        if (!a.lvalue || a.readOnly || (a.k != Expr::Reg && a.k != Expr::Global && a.k != Expr::Ptr && a.k != Expr::DElem)) {
          errorAt(apos, "Variable expected");
          throw CompileAbort();
        }
        bool openArray = p.type && p.type->k == TK::OArray && a.t && (a.t->k == TK::DArray || a.t->k == TK::SArray) &&
                         sameType(p.type->elem, a.t->elem);
        if (p.type && !sameType(p.type, a.t) && !openArray) typeMismatch(apos);
        if (openArray && a.t->k == TK::SArray) {
          // A static array for an open-array variable parameter: the callee works on a dynamic copy that is
          // copied back after the call. The array's address lives in a local of its own, which the call's frame
          // cannot overwrite.
          std::int32_t keep = fn_->L++;
          addressOf(a, keep);
          std::int32_t copy = allocMTemp();
          const Type* et = a.t->elem;
          emit(Op::SA2DA, copy, keep, static_cast<std::int32_t>(a.t->hi - a.t->lo + 1), et->slots, layoutOf(et));
          emit(Op::ADDRR, slot, copy);
          copyBacks.push_back({keep, copy, a.t});
        } else {
          addressOf(a, slot);
        }
        slot += 1;
      } else {
        convert(a, p.type, apos);
        if (isManagedT(p.type)) {
          toStable(a);
          pending.push_back({slot, a, p.type});
        } else if (isBlock(p.type)) {
          if (a.k == Expr::Const) toAnyReg(a);
          Expr pa = ptrExpr(a);
          if (pa.off) {
            std::int32_t q = allocTemp();
            emit(Op::ADDP, q, pa.r, pa.off);
            pa.r = q;
            pa.off = 0;
          }
          pending.push_back({slot, pa, p.type});
        } else {
          toRegAt(a, slot);
        }
        slot += p.type->slots;
      }
      ++nargs;
      if (tok_.kind != Tok::Comma) break;
      next();
    }
    expect(Tok::RParen);
  }
  if (nargs < sig->params.size()) { errorAt(pos, "Not enough parameters"); throw CompileAbort(); }
  // Managed arguments go in last, so that nothing can fail between taking their references and the call.
  for (auto& pa : pending) {
    if (isBlock(pa.t)) {
      std::int32_t q = allocTemp();
      emit(Op::ADDRR, q, pa.slot);
      emit(Op::COPYBI, q, pa.e.r, layoutOf(pa.t));
    } else if (host) {
      emit(Op::MOV, pa.slot, pa.e.r);  // a host routine borrows its arguments
    } else {
      emit(Op::MOVI, pa.slot, pa.e.r);
    }
  }
  markPos(pos);
  if (callee.k == Expr::Proc) emit(Op::CALL, callee.proc, argBase);
  else if (host) emit(Op::CALLH, importOf(callee.host), argBase);
  else emit(Op::CALLV, procReg, argBase);
  // Host routines borrow their block arguments' references: release the copies.
  if (host)
    for (auto& pa : pending)
      if (isBlock(pa.t) && pa.t->managed) emit(Op::FINR, pa.slot, layoutOf(pa.t));
  fn_->tempTop = argBase - kTempBase + resSlots;
  for (const auto& cb : copyBacks) {
    std::int32_t zero = allocTemp(), first = allocTemp();
    emit(Op::LOADI, zero, 0);
    emit(Op::DIDX, first, cb.copy, zero, cb.t->elem->slots);
    emit(Op::COPYB, cb.addr, first, layoutOf(cb.t));
    fn_->tempTop = argBase - kTempBase + resSlots;
  }
  Expr r;
  if (!sig->result) {
    r.k = Expr::Void;
    fn_->tempTop = argBase - kTempBase;
    return r;
  }
  r.k = Expr::Reg;
  r.t = sig->result;
  r.r = argBase;
  r.temp = true;
  if (isBlock(sig->result) && sig->result->managed) {
    // The references in a record result are released when the statement ends.
    fn_->pendingFin.push_back({argBase, layoutOf(sig->result)});
  }
  if (isManagedT(sig->result)) {
    std::int32_t m = allocMTemp();
    emit(Op::MOVT, m, argBase);
    fn_->tempTop = argBase - kTempBase;
    r.r = m;
  }
  return r;
}

// Sqrt, Sin or Cos of one argument as one instruction. The Double instruction serves where its result is what
// a program gets either way: Sqrt of a Double, and Sin or Cos where the context wants a Double.
Expr CompilerImpl::mathCall(const MathInstr& math, std::uint32_t pos) {
  const Builtins& B = builtins();
  bool wantDouble = want_ && want_->k == TK::Float && (want_->bt == BaseType::Double || want_->bt == BaseType::Single);
  expect(Tok::LParen);
  std::uint32_t apos = tok_.pos;
  Expr a;
  {
    Scoped<std::int32_t> append(appendReg_, -1);
    a = withWant(B.Extended, [&] { return expression(); });
  }
  if (tok_.kind == Tok::Comma) { errorAt(tok_.pos, "Too many parameters"); throw CompileAbort(); }
  expect(Tok::RParen);
  dischargeJumps(a);
  bool doubleArg = a.t && !a.untypedFloat && a.t->k == TK::Float && (a.t->bt == BaseType::Double || a.t->bt == BaseType::Single);
  bool int32Arg = a.t && a.t->k == TK::Int && a.t->bt != BaseType::S64;
  bool dbl = (doubleArg && math.doubleByArgument) || (wantDouble && (doubleArg || int32Arg));
  const Type* t = dbl ? B.Double : B.Extended;
  convert(a, t, apos);
  toAnyReg(a);
  freeExpr(a);
  std::int32_t dst = allocTemp(t->slots);
  markPos(pos);
  setValueOp(emit(dbl ? math.onDouble : math.onExtended, dst, a.r), dst);
  Expr r;
  r.k = Expr::Reg;
  r.t = t;
  r.r = dst;
  r.temp = true;
  return r;
}

Expr CompilerImpl::callIntrinsic(int which, std::uint32_t pos) {
  const Builtins& B = builtins();
  std::vector<Expr> args;
  auto parseArgs = [&](size_t minN, size_t maxN, const Type* want0 = nullptr) {
    if (tok_.kind != Tok::LParen) {
      if (minN > 0) { errorAt(pos, "'(' expected"); throw CompileAbort(); }
      return;
    }
    next();
    while (tok_.kind != Tok::RParen) {
      Expr e = withWant(args.empty() ? want0 : nullptr, [&] { return expression(); });
      args.push_back(e);
      if (tok_.kind != Tok::Comma) break;
      next();
    }
    expect(Tok::RParen);
    if (args.size() < minN) { errorAt(pos, "Not enough parameters"); throw CompileAbort(); }
    if (args.size() > maxN) { errorAt(pos, "Too many parameters"); throw CompileAbort(); }
  };
  auto regResult = [&](std::int32_t r, const Type* t) {
    Expr e;
    e.k = Expr::Reg;
    e.t = t;
    e.r = r;
    e.temp = true;
    return e;
  };
  auto mismatch = [&]() {
    errorAt(pos, "Type mismatch");
    throw CompileAbort();
  };
  switch (which) {
    case kLength: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (a.k == Expr::TypeRef && a.t->k == TK::SArray) return makeConstInt(a.t->hi - a.t->lo + 1, B.Integer);
      if (!a.t) mismatch();
      if (a.k == Expr::Const && (a.t->isString() || a.t->isChar())) {
        convert(a, B.String, pos);
        return makeConstInt(static_cast<std::int64_t>(a.c.s.size()), B.Integer);
      }
      if (a.t->k == TK::SArray) return makeConstInt(a.t->hi - a.t->lo + 1, B.Integer);
      if (a.t->isChar()) return makeConstInt(1, B.Integer);
      Op o = a.t->k == TK::Str ? Op::LEN_S : (a.t->k == TK::AStr || a.t->k == TK::PChar) ? Op::LEN_A
           : (a.t->k == TK::DArray || a.t->k == TK::OArray) ? Op::LEN_D : Op::NOP;
      if (o == Op::NOP) mismatch();
      toAnyReg(a);
      std::int32_t dst = allocTemp();
      emit(o, dst, a.r);
      return regResult(dst, B.Integer);
    }
    case kSetLength: {
      parseArgs(2, 2);
      Expr a = args[0], n = args[1];
      if (!a.lvalue || a.readOnly || !a.t) { errorAt(pos, "Variable expected"); throw CompileAbort(); }
      // An Int64 length stays whole, so one beyond 32 bits is refused at run time rather than cut.
      convert(n, n.t && n.t->bt == BaseType::S64 ? B.Int64 : B.Integer, pos);
      toAnyReg(n);
      std::int32_t p = allocTemp();
      addressOf(a, p);
      markPos(pos);
      if (a.t->k == TK::Str) emit(Op::SETLEN_S, p, n.r);
      else if (a.t->k == TK::AStr || a.t->k == TK::PChar) emit(Op::SETLEN_A, p, n.r);
      else if (a.t->k == TK::DArray) emit(Op::SETLEN_D, p, n.r, a.t->elem->slots, layoutOf(a.t->elem));
      else mismatch();
      Expr v;
      v.k = Expr::Void;
      return v;
    }
    case kHigh: case kLow: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      bool hi = which == kHigh;
      const Type* t = a.t;
      if (!t) mismatch();
      if (t->k == TK::SArray) return makeConstInt(hi ? t->hi : t->lo, t->idx && t->idx->k != TK::Int ? t->idx : B.Integer);
      if (a.k == Expr::TypeRef && t->isOrdinal()) return makeConstInt(hi ? t->hi : t->lo, t);
      if (t->k == TK::DArray || t->k == TK::OArray) {
        if (!hi) return makeConstInt(0, B.Integer);
        toAnyReg(a);
        std::int32_t dst = allocTemp();
        emit(Op::LEN_D, dst, a.r);
        emit(Op::ADDI_I32, dst, dst, -1);
        return regResult(dst, B.Integer);
      }
      if (t->isString()) {
        if (!hi) return makeConstInt(1, B.Integer);
        if (a.k == Expr::Const) { convert(a, B.String, pos); return makeConstInt(static_cast<std::int64_t>(a.c.s.size()), B.Integer); }
        toAnyReg(a);
        std::int32_t dst = allocTemp();
        emit(t->k == TK::Str ? Op::LEN_S : Op::LEN_A, dst, a.r);
        return regResult(dst, B.Integer);
      }
      if (t->isOrdinal()) return makeConstInt(hi ? t->hi : t->lo, t);
      mismatch();
      return Expr();
    }
    case kInc: case kDec: {
      parseArgs(1, 2);
      Expr v = args[0];
      if (!v.lvalue || v.readOnly || !v.t || !v.t->isOrdinal()) { errorAt(pos, "Variable expected"); throw CompileAbort(); }
      Expr by = args.size() > 1 ? args[1] : makeConstInt(1, B.Integer);
      dischargeJumps(by);
      if (!by.t || by.t->k != TK::Int) mismatch();
      const Type* vt = v.t;
      Expr cur = v;
      cur.temp = false;
      Expr val = cur;
      val.lvalue = false;
      val.t = vt->k == TK::Int ? vt : B.Int64;  // enumerations and characters step as integers
      Expr sum = binary(which == kInc ? Tok::Plus : Tok::Minus, val, by, pos);
      sum.t = sum.t->k == TK::Int ? sum.t : B.Int64;
      convert(sum, vt, pos, true);
      store(v, sum, pos);
      Expr r;
      r.k = Expr::Void;
      return r;
    }
    case kOrd: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal()) mismatch();
      const Type* rt = a.t->bt == BaseType::S64 ? B.Int64 : a.t->bt == BaseType::U32 ? B.Cardinal : B.Integer;
      if (a.k == Expr::Const) return makeConstInt(a.c.i, rt);
      toAnyReg(a);
      a.t = rt;
      return a;
    }
    case kChr: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || a.t->k != TK::Int) mismatch();
      if (a.k == Expr::Const) {
        Expr c = makeConstInt(static_cast<std::uint16_t>(a.c.i), B.WideChar);
        return c;
      }
      convert(a, B.WideChar, pos, true);
      return a;
    }
    case kSucc: case kPred: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal()) mismatch();
      const Type* t = a.t;
      if (a.k == Expr::Const) return makeConstInt(a.c.i + (which == kSucc ? 1 : -1), t);
      Expr x = a;
      x.t = B.Int64;
      Expr s = binary(which == kSucc ? Tok::Plus : Tok::Minus, x, makeConstInt(1, B.Integer), pos);
      convert(s, t, pos, true);
      return s;
    }
    case kAssigned: {
      parseArgs(1, 1);
      Expr a = args[0];
      if (!a.t || !(a.t->k == TK::Proc || a.t->k == TK::DArray || a.t->k == TK::PChar || a.t->k == TK::Str || a.t->k == TK::AStr || a.t->k == TK::Class)) mismatch();
      toAnyReg(a);
      Expr r;
      r.k = Expr::Cmp;
      r.t = B.Boolean;
      r.cmpOp = 1;
      r.ca = a.r;
      r.cb = 0;
      r.cbImm = true;
      return r;
    }
    case kInclude: case kExclude: {
      parseArgs(2, 2);
      Expr s = args[0], el = args[1];
      if (!s.lvalue || s.readOnly || !s.t || s.t->k != TK::Set) { errorAt(pos, "Variable expected"); throw CompileAbort(); }
      dischargeJumps(el);
      if (!el.t || !el.t->isOrdinal()) mismatch();
      toAnyReg(el);
      Expr cur = s;
      cur.temp = false;
      std::int32_t r;
      if (cur.k == Expr::Reg) r = cur.r;
      else {
        Expr tmp = cur;
        r = allocTemp(s.t->slots);
        toRegAt(tmp, r);
      }
      emit(which == kInclude ? Op::SET_INCL : Op::SET_EXCL, r, el.r, s.t->slots);
      if (cur.k != Expr::Reg) {
        Expr val = regResult(r, s.t);
        store(s, val, pos);
      }
      Expr v;
      v.k = Expr::Void;
      return v;
    }
    case kAbs: case kSqr: {
      parseArgs(1, 1, want_);  // the result has the argument's type, so what the context wants goes to the argument
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !(a.t->isNumeric() || a.t->k == TK::Float)) mismatch();
      if (a.k == Expr::Const) {
        if (a.t->k == TK::Int) return makeConstInt(which == kAbs ? (a.c.i < 0 ? -a.c.i : a.c.i) : a.c.i * a.c.i, a.t);
        Expr r = a;
        r.c.f = which == kAbs ? std::fabs(a.c.f) : a.c.f * a.c.f;
        return r;
      }
      if (which == kSqr) {
        // Both operands name one register: neither may free it, or converting the first operand would put
        // its result there while the second still reads the old value.
        toAnyReg(a);
        a.temp = false;
        return binary(Tok::Star, a, a, pos);
      }
      const Type* t = a.t->k == TK::Int ? (a.t->bt == BaseType::S64 ? B.Int64 : B.Integer) : a.t->bt == BaseType::Single ? B.Double : a.t;
      if (t->k == TK::Currency) t = B.Extended;
      convert(a, t, pos);
      toAnyReg(a);
      std::int32_t dst = allocTemp(t->slots);
      if (t->k == TK::Int) {
        emit(Op::MOV, dst, a.r);
        std::int32_t j = jump(Op::JGE_II, dst, 0);
        emit(t->bt == BaseType::S64 ? Op::NEG_I64 : Op::NEG_I32, dst, dst);
        patch(j, pc());
      } else if (t->bt == BaseType::Double) {
        emit(Op::ABS_F, dst, a.r);
      } else {
        bool ext = t->bt == BaseType::Extended;
        std::int32_t z = allocTemp(t->slots), b = allocTemp();
        Expr zero;
        zero.k = Expr::Const;
        zero.t = t;
        zero.c.f = 0;
        loadConst(zero, z);
        emit(ext ? Op::MOV2 : Op::MOV, dst, a.r);
        emit(ext ? Op::LT_E : Op::LT_F, b, dst, z);
        std::int32_t j = jump(Op::JF, b);
        emit(ext ? Op::NEG_E : Op::NEG_F, dst, dst);
        patch(j, pc());
      }
      return regResult(dst, t);
    }
    case kOdd: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || a.t->k != TK::Int) mismatch();
      if (a.k == Expr::Const) return makeConstInt(a.c.i & 1, B.Boolean);
      toAnyReg(a);
      std::int32_t one = allocTemp(), dst = allocTemp();
      emit(Op::LOADI, one, 1);
      emit(Op::AND, dst, a.r, one);
      return regResult(dst, B.Boolean);
    }
    case kSizeOf: {
      parseArgs(1, 1);
      const Type* t = args[0].t;
      if (!t) mismatch();
      std::int64_t n;
      switch (t->bt) {
        case BaseType::U8: case BaseType::S8: case BaseType::Bool: case BaseType::AnsiChar: n = 1; break;
        case BaseType::U16: case BaseType::S16: case BaseType::WideChar: n = 2; break;
        case BaseType::U32: case BaseType::S32: case BaseType::Single: case BaseType::Enum: n = 4; break;
        case BaseType::Extended: n = 10; break;
        default: n = 8LL * t->slots; break;
      }
      return makeConstInt(n, B.Integer);
    }
    default:
      break;
  }
  errorAt(pos, "Invalid intrinsic");
  throw CompileAbort();
}

// ============================================================================================================
// Statements

void CompilerImpl::store(const Expr& lhs, Expr& rhs, std::uint32_t pos) {
  const Type* t = lhs.t;
  convert(rhs, t, pos);
  dischargeJumps(rhs);
  if (isBlock(t)) {
    Expr l = lhs;
    l.temp = false;
    if (rhs.k == Expr::Const) toAnyReg(rhs);
    Expr lp = ptrExpr(l), rp = ptrExpr(rhs);
    if (lp.off) { std::int32_t q = allocTemp(); emit(Op::ADDP, q, lp.r, lp.off); lp.r = q; }
    if (rp.off) { std::int32_t q = allocTemp(); emit(Op::ADDP, q, rp.r, rp.off); rp.r = q; }
    emit(Op::COPYB, lp.r, rp.r, layoutOf(t));
    return;
  }
  bool managed = isManagedT(t);
  switch (lhs.k) {
    case Expr::Reg: {
      // Peephole: the value was just computed into a temp; write it straight into the variable.
      if (!managed && rhs.k == Expr::Reg && rhs.temp && rhs.r == lastValueReg_ && lastValuePc_ >= 0 &&
          lastValuePc_ + opInfo(static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)])).size == pc()) {
        mod_.code[static_cast<size_t>(lastValuePc_) + 1] = lhs.r;
        lastValuePc_ = -1;
        return;
      }
      toRegAt(rhs, lhs.r);
      return;
    }
    case Expr::Global:
      toAnyReg(rhs);
      emit(managed ? Op::STOREGREF : t->slots == 2 ? Op::STOREG2 : Op::STOREG, lhs.off, rhs.r);
      return;
    case Expr::Ptr:
      toAnyReg(rhs);
      emit(managed ? Op::STPREF : t->slots == 2 ? Op::STP2 : Op::STP, lhs.r, lhs.off, rhs.r);
      return;
    case Expr::DElem:
      toAnyReg(rhs);
      markPos(pos);
      emit(Op::DSTORE, lhs.r, lhs.off, rhs.r);
      return;
    case Expr::StrElem:
      toAnyReg(rhs);
      markPos(pos);
      emit(t->k == TK::AChar ? Op::ASETC : Op::SSETC, lhs.r, lhs.off, rhs.r);
      return;
    default:
      errorAt(pos, "Variable required");
      throw CompileAbort();
  }
}

void CompilerImpl::statementList(Ident end1, Ident end2) {
  std::uint32_t lastPos = UINT32_MAX;
  for (;;) {
    if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof) return;
    if (tok_.pos == lastPos) {
      // No progress (a token that starts no statement): step over it.
      try {
        next();
      } catch (CompileAbort&) {
        tz_->seek(tok_.pos + (tok_.len ? tok_.len : 1));
      }
      continue;
    }
    lastPos = tok_.pos;
    try {
      statement();
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors) throw;
      skipTo(true);
      if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof) return;
      if (isKw(kw_.ELSE) || isKw(kw_.EXCEPT) || isKw(kw_.FINALLY) || isKw(kw_.UNTIL)) next();
      continue;
    }
    if (tok_.kind == Tok::Semicolon) {
      next();
      continue;
    }
    if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof) return;
    // A missing semicolon: report it and read on as if it were there.
    errorAt(prevEnd_, "Semicolon (';') expected");
    if (errorCount_ > kMaxErrors) throw CompileAbort();
  }
}

void CompilerImpl::statement() {
  NestGuard guard(this);
  size_t pendingBefore = fn_ ? fn_->pendingFin.size() : 0;
  size_t loopsBefore = fn_ ? fn_->loops.size() : 0, triesBefore = fn_ ? fn_->tries.size() : 0;
  size_t withsBefore = withs_.size();
  try {
    statementInner();
  } catch (...) {
    // A statement that failed to compile leaves no loop, try or with behind.
    if (fn_) {
      if (fn_->loops.size() > loopsBefore) fn_->loops.resize(loopsBefore);
      if (fn_->tries.size() > triesBefore) fn_->tries.resize(triesBefore);
      if (fn_->pendingFin.size() > pendingBefore) fn_->pendingFin.resize(pendingBefore);
    }
    if (withs_.size() > withsBefore) withs_.resize(withsBefore);
    throw;
  }
  if (fn_ && fn_->pendingFin.size() > pendingBefore) {
    // The statement's temps are free again by now: finalise the result blocks in place.
    for (size_t i = pendingBefore; i < fn_->pendingFin.size(); ++i)
      emit(Op::FINR, fn_->pendingFin[i].first, fn_->pendingFin[i].second);
    fn_->pendingFin.resize(pendingBefore);
  }
}

void CompilerImpl::statementInner() {
  if (fn_) {
    // Temps live for one statement.
    std::int32_t saveTop = fn_->tempTop, saveMt = fn_->mtTop;
    struct Restore {
      CompilerImpl* c;
      std::int32_t t, m;
      ~Restore() {
        if (c->fn_) {
          c->fn_->tempTop = t;
          c->fn_->mtTop = m;
        }
      }
    } restore{this, saveTop, saveMt};
    lastValuePc_ = -1;
    if (tok_.kind == Tok::Semicolon || isKw(kw_.END) || isKw(kw_.UNTIL) || isKw(kw_.ELSE) || isKw(kw_.EXCEPT) || isKw(kw_.FINALLY)) {
      markPos(tok_.pos);
      markLine();
      return;
    }
    if (isKw(kw_.BEGIN)) return compound();
    markPos(tok_.pos);
    markLine();
    if (tok_.kind == Tok::Identifier) {
      if (isKw(kw_.IF)) return ifStatement();
      if (isKw(kw_.WHILE)) return whileStatement();
      if (isKw(kw_.REPEAT)) return repeatStatement();
      if (isKw(kw_.FOR)) return forStatement();
      if (isKw(kw_.CASE)) return caseStatement();
      if (isKw(kw_.WITH)) return withStatement();
      if (isKw(kw_.TRY)) return tryStatement();
      if (isKw(kw_.RAISE)) return raiseStatement();
      if (isKw(kw_.GOTO)) error("'goto' is not supported");
      Sym* s = lookup(id_);
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kExit) return exitStatement();
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kBreak) return breakContinue(true);
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kContinue) return breakContinue(false);
      return assignmentOrCall();
    }
    error("Statement expected");
  }
  error("Statement expected");
}

void CompilerImpl::compound() {
  next();
  statementList(kw_.END);
  expectKw(kw_.END, "end");
}

void CompilerImpl::assignmentOrCall() {
  std::uint32_t pos = tok_.pos;
  Expr lhs;
  {
    Scoped<bool> lvalue(lvalueCtx_, true);
    lhs = withWant(nullptr, [&] { return designator(); });
  }
  if (lhs.k == Expr::Prop && tok_.kind == Tok::Assign) {
    next();
    std::uint32_t rpos = tok_.pos;
    Expr rhs = withWant(lhs.t, [&] { return expression(); });
    writeProperty(lhs, rhs, rpos);
    return;
  }
  if (lhs.k == Expr::Prop) lhs = readProperty(lhs, pos);
  if (tok_.kind == Tok::Assign) {
    next();
    if (!lhs.lvalue || lhs.readOnly) { errorAt(pos, "Variable required"); throw CompileAbort(); }
    std::uint32_t rpos = tok_.pos;
    Expr rhs;
    {
      Scoped<std::int32_t> append(appendReg_, (lhs.k == Expr::Reg && lhs.t && lhs.t->k == TK::Str) ? lhs.r : -1);
      rhs = withWant(lhs.t, [&] { return expression(); });
    }
    if (rhs.k == Expr::Reg && rhs.r == lhs.r && lhs.k == Expr::Reg) return;  // appended in place
    if (lhs.k == Expr::DElem || lhs.k == Expr::StrElem) {
      // A failing element store reports the element, not the value.
      convert(rhs, lhs.t, rpos);
      store(lhs, rhs, pos);
      return;
    }
    store(lhs, rhs, rpos);
    return;
  }
  // A procedure call (a function's result is dropped), or a call through a procedural variable.
  if (lhs.k == Expr::Void) return;
  if (lhs.t && lhs.t->k == TK::Proc && (lhs.k == Expr::Reg || lhs.k == Expr::Global || lhs.k == Expr::Ptr)) {
    callRoutine(lhs);
    return;
  }
  if (lhs.k == Expr::Reg && lhs.temp) return;  // function result
  errorAt(pos, "Statement expected");
  throw CompileAbort();
}

void CompilerImpl::ifStatement() {
  next();
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  if (!c.t || c.t->k != TK::Bool) {
    if (c.t && c.t->k == TK::Variant) convert(c, builtins().Boolean, pos);
    else { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  }
  goIfTrue(c);
  expectKw(kw_.THEN, "then");
  std::vector<std::int32_t> fl = c.fl;
  if (!isKw(kw_.ELSE)) statement();
  if (isKw(kw_.ELSE)) {
    next();
    std::int32_t j = jump(Op::JMP);
    patchHere(fl);
    statement();
    patch(j, pc());
  } else {
    patchHere(fl);
  }
}

void CompilerImpl::whileStatement() {
  next();
  std::int32_t top = pc();
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  if (!c.t || c.t->k != TK::Bool) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  goIfTrue(c);
  std::vector<std::int32_t> exitL = c.fl;
  expectKw(kw_.DO, "do");
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statement();
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchList(loop.continues, top);
  std::int32_t j = jump(Op::JMP);
  patch(j, top);
  patchHere(exitL);
  patchHere(loop.breaks);
}

void CompilerImpl::repeatStatement() {
  next();
  std::int32_t top = pc();
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statementList(kw_.UNTIL);
  expectKw(kw_.UNTIL, "until");
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchHere(loop.continues);
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  if (!c.t || c.t->k != TK::Bool) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  goIfTrue(c);
  patchList(c.fl, top);
  patchHere(loop.breaks);
}

void CompilerImpl::forStatement() {
  next();
  std::uint32_t vpos = tok_.pos;
  Expr v = designator();
  if (!v.lvalue || v.readOnly || !v.t || !v.t->isOrdinal() || (v.k != Expr::Reg && v.k != Expr::Global)) {
    errorAt(vpos, "Invalid for-loop variable");
    throw CompileAbort();
  }
  expect(Tok::Assign);
  std::uint32_t pos = tok_.pos;
  Expr a = expression();
  bool down = false;
  if (isKw(kw_.DOWNTO)) down = true;
  else if (!isKw(kw_.TO)) error("'to' expected");
  next();
  Expr b = expression();
  expectKw(kw_.DO, "do");
  const Type* vt = v.t;
  Expr av = a;
  convert(av, vt, pos);
  dischargeJumps(b);
  if (!b.t || !b.t->isOrdinal()) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  // The counter lives in a register; a global loop variable is written from it at every turn.
  std::int32_t ctr;
  if (v.k == Expr::Reg) {
    ctr = v.r;
    toRegAt(av, ctr);
  } else {
    ctr = allocTemp();
    toRegAt(av, ctr);
  }
  Expr lim = b;
  bool limImm = lim.k == Expr::Const && lim.c.i >= INT32_MIN && lim.c.i <= INT32_MAX;
  std::int32_t limReg = 0, limVal = 0;
  if (limImm) limVal = static_cast<std::int32_t>(lim.c.i);
  else {
    limReg = allocTemp();
    toRegAt(lim, limReg);
  }
  std::vector<std::int32_t> exitL;
  if (limImm) exitL.push_back(jump(down ? Op::JLT_II : Op::JGT_II, ctr, limVal));
  else exitL.push_back(jump(down ? Op::JLT_I : Op::JGT_I, ctr, limReg));
  std::int32_t body = pc();
  if (v.k == Expr::Global) emit(Op::STOREG, v.off, ctr);
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statement();
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchHere(loop.continues);
  // One instruction ends each turn: compare with the limit, step, jump back.
  if (limImm) emit(down ? Op::FORDNI : Op::FORUPI, ctr, limVal, body);
  else emit(down ? Op::FORDN : Op::FORUP, ctr, limReg, body);
  patchHere(exitL);
  patchHere(loop.breaks);
  
}

void CompilerImpl::caseStatement() {
  const Builtins& B = builtins();
  next();
  std::uint32_t pos = tok_.pos;
  Expr sel = expression();
  dischargeJumps(sel);
  if (!sel.t || !(sel.t->isOrdinal() || sel.t->isString())) { errorAt(pos, "Type mismatch"); throw CompileAbort(); }
  bool isStr = sel.t->isString();
  if (isStr) {
    convert(sel, sel.t->k == TK::Str ? B.String : B.AnsiString, pos);
    toStable(sel);
  } else {
    toAnyReg(sel);
  }
  std::int32_t selReg = sel.r;
  expectKw(kw_.OF, "of");
  std::vector<std::int32_t> endL;
  while (!isKw(kw_.ELSE) && !isKw(kw_.END)) {
    std::vector<std::int32_t> hit;
    for (;;) {
      std::uint32_t lpos = tok_.pos;
      const Type* lt = nullptr;
      ConstVal lo = constExpr(lt);
      Expr le;
      le.k = Expr::Const;
      le.t = lt;
      le.c = lo;
      if (tok_.kind == Tok::DotDot) {
        next();
        const Type* ht = nullptr;
        ConstVal hi = constExpr(ht);
        if (isStr || !lt->isOrdinal() || !ht->isOrdinal()) { errorAt(lpos, "Type mismatch"); throw CompileAbort(); }
        std::int32_t skip = -1;
        if (lo.i >= INT32_MIN && lo.i <= INT32_MAX && hi.i >= INT32_MIN && hi.i <= INT32_MAX) {
          skip = jump(Op::JLT_II, selReg, static_cast<std::int32_t>(lo.i));
          hit.push_back(jump(Op::JLE_II, selReg, static_cast<std::int32_t>(hi.i)));
          patch(skip, pc());
        } else {
          errorAt(lpos, "Case label out of range");
        }
      } else if (isStr) {
        if (!(lt->isString() || lt->isChar())) { errorAt(lpos, "Type mismatch"); throw CompileAbort(); }
        Expr s = sel;
        s.temp = false;
        Expr c = compare(Tok::Equal, s, le, lpos);
        goIfFalse(c);
        for (auto x : c.tl) hit.push_back(x);
      } else {
        if (!lt->isOrdinal() || (lt->k != sel.t->k && !(lt->isChar() && sel.t->isChar()))) { errorAt(lpos, "Type mismatch"); throw CompileAbort(); }
        if (lo.i >= INT32_MIN && lo.i <= INT32_MAX) hit.push_back(jump(Op::JEQ_II, selReg, static_cast<std::int32_t>(lo.i)));
        else {
          std::int32_t k = allocTemp();
          loadConst(le, k);
          hit.push_back(jump(Op::JEQ_I, selReg, k));
        }
      }
      if (tok_.kind != Tok::Comma) break;
      next();
    }
    expect(Tok::Colon);
    std::int32_t skipBranch = jump(Op::JMP);
    patchHere(hit);
    statement();
    endL.push_back(jump(Op::JMP));
    patch(skipBranch, pc());
    if (tok_.kind == Tok::Semicolon) next();
    else if (!isKw(kw_.ELSE) && !isKw(kw_.END)) error("Semicolon (';') expected");
  }
  if (isKw(kw_.ELSE)) {
    next();
    statementList(kw_.END);
  }
  expectKw(kw_.END, "end");
  patchHere(endL);
}

void CompilerImpl::withStatement() {
  next();
  size_t before = withs_.size();
  for (;;) {
    std::uint32_t pos = tok_.pos;
    Expr e = designator();
    if (e.t && e.t->k == TK::Class && e.k != Expr::TypeRef) {
      // The object is held in a register of its own for the whole statement.
      std::int32_t r = allocMTemp();
      toRegAt(e, r);
      e.k = Expr::Reg;
      e.r = r;
      e.temp = false;
      withs_.push_back({e.t, e});
      if (tok_.kind != Tok::Comma) break;
      next();
      continue;
    }
    if (!e.t || e.t->k != TK::Record || (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr)) {
      withs_.resize(before);
      errorAt(pos, "Record expected");
      throw CompileAbort();
    }
    if (e.k == Expr::Ptr && e.temp) {
      // The address must survive the statement: keep it in a register of its own.
      std::int32_t p = allocTemp();
      emit(Op::ADDP, p, e.r, e.off);
      e.r = p;
      e.off = 0;
    }
    e.temp = false;
    withs_.push_back({e.t, e});
    if (tok_.kind != Tok::Comma) break;
    next();
  }
  expectKw(kw_.DO, "do");
  try {
    statement();
  } catch (...) {
    withs_.resize(before);
    throw;
  }
  withs_.resize(before);
}

void CompilerImpl::tryStatement() {
  next();
  std::int32_t act = allocTemp();
  emit(Op::LOADI, act, 0);
  std::int32_t tryAt = emit(Op::TRY, -1, act);
  fn_->tries.push_back({});
  TryCtx* ctx = &fn_->tries.back();
  ctx->finally = false;
  ctx->actReg = act;
  statementList(kw_.EXCEPT, kw_.FINALLY);
  ctx = &fn_->tries.back();
  if (isKw(kw_.FINALLY)) {
    ctx->finally = true;
    mod_.code[static_cast<size_t>(tryAt) + 2] = act;
    next();
    emit(Op::ENDTRY);
    patch(tryAt + 1, pc());
    for (const auto& p : ctx->pending) patch(p.jumpAt, pc());
    ctx->inHandler = true;
    statementList(kw_.END);
    expectKw(kw_.END, "end");
    emit(Op::ENDFIN, act);
    TryCtx done = std::move(fn_->tries.back());
    fn_->tries.pop_back();
    // Exits that passed through this finally block go on to their targets.
    for (const auto& p : done.pending) {
      std::int32_t skip = jump(Op::JNE_II, act, p.code);
      emit(Op::LOADI, act, 0);
      leave(p.kind, p.loop, static_cast<int>(fn_->tries.size()));
      patch(skip, pc());
    }
    return;
  }
  expectKw(kw_.EXCEPT, "except");
  // An except handler: the act register is marked -1 so the run time knows the kind.
  mod_.code[static_cast<size_t>(tryAt) + 2] = -1;
  emit(Op::ENDTRY);
  std::int32_t over = jump(Op::JMP);
  patch(tryAt + 1, pc());
  ctx->inHandler = true;
  if (isKw(kw_.ON)) {
    // on [E:] EClass do statement; ... [else statements] end: the first clause whose class matches runs; with
    // none and no else part the exception goes on.
    std::vector<std::int32_t> done;
    while (isKw(kw_.ON)) {
      next();
      std::string first, cname;
      std::uint32_t fpos = tok_.pos;
      Ident a = expectIdent(&first);
      Ident varId = nullptr, clsId = a;
      std::uint32_t cpos = fpos;
      if (tok_.kind == Tok::Colon) {
        next();
        varId = a;
        cpos = tok_.pos;
        clsId = expectIdent(&cname);
      } else {
        cname = first;
      }
      Sym* cs = lookup(clsId);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass()) { errorAt(cpos, "Class type expected"); throw CompileAbort(); }
      const Type* ct = cs->type;
      expectKw(kw_.DO, "do");
      std::int32_t t = allocTemp();
      emit(Op::EXCIS, t, classRef(ct->cls));
      std::int32_t skip = jump(Op::JF, t);
      auto& scope = locals_ ? *locals_ : globals_;
      std::optional<Sym> hidden;
      std::int32_t varSlot = -1;
      if (varId) {
        varSlot = fn_->L;
        fn_->L += 1;
        addManaged(varSlot, ct);
        emit(Op::EXCOBJ, varSlot);
        auto it = scope.find(varId);
        if (it != scope.end()) {
          hidden = it->second;
          scope.erase(it);
        }
        Sym v;
        v.k = Sym::Var;
        v.name = first;
        v.type = ct;
        v.slot = varSlot;
        v.readOnly = true;
        scope.emplace(varId, v);
      }
      try {
        statement();
      } catch (...) {
        if (varId) {
          scope.erase(varId);
          if (hidden) scope.emplace(varId, *hidden);
        }
        throw;
      }
      if (varId) {
        scope.erase(varId);
        if (hidden) scope.emplace(varId, *hidden);
        emit(Op::CLR, varSlot);
      }
      done.push_back(jump(Op::JMP));
      patch(skip, pc());
      if (tok_.kind == Tok::Semicolon) next();
    }
    if (isKw(kw_.ELSE)) {
      next();
      statementList(kw_.END);
      done.push_back(jump(Op::JMP));
    } else {
      emit(Op::RERAISE);
    }
    expectKw(kw_.END, "end");
    patchHere(done);
  } else {
    statementList(kw_.END);
    expectKw(kw_.END, "end");
  }
  emit(Op::ENDEXC);
  TryCtx done = std::move(fn_->tries.back());
  fn_->tries.pop_back();
  // Exits from the protected part left the handler already; they go on to their targets from here.
  if (!done.pending.empty()) {
    std::int32_t over2 = jump(Op::JMP);
    for (const auto& p : done.pending) {
      patch(p.jumpAt, pc());
      leave(p.kind, p.loop, static_cast<int>(fn_->tries.size()));
    }
    patch(over2, pc());
  }
  patch(over, pc());
}

// Leaves try blocks from the innermost down to (not including) index fromTry... then jumps to the target.
void CompilerImpl::leave(int kind, int loop, int fromTry) {
  if (kind != 0 && (loop < 0 || static_cast<size_t>(loop) >= fn_->loops.size())) return;  // after an error
  if (fromTry > static_cast<int>(fn_->tries.size())) fromTry = static_cast<int>(fn_->tries.size());
  int downTo = kind == 0 ? 0 : fn_->loops[static_cast<size_t>(loop)].tryDepth;
  for (int i = fromTry - 1; i >= downTo; --i) {
    TryCtx& t = fn_->tries[static_cast<size_t>(i)];
    if (t.inHandler && !t.finally) {
      emit(Op::ENDEXC);
      continue;
    }
    if (t.inHandler && t.finally) continue;
    // The protected part of a try whose kind is not known yet: leave it, run a finally block if it turns out
    // to have one, and resume this exit afterwards.
    std::int32_t code = t.nextCode++;
    emit(Op::LOADI, t.actReg, code);
    emit(Op::ENDTRY);
    std::int32_t at = jump(Op::JMP);
    t.pending.push_back({code, kind, loop, at});
    return;
  }
  if (kind == 0) fn_->exitJumps.push_back(jump(Op::JMP));
  else if (kind == 1) fn_->loops[static_cast<size_t>(loop)].breaks.push_back(jump(Op::JMP));
  else fn_->loops[static_cast<size_t>(loop)].continues.push_back(jump(Op::JMP));
}

void CompilerImpl::raiseStatement() {
  std::uint32_t pos = tok_.pos;
  next();
  if (tok_.kind == Tok::Semicolon || isKw(kw_.END) || isKw(kw_.ELSE) || isKw(kw_.UNTIL)) {
    markPos(pos);
    emit(Op::RERAISE);
    return;
  }
  // raise EClass.Create(...): the object is the exception.
  std::uint32_t epos = tok_.pos;
  Expr obj = expression();
  dischargeJumps(obj);
  if (!obj.t || obj.t->k != TK::Class) { errorAt(epos, "Exception object expected"); throw CompileAbort(); }
  toAnyReg(obj);
  markPos(pos);
  emit(Op::RAISEOBJ, obj.r);
}

void CompilerImpl::exitStatement() {
  std::uint32_t pos = tok_.pos;
  next();
  if (tok_.kind == Tok::LParen) {
    next();
    if (!fn_->result) error("Procedures cannot return a value");
    Expr v = expression();
    expect(Tok::RParen);
    Expr r;
    r.k = Expr::Reg;
    r.t = fn_->result;
    r.r = fn_->resultSlot;
    r.lvalue = true;
    store(r, v, pos);
  }
  leave(0, 0, static_cast<int>(fn_->tries.size()));
}

void CompilerImpl::breakContinue(bool isBreak) {
  std::uint32_t pos = tok_.pos;
  next();
  if (fn_->loops.empty()) {
    errorAt(pos, isBreak ? "'break' outside of a loop" : "'continue' outside of a loop");
    throw CompileAbort();
  }
  leave(isBreak ? 1 : 2, static_cast<int>(fn_->loops.size()) - 1, static_cast<int>(fn_->tries.size()));
}

// ============================================================================================================
// Programs, units, libraries

namespace {
void addIntrinsics(std::unordered_map<Ident, Sym>& g) {
  for (const auto& in : kIntrinsics) {
    Sym s;
    s.k = Sym::Intrinsic;
    s.name = in.name;
    s.intrinsic = in.id;
    g[intern(in.name)] = s;
  }
  const std::pair<const char*, int> stmts[] = {{"EXIT", kExit}, {"BREAK", kBreak}, {"CONTINUE", kContinue}};
  for (const auto& [n, id] : stmts) {
    Sym s;
    s.k = Sym::Intrinsic;
    s.name = n;
    s.intrinsic = id;
    g[intern(n)] = s;
  }
  auto addConst = [&](const char* n, std::int64_t v, const Type* t) {
    Sym s;
    s.k = Sym::Const;
    s.name = n;
    s.type = t;
    s.cv.i = v;
    g[intern(n)] = s;
  };
  addConst("TRUE", 1, builtins().Boolean);
  addConst("FALSE", 0, builtins().Boolean);
  addConst("MAXINT", INT32_MAX, builtins().Integer);
}
}  // namespace

bool CompilerImpl::compileProgram(const std::string& text, const std::string& module, const PreProcessor* map) {
  msgs_.clear();
  errorCount_ = 0;
  code_.clear();
  addIntrinsics(globals_);
  src_ = std::make_unique<Source>();
  src_->text = text;
  src_->module = module;
  src_->map = map;
  src_->lines = std::make_unique<LineMap>(src_->text);
  tz_ = std::make_unique<Tokenizer>(src_->text);
  inCompile_ = true;
  // The host's units come first: SYSTEM is asked for before the script is read.
  {
    auto savedSrc = std::move(src_);
    auto savedTz = std::move(tz_);
    bool ok = true;
    int before = errorCount_;
    try {
      if (owner_->onUses) ok = owner_->onUses(*owner_, "SYSTEM");
      else useLibrary(systemLibrary());
    } catch (CompileAbort&) {
      ok = false;
    } catch (std::exception& ex) {
      msgs_.push_back({CompilerMessage::Kind::Error, module, 0, 0, ex.what()});
      ++errorCount_;
      ok = false;
    }
    src_ = std::move(savedSrc);
    tz_ = std::move(savedTz);
    if (!ok) {
      if (errorCount_ == before) {
        msgs_.push_back({CompilerMessage::Kind::Error, module, 0, 0, "Unable to find or compile unit 'SYSTEM'"});
        ++errorCount_;
      }
      inCompile_ = false;
      return false;
    }
    usedUnits_.push_back(intern("SYSTEM"));
  }
  try {
    next();
    if (isKw(kw_.PROGRAM)) {
      next();
      expectIdent();
      expect(Tok::Semicolon);
    }
    parseDeclarations(true);
    if (isKw(kw_.BEGIN)) {
      std::uint32_t pos = tok_.pos;
      next();
      ProcInfo info;
      info.name = "!MAIN";
      info.exported = false;
      auto idx = static_cast<std::int32_t>(mod_.procs.size());
      mod_.procs.push_back(info);
      auto pd = std::make_unique<ProcDef>();
      pd->name = "!MAIN";
      pd->id = intern("!MAIN");
      pd->sig = std::make_unique<ProcSig>();
      pd->index = idx;
      pd->defined = true;
      procs_.push_back(std::move(pd));
      mod_.mainProc = idx;
      std::unordered_map<Ident, Sym> none;
      locals_ = &none;
      beginFunc();
      markPos(pos);
      try {
        statementList(kw_.END);
      } catch (CompileAbort&) {
        patchHere(fn_->exitJumps);
        emit(Op::RET);
        endFunc(mod_.procs[static_cast<size_t>(idx)]);
        locals_ = nullptr;
        throw;
      }
      markPos(tok_.pos);
      patchHere(fn_->exitJumps);
      emit(Op::RET);
      endFunc(mod_.procs[static_cast<size_t>(idx)]);
      locals_ = nullptr;
      if (!isKw(kw_.END)) {
        if (!allowNoEndFlag()) error("'end' expected");
      } else {
        next();
        if (tok_.kind != Tok::Dot) error("'.' expected");
        next();
      }
    } else if (isKw(kw_.END)) {
      next();
      if (tok_.kind != Tok::Dot) error("'.' expected");
      next();
    } else if (tok_.kind != Tok::Eof) {
      error("'begin' expected");
    } else if (!owner_->allowNoBegin) {
      error("'begin' expected");
    }
  } catch (CompileAbort&) {
  }
  for (const auto& pd : procs_)
    if (!pd->defined) errorAt(static_cast<std::uint32_t>(pd->declPos), "Unsatisfied forward declaration '" + pd->name + "'");
  inCompile_ = false;
  if (errorCount_ > 0) return false;
  code_ = mod_.serialize();
  return true;
}

bool CompilerImpl::allowNoEndFlag() const { return owner_ ? owner_->allowNoEnd : true; }

bool CompilerImpl::compileUnit(const std::string& text, const std::string& module, const PreProcessor* map) {
  auto savedSrc = std::move(src_);
  auto savedTz = std::move(tz_);
  Token savedTok = tok_;
  Ident savedId = id_;
  src_ = std::make_unique<Source>();
  src_->text = text;
  src_->module = module;
  src_->map = map;
  src_->lines = std::make_unique<LineMap>(src_->text);
  tz_ = std::make_unique<Tokenizer>(src_->text);
  int before = errorCount_;
  try {
    next();
    if (isKw(kw_.UNIT)) {
      next();
      expectIdent();
      expect(Tok::Semicolon);
    }
    if (isKw(kw_.INTERFACE)) {
      // Routine headers of the interface are completed in the implementation.
      next();
      Scoped<bool> interface(inInterface_, true);
      parseDeclarations(true);
    } else {
      parseDeclarations(true);
    }
    if (isKw(kw_.IMPLEMENTATION)) {
      next();
      parseDeclarations(true);
    }
    if (isKw(kw_.BEGIN) || isKw(kw_.INITIALIZATION)) error("Unit initialization is not supported");
    if (isKw(kw_.END)) {
      next();
      if (tok_.kind == Tok::Dot) next();
    }
    if (tok_.kind != Tok::Eof) error("Unexpected '" + tokText() + "'");
  } catch (CompileAbort&) {
  }
  src_ = std::move(savedSrc);
  tz_ = std::move(savedTz);
  tok_ = savedTok;
  id_ = savedId;
  return errorCount_ == before;
}

void CompilerImpl::useLibrary(const Library& lib) {
  const Library::Symbols& syms = lib.symbols();
  for (const auto& [id, s] : syms.syms) {
    Sym& g = globals_[id];
    g = s;
    g.seq = ++declSeq_;
  }
  for (const ClassInfo* ext : syms.extensions) {
    auto& v = classExt_[ext->base];
    if (std::find(v.begin(), v.end(), ext) == v.end()) v.push_back(ext);
  }
  usedLibs_.push_back(&lib);
}

// ============================================================================================================
// Classes

const ClassInfo* CompilerImpl::parentOf(const ClassInfo* c) const {
  const ClassInfo* canon = c->base ? c->base : c;
  auto it = classExt_.find(canon);
  if (it != classExt_.end())
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
      if ((*e)->parentSet) return (*e)->parent;
  return canon->parent;
}

bool CompilerImpl::inherits(const ClassInfo* c, const ClassInfo* ancestor) const {
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard)
    if (k == ancestor || (k->base ? k->base : k) == (ancestor->base ? ancestor->base : ancestor)) return true;
  return false;
}

// Newest declaration first, the class's own (and its extensions') before its ancestors'.
const MemberInfo* CompilerImpl::findMember(const ClassInfo* c, Ident id, bool prop) const {
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard) {
    const ClassInfo* canon = k->base ? k->base : k;
    auto search = [&](const ClassInfo* part) -> const MemberInfo* {
      const auto& list = prop ? part->props : part->methods;
      for (auto m = list.rbegin(); m != list.rend(); ++m)
        if ((*m)->id == id) return *m;
      return nullptr;
    };
    auto it = classExt_.find(canon);
    if (it != classExt_.end())
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (const MemberInfo* m = search(*e)) return m;
    if (const MemberInfo* m = search(canon)) return m;
  }
  return nullptr;
}

const MemberInfo* CompilerImpl::defaultPropOf(const ClassInfo* c) const {
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard) {
    const ClassInfo* canon = k->base ? k->base : k;
    auto it = classExt_.find(canon);
    if (it != classExt_.end())
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if ((*e)->defaultProp) return (*e)->defaultProp;
    if (canon->defaultProp) return canon->defaultProp;
  }
  return nullptr;
}

// obj.Name: a property (read, or kept as an assignment's target) or a method (called by the caller).
Expr CompilerImpl::memberAccess(Expr obj, Ident id, const std::string& spelled, std::uint32_t pos) {
  const ClassInfo* ci = obj.t->cls;
  const MemberInfo* prop = findMember(ci, id, true);
  const MemberInfo* m = prop ? nullptr : findMember(ci, id, false);
  if (!prop && !m) {
    errorAt(pos, "Unknown identifier '" + spelled + "'");
    throw CompileAbort();
  }
  // The object in a register: a local variable is read where the call happens, anything else gets a
  // reference of its own now.
  if (obj.k != Expr::Reg) toAnyReg(obj);
  std::int32_t selfReg = obj.r;
  if (prop) return propertyAccess(selfReg, prop, pos);
  if (m->isCtor) {
    errorAt(pos, "Constructors are called on the class");
    throw CompileAbort();
  }
  if (*m->owner->id == "TOBJECT") {
    // The root's members are the engine's own.
    bool isFree = *m->id == "FREE", isDestroy = *m->id == "DESTROY", isName = *m->id == "CLASSNAME";
    if (isFree || isDestroy || isName) {
      if (tok_.kind == Tok::LParen) {
        next();
        expect(Tok::RParen);
      }
      markPos(pos);
      if (isName) {
        std::int32_t dst = allocMTemp();
        emit(Op::CLASSNAME, dst, selfReg);
        Expr r;
        r.k = Expr::Reg;
        r.t = builtins().String;
        r.r = dst;
        r.temp = true;
        return r;
      }
      emit(Op::FREEOBJ, selfReg, isDestroy ? 1 : 0);
      Expr v;
      v.k = Expr::Void;
      return v;
    }
  }
  Expr r;
  r.k = Expr::Host;
  r.host = m->call;
  r.selfReg = selfReg;
  r.member = m;
  return r;
}

Expr CompilerImpl::propertyAccess(std::int32_t selfReg, const MemberInfo* m, std::uint32_t pos) {
  Expr e;
  e.k = Expr::Prop;
  e.t = m->type;
  e.member = m;
  e.selfReg = selfReg;
  if (!m->index.empty()) {
    if (tok_.kind != Tok::LBracket) { errorAt(pos, "'[' expected"); throw CompileAbort(); }
    next();
    for (size_t i = 0; i < m->index.size(); ++i) {
      if (i) expect(Tok::Comma);
      std::uint32_t ipos = tok_.pos;
      Expr a = withWant(m->index[i], [&] { return expression(); });
      dischargeJumps(a);
      convert(a, m->index[i], ipos);
      if (a.k != Expr::Const) toStable(a);
      e.args.push_back(a);
    }
    expect(Tok::RBracket);
  }
  if (lvalueCtx_ && tok_.kind == Tok::Assign) {
    e.lvalue = true;
    return e;
  }
  return readProperty(e, pos);
}

Expr CompilerImpl::readProperty(Expr prop, std::uint32_t pos) {
  const MemberInfo* m = prop.member;
  if (!m->reader) {
    errorAt(pos, "Cannot read a write-only property");
    throw CompileAbort();
  }
  return emitMemberCall(m->reader, prop.selfReg, prop.args, pos);
}

void CompilerImpl::writeProperty(const Expr& prop, Expr& value, std::uint32_t pos) {
  const MemberInfo* m = prop.member;
  if (!m->writer) {
    errorAt(pos, "Cannot assign to a read-only property");
    throw CompileAbort();
  }
  dischargeJumps(value);
  convert(value, m->type, pos);
  std::vector<Expr> args;
  args.push_back(value);
  for (const auto& a : prop.args) args.push_back(a);
  emitMemberCall(m->writer, prop.selfReg, args, pos);
}

// A call of a member's binding with values already computed: the object, then args (converted to the
// parameter types here).
Expr CompilerImpl::emitMemberCall(const HostRoutine* h, std::int32_t selfReg, std::vector<Expr>& args, std::uint32_t pos) {
  const ProcSig* sig = h->sig;
  std::int32_t resSlots = sig->result ? sig->result->slots : 0;
  for (size_t i = 0; i < args.size(); ++i) {
    convert(args[i], sig->params[i + 1].type, pos);
    if (args[i].k != Expr::Const) toStable(args[i]);
  }
  std::int32_t argBase = allocTemp(resSlots + sig->paramSlots());
  std::int32_t slot = argBase + resSlots;
  struct Pending {
    std::int32_t slot;
    std::int32_t reg;
    const Type* t;
  };
  std::vector<Pending> pending;
  pending.push_back({slot, selfReg, sig->params[0].type});
  slot += 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const Type* pt = sig->params[i + 1].type;
    Expr& a = args[i];
    if (isManagedT(pt) || isBlock(pt)) {
      toAnyReg(a);
      if (isBlock(pt)) {
        Expr pa = ptrExpr(a);
        if (pa.off) {
          std::int32_t q = allocTemp();
          emit(Op::ADDP, q, pa.r, pa.off);
          pa.r = q;
        }
        pending.push_back({slot, pa.r, pt});
      } else {
        pending.push_back({slot, a.r, pt});
      }
    } else {
      toRegAt(a, slot);
    }
    slot += pt->slots;
  }
  for (const auto& p : pending) {
    if (isBlock(p.t)) {
      std::int32_t q = allocTemp();
      emit(Op::ADDRR, q, p.slot);
      emit(Op::COPYBI, q, p.reg, layoutOf(p.t));
    } else {
      emit(Op::MOV, p.slot, p.reg);  // borrowed by the binding
    }
  }
  markPos(pos);
  emit(Op::CALLH, importOf(h), argBase);
  for (const auto& p : pending)
    if (isBlock(p.t) && p.t->managed) emit(Op::FINR, p.slot, layoutOf(p.t));
  Expr r;
  if (!sig->result) {
    fn_->tempTop = argBase - kTempBase;
    r.k = Expr::Void;
    return r;
  }
  fn_->tempTop = argBase - kTempBase + resSlots;
  r.k = Expr::Reg;
  r.t = sig->result;
  r.r = argBase;
  r.temp = true;
  if (isBlock(sig->result) && sig->result->managed) fn_->pendingFin.push_back({argBase, layoutOf(sig->result)});
  if (isManagedT(sig->result)) {
    std::int32_t mr = allocMTemp();
    emit(Op::MOVT, mr, argBase);
    fn_->tempTop = argBase - kTempBase;
    r.r = mr;
  }
  return r;
}

// TClass.Create(...): the binding is looked up under the class named here, so that a constructor declared
// on an ancestor creates an object of this class.
Expr CompilerImpl::constructorCall(const Type* cls, const MemberInfo* m, std::uint32_t pos) {
  const ClassInfo* ci = cls->cls->base ? cls->cls->base : cls->cls;
  std::string key = *ci->id + "." + *m->id;
  auto it = ctorRoutines_.find(key);
  if (it == ctorRoutines_.end()) {
    auto sig = std::make_unique<ProcSig>(*m->sig);
    sig->result = ci->type;
    auto h = std::make_unique<HostRoutine>();
    h->decl = m->decl;
    h->name = ci->name + "." + m->name;
    h->upperName = key;
    h->kind = static_cast<std::uint8_t>(ImportInfo::Kind::Constructor);
    h->cls = *ci->id;
    h->member = *m->id;
    h->sig = sig.get();
    ownSigs_.push_back(std::move(sig));
    it = ctorRoutines_.emplace(key, std::move(h)).first;
  }
  lastIdentPos_ = pos;
  Expr e;
  e.k = Expr::Host;
  e.host = it->second.get();
  return e;
}

std::int32_t CompilerImpl::classRef(const ClassInfo* c) {
  const std::string& n = *(c->base ? c->base : c)->id;
  auto it = classRefIdx_.find(n);
  if (it != classRefIdx_.end()) return it->second;
  mod_.classRefs.push_back(n);
  auto idx = static_cast<std::int32_t>(mod_.classRefs.size() - 1);
  classRefIdx_[n] = idx;
  return idx;
}

bool CompilerImpl::addGlobalVariable(const std::string& name, const std::string& typeText) {
  auto savedSrc = std::move(src_);
  auto savedTz = std::move(tz_);
  Token savedTok = tok_;
  Ident savedId = id_;
  src_ = std::make_unique<Source>();
  src_->text = typeText;
  src_->module = "host";
  src_->lines = std::make_unique<LineMap>(src_->text);
  tz_ = std::make_unique<Tokenizer>(src_->text);
  bool ok = true;
  try {
    next();
    const Type* t = parseType();
    Sym s;
    s.k = Sym::Var;
    s.name = name;
    s.type = t;
    s.global = true;
    s.slot = newGlobal(t);
    GlobalInfo gi;
    gi.name = name;
    gi.slot = s.slot;
    gi.type = t->bt;
    gi.slots = t->slots;
    gi.typeName = typeDisplayName(t);
    mod_.globals.push_back(gi);
    Ident id = intern(name);
    if (globals_.count(id)) ok = false;
    else {
      s.seq = ++declSeq_;
      globals_[id] = s;
    }
  } catch (CompileAbort&) {
    ok = false;
  }
  src_ = std::move(savedSrc);
  tz_ = std::move(savedTz);
  tok_ = savedTok;
  id_ = savedId;
  return ok;
}

void CompilerImpl::parseLibrary(const Library& lib, Library::Symbols& out) {
  CompilerImpl c(nullptr);
  c.typeArena_ = &out.types;
  c.sigArena_ = &out.sigs;
  c.declOnly_ = true;
  // The dependencies and theirs, each once, a library after those it depends on.
  std::vector<const Library*> order;
  std::function<void(const Library*)> visit = [&](const Library* l) {
    if (std::find(order.begin(), order.end(), l) != order.end()) return;
    for (const Library* d : l->deps_) visit(d);
    order.push_back(l);
  };
  for (const Library* dep : lib.deps_) visit(dep);
  for (const Library* dep : order) c.useLibrary(*dep);
  std::unordered_map<Ident, Sym> before = c.globals_;
  std::uint32_t seqStart = c.declSeq_;
  std::unordered_map<Ident, std::string> typeTexts;
  auto setText = [&](const std::string& text) {
    c.src_ = std::make_unique<Source>();
    c.src_->text = text;
    c.src_->module = lib.name();
    c.src_->lines = std::make_unique<LineMap>(c.src_->text);
    c.tz_ = std::make_unique<Tokenizer>(c.src_->text);
    c.next();
  };
  auto put = [&](Ident id, Sym s) {
    s.seq = ++c.declSeq_;
    c.globals_[id] = std::move(s);
  };
  std::unordered_map<const CompileTimeClass*, ClassInfo*> classMap;
  for (const auto& item : lib.items_) {
    switch (item.kind) {
      case Library::Item::Type: {
        const auto& td = lib.types_[item.index];
        try {
          setText(td.text);
          std::uint32_t seq = ++c.declSeq_;  // the type before the enumeration's names it declares
          const Type* t = c.parseType(td.name);
          Sym s;
          s.k = Sym::TypeS;
          s.name = td.name;
          s.type = t;
          c.globals_[intern(td.name)] = s;
          c.globals_[intern(td.name)].seq = seq;
          typeTexts[intern(td.name)] = td.text;
          if (c.tok_.kind != Tok::Eof && c.tok_.kind != Tok::Semicolon) throw CompileAbort();
        } catch (CompileAbort&) {
          throw std::runtime_error("Unable to register type " + td.name);
        }
        break;
      }
      case Library::Item::Const: {
        const ConstantN& cd = lib.consts_[item.index];
        Sym s;
        s.k = Sym::Const;
        s.name = cd.name_;
        Ident tid = intern(cd.typeName_);
        auto it = c.globals_.find(tid);
        s.type = it != c.globals_.end() ? (it->second.k == Sym::TypeS ? it->second.type : nullptr) : findBuiltin(tid);
        if (!s.type) throw std::runtime_error("Unable to register constant " + cd.name_);
        if (cd.kind_ == 1 || s.type->isFloat() || s.type->k == TK::Currency) {
          if (!(s.type->isFloat() || s.type->k == TK::Currency)) throw std::runtime_error("Unable to register constant " + cd.name_);
          s.cv.f = cd.kind_ == 1 ? cd.f_ : static_cast<long double>(cd.i_);
        } else if (cd.kind_ == 2 || s.type->isString()) {
          if (!s.type->isString() && !s.type->isChar()) throw std::runtime_error("Unable to register constant " + cd.name_);
          s.cv.s = cd.s_;
          if (s.type->isChar()) s.cv.i = cd.s_.empty() ? 0 : cd.s_[0];
        } else {
          s.cv.i = cd.i_;
          if (s.type->k == TK::Set) s.cv.set[0] = static_cast<std::uint64_t>(cd.i_);
        }
        put(intern(cd.name_), s);
        break;
      }
      case Library::Item::Routine: {
        HostRoutine& hr = lib.routines_[item.index];
        try {
          setText(hr.decl);
          bool isFn;
          if (c.isKw(c.kw_.FUNCTION)) isFn = true;
          else if (c.isKw(c.kw_.PROCEDURE)) isFn = false;
          else throw CompileAbort();
          c.next();
          std::string name;
          auto sig = c.parseParams(isFn, &name, nullptr);
          if (c.tok_.kind == Tok::Semicolon) c.next();
          if (c.tok_.kind != Tok::Eof) throw CompileAbort();
          hr.name = name;
          hr.upperName = *intern(name);
          hr.sig = sig.get();
          out.sigs.push_back(std::move(sig));
          Sym s;
          s.k = Sym::Host;
          s.name = name;
          s.host = &hr;
          put(intern(name), s);
        } catch (CompileAbort&) {
          throw std::runtime_error("Unable to register function " + hr.decl);
        }
        break;
      }
      default:
        c.parseClassItem(lib, item, out, classMap);
        break;
    }
  }
  for (const auto& [id, s] : c.globals_) {
    auto it = before.find(id);
    if (s.seq > seqStart && (it == before.end() || it->second.k != s.k || it->second.type != s.type || it->second.host != s.host))
      out.syms.push_back({id, s});
  }
  std::sort(out.syms.begin(), out.syms.end(), [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
  for (const auto& [id, s] : out.syms) {
    auto it = typeTexts.find(id);
    out.typeTexts.push_back(s.k == Sym::TypeS && it != typeTexts.end() ? it->second : std::string());
  }
}

// One class declaration of a library: the class itself, a method, a property or the default property.
void CompilerImpl::parseClassItem(const Library& lib, const Library::Item& item, Library::Symbols& out,
                                  std::unordered_map<const CompileTimeClass*, ClassInfo*>& map) {
  auto classByName = [&](const std::string& name) -> const ClassInfo* {
    auto it = globals_.find(intern(name));
    if (it == globals_.end() || it->second.k != Sym::TypeS || !it->second.type || !it->second.type->isClass()) return nullptr;
    return it->second.type->cls;
  };
  if (item.kind == Library::Item::Class) {
    const ClassInfo* anc = item.ancestor ? classByName(item.ancestor->name()) : nullptr;
    auto known = map.find(item.cls);
    if (known != map.end()) {
      // Declared again: the same class; a given ancestor is set again.
      if (item.ancestor) {
        known->second->parent = anc;
        known->second->parentSet = true;
      }
      return;
    }
    if (const ClassInfo* existing = classByName(item.cls->name())) {
      // A class of a library this one depends on: its members are extended here.
      auto ext = std::make_unique<ClassInfo>();
      ext->id = existing->id;
      ext->name = existing->name;
      ext->type = existing->type;
      ext->base = existing->base ? existing->base : existing;
      if (item.ancestor) {
        ext->parent = anc;
        ext->parentSet = true;
      }
      map[item.cls] = ext.get();
      out.extensions.push_back(ext.get());
      classExt_[ext->base].push_back(ext.get());
      out.classes.push_back(std::move(ext));
      return;
    }
    auto ci = std::make_unique<ClassInfo>();
    ci->id = intern(item.cls->name());
    ci->name = item.cls->name();
    ci->parent = anc;
    Type* t = newType(TK::Class);
    t->bt = BaseType::Class;
    t->name = ci->name;
    t->managed = true;
    t->cls = ci.get();
    ci->type = t;
    map[item.cls] = ci.get();
    Sym s;
    s.k = Sym::TypeS;
    s.name = ci->name;
    s.type = t;
    s.seq = ++declSeq_;
    globals_[ci->id] = s;
    out.classes.push_back(std::move(ci));
    return;
  }
  auto mit = map.find(item.cls);
  if (mit == map.end()) return;  // a member of a class this library did not declare
  ClassInfo* ci = mit->second;
  const ClassInfo* owner = ci->base ? ci->base : ci;
  auto setText = [&](const std::string& text) {
    src_ = std::make_unique<Source>();
    src_->text = text;
    src_->module = lib.name();
    src_->lines = std::make_unique<LineMap>(src_->text);
    tz_ = std::make_unique<Tokenizer>(src_->text);
    next();
  };
  auto newRoutine = [&](const std::string& member, std::uint8_t kind, std::unique_ptr<ProcSig> sig, const std::string& decl) {
    HostRoutine& hr = out.memberRoutines.emplace_back();
    hr.decl = decl;
    hr.name = owner->name + "." + member;
    hr.cls = *owner->id;
    hr.member = *intern(member);
    hr.upperName = hr.cls + "." + hr.member + (kind == 3 ? ".R" : kind == 4 ? ".W" : "");
    hr.kind = kind;
    hr.sig = sig.get();
    out.sigs.push_back(std::move(sig));
    return &hr;
  };
  Param self{intern("SELF"), "Self", ParamMode::Value, owner->type};
  try {
    if (item.kind == Library::Item::Method) {
      setText(item.a);
      bool isFn = isKw(kw_.FUNCTION), isCtor = isKw("CONSTRUCTOR");
      if (!isFn && !isCtor && !isKw(kw_.PROCEDURE)) return;
      next();
      std::string name;
      auto sig = parseParams(isFn, &name, nullptr);
      if (tok_.kind == Tok::Semicolon) next();
      if (tok_.kind != Tok::Eof) return;
      auto m = std::make_unique<MemberInfo>();
      m->id = intern(name);
      m->name = name;
      m->owner = owner;
      m->decl = item.a;
      m->isCtor = isCtor;
      if (isCtor) {
        m->sig = sig.get();
        out.sigs.push_back(std::move(sig));
      } else {
        sig->params.insert(sig->params.begin(), self);
        m->sig = sig.get();
        m->call = newRoutine(name, 1, std::move(sig), item.a);
      }
      ci->methods.push_back(m.get());
      out.members.push_back(std::move(m));
      return;
    }
    if (item.kind == Library::Item::Property) {
      // The type list: the property's type, then the index types.
      std::vector<const Type*> types;
      setText(item.b);
      while (tok_.kind != Tok::Eof) types.push_back(parseTypeName());
      if (types.empty()) return;
      auto m = std::make_unique<MemberInfo>();
      m->id = intern(item.a);
      m->name = item.a;
      m->owner = owner;
      m->isProp = true;
      m->type = types[0];
      m->index.assign(types.begin() + 1, types.end());
      std::string idx;
      for (size_t i = 1; i < types.size(); ++i) idx += (i > 1 ? "; " : "") + std::string("Index") + std::to_string(i) + ": " + typeDisplayName(types[i]);
      m->decl = "property " + item.a + (idx.empty() ? "" : "[" + idx + "]") + ": " + typeDisplayName(types[0]) +
                (item.access == iptR ? " read" : item.access == iptW ? " write" : " read write");
      if (item.access != iptW) {
        auto sig = std::make_unique<ProcSig>();
        sig->params.push_back(self);
        for (size_t i = 1; i < types.size(); ++i) sig->params.push_back({intern("INDEX"), "Index", ParamMode::Value, types[i]});
        sig->result = types[0];
        m->reader = newRoutine(item.a, 3, std::move(sig), m->decl);
      }
      if (item.access != iptR) {
        auto sig = std::make_unique<ProcSig>();
        sig->params.push_back(self);
        sig->params.push_back({intern("VALUE"), "Value", ParamMode::Value, types[0]});
        for (size_t i = 1; i < types.size(); ++i) sig->params.push_back({intern("INDEX"), "Index", ParamMode::Value, types[i]});
        m->writer = newRoutine(item.a, 4, std::move(sig), m->decl);
      }
      ci->props.push_back(m.get());
      out.members.push_back(std::move(m));
      return;
    }
    if (item.kind == Library::Item::DefaultProp) {
      if (const MemberInfo* m = findMember(ci, intern(item.a), true)) ci->defaultProp = m;
      return;
    }
  } catch (CompileAbort&) {
    // A member naming a type not declared at this point does not exist for scripts.
    msgs_.clear();
    errorCount_ = 0;
  }
}

}  // namespace pse
