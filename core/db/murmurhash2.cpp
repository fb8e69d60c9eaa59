/*
 * Folds a text into 32 bits: whole four-byte words first, then the tail, then a final mix.
 */
#include "core/db/murmurhash2.h"

namespace hx {

uint32_t MurmurHash2(std::string_view s) {
  const size_t n = s.size();
  if (n == 0)
    return 0;
  const uint32_t m = 0x5bd1e995;
  const uint32_t seed = 0xc58f1a7b;
  uint32_t h = seed ^ static_cast<uint32_t>(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t len = n;
  while (len >= 4) {
    // Built from single bytes, so the machine's byte order can't change the hash.
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    len -= 4;
  }
  // Of 7 bytes, 3 are left here; the cases fall through to one shared multiply.
  switch (len) {
    case 3:
      h ^= uint32_t(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace hx
