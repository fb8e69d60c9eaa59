#pragma once

// Finding scripts under the data folder's "script" folder: every script of a kind, a script by file name, and
// the unit, include or form file that a script names. Names given by scripts may use "\" and any letter case
// (the compiler passes unit names upper-cased): a path that does not exist as written is looked up again
// component by component without regard to case, so "MYUNIT.pas" finds MyUnit.pas on a case-sensitive file
// system.

#include <string>
#include <vector>

namespace hx {

// The existing regular file that path names, taken as written first and then with each component matched
// without regard to case (the first match in name order); "\" is a separator. Empty when there is none.
std::string ResolveFileNoCase(const std::string& path);

// Empties the list and fills it with the full paths of the files under the data folder's script folder whose
// names match "*." + ext (ext e.g. "hxp.pas", any case); depth-first, each folder's own files before its
// sub-folders, in name order; folders beginning with "." are skipped. Creates the script folder when missing.
void PluginList(const std::string& ext, std::vector<std::string>& list);

// Full path of the first file of that name (which may hold sub-folders) under the data folder's script
// folder, in the order of PluginList; empty when none.
std::string FindScriptName(const std::string& name);

// The file a script refers to by name, searched from folder (with a trailing separator; empty for the
// current folder): beside the script, then in the script/lib tree, then in the script folder, and a name
// beginning with "script\" relative to the data folder. Empty when none.
std::string FindScript(const std::string& name, const std::string& folder);

// The whole file as bytes; throws EFileError (core/env/files.h) when it cannot be opened.
std::string StringLoadFile(const std::string& fileName);

}  // namespace hx
