/*
 * Builds procedural material textures. make_style draws a four-stop colour gradient, a brightness,
 * a pattern variant, a noise cell count and a salt for one material from the shared Prng. paint
 * then samples that material's pattern at each pixel centre into 16-bit levels.
 * MaterialImage::rgba turns those levels into RGBA bytes through the gradient. surface_type_bits
 * derives a flag word from the material and from whether it is textured or has holes. The order of
 * Prng draws in make_style and base_gradient fixes the result for a given seed, so reordering them
 * changes every later texture.
 */
#include "vellmar/worldgen/materials.hpp"

#include <algorithm>
#include <cmath>

#include "vellmar/worldgen/det_math.hpp"

namespace vellmar::worldgen {

namespace {

// Keeps a channel or pattern value in [0, 1] before it is quantized to bytes or 16-bit levels.
double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// Scales only the colour channels and clamps each, so {0.5, 0.5, 0.5} with k 1.4 becomes {0.7,
// 0.7, 0.7}; alpha passes through untouched.
Colour scaled(Colour c, double k) {
  return {clamp01(c.r * k), clamp01(c.g * k), clamp01(c.b * k), c.a};
}

// Linear blend of all four channels, alpha included; t 0 gives a and t 1 gives b, and t is not
// clamped here.
Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Four evenly spaced stops on the straight line from dark to light, at 0, 1/3, 2/3 and 1, which
// Gradient::at treats as three equal segments.
Gradient ramp(Colour dark, Colour light) {
  return Gradient{{dark, mix(dark, light, 1.0 / 3), mix(dark, light, 2.0 / 3), light}};
}

// Base colours, dark end and light end of each material's ramp. Their means sit well inside the
// classifier's ranges (hue, saturation, lightness, contrast), so small jitter keeps the verdict.
Gradient base_gradient(Material material, Prng& rng) {
  switch (material) {
    case Material::Stone: {
      // Stone and Painted are the only cases that draw from rng, so these draws precede
      // make_style's brightness draw. warm raises red and lowers blue equally: grey 0.30 with warm
      // 0.01 gives mid {0.31, 0.30, 0.29}, a dark end of about {0.186, 0.18, 0.174} and a light
      // end of {0.434, 0.42, 0.406}.
      const double grey = rng.range(0.27, 0.40);
      const double warm = rng.range(-0.012, 0.012);
      const Colour mid{grey + warm, grey, grey - warm};
      return ramp(scaled(mid, 0.6), scaled(mid, 1.4));
    }
    case Material::Wood:
      return ramp({0.26, 0.15, 0.07}, {0.58, 0.36, 0.19});
    case Material::Metal:
      return ramp({0.47, 0.49, 0.53}, {0.64, 0.66, 0.69});
    case Material::Sand:
      return ramp({0.72, 0.62, 0.43}, {0.88, 0.79, 0.58});
    case Material::Lava:
      // Lava lists four hand-set stops instead of a ramp, so its middle tones do not lie on the
      // line between its ends.
      return Gradient{{Colour{0.40, 0.10, 0.04}, Colour{0.70, 0.22, 0.05}, Colour{0.93, 0.43, 0.06},
                       Colour{1.00, 0.66, 0.13}}};
    case Material::Water:
      return ramp({0.04, 0.16, 0.35}, {0.24, 0.48, 0.70});
    case Material::Foliage:
      return ramp({0.08, 0.21, 0.05}, {0.36, 0.63, 0.22});
    case Material::Dirt:
      return ramp({0.39, 0.25, 0.13}, {0.74, 0.52, 0.32});
    case Material::Snow:
      return ramp({0.85, 0.88, 0.93}, {0.97, 0.98, 1.00});
    case Material::Painted: {
      static constexpr std::array<Colour, 4> kDyes = {
          Colour{0.45, 0.08, 0.42}, Colour{0.55, 0.06, 0.08}, Colour{0.10, 0.12, 0.46},
          Colour{0.50, 0.10, 0.55}};
      // One dye picked by index; the ramp runs from 0.75 to 1.3 times it, with each channel
      // clamped.
      const Colour dye = kDyes[rng.below(kDyes.size())];
      return ramp(scaled(dye, 0.75), scaled(dye, 1.3));
    }
  }
  // Reached only for a value the switch does not name.
  return {};
}

// How far each material's colours may drift from texture to texture.
double brightness_jitter(Material material) {
  // Scale for the bell draw in make_style, where brightness becomes 1 + jitter × bell; Snow varies
  // least, and every material not listed uses 0.08.
  switch (material) {
    case Material::Snow:
      return 0.02;
    case Material::Sand:
    case Material::Metal:
      return 0.05;
    default:
      return 0.08;
  }
}

double smoothstep(double edge0, double edge1, double x) {
  // Hermite ease: x at or below edge0 gives 0 and at or above edge1 gives 1; with edges 0.3 and
  // 0.7, x 0.5 gives t 0.5 and a result of 0.25 × 2 = 0.5.
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// The pattern value of each material at (u, v) on the unit square.
double pattern(const MaterialStyle& s, double u, double v) {
  // Base noise from the style's cell count and salt, which most cases below reshape; Foliage
  // replaces it with its own.
  const double n = fractal_noise(u, v, s.cells, 4, s.salt);
  switch (s.material) {
    case Material::Stone: {
      if (s.variant == 0) {  // cobbles: mottled, with dark cracks
        // A crack is where a finer noise lies within 0.035 of its midpoint, which traces thin
        // lines; those pixels drop by 0.25.
        const double crack = std::fabs(value_noise(u * 8, v * 8, 8, s.salt ^ 0x51) - 0.5);
        return clamp01(0.15 + 0.7 * n - (crack < 0.035 ? 0.25 : 0.0));
      }
      // dressed blocks in courses, pale mortar between them
      const double rows = 4;
      // Four courses along v, two blocks across u, and odd rows shifted half a block. Example: v
      // 0.3 is row 1 (odd); u 0.2 gives shifted 0.9, across 0.9 and along 0.2, neither under its
      // mortar width, so the pixel is block.
      const double row = std::floor(v * rows);
      const double shifted = u * 2 + (static_cast<int>(row) % 2 == 0 ? 0.0 : 0.5);
      const double across = shifted - std::floor(shifted);
      const double along = v * rows - row;
      const bool mortar = across < 0.05 || along < 0.07;
      return mortar ? clamp01(0.85 + 0.1 * n) : clamp01(0.1 + 0.5 * n);
    }
    case Material::Wood: {
      const double planks = 4;
      const double along = v * planks - std::floor(v * planks);
      // Grain rings run across u, bent by the noise, and each plank's phase is offset by its index
      // times 0.37 so neighbouring planks do not line up.
      const double grain = det_sin(2 * kPi * (u * 3 + 2.5 * n + std::floor(v * planks) * 0.37));
      // The first 6% of each plank along v is darkened by 0.3 to form the seam.
      const double seam = along < 0.06 ? -0.3 : 0.0;
      return clamp01(0.5 + 0.3 * grain + seam + 0.2 * (n - 0.5));
    }
    case Material::Metal: {
      // Noise sampled 32 times more finely along v than along u, so its features stretch into
      // streaks along u.
      const double streak = value_noise(u * 2, v * 64, 64, s.salt ^ 0x77);
      return clamp01(0.5 + 0.5 * (streak - 0.5) + 0.3 * (n - 0.5));
    }
    case Material::Sand: {
      const double ripple = det_sin(2 * kPi * (v * 6 + 0.8 * n));
      // Per-pixel speckle from the integer lattice at 512 cells per side, independent of the
      // style's cell count.
      const double grain = lattice_value(static_cast<std::int64_t>(u * 512),
                                         static_cast<std::int64_t>(v * 512), s.salt);
      return clamp01(0.5 + 0.15 * ripple + 0.2 * (grain - 0.5));
    }
    case Material::Lava:
      return smoothstep(0.3, 0.7, n);
    case Material::Water: {
      const double wave = det_sin(2 * kPi * (u * 3 + 2 * n)) * det_sin(2 * kPi * (v * 2 + n));
      return clamp01(0.5 + 0.35 * wave);
    }
    case Material::Foliage:
      // Finer noise with four times the cells; the shift and the 1.6 stretch map 0.2 to 0 and
      // 0.825 to 1, so more pixels clip to the dark end, which paint can turn into holes.
      return clamp01((fractal_noise(u, v, s.cells * 4, 3, s.salt ^ 0x99) - 0.2) * 1.6);
    case Material::Dirt: {
      const double pebble = value_noise(u * 32, v * 32, 32, s.salt ^ 0x33);
      // Where the fine pebble noise exceeds 0.85, the level rises by 0.2.
      return clamp01(0.2 + 0.6 * n + (pebble > 0.85 ? 0.2 : 0.0));
    }
    case Material::Snow:
      return clamp01(0.3 + 0.5 * n);
    case Material::Painted: {
      const double stripes = det_sin(2 * kPi * u * 4);
      // sin(8πu) has four periods across u, and its sign makes a square wave of eight alternating
      // stripes at 0.5 ± 0.3.
      return clamp01(0.5 + 0.3 * (stripes > 0 ? 1 : -1) + 0.2 * (n - 0.5));
    }
  }
  // Reached only for a material the switch does not name.
  return n;
}

}  // namespace

std::string_view material_name(Material material) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "stone", "wood", "metal", "sand", "lava", "water", "foliage", "dirt", "snow", "painted"};
  // Indexes by the enum's numeric value, so the order of this list must match Material's order.
  return kNames[static_cast<std::size_t>(material)];
}

