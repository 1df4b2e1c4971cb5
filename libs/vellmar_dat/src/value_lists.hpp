#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat::detail {

// `count` stored little-endian values of a fixed-width type, copied in one step. A list that the
// remaining bytes cannot hold fails with end of data before anything is reserved.
template <class T>
ReadResult<std::vector<T>> read_value_list(ByteCursor& cursor, std::uint64_t count) {
  if (count > cursor.remaining() / sizeof(T)) return std::unexpected(ReadError::unexpected_end());
  std::vector<T> values(static_cast<std::size_t>(count));
  if (count != 0) {
    std::memcpy(values.data(), cursor.bytes().data() + cursor.position(),
                values.size() * sizeof(T));
  }
  cursor.skip(values.size() * sizeof(T));
  return values;
}

// A reader of `count` values for RecordReader::read.
template <class T>
auto value_list(std::uint64_t count) {
  return [count](ByteCursor& cursor) { return read_value_list<T>(cursor, count); };
}

}  // namespace vellmar::dat::detail
