#include "presentation/listingview.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/util/htmlentities.h"
#include "core/util/textutil.h"
#include "presentation/geolisting.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Replaces every occurrence of what (ASCII letters in any case) by with.
std::string replaceIgnoringCase(const std::string& text, const std::string& what, const std::string& with) {
  const std::string lower = LowerCase(text);
  const std::string key = LowerCase(what);
  std::string out;
  size_t pos = 0;
  for (size_t p; (p = lower.find(key, pos)) != std::string::npos; pos = p + key.size())
    out.append(text, pos, p - pos).append(with);
  return out.append(text, pos);
}

// The attribute that holds a picture address in a tag of that (lower-case) name.
bool isPictureAttribute(const std::string& tag, const std::string& attribute) {
  return attribute == "background" || (attribute == "src" && (tag == "img" || tag == "input"));
}

// Frames and embedded objects would load pages of their own; the view shows them empty.
bool isFrameSource(const std::string& tag, const std::string& attribute) {
  return (attribute == "src" && (tag == "iframe" || tag == "frame" || tag == "embed")) ||
         (attribute == "data" && tag == "object");
}

// Copies the tag starting at lt (a '<' followed by a letter) into out with its picture addresses replaced;
// returns the position after it.
size_t rewriteTag(const std::string& html, size_t lt, const std::string& prefix,
                  std::vector<std::string>& written, std::string& out) {
  size_t i = lt + 1;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) != 0))
    ++i;
  const std::string tag = LowerCase(html.substr(lt + 1, i - lt - 1));
  out.append(html, lt, i - lt);
  while (i < html.size() && html[i] != '>') {
    if (isSpace(html[i]) || html[i] == '/') {
      out += html[i++];
      continue;
    }
    size_t nameStart = i;
    while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>')
      ++i;
    const std::string name = LowerCase(html.substr(nameStart, i - nameStart));
    out.append(html, nameStart, i - nameStart);
    size_t eq = i;
    while (eq < html.size() && isSpace(html[eq]))
      ++eq;
    if (eq >= html.size() || html[eq] != '=')
      continue;
    size_t v = eq + 1;
    while (v < html.size() && isSpace(html[v]))
      ++v;
    size_t valueStart = v, valueEnd = v, after = v;
    if (v < html.size() && (html[v] == '"' || html[v] == '\'')) {
      size_t close = html.find(html[v], v + 1);
      valueStart = v + 1;
      valueEnd = close == std::string::npos ? html.size() : close;
      after = close == std::string::npos ? html.size() : close + 1;
    } else {
      while (valueEnd < html.size() && !isSpace(html[valueEnd]) && html[valueEnd] != '>')
        ++valueEnd;
      after = valueEnd;
    }
    if (isFrameSource(tag, name)) {
      out += "=\"about:blank\"";
    } else if (isPictureAttribute(tag, name)) {
      out += "=\"" + prefix + std::to_string(written.size()) + "\"";
      written.push_back(Trim(UTF8HTMLDecode(html.substr(valueStart, valueEnd - valueStart))));
    } else {
      out.append(html, i, after - i);
    }
    i = after;
  }
  if (i < html.size())
    out += html[i++];
  return i;
}

bool hasScheme(const std::string& address) {
  size_t colon = address.find(':');
  if (colon == std::string::npos || colon < 2 || std::isalpha(static_cast<unsigned char>(address[0])) == 0)
    return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = address[i];
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

bool isCodeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'()+,-.;=@[]_").find(c) != std::string_view::npos;
}

}  // namespace

std::string ListingViewText(const std::string& page) {
  return replaceIgnoringCase(replaceIgnoringCase(page, " dotted", " _dotted"), " dashed", " _dashed");
}

std::string RedirectPictures(const std::string& html, const std::string& prefix,
                             std::vector<std::string>& written) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (pos < html.size()) {
    size_t lt = html.find('<', pos);
    if (lt == std::string::npos) {
      out.append(html, pos);
      break;
    }
    out.append(html, pos, lt - pos);
    if (html.compare(lt, 4, "<!--") == 0) {
      size_t end = html.find("-->", lt + 4);
      end = end == std::string::npos ? html.size() : end + 3;
      out.append(html, lt, end - lt);
      pos = end;
    } else if (lt + 1 < html.size() && std::isalpha(static_cast<unsigned char>(html[lt + 1])) != 0) {
      pos = rewriteTag(html, lt, prefix, written, out);
    } else {
      out += '<';
      pos = lt + 1;
    }
  }
  return out;
}

std::string ExpandPictureAddress(const std::string& written, const std::string& baseDir,
                                 const std::string& family) {
  if (hasScheme(written))
    return written;
  if (written.rfind("//", 0) == 0)
    return "https:" + written;
  if (written.rfind('/', 0) == 0 && family == "GC")
    return kGcWebAddress + written;
  std::string path = written;
  for (char& c : path)
    if (c == '\\')
      c = '/';
  const fs::path local = (fs::path(baseDir) / path).lexically_normal();
  // Waymark categories are countless and none has a picture of ours: one without a file of its own shows the
  // waymark sign instead of a broken picture.
  const fs::path folder = local.parent_path();
  if (family == "WM" && folder.filename() == "wm" && folder.parent_path().filename() == "sysimg") {
    std::error_code ec;
    if (!fs::exists(local, ec))
      return (folder.parent_path() / "waymark.gif").string();
  }
  return local.string();
}

std::string OfflineCodeName(const std::string& code) {
  std::string name = Trim(code);
  for (char& c : name)
    if (!isCodeCharacter(c))
      c = '_';
  if (name.find_first_not_of('.') == std::string::npos)
    return {};
  return name;
}

std::string OfflineListingFile(const std::string& dataDir, const std::string& code) {
  const std::string name = OfflineCodeName(code);
  if (name.empty())
    return {};
  return (fs::path(dataDir) / "offline" / "cache" / std::string(1, name.back()) / (name + ".htm")).string();
}

TOfflineCopy WriteOfflineListing(const std::string& dataDir, const std::string& code,
                                 const std::string& page) {
  const std::string file = OfflineListingFile(dataDir, code);
  if (file.empty())
    return TOfflineCopy::NoName;
  std::error_code ec;
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == page.size() && !ec)
    return TOfflineCopy::Kept;
  fs::create_directories(fs::path(file).parent_path(), ec);
  // A new file under another name first, so a failed write never leaves half a page.
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      throw std::runtime_error("cannot write " + file);
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("cannot write " + file);
  }
  return TOfflineCopy::Written;
}

bool MayOpenLinkedFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
    return false;
  static const char* const kPrograms[] = {".exe",     ".com",      ".bat", ".cmd", ".msi", ".scr",
                                          ".pif",     ".vbs",      ".js",  ".jse", ".wsf", ".ps1",
                                          ".sh",      ".bash",     ".py",  ".pl",  ".rb",  ".jar",
                                          ".desktop", ".appimage", ".run", ".bin", ".lnk"};
  const std::string ext = LowerCase(fs::path(path).extension().string());
  for (const char* p : kPrograms)
    if (ext == p)
      return false;
  return true;
}

}  // namespace hx
