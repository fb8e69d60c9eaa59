/*
 * Owns the plain and the TLS listener: Start binds them, ResumeListeners lets them answer, and
 * Shutdown, which the destructor also runs, destroys them. The plain port is mirrored in a global,
 * readable without the owner object.
 */
#include "presentation/server/localserver.h"

#include <atomic>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/env/startup.h"
#include "presentation/server/guicall.h"
#include "presentation/server/httpserver.h"
#include "presentation/server/mapdb.h"
#include "presentation/server/servercert.h"

namespace fs = std::filesystem;

namespace hx {

namespace {
std::atomic<int> g_port{0};
}  // namespace

int LocalServerPort() {
  return g_port;
}

TLocalServer::TLocalServer() = default;

TLocalServer::~TLocalServer() {
  Shutdown();
}

void TLocalServer::Start() {
  plain_ = std::make_unique<TTCPHttpDaemon>();
  // Bound before TLS: with 54545 taken, this gets 54546, and the TLS search starting there moves
  // on to 54547.
  plain_->Bind(kHttpFirstPort);
  g_port = plain_->port();
  const fs::path pfx = fs::path(ProgDir()) / "localhost.pfx";
  std::error_code ec;
  // With ec a failed lookup does not throw but counts as no file.
  if (fs::is_regular_file(pfx, ec)) {
    tls_ = TTCPHttpDaemon::FromPfx(pfx.string(), BootKey("LocalhostPfxPassword", ""));
  } else if (TServerCertFiles files; EnsureServerCertificate(LocalDataDir(), files)) {
    tls_ = std::make_unique<TTCPHttpDaemon>(files.certFile, files.keyFile);
  }
  if (tls_)
    tls_->Bind(kHttpsFirstPort);
}

void TLocalServer::ResumeListeners() {
  if (plain_)
    plain_->Resume();
  if (tls_)
    tls_->Resume();
}

void TLocalServer::Shutdown() {
  // Must precede the resets: they wait for connections whose routes may be waiting for the GUI
  // thread.
  BeginGuiShutdown();
  g_port = 0;
  tls_.reset();
  plain_.reset();
  // No answer runs any more: the kept connections close before the program closes its database.
  ReleaseMapConnections();
}

int TLocalServer::port() const {
  return plain_ ? plain_->port() : 0;
}

int TLocalServer::tlsPort() const {
  return tls_ ? tls_->port() : 0;
}

}  // namespace hx
