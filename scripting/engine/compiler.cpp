// The compiler's facade, its set-up, tokens and messages, scopes and module tables, and the compile of
// programs and units.

#include "scripting/engine/compiler.h"

#include <string>
#include <unordered_set>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/preprocessor.h"

namespace pse {

// Drives a compile from source text to a Module. The public Compiler forwards to a CompilerImpl,
// which keeps one current token, resolves names through scopes, fills the module's tables and
// collects messages. Compiler::compile starts with a fresh CompilerImpl, while compileUnit,
// useLibrary and addGlobalVariable work on the current one and so add to the compile in progress.
// A parse error is recorded first and then thrown as CompileAbort, to be caught where compiling
// can go on. Success is judged by errorCount_, and compileProgram sets compiled_ only when that
// count is zero.
std::string CompilerMessage::messageToString() const {
  const char* k = kind == Kind::Error ? "[Error] " : kind == Kind::Warning ? "[Warning] " : "[Hint] ";
  return std::string(k) + module + "(" + std::to_string(row) + ":" + std::to_string(col) + "): " + text;
}

Compiler::Compiler() : impl_(std::make_unique<CompilerImpl>(this)) {}
Compiler::~Compiler() = default;

// The old CompilerImpl is destroyed with its messages and module, so references and pointers
// obtained from messages, compiledCode or compiledModule end here. For the same reason it must not
// be called from inside onUses, where that object is still running compileProgram.
bool Compiler::compile(std::string_view source, const std::string& moduleName, const PreProcessor* map) {
  impl_ = std::make_unique<CompilerImpl>(this);
  return impl_->compileProgram(source, moduleName, map);
}
bool Compiler::compileUnit(const std::string& source, const std::string& unitName, const PreProcessor* map) {
  return impl_->compileUnit(source, unitName, map);
}
void Compiler::useLibrary(const Library& lib) {
  impl_->useLibrary(lib);
}
bool Compiler::addGlobalVariable(const std::string& name, const std::string& typeText) {
  return impl_->addGlobalVariable(name, typeText);
}
// An Error raises errorCount_ as the compiler's own errors do, so a hook that adds one fails the
// compile even if it returns true. Warnings and hints are only listed.
void Compiler::addMessage(CompilerMessage::Kind kind, const std::string& module, std::int32_t row,
                          std::int32_t col, const std::string& text) {
  impl_->msgs_.push_back({kind, module, row, col, text});
  if (kind == CompilerMessage::Kind::Error)
    ++impl_->errorCount_;
}
const std::vector<CompilerMessage>& Compiler::messages() const {
  return impl_->msgs_;
}
bool Compiler::hasErrors() const {
  return impl_->errorCount_ > 0;
}
// Serialises on the first call and keeps the result; an empty code_ means that this has not been
// done yet. The lock guards that late fill, since the method is const and may be called from
// several threads.
const std::string& Compiler::compiledCode() const {
  std::lock_guard<std::mutex> lock(impl_->codeMu_);
  if (impl_->compiled_ && impl_->code_.empty())
    impl_->code_ = impl_->mod_.serialize();
  return impl_->code_;
}
const Module* Compiler::compiledModule() const {
  return impl_->compiled_ ? &impl_->mod_ : nullptr;
}
// compiled_ and code_ are cleared along with the move, so that compiledCode cannot serialise the
// emptied module and compiledModule gives null. A second call returns an empty Module.
Module Compiler::takeCompiledModule() {
  std::lock_guard<std::mutex> lock(impl_->codeMu_);
  if (!impl_->compiled_)
    return Module();
  impl_->compiled_ = false;
  impl_->code_.clear();
  return std::move(impl_->mod_);
}
std::vector<Declaration> Compiler::declarations() const {
  return impl_->declarations();
}

CompilerImpl::CompilerImpl(Compiler* owner) : owner_(owner) {
  // Keywords a line after another, as a table: kept as written (formatting would indent each line deeper).
  // clang-format off
#define K(f, s) kw_.f = intern(s);
  K(AND, "AND")
  K(ARRAY, "ARRAY") K(BEGIN, "BEGIN") K(CASE, "CASE") K(CONST, "CONST") K(DIV, "DIV") K(DO, "DO")
      K(DOWNTO, "DOWNTO") K(ELSE, "ELSE") K(END, "END") K(EXCEPT, "EXCEPT") K(EXTERNAL, "EXTERNAL")
          K(FINALLY, "FINALLY") K(FOR, "FOR") K(FORWARD, "FORWARD") K(FUNCTION, "FUNCTION") K(IF, "IF")
              K(IMPLEMENTATION, "IMPLEMENTATION") K(IN, "IN") K(INTERFACE, "INTERFACE") K(MOD, "MOD")
                  K(NIL, "NIL") K(NOT, "NOT") K(OF, "OF") K(OR, "OR") K(OUT, "OUT") K(PROCEDURE, "PROCEDURE")
                      K(PROGRAM, "PROGRAM") K(RECORD, "RECORD") K(REPEAT, "REPEAT") K(SET, "SET")
                          K(SHL, "SHL") K(SHR, "SHR") K(THEN, "THEN") K(TO, "TO") K(TRY, "TRY")
                              K(TYPE, "TYPE") K(UNIT, "UNIT") K(UNTIL, "UNTIL") K(USES, "USES") K(VAR, "VAR")
                                  K(WHILE, "WHILE") K(WITH, "WITH") K(XOR, "XOR") K(RAISE, "RAISE")
                                      K(EXIT, "EXIT") K(BREAK, "BREAK") K(CONTINUE, "CONTINUE")
                                          K(RESULT, "RESULT") K(TRUE_, "TRUE") K(FALSE_, "FALSE")
                                              K(INITIALIZATION, "INITIALIZATION")
                                                  K(FINALIZATION, "FINALIZATION") K(LABEL, "LABEL")
                                                      K(GOTO, "GOTO") K(PACKED, "PACKED") K(STRING, "STRING")
                                                          K(ON, "ON") K(OBJECT, "OBJECT") K(CLASS, "CLASS")
#undef K
  // clang-format on
}

// expectIdent refuses just these words. Others that kw_ also holds, such as FORWARD, STRING or
// RESULT, are left out and pass as names; TRUE, FALSE, EXIT, BREAK and CONTINUE are symbols
// declared by addIntrinsics. A new reserved word the parser tests for has to be added both here
// and to kw_.
bool CompilerImpl::isReserved(Ident id) const {
  // Identifiers are interned for the whole process, so one set serves every compile.
  static const std::unordered_set<Ident> words = [] {
    std::unordered_set<Ident> s;
    for (const char* w : {"AND",         "ARRAY",
                          "BEGIN",       "CASE",
                          "CONST",       "DIV",
                          "DO",          "DOWNTO",
                          "ELSE",        "END",
                          "EXCEPT",      "FINALLY",
                          "FOR",         "FUNCTION",
                          "IF",          "IN",
                          "MOD",         "NIL",
                          "NOT",         "OF",
                          "OR",          "PROCEDURE",
                          "PROGRAM",     "RECORD",
                          "REPEAT",      "SET",
                          "SHL",         "SHR",
                          "THEN",        "TO",
                          "TRY",         "TYPE",
                          "UNTIL",       "USES",
                          "VAR",         "WHILE",
                          "WITH",        "XOR",
                          "RAISE",       "UNIT",
                          "INTERFACE",   "IMPLEMENTATION",
                          "LABEL",       "GOTO",
                          "CLASS",       "INITIALIZATION",
                          "FINALIZATION"})
      s.insert(intern(w));
    return s;
  }();
  return words.count(id) != 0;
}

void CompilerImpl::next() {
  // Taken before tok_ is overwritten: the offset just past the token being left.
  prevEnd_ = tok_.pos + tok_.len;
  for (;;) {
    tok_ = tz_->next();
    if (tok_.kind == Tok::Directive)
      continue;  // directives the pre-processor left alone
    break;
  }
  // Null for anything but an identifier, which is why isKw tests the token kind before it reads
  // *id_.
  id_ = tok_.kind == Tok::Identifier ? intern(tz_->text(tok_)) : nullptr;
  // These errors throw with the bad token already in tok_, so the message points at it and skipTo
  // can step over it.
  if (tok_.kind == Tok::Unknown)
    error("Unexpected character '" + tokText() + "'");
  if (tok_.kind == Tok::UnterminatedString)
    error("Unterminated string");
  if (tok_.kind == Tok::UnterminatedComment)
    error("Unterminated comment");
}

bool CompilerImpl::isKw(const char* kw) const {
  return tok_.kind == Tok::Identifier && *id_ == kw;
}

void CompilerImpl::expect(Tok k) {
  if (tok_.kind != k) {
    // error throws, so the semicolon wording replaces the general one below. The unexpected token
    // is not consumed, and recovery starts from it.
    if (k == Tok::Semicolon)
      error("Semicolon (';') expected");
    error(std::string(tokName(k)) + " expected but " +
          (tok_.kind == Tok::Eof ? std::string("end of file") : "'" + tokText() + "'") + " found");
  }
  next();
}

void CompilerImpl::expectKw(Ident kw, const char* spelled) {
  if (!isKw(kw))
    error(std::string("'") + spelled + "' expected");
  next();
}

Ident CompilerImpl::expectIdent(std::string* spelled) {
  if (tok_.kind != Tok::Identifier || isReserved(id_))
    error("Identifier expected");
  Ident id = id_;
  // The spelling has to be copied before next() replaces the token; the interned ident serves for
  // comparing, this text for showing the name as written.
  if (spelled)
    *spelled = tokText();
  next();
  return id;
}

// Indexes stay valid because names are only appended. The search is linear, but locateIdx
// remembers its results per source, so it runs about once per file.
std::int32_t CompilerImpl::fileIndex(const std::string& name) {
  for (size_t i = 0; i < mod_.files.size(); ++i)
    if (mod_.files[i] == name)
      return static_cast<std::int32_t>(i);
  mod_.files.push_back(name);
  return static_cast<std::int32_t>(mod_.files.size() - 1);
}

// Reads no token: the caller must call next() before parsing. The text has to outlive src_ and
// tz_, which is why compileProgram drops both before it returns and compileUnit puts the outer
// pair back.
void CompilerImpl::openSource(std::string_view text, const std::string& module, const PreProcessor* map) {
  src_ = std::make_unique<Source>();
  src_->text = text;
  src_->module = module;
  src_->map = map;
  tz_ = std::make_unique<Tokenizer>(text);
}

// Built only when a position is first needed that the pre-processor's map does not answer, then
// kept with the source.
const LineMap& CompilerImpl::lineMap() {
  if (!src_->lines)
    src_->lines = std::make_unique<LineMap>(src_->text);
  return *src_->lines;
}

// The map's answer wins, as it leads back to the file a piece of text came from. Without a map, or
// when it has no answer, the row and column are counted in the text itself.
void CompilerImpl::locate(std::uint32_t pos, std::string& module, std::int32_t& row, std::int32_t& col) {
  module = src_->module;
  if (src_->map && src_->map->mapPosition(pos, module, row, col))
    return;
  lineMap().locate(pos, row, col);
}

void CompilerImpl::locateIdx(std::uint32_t pos, std::int32_t& file, std::int32_t& row, std::int32_t& col) {
  std::int32_t mapFile = -1;
  if (src_->map && src_->map->mapPosition(pos, mapFile, row, col)) {
    // Translates the map's file numbers to indexes into mod_.files, with -1 for one not asked for
    // yet. If file 2 comes first, an empty table grows to -1, -1, -1 and only entry 2 is filled,
    // so files that no position refers to are not added to the module.
    auto& known = src_->mapFiles;
    if (static_cast<size_t>(mapFile) >= known.size())
      known.resize(static_cast<size_t>(mapFile) + 1, -1);
    std::int32_t& idx = known[static_cast<size_t>(mapFile)];
    if (idx < 0)
      idx = fileIndex(src_->map->fileNames()[static_cast<size_t>(mapFile)]);
    file = idx;
    return;
  }
  lineMap().locate(pos, row, col);
  if (src_->fileIdx < 0)
    src_->fileIdx = fileIndex(src_->module);
  file = src_->fileIdx;
}

// Never returns, so callers need no return after it; errorAt is the form that records and lets the
// caller go on.
void CompilerImpl::failAt(std::uint32_t pos, const std::string& text) {
  errorAt(pos, text);
  throw CompileAbort();
}

void CompilerImpl::typeMismatch(std::uint32_t pos) {
  failAt(pos, "Type mismatch");
}

// Records and counts without throwing, so several errors can be reported in a row. It needs src_
// to work out the position and so must run before the source is dropped.
void CompilerImpl::errorAt(std::uint32_t pos, const std::string& text) {
  std::string module;
  std::int32_t row = 0, col = 0;
  locate(pos, module, row, col);
  msgs_.push_back({CompilerMessage::Kind::Error, module, row, col, text});
  ++errorCount_;
}

// Leaves errorCount_ alone, so it is for warnings and hints: a message of kind Error passed here
// would be listed without failing the compile.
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
  // Counts the blocks opened while skipping, so that their semicolons and ends do not stop the
  // search. At statement level, skipping "x begin a; end; b" passes the first semicolon at depth
  // 1, returns to 0 at "end", consumes the second semicolon and leaves b as the current token.
  int depth = 0;
  while (tok_.kind != Tok::Eof) {
    if (tok_.kind == Tok::Identifier) {
      // Outside any routine this begin starts the main block; it is left unread for the caller to
      // find.
      if (depth == 0 && !statementLevel && isKw(kw_.BEGIN) && !fn_)
        return;
      if (isKw(kw_.BEGIN) || isKw(kw_.TRY) || isKw(kw_.CASE) || isKw(kw_.RECORD))
        ++depth;
      else if (isKw(kw_.END)) {
        // An end with no block opened here closes the one around the error, so it is left for the
        // code that is parsing that block.
        if (depth == 0)
          return;
        --depth;
      } else if (depth == 0 && !statementLevel &&
                 (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION) || isKw(kw_.VAR) || isKw(kw_.CONST) ||
                  isKw(kw_.TYPE))) {
        return;

      } else if (depth == 0 && statementLevel &&
                 (isKw(kw_.EXCEPT) || isKw(kw_.FINALLY) || isKw(kw_.UNTIL) || isKw(kw_.ELSE))) {
        // These words continue or close an enclosing try, repeat or if, so they stay unread as
        // well.
        return;
      }
    }
    if (tok_.kind == Tok::Semicolon && depth == 0) {
      // If the token after the semicolon is bad, next() has already recorded that and left it in
      // tok_, so the abort can be dropped and skipping still ends here.
      try {
        next();
      } catch (CompileAbort&) {
      }
      return;
    }
    try {
      next();
    } catch (CompileAbort&) {
      // Moves past the bad token, by at least one character, so that a token of length zero cannot
      // hold the loop in place.
      tz_->seek(tok_.pos + (tok_.len ? tok_.len : 1));
    }
  }
}

