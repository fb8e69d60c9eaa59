// libFuzzer harness: a field-notes file (written by GPS devices and phone applications) through the importer
// into the fresh in-memory cache database. Whatever its encoding, the text the lines are read from is valid
// UTF-8, and a damaged line is skipped, never crashing, leaking or hanging the import.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/util/utf.h"
#include "services/import/fieldnotes.h"
#include "services/import/importinfo.h"
#include "tests/support/fuzzdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = (hx::fuzz::DataFolder("hx-fuzz-fieldnotes") / "fieldnotes.txt").string();
  (void)hx::fuzz::FuzzCacheDB();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!hx::IsValidUtf8(hx::FieldNotesText(bytes)))
    std::abort();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
      std::abort();
  }
  hx::InfoForm().Clear();
  (void)hx::ImportTxtFind(file);
  hx::InfoForm().Clear();
  hx::fuzz::EmptyFuzzCacheDB();
  return 0;
}
