// libFuzzer harness over the local server's request handling without sockets: the framing of requests on a
// connection, the HTTP library's parser and answer writer, the refusals, and the checks the routes make on
// target and headers (run key, own page, tile addresses). The routes' own work (files, database, GUI) is not
// reached.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/util/hexdigit.h"
#include "presentation/server/httpengine.h"
#include "presentation/server/httpfront.h"
#include "presentation/server/httpserver.h"
#include "presentation/server/mapdata.h"
#include "presentation/server/tileguard.h"

namespace {

void checkEveryRoute(const hx::THttpRequestIn& request, hx::THttpAnswer& answer) {
  answer.status = 200;
  answer.contentType = hx::GetMimeType(request.target);
  answer.body = hx::HasRunKey(request.target) ? "key" : "";
  if (hx::IsOwnPageRequest(request))
    answer.body += "own";
  const std::string url = hx::PercentDecode(request.target.substr(request.target.find('?') + 1));
  hx::TMapDef def;
  def.UrlMask = "https://{s}.tile.example.org/{z}/{x}/{y}{r}.png";
  if (hx::MatchesTileMask(url, def))
    answer.body += "tile";
  hx::IsPublicAddress(hx::TileAddressHost(url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const hx::THttpEngine engine(checkEveryRoute);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Every request of the input in turn, as one connection would carry them.
  for (int n = 0; n < 16; ++n) {
    const hx::TRequestFrame frame = hx::FrameRequest(bytes, 64 * 1024);
    if (frame.kind != hx::TRequestFrame::kComplete)
      break;
    bool close = false;
    const std::string answer = engine.Answer(bytes.substr(0, frame.length), "127.0.0.1", 40000, close);
    if (answer.empty() && !close)
      __builtin_trap();  // nothing to send must end the connection
    bytes.erase(0, frame.length);
    if (close)
      break;
  }
  return 0;
}
