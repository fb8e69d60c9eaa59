#pragma once

#include <cstdint>
#include <string_view>

namespace hx {

// The change hash of listings and logs: MurmurHash2, 32 bits, seed 0xc58f1a7b, over the stored bytes.
// Stored hashes depend on every bit of it; an empty text hashes to 0.
uint32_t MurmurHash2(std::string_view s);

}  // namespace hx
