#pragma once

// What the fuzz harnesses' own mutators share: one span of the input replaced by a text of their choosing
// now and then, libFuzzer's own mutation otherwise.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace hx::fuzz {

struct TSpan {
  std::size_t at, len;
};

// The span replaced by text; the input's new size, or 0 when it would not fit in maxSize.
inline std::size_t Splice(std::uint8_t* data, std::size_t size, std::size_t maxSize, TSpan s,
                          std::string_view text) {
  if (size - s.len + text.size() > maxSize)
    return 0;
  std::memmove(data + s.at + text.size(), data + s.at + s.len, size - s.at - s.len);
  std::memcpy(data + s.at, text.data(), text.size());
  return size - s.len + text.size();
}

// For LLVMFuzzerCustomMutator: one time in four the harness's rewrite (which returns 0 when it made none),
// libFuzzer's mutation otherwise.
template <class Rewrite>
std::size_t MutateSometimes(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                            Rewrite rewrite) {
  std::minstd_rand rng(seed);
  if (rng() % 4 == 0)
    if (std::size_t n = rewrite(data, size, maxSize, rng))
      return n;
  return LLVMFuzzerMutate(data, size, maxSize);
}

}  // namespace hx::fuzz
