#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar::dat {

// The list of textures (render images) behind a textured surface.
struct SurfaceTexture {
  std::uint32_t id = 0;  // as stored; never compared with the identifier it was fetched by
  std::uint32_t unknown_int = 0;
  std::uint8_t unknown_byte = 0;
  std::vector<std::uint32_t> textures{};

  static constexpr std::string_view kRecordName = "SurfaceTexture";
  static ReadResult<SurfaceTexture> unpack(std::span<const std::uint8_t> bytes);
  bool operator==(const SurfaceTexture&) const = default;
};

}  // namespace vellmar::dat
