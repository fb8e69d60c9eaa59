// Drive letters read from a mount table: which volumes take letters, in which order, and what kind of drive
// each is; and the answers on this machine's own table.

#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace hx {
namespace {

// A desktop's table: the root mounted over the early root file system, the system's own file systems, a
// separate /home, a USB stick (its name with an escaped blank) and a DVD under /media, a network share and a
// RAM disk under /mnt, and a line that is no mount.
const char* const kDesktop =
    "rootfs / rootfs rw 0 0\n"
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "proc /proc proc rw 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/nvme0n1p3 /home ext4 rw 0 0\n"
    "/dev/sdb1 /media/ann/MY\\040STICK vfat rw 0 0\n"
    "/dev/sr0 /media/ann/DVD iso9660 ro 0 0\n"
    "server:/export /mnt/share nfs4 rw 0 0\n"
    "tmpfs /mnt/ram tmpfs rw 0 0\n"
    "garbage\n";

bool sdbIsRemovable(const std::string& device) {
  return device.rfind("sdb", 0) == 0;
}

TEST(DriveLetters, CIsTheRootThenTheUsersVolumesInFolderOrder) {
  const std::vector<TMountedVolume> mounts = ParseMountTable(kDesktop);
  struct Case {
    char32_t letter;
    const char* mountPoint;  // nullptr: no volume
    TDriveKind kind;
  } cases[] = {
      {U'C', "/", TDriveKind::Fixed},
      {U'd', "/media/ann/DVD", TDriveKind::CdRom},
      {U'E', "/media/ann/MY STICK", TDriveKind::Removable},
      {U'F', "/mnt/share", TDriveKind::Remote},
      {U'G', nullptr, TDriveKind::None},  // the RAM disk of /mnt is a system file system
      {U'A', nullptr, TDriveKind::None},  // floppy letters
      {U'B', nullptr, TDriveKind::None},
      {U'1', nullptr, TDriveKind::None},
      {U'\u00c4', nullptr, TDriveKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.letter));
    const auto v = VolumeOfLetter(c.letter, mounts);
    ASSERT_EQ(v.has_value(), c.mountPoint != nullptr);
    if (!v)
      continue;
    EXPECT_EQ(v->mountPoint, c.mountPoint);
    EXPECT_EQ(KindOf(*v, sdbIsRemovable), c.kind);
  }
  EXPECT_EQ(VolumeOfLetter(U'C', mounts)->device, "/dev/nvme0n1p2");
}

TEST(DriveLetters, TheRootsKindFollowsWhatItIsMountedFrom) {
  struct Case {
    const char* table;
    TDriveKind kind;
  } cases[] = {
      {"overlay / overlay rw 0 0\n", TDriveKind::Fixed},  // a container's root
      {"tmpfs / tmpfs rw 0 0\n", TDriveKind::RamDisk},    // a live system's
      {"/dev/sdb2 / ext4 rw 0 0\n", TDriveKind::Removable},
      {"host:/root / nfs rw 0 0\n", TDriveKind::Remote},
  };
  for (const Case& c : cases) {
    const auto v = VolumeOfLetter(U'C', ParseMountTable(c.table));
    ASSERT_TRUE(v) << c.table;
    EXPECT_EQ(KindOf(*v, sdbIsRemovable), c.kind) << c.table;
  }
  EXPECT_FALSE(VolumeOfLetter(U'C', ParseMountTable("/dev/sda1 /data ext4 rw 0 0\n")));
}

TEST(DriveLetters, OnThisMachine) {
  EXPECT_TRUE(DiskInDrive(U'C'));
  EXPECT_TRUE(DiskInDrive(U'c'));
  EXPECT_FALSE(DiskInDrive(U'A'));
  EXPECT_EQ(GetDriveTypeStr(U'A'), "Unknown drive type");
  EXPECT_NE(GetDriveTypeStr(U'C'), "Unknown drive type");
  EXPECT_EQ(DiskName(U'A'), "");
  EXPECT_EQ(VolumeName('A'), "");  // a floppy letter names no volume
  try {
    GetDriveTypeStr(U'#');
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "# is not a valid drive");
  }
}

}  // namespace
}  // namespace hx
