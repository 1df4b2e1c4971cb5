/*
 * Builds the portal archive the material tests read. Helpers fill texture, surface and
 * surface-texture records, and write_material_portal encodes each with the archive builder, adds
 * one palette, records that fail to decode and one compressed record, then writes the file. The
 * expected pixels sit beside them.
 */
#include "material_fixture.hpp"

#include <gtest/gtest.h>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace vellmar::test {

namespace tf = dat::texture_format;

const Bytes kBgraSource = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// Each 4-byte pixel of kBgraSource with its first and third bytes swapped: 1,2,3,4 becomes
// 3,2,1,4.
const Bytes kBgraAsRgba = {3,  2,  1,  4,  7,  6,  5,  8,  11, 10, 9,  12,
                           15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24};

dat::Texture make_texture(std::uint32_t id, std::int32_t width, std::int32_t height,
                          std::uint32_t format, Bytes data, std::optional<std::uint32_t> palette) {
  dat::Texture t;
  t.id = id;
  t.width = width;
  t.height = height;
  t.format_raw = format;
  // The length is read before the move below, because afterwards data is a moved-from vector.
  t.length = static_cast<std::int32_t>(data.size());
  t.source_data = std::move(data);
  t.default_palette_id = palette;
  return t;
}

dat::Surface solid_surface(std::uint32_t argb) {
  dat::Surface s;
  s.surface_type = 0x1;
  s.color_value = argb;
  return s;
}

dat::Surface textured_surface(std::uint32_t surface_texture_id) {
  dat::Surface s;
  s.surface_type = 0x2;
  s.texture_refs = dat::TextureRefs{.orig_texture_id = surface_texture_id, .orig_palette_id = 0};
  return s;
}

Bytes ramp_rgba() {
  Bytes out;
  // 64 pixels of four bytes, 256 bytes in all. Red x*32 tops out at 224 and blue 255-x*16 falls to
  // 143, so no channel wraps past 255.
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      out.insert(out.end(), {static_cast<std::uint8_t>(x * 32), static_cast<std::uint8_t>(y * 32),
                             static_cast<std::uint8_t>(255 - x * 16), 255});
    }
  }
  return out;
}

namespace {

dat::SurfaceTexture surface_texture(std::uint32_t id, std::vector<std::uint32_t> textures) {
  dat::SurfaceTexture st;
  st.id = id;
  st.textures = std::move(textures);
  return st;
}

}  // namespace

dat::Texture write_material_portal(const std::filesystem::path& path) {
  // Kept apart from the other textures so the stored record can be returned for callers to decode
  // themselves.
  const dat::Texture dxt1 =
      make_texture(0x06000002, 8, 8, tf::kDxt1, dat_write::encode_dxt1(ramp_rgba(), 8, 8));
  dat_write::ArchiveBuilder portal;
  const auto add_texture = [&portal](const dat::Texture& t) {
    portal.add(t.id, dat_write::encode_texture(t));
  };
  add_texture(make_texture(0x06000001, 2, 3, tf::kBgra8, kBgraSource));
  add_texture(dxt1);
  add_texture(make_texture(0x06000003, 2, 2, tf::kIndex8, {0, 1, 1, 0}, 0x04000001));
  // Palette 0x04000099 is never added, so this texture's palette lookup fails.
  add_texture(make_texture(0x06000004, 1, 1, tf::kIndex8, {0}, 0x04000099));
  add_texture(make_texture(0x06000005, 1, 1, tf::kRgb565, {0, 0}));
  add_texture(make_texture(0x06000006, 0, 0, tf::kBgra8, {}));
  portal.add(0x04000001,
             dat_write::encode_palette({.id = 0x04000001, .colors = {0xFF112233, 0x80445566}}));
  portal.add(0x08000001, dat_write::encode_surface(solid_surface(0xFF2040C0)));
  portal.add(0x08000002, dat_write::encode_surface(textured_surface(0x05000001)),
             {.compressed = true});
  portal.add(0x08000003, dat_write::encode_surface(textured_surface(0x05000002)));
  // Four raw bytes, not an encoded surface, so reading them as one runs out of data.
  portal.add(0x08000004, Bytes{0x01, 0, 0, 0});
  portal.add(0x05000001, dat_write::encode_surface_texture(
                             surface_texture(0x05000001, {0x06000005, 0x06000003, 0x06000001})));
  portal.add(0x05000002, dat_write::encode_surface_texture(surface_texture(0x05000002, {})));
  const auto written = portal.write(path);
  // This uses EXPECT, since ASSERT can only return from a void function. The error is streamed
  // only when the expectation fails.
  EXPECT_TRUE(written.has_value()) << written.error().to_string();
  return dxt1;
}

}  // namespace vellmar::test
