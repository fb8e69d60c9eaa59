#pragma once

// The reader of copied or dropped text: links to plugin packages and to cache pages of the geocaching
// service (or waymarks) become requests the main window carries out.

#include <functional>
#include <string>
#include <vector>

namespace hx {

// The waymark site; the service's web and short-link hosts are those the records build (core/geo/geo.h).
inline constexpr const char* kWaymarkHost = "www.waymarking.com";

struct TLinkRequest {
  enum Kind {
    Install,  // a package link to install (after the user confirmed it)
    Add,      // a cache code to add to the list or focus there
    Open      // a cache code whose point window opens (the printable page)
  };
  Kind kind;
  std::string value;
  bool operator==(const TLinkRequest&) const = default;
};

// The requests of text, in the order of its lines. Lines end at carriage returns; the first empty line ends
// the text. Package links are read always; cache links only while cacheLinks is set (the clipboard monitor),
// and otherwise the first cache-link line ends the reading. guidToCode answers the code of a cache GUID in
// the open database (empty when none).
std::vector<TLinkRequest> ParseLinkText(const std::string& text, bool cacheLinks,
                                        const std::function<std::string(const std::string&)>& guidToCode);

// Whether a package may be fetched from url: https only.
bool PackageUrlAllowed(const std::string& url);

}  // namespace hx
