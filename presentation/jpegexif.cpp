/*
 * Takes a JPEG apart into segments, opens its Exif block as a tree of directories and tags, and
 * puts the bytes together again. TFullJpeg::parse cuts the file, and TJpegSegmentExif hands its
 * block to ExifReader, which fills TIfd and TTag objects; a directory owns its tags, the next
 * directory and, through pointer tags, its sub-directories. build walks that tree and works out
 * directory and value offsets afresh, so an edit only changes tags. Values stay raw bytes in the
 * block's byte order; the numeric Read and Write methods convert the one chosen by tagValueIndex.
 * parse drops earlier sections, so edits come after it.
 */
#include "presentation/jpegexif.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "core/util/delphifmt.h"

namespace hx {

namespace {

constexpr size_t kMaxSegmentPayload = 65533;  // the 16-bit length field counts itself too
// The length is given because the text holds zero bytes, at which a plain C string would end.
const std::string kExifHeader("Exif\0\0", 6);

// Numbers in a TIFF block, in its byte order; bytes past the end read as 0.
uint32_t getNum(const std::string& s, uint64_t pos, unsigned size, bool big) {
  // Collects from the most significant byte down: the bytes 12 34 (hex) give 0x1234 in big order
  // and 0x3412 in little. Positions have 64 bits, so sums of 32-bit offsets from the file cannot
  // wrap.
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    uint64_t at = pos + (big ? i : size - 1 - i);
    uint8_t b = at < s.size() ? static_cast<uint8_t>(s[at]) : 0;
    v = (v << 8) | b;
  }
  return v;
}

void putNum(std::string& s, size_t pos, unsigned size, bool big, uint32_t v) {
  // Grows the string when needed, so a value can be written past the present end; the gap is
  // filled with zeros.
  if (s.size() < pos + size)
    s.resize(pos + size, '\0');
  for (unsigned i = 0; i < size; ++i) {
    unsigned shift = 8 * (big ? size - 1 - i : i);
    s[pos + i] = static_cast<char>((v >> shift) & 0xFF);
  }
}

void padTo4(std::string& s) {
  // 5 bytes become 8, and 8 stay 8.
  s.resize((s.size() + 3) / 4 * 4, '\0');
}

bool isPointerTag(uint16_t tag) {
  return tag == kTagSubIFDs || tag == kTagExifIFD || tag == kTagGPSIFD || tag == kTagInteropIFD;
}

int64_t gcd2(int64_t a, int64_t b) {
  // Euclid's method. With a = 0 the result is b, so a zero numerator reduces to 0/1.
  while (b != 0) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

unsigned ExifTypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 5:
    case 10:
    case 12:
      return 8;
    // Unknown types count as 4 bytes. The size is never 0, so callers may divide by it.
    default:
      return 4;
  }
}

