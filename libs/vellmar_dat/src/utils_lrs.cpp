#include <algorithm>
#include <cstring>

#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

namespace {

// The most output a token stream of `length` bytes can produce: a group of one control byte
// and eight back-references (17 bytes) yields 8 x 17 bytes, so never more than 9 per byte.
std::uint64_t most_output_of(std::size_t length) {
  return std::uint64_t{length} * 9 + 17;
}

}  // namespace

// The stream is a 4-byte output length S, then groups of one control byte (items from bit 7
// down) and up to eight items: a literal byte, or a 2-byte back-reference of a 12-bit distance
// and a length of 2 to 17. Decoding stops quietly at the first item that cannot be completed.
std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> stored) {
  if (stored.size() < 4) return {stored.begin(), stored.end()};
  std::uint32_t claimed = 0;
  std::memcpy(&claimed, stored.data(), sizeof(claimed));
  const std::span<const std::uint8_t> tokens = stored.subspan(4);
  if (claimed == 0 || tokens.empty()) return {};

  // S comes from the data: room beyond what the tokens can expand to would never be used.
  const auto limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(claimed, most_output_of(tokens.size())));
  std::vector<std::uint8_t> output(limit);
  std::uint8_t* out = output.data();
  const std::uint8_t* in = tokens.data();
  const std::size_t in_size = tokens.size();

  std::size_t produced = 0;
  std::size_t i = 0;
  unsigned mask = 0;
  unsigned control = 0;
  while (true) {
    if (mask == 0) {
      control = in[i++];
      mask = 0x80;
    }
    if ((control & mask) != 0) {
      if (i + 1 >= in_size) break;
      const std::size_t distance = in[i] | ((in[i + 1] & 0xF0u) << 4);
      if (distance == 0) break;
      // With no output yet there is nothing to copy from; the stream is taken to end here
      // rather than to invent bytes.
      if (produced == 0) break;
      const std::size_t length = std::min<std::size_t>((in[i + 1] & 0x0Fu) + 2, limit - produced);
      i += 2;
      if (distance <= produced && distance >= length) {
        std::memcpy(out + produced, out + produced - distance, length);
        produced += length;
      } else {
        // Overlapping copies repeat what they produce; a distance past the start reads from 0.
        for (std::size_t k = 0; k < length; ++k, ++produced) {
          out[produced] = out[produced >= distance ? produced - distance : 0];
        }
      }
    } else {
      if (i >= in_size) break;
      out[produced++] = in[i++];
    }
    if (produced == limit) break;
    mask >>= 1;
    if (i >= in_size) break;
  }
  output.resize(produced);
  output.shrink_to_fit();
  return output;
}

}  // namespace vellmar::dat
