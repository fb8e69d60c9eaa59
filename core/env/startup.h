#pragma once

#include <string>

namespace hx {

// The folders and the run key every other module takes for granted (see core/base/appstate.h).
//
// Without harlixboot.ini beside the program the folders are $XDG_DATA_HOME/Harlix (~/.local/share/Harlix),
// $XDG_STATE_HOME/Harlix (~/.local/state/Harlix) and ~/.local/share/Harlix-common; section [boot] of that
// file may name them (datadir, localdatadir, commondatadir), relative values counting from the program
// folder.
std::string GetAppData(const std::string& progDir);
std::string GetLocalAppData(const std::string& progDir);
std::string GetCommonAppData(const std::string& progDir);

// Start-up of the environment: sets ProgDir (made the current folder), resolves and creates the three data
// folders (a folder that cannot be created is left for the writable check of the main window) and makes
// RunKey.
void InitEnvironment(const std::string& progDir);
// The folder of the running executable, with a trailing separator.
std::string ExecutableDir();

// A fresh per-run key: 8 upper-case hexadecimal digits from the system's secure random source.
std::string MakeRunKey();

// A key of section [keys] of harlixboot.ini beside the program: built-in keys and passwords are settings with
// these defaults, shared by every program of the installation. The default when the file or key is missing.
std::string BootKey(const std::string& name, const std::string& defaultValue);
// The same for a program that does not start the environment (hxencrypt): harlixboot.ini of progDir.
std::string BootKey(const std::string& progDir, const std::string& name, const std::string& defaultValue);
// A plain setting of harlixboot.ini beside the program (an address of the installation); the default when
// the file or key is missing.
std::string BootSetting(const std::string& section, const std::string& name, const std::string& defaultValue);

// Data-folder upgrade steps; each ignores failing file operations and changes nothing when run again.
void UpgradeAppData0();
void UpgradeAppData1();
void UpgradeAppData2();
void UpgradeAppData3();
void UpgradeAppData4();
void UpgradeAppData5();
void UpgradeAppData6();

// Moves DataDir/name to DataDir/script<subFolder>/name (target folder created, a file there replaced);
// subFolder is empty or begins with a separator. A missing source is no error.
void MoveScript(const std::string& name, const std::string& subFolder);
// Deletes DataDir<path> and ProgDir/distdata<path> (path begins with a separator); missing files are no
// error.
void DelFile(const std::string& path);

}  // namespace hx
