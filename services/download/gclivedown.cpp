#include "services/download/gclivedown.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/download/pqdownconfig.h"
#include "services/download/pqfiles.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// A member of the wrong type counts as missing: a number is no list's name or code.
std::string jsonText(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool matchesAny(const std::string& name, const std::vector<std::string>& masks) {
  for (const std::string& mask : masks)
    if (MatchesMask(name, mask))
      return true;
  return false;
}

}  // namespace

std::vector<std::string> PqFilterMasks(const std::string& filter) {
  std::vector<std::string> masks;
  size_t p = 0;
  const auto blank = [&](size_t i) { return static_cast<unsigned char>(filter[i]) <= ' '; };
  while (p < filter.size()) {
    while (p < filter.size() && (blank(p) || filter[p] == ','))
      ++p;
    if (p >= filter.size())
      break;
    std::string item;
    if (filter[p] == '"') {
      for (++p; p < filter.size(); ++p) {
        if (filter[p] == '"') {
          if (p + 1 < filter.size() && filter[p + 1] == '"') {
            item += '"';
            ++p;
            continue;
          }
          ++p;
          break;
        }
        item += filter[p];
      }
    } else {
      while (p < filter.size() && !blank(p) && filter[p] != ',')
        item += filter[p++];
    }
    if (!item.empty())
      masks.push_back(item);
  }
  if (masks.empty())
    masks.push_back("*");
  return masks;
}

void gcliveDown(TInfoStats& info, const TPqDownConfig& p) {
  const std::string stateFile = PqStateFile(p, ".gclive.txt");
  IBusy& busy = Busy();
  busy.BusyCaption(_("Downloading..."));
  busy.BusyKind(_("... PocketQuery from the Geocaching API"));
  busy.BusyValue(_("Getting list of PocketQuery..."));
  BusyScope scope;
  if (GCliveVer() != 1)
    return;
  // A Cancel in an earlier run's error dialog must not stop this one.
  GCliveClearWantStop();
  std::string answer;
  const int status =
      GCliveRestPaged(info, "GET", "v1/users/me/lists?types=pq&fields=name,referenceCode,lastUpdatedDateUtc",
                      "", "", 10, answer);
  // A bad request has had no error dialog: the result window says why no pocket query came.
  if (status == 400)
    info.AddWarning(std::string(_("The list of pocket queries could not be read:")) + " " +
                    GCliveRefusalReason(answer));
  const nlohmann::json lists = ParseApiJson(answer);
  if (status != 200 || !lists.is_array())
    return;

  std::set<std::string> seen;
  std::error_code ec;
  if (fs::is_regular_file(stateFile, ec))
    for (const std::string& line : SplitLines(FileToString(stateFile)))
      if (!line.empty())
        seen.insert(line);
  const std::vector<std::string> masks = PqFilterMasks(p.filter);
  std::string state;
  int index = 0;
  const int count = static_cast<int>(lists.size());
  for (const nlohmann::json& entry : lists) {
    busy.BusyProgress(index++, count);
    if (busy.TestBusy())
      return;  // the state file stays as it was
    if (!entry.is_object())
      continue;
    const std::string name = jsonText(entry, "name");
    const std::string code = jsonText(entry, "referenceCode");
    if (code.empty())
      continue;
    const std::string line = code + "|" + jsonText(entry, "lastUpdatedDateUtc");
    if (matchesAny(name, masks) && !(p.pop3unread && seen.count(line))) {
      busy.BusyKind(_("Downloading: ") + name);
      std::string zip;
      // The code comes from the service: encoded in the path and flattened in the file name, so neither
      // can leave the list's route or the pq folder.
      const int status =
          GCliveRest("GET", "v1/lists/" + EncodeURLElement(code) + "/geocaches/zipped", "", "", zip);
      if (status != 200) {
        // Every failure is named where the import's results are (a bad request has had no error dialog, the
        // others only a dialog that is gone by now, or none in an unattended run).
        std::string why = "HTTP " + std::to_string(status);
        if (status == 400)
          why += ": " + GCliveRefusalReason(zip);
        else if (status == 0)
          why = HttpClient().errorText.empty() ? std::string(_("no answer")) : HttpClient().errorText;
        else if (status < 0)
          why = _("cancelled");
        info.AddWarning(_("Download failed: ") + name + " (" + why + ")");
        continue;  // failed: left out of the state, so the next run asks again
      }
      fs::create_directories(fs::path(DataDir()) / "pq", ec);
      StringToFile(
          zip, GetSaveName((fs::path(DataDir()) / "pq" / PlainFileName(safechar(code) + ".zip")).string()));
      PqDownSaveLastRun(p);
    }
    state += line + "\r\n";
  }
  fs::create_directories(fs::path(stateFile).parent_path(), ec);
  StringToFile(state, stateFile);
}

}  // namespace hx
