/*
 * Reads and edits the Exif data of a JPEG held as a byte string. Each function checks the start
 * marker, parses the bytes into a TFullJpeg and works on its directories; the writing ones then
 * build a new string and fall back to the input when that fails.
 */
#include "presentation/imagejpeg.h"

#include <cctype>
#include <cmath>

#include "presentation/jpegexif.h"

namespace hx {

namespace {

bool isJpeg(const std::string& v) {
  return v.size() >= 2 && static_cast<unsigned char>(v[0]) == 0xFF &&
         static_cast<unsigned char>(v[1]) == 0xD8;
}

// The tag of the directory, created with that type when missing (a tag that exists keeps its type).
TTag& tagOf(TIfd& ifd, uint16_t number, uint16_t type) {
  if (TTag* t = ifd.Findtag(number))
    return *t;
  TTag& t = ifd.Addtag(number);
  t.tagtype = type;
  return t;
}

}  // namespace

void ImageGPSRead(const std::string& value, long double& x, long double& y) {
  // Set before any return, so a missing position reads as 0, 0.
  x = 0;
  y = 0;
  if (!isJpeg(value))
    return;
  TFullJpeg jpeg;
  jpeg.parse(value);
  TIfd* gps = jpeg.GetGPSIFD();
  if (!gps)
    return;
  TTag* latRef = gps->Findtag(1);
  TTag* lat = gps->Findtag(2);
  TTag* lonRef = gps->Findtag(3);
  TTag* lon = gps->Findtag(4);
  if (!latRef || !lat || !lonRef || !lon)
    return;
  // Upper-cases the first letter, so "s" counts as "S". The cast to unsigned char is needed
  // because toupper is undefined for negative values.
  auto ref = [](const TTag& t) {
    std::string s = t.ReadString();
    return s.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  };
  x = lat->ReadGPS();
  y = lon->ReadGPS();
  if (ref(*latRef) == 'S')
    x = -x;
  if (ref(*lonRef) == 'W')
    y = -y;
}

std::string ImageGPSWrite(const std::string& value, long double x, long double y) {
  if (!isJpeg(value))
    return value;
  TFullJpeg jpeg;
  jpeg.parse(value);
  // Leaves an existing GPS directory and its other tags alone.
  jpeg.CreateGPSIFD();
  TIfd* gpsDir = jpeg.GetGPSIFD();
  if (!gpsDir)
    return value;
  TIfd& gps = *gpsDir;
  tagOf(gps, 18, kTypeAscii).WriteString("WGS-84");
  // The sign lives in the letter and WriteGPS gets the absolute value: -52.5625 becomes "S" with
  // 52/1, 33/1, 4500/100. The zero is added here because WriteString ends only values longer than
  // 4 bytes.
  tagOf(gps, 1, kTypeAscii).WriteString(std::string(x >= 0 ? "N" : "S") + '\0');
  tagOf(gps, 2, kTypeRational).WriteGPS(static_cast<double>(std::fabs(x)));
  tagOf(gps, 3, kTypeAscii).WriteString(std::string(y >= 0 ? "E" : "W") + '\0');
  tagOf(gps, 4, kTypeRational).WriteGPS(static_cast<double>(std::fabs(y)));
  tagOf(gps, 5, kTypeByte).WriteString(std::string(1, '\0'));
  // An altitude from an earlier position is overwritten with 0/1.
  TTag& altitude = tagOf(gps, 6, kTypeRational);
  altitude.tagValueIndex = 0;
  altitude.WriteFloatDenom(0, 1);
  // A maker note can hold offsets of its own, which go stale once build lays the block out anew.
  if (TIfd* exif = jpeg.GetExifIFD())
    exif->Deletetag(kTagMakerNote);
  std::optional<std::string> out = jpeg.build();
  return out ? *out : value;
}

TDateTime ImageExifDateRead(const std::string& value) {
  if (!isJpeg(value))
    return 0;
  TFullJpeg jpeg;
  jpeg.parse(value);
  TIfd* exif = jpeg.GetExifIFD();
  TTag* t = exif ? exif->Findtag(36867) : nullptr;
  return t ? t->ReadDateTime() : 0;
}

std::string ImageExifRemove(const std::string& value) {
  if (!isJpeg(value))
    return value;
  TFullJpeg jpeg;
  jpeg.parse(value);
  jpeg.DeleteExif();
  std::optional<std::string> out = jpeg.build();
  return out ? *out : value;
}

}  // namespace hx
