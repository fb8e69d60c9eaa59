#include "scripting/host/scriptlookup.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Names in a folder, sorted, so that every search has one answer whatever the file system's order.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of dir whose name equals name without regard to case and which is a folder (or a file for the
// last component); empty when none.
std::string matchNoCase(const fs::path& dir, const std::string& name, bool wantDir) {
  const std::string lower = AnsiLowerCase(name);
  for (const std::string& entry : namesIn(dir)) {
    if (AnsiLowerCase(entry) != lower)
      continue;
    fs::path p = dir / entry;
    if (wantDir ? isDir(p) : isFile(p))
      return entry;
  }
  return {};
}

// The existing folder (wantDir) or regular file that p names: as written, else with each component matched
// without regard to case; empty when there is none.
fs::path resolveNoCase(const fs::path& p, bool wantDir) {
  if (p.empty() || (wantDir ? isDir(p) : isFile(p)))
    return p;
  fs::path cur = p.root_path();
  fs::path rel = p.relative_path();
  if (rel.empty())
    return {};
  auto last = std::prev(rel.end());
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    const std::string part = it->string();
    const bool dirHere = it != last || wantDir;
    if (part.empty() || part == "." || part == "..") {
      cur /= *it;
      continue;
    }
    fs::path exact = cur / part;
    if (dirHere ? isDir(exact) : isFile(exact)) {
      cur = exact;
      continue;
    }
    std::string match = matchNoCase(cur, part, dirHere);
    if (match.empty())
      return {};
    cur /= match;
  }
  return cur;
}

fs::path scriptDir() {
  return fs::path(DataDir()) / "script";
}

// Names are appended as written, so a name beginning with a separator still stays below the folder.
std::string join(const fs::path& dir, const std::string& name) {
  return dir.string() + "/" + name;
}

// Sub-folders that a search enters: not beginning with ".", in name order.
std::vector<fs::path> subFolders(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const std::string& name : namesIn(dir))
    if (!name.empty() && name[0] != '.' && isDir(dir / name))
      out.push_back(dir / name);
  return out;
}

// A folder reached twice (through a link) is not searched again, so a link loop cannot hang a search.
bool firstVisit(const fs::path& dir, std::set<fs::path>& seen) {
  std::error_code ec;
  fs::path canon = fs::canonical(dir, ec);
  return seen.insert(ec ? dir : canon).second;
}

void listKind(const fs::path& dir, const std::string& mask, std::vector<std::string>& list,
              std::set<fs::path>& seen) {
  if (!firstVisit(dir, seen))
    return;
  for (const std::string& name : namesIn(dir))
    if (MatchesMask(name, mask) && isFile(dir / name))
      list.push_back((dir / name).string());
  for (const fs::path& sub : subFolders(dir))
    listKind(sub, mask, list, seen);
}

std::string findName(const fs::path& dir, const std::string& name, std::set<fs::path>& seen) {
  if (!firstVisit(dir, seen))
    return {};
  std::string found = ResolveFileNoCase(join(dir, name));
  if (!found.empty())
    return found;
  for (const fs::path& sub : subFolders(dir)) {
    found = findName(sub, name, seen);
    if (!found.empty())
      return found;
  }
  return {};
}

std::string findUnder(const fs::path& dir, const std::string& name) {
  std::set<fs::path> seen;
  fs::path start = resolveNoCase(dir, true);
  return start.empty() ? std::string() : findName(start, NativePath(name), seen);
}

}  // namespace

std::string ResolveFileNoCase(const std::string& path) {
  return resolveNoCase(NativePath(path), false).string();
}

void PluginList(const std::string& ext, std::vector<std::string>& list) {
  list.clear();
  std::error_code ec;
  fs::create_directories(scriptDir(), ec);
  std::set<fs::path> seen;
  listKind(scriptDir(), "*." + ext, list, seen);
}

std::string FindScriptName(const std::string& name) {
  return findUnder(scriptDir(), name);
}

std::string FindScript(const std::string& name, const std::string& folder) {
  const std::string n = NativePath(name);
  // An absolute name is read as it stands; the search order is for relative names.
  if (fs::path(n).is_absolute())
    return ResolveFileNoCase(n);
  std::string found = ResolveFileNoCase(NativePath(folder) + n);
  if (found.empty())
    found = findUnder(scriptDir() / "lib", n);
  if (found.empty())
    found = ResolveFileNoCase(join(scriptDir(), n));
  if (found.empty() && n.size() > 7 && SameText(n.substr(0, 7), "script/"))
    found = ResolveFileNoCase(join(DataDir(), n));
  return found;
}

std::string StringLoadFile(const std::string& fileName) {
  std::string found = ResolveFileNoCase(fileName);
  return FileToString(found.empty() ? NativePath(fileName) : found);
}

}  // namespace hx
