// Colour statistics over any pixels and any claimed size, and the rule cascade over any
// statistics, including ones no image yields (NaN, infinities, negative values).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "vellmar/dat/surface_classify.hpp"

namespace {

using vellmar::dat::SurfaceCategory;
using vellmar::dat::SurfaceStats;
using vellmar::fuzz::require;

bool within(float value, float low, float high) {
  return value >= low && value <= high;
}

void require_plausible(const SurfaceStats& s) {
  for (float mean : {s.mean_r, s.mean_g, s.mean_b, s.mean_luma, s.saturation}) {
    require(within(mean, 0.0f, 1.0f));
  }
  for (float deviation : {s.std_r, s.std_g, s.std_b})
    require(within(deviation, 0.0f, 0.5f));
  require(within(s.luma_variance, 0.0f, 0.25f));
  // A hue a hair below 0 wraps to exactly 360 in single precision.
  require(s.hue >= 0.0f && s.hue <= 360.0f);
}

void require_named(SurfaceCategory category) {
  const auto number = static_cast<unsigned>(category);
  require(number <= static_cast<unsigned>(SurfaceCategory::Generic));
  require(!vellmar::dat::category_name(category).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellmar::fuzz::InputSplitter input(data, size);
  const auto width = input.take<std::uint32_t>();
  const auto height = input.take<std::uint32_t>();
  const auto surface_type = input.take<std::uint32_t>();
  const auto raw_stats = input.take<SurfaceStats>();
  const auto pixels = input.rest();

  const SurfaceStats stats = vellmar::dat::compute_stats(pixels, width, height);
  const std::uint64_t pixel_count = std::uint64_t{width} * height;
  if (pixel_count == 0 || pixels.size() / 4 < pixel_count) {
    require(stats == SurfaceStats{});
  } else {
    require_plausible(stats);
  }
  require_named(vellmar::dat::classify(stats, surface_type));
  require_named(vellmar::dat::classify(raw_stats, surface_type));
  return 0;
}