void floattofrac(int64_t n, double x, int64_t& num, int64_t& den) {
  constexpr int64_t kExact = 100000000;
  // First the fraction over 100000000, reduced: 0.25 is 25000000/100000000 and becomes 1/4, which
  // is kept when its denominator is below n.
  num = static_cast<int64_t>(std::trunc(x * kExact));
  den = kExact;
  int64_t g = gcd2(num < 0 ? -num : num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  // Otherwise every denominator up to n is tried. For one third the reduced fraction is still
  // 33333333/100000000, and the search finds 1/3.
  if (den >= n && n > 1) {
    double best = 1;
    for (int64_t d = 2; d <= n; ++d) {
      int64_t candidate = std::max<int64_t>(1, std::llround(x * d));
      double err = std::fabs(x - static_cast<double>(candidate) / static_cast<double>(d));
      // Strictly smaller, so the lowest of equally good denominators wins: 1/3 and not 2/6.
      if (err < best) {
        best = err;
        num = candidate;
        den = d;
      }
    }
  }
}

// ---- reading a TIFF block
// ----------------------------------------------------------------------------------

// One reading of a block: remembers the directories read, so that a chain or pointer leading back ends the
// reading, and bounds nesting, the number of directories and entries, and the bytes copied into values.
class ExifReader {
 public:
  // The budget lets a sound block be copied several times over: 1000 bytes allow 8096. The block
  // is held by reference and must outlive the reader.
  explicit ExifReader(const std::string& block) : block_(block), budget_(4 * uint64_t{block.size()} + 4096) {}

  void readIfd(TIfd& ifd, uint64_t offset, int depth) {
    // The chain is followed in a loop, not by recursion: a long chain must not exhaust the stack.
    TIfd* current = &ifd;
    while (current) {
      // Marks the directory as visited before its entries are read, so a pointer inside it that
      // leads back is refused.
      if (!enter(offset, depth))
        return;
      readEntries(*current, offset, depth);
      if (exhausted_)
        return;
      uint64_t n = getNum(block_, offset, 2, current->bswap);
      // The link to the next directory stands after n entries of 12 bytes. If n runs past the
      // block, getNum reads 0 there and the chain ends.
      uint64_t nextAt = offset + 2 + 12 * n;
      uint32_t next = getNum(block_, nextAt, 4, current->bswap);
      if (next == 0 || !canEnter(next))
        return;
      current->NextIfd = std::make_unique<TIfd>(current->bswap);
      current = current->NextIfd.get();
      offset = next;
    }
  }

 private:
  static constexpr int kMaxDepth = 8;
  static constexpr size_t kMaxDirectories = 256;
  static constexpr uint64_t kMaxEntries = 65536;

  // Overlapping directories and values must not multiply a small block into gigabytes: past the budget the
  // reading ends.
  bool take(uint64_t bytes) {
    // Once set, exhausted_ stays set, so the nested and outer readings all stop at their next
    // step.
    if (exhausted_ || copied_ + bytes > budget_ || ++entries_ > kMaxEntries)
      exhausted_ = true;
    else
      copied_ += bytes;
    return !exhausted_;
  }

  bool canEnter(uint64_t offset) const {
    // At least the 2-byte entry count must lie inside the block.
    return offset + 2 <= block_.size() && !visited_.count(offset) && visited_.size() < kMaxDirectories;
  }
  bool enter(uint64_t offset, int depth) {
    if (depth > kMaxDepth || !canEnter(offset))
      return false;
    visited_.insert(offset);
    return true;
  }

  void readEntries(TIfd& ifd, uint64_t offset, int depth) {
    const bool big = ifd.bswap;
    uint64_t n = getNum(block_, offset, 2, big);
    // Both tags are remembered because the length may stand before or after the thumbnail. The
    // pointers survive the push_back below, which moves only the owning unique_ptr.
    TTag* thumb = nullptr;
    TTag* thumbLength = nullptr;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t e = offset + 2 + 12 * i;
      // Entries cut off by the end of the block are not read: a count of 65535 in a short block is noise.
      if (e + 12 > block_.size())
        break;
      auto tag = std::make_unique<TTag>(big);
      tag->tag = static_cast<uint16_t>(getNum(block_, e, 2, big));
      tag->tagtype = static_cast<uint16_t>(getNum(block_, e + 2, 2, big));
      tag->taglength = getNum(block_, e + 4, 4, big);
      // Up to 8 times a 32-bit count, so the product needs 64 bits.
      uint64_t size = uint64_t{ExifTypeSize(tag->tagtype)} * tag->taglength;
      // Either the value itself, when it fits in 4 bytes, or the offset of the value in the block.
      uint32_t field = getNum(block_, e + 8, 4, big);
      // Comparing with what is left after field avoids an addition that could overflow. A value
      // that fails this test stays empty.
      const bool outside = size > 4 && field < block_.size() && size <= block_.size() - field;
      const uint64_t rest = field < block_.size() ? block_.size() - field : 0;
      // Charged before anything is copied. A thumbnail is charged up to the end of the block,
      // since its length may not be known yet.
      if (!take((outside ? size : 0) + (tag->tag == kTagThumbnail ? rest : 0)))
        break;
      if (size <= 4)
        tag->tagvalue = block_.substr(e + 8, size);
      else if (outside)
        tag->tagvalue = block_.substr(field, size);
      // Any directory behind this entry is read now, one level deeper, and belongs to the tag.
      if (isPointerTag(tag->tag)) {
        // A list of several SubIFDs keeps the first directory only; a pointer is then always a single one.
        uint64_t at = field;
        if (size > 4)
          at = getNum(block_, field, 4, big);
        if (canEnter(at)) {
          tag->Ifd = std::make_unique<TIfd>(big);
          readIfd(*tag->Ifd, at, depth + 1);
        }
      } else if (tag->tag == kTagThumbnail) {
        // Taken up to the end of the block for now and cut to the length after the loop.
        tag->tagvalue = field < block_.size() ? block_.substr(field) : std::string();
        thumb = tag.get();
      } else if (tag->tag == kTagThumbnailLength) {
        thumbLength = tag.get();
      }
      ifd.Tags.push_back(std::move(tag));
    }
    if (thumb && thumbLength) {
      // A length value shorter than 4 bytes gives an empty thumbnail.
      uint32_t len = thumbLength->tagvalue.size() >= 4 ? getNum(thumbLength->tagvalue, 0, 4, big) : 0;
      if (len < thumb->tagvalue.size())
        thumb->tagvalue.resize(len);
    }
  }

  const std::string& block_;
  std::set<uint64_t> visited_;
  const uint64_t budget_;
  uint64_t copied_ = 0, entries_ = 0;
  bool exhausted_ = false;
};

