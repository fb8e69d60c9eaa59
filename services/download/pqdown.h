#pragma once

// Running the data-download profiles: mail boxes (maildown.h), web addresses and download scripts fetch into
// the data folder's pq folder, where the batch import picks the files up; maintenance plugins run after it.
// GUI thread only; network waits pump the busy heartbeat, so Cancel works.

#include <functional>
#include <string>

#include "core/base/importservices.h"
#include "core/util/clock.h"

namespace hx {

class IImportList;
class TInfoStats;

// The warnings of the runs go to info: the statistics the result window shows, which the batch import fills
// too.

// Every enabled, due profile of kinds 0 to 4 of the open database, in the stored order.
void PocketQueryDown(TInfoStats& info);
// Every enabled, due maintenance profile (kind 5) of the open database.
void PocketQueryPostScript(TInfoStats& info);
// The pq folder, PocketQueryDown, the batch import of pq, PocketQueryPostScript (GeoDownImportPQ).
void DoDownPQimport(TInfoStats& info);
// The main window's "Download data and Import": the busy frame and the result window around DoDownPQimport,
// info cleared first.
void DownPQimportExecute(TInfoStats& info, const std::function<void()>& updateCountPanel = {});

void httpDown(TInfoStats& info, const TPqDownConfig& profile);
void scriptDown(TInfoStats& info, const TPqDownConfig& profile);
void scriptMaint(TInfoStats& info, const TPqDownConfig& profile);

// True when the name is empty or names the open database (letter case ignored).
bool isDbName(const std::string& name);
// True when the whole day of lastrun plus rate days is not after today's date.
bool IsPqDownDue(const TPqDownConfig& profile, TDateTime today);
// The script of a kind 4 or 5 profile: <data>/script/<path> when it lies inside that folder and exists, else
// the first script of its file name below that folder; empty when there is none or the path leaves it.
std::string PqScriptFile(const std::string& path);

}  // namespace hx
