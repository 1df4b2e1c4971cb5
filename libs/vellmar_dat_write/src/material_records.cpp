/*
 * Turns surface, surface-texture, texture and palette records into byte buffers: each function
 * writes its record's fields in a fixed order through one ByteWriter and takes its bytes at the
 * end, with lists written as a signed 32-bit count followed by their items.
 */
#include "vellmar/dat_write/material_records.hpp"

#include "vellmar/dat_write/byte_writer.hpp"

namespace vellmar::dat_write {

std::vector<std::uint8_t> encode_surface(const dat::Surface& surface) {
  ByteWriter w;
  w.u32(surface.surface_type);
  // A textured surface stores a texture and palette id in place of a colour; a missing reference
  // or colour writes zeros.
  if ((surface.surface_type & dat::Surface::kTexturedMask) != 0) {
    const dat::TextureRefs refs = surface.texture_refs.value_or(dat::TextureRefs{});
    w.u32(refs.orig_texture_id).u32(refs.orig_palette_id);
  } else {
    w.u32(surface.color_value.value_or(0));
  }
  w.f32(surface.translucency).f32(surface.luminosity).f32(surface.diffuse);
  return w.take();
}

std::vector<std::uint8_t> encode_surface_texture(const dat::SurfaceTexture& surface_texture) {
  ByteWriter w;
  w.u32(surface_texture.id).u32(surface_texture.unknown_int).u8(surface_texture.unknown_byte);
  w.i32(static_cast<std::int32_t>(surface_texture.textures.size()));
  for (std::uint32_t id : surface_texture.textures)
    w.u32(id);
  return w.take();
}

std::vector<std::uint8_t> encode_texture(const dat::Texture& texture) {
  ByteWriter w;
  w.u32(texture.id).u32(texture._unknown).i32(texture.width).i32(texture.height);
  w.u32(texture.format_raw).i32(static_cast<std::int32_t>(texture.source_data.size()));
  w.bytes(texture.source_data);
  // Written only when present, and no flag marks whether it was.
  if (texture.default_palette_id) w.u32(*texture.default_palette_id);
  return w.take();
}

std::vector<std::uint8_t> encode_palette(const dat::Palette& palette) {
  ByteWriter w;
  w.u32(palette.id).i32(static_cast<std::int32_t>(palette.colors.size()));
  for (std::uint32_t color : palette.colors)
    w.u32(color);
  return w.take();
}

}  // namespace vellmar::dat_write