// ---- TTag -------------------------------------------------------------------------------------------------

TTag::~TTag() = default;

void TTag::setValue(std::string value) {
  tagvalue = std::move(value);
  // The count is in values, not bytes: 24 bytes of an 8-byte type give 3. So tagtype must be set
  // before a value is written.
  taglength = static_cast<uint32_t>(tagvalue.size() / ExifTypeSize(tagtype));
}

std::string TTag::ReadString() const {
  // Removes one closing zero only; zeros before it stay in the text.
  if (!tagvalue.empty() && tagvalue.back() == '\0')
    return tagvalue.substr(0, tagvalue.size() - 1);
  return tagvalue;
}

void TTag::WriteString(const std::string& value) {
  // Values of up to 4 bytes are stored exactly as given, so "0220" stays 4 bytes and fits into the
  // entry, while "WGS-84" becomes 7 bytes.
  setValue(value.size() > 4 ? value + '\0' : value);
}

TDateTime TTag::ReadDateTime() const {
  std::string s = ReadString();
  // The text must have the 19 characters of "2020:05:17 10:30:00". The separators are not checked,
  // but a blank or other non-digit in a number gives 0.
  if (s.size() < 19)
    return 0;
  auto num = [&](size_t from, size_t len, int& out) {
    out = 0;
    for (size_t i = from; i < from + len; ++i) {
      if (s[i] < '0' || s[i] > '9')
        return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
      !num(17, 2, se))
    return 0;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, 0, time))
    return 0;
  return date + time;
}

void TTag::WriteDateTime(TDateTime value) {
  WriteString(FormatDateTime("yyyy:mm:dd hh:nn:ss", value));
}

uint32_t TTag::ReadInteger() const {
  // 8-byte types are read in 4-byte halves, so for a rational index 0 is the numerator and index 1
  // the denominator.
  unsigned size = std::min(4u, ExifTypeSize(tagtype));
  uint64_t pos = uint64_t{size} * tagValueIndex;
  // An index past the stored values reads as 0.
  if (pos + size > tagvalue.size())
    return 0;
  return getNum(tagvalue, pos, size, bswap);
}

