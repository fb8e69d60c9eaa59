// libFuzzer harness: a listing page (written by cache owners, downloaded) as the point window rewrites it
// before showing it: the view's text, every picture address redirected to the window's own handler, each
// address expanded as the image cache fetches it, a map picture's address taken apart, and the code's name in
// the offline mirror. Every picture the page writes gets exactly one redirected address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "presentation/imagecache.h"
#include "presentation/listingview.h"

namespace {
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  (void)hx::ListingViewText(page);
  static const std::string prefix = "hxfuzzpic:";
  std::vector<std::string> written;
  const std::string out = hx::RedirectPictures(page, prefix, written);
  if (page.find(prefix) == std::string::npos && countOf(out, prefix) != written.size())
    std::abort();
  for (const std::string& address : written) {
    for (const char* family : {"GC", "WM", "OC"})
      (void)hx::ExpandPictureAddress(address, "/data/offline/cache", family);
    hx::TImageJob job;
    job.IJID = "GC12345";
    job.IJFullURL = address;
    hx::TMapData map;
    hx::TImageWorkerThread::ChangeMapUrl(job, map);
  }
  const std::string name = hx::OfflineCodeName(page.substr(0, 64));
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    std::abort();
  return 0;
}
