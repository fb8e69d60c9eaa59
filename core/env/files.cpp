/*
 * Carries out the program's file work: matching masks, reading and writing whole files, copying,
 * mirroring and deleting trees, and listing databases and profiles. Paths come in as strings,
 * mostly pass through P to get "/" separators, and are then handled as filesystem paths by the
 * small helpers at the top. Folder walks go through listDir, which gives a sorted snapshot, and
 * single copies end in copyOne. No state is kept between calls. Filesystem errors land in an
 * error_code and become false, 0, an empty result or a skipped file; the whole-file reader and
 * writer raise EFileError instead.
 */
#include "core/env/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base/appstate.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Walks deeper than this are taken for a link loop.
constexpr int kMaxTreeDepth = 64;

// Changes ASCII letters only ('A' is 65, plus 32 gives 97, 'a'), whatever the locale; the bytes of
// a UTF-8 letter pass through unchanged.
char lowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool lessNoCase(const std::string& a, const std::string& b) {
  return LowerCase(a) < LowerCase(b);
}

fs::path P(const std::string& s) {
  return fs::path(NativePath(s));
}

// Entries of a folder, sorted by name; empty when it cannot be read.
std::vector<fs::directory_entry> listDir(const fs::path& dir) {
  // The whole folder is read before anything is returned, so callers can delete or create entries
  // in it while they loop over the result.
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  // The error_code overloads keep an unreadable folder from throwing; an error midway ends the
  // loop with the entries read so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(*it);
  // The system lists entries in no set order; sorting makes "the first match" in GetFileSize the
  // same on each run.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return out;
}

// Looks at the entry itself, so a link whose target is gone still counts. isDir and isFile follow
// links instead, which is why the tree walks ask both questions about a folder.
bool isLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

bool copyOne(const fs::path& src, const fs::path& dst, bool keepTime) {
  std::error_code ec;
  // Never write through a link at the target: it could point anywhere.
  if (isLink(dst))
    fs::remove(dst, ec);
  if (!fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec))
    return false;
  // Keeping the time is a best effort: the content has been copied by now, so a failure here still
  // returns true.
  if (keepTime) {
    auto t = fs::last_write_time(src, ec);
    if (!ec)
      fs::last_write_time(dst, t, ec);
  }
  return true;
}

// Resolves links in the part of the path that exists and tidies the rest, so a target not yet
// created can be compared too. When that fails, "." and ".." are only removed textually.
fs::path canonicalOf(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

// True when inner is outer or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
  // Compared part by part and not as text: "/a/bc" is not within "/a/b", though the string begins
  // with it. Equal paths count as within.
  fs::path i = canonicalOf(inner), o = canonicalOf(outer);
  auto oi = o.begin(), ii = i.begin();
  for (; oi != o.end(); ++oi, ++ii) {
    if (oi->empty())
      continue;  // trailing separator
    if (ii == i.end() || *ii != *oi)
      return false;
  }
  return true;
}

// Goes on after a failure and reports it at the end: each copy stands before "&& ok", so an
// earlier false does not skip it. The starting folder has depth 0, so folders down to depth 64 are
// copied. A link to a file is copied as that file's content.
bool copyTree(const fs::path& from, const fs::path& to, int depth) {
  if (depth > kMaxTreeDepth)
    return false;
  std::error_code ec;
  fs::create_directories(to, ec);
  bool ok = isDir(to);
  for (const auto& e : listDir(from)) {
    fs::path target = to / e.path().filename();
    // A linked folder is not entered: links to "." or a parent would copy without end.
    if (isDir(e.path()) && !isLink(e.path()))
      ok = copyTree(e.path(), target, depth + 1) && ok;
    else if (isFile(e.path()))
      ok = copyOne(e.path(), target, false) && ok;
  }
  return ok;
}

void mirrorTree(const fs::path& from, const fs::path& to, int depth, std::vector<std::string>& failed) {
  if (depth > kMaxTreeDepth)
    return;
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const auto& e : listDir(from)) {
    fs::path target = to / e.path().filename();
    if (isDir(e.path())) {
      if (!isLink(e.path()))  // as copyTree: a linked folder is not entered
        mirrorTree(e.path(), target, depth + 1, failed);
      continue;
    }
    if (!isFile(e.path()))
      continue;
    // Tests the entry itself, so a dangling link counts as present. Its time cannot be read, and
    // it is then left as it is.
    if (fs::exists(fs::symlink_status(target, ec))) {
      auto ts = fs::last_write_time(target, ec);
      if (ec)
        continue;
      auto ss = fs::last_write_time(e.path(), ec);
      if (ec || !(ts < ss))
        continue;  // the target is as new or newer: keep it
      // A target that is itself an .old file is overwritten without a backup, or names would grow
      // to .old.old.
      if (LowerCase(target.extension().string()) != ".old") {
        fs::path old = target;
        old += ".old";
        // The rename replaces an earlier backup, so one former version is kept: "a.txt" becomes
        // "a.txt.old" and the new copy takes the free name.
        fs::rename(target, old, ec);  // a failure leaves the old file to be overwritten
      }
    }
    if (!copyOne(e.path(), target, true))
      failed.push_back(target.string());
  }
}

