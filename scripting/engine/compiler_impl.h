#pragma once

// Internal: the compiler's working state, shared by its parts (compiler*.cpp); its declaration parser also
// parses the libraries (compiler_library.cpp).

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scripting/engine/bytecode.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/library_impl.h"
#include "scripting/engine/tokenizer.h"
#include "scripting/engine/types.h"
#include "scripting/engine/value.h"

namespace pse {

class CompileAbort {};

// ---- shared by the compiler's parts

enum Intr {
  kLength = 1,
  kSetLength,
  kHigh,
  kLow,
  kInc,
  kDec,
  kOrd,
  kChr,
  kSucc,
  kPred,
  kAssigned,
  kInclude,
  kExclude,
  kAbs,
  kSqr,
  kOdd,
  kSizeOf,
  kBreak,
  kContinue,
  kExit,
  kCopyArr
};

struct IntrName {
  const char* name;
  int id;
};
inline constexpr IntrName kIntrinsics[] = {{"LENGTH", kLength},     {"SETLENGTH", kSetLength},
                                           {"HIGH", kHigh},         {"LOW", kLow},
                                           {"INC", kInc},           {"DEC", kDec},
                                           {"ORD", kOrd},           {"CHR", kChr},
                                           {"SUCC", kSucc},         {"PRED", kPred},
                                           {"ASSIGNED", kAssigned}, {"INCLUDE", kInclude},
                                           {"EXCLUDE", kExclude},   {"ABS", kAbs},
                                           {"SQR", kSqr},           {"ODD", kOdd},
                                           {"SIZEOF", kSizeOf}};

inline constexpr int kMaxErrors = 30;

// The relation that holds when a comparison (=, <>, <, <=, >, >=, by index) does not.
inline constexpr int kInverseRel[] = {1, 0, 5, 4, 3, 2};

inline std::uint64_t bitsOf(double d) {
  return std::bit_cast<std::uint64_t>(d);
}
inline std::uint64_t bitsOf(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// A Currency constant's bits (ten-thousandths), its range checked where it was folded.
inline std::uint64_t currencyBits(long double v) {
  std::int64_t units = 0;
  CurrencyUnits(v, units);
  return static_cast<std::uint64_t>(units);
}

// Values held by reference in one slot (strings, dynamic arrays, variants, objects).
inline bool isManagedT(const Type* t) {
  return t && t->managed && t->k != TK::Record && t->k != TK::SArray;
}
// A string[n] (its n in hi), which keeps only the first n characters of a value stored into it.
inline bool isShortString(const Type* t) {
  return t && t->k == TK::Str && t->hi > 0;
}
// Values of several slots, copied as blocks.
inline bool isBlock(const Type* t) {
  return t && (t->k == TK::Record || t->k == TK::SArray || (t->k == TK::Set && t->slots > 1));
}

// An integer value wrapped to the width of its type, as the machine wraps it.
inline std::int64_t wrapTo(const Type* t, std::int64_t v) {
  switch (t->bt) {
    case BaseType::U8:
      return static_cast<std::uint8_t>(v);
    case BaseType::S8:
      return static_cast<std::int8_t>(v);
    case BaseType::U16:
      return static_cast<std::uint16_t>(v);
    case BaseType::S16:
      return static_cast<std::int16_t>(v);
    case BaseType::U32:
      return static_cast<std::uint32_t>(v);
    case BaseType::S32:
      return static_cast<std::int32_t>(v);
    default:
      return v;
  }
}

struct Expr {
  enum K { None, Const, Reg, Global, Ptr, DElem, StrElem, Cmp, Proc, Host, TypeRef, Void, Intrinsic, Prop };
  K k = None;
  const Type* t = nullptr;
  std::int32_t r = 0;
  std::int32_t off = 0;
  bool temp = false;
  bool lvalue = false;
  bool readOnly = false;
  bool untypedFloat = false;  // a real literal that takes the type of the other operand
  bool openElem = false;      // DElem of an open array, which may be a view of a static array
  // DElem: where its array register was loaded from, so that the array is loaded again after a call that may
  // have replaced it: 0 the register is the variable, 1 a global (slot in ca), 2 through a pointer (register
  // in ca, offset in cb).
  std::uint8_t arrFrom = 0;
  ConstVal c;
  int cmpOp = 0;
  std::int32_t ca = 0, cb = 0;
  bool cbImm = false;
  std::vector<std::int32_t> tl, fl;
  std::int32_t proc = -1;
  const HostRoutine* host = nullptr;
  int intrinsic = 0;
  // Members of objects: the object's register (a method call, a property to assign) and a property's index
  // values (stable registers).
  std::int32_t selfReg = -1;
  const MemberInfo* member = nullptr;
  std::vector<Expr> args;
};

// A value in a temporary register of its own.
inline Expr tempValue(std::int32_t r, const Type* t) {
  Expr e;
  e.k = Expr::Reg;
  e.t = t;
  e.r = r;
  e.temp = true;
  return e;
}

struct ProcDef {
  std::string name;
  Ident id;
  std::unique_ptr<ProcSig> sig;
  std::int32_t index = 0;
  bool defined = false;
  bool forward = false;
  std::string decl;
  std::int32_t declPos = 0;
  std::int32_t level = 0;  // 0: declared at the top; n: inside a routine of level n - 1
};

class CompilerImpl {
 public:
  explicit CompilerImpl(Compiler* owner);
  Compiler* owner_;
  std::vector<CompilerMessage> msgs_;
  std::string code_;       // the compiled program's bytes, made when first asked for
  bool compiled_ = false;  // the last compile succeeded: mod_ is the program
  std::mutex codeMu_;
  bool inCompile_ = false;

  bool compileProgram(std::string_view src, const std::string& module, const PreProcessor* map);
  bool compileUnit(const std::string& src, const std::string& module, const PreProcessor* map);
  bool allowNoEndFlag() const;
  void useLibrary(const Library& lib);
  bool addGlobalVariable(const std::string& name, const std::string& typeText);
  // Declaration mode: parses a library's texts into its symbols.
  static void parseLibrary(const Library& lib, Library::Symbols& out);

  // ---- source, tokens, messages, scopes and module tables (compiler.cpp)
  struct Source {
    std::string_view text;  // the caller's, which outlives the compile of it
    std::string module;
    const PreProcessor* map = nullptr;
    std::int32_t fileIdx = -1;           // the module's index in mod_.files, once known
    std::unique_ptr<LineMap> lines;      // made when first needed: with a map, the pre-processor has its own
    std::vector<std::int32_t> mapFiles;  // the pre-processor's file numbers -> indexes in mod_.files
  };
  std::unique_ptr<Source> src_;
  std::unique_ptr<Tokenizer> tz_;
  // Reads from now on from text (kept by the caller until the compile of it ends).
  void openSource(std::string_view text, const std::string& module, const PreProcessor* map = nullptr);
  Token tok_;
  Ident id_ = nullptr;  // interned identifier of tok_ when it is one
  std::uint32_t prevEnd_ = 0;

  void next();
  bool isKw(const char* kwUpper) const;
  bool isKw(Ident kw) const { return tok_.kind == Tok::Identifier && id_ == kw; }
  void expect(Tok k);
  void expectKw(Ident kw, const char* spelled);
  Ident expectIdent(std::string* spelled = nullptr);
  std::string tokText() const { return std::string(tz_->text(tok_)); }
  void locate(std::uint32_t pos, std::string& module, std::int32_t& row, std::int32_t& col);
  // locate for the position tables: the file as its index in mod_.files, without names.
  void locateIdx(std::uint32_t pos, std::int32_t& file, std::int32_t& row, std::int32_t& col);
  const LineMap& lineMap();
  [[noreturn]] void error(const std::string& text);
  void errorAt(std::uint32_t pos, const std::string& text);
  [[noreturn]] void failAt(std::uint32_t pos,
                           const std::string& text);  // errorAt, then abandons the construct
  [[noreturn]] void typeMismatch(std::uint32_t pos);
  void warningAt(std::uint32_t pos, CompilerMessage::Kind kind, const std::string& text);
  int errorCount_ = 0;
  void skipTo(bool statementLevel);

  // ---- scopes
  std::unordered_map<Ident, Sym> globals_;
  std::unordered_map<Ident, Sym>* locals_ = nullptr;
  struct WithScope {
    const Type* rec;  // a record, or a class (base: a register holding the object)
    Expr base;        // Ptr or Reg or Global designating the record
  };
  std::vector<WithScope> withs_;
  Sym* lookup(Ident id);
  void declare(Ident id, Sym s, std::uint32_t pos);
  std::vector<std::unique_ptr<Type>> ownTypes_;
  std::vector<std::unique_ptr<ProcSig>> ownSigs_;
  std::vector<std::unique_ptr<HostRoutine>> ownExternals_;
  std::vector<std::unique_ptr<Type>>* typeArena_ = &ownTypes_;
  std::vector<std::unique_ptr<ProcSig>>* sigArena_ = &ownSigs_;
  Type* newType(TK k);

  // ---- module being built
  Module mod_;
  std::vector<std::unique_ptr<ProcDef>> procs_;
  std::unordered_map<const HostRoutine*, std::int32_t> importIdx_;
  std::unordered_map<const Type*, std::int32_t> layoutIdx_;
  std::int32_t layoutOf(const Type* t);
  // The slots an out parameter of type t loses on entry (-1: none), as Delphi finalises it.
  std::int32_t outClearLayout(const Type* t);
  std::unordered_map<const Type*, std::int32_t> outLayoutIdx_;
  std::int32_t constIdx(std::uint64_t bits);
  std::int32_t constExt(long double v);
  std::int32_t strIdx(const std::u16string& s);
  std::unordered_map<std::u16string, std::int32_t> strIdx_;  // string constants by text
  std::unordered_map<std::string, std::int32_t> ansiIdx_;
  std::int32_t ansiIdx(const std::string& s);
  std::int32_t importOf(const HostRoutine* h);
  std::int32_t newGlobal(const Type* t);
  std::int32_t fileIndex(const std::string& name);
  bool declOnly_ = false;  // parsing a library: no code

  // ---- routine being compiled
  struct Loop {
    std::vector<std::int32_t> breaks, continues;
    std::int32_t continueTarget = -1;
    int tryDepth = 0;
  };
  struct Pending {
    std::int32_t code;
    int kind;  // 0 exit, 1 break, 2 continue
    int loop;
    std::int32_t jumpAt;
  };
  struct TryCtx {
    bool finally;
    std::int32_t actReg;
    std::vector<Pending> pending;
    bool inHandler = false;
    std::int32_t nextCode = 2;
  };
  struct Func {
    std::int32_t L = 0;
    std::int32_t tempTop = 0, tempMax = 0;
    std::int32_t mtTop = 0, mtMax = 0;
    std::vector<std::int32_t> fixups;
    std::vector<Loop> loops;
    std::vector<TryCtx> tries;
    std::vector<std::int32_t> exitJumps;
    std::vector<std::pair<std::int32_t, std::int32_t>> pendingFin;  // (register, layout)
    // Addresses of dynamic array elements computed in the statements being compiled: the pc of each DIDX or
    // OIDX, the count of calls emitted before it, and whether it must hold its array whatever follows (a
    // `with` record). A statement's own addresses that a call follows are made to hold their array until the
    // statement ends (pinElements).
    struct ElemAddr {
      std::int32_t pc;
      std::int32_t calls;
      bool force;
    };
    std::vector<ElemAddr> elemAddrs;
    std::int32_t calls = 0;  // calls emitted (script or host routines, destructors): they may run script code
    const Type* result = nullptr;
    std::int32_t resultSlot = 0;
    Ident nameId = nullptr;
    std::vector<std::int32_t> managedRuns;
    std::uint32_t lastPosPc = 0xffffffff;
    std::int32_t lastRow = -1, lastCol = -1, lastFile = -1;
    std::int32_t codeStart = 0;
    std::unordered_map<std::int32_t, std::int32_t> unreadTemps;  // temporary -> pc of its unread value
    // A nested routine reaches the frame of the routine around it through a pointer to that frame, passed as
    // a hidden last parameter (the static link) and kept in linkSlot.
    std::int32_t level = 0;
    std::int32_t linkSlot = -1;
    bool hasNested = false;  // routines nested in this one may change its locals during an expression
  };
  std::unique_ptr<Func> fn_;
  // The routines around the one being compiled (a nested routine is compiled inside its parent's
  // declarations), outermost first.
  struct Enclosing {
    std::unique_ptr<Func> fn;
    std::unordered_map<Ident, Sym>* locals;
  };
  std::vector<Enclosing> enclosing_;
  // The routine at a nesting level: the current one or one around it.
  Func& funcAt(std::int32_t level) {
    return level == fn_->level ? *fn_ : *enclosing_[static_cast<size_t>(level)].fn;
  }
  // A temporary holding the address of the frame of the routine at `level` (below the current one).
  std::int32_t frameOf(std::int32_t level);
  // A slot of an enclosing routine's frame as a variable (through a pointer; byRef: the slot holds the
  // address).
  Expr outerSlot(std::int32_t level, std::int32_t slot, const Type* t, bool byRef);
  // The static link for a call of a routine declared at `level`, into the argument slot `at`.
  void passLink(std::int32_t level, std::int32_t at);
  static constexpr std::int32_t kTempBase = 1 << 28;
  static constexpr std::int32_t kMTempBase = 1 << 29;

  // ---- emission: instructions, temporaries, jumps; expression values into registers or jumps
  // (compiler_emit.cpp)
  std::int32_t pc() const { return static_cast<std::int32_t>(mod_.code.size()); }
  std::int32_t emit(Op op, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0,
                    std::int32_t e = 0);
  void markPos(std::uint32_t srcPos);
  void markLine();
  std::int32_t justComputed(const Expr& e, Op op) const;
  void rewindTo(std::int32_t at);
  void retarget(std::int32_t at, std::int32_t from, std::int32_t to);
  void trackTemps(Op op, std::int32_t at, const std::int32_t* args);
  // A value nobody reads (a function's result dropped by a call statement): its temporary is free again.
  void dropValue(const Expr& e);
  // Temps above the tops are free: values left unread there are dead (called where a statement starts).
  void forgetFreeTemps();
  std::int32_t allocTemp(std::int32_t n = 1);
  std::int32_t allocMTemp();
  // The address of element idx of the array in arr (an open array when `open`), recorded for pinElements.
  void emitElemAddr(bool open, std::int32_t dst, std::int32_t arr, std::int32_t idx, std::int32_t slots);
  void pinElements(size_t from);
  // A DElem's array register loaded again from the variable, for use after code that may have replaced it.
  void reloadElemArray(Expr& e);
  // Calls emitted so far in the routine being compiled; none outside a routine (a constant's expression).
  std::int32_t callsSoFar() const { return fn_ ? fn_->calls : 0; }
  void noteCall() {
    if (fn_)
      ++fn_->calls;
  }
  std::int32_t regFor(const Type* t);
  void freeExpr(const Expr& e);
  void addManaged(std::int32_t reg, const Type* t);
  std::int32_t jump(Op op, std::int32_t a = 0, std::int32_t b = 0);
  void patch(std::int32_t at, std::int32_t target);
  void patchList(std::vector<std::int32_t>& l, std::int32_t target);
  void patchHere(std::vector<std::int32_t>& l) { patchList(l, pc()); }
  void beginFunc();
  void endFunc(ProcInfo& info);
  std::int32_t lastValuePc_ = -1;  // the last instruction that wrote a fresh temp as its first operand
  std::int32_t lastValueReg_ = -1;
  // The one before it, when nothing reset the last in between (-1 otherwise).
  std::int32_t prevValuePc_ = -1;
  std::int32_t prevValueReg_ = -1;
  void setValueOp(std::int32_t at, std::int32_t dst) {
    prevValuePc_ = lastValuePc_;
    prevValueReg_ = lastValueReg_;
    lastValuePc_ = at;
    lastValueReg_ = dst;
  }
  Expr makeConstInt(std::int64_t v, const Type* t);
  void loadConst(const Expr& e, std::int32_t r);
  void dischargeJumps(Expr& e);
  void toRegAt(Expr& e, std::int32_t r);
  void toAnyReg(Expr& e);
  std::int32_t borrowedPointer(Expr& e);
  void toStable(Expr& e);
  void settle(Expr& e);
  void addressOf(const Expr& e, std::int32_t r);
  Expr ptrExpr(Expr e);
  void branchOn(Expr& e, bool sense);
  void goIfTrue(Expr& e) { branchOn(e, true); }    // falls through when true; jumps (e.fl) when false
  void goIfFalse(Expr& e) { branchOn(e, false); }  // falls through when false; jumps (e.tl) when true

  // ---- types (compiler_types.cpp)
  const Type* parseType(const std::string& name = "");
  const Type* parseTypeName();
  const Type* makeArray(std::vector<std::pair<std::int64_t, std::int64_t>> dims, const Type* elem,
                        std::vector<const Type*> idxTypes);
  bool assignable(const Type* to, const Expr& e) const;
  bool sameType(const Type* a, const Type* b) const;
  const Type* arithType(const Type* a, const Type* b) const;
  void convert(Expr& e, const Type* to, std::uint32_t pos, bool explicitCast = false);

  // ---- declarations and constants (compiler_decls.cpp)
  void parseDeclarations(bool global);
  void parseConstSection(bool global);
  void parseTypeSection();
  void parseVarSection(bool global);
  void parseRoutine(bool isFunction);
  std::unique_ptr<ProcSig> parseParams(bool isFunction, std::string* name, std::uint32_t* namePos);
  void parseUses();
  void compileRoutineBody(ProcDef& pd);
  void exportCheck(const ProcDef& pd);
  ConstVal constExpr(const Type*& t);
  std::int64_t constInt(const Type** t = nullptr);

  // ---- expressions: operators by precedence, constructors (compiler_expr.cpp)
  Expr expression();
  Expr simpleExpression();
  Expr term();
  Expr factor();
  Expr setConstructor(const Type* want);
  Expr arrayConstructor(const Type* want);
  Expr stringChain(Expr first);
  void condition(Expr& c, std::uint32_t pos);
  Expr binary(Tok op, Expr a, Expr b, std::uint32_t pos);
  Expr intBitwise(Op op, Expr a, Expr b, std::uint32_t pos);
  Expr variantOp(int code, Expr a, Expr b, std::uint32_t pos);
  Expr andOr(Expr a, bool isAnd, std::uint32_t pos);
  Expr compare(Tok op, Expr a, Expr b, std::uint32_t pos);

  // ---- designators and calls (compiler_calls.cpp)
  Expr designator();
  Expr identifierExpr(Ident id, std::uint32_t pos);
  Expr selectors(Expr e);
  Expr withField(Ident id);
  Expr callRoutine(Expr callee);
  Expr callIntrinsic(int which, std::uint32_t pos);
  Expr copyArray(Expr a, std::int32_t argBase, std::uint32_t pos);
  Expr stringRoutine(StrRoutine which, const HostRoutine* h, std::uint32_t pos);
  std::int32_t staticArrayOpen(Expr& a, Op op);
  void copyValueOpenArrays(const ProcSig& sig, const std::unordered_map<Ident, Sym>& locals);
  Expr mathCall(const MathInstr& math, std::uint32_t pos);
  bool lvalueCtx_ = false;  // parsing an assignment's target: a property is returned, not read
  std::uint32_t lastIdentPos_ = 0;
  // The string variable being assigned (a local's register, a global's slot), for s := s + x to append in
  // place: set by the assignment for its right side, seen only by that expression's own top level.
  std::int32_t appendReg_ = -1, appendGlobal_ = -1;
  std::int32_t pendingAppendReg_ = -1, pendingAppendGlobal_ = -1;
  // A variant met in a chain of texts ('x' + v): stringChain stops there and leaves it here for its caller.
  std::optional<Expr> variantAfterText_;
  std::uint32_t variantAfterTextPos_ = 0;
  bool globalAppendSafe(std::int32_t from, std::int32_t slot) const;
  bool callsFrom(std::int32_t from) const;  // an instruction from `from` on calls a script routine
  const Type* want_ = nullptr;  // the type the context expects (procedure references, [..] constructors)

  // ---- classes (compiler_classes.cpp)
  std::unordered_map<const ClassInfo*, std::vector<const ClassInfo*>> classExt_;  // extensions, oldest first
  std::unordered_map<std::string, std::unique_ptr<HostRoutine>> ctorRoutines_;
  std::unordered_map<std::string, std::int32_t> classRefIdx_;
  const ClassInfo* parentOf(const ClassInfo* c) const;
  bool inherits(const ClassInfo* c, const ClassInfo* ancestor) const;
  const MemberInfo* findMember(const ClassInfo* c, Ident id, bool prop) const;
  const MemberInfo* defaultPropOf(const ClassInfo* c) const;
  std::int32_t classRef(const ClassInfo* c);
  Expr memberAccess(Expr obj, Ident id, const std::string& spelled, std::uint32_t pos);
  Expr propertyAccess(std::int32_t selfReg, const MemberInfo* m, std::uint32_t pos);
  Expr readProperty(Expr prop, std::uint32_t pos);
  void writeProperty(const Expr& prop, Expr& value, std::uint32_t pos);
  Expr emitMemberCall(const HostRoutine* h, std::int32_t selfReg, std::vector<Expr>& args, std::uint32_t pos);
  Expr constructorCall(const Type* cls, const MemberInfo* m, std::uint32_t pos);
  void parseClassItem(const Library& lib, const Library::Item& item, Library::Symbols& out,
                      std::unordered_map<const CompileTimeClass*, ClassInfo*>& map);

  // ---- libraries and the tables of a compile (compiler_library.cpp; useLibrary, addGlobalVariable and
  // parseLibrary above)
  std::uint32_t declSeq_ = 0;
  std::vector<Declaration> declarations() const;
  std::vector<const Library*> usedLibs_;

  // ---- statements (compiler_stmt.cpp)
  void store(const Expr& lhs, Expr& rhs, std::uint32_t pos);
  void statement();
  void statementInner();
  void compound();
  void assignmentOrCall();
  void ifStatement();
  void whileStatement();
  void repeatStatement();
  void forStatement();
  void caseStatement();
  void withStatement();
  void tryStatement();
  void raiseStatement();
  void exitStatement();
  void breakContinue(bool isBreak);
  void leave(int kind, int loop, int fromTry);
  void statementList(Ident end1, Ident end2 = nullptr);

  // keywords
  struct Kw {
    Ident AND, ARRAY, BEGIN, CASE, CONST, DIV, DO, DOWNTO, ELSE, END, EXCEPT, EXTERNAL, FINALLY, FOR, FORWARD,
        FUNCTION, IF, IMPLEMENTATION, IN, INTERFACE, MOD, NIL, NOT, OF, OR, OUT, PROCEDURE, PROGRAM, RECORD,
        REPEAT, SET, SHL, SHR, THEN, TO, TRY, TYPE, UNIT, UNTIL, USES, VAR, WHILE, WITH, XOR, RAISE, EXIT,
        BREAK, CONTINUE, RESULT, TRUE_, FALSE_, INITIALIZATION, FINALIZATION, LABEL, GOTO, PACKED, STRING, ON,
        OBJECT, CLASS;
  } kw_;
  bool isReserved(Ident id) const;
  bool systemUsed_ = false;
  // Nesting of expressions, statements and types: deep nesting is refused before it exhausts the C++ stack.
  int nest_ = 0;
  // Sets a member of the compiler's parse state for one construct and puts the former value back when the
  // construct ends, also when it fails to compile.
  template <typename T>
  class Scoped {
   public:
    Scoped(T& member, T value) : member_(member), saved_(member) { member_ = value; }
    ~Scoped() { member_ = saved_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    T& member_;
    T saved_;
  };
  // The expression parse runs with want_ (the type the context expects) set to want.
  template <typename F>
  Expr withWant(const Type* want, F&& parse) {
    Scoped<const Type*> scope(want_, want);
    return parse();
  }
  struct NestGuard {
    CompilerImpl* c;
    explicit NestGuard(CompilerImpl* cc) : c(cc) {
      if (++c->nest_ > 250) {
        --c->nest_;
        c->error("Program too deeply nested");
      }
    }
    ~NestGuard() { --c->nest_; }
  };
  bool inInterface_ = false;
  std::vector<Ident> usedUnits_;
};

}  // namespace pse
