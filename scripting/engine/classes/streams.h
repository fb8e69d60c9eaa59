#pragma once

// Delphi's streams: the abstract TStream with its buffer helpers, a growable memory stream, a file stream and
// a string stream. Positions and sizes are 64-bit; Read and Write return the number of bytes moved.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/classes/object.h"

namespace pse {

inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

inline constexpr std::uint16_t fmCreate = 0xFF00;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
 public:
  const char* ClassName() const override { return "TStream"; }
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position; an origin other than the three soFrom values leaves the position as it is.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t newSize) = 0;
  std::int64_t GetPosition() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soFromBeginning); }

  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position; count 0 copies all of source from its start.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
 public:
  const char* ClassName() const override { return "TMemoryStream"; }
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data_.size()); }
  // Keeps the position unless it would lie past the new end; new bytes are zero.
  void SetSize(std::int64_t newSize) override;
  void Clear();

  const std::uint8_t* Memory() const { return data_.data(); }
  std::uint8_t* Memory() { return data_.data(); }
  std::string_view Bytes() const {
    return std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size());
  }

  // The whole of source (from its start) replaces the content; the position is kept as SetSize keeps it.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  // The whole content, whatever the position.
  void SaveToStream(TStream& dest);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

// A file opened by name: fmCreate creates or truncates, fmOpenRead/Write/ReadWrite open an existing file;
// share flags are accepted and have no effect here. Failures raise EFCreateError / EFOpenError.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, std::uint16_t mode);
  ~TFileStream() override;
  const char* ClassName() const override { return "TFileStream"; }
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // -1 (and the position unchanged) when the new position would be negative.
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t newSize) override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::FILE* f_ = nullptr;
  std::string fileName_;
  bool canRead_ = false, canWrite_ = false;
  bool lastWrite_ = false;  // C streams need a seek between writing and reading
};

// A memory stream whose content is also a string: DataString is its bytes as UTF-8.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::u16string_view s = {});
  const char* ClassName() const override { return "TStringStream"; }
  std::u16string DataString() const;
  // Count bytes from the position, as text.
  std::u16string ReadString(std::int64_t count);
  void WriteString(std::u16string_view s);
};

}  // namespace pse