// sets: "[...]" is a set of characters; without, a bracket is itself.
bool maskMatch(const char* n, const char* m, bool sets) {
  // Name and mask advance together, one byte each; the star, which can cover many, recurses
  // instead.
  for (; *m; ++m, ++n) {
    if (*m == '*') {
      while (*m == '*')
        ++m;
      // A star at the end takes whatever is left, even nothing: "a*" matches "a".
      if (!*m)
        return true;
      // Tries the rest of the mask at each remaining position. With "*.db3" and "a.b.db3", the
      // rest ".db3" fails at "a.b.db3" and ".b.db3" and further on fits ".db3".
      for (; *n; ++n)
        if (maskMatch(n, m, sets))
          return true;
      return false;
    }
    if (!*n)
      return false;
    if (*m == '?')
      continue;
    if (sets && *m == '[') {
      const char* p = m + 1;
      bool negate = *p == '!';
      if (negate)
        ++p;
      bool hit = false;
      const char* close = p;
      while (*close && *close != ']')
        ++close;
      if (!*close) {  // no closing bracket: a plain character
        if (lowerChar(*n) != '[')
          return false;
        continue;
      }
      for (const char* q = p; q < close; ++q) {
        // A range needs a character on both sides of the "-" before the bracket closes. In "[a-c]"
        // it is a range; in "[a-]" the "-" is an ordinary member.
        if (q + 2 < close && q[1] == '-') {
          if (lowerChar(*n) >= lowerChar(q[0]) && lowerChar(*n) <= lowerChar(q[2]))
            hit = true;
          // With the loop's own step this passes the three characters of the range.
          q += 2;
        } else if (lowerChar(*n) == lowerChar(*q)) {
          hit = true;
        }
      }
      // Fails when a plain set has no hit or a negated one has: "[!x]" refuses "x" and takes "y".
      if (hit == negate)
        return false;
      // The loop's step then moves past the closing bracket.
      m = close;
      continue;
    }
    if (lowerChar(*n) != lowerChar(*m))
      return false;
  }
  // The mask is used up, so the name must be as well: "a" does not match "ab".
  return *n == 0;
}

// The folder part and the mask part of "dir/mask".
std::pair<fs::path, std::string> splitMask(const std::string& mask) {
  fs::path p = P(mask);
  fs::path dir = p.parent_path();
  if (dir.empty())
    dir = ".";
  return {dir, p.filename().string()};
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string s = path;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  return maskMatch(name.c_str(), mask.c_str(), true);
}

bool MatchesFileWildcards(const std::string& name, const std::string& mask) {
  return maskMatch(name.c_str(), mask.c_str(), false);
}

std::string FileToString(const std::string& filename) {
  std::ifstream in(P(filename), std::ios::binary);
  // Opening a folder as a stream can succeed on Linux and fail only when read, which would pass
  // for an empty file; hence the separate test.
  if (!in || isDir(P(filename)))
    throw EFileError("Cannot open file \"" + filename + "\"");
  std::ostringstream ss;
  // For an empty file this inserts nothing and sets the fail state of ss, but str() still returns
  // the empty string.
  ss << in.rdbuf();
  return ss.str();
}

void StringToFile(const std::string& value, const std::string& filename) {
  if (!ReplaceFileContent(P(filename), value))
    throw EFileError("Cannot write file \"" + filename + "\"");
}

int64_t GetFileSize(const std::string& mask) {
  auto [dir, m] = splitMask(mask);
  for (const auto& e : listDir(dir)) {
    if (isFile(e.path()) && MatchesFileWildcards(e.path().filename().string(), m)) {
      std::error_code ec;
      auto size = fs::file_size(e.path(), ec);
      return ec ? 0 : static_cast<int64_t>(size);
    }
  }
  return 0;
}

bool FileCopy(const std::string& oldName, const std::string& newName) {
  return isFile(P(oldName)) && copyOne(P(oldName), P(newName), false);
}

