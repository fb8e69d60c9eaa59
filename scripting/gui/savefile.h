#pragma once

// Whole-file saves of the script editor and the form designer that never lose the previous file: the bytes
// go to a temporary file in the target's folder, which then replaces the target in one rename.

#include <functional>
#include <string>

class QCloseEvent;

namespace hx::scriptgui {

// Writes bytes as the file; on failure the old file is untouched and error says why (empty on success).
bool SaveFileReplacing(const std::string& path, const std::string& bytes, std::string& error);

// An editor window's close: askSave offers to save the work; the close is refused only when the user asked to
// save and the save failed (the work would be lost). An error of the save is shown.
void CloseAfterAskingToSave(QCloseEvent& event, const std::function<bool()>& askSave);

}  // namespace hx::scriptgui