void TTag::WriteInteger(uint32_t value) {
  unsigned size = std::min(4u, ExifTypeSize(tagtype));
  // Works on a copy of the whole value, so the other numbers of a list are kept and setValue
  // updates the count.
  std::string v = tagvalue;
  putNum(v, size_t{size} * tagValueIndex, size, bswap, value);
  setValue(std::move(v));
}

double TTag::ReadFloat() const {
  uint64_t pos = uint64_t{8} * tagValueIndex;
  if (pos + 8 > tagvalue.size())
    return 0;
  uint32_t num = getNum(tagvalue, pos, 4, bswap);
  uint32_t den = getNum(tagvalue, pos + 4, 4, bswap);
  // A zero denominator reads as 0 and so never causes a division by zero.
  if (den == 0)
    return 0;
  return static_cast<double>(num) / den;
}

void TTag::writeRational(uint32_t num, uint32_t den) {
  std::string v = tagvalue;
  size_t pos = size_t{8} * tagValueIndex;
  putNum(v, pos, 4, bswap, num);
  putNum(v, pos + 4, 4, bswap, den);
  setValue(std::move(v));
}

void TTag::WriteFloat(double value) {
  // Limits the denominator so that the numerator stays below 2^31: for 300000.5 it is 2147483647 /
  // 300001 = 7158, and 7158 * 300000.5 is 2147403579.
  int64_t n = std::min<int64_t>(10000, 2147483647 / (static_cast<int64_t>(std::trunc(value)) + 1));
  int64_t num = 0, den = 1;
  floattofrac(n, value, num, den);
  writeRational(static_cast<uint32_t>(num), static_cast<uint32_t>(den));
}

void TTag::WriteFloatDenom(double value, uint32_t denominator) {
  // Cut off, not rounded: 1.239 with denominator 100 gives 123/100.
  writeRational(static_cast<uint32_t>(std::trunc(value * denominator)), denominator);
}

double TTag::ReadGPS() {
  // ReadFloat reads at tagValueIndex, so the index is moved over the three parts and put back
  // afterwards.
  uint32_t saved = tagValueIndex;
  double v = 0;
  const double parts[] = {1, 60, 3600};
  for (uint32_t i = 0; i < 3; ++i) {
    tagValueIndex = i;
    // Degrees, minutes and seconds: 52, 33 and 45 give 52 + 33/60 + 45/3600 = 52.5625.
    v += ReadFloat() / parts[i];
  }
  tagValueIndex = saved;
  return v;
}

void TTag::WriteGPS(double value) {
  // Set before setValue, which divides by the type's size: 24 bytes make 3 rationals. Resizing
  // also drops surplus parts of an old value.
  tagtype = kTypeRational;
  std::string v = tagvalue;
  v.resize(24, '\0');
  setValue(std::move(v));
  double degrees = std::trunc(value);
  // 52.5625 leaves 0.5625 * 60 = 33.75 minutes, so 33 minutes and 0.75 * 6000 = 4500 hundredths of
  // a second. The parts are cut off, and value must not be negative, because they are cast to
  // unsigned.
  double minutesFull = (value - degrees) * 60;
  double minutes = std::trunc(minutesFull);
  double seconds = std::trunc(100 * 60 * (minutesFull - minutes));
  uint32_t saved = tagValueIndex;
  tagValueIndex = 0;
  writeRational(static_cast<uint32_t>(degrees), 1);
  tagValueIndex = 1;
  writeRational(static_cast<uint32_t>(minutes), 1);
  tagValueIndex = 2;
  writeRational(static_cast<uint32_t>(seconds), 100);
  tagValueIndex = saved;
}

uint32_t TTag::CountValues() const {
  return taglength / ExifTypeSize(tagtype);
}

// ---- TIfd -------------------------------------------------------------------------------------------------

TIfd::~TIfd() {
  // Unlink the chain first, so that a long chain is freed in a loop rather than by recursion.
  std::unique_ptr<TIfd> next = std::move(NextIfd);
  // Each directory gives up its successor before it is destroyed, so its own destructor finds no
  // chain to follow.
  while (next)
    next = std::move(next->NextIfd);
}

