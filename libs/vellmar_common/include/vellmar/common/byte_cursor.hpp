#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vellmar/common/read_error.hpp"

namespace vellmar {

static_assert(std::endian::native == std::endian::little, "stored data is little-endian");

class RecordReader;

// A read position over the bytes of one archive entry. A single value either comes back whole,
// the position advanced by exactly its size, or fails with end of data and leaves the position
// alone. A record that fails part way is another matter: a declared record (`record`) puts the
// position back at its start, a hand-written one (`unframed`) leaves it just past the last field
// that was read.
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  void seek(std::size_t position) { pos_ = position; }
  // Moves forward without reading: the position may pass the end, so only a later read fails.
  void skip(std::size_t count) { pos_ = count > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + count; }

  ReadResult<std::uint8_t> read_u8() { return read_le<std::uint8_t>(); }
  ReadResult<std::uint16_t> read_u16() { return read_le<std::uint16_t>(); }
  ReadResult<std::uint32_t> read_u32() { return read_le<std::uint32_t>(); }
  ReadResult<std::uint64_t> read_u64() { return read_le<std::uint64_t>(); }
  ReadResult<std::int16_t> read_i16() { return read_le<std::int16_t>(); }
  ReadResult<std::int32_t> read_i32() { return read_le<std::int32_t>(); }
  ReadResult<float> read_f32() { return read_le<float>(); }

  // A fixed-width little-endian value; end of data is "failed to fill whole buffer".
  template <class T>
    requires std::is_trivially_copyable_v<T>
  ReadResult<T> read_le() {
    if (remaining() < sizeof(T)) return std::unexpected(ReadError::unexpected_end());
    T value;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }

  // A byte array of a stored or fixed length; end of data is "not enough bytes in reader".
  ReadResult<std::span<const std::uint8_t>> view_bytes(std::size_t count) {
    if (remaining() < count) {
      return std::unexpected(ReadError::unexpected_end(kNotEnoughBytesInReader));
    }
    auto view = bytes_.subspan(pos_, count);
    pos_ += count;
    return view;
  }
  ReadResult<std::vector<std::uint8_t>> read_bytes(std::size_t count) {
    auto view = view_bytes(count);
    if (!view) return std::unexpected(std::move(view).error());
    return std::vector<std::uint8_t>(view->begin(), view->end());
  }
  template <std::size_t N>
  ReadResult<std::array<std::uint8_t, N>> read_array() {
    auto view = view_bytes(N);
    if (!view) return std::unexpected(std::move(view).error());
    std::array<std::uint8_t, N> out;
    std::copy(view->begin(), view->end(), out.begin());
    return out;
  }

  // A declared record: `body` reads the fields through a RecordReader. When a field fails, the
  // error gets "While parsing field '<field>' in <name>" and the cursor returns to the start.
  template <class T, class Body>
  ReadResult<T> record(std::string_view name, Body&& body);

  // A hand-written reader: the same field plumbing without frames of its own or a restore.
  template <class T, class Body>
  ReadResult<T> unframed(Body&& body);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The value type that a reader (a callable taking ByteCursor&) yields on success.
template <class Reader>
using read_value_t = typename std::invoke_result_t<Reader, ByteCursor&>::value_type;

// Reads the fields of one record with a sticky error: after the first failure every further
// read is skipped and yields a default value, so a reader is written straight down its layout
// and the outcome is checked once, by ByteCursor::record or ByteCursor::unframed.
class RecordReader {
 public:
  RecordReader(ByteCursor& cursor, std::string_view record_name)
      : cursor_(cursor), record_name_(record_name) {}

  bool ok() const { return !error_.has_value(); }
  ByteCursor& cursor() { return cursor_; }

  // A field of a declared record; a failure gets this field's frame.
  template <class Reader>
  read_value_t<Reader> field(std::string_view name, Reader&& reader,
                             std::source_location where = std::source_location::current()) {
    auto value = read(std::forward<Reader>(reader));
    if (fresh_failure_) add_field_frame(name, where);
    return value;
  }

  // A field that is stored only when `present` holds.
  template <class Reader>
  std::optional<read_value_t<Reader>> optional_field(
      bool present, std::string_view name, Reader&& reader,
      std::source_location where = std::source_location::current()) {
    if (!present || !ok()) return std::nullopt;
    auto value = field(name, std::forward<Reader>(reader), where);
    if (!ok()) return std::nullopt;
    return value;
  }

  // A list field of `count` elements; a failing element gets the list field's frame on top of
  // its own. `min_element_size` is the smallest stored size of one element: room is reserved
  // only for as many elements as the remaining bytes can hold.
  template <class Reader>
  std::vector<read_value_t<Reader>> list(
      std::string_view name, std::uint64_t count, Reader&& element,
      std::size_t min_element_size = 1,
      std::source_location where = std::source_location::current()) {
    auto values = read_list(count, std::forward<Reader>(element), min_element_size);
    if (fresh_failure_) add_field_frame(name, where);
    return values;
  }

  // A value read without a frame (hand-written readers, and fields whose frames the format
  // leaves to the nested record).
  template <class Reader>
  read_value_t<Reader> read(Reader&& reader) {
    using T = read_value_t<Reader>;
    fresh_failure_ = false;
    if (error_) return T{};
    auto result = std::invoke(std::forward<Reader>(reader), cursor_);
    if (!result) {
      fail(std::move(result).error());
      return T{};
    }
    return std::move(*result);
  }

  // A list read without a frame of its own.
  template <class Reader>
  std::vector<read_value_t<Reader>> read_list(std::uint64_t count, Reader&& element,
                                              std::size_t min_element_size = 1) {
    std::vector<read_value_t<Reader>> values;
    fresh_failure_ = false;
    if (error_) return values;
    const std::uint64_t fits = cursor_.remaining() / std::max<std::size_t>(min_element_size, 1);
    values.reserve(static_cast<std::size_t>(std::min(count, fits)));
    for (std::uint64_t i = 0; i < count; ++i) {
      auto result = std::invoke(element, cursor_);
      if (!result) {
        fail(std::move(result).error());
        return {};
      }
      values.push_back(std::move(*result));
    }
    return values;
  }

  // Moves forward without reading (alignment bytes); only a later read can fail.
  void skip(std::size_t count) {
    if (ok()) cursor_.skip(count);
  }

  // Ends the record with the given error (a reader's own custom error or assertion).
  void fail(ReadError error) {
    if (error_) return;
    error_ = std::move(error);
    fresh_failure_ = true;
  }

  std::optional<ReadError> take_error() { return std::exchange(error_, std::nullopt); }

 private:
  void add_field_frame(std::string_view field, const std::source_location& where);

  ByteCursor& cursor_;
  std::string_view record_name_;
  std::optional<ReadError> error_;
  bool fresh_failure_ = false;  // the last read is the one that failed
};

template <class T, class Body>
ReadResult<T> ByteCursor::record(std::string_view name, Body&& body) {
  const std::size_t start = pos_;
  RecordReader reader(*this, name);
  T value = std::invoke(std::forward<Body>(body), reader);
  if (auto error = reader.take_error()) {
    pos_ = start;
    return std::unexpected(std::move(*error));
  }
  return value;
}

template <class T, class Body>
ReadResult<T> ByteCursor::unframed(Body&& body) {
  RecordReader reader(*this, {});
  T value = std::invoke(std::forward<Body>(body), reader);
  if (auto error = reader.take_error()) return std::unexpected(std::move(*error));
  return value;
}

}  // namespace vellmar