Colour Gradient::at(double t) const {
  // Three segments over four stops. Example: t 0.5 scales to 1.5, so segment 1 blends stops 1 and
  // 2 halfway; t 1 scales to 3, the segment is capped at 2 and the factor is 1, which gives
  // stops[3] exactly.
  const double scaled_t = clamp01(t) * 3;
  const auto segment = std::min<std::size_t>(2, static_cast<std::size_t>(scaled_t));
  return mix(stops[segment], stops[segment + 1], scaled_t - static_cast<double>(segment));
}

std::uint32_t Gradient::argb_at(double t) const {
  const Colour c = at(t);
  const auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::lround(clamp01(v) * 255));
  };
  // Alpha goes in the top byte, then red, green and blue; each channel is rounded from v × 255, so
  // 0.5 becomes 128.
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

MaterialStyle make_style(Material material, Prng& rng) {
  MaterialStyle style;
  style.material = material;
  style.gradient = base_gradient(material, rng);
  const double brightness = 1 + brightness_jitter(material) * rng.bell();
  for (Colour& stop : style.gradient.stops)
    stop = scaled(stop, brightness);
  style.variant = static_cast<int>(rng.below(2));
  style.cells = static_cast<int>(rng.between(2, 6));
  style.salt = rng.next();
  style.with_holes = material == Material::Foliage && rng.chance(0.5);
  if (style.with_holes) style.gradient.stops[0].a = 0;  // the darkest level is a hole
  return style;
}

