/*
 * Reads a surface record whose type bits decide whether texture references or a plain colour value
 * follow, then its three float properties.
 */
#include "vellmar/dat/file_type/surface.hpp"

namespace vellmar::dat {

ReadResult<TextureRefs> TextureRefs::read(ByteCursor& cursor) {
  return cursor.record<TextureRefs>("TextureRefs", [](RecordReader& r) {
    return TextureRefs{.orig_texture_id = r.field("orig_texture_id", &ByteCursor::read_u32),
                       .orig_palette_id = r.field("orig_palette_id", &ByteCursor::read_u32)};
  });
}

ReadResult<Surface> Surface::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  return cursor.record<Surface>("Surface", [](RecordReader& r) {
    Surface s;
    s.surface_type = r.field("surface_type", &ByteCursor::read_u32);
    // Exactly one of the next two optional fields is read: texture references when a masked type
    // bit is set, otherwise the colour value.
    const bool textured = (s.surface_type & kTexturedMask) != 0;
    s.texture_refs = r.optional_field(textured, "texture_refs", TextureRefs::read);
    s.color_value = r.optional_field(!textured, "color_value", &ByteCursor::read_u32);
    s.translucency = r.field("translucency", &ByteCursor::read_f32);
    s.luminosity = r.field("luminosity", &ByteCursor::read_f32);
    s.diffuse = r.field("diffuse", &ByteCursor::read_f32);
    return s;
  });
}

}  // namespace vellmar::dat
