#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat {

// The surface texture and palette that a textured surface draws with.
struct TextureRefs {
  std::uint32_t orig_texture_id = 0;  // a SurfaceTexture
  std::uint32_t orig_palette_id = 0;

  static ReadResult<TextureRefs> read(ByteCursor& cursor);
  bool operator==(const TextureRefs&) const = default;
};

// The material a polygon is painted with: a texture reference or a solid colour, never both.
struct Surface {
  // Either bit means the surface is textured rather than a solid colour.
  static constexpr std::uint32_t kTexturedMask = 0x6;

  std::uint32_t surface_type = 0;
  std::optional<TextureRefs> texture_refs{};
  std::optional<std::uint32_t> color_value{};  // 0xAARRGGBB
  float translucency = 0;
  float luminosity = 0;
  float diffuse = 0;

  static constexpr std::string_view kRecordName = "Surface";
  static ReadResult<Surface> unpack(std::span<const std::uint8_t> bytes);
  bool operator==(const Surface&) const = default;
};

}  // namespace vellmar::dat
