#include "presentation/server/httpserver.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/base/appstate.h"
#include "core/base/importservices.h"
#include "core/util/hexdigit.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "presentation/maps/mapdef.h"
#include "presentation/maps/mapicons.h"
#include "presentation/server/answerbuffer.h"
#include "presentation/server/guicall.h"
#include "presentation/server/httpengine.h"
#include "presentation/server/httpfront.h"
#include "presentation/server/mapdata.h"
#include "presentation/server/mapeditfiles.h"
#include "presentation/server/serverhost.h"
#include "presentation/server/tileguard.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// The text after the first "word/" (the whole target without it), cut at "?"; the query after that "?".
void nameAndQuery(const std::string& target, const std::string& word, std::string& name, std::string& query) {
  const size_t at = target.find(word);
  name = at == std::string::npos ? target : target.substr(at + word.size());
  query.clear();
  if (const size_t q = name.find('?'); q != std::string::npos) {
    query = name.substr(q + 1);
    name.resize(q);
  }
}

// A name that stays inside its folder: not empty, no "..", no absolute path, no backslash or NUL.
bool safeName(const std::string& name) {
  return !name.empty() && name.find("..") == std::string::npos && name.front() != '/' &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool readFile(const fs::path& file, std::string& out) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

// A file of a folder as the answer.
void serveFile(const fs::path& folder, const std::string& name, THttpAnswer& answer) {
  std::string body;
  if (!readFile(folder / name, body))
    return;
  answer.contentType = GetMimeType(name);
  answer.body = std::move(body);
  answer.status = 200;
}

// The value of a query parameter (up to the next "&"); nullopt when absent.
std::optional<std::string> queryParam(const std::string& query, const std::string& name) {
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos)
      end = query.size();
    const std::string part = query.substr(pos, end - pos);
    if (part.starts_with(name + "="))
      return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

void routeMapEdit(const THttpRequestIn& request, THttpAnswer& answer) {
  std::string name, query;
  nameAndQuery(request.target, "mapedit/", name, query);
  if (!safeName(name))
    return;
  int handle = 0;
  if (auto h = queryParam(query, "h"))
    handle = std::atoi(h->c_str());
  if (name == "ajax.html") {
    // The callback changes the editor's values: only our own pages, which know the run key, may post it.
    if (!HasRunKey(request.target))
      return;
    if (!RunOnGuiThread([&] { WithMapEditor(handle, [&](IMapEditorPage& e) { e.Ajax(request.body); }); }))
      return;
    answer.status = 200;
    return;
  }
  if (name == "gmmapdef.js" || name == "lfmapdef.js" || name == "gmapi.js") {
    // These scripts hold the run key (and the Google key): only our own pages may load them.
    if (!IsOwnPageRequest(request)) {
      answer.status = 403;
      return;
    }
    answer.body = name == "gmmapdef.js" ? GenGMDefText()
                  : name == "gmapi.js"  ? GenGMLibText()
                                        : GenLFDefText();
    answer.contentType = "text/javascript";
    answer.status = 200;
    return;
  }
  serveFile(fs::path(ProgDir()) / "mapedit", name, answer);
  // The pages that ship with the program, when the program folder holds none of its own.
  for (const auto& f : kMapeditFiles)
    if (answer.status != 200 && name == f.name) {
      answer.body.assign(reinterpret_cast<const char*>(f.data), f.size);
      answer.contentType = GetMimeType(name);
      answer.status = 200;
    }
  if (answer.status == 200 && answer.contentType.find("text/") != std::string::npos)
    WithMapEditor(handle, [&](IMapEditorPage& e) { e.ReplacePar(answer.body); });
}

void routeRest(const THttpRequestIn& request, THttpAnswer& answer) {
  if (!HasRunKey(request.target))
    return;
  std::string par, query;
  nameAndQuery(request.target, "rest/", par, query);
  const size_t slash = par.find('/');
  auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  const std::string command = trim(par.substr(0, slash));
  std::string code = slash == std::string::npos ? std::string() : par.substr(slash + 1);
  // The map page encodes the code (a "/" of it too, so the code is decoded after the split).
  code = trim(PercentDecode(code.substr(0, code.find('/'))));
  const bool ran = RunOnGuiThread([&] {
    IServerHost* host = ServerHost();
    if (!host)
      return;
    if (command == "addlist")
      host->AddorFocusID(code);
    else if (command == "dellist")
      host->DelID(code);
  });
  answer.status = ran ? 200 : 504;
}

void routeAjaxMap(const THttpRequestIn& request, THttpAnswer& answer) {
  if (!HasRunKey(request.target))
    return;
  std::string name, query;
  nameAndQuery(request.target, "ajaxmap/", name, query);
  if (name.empty())
    return;
  if (const size_t nc = query.find("&nc="); nc != std::string::npos)
    query.resize(nc);
  else if (query.starts_with("nc="))
    query.clear();
  answer.contentType = "application/json";
  // Clients may percent-encode the commas of the box or a code; the proxy's address comes encoded anyway.
  query = PercentDecode(query);
  if (name == "box")
    AjaxBox(answer.body, query);
  else if (name == "pointinfo")
    AjaxPointInfo(answer.body, query);
  else if (name == "wptinfo")
    AjaxWptInfo(answer.body, query);
  else if (name == "point")
    AjaxPoint(answer.body, query);
  else if (name == "wpt")
    AjaxWpt(answer.body, query);
  else if (name == "sibling")
    AjaxSibling(answer.body, query);
  else if (name == "proxy") {
    // Only tiles of the profiles that ask for the proxy, never an address on this machine or its network.
    // The fetch connects to the addresses checked here: a name that answers differently the second time
    // (DNS rebinding) does not reach this machine.
    std::string pin;
    if (!TileProxyAllows(query, &pin)) {
      answer = THttpAnswer();
      answer.status = 403;
      return;
    }
    AjaxProxy(answer.body, answer.contentType, query, pin);
  }
  answer.status = 200;
}

}  // namespace

