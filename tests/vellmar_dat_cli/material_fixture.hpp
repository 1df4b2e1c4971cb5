#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli_support.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"

namespace vellmar::test {

dat::Texture make_texture(std::uint32_t id, std::int32_t width, std::int32_t height,
                          std::uint32_t format, Bytes data,
                          std::optional<std::uint32_t> palette = {});
dat::Surface solid_surface(std::uint32_t argb);
dat::Surface textured_surface(std::uint32_t surface_texture_id);

// 8 x 8 RGBA with a colour ramp: distinct DXT endpoints in every block.
Bytes ramp_rgba();

// BGRA (blue first) source bytes of texture 0x06000001, 2 x 3 pixels, and the RGBA they become.
extern const Bytes kBgraSource;
extern const Bytes kBgraAsRgba;

// A portal archive of materials:
//   0x06000001 BGRA 2 x 3; 0x06000002 DXT1 8 x 8 (the ramp); 0x06000003 paletted 2 x 2 with
//   palette 0x04000001 (0xFF112233, 0x80445566); 0x06000004 paletted with a missing palette;
//   0x06000005 format 23 (not decodable); 0x06000006 BGRA 0 x 0;
//   0x08000001 solid colour 0xFF2040C0; 0x08000002 textured, surface texture 0x05000001 listing
//   0x06000005, 0x06000003, 0x06000001; 0x08000003 textured, 0x05000002 listing nothing;
//   0x08000004 four bytes that are no surface.
// Returns the DXT1 texture as stored.
dat::Texture write_material_portal(const std::filesystem::path& path);

}  // namespace vellmar::test
