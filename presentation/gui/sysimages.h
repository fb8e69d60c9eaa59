#pragma once

// The program's own pictures of the listing pages ("hxfile:///sysimg/..."): cache types, attributes with
// their yes and no forms, compass directions, waypoint kinds and marks. They are drawn here, by this code,
// and written as PNG files (a file keeps the name the page asks for, ".gif" or ".jpg" included: browsers go
// by a picture's bytes, not its name). The build writes them beside the program; the start copies them into
// the data folder's offline\sysimg, which both the point window and the offline mirror read.

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

namespace hx {

// Every picture of the set, as paths relative to the sysimg folder ("GC/2.gif", "dogs-yes.gif", "n.gif").
std::vector<std::string> SysImageNames();

// The picture of that name; a null image for a name that is not in the set.
QImage PaintSysImage(const std::string& name);

// Writes the whole set into folder (made when missing); with onlyMissing, files that exist stay. Answers
// the names that could not be written (empty: all written).
std::vector<std::string> WriteSysImages(const std::filesystem::path& folder, bool onlyMissing);

// The set as the program ships it: "sysimg" beside the program (the build tree), else
// "../share/harlix/sysimg" from it (an installed program); empty when neither exists.
std::filesystem::path ShippedSysImages(const std::filesystem::path& progDir);

// Brings target (the data folder's offline\sysimg) up to date from the shipped set: every file missing there
// or of another size is copied; without a shipped set the pictures are drawn into it. Answers the names that
// could not be written.
std::vector<std::string> InstallSysImages(const std::filesystem::path& progDir,
                                          const std::filesystem::path& target);

}  // namespace hx
