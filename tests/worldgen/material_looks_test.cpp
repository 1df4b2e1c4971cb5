/*
 * Checks that textures painted by the world generator for each material are classified by the
 * survey as that material. classify_stored builds a Texture in a chosen pixel form and decodes it
 * to RGBA with a palette made from the style's gradient. It then computes stats and classifies
 * them with the material's type bits. The tests run this over every material, eight seeds and each
 * decodable form, over grey forms for colourless materials, and over a one-pixel solid colour.
 * They also check that a 16-bit form is stored at two bytes per pixel but refused on decoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/surface_classify.hpp"
#include "vellmar/worldgen/materials.hpp"
#include "vellmar/worldgen/pixel_forms.hpp"

namespace vellmar::worldgen {
namespace {

using dat::SurfaceCategory;

// The category the survey should give a texture of each material.
SurfaceCategory expected_category(Material material) {
  // Painted has no category of its own and is expected as Generic; the return after the switch
  // covers a value outside the enum.
  switch (material) {
    case Material::Stone:
      return SurfaceCategory::Stone;
    case Material::Wood:
      return SurfaceCategory::Wood;
    case Material::Metal:
      return SurfaceCategory::Metal;
    case Material::Sand:
      return SurfaceCategory::Sand;
    case Material::Lava:
      return SurfaceCategory::Lava;
    case Material::Water:
      return SurfaceCategory::Water;
    case Material::Foliage:
      return SurfaceCategory::Foliage;
    case Material::Dirt:
      return SurfaceCategory::Dirt;
    case Material::Snow:
      return SurfaceCategory::Snow;
    case Material::Painted:
      return SurfaceCategory::Generic;
  }
  return SurfaceCategory::Generic;
}

// These are the forms that every material is tested in. Grey forms are tried only with colourless
// materials, and Rgb565 only to check that it is refused.
constexpr std::array kDecodableForms = {
    PixelForm::Bgr8,    PixelForm::Bgra8, PixelForm::Rgb8, PixelForm::Index8,
    PixelForm::Index16, PixelForm::Dxt1,  PixelForm::Dxt3, PixelForm::Dxt5,
};

// Stores an image in a form, decodes it the way the survey does and classifies it.
dat::SurfaceCategory classify_stored(const MaterialStyle& style, const MaterialImage& image,
                                     PixelForm form) {
  // Images are square, so the width serves as both dimensions.
  const std::uint32_t size = image.width;
  dat::Texture texture;
  texture.width = static_cast<std::int32_t>(size);
  texture.height = static_cast<std::int32_t>(size);
  texture.format_raw = format_code(form);
  texture.source_data = store_pixels(image, form);
  texture.length = static_cast<std::int32_t>(texture.source_data.size());
  // Only paletted forms get a palette id; the loader below builds the palette's colours from the
  // style's gradient for whatever id it is asked for.
  if (is_paletted(form)) texture.default_palette_id = 0x04000001;
  const auto rgba =
      texture.to_rgba8([&](std::uint32_t id) -> std::expected<dat::Palette, std::string> {
        return dat::Palette{.id = id, .colors = palette_colours(style.gradient, form)};
      });
  // A failed decode fails the test here and returns Generic.
  EXPECT_TRUE(rgba.has_value());
  if (!rgba) return SurfaceCategory::Generic;
  const auto stats = dat::compute_stats(*rgba, size, size);
  return dat::classify(stats, surface_type_bits(style.material, true, style.with_holes));
}

TEST(MaterialLooks, EveryStyleOfEveryMaterialIsNamedAsItsMaterialInEveryDecodableForm) {
  for (const Material material : kAllMaterials) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      // Each material and seed gets its own generator seed, the seed times 977 plus the material's
      // value, so styles differ along both.
      Prng rng(seed * 977 + static_cast<std::uint64_t>(material));
      const MaterialStyle style = make_style(material, rng);
      const MaterialImage image = paint(style, 32, 32);
      for (const PixelForm form : kDecodableForms) {
        EXPECT_EQ(classify_stored(style, image, form), expected_category(material))
            << material_name(material) << " seed " << seed << " format " << format_code(form);
      }
    }
  }
}

TEST(MaterialLooks, GreyFormsKeepColourlessMaterials) {
  for (const Material material : {Material::Stone, Material::Metal, Material::Snow}) {
    Prng rng(7);
    const MaterialStyle style = make_style(material, rng);
    for (const PixelForm form : {PixelForm::Gray8, PixelForm::Gray8Alt}) {
      EXPECT_EQ(classify_stored(style, paint(style, 32, 32), form), expected_category(material))
          << material_name(material);
    }
  }
}

TEST(MaterialLooks, SolidColourOfEachMaterialIsNamedAsItsMaterial) {
  for (const Material material : kAllMaterials) {
    Prng rng(3);
    // The gradient's midpoint colour is unpacked from ARGB into one opaque RGBA pixel: red from
    // bits 16 to 23, green from 8 to 15, blue from 0 to 7.
    const std::uint32_t argb = make_style(material, rng).gradient.argb_at(0.5);
    const std::array<std::uint8_t, 4> pixel = {static_cast<std::uint8_t>(argb >> 16),
                                               static_cast<std::uint8_t>(argb >> 8),
                                               static_cast<std::uint8_t>(argb), 0xFF};
    const auto stats = dat::compute_stats(pixel, 1, 1);
    EXPECT_EQ(dat::classify(stats, surface_type_bits(material, false, false)),
              expected_category(material))
        << material_name(material);
  }
}

TEST(MaterialLooks, SixteenBitImagesAreStoredButNotDecodable) {
  Prng rng(1);
  const MaterialStyle style = make_style(Material::Stone, rng);
  dat::Texture texture;
  texture.width = texture.height = 8;
  texture.format_raw = format_code(PixelForm::Rgb565);
  texture.source_data = store_pixels(paint(style, 8, 8), PixelForm::Rgb565);
  // Rgb565 keeps 2 bytes per pixel, so an 8 by 8 image stores 128 bytes.
  EXPECT_EQ(texture.source_data.size(), 8u * 8u * 2u);
  // The palette loader would return an error if called, but decoding must fail as an unsupported
  // format rather than as a palette failure.
  const auto rgba = texture.to_rgba8([](std::uint32_t) -> std::expected<dat::Palette, std::string> {
    return std::unexpected(std::string("unused"));
  });
  ASSERT_FALSE(rgba.has_value());
  EXPECT_EQ(rgba.error().kind, dat::TextureDecodeError::Kind::UnsupportedFormat);
}

}  // namespace
}  // namespace vellmar::worldgen