void TIfd::parse(const std::string& block, uint32_t p) {
  // p is the offset plus one, which leaves 0 to mean that there is no directory.
  if (p == 0)
    return;
  ExifReader(block).readIfd(*this, uint64_t{p} - 1, 0);
}

std::string TIfd::build(uint32_t o) const {
  std::string out;
  const TIfd* dir = this;
  // base is the position of the current directory in the finished block; the offsets written below
  // all count from the block's start.
  uint32_t base = o;
  // Each directory is laid out after the previous one's data, so the chain is built in a loop.
  while (dir) {
    const bool big = dir->bswap;
    // A pointer whose directory could not be read (outside the block, or leading back into a directory
    // already read) would point at unrelated bytes of the new layout: it is left out.
    std::vector<const TTag*> tags;
    for (const auto& t : dir->Tags)
      if (t->Ifd || !isPointerTag(t->tag))
        tags.push_back(t.get());
    const size_t n = tags.size();
    // The entry table has a fixed size and comes first, with values appended behind it. Two tags
    // at base 8 take 30 bytes, so the first long value gets offset 38.
    std::string r(2 + 12 * n + 4, '\0');
    putNum(r, 0, 2, big, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      const TTag& t = *tags[i];
      size_t e = 2 + 12 * i;
      putNum(r, e, 2, big, t.tag);
      putNum(r, e + 2, 2, big, t.tagtype);
      if (t.Ifd) {
        putNum(r, e + 4, 4, big, 1);
        // Taken before the sub-directory is appended, which needs its own position to compute its
        // offsets.
        uint32_t at = base + static_cast<uint32_t>(r.size());
        putNum(r, e + 8, 4, big, at);
        r += t.Ifd->build(at);
        // Padding keeps offsets even, as TIFF asks: an 8-byte value behind 30 bytes ends at 38 and
        // the next starts at 40, plus base.
        padTo4(r);
      } else if (t.tag == kTagThumbnail) {
        putNum(r, e + 4, 4, big, 1);
        putNum(r, e + 8, 4, big, base + static_cast<uint32_t>(r.size()));
        r += t.tagvalue;
        padTo4(r);
      } else {
        // The count comes from the bytes actually held, not from taglength; a value that could not
        // be read is written with count 0.
        putNum(r, e + 4, 4, big, static_cast<uint32_t>(t.tagvalue.size() / ExifTypeSize(t.tagtype)));
        if (t.tagvalue.size() <= 4) {
          // Short values sit at the start of the 4-byte field in either byte order, and the rest
          // stays zero.
          for (size_t k = 0; k < t.tagvalue.size(); ++k)
            r[e + 8 + k] = t.tagvalue[k];
        } else {
          putNum(r, e + 8, 4, big, base + static_cast<uint32_t>(r.size()));
          r += t.tagvalue;
          padTo4(r);
        }
      }
    }
    dir = dir->NextIfd.get();
    if (dir) {
      uint32_t at = base + static_cast<uint32_t>(r.size());
      // The last directory keeps the zeros from the table's creation, which end the chain on
      // reading.
      putNum(r, 2 + 12 * n, 4, big, at);
      out += r;
      base = at;
    } else {
      out += r;
    }
  }
  return out;
}

TTag* TIfd::Findtag(uint16_t tag, bool recursive) const {
  // The nearest match wins: first this directory's own tags, then its sub-directories, then the
  // following directories in turn.
  for (const auto& t : Tags)
    if (t->tag == tag)
      return t.get();
  if (!recursive)
    return nullptr;
  for (const auto& t : Tags)
    if (t->Ifd)
      if (TTag* found = t->Ifd->Findtag(tag, true))
        return found;
  // The chain is walked here in a loop, so recursion goes only as deep as the sub-directories are
  // nested.
  for (const TIfd* next = NextIfd.get(); next; next = next->NextIfd.get()) {
    if (TTag* found = next->Findtag(tag, false))
      return found;
    for (const auto& t : next->Tags)
      if (t->Ifd)
        if (TTag* found = t->Ifd->Findtag(tag, true))
          return found;
  }
  return nullptr;
}

