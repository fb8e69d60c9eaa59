/*
 * Implements script streams over memory, over a stdio file and over text held as UTF-8 bytes. Read
 * and Write move bytes at the current position and return how many they moved, so a short count is
 * an ordinary result there. ReadBuffer, WriteBuffer and CopyFrom build on them and turn a short
 * count into an exception. Loading and saving go through these checked calls, and the position
 * left by one call is where the next one starts.
 */
#include "scripting/engine/classes/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "scripting/engine/value.h"

namespace pse {

namespace {

std::string fileError(const char* what, const std::string& name, int err) {
  return std::string(what) + " \"" + name + "\". " + std::error_code(err, std::generic_category()).message();
}

}  // namespace

// ---- TStream

std::int64_t TStream::GetSize() {
  // Finding the size moves the position to the end, so the old position is kept and restored
  // afterwards.
  std::int64_t pos = Seek(0, soFromCurrent);
  std::int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count succeeds without calling Read. After a short read the exception leaves the
  // position where Read stopped.
  if (count != 0 && Read(buffer, count) != count)
    throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Zero means the whole source from its start; a positive count copies from the source's current
  // position. An empty source leaves the count at 0, so the loop is skipped.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count < 0)
    throw EReadError("Stream read error");
  std::int64_t total = count;
  // The buffer holds at most 65536 bytes: a count of 150000 is copied as 65536, 65536 and 18928.
  // If a later chunk fails, the earlier ones stay written.
  std::vector<char> buf(static_cast<size_t>(std::min<std::int64_t>(count, 1 << 16)));
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---- TMemoryStream

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = GetSize();
  // Seek doesn't clamp, so the position can lie outside the data; such a read returns 0. With size
  // 10, position 8 and count 5, n is 2.
  if (position_ < 0 || count <= 0 || position_ >= size)
    return 0;
  std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0)
    return 0;
  // With size 4, position 6 and count 3, the data grows to 9 bytes, and bytes 4 and 5 are zero.
  std::int64_t end = position_ + count;
  // A write past the end fills the gap with zeros.
  if (end > GetSize())
    data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
  switch (origin) {
    case soFromBeginning:
      position_ = offset;
      break;
    case soFromCurrent:
      position_ += offset;
      break;
    case soFromEnd:
      // The offset is added to the size, so -3 on 10 bytes gives position 7.
      position_ = GetSize() + offset;
      break;
    default:
      break;
  }
  return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0)
    newSize = 0;
  data_.resize(static_cast<size_t>(newSize));
  if (position_ > newSize)
    position_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  // clear() alone keeps the capacity; this asks for the memory to be released.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  std::int64_t n = source.GetSize();
  // Read into a buffer of its own first: loading a stream from itself must not read what it just cleared.
  std::vector<std::uint8_t> bytes(static_cast<size_t>(std::max<std::int64_t>(n, 0)));
  // If this throws, data_ still holds the old contents.
  source.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  data_ = std::move(bytes);
  // The position is not rewound; it only moves back when the new contents are shorter.
  if (position_ > n)
    position_ = n;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& dest) {
  // Saves the whole contents whatever the position, which stays unchanged.
  dest.WriteBuffer(data_.data(), GetSize());
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName) {
  const char* how;
  // Tests every bit of fmCreate, since a mode may share only some of them. "w+b" empties an
  // existing file, while the "r+b" used below needs the file to exist and keeps its contents.
  if ((mode & fmCreate) == fmCreate) {
    how = "w+b";
    canRead_ = canWrite_ = true;
  } else {
    switch (mode & 3) {
      case fmOpenRead:
        how = "rb";
        canRead_ = true;
        break;
      case fmOpenWrite:
        how = "r+b";
        canWrite_ = true;
        break;
      default:
        how = "r+b";
        canRead_ = canWrite_ = true;
        break;
    }
  }
  std::error_code ec;
  // A folder opens on some systems; it is not a file to stream.
  if (std::filesystem::is_directory(fileName, ec)) {
    throw EFOpenError(fileError((mode & fmCreate) == fmCreate ? "Cannot create file" : "Cannot open file",
                                fileName, EISDIR));
  }
  f_ = std::fopen(fileName.c_str(), how);
  if (!f_) {
    // errno is saved first, because building the message may change it.
    int err = errno;
    if ((mode & fmCreate) == fmCreate)
      throw EFCreateError(fileError("Cannot create file", fileName, err));
    throw EFOpenError(fileError("Cannot open file", fileName, err));
  }
  // Written through at once, as a file handle does: a write the disk refuses (full, a size limit) fails in
  // Write, where WriteBuffer raises, instead of unseen when the file is closed.
  if (canWrite_)
    std::setvbuf(f_, nullptr, _IONBF, 0);
}

TFileStream::~TFileStream() {
  if (f_)
    std::fclose(f_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (!canRead_ || count <= 0)
    return 0;
  // C requires a repositioning call between writing and reading the same stdio stream; a seek of
  // zero distance satisfies it without moving.
  if (lastWrite_) {
    std::fseek(f_, 0, SEEK_CUR);
    lastWrite_ = false;
  }
  return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), f_));
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (!canWrite_ || count <= 0)
    return 0;
  if (!lastWrite_) {
    std::fseek(f_, 0, SEEK_CUR);
    lastWrite_ = true;
  }
  return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), f_));
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  int whence = origin == soFromBeginning ? SEEK_SET : origin == soFromCurrent ? SEEK_CUR : SEEK_END;
  // An unknown origin becomes a move of zero, so the call just reports the current position.
  if (origin < soFromBeginning || origin > soFromEnd)
    whence = SEEK_CUR, offset = 0;
  if (std::fseek(f_, static_cast<long>(offset), whence) != 0)
    return -1;
  // The successful fseek already allows a read to follow.
  lastWrite_ = false;
  return static_cast<std::int64_t>(std::ftell(f_));
}

void TFileStream::SetSize(std::int64_t newSize) {
  if (!canWrite_)
    throw EWriteError("Stream write error");
  std::int64_t pos = GetPosition();
  // The resize goes through the file's name, not f_, so anything stdio still holds must reach the
  // file first.
  std::fflush(f_);
  std::error_code ec;
  std::filesystem::resize_file(fileName_, static_cast<std::uintmax_t>(std::max<std::int64_t>(newSize, 0)),
                               ec);
  if (ec)
    throw EWriteError("Stream write error");
  Seek(std::min(pos, newSize), soFromBeginning);
}

// ---- TStringStream

TStringStream::TStringStream(std::u16string_view s) {
  // Sizes and positions count UTF-8 bytes, not characters: "é" takes two.
  std::string b = utf16ToUtf8(s);
  Write(b.data(), static_cast<std::int64_t>(b.size()));
  SetPosition(0);
}

std::u16string TStringStream::DataString() const {
  return utf8ToUtf16(Bytes());
}

std::u16string TStringStream::ReadString(std::int64_t count) {
  // Limiting the count to the bytes left keeps an oversized request from allocating more than can
  // be read.
  std::int64_t avail = std::max<std::int64_t>(0, GetSize() - GetPosition());
  std::string b(static_cast<size_t>(std::clamp<std::int64_t>(count, 0, avail)), '\0');
  b.resize(static_cast<size_t>(Read(b.data(), static_cast<std::int64_t>(b.size()))));
  return utf8ToUtf16(b);
}

void TStringStream::WriteString(std::u16string_view s) {
  std::string b = utf16ToUtf8(s);
  // Writes at the current position, replacing bytes there and growing the data if needed.
  Write(b.data(), static_cast<std::int64_t>(b.size()));
}

}  // namespace pse
