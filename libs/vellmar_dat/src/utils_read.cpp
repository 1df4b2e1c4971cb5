/*
 * Reads the packed unsigned integer of one, two or four bytes, and a list of 32-bit values that
 * such an integer counts; each read returns the cursor's first error.
 */
#include "vellmar/dat/utils.hpp"

namespace vellmar::dat {

ReadResult<std::uint32_t> read_compressed_u32(ByteCursor& cursor) {
  const auto b0 = cursor.read_u8();
  if (!b0) return std::unexpected(b0.error());
  if ((*b0 & 0x80) == 0) return *b0;
  const auto b1 = cursor.read_u8();
  if (!b1) return std::unexpected(b1.error());
  const std::uint32_t high = *b0 & 0x3Fu;
  // Two bytes when bit 6 is clear: 0x81 0x02 gives (0x01 << 8) | 0x02 = 258.
  if ((*b0 & 0x40) == 0) return (high << 8) | *b1;
  const auto low_word = cursor.read_u16();
  if (!low_word) return std::unexpected(low_word.error());
  return (high << 24) | (std::uint32_t{*b1} << 16) | *low_word;
}

ReadResult<std::vector<std::uint32_t>> read_smart_vec(ByteCursor& cursor) {
  const auto count = read_compressed_u32(cursor);
  if (!count) return std::unexpected(count.error());
  std::vector<std::uint32_t> values;
  // The reservation is capped by what the remaining bytes can hold, so a huge stored count cannot
  // force a huge allocation.
  values.reserve(std::min<std::size_t>(*count, cursor.remaining() / 4));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto value = cursor.read_u32();
    if (!value) return std::unexpected(value.error());
    values.push_back(*value);
  }
  return values;
}

}  // namespace vellmar::dat
