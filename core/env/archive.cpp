/*
 * Unpacks archives into one folder, reading them through libarchive and leaving ARJ files to the
 * arj program. ExtractArchive checks the archive and the folder, then a single Extractor walks the
 * entries: it cuts each name into components, makes the folders, writes the data, and sends a file
 * that looks like an archive back into run one level deeper. That one object carries the byte
 * count, the list of created files and the stop flag through the levels, so the byte bound spans
 * nested archives and a stop reaches the outer loops too. ExtractNamedEntry works apart from it
 * and takes one entry into a temporary file.
 */
#include "core/env/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/env/files.h"
#include "core/env/process.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Lets ArchivePtr free the reader on every way out, early returns included.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Changes ASCII letters only ('A' 65 becomes 'a' 97), whatever the locale, so the bytes of UTF-8
// names stay as they are.
std::string lowerArchiveName(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

// Goes by the first two bytes, not by the name. A file that is too short or cannot be opened
// counts as no ARJ, and run then tries libarchive, which reports the failure.
bool isArj(const std::string& path) {
  unsigned char magic[2] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = ::read(fd, magic, 2) == 2 && magic[0] == 0x60 && magic[1] == 0xEA;
  ::close(fd);
  return ok;
}

// Judges by the name's ending alone; the content is first looked at when run opens the file. The
// name must be longer than the ending, so "a.tar.gz" matches and a file called just ".zip" does
// not.
bool looksLikeArchive(const std::string& name) {
  static const char* kExts[] = {".zip", ".7z", ".rar", ".tar", ".gz", ".tgz", ".bz2", ".xz", ".arj"};
  std::string n = lowerArchiveName(name);
  for (const char* e : kExts)
    if (n.size() > std::strlen(e) && n.compare(n.size() - std::strlen(e), std::strlen(e), e) == 0)
      return true;
  return false;
}

// With raw set, libarchive presents any content as one entry, after undoing its compression. That
// accepts plain files too, so the caller has to check that a compression was really found.
ArchivePtr openArchive(const std::string& path, bool raw) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  if (raw) {
    archive_read_support_format_raw(a.get());
  } else {
    // Not "all": mtree would take plain text files for archives.
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    archive_read_support_format_cpio(a.get());
    archive_read_support_format_iso9660(a.get());
    archive_read_support_format_cab(a.get());
    archive_read_support_format_lha(a.get());
  }
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return nullptr;
  return a;
}

// The entry's path as plain components, "\" read as a separator; empty when it may not be written.
std::vector<std::string> safeComponents(const std::string& entryName, bool keepPaths, std::string& why) {
  std::string name = NativePath(entryName);
  if (!name.empty() && name[0] == '/') {
    why = "absolute path";
    if (keepPaths)
      return {};
  }
  // A drive prefix. When flat, "C:/dir/a.txt" loses "C:" and ends as a.txt; with paths kept, the
  // entry is refused.
  if (name.size() > 1 && name[1] == ':') {
    why = "absolute path";
    if (keepPaths)
      return {};
    name = name.substr(2);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts and "." fall away, so "a//./b.txt" gives a and b.txt. With "<=" an empty name
  // still takes one turn, which adds nothing.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    // Flat unpacking can drop "..", since only the last component is used: "../x.txt" becomes
    // x.txt. There why may be set although a name is returned, so callers look at it only after a
    // failure.
    if (part == "..") {
      why = "parent folder in path";
      if (keepPaths)
        return {};
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) {
    why = "empty name";
    return {};
  }
  if (!keepPaths)
    return {parts.back()};
  return parts;
}

// Creates the folders below root for the components, refusing to pass through a link.
bool makeParents(const fs::path& root, const std::vector<std::string>& parts, fs::path& out) {
  fs::path p = root;
  std::error_code ec;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    p /= parts[i];
    // symlink_status looks at the link itself, where status would report the folder it points to.
    auto st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st))
      return false;
    if (!fs::exists(st) && !fs::create_directory(p, ec))
      return false;
    // Catches a plain file that already stands where a folder is needed.
    if (!fs::is_directory(fs::symlink_status(p, ec)))
      return false;
  }
  out = p / parts.back();
  return true;
}

// Opens the target for writing without following a link there (an existing link is replaced).
int openTarget(const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec)))
    fs::remove(target, ec);
  // O_NOFOLLOW makes the open fail if a link is still there, for instance because it could not be
  // removed. A plain file is emptied and written anew.
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::string relativeName(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts)
    s += (s.empty() ? "" : "/") + p;
  return s;
}

// Holds the state of one extraction across its nested archives. Options and result are references,
// so both must outlive the object.
class Extractor {
 public:
  Extractor(const fs::path& root, const ExtractOptions& o, ExtractResult& r)
      : root_(root), opt_(o), res_(r) {}