// Searches from the inside out: the current routine, the enclosing ones from the nearest, then the
// globals; null if the name is unknown. The pointer survives further declarations, as
// unordered_map does not move its elements, but not the end of the scope it came from.
Sym* CompilerImpl::lookup(Ident id) {
  if (locals_) {
    auto it = locals_->find(id);
    if (it != locals_->end())
      return &it->second;
  }
  for (size_t i = enclosing_.size(); i-- > 0;) {
    auto it = enclosing_[i].locals->find(id);
    if (it != enclosing_[i].locals->end())
      return &it->second;
  }
  auto it = globals_.find(id);
  if (it != globals_.end())
    return &it->second;
  return nullptr;
}

void CompilerImpl::declare(Ident id, Sym s, std::uint32_t pos) {
  // Only the innermost scope is checked, so a local may hide a name from an enclosing routine or a
  // global.
  auto& scope = locals_ ? *locals_ : globals_;
  // Numbers start at 1, which leaves 0 to mean unset; a number the caller has set is kept.
  if (s.seq == 0)
    s.seq = ++declSeq_;
  if (fn_)
    s.level = fn_->level;
  auto it = scope.find(id);
  if (it != scope.end()) {
    // Host declarations may be replaced (the one declared last counts), and a script's own declaration hides
    // a host one of the same name; script names may not repeat.
    if ((it->second.k == Sym::Host && s.k == Sym::Host) || (it->second.fromHost && !s.fromHost)) {
      it->second = std::move(s);
      return;
    }
    // The first declaration stays in force, and without a throw the parse carries on.
    errorAt(pos, "Duplicate identifier '" + s.name + "'");
    return;
  }
  scope.emplace(id, std::move(s));
}

