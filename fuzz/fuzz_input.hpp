#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <span>

namespace vellmar::fuzz {

using ByteSpan = std::span<const std::uint8_t>;

// Takes small values and sub-ranges off the front of a fuzzer input. Reads past the end yield
// zeros and empty ranges, so every input is usable.
class InputSplitter {
 public:
  InputSplitter(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  template <class T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), rest_.size());
    std::memcpy(&value, rest_.data(), n);
    rest_ = rest_.subspan(n);
    return value;
  }

  // A part whose length is stored in front of it as a 32-bit value, cut to what is there.
  ByteSpan take_prefixed() {
    const auto length = std::min<std::size_t>(take<std::uint32_t>(), rest_.size());
    const ByteSpan part = rest_.first(length);
    rest_ = rest_.subspan(length);
    return part;
  }

  ByteSpan rest() const { return rest_; }

 private:
  ByteSpan rest_;
};

// Stops the run with a crash report when a property of the library does not hold.
inline void require(bool holds, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "property failed at %s:%u\n", where.file_name(),
               static_cast<unsigned>(where.line()));
  std::abort();
}

// What a reader accepted, written back by the writing library, reads again and writes back to
// the same bytes: the reader and the writer agree on every field they keep.
template <class Record, class Encode, class Decode>
void require_stable_encoding(const Record& record, Encode encode, Decode decode) {
  const auto written = encode(record);
  const auto again = decode(ByteSpan(written));
  require(again.has_value());
  require(encode(*again) == written);
}

}  // namespace vellmar::fuzz
