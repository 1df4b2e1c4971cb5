/*
 * Computes colour statistics of an RGBA8 image and sorts a surface into a material category from
 * them and from bits of its surface type. compute_stats makes two passes over the pixels through
 * byte-indexed lookup tables. The first pass sums channel values and luma, and the second sums
 * squared deviations from the channel means. Hue and saturation are then derived in single
 * precision from the means. classify applies an ordered series of threshold tests, where the first
 * match wins and Generic is left over.
 */
#include "vellmar/dat/surface_classify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vellmar::dat {

namespace {

// Channel byte / 255 and its luma terms, as the per-pixel arithmetic would compute them: a
// table lookup gives the same bits, since every entry is one correctly rounded operation.
struct ChannelTables {
  // Each table is indexed by a channel byte 0..255.
  std::array<double, 256> unit{};
  std::array<double, 256> luma_r{};
  std::array<double, 256> luma_g{};
  std::array<double, 256> luma_b{};
};

// constexpr, so the tables are built at compile time.
constexpr ChannelTables make_channel_tables() {
  ChannelTables t;
  for (int v = 0; v < 256; ++v) {
    const double unit = static_cast<double>(v) / 255.0;
    t.unit[v] = unit;
    t.luma_r[v] = 0.299 * unit;
    t.luma_g[v] = 0.587 * unit;
    t.luma_b[v] = 0.114 * unit;
  }
  return t;
}

constexpr ChannelTables kChannels = make_channel_tables();

struct FirstPassSums {
  double r = 0, g = 0, b = 0, luma = 0, luma_sq = 0;
};

// Sums in pixel order: the order of the additions fixes the bits of the result.
FirstPassSums first_pass(const std::uint8_t* p, std::uint64_t n) {
  FirstPassSums s;
  for (std::uint64_t i = 0; i < n; ++i, p += 4) {
    // The luma terms are added as (r + g) + b; the alpha byte p[3] is skipped and the pointer
    // moves four bytes per pixel.
    const double y = (kChannels.luma_r[p[0]] + kChannels.luma_g[p[1]]) + kChannels.luma_b[p[2]];
    s.r += kChannels.unit[p[0]];
    s.g += kChannels.unit[p[1]];
    s.b += kChannels.unit[p[2]];
    s.luma += y;
    s.luma_sq += y * y;
  }
  return s;
}

// Squared deviation from the mean of every channel value.
std::array<double, 256> squared_deviations(double mean) {
  std::array<double, 256> table;
  for (int v = 0; v < 256; ++v) {
    const double d = kChannels.unit[v] - mean;
    table[v] = d * d;
  }
  return table;
}

struct Deviations {
  double r = 0, g = 0, b = 0;
};

// Sums squared deviations from the means of the first pass; compute_stats divides these by the
// pixel count, giving population deviations.
Deviations second_pass(const std::uint8_t* p, std::uint64_t n, double mean_r, double mean_g,
                       double mean_b) {
  const auto dev_r = squared_deviations(mean_r);
  const auto dev_g = squared_deviations(mean_g);
  const auto dev_b = squared_deviations(mean_b);
  Deviations s;
  for (std::uint64_t i = 0; i < n; ++i, p += 4) {
    s.r += dev_r[p[0]];
    s.g += dev_g[p[1]];
    s.b += dev_b[p[2]];
  }
  return s;
}

// Hue (degrees) and HSV saturation of one colour, in single precision.
void hue_and_saturation(SurfaceStats& stats) {
  constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
  const float r = stats.mean_r, g = stats.mean_g, b = stats.mean_b;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  // A black mean (max at or below epsilon) or a grey one (delta at or below epsilon) returns
  // early, leaving hue and saturation as compute_stats initialised them.
  if (max <= kEpsilon) return;
  const float delta = max - min;
  if (delta <= kEpsilon) return;
  float h;
  if (max == r) {
    // Example: r = 1, g = 0, b = 0.5 gives delta 1 and h = fmod(-0.5, 6) = -0.5, so hue = -30,
    // wrapped below to 330.
    h = std::fmod((g - b) / delta, 6.0f);
  } else if (max == g) {
    h = (b - r) / delta + 2.0f;
  } else {
    h = (r - g) / delta + 4.0f;
  }
  float hue = 60.0f * h;
  if (hue < 0.0f) hue += 360.0f;
  stats.hue = hue;
  stats.saturation = delta / max;
}

}  // namespace

