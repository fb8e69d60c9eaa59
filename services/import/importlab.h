#pragma once

// Lab caches: a GPX file of the lab caches that belong to one cache, stored as caches of their own under
// child codes of that cache (parent-0 .. parent-ZZ).

#include <functional>
#include <string>

namespace hx {

class TGeo;
class IImportList;

// The child code of candidate i (0..960): the parent, "-", and one or two characters of the code alphabet.
std::string LabChildCode(const std::string& parent, int i);
constexpr int kLabChildCodes = 31 * 31;

// Imports the lab caches of one file under parent inside the savepoint "importlab"; nothing without a
// parent. False when the file failed or was refused.
bool ImportLabFile(const std::string& fileName, TGeo* parent);

// "Import Lab Caches": the chosen files under the cache of the focused list line (its code; empty: none),
// then the result window. Without a stored cache there no file is asked for; the result window shows all the
// same.
void ImportLabActionExecute(const std::string& focusedCode, IImportList* list,
                            const std::function<void()>& updateCountPanel = {});

}  // namespace hx
