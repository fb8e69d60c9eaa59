#pragma once

// Drive letters on a system without them. Scripts name a volume by a letter (DiskInDrive, DiskName,
// GetDriveTypeStr); here the letters are read from the mount table: C is the volume of the root folder, D
// onwards the other mounted volumes of a disk, a CD or a network share (not the system's own file systems
// such as proc or tmpfs), by mount folder in name order. A and B, the floppy letters, and the letters past
// the last volume name none. Letters are read without regard to case.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx {

struct TMountedVolume {
  std::string device;      // /dev/sda1, server:/share, overlay
  std::string mountPoint;  // /, /home, /media/user/STICK
  std::string fsType;      // ext4, vfat, nfs4, iso9660
};

enum class TDriveKind { None, Removable, Fixed, Remote, CdRom, RamDisk };

// The entries of a mount table in the form of /proc/self/mounts (octal escapes such as \040 decoded);
// malformed lines are skipped.
std::vector<TMountedVolume> ParseMountTable(const std::string& text);
// The volumes that take drive letters, in letter order from C.
std::vector<TMountedVolume> LetteredVolumes(const std::vector<TMountedVolume>& mounts);
// The volume a letter names among the mounts; nullopt for none (A, B, past the last, not a letter).
std::optional<TMountedVolume> VolumeOfLetter(char32_t letter, const std::vector<TMountedVolume>& mounts);
// What kind of drive a volume is. removable answers whether a block device (its name below /dev, "sdb1")
// has removable media.
TDriveKind KindOf(const TMountedVolume& v, bool (*removable)(const std::string& blockDevice));

// The same on this system's mount table (/proc/self/mounts).
std::vector<TMountedVolume> SystemMounts();
// A volume is there and its size can be read.
bool DiskInDrive(char32_t letter);
// The volume's label ("" for none or no volume).
std::string DiskName(char32_t letter);
// The same for a drive letter given as a byte, as the file utilities name it.
std::string VolumeName(char drive);
// As JCL names drive kinds: "Removable Drive", "Hard Disk", "Remote Drive", "CD-ROM", "RAM-Disk", else
// "Unknown drive type"; std::invalid_argument ("X is not a valid drive") for a character that is no letter.
std::string GetDriveTypeStr(char32_t letter);

}  // namespace hx
