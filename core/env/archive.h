#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hx {

// Unpacking archives in place of an outside archiver: zip, 7z, tar, gz, bz2, xz and rar through libarchive,
// ARJ through the system's arj program (always unpacked flat: its own path handling is not trusted).
// Extraction is confined to the target folder: no absolute paths, no
// "..", no links, no devices; nested archives are unpacked only to a bounded depth.
struct ExtractOptions {
  bool keepPaths = false;  // false: every file lands flat in the folder, as the archiver's "e" does
  // Archives found inside are unpacked in turn (and removed) while their depth is within this bound; deeper
  // ones stay as files and are reported.
  int maxNesting = 0;
  // Stops with an error once the bytes unpacked (counted while unpacking, nested archives included) exceed
  // this many; every file this extraction wrote is removed then (0: no bound).
  uint64_t maxBytes = 0;
  // Stops with an error once the archive holds more file entries than this; what it wrote is removed then
  // (0: no bound).
  uint64_t maxEntries = 0;
};

struct ExtractResult {
  // As the archiver's exit code: 0 success, 1 something was skipped (see skipped), 2 the archive could not be
  // read or a file not written.
  int code = 0;
  std::vector<std::string> files;    // written, relative to the folder
  std::vector<std::string> skipped;  // "entry: reason"
};

ExtractResult ExtractArchive(const std::string& archive, const std::string& folder,
                             const ExtractOptions& options);

// Every file of the archive, sub-folders included, flat into the folder, replacing files there; 0 on success.
// maxBytes bounds what it unpacks as ExtractOptions::maxBytes does.
int UnZip(const std::string& archive, const std::string& folder, uint64_t maxBytes = 0);
// The same, keeping the archive's folder structure.
int UnZipX(const std::string& archive, const std::string& folder);

// One file out of an archive: the first regular entry whose whole path is exactly entryName (no folder, no
// link) is written to a new file of a unique name in folder (never replacing one), as long as it holds at
// most maxBytes. The written file's path, or empty when there is no such entry or it cannot be written whole.
std::string ExtractNamedEntry(const std::string& archive, const std::string& entryName, uint64_t maxBytes,
                              const std::string& folder);

// The nesting bound of archives found inside archives where callers ask for nested unpacking.
constexpr int kMaxArchiveNesting = 3;

}  // namespace hx
