#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat::detail {

// A signed 32-bit count followed by that many unsigned 32-bit values. A negative count is
// refused before anything is reserved, and room is reserved only for what the bytes can hold.
inline ReadResult<std::vector<std::uint32_t>> read_signed_count_u32_list(ByteCursor& cursor) {
  return cursor.unframed<std::vector<std::uint32_t>>([](RecordReader& r) {
    const std::size_t count_position = r.cursor().position();
    const std::int32_t count = r.read(&ByteCursor::read_i32);
    if (!r.ok()) return std::vector<std::uint32_t>{};
    if (count < 0) {
      r.fail(ReadError::assertion(count_position,
                                  fmt::format("count {} is out of range for a list", count)));
      return std::vector<std::uint32_t>{};
    }
    return r.read_list(static_cast<std::uint64_t>(count), &ByteCursor::read_u32, 4);
  });
}

}  // namespace vellmar::dat::detail
