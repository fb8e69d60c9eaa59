#pragma once

// Working-list files (".hxt", backup ".hxt.bak"): one cache code a line, CR LF, in the list's order.

#include <string>
#include <string_view>
#include <vector>

namespace hx {

class TWorkList;

// Writes the codes of the root lines to the file; an existing file is kept as file + ".bak" first.
// File errors throw std::filesystem::filesystem_error.
void IntSaveSet(TWorkList& list, const std::string& fileName);
// Read a list file and add / subtract what it names, under the busy display. A missing file does nothing.
void AddLoadList(TWorkList& list, const std::string& fileName);
void SubLoadList(TWorkList& list, const std::string& fileName);
// Add the caches the lines name ("Filtered search" applies), focus the line added last, re-sort.
void AddLoadListStrings(TWorkList& list, const std::vector<std::string>& lines);
// Remove the lines named by code, or by database key for a line that is no code but a non-zero integer.
void SubLoadListStrings(TWorkList& list, const std::vector<std::string>& lines);

// The lines of a text: a UTF-8 or UTF-16 byte-order mark selects that encoding, else the bytes are kept;
// CR, LF and CR LF end lines.
std::vector<std::string> SplitListText(std::string_view bytes);
std::vector<std::string> ReadListFile(const std::string& fileName);

// Dialog filters of the list-file actions (open, save) and of "Add/Subtract by File Content...".
inline constexpr const char* kListOpenFilter = "Harlix workset|*.hxt|Harlix workset backup|*.hxt.bak";
inline constexpr const char* kListSaveFilter = "Harlix workset|*.hxt";
inline constexpr const char* kListByFileFilter =
    "All supported files (*.gpx;*.xml;*.loc;*.txt)|*.gpx;*.xml;*.loc;*.txt|GroundSpeak GPX (*.gpx)|*.gpx|"
    "GPX in XML (*.xml)|*.xml|LOC waypoints (*.loc)|*.loc|Field notes (*.txt)|*.txt|All files (*.*)|*.*";

// "Add/Subtract by File Content...": after the dialog, each chosen file goes through the importer's MarkFile
// under the busy display ("Loading by file...", the number and name of each file); a cancel ends the walk.
void OpenByFiles(const std::vector<std::string>& files, bool remove);
// The folder that "Add/Subtract by Folder Content..." offers: DataDir/import, created when missing.
std::string ImportFolder();
// After the folder dialog: the importer's MarkDir on the folder with a trailing separator.
void OpenByDir(const std::string& dir, bool remove);

// The file name without folder and its last extension, as the list-name box shows it.
std::string ListFileTitle(const std::string& fileName);

}  // namespace hx