// The arena owns the type. Its growth moves only the unique_ptrs, so the returned address stays
// fixed and can serve as a key in layoutIdx_ and outLayoutIdx_.
Type* CompilerImpl::newType(TK k) {
  auto t = std::make_unique<Type>();
  t->k = k;
  Type* r = t.get();
  typeArena_->push_back(std::move(t));
  return r;
}

// Gives each Type object one layout, made on first request. runs holds pairs of slot offset and
// slot count for the managed slots: records and static arrays bring their own, a single managed
// value gets {0, 1}, and an unmanaged type has none.
std::int32_t CompilerImpl::layoutOf(const Type* t) {
  auto it = layoutIdx_.find(t);
  if (it != layoutIdx_.end())
    return it->second;
  LayoutDef l;
  l.slots = t->slots;
  if (t->k == TK::Record || t->k == TK::SArray)
    l.runs = t->runs;
  else if (t->managed)
    l.runs = {0, 1};
  mod_.layouts.push_back(l);
  auto idx = static_cast<std::int32_t>(mod_.layouts.size() - 1);
  layoutIdx_[t] = idx;
  return idx;
}

namespace {

// Strings, dynamic arrays and variants: the values Delphi counts references of. Objects are managed here but
// not there, so an out parameter keeps them.
void collectOutRuns(const Type* t, std::int32_t off, std::vector<std::int32_t>& runs) {
  if (t->k == TK::Record) {
    for (const auto& f : t->fields)
      collectOutRuns(f.type, off + f.offset, runs);
  } else if (t->k == TK::SArray) {
    if (!t->managed)
      return;
    // Both bounds are inclusive: an array [1..3] runs i from 0 to 2. With elements of two slots
    // whose second is a string, it visits offsets 1, 3 and 5.
    for (std::int64_t i = 0; i <= t->hi - t->lo; ++i)
      collectOutRuns(t->elem, off + static_cast<std::int32_t>(i) * t->elem->slots, runs);
  } else if (t->managed && t->k != TK::Class) {
    // Joins a slot that directly follows the last run: {0, 2} with offset 2 becomes {0, 3}, while
    // offset 3 starts a new pair {3, 1}. This relies on the slots being visited in ascending
    // order.
    if (!runs.empty() && runs[runs.size() - 2] + runs.back() == off)
      runs.back() += 1;
    else {
      runs.push_back(off);
      runs.push_back(1);
    }
  }
}

}  // namespace

