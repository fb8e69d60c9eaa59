#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hx {

// A file that cannot be read or written (the callers of FileToString and StringToFile handle it).
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path as stored files and scripts give it: "\" is read as a separator.
std::string NativePath(const std::string& path);
// File-mask matching: "*", "?" and bracketed sets ("[a-c]", "[!x]"), letter case ignored.
bool MatchesMask(const std::string& name, const std::string& mask);
// The wildcards of a path given to the file routines (GetFileSize, DeleteFiles, shFileCopy, UpdateFiles), as
// the system's file search reads them: "*" and "?" only, so that "a[1].txt" names that file and no other.
bool MatchesFileWildcards(const std::string& name, const std::string& mask);

// Whole files as bytes. Both raise EFileError.
std::string FileToString(const std::string& filename);
void StringToFile(const std::string& value, const std::string& filename);

// Size of the first file (sorted by name) matching the name, which may hold a mask in its last part; 0 when
// none.
int64_t GetFileSize(const std::string& mask);
// Copies one file, replacing the target (a link at the target is replaced, never written through).
bool FileCopy(const std::string& oldName, const std::string& newName);
// Copies a file or a whole folder, as the shell's copy does: a folder copied onto an existing folder lands
// inside it; a mask in the source's last part copies the matching files. False when anything failed, or when
// a folder would be copied into itself.
bool shFileCopy(const std::string& sourceFile, const std::string& targetFile);
// Deletes every file (not folder) matching the mask in the mask's folder; links are removed, never followed.
void DeleteFiles(const std::string& mask);
// False for a missing file; else true when it cannot be opened for reading and writing and locked
// exclusively.
bool IsFileInUse(const std::string& name);
// The file a built path means as its folder holds it. The folder listings of named sets (column sets,
// filter sets, shape lists) match the extension in any letter case, so "Mine.HCL" is listed as "Mine": the
// path itself when it names a file, else the file of the same folder and stem whose extension differs only in
// letter case (the first by name when several do), else the path unchanged.
std::string ExistingExtensionCase(const std::string& path);
// Not empty, none of " * / : < > ? \ |, and not a device name (CON, COM, LPT, NUL, PRN, AUX) when shorter
// than 4.
bool IsValidFileName(const std::string& name);
// DataDir/attach/<last character of the code>/<code>; DataDir/attach for an empty code. Not created.
std::string GetAttachDir(const std::string& code);

// Copies the tree FromDir into ToDir, replacing files. Nothing when the two are equal, either is empty, or
// ToDir lies inside FromDir (a copy into itself would never end).
void CopyFiles(const std::string& fromDir, const std::string& toDir);
// Brings the tree source into target: a file is copied when the target lacks it or holds an older one, which
// is first kept as <name>.old. Copies keep the source's time, so a second run copies nothing and a later,
// newer source file still arrives. The target files that could not be written.
std::vector<std::string> MirrorFiles(const std::string& source, const std::string& target);
// One-way synchronisation of one folder by a mask: copies the source files whose size differs from the
// target's (missing counts 0), then deletes the target files of the mask that the source lacks.
void UpdateFiles(const std::string& sourceDir, const std::string& mask, const std::string& targetDir);
// Deletes the folder with everything in it; a link inside is removed as a link, its target is left alone.
void DeleteTree(const std::string& dir);
// Deletes the folder's contents and leaves it empty (created when missing).
void RecreateDir(const std::string& dir);

// Names of DataDir/*.db3 without extension: names without "." first, then backups, each sorted without regard
// to case.
void GetDBList(std::vector<std::string>& list);
// Profile names of DataDir/<folder> (created): those of order.txt whose .ini exists, in that order, then the
// other .ini files sorted by name; letter case ignored.
void GetOrderedIni(const std::string& folder, std::vector<std::string>& list);
// Writes the names as DataDir/<folder>/order.txt (the folder created when missing), one a line; false when
// it could not be written, the former file then whole.
bool SetOrderedIni(const std::string& folder, const std::vector<std::string>& list);

}  // namespace hx
