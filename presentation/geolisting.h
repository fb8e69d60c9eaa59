#pragma once

// The listing page of one cache: an HTML 4.0 page written entry by entry, in the records' stored UTF-8 form.
// Files of the program's picture set and of the offline mirror are referenced through "hxfile:///" (relative to
// the offline root; ConvertHXfile puts the caller's prefix in), generated map pictures through "hxmap://"
// addresses that the image cache parses.

#include <string>
#include <vector>

namespace hx {

class TGeo;

using TListingLines = std::vector<std::string>;

inline constexpr const char* kHxFilePrefix = "hxfile:///";
inline constexpr const char* kHxMapScheme = "hxmap://";

void GenHtmlListing(TListingLines& lines, TGeo& cache);
// The map picture's address centred on waypoint index (the cache itself for -1 or any index past the list).
std::string GenMapSemiURL(int index, int map, TGeo& cache);
// Every "hxfile:///" of every entry, in any letter case, becomes prefix.
void ConvertHXfile(TListingLines& lines, const std::string& prefix);
std::string CoordLink(const std::string& text, long double lat, long double lon);
std::string GetDistance(std::string path, const std::string& lat1, const std::string& lon1,
                        const std::string& lat2, const std::string& lon2);
std::string PlainToHtm(const std::string& text);
std::string ProcessImages(const std::string& html);
// The image-tag rewrite ProcessImages applies under Wine: "&amp;" in src becomes "&", alt and title go.
std::string RewriteImageTags(const std::string& html);
void GenWaypoints(TListingLines& lines, std::string path, TGeo& cache);
void GenLogs(TListingLines& lines, std::string path, TGeo& cache);
void GenNear(TListingLines& lines, std::string path, TGeo& cache);

// The text before the first delimiter, trimmed; value keeps the rest after it, trimmed (Synapse's Fetch).
std::string Fetch(std::string& value, const std::string& delimiter);

// Percent-encoding of one address element: controls, blanks, bytes above 127 and the address's own special
// characters.
std::string EncodeURLElement(const std::string& value);

// Outside addresses the page links to.
inline constexpr const char* kWebMapAddress = "http://maps.google.com/maps?q=";
inline constexpr const char* kQrCodeAddress = "https://api.qrserver.com/v1/create-qr-code/?size=80x80&data=";
inline constexpr const char* kGcWebAddress = "https://www.geocaching.com";

}  // namespace hx
