/*
 * Turns a compiled Module into one byte string and back, finds the source position of an
 * instruction, and prints the code as text. Writer and Reader are mirror halves: serialize and
 * deserialize walk the module's tables in the same order with no field tags between them, so a
 * field added, dropped or moved in one must change in the other and needs a new kVersion. Reader
 * remembers its first failure and returns zeros and empty values from then on, which lets
 * deserialize test for a cut-off input once at the end. The listing relies on the operand table
 * built from opcodes.def, both for how to print an operand and for how far to step to the next
 * instruction.
 */
#include "scripting/engine/bytecode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <utility>

#include "scripting/engine/value.h"

namespace pse {

namespace {

// One entry per opcode, in the order of opcodes.def, so that an opcode's number is its index here.
// sizeof of an operand string counts its closing NUL, which stands for the opcode word itself:
// operands "RR" give size 3, one word for the opcode and two for the registers.
const OpInfo kOps[] = {
#define OP(name, operands) {#name, operands, static_cast<int>(sizeof(operands))},
#include "scripting/engine/opcodes.def"
#undef OP
};

constexpr char kMagic[] = "PSEC";
// deserialize accepts this number alone, so any change to the layout written by serialize must
// raise it.
constexpr std::uint32_t kVersion = 11;

// Appends values in the machine's own byte order, without padding or alignment. Whatever has a
// variable length is preceded by a 32-bit count.
class Writer {
 public:
  void u32(std::uint32_t v) { out_.append(reinterpret_cast<const char*>(&v), 4); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { out_.append(reinterpret_cast<const char*>(&v), 8); }
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_ += s;
  }
  // The count is in UTF-16 units, not bytes: "ab" is written as 2 followed by four bytes.
  void ustr(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
  }
  // A vector of plain values as its count and its bytes (the same bytes as writing each value in turn).
  template <typename T>
  void items(const std::vector<T>& v) {
    // Copying raw bytes is valid only for such types; a vector of strings would write pointers
    // instead of text.
    static_assert(std::is_trivially_copyable_v<T>);
    u32(static_cast<std::uint32_t>(v.size()));
    out_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
  void ints(const std::vector<std::int32_t>& v) { items(v); }
  // A parameter takes at least 10 bytes here: two single-byte enums, a 4-byte slot count and the
  // 4-byte length of its type name. Reader::sig counts on that minimum.
  void sig(const Signature& s) {
    u8(static_cast<std::uint8_t>(s.result));
    i32(s.resultSlots);
    str(s.resultTypeName);
    u32(static_cast<std::uint32_t>(s.params.size()));
    for (const auto& p : s.params) {
      u8(static_cast<std::uint8_t>(p.mode));
      u8(static_cast<std::uint8_t>(p.type));
      i32(p.slots);
      str(p.typeName);
    }
  }
  std::string out_;
};

// Reads what Writer wrote. It keeps a reference to the byte string, which must therefore outlive
// it, and p_ stays within the string because each read is checked before it moves p_.
class Reader {
 public:
  Reader(const std::string& s, size_t from) : s_(s), p_(from) {}
  bool ok() const { return ok_; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    if (!need(4))
      return 0;
    std::memcpy(&v, s_.data() + p_, 4);
    p_ += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    if (!need(8))
      return 0;
    std::memcpy(&v, s_.data() + p_, 8);
    p_ += 8;
    return v;
  }
  std::uint8_t u8() {
    if (!need(1))
      return 0;
    return static_cast<std::uint8_t>(s_[p_++]);
  }
  // Reads an element count and fails if the bytes left could not hold that many elements of the
  // given minimum size. This comes before any allocation: a count of 1000 at 24 bytes each is
  // refused unless 24000 bytes remain, so a damaged count cannot ask for a huge vector.
  std::uint32_t count(size_t minBytesEach = 1) {
    std::uint32_t n = u32();
    if (static_cast<size_t>(n) * minBytesEach > s_.size() - p_) {
      ok_ = false;
      return 0;
    }
    return n;
  }
  std::string str() {
    std::uint32_t n = count();
    if (!ok_)
      return {};
    std::string r = s_.substr(p_, n);
    p_ += n;
    return r;
  }
  std::u16string ustr() {
    std::uint32_t n = count(2);
    if (!ok_)
      return {};
    std::u16string r(n, u'\0');
    std::memcpy(r.data(), s_.data() + p_, n * 2);
    p_ += n * 2;
    return r;
  }
  template <typename T>
  std::vector<T> items() {
    // A failed count comes back as 0, so the vector is then empty and the position does not move.
    std::uint32_t n = count(sizeof(T));
    std::vector<T> v(n);
    if (n)
      std::memcpy(v.data(), s_.data() + p_, n * sizeof(T));
    p_ += n * sizeof(T);
    return v;
  }
  std::vector<std::int32_t> ints() { return items<std::int32_t>(); }
  Signature sig() {
    Signature s;
    s.result = static_cast<BaseType>(u8());
    s.resultSlots = i32();
    s.resultTypeName = str();
    std::uint32_t n = count(10);
    for (std::uint32_t i = 0; i < n && ok_; ++i) {
      ParamSig p;
      p.mode = static_cast<ParamMode>(u8());
      p.type = static_cast<BaseType>(u8());
      p.slots = i32();
      p.typeName = str();
      s.params.push_back(std::move(p));
    }
    return s;
  }

