#pragma once

// Image routines on QImage: loading from bytes, saving to bytes, pasting with transparency, the scale ruler,
// the listing's picture saving, and the image functions of scripts. Images travel as byte strings holding a
// whole file. Decoded sizes are capped (QImageReader's allocation limit), so a hostile header cannot make the
// program allocate gigabytes.

#include <QImage>
#include <mutex>
#include <optional>
#include <string>

namespace hx {

// One lock around image work of other threads than the GUI thread and around the listing's picture saving.
// Callers take it; the routines here do not.
std::mutex& ImageLock();

// The format name of the bytes ("jpg", "png", "gif", "bmp", "tif", ...); empty when not recognised.
std::string ImageFormatOf(const std::string& bytes);
// Format names of one format compare equal: "jpeg", "jpe" and "jpg"; "tif" and "tiff".
std::string NormalizeImageFormat(std::string name);
// True when images can be written in that format.
bool ImageFormatWritable(const std::string& name);

// The image, or nullopt when the bytes do not load; format receives the detected format's name.
std::optional<QImage> vaImageOpenString(const std::string& bytes, std::string& format);
// The image encoded in the format of that name (JPEG quality 85); empty when the format cannot be written.
std::string vaImageSaveString(const QImage& image, const std::string& format);
// Draws source onto destination with its transparency, top left corner at (x, y). Magenta palette entries of
// an indexed source are transparent.
void vaImagePaste(QImage& destination, const QImage& source, int x, int y);
// The ruler's label: "999m", "1km", "1.5km" (decimal separator of the format settings).
std::string RulerLabel(int metres);
// A scale ruler of the given length in pixels whose bottom left corner is at (x, y).
void vaImageDrawRuler(QImage& image, int metres, int pixels, int x, int y);

// Writes downloaded picture bytes to a file in the format of its extension, halving pictures above 32768
// bytes when asked. Written through a temporary file and a rename, so a reader never sees half a picture.
// False when nothing was written (file in use, or a write error).
bool SaveImage(const std::string& bytes, const std::string& fileName, bool halve);

// The script functions. ImageResize and ImageRotate return the input when it does not load; ImageConvert,
// ImageInfo and ImageMerge throw std::runtime_error for data they cannot read or write.
std::string ImageResize(const std::string& value, int width, int height, bool FixAspect, bool HiQuality);
std::string ImageRotate(const std::string& value, double angle);
std::string ImageConvert(const std::string& value, const std::string& filename);
void ImageInfo(const std::string& value, std::string& ImageType, int& Width, int& Height, int& BPP);
std::string ImageMerge(const std::string& background, const std::string& foreground, int x, int y);

}  // namespace hx
