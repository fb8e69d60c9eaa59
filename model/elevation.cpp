#include "model/elevation.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/env/archive.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/crypto.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxArchiveBytes = 100ull << 20;
constexpr uint64_t kMaxTileBytes = 25934402;
const char* const kRegions[] = {"Eurasia/", "North_America/", "South_America/",
                                "Africa/",  "Australia/",     "Islands/"};

// N/S, two digits, E/W, three digits: nothing else may become part of a path or an address.
bool isTileName(const std::string& name) {
  if (name.size() != 7 || (name[0] != 'N' && name[0] != 'S') || (name[3] != 'E' && name[3] != 'W'))
    return false;
  for (size_t i : {1, 2, 4, 5, 6})
    if (name[i] < '0' || name[i] > '9')
      return false;
  return true;
}

std::string withoutSlash(std::string url) {
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

// The archive's body to a file; false when it cannot be written whole.
bool writeBody(const fs::path& file, const std::string& body) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  return static_cast<bool>(out);
}

// Puts the unpacked tile into the folder without ever replacing a tile there: a hard link fails on an
// existing name; across file systems a copy beside the target is linked instead.
void placeTile(const fs::path& unpacked, const fs::path& target) {
  std::error_code ec;
  if (::link(unpacked.c_str(), target.c_str()) == 0 || fs::exists(target, ec))
    return;
  std::string beside = target.string() + ".XXXXXX";
  int fd = ::mkstemp(beside.data());
  if (fd < 0)
    return;
  ::close(fd);
  if (fs::copy_file(unpacked, beside, fs::copy_options::overwrite_existing, ec)) {
    // A failed link leaves the folder as it was; the next call fetches again.
    const int linked = ::link(beside.c_str(), target.c_str());
    static_cast<void>(linked);
  }
  fs::remove(beside, ec);
}

}  // namespace

std::string SrtmServer1Url() {
  return withoutSlash(BootSetting("srtm", "Server1Url", "https://dds.cr.usgs.gov/srtm/version2_1"));
}

std::string SrtmServer2Url() {
  return withoutSlash(BootSetting("srtm", "Server2Url", "https://srtm.kurviger.de"));
}

std::string srtmTileName(long double lat, long double lon) {
  const long lat0 = static_cast<long>(std::trunc(lat)), lon0 = static_cast<long>(std::trunc(lon));
  char name[32];
  std::snprintf(name, sizeof name, "%c%02ld%c%03ld.hgt", lat < 0 ? 'S' : 'N',
                lat < 0 ? std::labs(lat0) + 1 : lat0, lon < 0 ? 'W' : 'E',
                lon < 0 ? std::labs(lon0) + 1 : lon0);
  return name;
}

bool SrtmDownload(const std::string& name, const std::string& folder) {
  const TConfigRec& cfg = ConfigRec();
  if (cfg.NoDown || !cfg.offersrtm || !isTileName(name))
    return false;
  const fs::path temp = fs::path(DataDir()) / "temp";
  std::error_code ec;
  fs::create_directories(temp, ec);
  fs::create_directories(NativePath(folder), ec);
  const std::string servers[] = {SrtmServer1Url(), SrtmServer2Url()};
  THttpClient& client = HttpClient();
  for (size_t server = 0; server < 2; ++server) {
    for (const char* region : kRegions) {
      const std::string url = servers[server] + "/SRTM3/" + region + name + ".hgt.zip";
      // The credentials go to the first server alone and only encrypted; the shared client drops them on a
      // redirect to another origin.
      if (server == 0 && url.rfind("https://", 0) == 0)
        HttpAuthorization = "Basic " + EncodeBase64(BootKey("SrtmUser", "rudvex") + ":" +
                                                    BootKey("SrtmPassword", "Kpt7-R2M5_"));
      const size_t bound = client.maxBodySize;
      client.maxBodySize = kMaxArchiveBytes;
      std::string body;
      const bool ok = HttpAsk("GET", url, "", "", body);
      client.maxBodySize = bound;
      HttpAuthorization.clear();
      if (!ok)
        continue;
      // Unique names in temp: two runs (or a stale file) never meet there.
      std::string archive = (temp / (name + ".hgt.zip.XXXXXX")).string();
      int fd = ::mkstemp(archive.data());
      if (fd >= 0) {
        ::close(fd);
        if (writeBody(archive, body)) {
          const std::string tile = ExtractNamedEntry(archive, name + ".hgt", kMaxTileBytes, temp.string());
          if (!tile.empty()) {
            placeTile(tile, fs::path(NativePath(folder)) / (name + ".hgt"));
            fs::remove(tile, ec);
          }
        }
        fs::remove(archive, ec);
      }
      return true;
    }
  }
  return false;
}

int srtmElevationEx(const std::string& folder, bool download, long double lat, long double lon) {
  // No position on earth (or not a number): no tile name is built, nothing is read or fetched.
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180))
    return kNoElevation;
  if (lat == 0 && lon == 0)
    return kNullPositionElevation;
  const fs::path dir = folder.empty() ? fs::path(CommonDataDir()) / "srtm" : fs::path(NativePath(folder));
  const std::string name = srtmTileName(lat, lon);
  const fs::path file = dir / name;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    const long lat0 = static_cast<long>(std::trunc(lat));
    if (!download || lat0 < -56 || lat0 > 60 || !SrtmDownload(name.substr(0, 7), dir.string()))
      return kNoElevation;
  }
  const auto size = fs::file_size(file, ec);
  if (ec)
    return kNoElevation;
  long n = 0;
  if (size == 2884802)
    n = 1201;
  else if (size == kMaxTileBytes)
    n = 3601;
  else
    return kNoElevation;
  const long m = n - 1;
  const long double latF = std::fabs(lat - std::trunc(lat)), lonF = std::fabs(lon - std::trunc(lon));
  // Nearest sample, ties to even (the default rounding mode).
  const long r = std::lrint(static_cast<double>(m * latF)), c = std::lrint(static_cast<double>(m * lonF));
  const long row = lat < 0 ? r : m - r;
  const long col = lon < 0 ? m - c : c;
  std::ifstream in(file, std::ios::binary);
  unsigned char b[2];
  if (!in.seekg(2 * (row * n + col)) || !in.read(reinterpret_cast<char*>(b), 2))
    return kNoElevation;
  return static_cast<int16_t>((b[0] << 8) | b[1]);
}

int srtmElevation(const std::string& folder, long double lat, long double lon) {
  return srtmElevationEx(folder, false, lat, lon);
}

int srtmElevationDown(const std::string& folder, long double lat, long double lon) {
  return srtmElevationEx(folder, true, lat, lon);
}

}  // namespace hx
