/*
 * Makes the program's image routines callable from scripts as an engine library named IMAGE. Each
 * script declaration is paired with a small lambda that unpacks its arguments from the slots,
 * calls the C++ routine of the same name and stores the outcome back. A function has its result in
 * f[0] and its arguments from f[1] on, while a procedure's arguments start at f[0]. The library is
 * built on first use, frozen and then shared.
 */
#include "scripting/host/imagescript.h"

#include "presentation/imagefuncs.h"
#include "presentation/imagejpeg.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/value.h"

namespace hx {

namespace {

using pse::Exec;
using pse::Slot;

// Image data travels as 8-bit strings, so the bytes are copied without any character conversion.
std::string a(const Slot& v) {
  return std::string(pse::str8(v));
}
// Script strings are UTF-16, and the C++ routines get them as UTF-8.
std::string s(const Slot& v) {
  return pse::utf16ToUtf8(pse::str16(v));
}
void retA(Slot* f, const std::string& v) {
  pse::setStr8(f[0], v);
}

pse::Library* build() {
  auto* L = new pse::Library("IMAGE");
  L->dependsOn(pse::systemLibrary());
  L->addRoutine(
      "function ImageResize(const value: ansistring; width, height: integer; FixAspect, HiQuality: boolean): "
      "ansistring",
      +[](Exec&, Slot* f, void*) {
        retA(f, ImageResize(a(f[1]), static_cast<int>(f[2].i), static_cast<int>(f[3].i), f[4].i != 0,
                            f[5].i != 0));
      });
  L->addRoutine(
      "function ImageRotate(const value: ansistring; angle: double): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, ImageRotate(a(f[1]), f[2].d)); });
  L->addRoutine(
      "function ImageConvert(const value: ansistring; filename: string): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, ImageConvert(a(f[1]), s(f[2]))); });
  L->addRoutine(
      "procedure ImageInfo(const value: ansistring; out ImageType: string; out Width, Height, BPP: integer)",
      +[](Exec&, Slot* f, void*) {
        // The results go to locals first, then through the ref of each out parameter to the
        // script's own variables.
        std::string type;
        int w = 0, h = 0, bpp = 0;
        ImageInfo(a(f[0]), type, w, h, bpp);
        pse::setStr16(*f[1].ref, pse::utf8ToUtf16(type));
        f[2].ref->i = w;
        f[3].ref->i = h;
        f[4].ref->i = bpp;
      });
  L->addRoutine(
      "procedure ImageGPSRead(const value: ansistring; out x, y: extended)", +[](Exec&, Slot* f, void*) {
        long double x = 0, y = 0;
        ImageGPSRead(a(f[0]), x, y);
        pse::storeExt(f[1].ref, x);
        pse::storeExt(f[2].ref, y);
      });
  L->addRoutine(
      "function ImageGPSWrite(const value: ansistring; x, y: extended): ansistring",
      +[](Exec&, Slot* f, void*) {
        // An extended passed by value takes two slots: x is at f + 2 and y at f + 4. The out
        // parameters of ImageGPSRead take one slot each, being references.
        retA(f, ImageGPSWrite(a(f[1]), pse::loadExt(f + 2), pse::loadExt(f + 4)));
      });
  L->addRoutine(
      "function ImageExifDateRead(const value: ansistring): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = ImageExifDateRead(a(f[1])); });
  L->addRoutine(
      "function ImageExifRemove(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, ImageExifRemove(a(f[1]))); });
  L->addRoutine(
      "function ImageMerge(const background, foreground: ansistring; x, y: integer): ansistring",
      +[](Exec&, Slot* f, void*) {
        retA(f, ImageMerge(a(f[1]), a(f[2]), static_cast<int>(f[3].i), static_cast<int>(f[4].i)));
      });
  L->freeze();
  return L;
}

}  // namespace

const pse::Library& ImageScriptLibrary() {
  static const pse::Library* lib = build();
  return *lib;
}

}  // namespace hx
