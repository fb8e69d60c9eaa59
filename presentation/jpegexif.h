#pragma once

// JPEG files at the level of their marker segments, with the Exif block (the TIFF structure inside APP1) read
// into directories and tags and laid out anew when written. The image data itself is never decoded: every
// segment other than the Exif one, and the compressed data after the start of scan, are written back byte for
// byte. Exif blocks come from outside files, so every read is bounded by the block and loops end the reading.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/clock.h"

namespace hx {

class TIfd;

// TIFF tag numbers the reader and writer give a meaning to.
enum ExifTag : uint16_t {
  kTagSubIFDs = 330,
  kTagExifIFD = 34665,
  kTagGPSIFD = 34853,
  kTagInteropIFD = 40965,
  kTagThumbnail = 513,
  kTagThumbnailLength = 514,
  kTagMakerNote = 37500,
};

// TIFF types used by the program.
enum ExifType : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeUndefined = 7,
};

// Bytes per value of a TIFF type.
unsigned ExifTypeSize(uint16_t type);

// The best fraction num/den of x with a denominator below n (see the source for the search).
void floattofrac(int64_t n, double x, int64_t& num, int64_t& den);

class TTag {
 public:
  TTag() = default;
  explicit TTag(bool bigEndian) : bswap(bigEndian) {}
  ~TTag();

  bool bswap = false;
  uint16_t tag = 0;
  uint16_t tagtype = 0;
  uint32_t taglength = 0;
  std::string tagvalue;  // the value bytes in the directory's byte order
  std::unique_ptr<TIfd> Ifd;
  uint32_t tagValueIndex = 0;

  std::string ReadString() const;
  void WriteString(const std::string& value);
  TDateTime ReadDateTime() const;
  void WriteDateTime(TDateTime value);
  // One value of the tag's own size (BYTE 1, SHORT 2, else 4 bytes) at tagValueIndex; 0 when the value is shorter.
  uint32_t ReadInteger() const;
  void WriteInteger(uint32_t value);
  double ReadFloat() const;
  void WriteFloat(double value);
  void WriteFloatDenom(double value, uint32_t denominator);
  double ReadGPS();
  void WriteGPS(double value);
  uint32_t CountValues() const;

 private:
  void writeRational(uint32_t num, uint32_t den);
  void setValue(std::string value);
};

class TIfd {
 public:
  explicit TIfd(bool bigEndian = false) : bswap(bigEndian) {}
  ~TIfd();

  std::vector<std::unique_ptr<TTag>> Tags;
  bool bswap = false;
  std::unique_ptr<TIfd> NextIfd;

  // Reads the directory at position p (counted from 1) of the TIFF block, with its sub-directories and the
  // directories chained after it.
  void parse(const std::string& block, uint32_t p);
  // The directory laid out as the block's bytes from offset o on, followed by its data, sub-directories and
  // successor.
  std::string build(uint32_t o) const;
  TTag* Findtag(uint16_t tag, bool recursive = false) const;
  void Deletetag(uint16_t tag);
  TTag& Addtag(uint16_t tag);

 private:
  friend class ExifReader;
};

class TJpegSection {
 public:
  virtual ~TJpegSection() = default;
  virtual void parse(const std::string& text) { SectionData = text; }
  // The section's bytes as written; nullopt when it cannot be written (an Exif block too large for a segment).
  virtual std::optional<std::string> build() const { return SectionData; }

  std::string SectionData;
};

class TJpegSegment : public TJpegSection {
 public:
  void parse(const std::string& text) override;
  std::optional<std::string> build() const override;

  uint8_t SectionType = 0;
};

class TJpegSegmentExif : public TJpegSegment {
 public:
  TJpegSegmentExif();
  void parse(const std::string& text) override;
  std::optional<std::string> build() const override;

  std::unique_ptr<TIfd> Ifd;
};

class TFullJpeg {
 public:
  TFullJpeg() = default;

  bool IgnoreExif = false;
  std::vector<std::unique_ptr<TJpegSection>>& sections() { return Fsections; }

  void parse(const std::string& bytes);
  // FF D8 and every section; nullopt (and nothing to write) when a section cannot be written.
  std::optional<std::string> build() const;
  // False when the file cannot be read.
  bool parsefile(const std::filesystem::path& fileName);
  // False when the file cannot be built or written.
  bool buildfile(const std::filesystem::path& fileName) const;

  TJpegSegmentExif* findexif() const;
  TIfd* Get0IFD() const;
  TIfd* Get1IFD() const;
  TIfd* GetExifIFD() const;
  TIfd* GetGPSIFD() const;
  TTag* Findtag(uint16_t tag) const;
  void CreateExif();
  void CreateExifIFD();
  void CreateGPSIFD();
  void DeleteExif();

 private:
  TIfd* addSubDirectory(uint16_t pointerTag);

  std::vector<std::unique_ptr<TJpegSection>> Fsections;
};

}  // namespace hx
