/*
 * Reads a palette record with a 32-bit id followed by a signed count and that many 32-bit colour
 * words; a negative count fails the read.
 */
#include "vellmar/dat/file_type/palette.hpp"

#include "signed_count_list.hpp"

namespace vellmar::dat {

ReadResult<Palette> Palette::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return cursor.record<Palette>("Palette", [](RecordReader& r) {
    return Palette{.id = r.field("id", &ByteCursor::read_u32),
                   .colors = r.field("colors", detail::read_signed_count_u32_list)};
  });
}

}  // namespace vellmar::dat
