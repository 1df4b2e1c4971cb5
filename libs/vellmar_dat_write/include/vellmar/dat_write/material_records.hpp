#pragma once

#include <cstdint>
#include <vector>

#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/file_type/texture.hpp"

namespace vellmar::dat_write {

// The stored bytes of the material records, the exact inverse of their readers.

// The type bits choose the stored form, as on reading: texture references when (type AND 0x6)
// is set (zeros when absent), otherwise the colour (0 when absent).
std::vector<std::uint8_t> encode_surface(const dat::Surface& surface);

std::vector<std::uint8_t> encode_surface_texture(const dat::SurfaceTexture& surface_texture);

// `length` is written as the size of `source_data`. `default_palette_id` is written only when
// present, so a paletted texture without one yields bytes that end too early on purpose.
std::vector<std::uint8_t> encode_texture(const dat::Texture& texture);

std::vector<std::uint8_t> encode_palette(const dat::Palette& palette);

}  // namespace vellmar::dat_write