 private:
  // A failure is final: once ok_ is false, even a read that would fit is refused. The subtraction
  // cannot wrap, since p_ does not pass the end.
  bool need(size_t n) {
    if (!ok_ || s_.size() - p_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const std::string& s_;
  size_t p_;
  bool ok_ = true;
};

}  // namespace

// The opcode must be below Op::Count_, as the table is indexed directly.
const OpInfo& opInfo(Op op) {
  return kOps[static_cast<int>(op)];
}

// The names follow the order of BaseType, so a new type needs its name at the same place. A value
// past the table gives "?".
const char* baseTypeName(BaseType t) {
  static const char* const names[] = {
      "none",     "Byte",    "ShortInt",      "Word",       "SmallInt",  "Cardinal", "Integer",
      "Int64",    "Boolean", "AnsiChar",      "WideChar",   "Single",    "Double",   "Extended",
      "Currency", "string",  "AnsiString",    "PChar",      "Variant",   "enum",     "set",
      "record",   "array",   "dynamic array", "open array", "procedure", "class"};
  auto i = static_cast<size_t>(t);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

// Position entries are written as their four fields in order, which is their layout.
static_assert(sizeof(PosEntry) == 16 && offsetof(PosEntry, col) == 12);

std::string Module::serialize() const {
  Writer w;
  // Only an estimate to save regrowing the string; a wrong guess costs time, not correctness.
  w.out_.reserve(64 + code.size() * 4 + positions.size() * sizeof(PosEntry) + lineMarks.size() * 4 +
                 consts.size() * 8 + procs.size() * 160);
  // Four characters, without the closing NUL of the array.
  w.out_.append(kMagic, 4);
  w.u32(kVersion);
  w.ints(code);
  w.u32(static_cast<std::uint32_t>(procs.size()));
  for (const auto& p : procs) {
    w.str(p.name);
    w.u8(p.exported);
    w.u32(p.codeStart);
    w.u32(p.codeEnd);
    w.i32(p.frameSize);
    w.i32(p.zeroEnd);
    w.sig(p.sig);
    w.str(p.decl);
    w.ints(p.managedRuns);
    w.u8(p.resultManaged);
    w.i32(p.resultLayout);
  }
  w.u32(static_cast<std::uint32_t>(imports.size()));
  for (const auto& i : imports) {
    w.str(i.name);
    w.str(i.decl);
    w.sig(i.sig);
    w.u8(static_cast<std::uint8_t>(i.kind));
    w.str(i.cls);
    w.str(i.member);
    w.str(i.note);
  }
  w.u32(static_cast<std::uint32_t>(globals.size()));
  for (const auto& g : globals) {
    w.str(g.name);
    w.i32(g.slot);
    w.u8(static_cast<std::uint8_t>(g.type));
    w.i32(g.slots);
    w.str(g.typeName);
  }
  w.i32(globalSlots);
  w.ints(globalManagedRuns);
  w.u32(static_cast<std::uint32_t>(globalInits.size()));
  // Written field by field, 9 bytes each, because the struct has padding after kind that items
  // would copy into the output.
  for (const auto& g : globalInits) {
    w.i32(g.slot);
    w.u8(g.kind);
    w.i32(g.index);
  }
  w.items(consts);
  w.u32(static_cast<std::uint32_t>(strings.size()));
  for (const auto& s : strings)
    w.ustr(s);
  w.u32(static_cast<std::uint32_t>(ansiStrings.size()));
  for (const auto& s : ansiStrings)
    w.str(s);
  w.u32(static_cast<std::uint32_t>(layouts.size()));
  for (const auto& l : layouts) {
    w.i32(l.slots);
    w.ints(l.runs);
  }
  w.items(positions);
  w.items(lineMarks);
  w.u32(static_cast<std::uint32_t>(files.size()));
  for (const auto& f : files)
    w.str(f);
  w.u32(static_cast<std::uint32_t>(classRefs.size()));
  for (const auto& c : classRefs)
    w.str(c);
  w.i32(mainProc);
  // A member of a local is not moved implicitly on return, so without the move the whole string
  // would be copied.
  return std::move(w.out_);
}

// Starts from an empty module, so nothing of an earlier program remains. When it returns false
// after the header, the tables read so far are still filled in and must not be run.
bool Module::deserialize(const std::string& bytes, std::string& error) {
  *this = Module();
  // Eight bytes are the magic and the version, so the reader can start at offset 4.
  if (bytes.size() < 8 || bytes.compare(0, 4, kMagic) != 0) {
    error = "Invalid Header";
    return false;
  }
  Reader r(bytes, 4);
  if (r.u32() != kVersion) {
    error = "Version error";
    return false;
  }
  code = r.ints();
  // The argument of count here and below is a lower bound on the bytes one entry takes, not its
  // exact size. Each loop also tests ok(), as a failed reader would otherwise go on yielding empty
  // entries up to the count.
  std::uint32_t n = r.count(24);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    ProcInfo p;
    p.name = r.str();
    p.exported = r.u8() != 0;
    p.codeStart = r.u32();
    p.codeEnd = r.u32();
    p.frameSize = r.i32();
    p.zeroEnd = r.i32();
    p.sig = r.sig();
    p.decl = r.str();
    p.managedRuns = r.ints();
    p.resultManaged = r.u8() != 0;
    p.resultLayout = r.i32();
    procs.push_back(std::move(p));
  }
  n = r.count(8);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    ImportInfo im;
    im.name = r.str();
    im.decl = r.str();
    im.sig = r.sig();
    im.kind = static_cast<ImportInfo::Kind>(r.u8());
    im.cls = r.str();
    im.member = r.str();
    im.note = r.str();
    imports.push_back(std::move(im));
  }
  n = r.count(13);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    GlobalInfo g;
    g.name = r.str();
    g.slot = r.i32();
    g.type = static_cast<BaseType>(r.u8());
    g.slots = r.i32();
    g.typeName = r.str();
    globals.push_back(std::move(g));
  }
  globalSlots = r.i32();
  globalManagedRuns = r.ints();
  n = r.count(9);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    GlobalInit g;
    g.slot = r.i32();
    g.kind = r.u8();
    g.index = r.i32();
    globalInits.push_back(g);
  }
  consts = r.items<std::uint64_t>();
  n = r.count(4);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    strings.push_back(r.ustr());
  n = r.count(4);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    ansiStrings.push_back(r.str());
  n = r.count(8);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    LayoutDef l;
    l.slots = r.i32();
    l.runs = r.ints();
    layouts.push_back(std::move(l));
  }
  positions = r.items<PosEntry>();
  lineMarks = r.items<std::uint32_t>();
  n = r.count(4);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    files.push_back(r.str());
  n = r.count(4);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    classRefs.push_back(r.str());
  mainProc = r.i32();
  // One test covers all the reads above, because the reader's failure flag is never reset.
  if (!r.ok()) {
    error = "Unexpected End Of File";
    return false;
  }
  return true;
}

