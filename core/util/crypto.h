#pragma once

// Byte-string services: zlib packing of long texts, the program's Triple-DES construction, Base64, and the
// stored-password form of the settings files. Byte strings are std::string holding raw bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// zlib's data error (a value that is not a zlib stream, or a truncated one).
class EZlibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// RFC 1950 stream at the default level (header 78 9C); an empty value gives the stream of no data.
std::string zCompress(std::string_view value);
// The unpacked bytes; empty for an empty value; throws EZlibError for anything that is not a zlib stream.
std::string zDecompress(std::string_view value);
// The same, refusing (EZlibError) a text that would unpack to more than mostBytes; the above allows 512 MB.
std::string zDecompress(std::string_view value, size_t mostBytes);

// A text packed ahead (on another thread) with zCompress, as it will be stored.
struct TPackedText {
  std::string text;
  std::string packed;
};
// While one lives, zCompress on this thread answers a text equal to one of the list (compared by content)
// with its packed form instead of packing it again. Scopes nest; the list must outlive the scope.
class TPackedTextScope {
 public:
  explicit TPackedTextScope(const std::vector<TPackedText>& texts);
  ~TPackedTextScope();
  TPackedTextScope(const TPackedTextScope&) = delete;
  TPackedTextScope& operator=(const TPackedTextScope&) = delete;

 private:
  const std::vector<TPackedText>* previous_;
};
// zCompress calls on this thread so far, answered from a scope or not, and texts packed ahead that a caller
// took without asking zCompress (noted with zCompressTakenAhead).
uint64_t zCompressCalls();
void zCompressTakenAhead();

// Triple-DES (EDE) in the program's chaining construction, byte-exact with stored settings and encrypted
// scripts: the key cut or zero-padded to 24 bytes (K3 = K1 when the key given was 16 bytes or shorter), the
// chaining value starts as E(0), full blocks C = E(P xor CV), a short tail is xored with E(CV). The output
// has the input's length; no padding. A wrong key gives wrong bytes, never an error.
std::string Encrypt3des(std::string_view value, std::string_view key);
std::string Decrypt3des(std::string_view value, std::string_view key);

// Standard Base64 (RFC 4648, "=" padding, no line breaks). Decoding skips characters outside the alphabet.
std::string EncodeBase64(std::string_view bytes);
std::string DecodeBase64(std::string_view text);

// The key of the stored-password form, the format's own, so that settings files written by other
// installations read back; the settings carry it (section [keys] of harlixboot.ini) with this value as
// default.
inline constexpr std::string_view kDefaultStoredPasswordKey = "MjjXft - xogozbyi wlilxc";

// "." + Base64 of the Triple-DES encryption of the password; "." for an empty password.
std::string EncodeStoredPassword(std::string_view password, std::string_view key = kDefaultStoredPasswordKey);
// A value beginning with "." is decoded; any other value is a plain password from an older or hand-edited
// file.
std::string DecodeStoredPassword(std::string_view stored, std::string_view key = kDefaultStoredPasswordKey);

}  // namespace hx
