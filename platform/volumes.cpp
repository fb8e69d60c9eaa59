/*
 * Maps drive letters to mounted volumes and answers questions about them. ParseMountTable turns
 * the table's text into entries, LetteredVolumes picks and orders those that get a letter, and
 * VolumeOfLetter indexes that list; these work on what they are passed. DiskInDrive, DiskName and
 * GetDriveTypeStr feed them a fresh SystemMounts on each call. Nothing is cached, so a letter can
 * name another volume after a mount or unmount.
 */
#include "platform/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hx {

namespace {

// The mount table escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte: \040 gives 0*64 + 4*8 + 0 = 32, a
    // blank, and \377 gives 255. Anything else that follows a backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Where removable media, network shares and further disks are mounted for the user.
bool isUserMount(const std::string& mountPoint) {
  // The closing slash and the length test demand a folder below the base: /mnt/data counts, /mnt
  // and /mnt/ do not.
  for (const char* base : {"/media/", "/run/media/", "/mnt/"})
    if (startsWith(mountPoint, base) && mountPoint.size() > std::char_traits<char>::length(base))
      return true;
  return false;
}

bool isRemote(const std::string& fsType) {
  static const char* const kRemote[] = {
      "nfs",  "nfs4",      "cifs",  "smb3",  "smbfs",      "sshfs",       "9p",          "afs",
      "ceph", "glusterfs", "ncpfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone", "fuse.glusterfs"};
  return std::find_if(std::begin(kRemote), std::end(kRemote), [&](const char* t) { return fsType == t; }) !=
         std::end(kRemote);
}

// Pseudo file systems of the system itself are no volumes.
bool isPseudo(const std::string& fsType) {
  static const char* const kPseudo[] = {
      "proc",        "sysfs",    "devtmpfs",   "devpts",  "cgroup", "cgroup2",   "securityfs", "pstore",
      "debugfs",     "tracefs",  "configfs",   "fusectl", "mqueue", "hugetlbfs", "bpf",        "autofs",
      "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",    "tmpfs",  "ramfs"};
  return std::find_if(std::begin(kPseudo), std::end(kPseudo), [&](const char* t) { return fsType == t; }) !=
         std::end(kPseudo);
}

bool sysRemovable(const std::string& blockDevice) {
  // The name must be a single entry of /sys/class/block, so a device in a subfolder of /dev, such
  // as mapper/data, counts as not removable.
  if (blockDevice.empty() || blockDevice.find('/') != std::string::npos || blockDevice == "." ||
      blockDevice == "..")
    return false;
  std::error_code ec;
  // The entries there are links; resolving them leads to the real device folder, where a partition
  // lies inside its disk, as in block/sdb/sdb1. Without that, parent_path would not reach the
  // disk.
  const fs::path dev = fs::canonical(fs::path("/sys/class/block") / blockDevice, ec);
  if (ec)
    return false;
  // A partition's flag is its disk's.
  for (const fs::path& dir : {dev, dev.parent_path()}) {
    std::ifstream in(dir / "removable");
    char c = 0;
    if (in >> c)
      return c == '1';
  }
  return false;
}

// The range is checked on the full code point before it is narrowed to char, so a character
// outside A to Z cannot turn into a letter.
std::optional<std::string> upperLetter(char32_t letter) {
  if (letter >= U'a' && letter <= U'z')
    letter = letter - U'a' + U'A';
  if (letter < U'A' || letter > U'Z')
    return std::nullopt;
  return std::string(1, static_cast<char>(letter));
}

}  // namespace

std::vector<TMountedVolume> ParseMountTable(const std::string& text) {
  std::vector<TMountedVolume> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    TMountedVolume v;
    if (!(fields >> v.device >> v.mountPoint >> v.fsType))
      continue;
    // Decoded only after the split into fields: a blank in a folder name would otherwise end the
    // field early.
    v.device = unescape(v.device);
    v.mountPoint = unescape(v.mountPoint);
    if (v.mountPoint.empty() || v.mountPoint[0] != '/')
      continue;
    out.push_back(std::move(v));
  }
  return out;
}

// With /, /home, /mnt/x, /media/u/B and /media/u/A mounted, C is /, D is /media/u/A, E is
// /media/u/B and F is /mnt/x; /home gets no letter, as isUserMount refuses it. With no root entry
// the list is empty, since every letter counts from C.
std::vector<TMountedVolume> LetteredVolumes(const std::vector<TMountedVolume>& mounts) {
  // A mount point mounted over again shows what was mounted last.
  std::map<std::string, TMountedVolume> byPoint;
  for (const TMountedVolume& v : mounts)
    byPoint[v.mountPoint] = v;
  std::vector<TMountedVolume> out;
  const auto root = byPoint.find("/");
  if (root == byPoint.end())
    return out;
  // The root takes C whatever its file system; isPseudo is not asked.
  out.push_back(root->second);
  for (const auto& [point, v] : byPoint)  // in name order
    if (isUserMount(point) && !isPseudo(v.fsType))
      out.push_back(v);
  return out;
}

