// libFuzzer harness: a shape file (polygons, routes and point sets come from other people, plain or in the
// encrypted-script format, which scripts share as well) as the filter reads it, and the geometric tests run
// on what was read. The first byte chooses: even, the rest is the file as it stands; odd, the rest is what
// an encrypted file holds once deciphered (password, 0x1A, zlib stream), enciphered here under the built-in
// key, so the inflating and the checks around it see the fuzzer's bytes rather than the cipher's noise. A
// damaged encrypted file is refused with EZlibError, never read in part, and nothing may crash or hang.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/scriptdecrypt.h"
#include "core/coord/shapes.h"
#include "core/util/crypto.h"
#include "scripting/host/scriptcrypt.h"

namespace fs = std::filesystem;

namespace {
class TFuzzShapeDecrypt : public hx::IScriptDecrypt {
 public:
  std::string ScriptDecrypt(const std::string& bytes) override {
    return hx::ScriptDecrypt(std::string_view(bytes), hx::BuiltInScriptKey());
  }
};

const fs::path& shapeFile() {
  static const fs::path file = [] {
    std::string tmpl = (fs::temp_directory_path() / "hx-fuzz-shape-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    static TFuzzShapeDecrypt decrypt;
    hx::SetService<hx::IScriptDecrypt>(&decrypt);
    return fs::path(tmpl) / "area.txt";
  }();
  return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const fs::path& file = shapeFile();
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::string key = hx::BuiltInScriptKey();
  std::string bytes = rest;
  if (data[0] & 1) {
    bytes = std::string(hx::kScriptMagic) + hx::kScriptEof + hx::Encrypt3des(rest, key);
    (void)hx::ScriptPassword(bytes, key);
  }
  (void)hx::ScriptComment(rest);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
      std::abort();
  }
  hx::TCoordList shape;
  try {
    shape.LoadFromFile(file);
  } catch (const hx::EZlibError&) {
    // Damaged or under another key: refused as a whole.
    if (shape.Count() != 0)
      std::abort();
    return 0;
  }
  (void)hx::InsidePolygon(shape, 50.1L, 14.2L);
  (void)hx::NearPoints(shape, 50.1L, 14.2L, 5);
  (void)hx::PolyDistance2(shape, 50.1L, 14.2L, 5);
  auto simple = std::make_unique<hx::TCoordList>();
  (void)hx::PolySimplify2D(shape, *simple, 0.001);
  hx::TListCoordList all;
  all.Add(std::move(simple));
  all.GetBounds();
  return 0;
}
