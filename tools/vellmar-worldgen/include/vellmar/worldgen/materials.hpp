#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vellmar/worldgen/prng.hpp"

namespace vellmar::worldgen {

// What a surface is made of. Each kind has its own colours and pattern, chosen so that the
// survey's colour statistics name it as such (Painted is the odd one out: bright paint and dyed
// cloth that no material rule claims).
enum class Material : std::uint8_t {
  Stone,
  Wood,
  Metal,
  Sand,
  Lava,
  Water,
  Foliage,
  Dirt,
  Snow,
  Painted,
};
inline constexpr std::array kAllMaterials = {
    Material::Stone, Material::Wood,    Material::Metal, Material::Sand, Material::Lava,
    Material::Water, Material::Foliage, Material::Dirt,  Material::Snow, Material::Painted,
};
std::string_view material_name(Material material);

// A colour with channels on a 0 to 1 scale.
struct Colour {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
};

// The look of one material as a function of one pattern value t in [0, 1]: four colours at
// t = 0, 1/3, 2/3 and 1, blended linearly between them.
struct Gradient {
  std::array<Colour, 4> stops{};

  Colour at(double t) const;
  // The colour at t as a stored 0xAARRGGBB word.
  std::uint32_t argb_at(double t) const;
};

// The choices that make one texture of a material differ from the others: its colours, its
// pattern's scale and the salt of its noise.
struct MaterialStyle {
  Material material = Material::Stone;
  Gradient gradient;
  int variant = 0;  // which of the material's patterns
  int cells = 4;    // noise cells across the image
  std::uint64_t salt = 0;
  bool with_holes = false;  // foliage cut-outs (alpha 0)
};
MaterialStyle make_style(Material material, Prng& rng);

// A material image before it is stored: one pattern level per pixel and the gradient that colours
// it. Paletted forms index the gradient by level; the others store its colours.
struct MaterialImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> levels;  // row by row, 0 to 65535 for t = 0 to 1
  Gradient gradient;

  // 8-bit red, green, blue, alpha, row by row.
  std::vector<std::uint8_t> rgba() const;
};
// The pattern is a function of the position on the unit square, so the same style painted at
// two sizes gives the same picture at two resolutions (a texture and its smaller copy).
MaterialImage paint(const MaterialStyle& style, std::uint32_t width, std::uint32_t height);

// The surface-type bits of a surface of this material: textured (0x2, or 0x4 for cut-out
// foliage) or solid (0x1), plus 0x10 for water and 0x40 for lava.
std::uint32_t surface_type_bits(Material material, bool textured, bool with_holes);

}  // namespace vellmar::worldgen
