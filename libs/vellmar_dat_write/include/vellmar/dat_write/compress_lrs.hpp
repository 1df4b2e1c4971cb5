#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellmar::dat_write {

// The stored form of a compressed entry: the 4-byte length of `data`, then a token stream that
// `dat::decompress_lrs` expands back to exactly `data`. Repeats are found greedily through a
// small hash of 3-byte prefixes, so the result is compact enough but not the smallest possible.
std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> data);

}  // namespace vellmar::dat_write
