// libFuzzer harness over the JPEG/Exif reader and writer: the script functions on any bytes, and a rebuilt
// file that must read again. The first bytes choose the position written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "presentation/imagejpeg.h"
#include "presentation/jpegexif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  long double x = 0, y = 0;
  hx::ImageGPSRead(bytes, x, y);
  hx::ImageExifDateRead(bytes);
  const long double lat = size > 0 ? (data[0] - 128) * 0.7 : 0;
  const long double lon = size > 1 ? (data[1] - 128) * 1.4 : 0;
  const std::string written = hx::ImageGPSWrite(bytes, lat, lon);
  hx::ImageGPSRead(written, x, y);
  hx::ImageExifRemove(written);

  hx::TFullJpeg jpeg;
  jpeg.parse(bytes);
  if (hx::TIfd* ifd = jpeg.Get0IFD())
    ifd->Findtag(0xFFFF, true);
  jpeg.CreateExifIFD();
  if (std::optional<std::string> out = jpeg.build()) {
    hx::TFullJpeg again;
    again.parse(*out);
    (void)again.build();
  }
  return 0;
}