void TIfd::Deletetag(uint16_t tag) {
  for (auto it = Tags.begin(); it != Tags.end(); ++it)
    if ((*it)->tag == tag) {
      // Only the first match goes, together with any directory it owns. erase invalidates the
      // iterator, hence the immediate return.
      Tags.erase(it);
      return;
    }
}

TTag& TIfd::Addtag(uint16_t tag) {
  // The new tag takes the directory's byte order; the caller sets its type before writing. The
  // reference stays valid when Tags grows, because Tags holds pointers.
  auto t = std::make_unique<TTag>(bswap);
  t->tag = tag;
  Tags.push_back(std::move(t));
  return *Tags.back();
}

// ---- segments ---------------------------------------------------------------------------------------------

void TJpegSegment::parse(const std::string& text) {
  SectionType = text.size() > 1 ? static_cast<uint8_t>(text[1]) : 0;
  // The length counts its own 2 bytes but not the marker, so a length of 16 means 14 bytes of
  // data.
  size_t length = text.size() >= 4 ? getNum(text, 2, 2, true) : 0;
  SectionData = text.size() > 4 ? text.substr(4, length >= 2 ? length - 2 : 0) : std::string();
}

std::optional<std::string> TJpegSegment::build() const {
  // An empty string, unlike nullopt, is no failure: TFullJpeg::build goes on without this segment.
  if (SectionData.empty() || SectionData.size() > kMaxSegmentPayload)
    return std::string();
  std::string out("\xFF", 1);
  out += static_cast<char>(SectionType);
  putNum(out, 2, 2, true, static_cast<uint32_t>(SectionData.size() + 2));
  return out + SectionData;
}

TJpegSegmentExif::TJpegSegmentExif() : Ifd(std::make_unique<TIfd>()) {
  SectionType = 0xE1;
}

void TJpegSegmentExif::parse(const std::string& text) {
  TJpegSegment::parse(text);
  std::string block = SectionData.size() > kExifHeader.size() ? SectionData.substr(kExifHeader.size()) : "";
  bool big = block.compare(0, 2, "MM") == 0;
  // build writes 42, or 0x002A, here. Reading 0x2A00 means that the number is stored the other way
  // round, so it overrules the order mark.
  if (getNum(block, 2, 2, big) == 0x2A00)
    big = !big;
  Ifd = std::make_unique<TIfd>(big);
  uint32_t first = getNum(block, 4, 4, big);
  // The largest offset is left out because adding one would wrap it to 0.
  if (first < 0xFFFFFFFFu)
    Ifd->parse(block, first + 1);
}

std::optional<std::string> TJpegSegmentExif::build() const {
  const bool big = Ifd->bswap;
  std::string block(big ? "MM" : "II");
  // Order mark, check number and offset make 8 bytes, so the first directory starts at 8 and is
  // built with that base.
  putNum(block, 2, 2, big, 42);
  putNum(block, 4, 4, big, 8);
  block += Ifd->build(8);
  std::string payload = kExifHeader + block;
  // A segment's length has 16 bits: an Exif block that does not fit is never silently dropped.
  if (payload.size() > kMaxSegmentPayload)
    return std::nullopt;
  std::string out("\xFF", 1);
  out += static_cast<char>(SectionType);
  putNum(out, 2, 2, true, static_cast<uint32_t>(payload.size() + 2));
  return out + payload;
}

// ---- TFullJpeg --------------------------------------------------------------------------------------------

