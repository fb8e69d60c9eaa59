// Settings-style INI files and archive unpacking: the two environment services that meet large inputs
// (filter sets with long string lists, pocket-query archives of many GPX files).

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/env/archive.h"
#include "core/util/inifile.h"

namespace fs = std::filesystem;

namespace {

std::string bigIni(int items) {
  std::string text = "[filter]\r\n";
  for (int i = 0; i < items; ++i)
    text += "Poly" + std::to_string(i) + "=50." + std::to_string(i) + " 14." + std::to_string(i) + "\r\n";
  text += "PolyCount=" + std::to_string(items) + "\r\n";
  return text;
}

void BM_IniLoadStrings(benchmark::State& state) {
  std::string text = bigIni(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    hx::TMemIniFile ini;
    // Parsing the text is timed together with collecting the list, since each pass starts with an
    // empty ini object.
    ini.SetText(text);
    std::vector<std::string> list;
    // Section and key are asked for in another case than the text has them; INI names are matched
    // regardless of case.
    hx::IniLoadStrings(ini, list, "FILTER", "poly");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IniLoadStrings)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

struct TempDir {
  TempDir() {
    std::string t = (fs::temp_directory_path() / "hxbench-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so it needs a writable string;
    // the result is copied into path before that string goes.
    path = mkdtemp(t.data());
  }
  // Removes the archive and everything unpacked beside it.
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

void BM_UnZipFlat(benchmark::State& state) {
  TempDir dir;
  fs::path zip = dir.path / "pq.zip";
  int files = static_cast<int>(state.range(0));
  std::string gpx(200 * 1024, 'x');  // a pocket-query GPX is some hundred KiB
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, zip.c_str());
  for (int i = 0; i < files; ++i) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, ("sub/" + std::to_string(i) + ".gpx").c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The entry's details must be complete before archive_write_header, which writes them ahead of
    // the data.
    archive_entry_set_size(e, static_cast<la_int64_t>(gpx.size()));
    archive_write_header(a, e);
    archive_write_data(a, gpx.data(), gpx.size());
    archive_entry_free(e);
  }
  // Closing writes the zip's directory at the end of the file, so it has to come before the first
  // UnZip.
  archive_write_close(a);
  archive_write_free(a);
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::UnZip(zip.string(), (dir.path / "out").string()));
  // Counts unpacked bytes: 50 files of 200 KiB make 10 240 000 per pass.
  state.SetBytesProcessed(state.iterations() * files * static_cast<int64_t>(gpx.size()));
}
BENCHMARK(BM_UnZipFlat)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
