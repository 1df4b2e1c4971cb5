#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"
#include "vellmar/dat/graphics.hpp"
#include "vellmar/dat/small_list.hpp"

namespace vellmar::dat::detail {

// `count` stored little-endian values of a fixed-width type into a list (a std::vector or a
// SmallList), copied in one step. A list that the remaining bytes cannot hold fails with end of
// data before anything is reserved.
template <class List>
ReadResult<List> read_value_list(ByteCursor& cursor, std::uint64_t count) {
  using T = typename List::value_type;
  if (count > cursor.remaining() / sizeof(T)) return std::unexpected(ReadError::unexpected_end());
  List values;
  if constexpr (std::is_same_v<List, std::vector<T>>) {
    values.resize(static_cast<std::size_t>(count));
  } else if (!values.resize(static_cast<std::size_t>(count))) {
    return std::unexpected(ReadError::unexpected_end());
  }
  if (count != 0) {
    std::memcpy(values.data(), cursor.bytes().data() + cursor.position(),
                values.size() * sizeof(T));
  }
  cursor.skip(values.size() * sizeof(T));
  return values;
}

// A reader of `count` values for RecordReader::read.
template <class List>
auto value_list(std::uint64_t count) {
  return [count](ByteCursor& cursor) { return read_value_list<List>(cursor, count); };
}

// A record whose stored form is exactly its in-memory layout (32-bit floats back to back) is
// copied in one step when all its bytes are there. Otherwise its declared reader runs, so a
// short record fails with the same frames and cursor restore as ever.
template <class T, class Declared>
ReadResult<T> read_packed(ByteCursor& cursor, Declared&& declared) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (cursor.remaining() < sizeof(T)) return declared(cursor);
  T value;
  std::memcpy(&value, cursor.bytes().data() + cursor.position(), sizeof(T));
  cursor.skip(sizeof(T));
  return value;
}

static_assert(sizeof(Vector3) == 12 && sizeof(Plane) == 16 && sizeof(Sphere) == 16 &&
                  sizeof(Frame) == 28,
              "math records are stored as their fields back to back");

inline ReadResult<Vector3> read_vector3(ByteCursor& c) {
  return read_packed<Vector3>(c, Vector3::read);
}
inline ReadResult<Plane> read_plane(ByteCursor& c) {
  return read_packed<Plane>(c, Plane::read);
}
inline ReadResult<Sphere> read_sphere(ByteCursor& c) {
  return read_packed<Sphere>(c, Sphere::read);
}
inline ReadResult<Frame> read_frame(ByteCursor& c) {
  return read_packed<Frame>(c, Frame::read);
}

}  // namespace vellmar::dat::detail
