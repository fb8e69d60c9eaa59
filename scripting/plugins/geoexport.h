#pragma once

// Export by scripts: every export is written by a script ("*hxe.pas" under the data folder's script
// folder). ScriptInfo asks a script what it exports; ScriptExport runs it over the working list into a file.

#include <cstdint>
#include <string>
#include <vector>

namespace hx {

class TWorkList;

struct TExportRec {
  std::string ext;
  std::string desc;
  std::string hint;
};

// ExportExtension, ExportDescription and ExportHint of the script; three empty texts when it does not
// compile or fails while answering.
TExportRec ScriptInfo(const std::string& scriptFile, std::int64_t whandle = 0);

// Runs the export script over the caches of the list into target (empty: a new temporary file, handed to
// ExportAfter and deleted afterwards). The output goes into a work file that replaces the target in one
// step; when that fails the old target and the work file stay and an error box names the work file. A work
// file whose writing failed is removed.
// result: ExportAfter's answer. A script runtime error ends the export as EScriptAbort, a file error as
// EFileError, after the export's closing steps.
void ScriptExport(const std::string& scriptFile, const std::string& target, TWorkList& list,
                  std::string& result, const std::string& parent, std::int64_t whandle = 0);

// The export scripts a chooser lists: those with a description, with their path below the script folder.
struct TExportChoice {
  TExportRec info;
  std::string exporter;  // path relative to the data folder's script folder
};
// Sorted by the upper-cased extension.
std::vector<TExportChoice> ExportChoices(std::int64_t whandle = 0);

}  // namespace hx