// Returns -1 when there is nothing to clear, and remembers that answer too. A record with a string
// in slot 0 and an object in slot 1 yields {0, 1} over two slots, which differs from its full runs
// and so needs a layout of its own.
std::int32_t CompilerImpl::outClearLayout(const Type* t) {
  auto it = outLayoutIdx_.find(t);
  if (it != outLayoutIdx_.end())
    return it->second;
  std::int32_t idx = -1;
  if (t->managed) {
    LayoutDef l;
    l.slots = t->slots;
    collectOutRuns(t, 0, l.runs);
    // With no objects to leave out, the ordinary layout is shared. The second test covers a single
    // managed value, for which layoutOf writes {0, 1} itself instead of taking t->runs.
    if (l.runs == t->runs || (l.runs.size() == 2 && l.runs[0] == 0 && l.runs[1] == 1 && t->slots == 1)) {
      idx = layoutOf(t);
    } else if (!l.runs.empty()) {
      mod_.layouts.push_back(l);
      idx = static_cast<std::int32_t>(mod_.layouts.size() - 1);
    }
  }
  outLayoutIdx_[t] = idx;
  return idx;
}

std::int32_t CompilerImpl::constIdx(std::uint64_t bits) {
  // Only the first 64 entries are searched, which bounds the cost per constant; beyond them a
  // repeated value simply gets another entry.
  for (size_t i = 0; i < mod_.consts.size() && i < 64; ++i)
    if (mod_.consts[i] == bits)
      return static_cast<std::int32_t>(i);
  mod_.consts.push_back(bits);
  return static_cast<std::int32_t>(mod_.consts.size() - 1);
}

