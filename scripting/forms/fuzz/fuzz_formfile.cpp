// libFuzzer harness: script form files (downloaded with scripts) and the form text they carry. A malformed
// file may only raise FormTextError.

#include <cstddef>
#include <cstdint>
#include <string>

#include "scripting/forms/formtext.h"

namespace {
// Walks the tree as a widget library building the controls does.
size_t walk(const hx::forms::FormObject& o, int depth) {
  size_t n = o.properties.size();
  (void)o.Find("Caption");
  (void)o.Find("Items.Strings");
  for (const auto& c : o.children)
    n += walk(c, depth + 1);
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    hx::forms::FormFile f = hx::forms::ReadFormFile(bytes);
    (void)walk(f.root, 0);
  } catch (const hx::forms::FormTextError&) {
  }
  // The component text alone, as the designer's clipboard hands it over.
  try {
    (void)walk(hx::forms::ParseFormText(bytes), 0);
  } catch (const hx::forms::FormTextError&) {
  }
  return 0;
}
