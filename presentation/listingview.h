#pragma once

// What the point window does with a listing page before and after showing it, without the viewer itself: the
// text the viewer gets, the page's picture addresses redirected to the window's own handler, the addresses
// expanded, the offline copy of the page, and the test for files that may be opened from a link.

#include <string>
#include <vector>

namespace hx {

// " dotted" and " dashed", in any letter case, become " _dotted" and " _dashed": the view draws no dotted or
// dashed borders.
std::string ListingViewText(const std::string& page);

// Every picture address of the page (src of img and of input tags, background of any tag) is replaced by
// prefix followed by its index in written, which receives the addresses as the page wrote them (character
// references decoded). Frames and embedded objects get "about:blank" as their address. Everything else stays
// byte for byte.
std::string RedirectPictures(const std::string& html, const std::string& prefix,
                             std::vector<std::string>& written);

// The address a picture is fetched from: one with a scheme stays as written; a root-relative one of a GC
// cache goes to the Geocaching web site, "//host/..." to https; any other is a path expanded against baseDir
// ("\" read as a separator).
std::string ExpandPictureAddress(const std::string& written, const std::string& baseDir,
                                 const std::string& family);

// The cache code as a single plain file name (characters a code may not hold become "_"); empty when nothing
// usable remains.
std::string OfflineCodeName(const std::string& code);
// <dataDir>/offline/cache/<last character>/<plain code>.htm; empty when the code has no plain name.
std::string OfflineListingFile(const std::string& dataDir, const std::string& code);

enum class TOfflineCopy { Written, Kept, NoName };
// Keeps the page (undecoded bytes) in the offline mirror. A file of the page's size is kept as it is. Throws
// std::runtime_error when the file cannot be written.
TOfflineCopy WriteOfflineListing(const std::string& dataDir, const std::string& code,
                                 const std::string& page);

// A file a link may open with its associated program: a regular file that is not marked executable and does
// not carry a program's or a script's extension.
bool MayOpenLinkedFile(const std::string& path);

}  // namespace hx