// Takes two consecutive entries and returns the index of the first, so the pair must be appended
// together.
std::int32_t CompilerImpl::constExt(long double v) {
  Slot s[2];
  storeExt(s, v);
  mod_.consts.push_back(s[0].u);
  mod_.consts.push_back(s[1].u);
  return static_cast<std::int32_t>(mod_.consts.size() - 2);
}

std::int32_t CompilerImpl::strIdx(const std::u16string& s) {
  // The size before the insert is the index a new string will get; for a known string it is
  // ignored and the stored index returned. Map and vector must therefore grow together.
  auto [it, added] = strIdx_.try_emplace(s, static_cast<std::int32_t>(mod_.strings.size()));
  if (added)
    mod_.strings.push_back(s);
  return it->second;
}

std::int32_t CompilerImpl::ansiIdx(const std::string& s) {
  auto [it, added] = ansiIdx_.try_emplace(s, static_cast<std::int32_t>(mod_.ansiStrings.size()));
  if (added)
    mod_.ansiStrings.push_back(s);
  return it->second;
}

// An import is added on first use, so the module lists just the host routines asked for here. The
// key is the address, so the HostRoutine has to stay in place during the compile.
std::int32_t CompilerImpl::importOf(const HostRoutine* h) {
  auto it = importIdx_.find(h);
  if (it != importIdx_.end())
    return it->second;
  ImportInfo im;
  im.name = h->upperName;
  im.decl = h->decl;
  im.sig = h->sig->toSignature();
  // A plain cast: the two enumerations must keep matching values.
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
  // Added in 64 bits so that a huge type cannot wrap the sum. A total of exactly 16777216 slots
  // still passes, and error throws before anything is reserved.
  if (static_cast<std::int64_t>(mod_.globalSlots) + t->slots > (1 << 24))
    error("Too many global variables");
  std::int32_t s = mod_.globalSlots;
  mod_.globalSlots += t->slots;
  if (isManagedT(t)) {
    mod_.globalManagedRuns.push_back(s);
    mod_.globalManagedRuns.push_back(1);
  } else if (isBlock(t)) {
    // The type's runs count from its own start and are shifted to the global's: a block placed at
    // slot 10 with runs {1, 1, 4, 2} adds 11, 1 and 14, 2.
    for (size_t i = 0; i + 1 < t->runs.size(); i += 2) {
      mod_.globalManagedRuns.push_back(s + t->runs[i]);
      mod_.globalManagedRuns.push_back(t->runs[i + 1]);
    }
  }
  return s;
}

