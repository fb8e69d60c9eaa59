#pragma once

// The data-download profiles: one INI file per profile in the data folder's pqdown folder, in the order of
// pqdown/order.txt. The editor is the window TPqDownForm of services/gui.

#include <string>
#include <vector>

#include "core/base/importservices.h"

namespace hx {

// The profile's file: <data>/pqdown/<safechar(name)>.ini.
std::string PqDownFile(const std::string& name);

// The defaults, then the file's values when the name is not empty and its file exists.
void PqDownLoad(const std::string& name, TPqDownConfig& profile);
// Writes every key of section pqdown (lastrun stays as the file has it); the password in its stored form.
// Throws EFileError when the file cannot be written.
void PqDownSave(const TPqDownConfig& profile);
// Writes only timestamp/lastrun := now. Throws EFileError when the file cannot be written.
void PqDownSaveLastRun(const TPqDownConfig& profile);
// Throws EFileError when an existing file cannot be deleted.
void PqDownDel(const std::string& name);
// Names of order.txt whose file exists, in that order, then the other profiles.
void GetPqDownList(std::vector<std::string>& list);
// Writes order.txt. Throws EFileError when it cannot be written.
void SetPqDownList(const std::vector<std::string>& list);

}  // namespace hx
