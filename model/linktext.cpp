/*
 * Turns text into install, add and open requests. ParseLinkText cuts the text into lines and tests
 * each http line for a package link first; with cacheLinks set, other links go to CacheCode, which
 * picks the code out of the address. The database is reached through the guidToCode callback
 * alone, and no state is kept between calls. PackageUrlAllowed is a separate test that the parsing
 * does not apply.
 */
#include "model/linktext.h"

#include <algorithm>

#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/textutil.h"

namespace hx {
namespace {

bool Contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

// The text after the first marker, trimmed, up to the first stop character.
std::string After(const std::string& line, const std::string& marker, char stop) {
  // The marker must occur in the line, since the result of find is used unchecked; the callers
  // test with Contains first.
  const size_t at = line.find(marker);
  std::string v = Trim(line.substr(at + marker.size()));
  if (const size_t cut = v.find(stop); cut != std::string::npos)
    v.resize(cut);
  return v;
}

bool IsPackageLink(const std::string& line) {
  if (line.size() >= 4 && UpperCase(line.substr(line.size() - 4)) == ".HIP")
    return true;
  return line.size() >= 9 && LowerCase(line.substr(line.size() - 9)) == "?download" &&
         Contains(line, "user:skript:");
}

std::string CacheCode(const std::string& line,
                      const std::function<std::string(const std::string&)>& guidToCode) {
  // The tests run in turn and a later match overwrites an earlier one. On the web host,
  // "/geocache/gc12ab_old-mill" is cut at the underscore and gives "GC12AB".
  std::string code;
  if (Contains(line, "cache_details.aspx?guid=") || Contains(line, "cdpf.aspx?guid=")) {
    const std::string guid = After(line, "guid=", '&');
    // An empty std::function throws when called, so it is tested along with the GUID.
    code = IsGuid(guid) && guidToCode ? guidToCode(guid) : std::string();
  }
  if (Contains(line, "cache_details.aspx?wp=") || Contains(line, "cdpf.aspx?wp="))
    code = After(line, "wp=", '&');
  if (const std::string shortHost = std::string(kGcShortHost) + "/"; Contains(line, shortHost)) {
    code = After(line, shortHost, '&');
    if (UpperCase(code.substr(0, 2)) != "GC")
      code.clear();
  }
  if (Contains(line, std::string(kGcWebHost) + "/geocache/"))
    code = After(line, "geocache/", '_');
  if (Contains(line, std::string(kWaymarkHost) + "/waymarks/"))
    code = After(line, "waymarks/", '_');
  return UpperCase(code);
}

}  // namespace

std::vector<TLinkRequest> ParseLinkText(const std::string& text, bool cacheLinks,
                                        const std::function<std::string(const std::string&)>& guidToCode) {
  std::vector<TLinkRequest> out;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    // A last line without a carriage return ends at text.size(); pos then becomes size + 1, which
    // ends the loop.
    const size_t end = std::min(text.find('\r', pos), text.size());
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty())
      break;
    if (LowerCase(line.substr(0, 4)) != "http")
      continue;
    if (IsPackageLink(line)) {
      out.push_back({TLinkRequest::Install, line});
      continue;
    }
    if (!cacheLinks)
      break;
    const std::string code = CacheCode(line, guidToCode);
    // The code may be empty or arbitrary text at this point, so this check decides whether a
    // request is made.
    if (IsvalidID(code))
      out.push_back({Contains(line, "cdpf") ? TLinkRequest::Open : TLinkRequest::Add, code});
  }
  return out;
}

bool PackageUrlAllowed(const std::string& url) {
  // The bare scheme is 8 characters long and is refused: something has to follow it.
  return LowerCase(url.substr(0, 8)) == "https://" && url.size() > 8;
}

}  // namespace hx