void TFullJpeg::parse(const std::string& s) {
  Fsections.clear();
  size_t pos = 0;
  bool start = false;
  // Looks at one pair of bytes after another for the start marker; what stands before it is not
  // kept. Without a marker the section list stays empty.
  while (pos + 2 <= s.size()) {
    bool soi = static_cast<uint8_t>(s[pos]) == 0xFF && static_cast<uint8_t>(s[pos + 1]) == 0xD8;
    pos += 2;
    if (soi) {
      start = true;
      break;
    }
  }
  if (!start)
    return;
  auto addTail = [&](size_t from) {
    if (from < s.size()) {
      auto tail = std::make_unique<TJpegSection>();
      tail->parse(s.substr(from));
      Fsections.push_back(std::move(tail));
    }
  };
  while (pos < s.size()) {
    if (static_cast<uint8_t>(s[pos]) != 0xFF) {
      addTail(pos);
      return;
    }
    // Fill bytes (FF FF ...) may stand before a marker code.
    size_t code = pos + 1;
    while (code < s.size() && static_cast<uint8_t>(s[code]) == 0xFF)
      ++code;
    // The marker code and both length bytes must be there before they are read.
    if (code + 2 >= s.size()) {
      addTail(pos);
      return;
    }
    uint8_t marker = static_cast<uint8_t>(s[code]);
    // Markers without a length (TEM, RSTn, SOI, EOI) cannot start a header segment: the rest is raw data.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      addTail(pos);
      return;
    }
    // The length counts from its own first byte: for a marker code at 3 with length 16 the next
    // segment starts at 3 + 1 + 16 = 20.
    size_t length = getNum(s, code + 1, 2, true);
    if (length < 2 || code + 1 + length > s.size()) {
      addTail(pos);  // a truncated segment stays as raw bytes
      return;
    }
    // Fill bytes are left out, so the marker code is always at index 1 and the length at 2. A
    // length of at least 2 also makes text 4 bytes long, which compare needs for its start
    // position.
    std::string text = std::string("\xFF", 1) + s.substr(code, 1 + length);
    std::unique_ptr<TJpegSegment> seg;
    // Other data also travels under marker E1, so the header decides whether the segment is opened
    // as Exif.
    if (marker == 0xE1 && !IgnoreExif && text.compare(4, kExifHeader.size(), kExifHeader) == 0)
      seg = std::make_unique<TJpegSegmentExif>();
    else
      seg = std::make_unique<TJpegSegment>();
    seg->parse(text);
    Fsections.push_back(std::move(seg));
    pos = code + 1 + length;
    // Everything after the start of scan is entropy-coded data, never read as segments.
    if (marker == 0xDA) {
      addTail(pos);
      return;
    }
  }
}

std::optional<std::string> TFullJpeg::build() const {
  std::string out("\xFF\xD8", 2);
  for (const auto& section : Fsections) {
    std::optional<std::string> b = section->build();
    // One section that cannot be written fails the whole build, so no JPEG comes out with its Exif
    // missing.
    if (!b)
      return std::nullopt;
    out += *b;
  }
  return out;
}

bool TFullJpeg::parsefile(const std::filesystem::path& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return false;
  parse(bytes);
  // Says only that the file was read; bytes without a JPEG in them leave no sections.
  return true;
}

bool TFullJpeg::buildfile(const std::filesystem::path& fileName) const {
  // Built before the file is opened, so a failed build does not truncate an existing file.
  std::optional<std::string> bytes = build();
  if (!bytes)
    return false;
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  // Closing flushes the buffer, so a late write error still shows in the result. A failed open
  // ends there too.
  out.close();
  return static_cast<bool>(out);
}

TJpegSegmentExif* TFullJpeg::findexif() const {
  for (const auto& s : Fsections)
    if (auto* e = dynamic_cast<TJpegSegmentExif*>(s.get()))
      return e;
  return nullptr;
}

TIfd* TFullJpeg::Get0IFD() const {
  TJpegSegmentExif* e = findexif();
  return e ? e->Ifd.get() : nullptr;
}

TIfd* TFullJpeg::Get1IFD() const {
  TIfd* ifd = Get0IFD();
  return ifd ? ifd->NextIfd.get() : nullptr;
}

