#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vellmar::dat {

// Colour statistics of an RGBA image; channels on a 0 to 1 scale, alpha ignored.
struct SurfaceStats {
  float mean_r = 0;
  float mean_g = 0;
  float mean_b = 0;
  float std_r = 0;
  float std_g = 0;
  float std_b = 0;
  float mean_luma = 0;
  float luma_variance = 0;  // a variance, not a standard deviation
  float hue = 0;            // of the mean colour, degrees in [0, 360)
  float saturation = 0;     // of the mean colour (HSV)

  bool operator==(const SurfaceStats&) const = default;
};

// The kinds of material a surface can look like, numbered as the survey reports them.
enum class SurfaceCategory : std::uint8_t {
  Stone = 0,
  Wood = 1,
  Metal = 2,
  Sand = 3,
  Lava = 4,
  Water = 5,
  Foliage = 6,
  Cloth = 7,
  Dirt = 8,
  Snow = 9,
  Brick = 10,
  Tile = 11,
  Generic = 12,
};

// The name printed for a category ("Stone", "Wood", ...).
std::string_view category_name(SurfaceCategory category);

// Statistics of `width` x `height` RGBA pixels; all zero when there are no pixels or fewer
// bytes than the image needs. Never allocates.
SurfaceStats compute_stats(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height);

// The first rule of the cascade that the statistics and the surface's type bits satisfy.
SurfaceCategory classify(const SurfaceStats& stats, std::uint32_t surface_type);

}  // namespace vellmar::dat
