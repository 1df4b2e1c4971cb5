// Decompression of a compressed entry, checked against a plain transcription of the token rules,
// and the writer's compressor checked by expanding what it produces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "vellmar/dat/utils.hpp"
#include "vellmar/dat_write/compress_lrs.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vellmar::fuzz::ByteSpan;
using vellmar::fuzz::require;

// The token rules one step at a time, with no regard for speed. A back-reference met while the
// output is still empty ends decoding, as the library does.
Bytes expand_slowly(ByteSpan stored) {
  if (stored.size() < 4) return Bytes(stored.begin(), stored.end());
  const std::uint32_t expected_size =
      stored[0] | (stored[1] << 8) | (stored[2] << 16) | (std::uint32_t{stored[3]} << 24);
  Bytes out;
  const ByteSpan tokens = stored.subspan(4);
  if (expected_size == 0 || tokens.empty()) return out;
  std::size_t i = 0;
  std::uint8_t mask = 0;
  std::uint8_t control = 0;
  for (;;) {
    if (mask == 0) {
      control = tokens[i++];
      mask = 0x80;
    }
    if ((control & mask) != 0) {
      if (i + 1 >= tokens.size()) break;
      const std::uint32_t distance = tokens[i] | ((tokens[i + 1] & 0xF0u) << 4);
      if (distance == 0) break;
      const std::uint32_t length = (tokens[i + 1] & 0x0Fu) + 2;
      i += 2;
      if (out.empty()) break;
      for (std::uint32_t k = 0; k < length && out.size() < expected_size; ++k) {
        const std::size_t from = distance > out.size() ? 0 : out.size() - distance;
        out.push_back(out[from]);
      }
    } else {
      if (i >= tokens.size()) break;
      out.push_back(tokens[i++]);
    }
    if (out.size() == expected_size) break;
    mask >>= 1;
    if (i >= tokens.size()) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan input(data, size);
  require(vellmar::dat::decompress_lrs(input) == expand_slowly(input));

  const Bytes packed = vellmar::dat_write::compress_lrs(input);
  require(vellmar::dat::decompress_lrs(packed) == Bytes(input.begin(), input.end()));
  return 0;
}
