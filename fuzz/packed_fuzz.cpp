// The packed unsigned integer and the counted list: values, consumed lengths and the rule that a
// count the data cannot hold fails instead of reserving room for it.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/utils.hpp"

namespace {

using vellmar::ByteCursor;
using vellmar::fuzz::require;

std::size_t packed_length(std::uint8_t first) {
  if ((first & 0x80) == 0) return 1;
  return (first & 0x40) == 0 ? 2 : 4;
}

void check_packed(vellmar::fuzz::ByteSpan bytes) {
  ByteCursor cursor(bytes);
  const auto value = vellmar::dat::read_compressed_u32(cursor);
  if (bytes.empty()) {
    require(!value.has_value());
    return;
  }
  const std::size_t length = packed_length(bytes[0]);
  require(value.has_value() == (bytes.size() >= length));
  if (!value) return;
  require(cursor.position() == length);
  require(*value <= 0x3FFFFFFF);
}

void check_list(vellmar::fuzz::ByteSpan bytes) {
  ByteCursor count_cursor(bytes);
  const auto count = vellmar::dat::read_compressed_u32(count_cursor);
  ByteCursor cursor(bytes);
  const auto list = vellmar::dat::read_smart_vec(cursor);
  if (!count) {
    require(!list.has_value());
    return;
  }
  const std::uint64_t needed = count_cursor.position() + std::uint64_t{*count} * 4;
  require(list.has_value() == (needed <= bytes.size()));
  if (!list) return;
  require(list->size() == *count);
  require(cursor.position() == needed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vellmar::fuzz::ByteSpan bytes(data, size);
  check_packed(bytes);
  check_list(bytes);
  return 0;
}
