#pragma once

// GIF writing, which Qt lacks (it reads GIF only): GIF89a, one frame, not interlaced, one global palette of
// at most 256 colours, the pixels packed with the format's variable-length LZW.

#include <QImage>
#include <string>

namespace hx {

// The palette picture a GIF of the image holds (8-bit indexed). An image of at most 256 colours keeps them
// all, fully transparent pixels counting as one more; a richer image gets Qt's quantisation (a colour cube
// with error diffusion). Fully transparent pixels share one palette entry of alpha 0; every other pixel is
// drawn opaque, as GIF knows no partial transparency. Null for a null image.
QImage GifPalettePicture(const QImage& image);

// The image as a GIF file holding GifPalettePicture(image), its transparent entry named by a Graphic Control
// Extension. Empty for a null image and for one wider or taller than the format's 65535 pixels.
std::string EncodeGif(const QImage& image);

}  // namespace hx