TIfd* TFullJpeg::GetExifIFD() const {
  TIfd* ifd = Get0IFD();
  TTag* t = ifd ? ifd->Findtag(kTagExifIFD) : nullptr;
  // Also nullptr when the tag is there but its directory could not be read.
  return t ? t->Ifd.get() : nullptr;
}

TIfd* TFullJpeg::GetGPSIFD() const {
  TIfd* ifd = Get0IFD();
  TTag* t = ifd ? ifd->Findtag(kTagGPSIFD) : nullptr;
  return t ? t->Ifd.get() : nullptr;
}

TTag* TFullJpeg::Findtag(uint16_t tag) const {
  TIfd* ifd = Get0IFD();
  return ifd ? ifd->Findtag(tag, true) : nullptr;
}

void TFullJpeg::CreateExif() {
  if (findexif())
    return;
  auto exif = std::make_unique<TJpegSegmentExif>();
  TIfd& ifd = *exif->Ifd;
  for (uint16_t res : {uint16_t{282}, uint16_t{283}}) {
    TTag& t = ifd.Addtag(res);
    t.tagtype = kTypeRational;
    t.WriteFloatDenom(72, 1);
  }
  TTag& unit = ifd.Addtag(296);
  unit.tagtype = kTypeShort;
  unit.WriteInteger(2);
  // At the front, because Exif readers expect the segment directly after the start marker.
  Fsections.insert(Fsections.begin(), std::move(exif));
  // Called after the insert: addSubDirectory calls CreateExif again, which now finds the segment
  // and returns instead of recursing without end.
  CreateExifIFD();
}

// A new sub-directory of IFD0 behind a pointer tag, in IFD0's byte order; nullptr when the tag exists
// already.
TIfd* TFullJpeg::addSubDirectory(uint16_t pointerTag) {
  CreateExif();
  TIfd& ifd = *Get0IFD();
  // build leaves out pointer tags without a directory, so an existing tag is reused only by giving
  // it one.
  if (TTag* existing = ifd.Findtag(pointerTag)) {
    if (existing->Ifd)
      return nullptr;
    // A damaged pointer (its directory was refused when reading) gets a new, empty directory.
    existing->tagtype = kTypeLong;
    existing->Ifd = std::make_unique<TIfd>(ifd.bswap);
    return existing->Ifd.get();
  }
  TTag& ptr = ifd.Addtag(pointerTag);
  ptr.tagtype = kTypeLong;
  ptr.Ifd = std::make_unique<TIfd>(ifd.bswap);
  return ptr.Ifd.get();
}

void TFullJpeg::CreateExifIFD() {
  TIfd* exif = addSubDirectory(kTagExifIFD);
  // The directory was there before and keeps its tags; the defaults below are for a new one.
  if (!exif)
    return;
  TTag& version = exif->Addtag(36864);
  version.tagtype = kTypeUndefined;
  version.WriteString("0220");
  TTag& flashpix = exif->Addtag(40960);
  flashpix.tagtype = kTypeUndefined;
  flashpix.WriteString("0100");
  TTag& colour = exif->Addtag(40961);
  colour.tagtype = kTypeShort;
  colour.WriteInteger(65535);
}

void TFullJpeg::CreateGPSIFD() {
  TIfd* gps = addSubDirectory(kTagGPSIFD);
  if (!gps)
    return;
  TTag& version = gps->Addtag(0);
  version.tagtype = kTypeByte;
  // Exactly 4 bytes, so WriteString adds no zero; the explicit length keeps the two zeros inside.
  version.WriteString(std::string("\x02\x02\x00\x00", 4));
}

void TFullJpeg::DeleteExif() {
  for (auto it = Fsections.begin(); it != Fsections.end(); ++it)
    if (dynamic_cast<TJpegSegmentExif*>(it->get())) {
      // The iterator is invalid after erase, so the loop must end here.
      Fsections.erase(it);
      return;
    }
}

}  // namespace hx