std::vector<std::uint8_t> MaterialImage::rgba() const {
  // Levels repeat a lot: colour the 1024 coarse levels once, then look pixels up.
  std::array<std::array<std::uint8_t, 4>, 1024> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint32_t argb = gradient.argb_at(static_cast<double>(i) / 1023);
    table[i] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  }
  std::vector<std::uint8_t> out(levels.size() * 4);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // A level's top ten bits pick the entry: 65535 >> 6 is 1023 and 0 stays 0, so both ends of the
    // gradient are reachable.
    const auto& c = table[levels[i] >> 6];
    std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  return out;
}

MaterialImage paint(const MaterialStyle& style, std::uint32_t width, std::uint32_t height) {
  // The image keeps the style's gradient, so rgba can colour it later without the style.
  MaterialImage image{.width = width, .height = height, .levels = {}, .gradient = style.gradient};
  image.levels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Samples at pixel centres: with height 4, v runs 0.125, 0.375, 0.625, 0.875 and never touches
    // the edges of the square.
    const double v = (y + 0.5) / height;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      double t = pattern(style, u, v);
      // Low foliage values are forced to level 0, which rgba colours with stop 0; make_style gave
      // that stop alpha 0.
      if (style.with_holes && t < 0.12) t = 0;
      image.levels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint16_t>(std::lround(clamp01(t) * 65535));
    }
  }
  return image;
}

std::uint32_t surface_type_bits(Material material, bool textured, bool with_holes) {
  // Exactly one of 0x1 (untextured), 0x2 (textured) or 0x4 (textured with holes) is set, and
  // with_holes is ignored when not textured. Water and Lava then add their own bits, so textured
  // water gives 0x12.
  std::uint32_t bits = textured ? (with_holes ? 0x4u : 0x2u) : 0x1u;
  if (material == Material::Water) bits |= 0x10;
  if (material == Material::Lava) bits |= 0x40;
  return bits;
}

}  // namespace vellmar::worldgen