// An entry holds from its own pc up to the next entry's. With entries at 0, 5 and 9, pc 7 makes
// upper_bound stop at 9, and one step back gives 5. A pc before the first entry has no position.
// The search needs positions sorted by pc.
bool Module::position(std::uint32_t pc, std::string& file, std::int32_t& row, std::int32_t& col) const {
  auto it = std::upper_bound(positions.begin(), positions.end(), pc,
                             [](std::uint32_t v, const PosEntry& e) { return v < e.pc; });
  if (it == positions.begin())
    return false;
  --it;
  // An index outside the file table yields an empty name, while row and column are still reported.
  file = it->file >= 0 && static_cast<size_t>(it->file) < files.size() ? files[static_cast<size_t>(it->file)]
                                                                       : "";
  row = it->row;
  col = it->col;
  return true;
}

// Prints imports, globals and then each procedure, decoding its code from codeStart. Both codeEnd
// and the real size of the code bound the walk, so a listing of inconsistent tables still ends.
std::string Module::listing() const {
  std::ostringstream o;
  o << "[IMPORTS]\n";
  for (size_t i = 0; i < imports.size(); ++i)
    o << "  H" << i << " " << imports[i].decl << "\n";
  o << "[GLOBALS] " << globalSlots << " slots\n";
  for (const auto& g : globals)
    o << "  G" << g.slot << " " << g.name << ": " << g.typeName << "\n";
  for (size_t pi = 0; pi < procs.size(); ++pi) {
    const ProcInfo& p = procs[pi];
    o << "[PROC " << pi << "] " << (p.decl.empty() ? p.name : p.decl) << "  frame " << p.frameSize
      << (static_cast<std::int32_t>(pi) == mainProc ? "  (main)" : "") << "\n";
    std::uint32_t pc = p.codeStart;
    while (pc < p.codeEnd && pc < code.size()) {
      auto opn = static_cast<std::uint32_t>(code[pc]);
      // The size of an unknown opcode is unknown too, so there is no next instruction to go on
      // from and the rest of this procedure is left out.
      if (opn >= static_cast<std::uint32_t>(Op::Count_)) {
        o << "  " << pc << " ??? " << opn << "\n";
        break;
      }
      const OpInfo& info = kOps[opn];
      // Needs lineMarks in ascending order; a marked instruction is shown with an asterisk.
      bool mark = std::binary_search(lineMarks.begin(), lineMarks.end(), pc);
      o << (mark ? " *" : "  ") << pc << " " << info.name;
      for (int k = 0; info.operands[k]; ++k) {
        // An operand beyond the end of the code is printed as 0 instead of being read.
        std::int32_t v = pc + 1 + static_cast<std::uint32_t>(k) < code.size()
                             ? code[pc + 1 + static_cast<std::uint32_t>(k)]
                             : 0;
        o << (k ? ", " : " ");
        switch (info.operands[k]) {
          case 'R':
            o << "r" << v;
            break;
          case 'J':
            o << "@" << v;
            break;
          case 'G':
            o << "G" << v;
            break;
          case 'P':
            o << "P" << v;
            break;
          case 'H':
            o << "H" << v;
            break;
          case 'L':
            o << "L" << v;
            break;
          case 'K':
            o << "K" << v;
            break;
          default:
            o << v;
            break;
        }
      }
      // The string's index is the second operand, hence pc + 2. A negative index becomes a huge
      // size_t and fails the bounds test, as it does in the two tests that follow.
      if (static_cast<Op>(opn) == Op::LOADKS && pc + 2 < code.size() &&
          static_cast<size_t>(code[pc + 2]) < strings.size())
        o << "  '" << utf16ToUtf8(strings[static_cast<size_t>(code[pc + 2])]) << "'";
      if (static_cast<Op>(opn) == Op::CALLH && pc + 1 < code.size() &&
          static_cast<size_t>(code[pc + 1]) < imports.size())
        o << "  " << imports[static_cast<size_t>(code[pc + 1])].name;
      if (static_cast<Op>(opn) == Op::CALL && pc + 1 < code.size() &&
          static_cast<size_t>(code[pc + 1]) < procs.size())
        o << "  " << procs[static_cast<size_t>(code[pc + 1])].name;
      o << "\n";
      // The size is at least 1, since it includes the opcode word, so the walk always advances.
      pc += static_cast<std::uint32_t>(info.size);
    }
  }
  return o.str();
}

// The reason for a failure is dropped; the caller sees only an empty text.
std::string listCode(const std::string& compiledCode) {
  Module m;
  std::string err;
  if (!m.deserialize(compiledCode, err))
    return {};
  return m.listing();
}

}  // namespace pse
