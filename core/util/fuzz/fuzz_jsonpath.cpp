// libFuzzer harness: TSimpleJSon, the JSON reader scripts use on downloaded answers. The input is parsed as
// a document and read by a set of paths; the input is also taken as a path into a fixed document, so the
// path reader sees arbitrary bytes too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/jsonpath.h"

namespace {
void readAll(const hx::TSimpleJSon& json, std::string_view path) {
  (void)json.AsString(path);
  (void)json.AsInteger(path);
  (void)json.AsDouble(path);
  (void)json.AsArraySize(path);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const char* const kPaths[] = {"",
                                       "a",
                                       "a.b",
                                       "[0]",
                                       "a[0]",
                                       "a[1]",
                                       "a[0].b",
                                       "a[-1]",
                                       "a[99999999999]",
                                       "a[",
                                       ".",
                                       "a..b",
                                       "a]",
                                       "result.items[0].name",
                                       "[0][0]",
                                       "a.b.c.d",
                                       "\"a\"",
                                       "a[0x1]"};
  hx::TSimpleJSon doc;
  if (doc.ParseString(input))
    for (const char* p : kPaths)
      readAll(doc, p);
  static hx::TSimpleJSon* fixed = [] {
    auto* j = new hx::TSimpleJSon;
    j->ParseString(R"({"a":{"b":[1,"2",{"c":null}]},"n":-1.5e3,"s":"x\u00e9","t":true,"e":[],"o":{}})");
    return j;
  }();
  readAll(*fixed, input.substr(0, 256));
  return 0;
}