std::string GetMimeType(const std::string& fileName) {
  const std::string ext = LowerCase(fs::path(fileName).extension().string());
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
  };
  for (const auto& [e, type] : types)
    if (ext == e)
      return type;
  return "application/octet-stream";
}

bool HasRunKey(const std::string& target) {
  const size_t q = target.find('?');
  if (q == std::string::npos || RunKey().empty())
    return false;
  const std::string query = target.substr(q + 1);
  // The key is the last parameter; an address inside the query (the proxy's) holds no bare "&nc=".
  size_t pos = 0;
  std::optional<std::string> last;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos)
      end = query.size();
    if (query.compare(pos, 3, "nc=") == 0)
      last = query.substr(pos + 3, end - pos - 3);
    pos = end + 1;
  }
  return last && *last == RunKey();
}

void ProcessHttpRequest(const THttpRequestIn& request, THttpAnswer& answer) {
  answer = THttpAnswer();
  if (request.method != "GET" && request.method != "POST")
    return;
  const std::string& target = request.target;
  std::string name, query;
  if (target == "/") {
    answer.contentType = "Text/Plain; charset=utf-8";
    answer.body = "Harlix " + GetFileVer() + "\r\n";
    answer.status = 200;
  } else if (target.starts_with("/oauth")) {
    bool taken = false;
    if (!RunOnGuiThread([&] {
          if (IServerHost* host = ServerHost())
            taken = host->OAuthHandOver(target);
        }) ||
        !taken)
      return;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = _("<html><head><title>Harlix Geocaching API login</title></head><body><h3>Geocaching API "
                    "login finished!<p>Please, close this window.</h3></body></html>") +
                  std::string("\r\n");
    answer.status = 200;
  } else if (target.starts_with("/ico")) {
    nameAndQuery(target, "ico/", name, query);
    if (!safeName(name))
      return;
    answer.body = std::string(MapResource(IcoResourceForLetter(name[0])));
    answer.contentType = "image/png";
    answer.status = 200;
  } else if (target.starts_with("/mapedit")) {
    routeMapEdit(request, answer);
  } else if (target.starts_with("/cachemap")) {
    nameAndQuery(target, "cachemap/", name, query);
    if (safeName(name))
      serveFile(fs::path(DataDir()) / "map", name, answer);
  } else if (target.starts_with("/hxmap")) {
    nameAndQuery(target, "hxmap/", name, query);
    // The layer script written by "Cache Map" holds the run key.
    if (name == "lfmapdef.js" && !IsOwnPageRequest(request))
      answer.status = 403;
    else if (safeName(name))
      serveFile(fs::path(DataDir()) / "hxmap", name, answer);
  } else if (target.starts_with("/rest")) {
    routeRest(request, answer);
  } else if (target.starts_with("/ajaxmap")) {
    routeAjaxMap(request, answer);
  }
}