// The enum value indexes the names directly; any value past the table gives "Generic".
std::string_view category_name(SurfaceCategory category) {
  static constexpr std::array<std::string_view, 13> kNames = {
      "Stone", "Wood", "Metal", "Sand",  "Lava", "Water",   "Foliage",
      "Cloth", "Dirt", "Snow",  "Brick", "Tile", "Generic",
  };
  const auto index = static_cast<std::size_t>(category);
  return index < kNames.size() ? kNames[index] : "Generic";
}

SurfaceStats compute_stats(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height) {
  // The product is taken in 64 bits so width * height cannot overflow. A zero size, a count too
  // large to multiply by 4, or a buffer shorter than n pixels returns default stats.
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0 || n > std::numeric_limits<std::uint64_t>::max() / 4 || rgba.size() / 4 < n) {
    return SurfaceStats{};
  }
  const double count = static_cast<double>(n);
  const FirstPassSums sums = first_pass(rgba.data(), n);
  const double mean_r = sums.r / count;
  const double mean_g = sums.g / count;
  const double mean_b = sums.b / count;
  const double mean_luma = sums.luma / count;
  // E[y²] - E[y]² can come out slightly below zero through rounding, so it is clamped.
  double luma_variance = sums.luma_sq / count - mean_luma * mean_luma;
  if (luma_variance < 0) luma_variance = 0;
  const Deviations dev = second_pass(rgba.data(), n, mean_r, mean_g, mean_b);

  SurfaceStats stats{
      .mean_r = static_cast<float>(mean_r),
      .mean_g = static_cast<float>(mean_g),
      .mean_b = static_cast<float>(mean_b),
      .std_r = static_cast<float>(std::sqrt(dev.r / count)),
      .std_g = static_cast<float>(std::sqrt(dev.g / count)),
      .std_b = static_cast<float>(std::sqrt(dev.b / count)),
      .mean_luma = static_cast<float>(mean_luma),
      .luma_variance = static_cast<float>(luma_variance),
  };
  hue_and_saturation(stats);
  return stats;
}

// The tests run in a fixed order and the first match decides, so moving one changes which category
// overlapping colours get.
SurfaceCategory classify(const SurfaceStats& s, std::uint32_t surface_type) {
  const float r = s.mean_r, g = s.mean_g, b = s.mean_b;
  const float l = s.mean_luma, v = s.luma_variance, h = s.hue, sat = s.saturation;
  const bool lava_bit = (surface_type & 0x40) != 0;
  const bool water_bit = (surface_type & 0x10) != 0;
  const bool foliage_bit = (surface_type & 0x4) != 0;

  // Lava needs its bit set and the water bit clear, plus a red, low-variance mean.
  if (lava_bit && r > 0.4f && r > 1.2f * g && !water_bit && r > 1.5f * b && v < 0.05f) {
    return SurfaceCategory::Lava;
  }
  if (b > 0.2f && b > g && b > r && water_bit) return SurfaceCategory::Water;
  // A green-dominant mean is foliage at saturation above 0.3 alone, or above 0.15 when the foliage
  // bit is set.
  if (g > b && g > r && ((foliage_bit && sat > 0.15f) || sat > 0.3f)) {
    return SurfaceCategory::Foliage;
  }
  if (sat < 0.12f && l > 0.78f && v < 0.02f) return SurfaceCategory::Snow;
  if (v < 0.06f && l >= 0.55f && sat >= 0.2f && sat <= 0.5f && h >= 30.0f && h <= 60.0f) {
    return SurfaceCategory::Sand;
  }
  // Dark browns (luma below 0.35) are wood and lighter ones dirt, for both brown tests below.
  const auto wood_or_dirt = [l] {
    return l < 0.35f ? SurfaceCategory::Wood : SurfaceCategory::Dirt;
  };
  if (r > 1.4f * g && r > 1.4f * b && h >= 5.0f && h <= 50.0f) return wood_or_dirt();
  if (h >= 15.0f && h <= 55.0f && v < 0.13f && sat >= 0.1f && sat <= 0.65f && l < 0.55f) {
    return wood_or_dirt();
  }
  if (sat < 0.12f && l > 0.45f && v < 0.025f) return SurfaceCategory::Metal;
  // Stone is accepted two ways: flat mid-luma greys, or low-saturation surfaces with variance of
  // at least 0.025.
  if (l >= 0.1f && l <= 0.65f && sat < 0.2f && v < 0.04f) return SurfaceCategory::Stone;
  if (l >= 0.1f && sat < 0.25f && v >= 0.025f) return SurfaceCategory::Stone;
  return SurfaceCategory::Generic;
}

}  // namespace vellmar::dat