  // Unpacks one archive; written calls it again for nested ones. The label is the name shown in
  // messages, and depth is 0 for the outermost archive.
  void run(const std::string& archivePath, const std::string& label, int depth) {
    if (isArj(archivePath)) {
      runArj(archivePath, label, depth);
      return;
    }
    ArchivePtr a = openArchive(archivePath, false);
    std::string rawName;
    if (!a) {
      // A single compressed file (x.gpx.gz) has no archive format of its own; a file that is neither archive
      // nor compressed is no archive at all.
      a = openArchive(archivePath, true);
      archive_entry* probe;
      // Without a compression filter the raw reader has only found an ordinary file, which is
      // refused.
      if (a && (archive_read_next_header(a.get(), &probe) != ARCHIVE_OK ||
                archive_filter_code(a.get(), 0) == ARCHIVE_FILTER_NONE))
        a.reset();
      // Opened again because the probe has already read past the only header.
      if (a)
        a = openArchive(archivePath, true);
      // The raw entry has no useful name, so the label supplies it: "track.gpx.gz" gives
      // "track.gpx". The path would not do, since a nested archive is read from a copy with
      // ".hxnest" added.
      rawName = fs::path(label).stem().string();
    }
    if (!a) {
      fail(label + ": cannot open archive");
      return;
    }
    archive_entry* e;
    int r = ARCHIVE_EOF;
    // A warning still delivers a usable entry. The flag is tested first, so a bound crossed inside
    // a nested archive ends this loop as well.
    while (!overBound_ && ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
      // The UTF-8 form can be missing when the name does not convert; the name as stored is used
      // then.
      const char* pn = archive_entry_pathname_utf8(e);
      if (!pn)
        pn = archive_entry_pathname(e);
      std::string name = rawName.empty() ? (pn ? pn : "") : rawName;
      auto type = archive_entry_filetype(e);
      // Folders are neither counted nor reported. They arise from the paths of their files, so an
      // empty one is not created.
      if (type == AE_IFDIR)
        continue;
      // Links and devices count too, as this comes before the type test. With a bound of 2 the
      // third entry stops everything.
      if (opt_.maxEntries && ++entries_ > opt_.maxEntries) {
        stopOverEntries();
        return;
      }
      // A hard link can carry the type of a plain file, hence the separate test.
      if (type != AE_IFREG || archive_entry_hardlink(e)) {
        skip(name, type == AE_IFLNK ? "link" : "not a plain file");
        continue;
      }
      std::string why;
      auto parts = safeComponents(name, opt_.keepPaths, why);
      fs::path target;
      // The order matters: makeParents takes the last component and must not see an empty list. If
      // why is empty, the name was fine and a link or file stood in the way of a folder.
      if (parts.empty() || !makeParents(root_, parts, target)) {
        skip(name, why.empty() ? "unsafe path" : why);
        continue;
      }
      if (!writeEntry(a.get(), target, name))
        return;
      std::string rel = relativeName(opt_.keepPaths ? parts : std::vector<std::string>{parts.back()});
      // Set after the file is closed, since writing would change the time again, and before
      // written, which may move the file away.
      if (archive_entry_mtime_is_set(e)) {
        timespec times[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
        utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
      written(rel, target, depth);
    }
    if (!overBound_ && r != ARCHIVE_EOF)
      fail(label + ": " + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "read error"));
  }

 private:
  bool writeEntry(archive* a, const fs::path& target, const std::string& name) {
    int fd = openTarget(target);
    if (fd < 0) {
      fail(name + ": cannot write");
      return false;
    }
    // Listed before the first byte is written, so that a stop in the middle removes this file too.
    created_.push_back(target);
    const void* buf;
    size_t size;
    la_int64_t offset;
    int r;
    bool ok = true;
    while ((r = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK) {
      // Counted before the block is written: with a bound of 100 and 90 bytes so far, a block of
      // 20 stops the extraction and never reaches the disk.
      bytes_ += size;
      if (opt_.maxBytes && bytes_ > opt_.maxBytes) {
        ::close(fd);
        stopOverBound(name);
        return false;
      }
      // Blocks carry their own offset, and a sparse file skips ranges, so each one is placed by
      // seeking. A short write counts as a failure.
      if (::lseek(fd, offset, SEEK_SET) < 0 || ::write(fd, buf, size) != static_cast<ssize_t>(size)) {
        fail(name + ": cannot write");
        ok = false;
        break;
      }
    }
    if (ok && r != ARCHIVE_EOF) {
      fail(name + ": " + (archive_error_string(a) ? archive_error_string(a) : "read error"));
      ok = false;
    }
    ::close(fd);
    return ok;
  }

  void written(const std::string& rel, const fs::path& target, int depth) {
    // With maxNesting 1, an archive inside the outermost one (depth 0) is unpacked, and one inside
    // that (depth 1) stays and is reported. With 0, inner archives are ordinary files and nothing
    // is reported.
    if (looksLikeArchive(rel) && opt_.maxNesting > 0) {
      if (depth < opt_.maxNesting) {
        // Moved aside first, because the archive may hold a file of its own name, which would
        // otherwise overwrite it while it is being read. If the move fails, it is listed as a
        // plain file.
        std::string copy = target.string() + ".hxnest";
        std::error_code ec;
        fs::rename(target, copy, ec);
        if (!ec) {
          run(copy, rel, depth + 1);
          fs::remove(copy, ec);
          return;
        }
      } else {
        res_.skipped.push_back(rel + ": nested archive deeper than " + std::to_string(opt_.maxNesting));
        if (res_.code == 0)
          res_.code = 1;
      }
    }
    res_.files.push_back(rel);
  }

  void runArj(const std::string& archivePath, const std::string& label, int depth) {
    // arj writes into a private folder first; only plain files come out of it.
    std::string tmpl = (root_ / ".hxarj-XXXXXX").string();
    // mkdtemp writes the final name into tmpl, so the path is taken from it only afterwards. The
    // folder lies inside root_, and the files can later be moved out by renaming.
    if (!mkdtemp(tmpl.data())) {
      fail(label + ": cannot create a work folder");
      return;
    }
    fs::path work = tmpl;
    // arj writes on its own, so what it has written is watched while it runs and it is stopped at the bound.
    bool stopped = false;
    const uint32_t rc = ExecAndWatch({"arj", "e", "-y", "-i", archivePath, work.string() + "/"}, true, [&] {
      // The files in the work folder are not yet part of bytes_, so the sum counts nothing twice.
      stopped = opt_.maxBytes && bytes_ + bytesIn(work) > opt_.maxBytes;
      return !stopped;
    });
    if (stopped) {
      DeleteTree(work.string());
      stopOverBound(label);
      return;
    }
    // Runs even when arj reports an error, so what it did unpack is kept and the error is added
    // afterwards.
    walkArj(work, work, depth);
    DeleteTree(work.string());
    if (rc == kExecFailed)
      fail(label + ": the arj program is missing");
    else if (rc != 0)
      fail(label + ": arj exit code " + std::to_string(rc));
  }

  // The bytes of the plain files below the folder.
  static uint64_t bytesIn(const fs::path& dir) {
    uint64_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      // An error code of its own: a file that vanishes or cannot be read while arj is working
      // counts as 0 and does not end the walk.
      std::error_code sizeError;
      if (it->is_regular_file(sizeError)) {
        const std::uintmax_t size = it->file_size(sizeError);
        n += sizeError ? 0 : size;
      }
    }
    return n;
  }

  // Moves the plain files of all subfolders straight into root_ under their bare names; a later
  // file replaces an earlier one of the same name. An error in the loop's body does not end the
  // walk, since increment sets ec anew.
  void walkArj(const fs::path& dir, const fs::path& work, int depth) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && !overBound_ && it != end; it.increment(ec)) {
      auto st = fs::symlink_status(it->path(), ec);
      std::string name = it->path().filename().string();
      if (fs::is_directory(st)) {
        walkArj(it->path(), work, depth);
      } else if (!fs::is_regular_file(st)) {
        skip(name, "not a plain file");
      } else {
        fs::path target = root_ / name;
        if (fs::is_symlink(fs::symlink_status(target, ec)))
          fs::remove(target, ec);
        // arj unpacks on its own; its files count when they come out of the work folder.
        const std::uintmax_t size = fs::file_size(it->path(), ec);
        bytes_ += ec ? 0 : size;
        // Tested again here, because arj may have written more between the last look at the folder
        // and its end.
        if (opt_.maxBytes && bytes_ > opt_.maxBytes) {
          stopOverBound(name);
          return;
        }
        fs::rename(it->path(), target, ec);
        if (ec) {
          fail(name + ": cannot write");
        } else {
          created_.push_back(target);
          written(name, target, depth);
        }
      }
    }
  }

  // An archive that unpacks to more than the bound keeps nothing of what it unpacked: a bomb must not fill
  // the disk, nor leave a part behind that a later import takes for a whole file.
  void stopOverBound(const std::string& name) {
    overBound_ = true;
    std::error_code ec;
    for (const fs::path& p : created_)
      fs::remove(p, ec);
    // The result must not name files that are gone. The reasons already in skipped stay.
    created_.clear();
    res_.files.clear();
    constexpr uint64_t kMiB = 1024 * 1024;
    // Whole multiples are shown in MB: 5242880 gives "5 MB", 1500 gives "1500 bytes".
    const std::string bound = opt_.maxBytes % kMiB == 0 ? std::to_string(opt_.maxBytes / kMiB) + " MB"
                                                        : std::to_string(opt_.maxBytes) + " bytes";
    fail(name + ": size limit reached, the archive unpacks to more than " + bound +
         "; nothing of it is kept");
  }

  void stopOverEntries() {
    // Shares the flag with the byte bound, so the loops of the outer archives end as well.
    overBound_ = true;
    std::error_code ec;
    for (const fs::path& p : created_)
      fs::remove(p, ec);
    created_.clear();
    res_.files.clear();
    fail("entry limit reached, the archive holds more than " + std::to_string(opt_.maxEntries) +
         " files; nothing of it is kept");
  }

  // Raises the code from 0 to 1 only, so an earlier 2 is never lowered.
  void skip(const std::string& name, const std::string& why) {
    res_.skipped.push_back(name + ": " + why);
    if (res_.code == 0)
      res_.code = 1;
  }

  // Sets 2 whatever came before; later skips leave it.
  void fail(const std::string& what) {
    res_.skipped.push_back(what);
    res_.code = 2;
  }

  fs::path root_;
  const ExtractOptions& opt_;
  ExtractResult& res_;
  uint64_t bytes_ = 0;
  uint64_t entries_ = 0;
  bool overBound_ = false;
  std::vector<fs::path> created_;  // every file this extraction wrote, in order
};

}  // namespace

