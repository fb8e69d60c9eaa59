#pragma once

// The texts of a list line: a 4-byte handle each instead of a 32-byte string, the characters in blocks of
// the list's memory. A long list holds some 200 000 lines of eighteen texts each; the first fill of such a
// list spends most of its time having the system hand out fresh pages, and what it holds counts against the
// program's memory, so every byte of a line counts.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>

namespace hx {

// An owned, mutable text of 4 bytes. Reads like a const std::string (converts to std::string and
// std::string_view, compares with either); assigning reuses its block when the new text fits, so refilling a
// list writes over the texts it held. Copies are deep. Any thread may make, copy and drop texts.
class TLineText {
 public:
  TLineText() noexcept = default;
  TLineText(std::string_view s) { assign(s); }
  TLineText(const std::string& s) : TLineText(std::string_view(s)) {}
  TLineText(const char* s) : TLineText(std::string_view(s)) {}
  TLineText(const TLineText& other) {
    if (other.shared())
      handle_ = other.handle_;
    else
      assign(other.view());
  }
  TLineText(TLineText&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  ~TLineText() { release(); }

  TLineText& operator=(const TLineText& other) {
    if (this == &other)
      return *this;
    if (other.shared()) {
      release();
      handle_ = other.handle_;
    } else {
      assign(other.view());
    }
    return *this;
  }
  TLineText& operator=(TLineText&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  TLineText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  TLineText& operator=(const std::string& s) { return *this = std::string_view(s); }
  TLineText& operator=(const char* s) { return *this = std::string_view(s); }

  void assign(std::string_view s);
  // For a text that many lines repeat (a type, a size, a rating, a country, a prefix): the text points to
  // one block kept for the program's life instead of holding a copy, so a long list holds each such value
  // once. A long text, or any text once very many have been shared, gets a copy of its own as with assign.
  void assignShared(std::string_view s);
  // Keeps the block for the next text.
  void clear() noexcept;

  std::string_view view() const noexcept {
    const Block* b = block();
    return b ? std::string_view(charsOf(b), sizeOf(b)) : std::string_view();
  }
  // Asks the memory for the characters ahead of a read (a walk over many lines in an order of their own).
  void prefetch() const noexcept {
    if (const Block* b = block())
      __builtin_prefetch(b);
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  const char* c_str() const noexcept {
    const Block* b = block();
    return b ? charsOf(b) : "";
  }
  const char* data() const noexcept { return c_str(); }
  size_t size() const noexcept {
    const Block* b = block();
    return b ? sizeOf(b) : 0;
  }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  char operator[](size_t i) const noexcept { return charsOf(block())[i]; }
  const char* begin() const noexcept { return c_str(); }
  const char* end() const noexcept { return c_str() + size(); }
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = std::string_view::npos) const noexcept {
    return view().rfind(s, pos);
  }
  size_t rfind(char c, size_t pos = std::string_view::npos) const noexcept { return view().rfind(c, pos); }
  std::string substr(size_t pos = 0, size_t count = std::string_view::npos) const {
    return std::string(view().substr(pos, count));
  }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  friend bool operator==(const TLineText& a, const TLineText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const TLineText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const TLineText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const TLineText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const TLineText& a, const TLineText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const TLineText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::string operator+(const TLineText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(const TLineText& a, const std::string& b) { return a.str().append(b); }
  friend std::string operator+(const TLineText& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const TLineText& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string_view a, const TLineText& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const std::string& a, const TLineText& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const char* a, const TLineText& b) { return std::string(a).append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const TLineText& text);

 private:
  // A block holds its characters behind a header, the closing NUL past its capacity. Nearly every text is
  // short: 16-bit size and capacity, 4 bytes. A longer one is marked so in its capacity and carries 32-bit
  // fields after the mark, the characters behind them.
  struct Block {
    uint16_t size;
    uint16_t capacity;  // characters, without the closing NUL; or a mark below
  };
  struct LongBlock {
    Block head;  // capacity: kLongBlock
    uint32_t size;
    uint32_t capacity;
  };
  static constexpr size_t kHeader = sizeof(Block);
  static constexpr size_t kLongHeader = sizeof(LongBlock);
  // The capacity of a shared block (a short one): never written, never given back.
  static constexpr uint16_t kSharedBlock = 0xFFFF;
  static constexpr uint16_t kLongBlock = 0xFFFE;
  static constexpr size_t kMostShort = 0xFFFD;  // the largest capacity of a short block

  static const char* charsOf(const Block* b) noexcept {
    return reinterpret_cast<const char*>(b) + (b->capacity == kLongBlock ? kLongHeader : kHeader);
  }
  static char* charsOf(Block* b) noexcept {
    return reinterpret_cast<char*>(b) + (b->capacity == kLongBlock ? kLongHeader : kHeader);
  }
  static size_t sizeOf(const Block* b) noexcept {
    return b->capacity == kLongBlock ? reinterpret_cast<const LongBlock*>(b)->size : b->size;
  }

 public:
  // Where a handle's block lies: the high bits number a region of the text memory (a 2 MB chunk, or one
  // large block), the low bits give the block's place in it in steps of 4 bytes. Handle 0 names no block.
  static constexpr unsigned kPlaceBits = 19;
  static constexpr size_t kRegionBytes = size_t{4} << kPlaceBits;
  static constexpr size_t kRegions = size_t{1} << (32 - kPlaceBits);
  // The regions' addresses; a region is entered before any handle into it is made, and a handle reaches
  // another thread only along with the line or copy that holds it.
  static std::atomic<char*> regions_[kRegions];

 private:
  static Block* blockOf(uint32_t handle) noexcept {
    if (!handle)
      return nullptr;
    char* region = regions_[handle >> kPlaceBits].load(std::memory_order_relaxed);
    return reinterpret_cast<Block*>(region + (size_t{handle & ((1u << kPlaceBits) - 1)} << 2));
  }
  Block* block() const noexcept { return blockOf(handle_); }
  bool shared() const noexcept {
    const Block* b = block();
    return b && b->capacity == kSharedBlock;
  }
  void release() noexcept;
  // Sets the size of an own block and closes its characters.
  static void setSize(Block* b, size_t n) noexcept;
  friend class TSharedTexts;
  friend class TLineDate;

  uint32_t handle_ = 0;  // 0: empty, nothing held
};

// A date of a list line (hidden, found, last found) in 4 bytes instead of 8. The records store these as
// days, and a whole day count fills only the upper half of its double: that half is kept. Any other value
// (a time of day, a far date) goes whole into a block of the text memory. Reads and assigns as the double it
// holds, bit for bit. Any thread may make, copy and drop dates.
class TLineDate {
 public:
  TLineDate() noexcept = default;
  TLineDate(double v) { assign(v); }
  TLineDate(const TLineDate& other) {
    if (other.boxed())
      assign(other);
    else
      bits_ = other.bits_;
  }
  TLineDate(TLineDate&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  ~TLineDate() { release(); }
  TLineDate& operator=(const TLineDate& other) {
    if (this != &other) {
      if (other.boxed())
        assign(other);
      else {
        release();
        bits_ = other.bits_;
      }
    }
    return *this;
  }
  TLineDate& operator=(TLineDate&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = other.bits_;
      other.bits_ = 0;
    }
    return *this;
  }
  TLineDate& operator=(double v) {
    assign(v);
    return *this;
  }
  operator double() const noexcept {
    uint64_t u;
    if (boxed())
      std::memcpy(&u, TLineText::blockOf(bits_ >> 1), sizeof u);
    else
      u = uint64_t{bits_} << 32;
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }

 private:
  // Bit 0 set: the rest is the handle of the block holding the double. Otherwise the double's upper half,
  // whose lowest bit is then 0 (day counts below 2^19 leave it so).
  bool boxed() const noexcept { return (bits_ & 1) != 0; }
  void assign(double v);
  void release() noexcept;

  uint32_t bits_ = 0;  // 0: +0.0
};

// A long double of a list line (distance, azimuth, coordinates) in the bytes it uses: the x87 format fills
// 10 of its 16 bytes, and four such fields with their alignment made up a fifth of a line. Reads and
// assigns as the long double it holds, bit for bit, so orders and texts made from it do not change.
class TLineFloat {
 public:
  TLineFloat() noexcept = default;
  TLineFloat(long double v) noexcept { std::memcpy(bytes_, &v, kBytes); }
  TLineFloat& operator=(long double v) noexcept {
    std::memcpy(bytes_, &v, kBytes);
    return *this;
  }
  operator long double() const noexcept {
    long double v = 0;
    std::memcpy(&v, bytes_, kBytes);
    return v;
  }

 private:
  // The x87 extended format: 64 bits of mantissa in 10 bytes. Elsewhere the whole type.
  static constexpr size_t kBytes = std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);
  unsigned char bytes_[kBytes] = {};  // all zero: +0.0
};

}  // namespace hx
