/*
 * Reads a surface texture record: id, a 32-bit value, one byte, then a signed-count list of
 * texture ids that refuses negative counts.
 */
#include "vellmar/dat/file_type/surface_texture.hpp"

#include "signed_count_list.hpp"

namespace vellmar::dat {

ReadResult<SurfaceTexture> SurfaceTexture::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return cursor.record<SurfaceTexture>("SurfaceTexture", [](RecordReader& r) {
    return SurfaceTexture{
        .id = r.field("id", &ByteCursor::read_u32),
        .unknown_int = r.field("unknown_int", &ByteCursor::read_u32),
        .unknown_byte = r.field("unknown_byte", &ByteCursor::read_u8),
        .textures = r.field("textures", detail::read_signed_count_u32_list),
    };
  });
}

}  // namespace vellmar::dat
