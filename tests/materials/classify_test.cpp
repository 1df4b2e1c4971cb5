/*
 * Tests `compute_stats` and `classify` together. `compute_stats` reduces an RGBA8 buffer of a
 * given width and height to per-channel means and deviations, mean luma, luma variance, hue and
 * saturation. `classify` maps those statistics plus a surface-type bit field to a
 * `SurfaceCategory`. Single-pixel images pin the colour formulas and the classification rules. A
 * seeded pseudo-random image pins the exact floating-point arithmetic, and `category_name` is
 * checked against the enum order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vellmar/dat/surface_classify.hpp"

namespace vellmar::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a 1 by 1 image, so the means equal the pixel's own channels scaled to 0..1 and every
// deviation is zero; alpha defaults to opaque.
SurfaceStats stats_of_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  const Bytes rgba = {r, g, b, a};
  return compute_stats(rgba, 1, 1);
}

TEST(ComputeStats, NoPixelsGiveZeroStatistics) {
  // Twelve bytes hold three pixels. Zero width, zero height, a 2 by 2 image needing 16 bytes, and
  // a size whose pixel count overflows 32 bits must all give default statistics. With all type
  // bits set, those statistics must still classify as Generic.
  const Bytes three_pixels(12, 200);
  for (auto [w, h] : {std::pair{0u, 3u}, {3u, 0u}, {2u, 2u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    const SurfaceStats stats = compute_stats(three_pixels, w, h);
    EXPECT_EQ(stats, SurfaceStats{});
    EXPECT_EQ(classify(stats, 0xFFFFFFFF), SurfaceCategory::Generic);
  }
}

TEST(ComputeStats, OnePixelOfPureRed) {
  const SurfaceStats stats = stats_of_pixel(255, 0, 0);
  // Red's luma is exactly its weight of 0.299. Full saturation comes from max 1 and min 0, and hue
  // stays at its default 0 because red is the zero-degree point.
  const SurfaceStats expected{.mean_r = 1, .mean_luma = 0.299f, .saturation = 1};
  EXPECT_EQ(stats, expected);
  EXPECT_EQ(stats_of_pixel(255, 0, 0, 0), stats);  // alpha never counts
}

TEST(ComputeStats, HueBranches) {
  struct Case {
    Bytes pixel;
    float hue, saturation;
  };
  // Saturation is (max − min) / max, e.g. (40,160,40) gives 120/160 = 0.75. Hue is 60 degrees
  // times the channel difference over the range, e.g. (200,180,120) gives 60·60/80 = 45. For
  // (255,0,128), 60·(0−128)/255 ≈ −30.118 wraps to 329.882, so negative hues must end up in [0,
  // 360). Greys and black give hue 0 and saturation 0.
  const std::vector<Case> cases = {
      {{0, 0, 200}, 240, 1},       {{40, 160, 40}, 120, 0.75f},     {{255, 255, 0}, 60, 1},
      {{200, 180, 120}, 45, 0.4f}, {{255, 0, 128}, 329.882354f, 1}, {{0, 0, 0}, 0, 0},
      {{90, 90, 90}, 0, 0},
  };
  for (const Case& c : cases) {
    const SurfaceStats s = stats_of_pixel(c.pixel[0], c.pixel[1], c.pixel[2]);
    EXPECT_NEAR(s.hue, c.hue, 1e-4) << int(c.pixel[0]) << "," << int(c.pixel[1]);
    EXPECT_NEAR(s.saturation, c.saturation, 1e-6);
    // Every hue must lie in [0, 360), including the wrapped case.
    EXPECT_GE(s.hue, 0.0f);
    EXPECT_LT(s.hue, 360.0f);
  }
}

TEST(ComputeStats, BlackAndWhiteSpread) {
  // One opaque black pixel and one transparent white pixel. Alpha is ignored, the mean is 0.5, and
  // the deviation divides by n and not n−1, giving 0.5. Luma variance is 0.5² = 0.25, and both
  // greys have zero saturation.
  const Bytes rgba = {0, 0, 0, 255, 255, 255, 255, 0};
  const SurfaceStats s = compute_stats(rgba, 2, 1);
  EXPECT_EQ(s.mean_r, 0.5f);
  EXPECT_EQ(s.std_r, 0.5f);
  EXPECT_EQ(s.std_b, 0.5f);
  EXPECT_FLOAT_EQ(s.luma_variance, 0.25f);
  EXPECT_EQ(s.saturation, 0.0f);
  // This high-contrast grey with no type bits is expected to classify as Stone.
  EXPECT_EQ(classify(s, 0), SurfaceCategory::Stone);
}

// The sums run in pixel order in double precision and are rounded to single precision once:
// compare against that arithmetic written out plainly for an image with awkward values.
TEST(ComputeStats, MatchesTheTwoPassArithmeticBitForBit) {
  // Odd sizes make a pixel count of 851, so the divisions by n are not exact in binary.
  const std::uint32_t w = 37, h = 23;
  Bytes rgba(4 * w * h);
  std::uint32_t state = 12345;
  for (auto& byte : rgba) {
    // A fixed linear congruential step keeps the image identical on every run, and taking bits
    // above 16 avoids the short-period low bits.
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  double sr = 0, sg = 0, sb = 0, sy = 0, syy = 0;
  const std::size_t n = std::size_t{w} * h;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = rgba[4 * i] / 255.0, g = rgba[4 * i + 1] / 255.0, b = rgba[4 * i + 2] / 255.0;
    // The grouping is written out so the double result matches the order in which `compute_stats`
    // adds the terms bit for bit.
    const double y = (0.299 * r + 0.587 * g) + 0.114 * b;
    sr += r, sg += g, sb += b, sy += y, syy += y * y;
  }
  const double mr = sr / n, mg = sg / n, mb = sb / n, my = sy / n;
  double dr = 0, dg = 0, db = 0;
  // Channel deviations use a second pass around the already computed means, unlike luma variance
  // below.
  for (std::size_t i = 0; i < n; ++i) {
    const double r = rgba[4 * i] / 255.0, g = rgba[4 * i + 1] / 255.0, b = rgba[4 * i + 2] / 255.0;
    dr += (r - mr) * (r - mr), dg += (g - mg) * (g - mg), db += (b - mb) * (b - mb);
  }
  // Luma variance uses the one-pass E[y²] − E[y]² form, clamped at zero because rounding can leave
  // it a little negative for near-flat images.
  const double variance = std::max(0.0, syy / n - my * my);
  const SurfaceStats s = compute_stats(rgba, w, h);
  EXPECT_EQ(s.mean_r, static_cast<float>(mr));
  EXPECT_EQ(s.mean_g, static_cast<float>(mg));
  EXPECT_EQ(s.mean_b, static_cast<float>(mb));
  EXPECT_EQ(s.std_r, static_cast<float>(std::sqrt(dr / n)));
  EXPECT_EQ(s.std_g, static_cast<float>(std::sqrt(dg / n)));
  EXPECT_EQ(s.std_b, static_cast<float>(std::sqrt(db / n)));
  EXPECT_EQ(s.mean_luma, static_cast<float>(my));
  EXPECT_EQ(s.luma_variance, static_cast<float>(variance));
}

TEST(Classify, ExamplePixels) {
  struct Case {
    Bytes pixel;
    std::uint32_t surface_type;
    SurfaceCategory category;
  };
  using C = SurfaceCategory;
  // The same red pixel is Lava with type 0x40 but Generic with 0x50 or 0, and blue is Water only
  // with 0x10. Greys are split by brightness: 220 Snow, 128 Metal, 60 Stone, 10 Generic.
  const std::vector<Case> cases = {
      {{255, 0, 0}, 0x40, C::Lava},  {{255, 0, 0}, 0x50, C::Generic},
      {{255, 0, 0}, 0, C::Generic},  {{0, 0, 200}, 0x10, C::Water},
      {{0, 0, 200}, 0, C::Generic},  {{40, 160, 40}, 0, C::Foliage},
      {{220, 220, 220}, 0, C::Snow}, {{128, 128, 128}, 0, C::Metal},
      {{60, 60, 60}, 0, C::Stone},   {{10, 10, 10}, 0, C::Generic},
      {{200, 180, 120}, 0, C::Sand}, {{120, 70, 30}, 0, C::Wood},
      {{180, 110, 60}, 0, C::Dirt},
  };
  for (const Case& c : cases) {
    const SurfaceStats s = stats_of_pixel(c.pixel[0], c.pixel[1], c.pixel[2]);
    EXPECT_EQ(classify(s, c.surface_type), c.category)
        << int(c.pixel[0]) << "," << int(c.pixel[1]) << "," << int(c.pixel[2]) << " type "
        << c.surface_type << " gave " << category_name(classify(s, c.surface_type));
  }
}

TEST(Classify, RuleOrderAndBoundaries) {
  using C = SurfaceCategory;
  // Foliage: a weakly green colour needs the 0x4 bit.
  const SurfaceStats weak_green{.mean_r = 0.4f,
                                .mean_g = 0.5f,
                                .mean_b = 0.4f,
                                .mean_luma = 0.45f,
                                .luma_variance = 0.1f,
                                .hue = 120,
                                .saturation = 0.2f};
  EXPECT_EQ(classify(weak_green, 0x4), C::Foliage);
  EXPECT_NE(classify(weak_green, 0), C::Foliage);

  // Rule 7 only decides below L 0.55; otherwise the cascade goes on (here to Generic).
  SurfaceStats tan{.mean_r = 0.6f,
                   .mean_g = 0.5f,
                   .mean_b = 0.4f,
                   .mean_luma = 0.5f,
                   .luma_variance = 0.1f,
                   .hue = 30,
                   .saturation = 0.3f};
  EXPECT_EQ(classify(tan, 0), C::Dirt);
  tan.mean_luma = 0.3f;
  EXPECT_EQ(classify(tan, 0), C::Wood);
  tan.mean_luma = 0.6f;
  EXPECT_EQ(classify(tan, 0), C::Generic);

  // Comparisons are against the single-precision decimals: 0.78f itself is not above 0.78.
  SurfaceStats bright{.mean_luma = 0.78f, .luma_variance = 0, .saturation = 0};
  EXPECT_EQ(classify(bright, 0), C::Metal);
  // The smallest float above 0.78f, the first value the strict comparison accepts.
  bright.mean_luma = std::nextafter(0.78f, 1.0f);
  EXPECT_EQ(classify(bright, 0), C::Snow);
}

TEST(Classify, CategoryNames) {
  // The cast walks indices 0 to 12, so the enum's values must follow exactly this order.
  const std::vector<std::string> names = {"Stone", "Wood",    "Metal",  "Sand", "Lava",
                                          "Water", "Foliage", "Cloth",  "Dirt", "Snow",
                                          "Brick", "Tile",    "Generic"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(category_name(static_cast<SurfaceCategory>(i)), names[i]);
  }
}

}  // namespace
}  // namespace vellmar::dat
