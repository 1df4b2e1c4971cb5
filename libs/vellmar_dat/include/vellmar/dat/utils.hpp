#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat {

// The packed unsigned integer of one, two or four bytes (at most 0x3FFFFFFF).
ReadResult<std::uint32_t> read_compressed_u32(ByteCursor& cursor);

// A packed count followed by that many unsigned 32-bit values.
ReadResult<std::vector<std::uint32_t>> read_smart_vec(ByteCursor& cursor);

// Expands the stored bytes of a compressed entry (a 4-byte length, then the token stream).
// Never fails: decoding stops at the first token that cannot be completed.
std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> stored);

}  // namespace vellmar::dat
