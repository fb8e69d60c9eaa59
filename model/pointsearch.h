#pragma once

// The database search of the main window: finds caches by code, name, owner, listing text, log writer, log
// text or position and puts the hits into the working list under the "Filtered search" rules. Texts are
// compared without accents on both sides; the search texts reach SQL only as parameters.

#include <string>
#include <vector>

namespace hx {

class TWorkList;
class TSQLiteDatabase;

enum class TSearchKind { ID, Name, Author, Listing, LogWriter, LogText, Coordinates };

// Half the side of the box a position search looks in, in degrees.
inline constexpr double kSearchBox = 1.0 / 448.0;

// Adds the caches found to the list (a line listed already is selected); after each query the line added
// last is focused. The caller clears the selection before and owns the busy state.
void SearchDatabase(TSQLiteDatabase& db, TWorkList& list, TSearchKind kind, const std::string& text,
                    bool alsoWaypoints);

// A text box's history: the accepted text goes first; more than 20 entries are cut to the newest 19.
void AddSearchHistory(std::vector<std::string>& history, const std::string& text);

}  // namespace hx