namespace {
// Writes straight into the map, past declare's duplicate check and numbering; it runs first, while
// the scope is still being set up.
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

// Meant to run once per CompilerImpl: it clears the messages, but not the symbols or the module,
// which Compiler::compile renews by making a new object.
bool CompilerImpl::compileProgram(std::string_view text, const std::string& module, const PreProcessor* map) {
  msgs_.clear();
  errorCount_ = 0;
  code_.clear();
  // About what a program compiles to, so that the tables seldom move as they grow (pages reserved and not
  // reached are never touched).
  mod_.code.reserve(text.size() / 2);
  mod_.positions.reserve(text.size() / 16);
  mod_.lineMarks.reserve(text.size() / 16);
  mod_.procs.reserve(text.size() / 256);
  addIntrinsics(globals_);
  openSource(text, module, map);
  inCompile_ = true;
  // The host's units come first: SYSTEM is asked for before the script is read.
  {
    // The script's source is set aside because the hook may open sources of its own, and is put
    // back even when the hook ends in a CompileAbort or a standard exception.
    auto savedSrc = std::move(src_);
    auto savedTz = std::move(tz_);
    bool ok = true;
    int before = errorCount_;
    try {
      if (owner_->onUses)
        ok = owner_->onUses(*owner_, "SYSTEM");
      else
        useLibrary(systemLibrary());
    } catch (CompileAbort&) {
      ok = false;
    } catch (std::exception& ex) {
      // An exception of the host's becomes an ordinary message, at 0:0 because no script position
      // belongs to it.
      msgs_.push_back({CompilerMessage::Kind::Error, module, 0, 0, ex.what()});
      ++errorCount_;
      ok = false;
    }
    src_ = std::move(savedSrc);
    tz_ = std::move(savedTz);
    if (!ok) {
      // The general message is added only if the hook failed without reporting an error itself.
      if (errorCount_ == before) {
        msgs_.push_back(
            {CompilerMessage::Kind::Error, module, 0, 0, "Unable to find or compile unit 'SYSTEM'"});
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
      // Kept before next() moves on, so that the main block's first position mark is its begin.
      std::uint32_t pos = tok_.pos;
      next();
      ProcInfo info;
      // An identifier cannot contain "!", so no script routine can clash with this name.
      info.name = "!MAIN";
      info.exported = false;
      auto idx = static_cast<std::int32_t>(mod_.procs.size());
      mod_.procs.push_back(info);
      auto pd = std::make_unique<ProcDef>();
      pd->name = "!MAIN";
      pd->id = intern("!MAIN");
      pd->sig = std::make_unique<ProcSig>();
      // The ProcDef and its ProcInfo share this index. defined is set at once, which keeps the
      // main block out of the check for unsatisfied forwards below.
      pd->index = idx;
      pd->defined = true;
      procs_.push_back(std::move(pd));
      mod_.mainProc = idx;
      // The main block gets an empty local scope, so lookups fall through to the globals. locals_
      // must be cleared on both ways out, because the map dies with this block.
      std::unordered_map<Ident, Sym> none;
      locals_ = &none;
      beginFunc();
      markPos(pos);
      try {
        statementList(kw_.END);
      } catch (CompileAbort&) {
        // The function is closed even after an error, so fn_ is not left open while the abort
        // passes to the outer catch.
        patchHere(fn_->exitJumps);
        emit(Op::RET);
        endFunc(mod_.procs[static_cast<size_t>(idx)]);
        locals_ = nullptr;
        throw;
      }
      markPos(tok_.pos);
      // Exit jumps are patched before RET is emitted, so that they land on it.
      patchHere(fn_->exitJumps);
      emit(Op::RET);
      endFunc(mod_.procs[static_cast<size_t>(idx)]);
      locals_ = nullptr;
      if (!isKw(kw_.END)) {
        if (!allowNoEndFlag())
          error("'end' expected");
      } else {
        next();
        if (tok_.kind != Tok::Dot)
          error("'.' expected");
        next();
      }
    } else if (isKw(kw_.END)) {
      next();
      if (tok_.kind != Tok::Dot)
        error("'.' expected");
      next();
    } else if (tok_.kind != Tok::Eof) {
      error("'begin' expected");
    } else if (!owner_->allowNoBegin) {
      error("'begin' expected");
    }
  } catch (CompileAbort&) {
  }
  // Runs after an aborted parse as well, so missing bodies are still reported. It has to come
  // before src_ is reset, since errorAt takes positions from it.
  for (const auto& pd : procs_)
    if (!pd->defined)
      errorAt(static_cast<std::uint32_t>(pd->declPos), "Unsatisfied forward declaration '" + pd->name + "'");
  inCompile_ = false;
  // The text is the caller's: nothing reads it after this.
  tz_.reset();
  src_.reset();
  if (errorCount_ > 0)
    return false;
  compiled_ = true;
  return true;
}

bool CompilerImpl::allowNoEndFlag() const {
  return owner_ ? owner_->allowNoEnd : true;
}

bool CompilerImpl::compileUnit(const std::string& text, const std::string& module, const PreProcessor* map) {
  // A unit is compiled in the middle of another source, so source, tokenizer and current token are
  // all saved; the outer parse then resumes at the token where it stopped.
  auto savedSrc = std::move(src_);
  auto savedTz = std::move(tz_);
  Token savedTok = tok_;
  Ident savedId = id_;
  openSource(text, module, map);
  // Errors may already have been counted, so the unit's success means that it added none of its
  // own.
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
      // A unit text without an interface section is taken as plain declarations.
      parseDeclarations(true);
    }
    if (isKw(kw_.IMPLEMENTATION)) {
      next();
      parseDeclarations(true);
    }
    if (isKw(kw_.BEGIN) || isKw(kw_.INITIALIZATION))
      error("Unit initialization is not supported");
    if (isKw(kw_.END)) {
      next();
      if (tok_.kind == Tok::Dot)
        next();
    }
    if (tok_.kind != Tok::Eof)
      error("Unexpected '" + tokText() + "'");
  } catch (CompileAbort&) {
  }
  src_ = std::move(savedSrc);
  tz_ = std::move(savedTz);
  tok_ = savedTok;
  id_ = savedId;
  return errorCount_ == before;
}

}  // namespace pse