// ----- listeners ------------------------------------------------------------------------------------------

struct TTCPHttpDaemon::Impl {
  THttpEngine engine{
      [](const THttpRequestIn& request, THttpAnswer& answer) { ProcessHttpRequest(request, answer); }};
  std::unique_ptr<THttpFront> front;
  std::thread thread;
  bool valid = true;
};

namespace {

// The TLS context of an HTTPS listener: TLS 1.2 or later, the certificate and its key; nullptr when they
// do not fit together.
SSL_CTX* newTlsContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx)
    return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  return ctx;
}

std::unique_ptr<TTCPHttpDaemon::Impl> newImpl(SSL_CTX* tls, bool wantTls) {
  auto impl = std::make_unique<TTCPHttpDaemon::Impl>();
  if (wantTls && (!tls || SSL_CTX_check_private_key(tls) != 1)) {
    impl->valid = false;
    ERR_clear_error();
  } else {
    const THttpEngine* engine = &impl->engine;
    impl->front = std::make_unique<THttpFront>(
        [engine](const std::string& request, const std::string& ip, int port, bool& close) {
          return engine->Answer(request, ip, port, close);
        },
        tls);
  }
  if (tls)
    SSL_CTX_free(tls);  // the front holds its own reference
  return impl;
}

}  // namespace

TTCPHttpDaemon::TTCPHttpDaemon(std::unique_ptr<Impl> impl, bool tls) : impl_(std::move(impl)), isTls_(tls) {}

TTCPHttpDaemon::TTCPHttpDaemon() : TTCPHttpDaemon(newImpl(nullptr, false), false) {}

TTCPHttpDaemon::TTCPHttpDaemon(const std::string& certFile, const std::string& keyFile)
    : TTCPHttpDaemon(
          [&] {
            SSL_CTX* ctx = newTlsContext();
            if (ctx && (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
                        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)) {
              SSL_CTX_free(ctx);
              ctx = nullptr;
            }
            return newImpl(ctx, true);
          }(),
          true) {}

std::unique_ptr<TTCPHttpDaemon> TTCPHttpDaemon::FromPfx(const std::string& pfxFile,
                                                        const std::string& password) {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  if (FILE* f = std::fopen(pfxFile.c_str(), "rb")) {
    if (PKCS12* p12 = d2i_PKCS12_fp(f, nullptr)) {
      if (PKCS12_parse(p12, password.c_str(), &key, &cert, nullptr) != 1) {
        cert = nullptr;
        key = nullptr;
      }
      PKCS12_free(p12);
    }
    std::fclose(f);
  }
  ERR_clear_error();
  SSL_CTX* ctx = cert && key ? newTlsContext() : nullptr;
  if (ctx && (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)) {
    SSL_CTX_free(ctx);
    ctx = nullptr;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return std::unique_ptr<TTCPHttpDaemon>(new TTCPHttpDaemon(newImpl(ctx, true), true));
}

TTCPHttpDaemon::~TTCPHttpDaemon() {
  Stop();
}

bool TTCPHttpDaemon::Bind(int firstPort) {
  if (!impl_->valid || port_ != 0)
    return port_ != 0;
  for (int p = firstPort; p <= 65535; ++p)
    if (impl_->front->Bind(p)) {
      port_ = p;
      return true;
    }
  return false;
}

void TTCPHttpDaemon::Resume() {
  if (port_ == 0 || impl_->thread.joinable())
    return;
  THttpFront* front = impl_->front.get();
  impl_->thread = std::thread([front] { front->Run(); });
}

void TTCPHttpDaemon::Stop() {
  if (!impl_->front)
    return;
  impl_->front->Stop();
  if (impl_->thread.joinable())
    impl_->thread.join();
  // The socket closes with the front: a listener bound but never resumed leaves no port behind.
  impl_->front.reset();
  ReleaseAnswerBuffer();
  port_ = 0;
}

}  // namespace hx
