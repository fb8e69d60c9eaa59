/*
 * Keeps a self-signed localhost certificate and its private key as two PEM files.
 * EnsureServerCertificate first tests the stored pair with readable; if that fails, make builds a
 * new key and certificate and writes both through privateFile, and the result is read back with
 * the same test. OpenSSL objects and streams are held by unique_ptr, so the early returns release
 * them.
 */
#include "presentation/server/servercert.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace hx {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Both files must parse, the key must belong to the certificate and the end date must lie ahead.
// X509_cmp_current_time gives 0 for a date it cannot read, so "> 0" refuses that too.
bool readable(const fs::path& certFile, const fs::path& keyFile) {
  std::unique_ptr<FILE, FileClose> c(std::fopen(certFile.c_str(), "rb"));
  std::unique_ptr<FILE, FileClose> k(std::fopen(keyFile.c_str(), "rb"));
  if (!c || !k)
    return false;
  std::unique_ptr<X509, X509Free> x(PEM_read_X509(c.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, PkeyFree> p(PEM_read_PrivateKey(k.get(), nullptr, nullptr, nullptr));
  return x && p && X509_check_private_key(x.get(), p.get()) == 1 &&
         X509_cmp_current_time(X509_get0_notAfter(x.get())) > 0;
}

// An empty file that only the user may read and write, opened for writing. Made with those permissions: a
// file first made with the usual ones could be opened by another user before they change, and read later.
std::unique_ptr<FILE, FileClose> privateFile(const fs::path& file) {
  std::error_code ec;
  // O_EXCL below refuses an existing name, so the old file has to go first; a failed removal shows
  // up as a failed open.
  fs::remove(file, ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return nullptr;
  std::unique_ptr<FILE, FileClose> out(::fdopen(fd, "wb"));
  if (!out)
    ::close(fd);
  return out;
}

bool addExtension(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  const bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool make(const fs::path& certFile, const fs::path& keyFile) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, X509Free> x(X509_new());
  if (!key || !x)
    return false;
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(x.get(), 2);
  unsigned char serial[16];
  if (FILE* r = std::fopen("/dev/urandom", "rb")) {
    const size_t n = std::fread(serial, 1, sizeof serial, r);
    std::fclose(r);
    if (n != sizeof serial)
      return false;
  } else {
    return false;
  }
  // Clears the top bit to keep the serial positive within 16 bytes: a first byte of 0xFF becomes
  // 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Fills the certificate's own serial field, so sn is not freed here.
  ASN1_INTEGER* sn = bn ? BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get())) : nullptr;
  BN_free(bn);
  if (!sn)
    return false;
  // Starting a day back tolerates a clock that is somewhat behind.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(x.get(), key.get());
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Harlix"), -1,
                             -1, 0);
  X509_set_issuer_name(x.get(), name);
  if (!addExtension(x.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
      !addExtension(x.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(x.get(), NID_ext_key_usage, "serverAuth"))
    return false;
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(x.get(), key.get(), EVP_sha256()) == 0)
    return false;
  auto k = privateFile(keyFile);
  // Flushed here because FileClose drops the result of fclose, and a full disk would go unnoticed.
  if (!k || PEM_write_PrivateKey(k.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      std::fflush(k.get()) != 0)
    return false;
  auto c = privateFile(certFile);
  return c && PEM_write_X509(c.get(), x.get()) == 1 && std::fflush(c.get()) == 0;
}

}  // namespace

bool EnsureServerCertificate(const std::string& folder, TServerCertFiles& files) {
  // Without a local data folder the key would land in the working directory: no TLS listener then.
  if (folder.empty())
    return false;
  const fs::path dir(folder);
  const fs::path cert = dir / "localhost-cert.pem";
  const fs::path key = dir / "localhost-key.pem";
  // The paths are filled in before the test, so they are set even when the result is false.
  files.certFile = cert.string();
  files.keyFile = key.string();
  if (readable(cert, key))
    return true;
  std::error_code ec;
  fs::create_directories(dir, ec);
  return make(cert, key) && readable(cert, key);
}

}  // namespace hx
