#pragma once

// The HTTPS listener's certificate: made once per installation with OpenSSL (a self-signed certificate for
// localhost and 127.0.0.1 with its own key), kept in the local data folder readable by the user only.

#include <string>

namespace hx {

struct TServerCertFiles {
  std::string certFile;
  std::string keyFile;
};

// The certificate and key files in folder, made when either is missing or unreadable; false when they could
// not be made (the HTTPS listener then stays off).
bool EnsureServerCertificate(const std::string& folder, TServerCertFiles& files);

}  // namespace hx