ExtractResult ExtractArchive(const std::string& archivePath, const std::string& folder,
                             const ExtractOptions& options) {
  ExtractResult result;
  std::string path = NativePath(archivePath);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    result.code = 2;
    result.skipped.push_back(archivePath + ": no such archive");
    return result;
  }
  fs::path root = NativePath(folder);
  fs::create_directories(root, ec);
  // Asks for the folder itself, since create_directories also returns false when it already
  // exists.
  if (!fs::is_directory(root, ec)) {
    result.code = 2;
    result.skipped.push_back(folder + ": cannot create the folder");
    return result;
  }
  Extractor(root, options, result).run(path, fs::path(path).filename().string(), 0);
  return result;
}

std::string ExtractNamedEntry(const std::string& archivePath, const std::string& entryName, uint64_t maxBytes,
                              const std::string& folder) {
  ArchivePtr a = openArchive(NativePath(archivePath), false);
  if (!a || entryName.empty())
    return {};
  archive_entry* e;
  int r;
  // The first match decides: if it cannot be written whole, no later entry of the same name is
  // tried.
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    const char* pn = archive_entry_pathname(e);
    // Only the name itself: a folder, "..", an absolute path or a link never matches.
    if (!pn || entryName != pn || archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e))
      continue;
    std::string target = (fs::path(NativePath(folder)) / (entryName + ".XXXXXX")).string();
    // mkostemp creates the file and puts its final name into target, which is then used for the
    // result and for removal.
    int fd = ::mkostemp(target.data(), O_CLOEXEC);
    if (fd < 0)
      return {};
    const void* buf;
    size_t size;
    la_int64_t offset;
    uint64_t total = 0;
    bool ok = true;
    while ((r = archive_read_data_block(a.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
      total += size;
      // The end of each block is bounded as well as the sum, so a sparse entry with little data at
      // a far offset is refused. The sign is tested before the cast, which would turn a negative
      // offset into a huge number.
      if (offset < 0 || static_cast<uint64_t>(offset) + size > maxBytes || total > maxBytes ||
          ::lseek(fd, offset, SEEK_SET) < 0 || ::write(fd, buf, size) != static_cast<ssize_t>(size)) {
        ok = false;
        break;
      }
    }
    // close stands first so that it runs even after a failure; behind ok, the && would skip it and
    // leak the descriptor.
    ok = ::close(fd) == 0 && ok && r == ARCHIVE_EOF;
    if (ok)
      return target;
    std::error_code ec;
    fs::remove(target, ec);
    return {};
  }
  return {};
}

// Leaves nested archives packed. A result of 1 means that entries were skipped while the others
// were written.
int UnZip(const std::string& archive, const std::string& folder, uint64_t maxBytes) {
  ExtractOptions o;
  o.maxBytes = maxBytes;
  return ExtractArchive(archive, folder, o).code;
}

// Sets no bound on bytes or entries.
int UnZipX(const std::string& archive, const std::string& folder) {
  ExtractOptions o;
  o.keepPaths = true;
  return ExtractArchive(archive, folder, o).code;
}

}  // namespace hx
