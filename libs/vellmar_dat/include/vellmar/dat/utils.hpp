#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/dat/error.hpp"

namespace vellmar::dat {

// std::allocator, except that an element made without a value is default-initialised: a
// byte buffer resized to its final length is left unset rather than zero-filled, for buffers
// that are written in full before anything reads them.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}  // NOLINT: as std::allocator

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    std::construct_at(at, std::forward<Args>(args)...);
  }
};

// An owned byte buffer as the archive hands it out: a std::vector of bytes whose growth does
// not zero-fill. It converts to std::span<const std::uint8_t> and compares equal to a
// std::vector<std::uint8_t> holding the same bytes.
using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

inline bool operator==(const ByteBuffer& a, const std::vector<std::uint8_t>& b) {
  return std::ranges::equal(a, b);
}

// The packed unsigned integer of one, two or four bytes (at most 0x3FFFFFFF).
ReadResult<std::uint32_t> read_compressed_u32(ByteCursor& cursor);

// A packed count followed by that many unsigned 32-bit values.
ReadResult<std::vector<std::uint32_t>> read_smart_vec(ByteCursor& cursor);

// Expands the stored bytes of a compressed entry (a 4-byte length, then the token stream).
// Malformed data is no error: decoding stops at the first token that cannot be completed. The
// only failure is an output buffer that cannot be had (`Io`, "cannot reserve N bytes for the
// decompressed data"); out of memory is an error value throughout the library, never an
// exception or an abort.
DatResult<ByteBuffer> decompress_lrs(std::span<const std::uint8_t> stored);

}  // namespace vellmar::dat