bool shFileCopy(const std::string& sourceFile, const std::string& targetFile) {
  fs::path src = P(sourceFile), dst = P(targetFile);
  if (sourceFile.empty() || targetFile.empty())
    return false;
  std::string last = src.filename().string();
  // Only the last part is searched for wildcards, and "[" is not one of them, so "a[1].txt" takes
  // the single-file way below.
  if (last.find_first_of("*?") != std::string::npos) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    bool ok = isDir(dst);
    for (const auto& e : listDir(src.parent_path().empty() ? fs::path(".") : src.parent_path()))
      if (isFile(e.path()) && MatchesFileWildcards(e.path().filename().string(), last))
        ok = copyOne(e.path(), dst / e.path().filename(), false) && ok;
    return ok;
  }
  if (isDir(src)) {
    // "a/b/" has an empty last part; dropping it makes "b" the name of the folder created inside
    // the target.
    if (src.filename().empty())
      src = src.parent_path();
    fs::path target = isDir(dst) ? dst / src.filename() : dst;
    // Tested on the final target, after the folder's name was added: copying "a" onto the existing
    // folder "a" would go to "a/a", inside itself.
    if (within(target, src))
      return false;
    return copyTree(src, target, 0);
  }
  if (!isFile(src))
    return false;
  if (isDir(dst))
    dst /= src.filename();
  return copyOne(src, dst, false);
}

void DeleteFiles(const std::string& mask) {
  auto [dir, m] = splitMask(mask);
  for (const auto& e : listDir(dir)) {
    std::error_code ec;
    // The status of the entry itself: a link to a folder is no folder here, so it is removed when
    // its name matches.
    auto st = fs::symlink_status(e.path(), ec);
    if (fs::is_directory(st) || !MatchesFileWildcards(e.path().filename().string(), m))
      continue;
    fs::remove(e.path(), ec);
  }
}

bool IsFileInUse(const std::string& name) {
  fs::path p = P(name);
  std::error_code ec;
  if (!fs::exists(p, ec))
    return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Any failure to open counts as in use, so a file without write permission gives true as well.
  int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return true;
  // LOCK_NB returns at once instead of waiting for the holder. These locks are advisory: only a
  // program that takes one with flock is noticed, not one that merely has the file open. Closing
  // the descriptor gives the lock up again.
  bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

std::string ExistingExtensionCase(const std::string& path) {
  const fs::path p(path);
  std::error_code ec;
  if (!p.has_extension() || fs::is_regular_file(p, ec))
    return path;
  const fs::path stem = p.stem();
  const std::string ext = LowerCase(p.extension().string());
  std::string found;
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  // The path is used as given, without NativePath. For "sets/Mine.hcl" the stem "Mine" must match
  // exactly, while ".HCL" and ".hcl" count as equal.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& q = it->path();
    // A separate error code, so that one entry whose type cannot be read does not end the walk.
    std::error_code fileEc;
    if (q.stem() == stem && LowerCase(q.extension().string()) == ext && it->is_regular_file(fileEc) &&
        (found.empty() || q.string() < found))
      found = q.string();
  }
  return found.empty() ? path : found;
}

// The control character test casts to unsigned because char may be signed: the bytes of UTF-8
// letters would otherwise be negative and count as below 32.
bool IsValidFileName(const std::string& name) {
  if (name.empty() || name.find_first_of("\"*/:<>?\\|") != std::string::npos)
    return false;
  // Control characters are no part of a file name either (as on Windows): a line break would also end the
  // name's line in the settings files that keep it.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
    return false;
  if (name.size() < 4) {
    std::string head = LowerCase(name.substr(0, 3));
    for (const char* dev : {"con", "com", "lpt", "nul", "prn", "aux"})
      if (head == dev)
        return false;
  }
  return true;
}

std::string GetAttachDir(const std::string& code) {
  fs::path dir = fs::path(DataDir()) / "attach";
  if (code.empty())
    return dir.string();
  // "GC1AB" gives attach/B/GC1AB, which spreads the folders over one level of subfolders.
  return (dir / std::string(1, code.back()) / code).string();
}

void CopyFiles(const std::string& fromDir, const std::string& toDir) {
  if (fromDir.empty() || toDir.empty())
    return;
  fs::path from = P(fromDir), to = P(toDir);
  if (within(to, from))
    return;
  copyTree(from, to, 0);
}

std::vector<std::string> MirrorFiles(const std::string& source, const std::string& target) {
  std::vector<std::string> failed;
  if (source.empty() || target.empty())
    return failed;
  fs::path from = P(source), to = P(target);
  // The source must exist before mirrorTree runs, since that would create the target folder first.
  // An empty result therefore also stands for "nothing was done".
  if (within(to, from) || !isDir(from))
    return failed;
  mirrorTree(from, to, 0, failed);
  return failed;
}

