#pragma once

// The program's two listeners for the whole run: bound at start (so scripts know the port), answering once
// the main window resumes them, stopped at the end before the window goes.

#include <memory>

#include "core/base/startsteps.h"

namespace hx {

class TTCPHttpDaemon;

// The plain listener's port of this run (0 before the start or when no port was free).
int LocalServerPort();

class TLocalServer : public ILocalServer {
 public:
  TLocalServer();
  ~TLocalServer() override;

  // Binds the plain listener from 54545 and the TLS listener from 54546 upward. The TLS listener uses
  // "localhost.pfx" beside the program when there is one (its password: key "LocalhostPfxPassword" of the
  // boot settings), else the installation's own certificate in the local data folder.
  void Start();
  void ResumeListeners() override;
  // Refuses further GUI steps, then stops both listeners and waits for their connections.
  void Shutdown();

  int port() const;
  int tlsPort() const;

 private:
  std::unique_ptr<TTCPHttpDaemon> plain_, tls_;
};

}  // namespace hx
