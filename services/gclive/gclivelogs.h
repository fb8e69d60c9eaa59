#pragma once

// Logs from the Geocaching API: the logs of one cache of the database, and all found-type logs of a user,
// which also creates the caches they name; for the logged-in user kept current from a stored time stamp.

#include <string>

#include "core/util/clock.h"

namespace hx {

class TInfoStats;

// The fields every log request asks for.
extern const char* const kGcliveLogFields;

// The counts, warnings and codes of these go to info, the result window's statistics of the caller.

// The logs of one cache, newest first; numlogs 0 = all. Answers the number of logs handled.
int ZUZGetLogs(TInfoStats& info, const std::string& id, int numlogs, bool stoponfound, bool refine);
// A user's found-type logs between the dates (0 = no bound). True when every page arrived and was imported;
// only then does the logged-in user's time stamp move.
bool ZUZGetUserLogsEx(TInfoStats& info, const std::string& user, TDateTime after, TDateTime before);
int ZUZGetUserLogs(TInfoStats& info, const std::string& user);
// The logged-in user's logs since the last complete download (less a month), any other user's all logs.
int ZUZUpdateUserLogs(TInfoStats& info, const std::string& user);

// The time stamp of the last complete download of the logged-in user's logs: the database's "MyFindsTS"
// when it holds one, else the token store's.
TDateTime MyFindsStamp();

// One page of a user's logs: the caches they name that the database lacks are created and their listings
// downloaded. False when the page was no JSON array.
bool PagedCallLogsEx(TInfoStats& info, const std::string& page);

}  // namespace hx
