#pragma once

// The JPEG photo functions of scripts: GPS position and capture date from the Exif block, GPS written, Exif
// removed. They act only on bytes that begin with the JPEG start marker; the image data is never decoded.

#include <string>

#include "core/util/clock.h"

namespace hx {

// Latitude x and longitude y in degrees (south and west negative); both 0 when any of the four tags is missing.
void ImageGPSRead(const std::string& value, long double& x, long double& y);
// The JPEG with its GPS position set and its maker note deleted; other data, or an edit whose Exif block would
// no longer fit its segment, returns the input unchanged.
std::string ImageGPSWrite(const std::string& value, long double x, long double y);
TDateTime ImageExifDateRead(const std::string& value);
std::string ImageExifRemove(const std::string& value);

}  // namespace hx