std::optional<TMountedVolume> VolumeOfLetter(char32_t letter, const std::vector<TMountedVolume>& mounts) {
  const auto up = upperLetter(letter);
  if (!up || (*up)[0] < 'C')
    return std::nullopt;
  const std::vector<TMountedVolume> lettered = LetteredVolumes(mounts);
  // The test above has ruled out A and B, so the subtraction cannot go below zero: C gives 0, E
  // gives 2.
  const size_t index = static_cast<size_t>((*up)[0] - 'C');
  if (index >= lettered.size())
    return std::nullopt;
  return lettered[index];
}

// The order of the tests decides. The file system type settles network shares first, and discs
// come before the removable test because an optical drive also reports removable media. A null
// removable is allowed and skips that test, leaving Fixed.
TDriveKind KindOf(const TMountedVolume& v, bool (*removable)(const std::string& blockDevice)) {
  if (isRemote(v.fsType))
    return TDriveKind::Remote;
  const std::string name = startsWith(v.device, "/dev/") ? v.device.substr(5) : std::string();
  if (v.fsType == "iso9660" || v.fsType == "udf" || startsWith(name, "sr") || startsWith(name, "scd"))
    return TDriveKind::CdRom;
  if (v.fsType == "tmpfs" || v.fsType == "ramfs")
    return TDriveKind::RamDisk;
  if (!name.empty() && removable && removable(name))
    return TDriveKind::Removable;
  return TDriveKind::Fixed;
}

std::vector<TMountedVolume> SystemMounts() {
  std::ifstream in("/proc/self/mounts");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountTable(text.str());
}

bool DiskInDrive(char32_t letter) {
  const auto v = VolumeOfLetter(letter, SystemMounts());
  if (!v)
    return false;
  struct statvfs st {};
  // A file system that reports zero blocks counts as no disk.
  return ::statvfs(v->mountPoint.c_str(), &st) == 0 && st.f_blocks > 0;
}

std::string DiskName(char32_t letter) {
  const auto v = VolumeOfLetter(letter, SystemMounts());
  if (!v || !startsWith(v->device, "/dev/"))
    return {};
  std::error_code ec;
  // Both the device and each label link are resolved to their final path, so they match even when
  // the mount table names the device through a link of its own.
  const fs::path device = fs::canonical(v->device, ec);
  if (ec)
    return {};
  // If the label folder cannot be opened, ec is set, the loop does not run and the name is empty.
  for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (fs::canonical(it->path(), ec2) != device || ec2)
      continue;
    // udev writes a blank and other characters of a label as \xHH.
    const std::string raw = it->path().filename().string();
    std::string label;
    for (size_t i = 0; i < raw.size(); ++i) {
      // "MY\x20DISK" becomes "MY DISK". Both digits are checked first, so stoi always finds a
      // number and does not throw.
      if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' &&
          std::isxdigit(static_cast<unsigned char>(raw[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(raw[i + 3]))) {
        label += static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        label += raw[i];
      }
    }
    return label;
  }
  return {};
}

std::string VolumeName(char drive) {
  // Going through unsigned char keeps a byte above 127 from being sign-extended where char is
  // signed: 0xE9 arrives as 233, which is no letter.
  return DiskName(static_cast<unsigned char>(drive));
}

std::string GetDriveTypeStr(char32_t letter) {
  // Only a character that is no letter throws; a letter without a volume, such as A, gets the
  // unknown text below.
  if (!upperLetter(letter)) {
    std::string shown;
    // An ASCII character is shown as itself, any other by its number, so U+00E4 reads "#228".
    if (letter < 0x80)
      shown = std::string(1, static_cast<char>(letter));
    else
      shown = "#" + std::to_string(static_cast<std::uint32_t>(letter));
    throw std::invalid_argument(shown + " is not a valid drive");
  }
  const auto v = VolumeOfLetter(letter, SystemMounts());
  if (!v)
    return "Unknown drive type";
  switch (KindOf(*v, sysRemovable)) {
    case TDriveKind::Removable:
      return "Removable Drive";
    case TDriveKind::Fixed:
      return "Hard Disk";
    case TDriveKind::Remote:
      return "Remote Drive";
    case TDriveKind::CdRom:
      return "CD-ROM";
    case TDriveKind::RamDisk:
      return "RAM-Disk";
    default:
      return "Unknown drive type";
  }
}

}  // namespace hx