void UpdateFiles(const std::string& sourceDir, const std::string& mask, const std::string& targetDir) {
  fs::path from = P(sourceDir), to = P(targetDir);
  std::error_code ec;
  fs::create_directories(to, ec);
  std::vector<std::string> names;
  for (const auto& e : listDir(from)) {
    if (!isFile(e.path()) || !MatchesFileWildcards(e.path().filename().string(), mask))
      continue;
    std::string name = e.path().filename().string();
    // Noted before the sizes are read, so a source file whose size cannot be had still protects
    // its counterpart from the deletion below. Lower case also spares a target that differs only
    // in letter case.
    names.push_back(LowerCase(name));
    fs::path target = to / name;
    auto srcSize = fs::file_size(e.path(), ec);
    if (ec)
      continue;
    uintmax_t dstSize = isFile(target) ? fs::file_size(target, ec) : 0;
    if (ec)
      dstSize = 0;
    // Size is the only test: a change that leaves the length the same is not copied.
    if (srcSize != dstSize)
      copyOne(e.path(), target, false);
  }
  for (const auto& e : listDir(to)) {
    std::string name = e.path().filename().string();
    auto st = fs::symlink_status(e.path(), ec);
    if (fs::is_directory(st) || !MatchesFileWildcards(name, mask))
      continue;
    if (std::find(names.begin(), names.end(), LowerCase(name)) == names.end())
      fs::remove(e.path(), ec);
  }
}

void DeleteTree(const std::string& dir) {
  // remove_all removes a link as a link; it never descends through one.
  std::error_code ec;
  fs::remove_all(P(dir), ec);
}

void RecreateDir(const std::string& dir) {
  fs::path p = P(dir);
  std::error_code ec;
  // A link is removed and a real folder made in its place; emptying through it would delete files
  // elsewhere.
  if (isLink(p)) {
    fs::remove(p, ec);
  } else {
    for (const auto& e : listDir(p))
      fs::remove_all(e.path(), ec);
  }
  fs::create_directories(p, ec);
}

void GetDBList(std::vector<std::string>& list) {
  list.clear();
  std::vector<std::string> plain, dotted;
  for (const auto& e : listDir(DataDir())) {
    std::string name = e.path().filename().string();
    if (!isFile(e.path()) || !MatchesMask(name, "*.db3"))
      continue;
    // Cuts ".db3", which the mask has just ensured: "Home.db3" gives "Home" for the first group,
    // "Home.1.db3" gives "Home.1" for the second.
    name.resize(name.size() - 4);
    (name.find('.') == std::string::npos ? plain : dotted).push_back(name);
  }
  std::sort(plain.begin(), plain.end(), lessNoCase);
  std::sort(dotted.begin(), dotted.end(), lessNoCase);
  list = plain;
  list.insert(list.end(), dotted.begin(), dotted.end());
}

void GetOrderedIni(const std::string& folder, std::vector<std::string>& list) {
  list.clear();
  fs::path dir = fs::path(DataDir()) / NativePath(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<std::string> present;  // names of the .ini files, sorted
  for (const auto& e : listDir(dir)) {
    std::string name = e.path().filename().string();
    if (isFile(e.path()) && MatchesMask(name, "*.ini"))
      present.push_back(name.substr(0, name.size() - 4));
  }
  auto find = [](const std::vector<std::string>& v, const std::string& n) {
    return std::find_if(v.begin(), v.end(),
                        [&](const std::string& x) { return LowerCase(x) == LowerCase(n); });
  };
  auto has = [&](const std::vector<std::string>& v, const std::string& n) { return find(v, n) != v.end(); };
  std::ifstream order(dir / "order.txt", std::ios::binary);
  std::string line;
  while (order && std::getline(order, line)) {
    // SetOrderedIni ends lines with "\r\n" and the stream is binary, so the "\r" is still there
    // and would keep the name from matching.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // The file's own spelling: the name is opened as <name>.ini, and letter case counts here.
    auto file = line.empty() ? present.end() : find(present, line);
    // Skips names without a file and repeated ones. With files A, B and C and an order.txt of "c",
    // "x", "C", the list gets C here, then A and B from the loop below.
    if (file != present.end() && !has(list, *file))
      list.push_back(*file);
  }
  for (const auto& n : present)
    if (!has(list, n))
      list.push_back(n);
}

bool SetOrderedIni(const std::string& folder, const std::vector<std::string>& list) {
  const fs::path dir = fs::path(DataDir()) / NativePath(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string text;
  // An empty list writes an empty file, after which GetOrderedIni returns the plain sorted order.
  for (const std::string& name : list)
    text += name + "\r\n";
  return ReplaceFileContent(dir / "order.txt", text);
}

}  // namespace hx
