/*
 * Encodes bytes as padded base64 straight into a stream, so the text is never held whole. Input is
 * taken in 48 KiB pieces, each turned into a reused 64 KiB string that is written in one call.
 */
#include "vellmar/common/base64.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vellmar {

void write_base64(std::ostream& out, std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written a block at a time: one stream call per 48 KiB, not per character.
  constexpr std::size_t kBlockBytes = 3 * 16384;
  std::string block;
  block.reserve(kBlockBytes / 3 * 4);
  // kBlockBytes is a multiple of 3, so every piece but the last encodes without a remainder, and
  // padding can appear only at the very end.
  for (std::size_t start = 0; start < bytes.size(); start += kBlockBytes) {
    const auto piece = bytes.subspan(start, std::min(kBlockBytes, bytes.size() - start));
    block.clear();
    std::size_t i = 0;
    for (; i + 3 <= piece.size(); i += 3) {
      // Three bytes make a 24-bit number, which is split into four 6-bit alphabet indexes, most
      // significant first.
      const std::uint32_t v = (std::uint32_t{piece[i]} << 16) | (std::uint32_t{piece[i + 1]} << 8) |
                              piece[i + 2];
      block += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                kAlphabet[v & 63]};
    }
    // One or two bytes are left over. Two bytes give three characters and one '='. One byte gives
    // two characters and "==", because the missing bytes count as zero bits.
    if (const std::size_t rest = piece.size() - i; rest > 0) {
      const std::uint32_t v = (std::uint32_t{piece[i]} << 16) |
                              (rest == 2 ? std::uint32_t{piece[i + 1]} << 8 : 0);
      block += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63],
                rest == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace vellmar
