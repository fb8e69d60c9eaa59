#pragma once

// The API's JSON answers into cache records: caches with listing, tags, attributes, logs and waypoints,
// short status answers, and coordinates of the personal note as waypoints.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace hx {

class TGeo;
class TInfoStats;

// The "fields" values of the requests.
extern const char* const kGcliveBasicFields;
extern const char* const kGcliveFullFields;

// Imports an object (one cache) or array (several) inside one savepoint; removes every imported code from
// asked. Answers the number of elements handled. Counts, warnings and codes go to info, as for the rest here.
int ImportCaches(TInfoStats& info, const std::string& answer, std::vector<std::string>& asked, int total,
                 int64_t& done);
// One cache; code is its code also when the object held nothing else (then nothing is stored).
void ImportOneCache(TInfoStats& info, const nlohmann::json& object, std::string& code);
// A cache saved as a placeholder (its code and defaults) right before its download: the database did not
// hold it before, so its first import counts it as added, not as updated.
void MarkPlaceholder(const std::string& code);
// Logs of one or more caches; with a cache, the user's own found logs set its found date. True when it
// stopped at the user's own found log (stopAtOwnFound).
bool ImportLogs(TInfoStats& info, const nlohmann::json& logs, TGeo* cache, int& counter, bool stopAtOwnFound);
// The short status answers; answers the number of elements handled.
int ImportStatus(const std::string& answer, std::vector<std::string>& asked, int total, int64_t& done);
// Coordinates of the note's lines as waypoints of the cache (when the settings' note-waypoint option is on).
void note2wpt(TInfoStats& info, const std::string& note, const std::string& code);
// The text after the coordinates of a note line.
std::string GetAfterCoord(const std::string& line);
// An ISO 8601 date-time text in UTC (a time with an offset is turned into UTC); 0 when it does not parse.
double ApiDateTime(const std::string& text);

}  // namespace hx
