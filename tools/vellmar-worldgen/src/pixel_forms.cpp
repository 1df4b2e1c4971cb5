/*
 * Picks a pixel storage form for a material texture by weighted draw, turns a material image into
 * the bytes of that form, maps each form to its texture format code and builds the palette that
 * paletted forms index into. Paletted forms store each pixel's 16-bit level as an index into
 * evenly spaced gradient samples, so store_pixels and palette_colours must be given the same form.
 * Other forms start from the image's RGBA bytes. They either go to the block encoders or are
 * repacked pixel by pixel.
 */
#include "vellmar/worldgen/pixel_forms.hpp"

#include <array>

#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat_write/dxt_encode.hpp"

namespace vellmar::worldgen {

namespace {

namespace fmt_code = dat::texture_format;

// Index8 gets 256 entries, which fit one byte; Index16, or any other form, gets 2048, stored in
// two bytes.
std::size_t palette_size(PixelForm form) {
  return form == PixelForm::Index8 ? 256 : 2048;
}

// Palette index of a level: the nearest of `count` evenly spaced levels.
std::uint32_t index_of(std::uint16_t level, std::size_t count) {
  // Adding 32767 before dividing by 65535 rounds to the nearest step: level 32768 with 256 entries
  // gives (32768·255 + 32767) / 65535 = 128, and level 65535 gives count − 1.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(level) * (count - 1) + 32767) /
                                    65535);
}

struct Weighted {
  PixelForm form;
  std::uint32_t weight;
};

// Weights total 95; a roll of 50 passes Index16 (28) and Dxt1 (20) and lands in Dxt5.
constexpr std::array kColourForms = {
    Weighted{PixelForm::Index16, 28}, Weighted{PixelForm::Dxt1, 20},
    Weighted{PixelForm::Dxt5, 9},     Weighted{PixelForm::Dxt3, 5},
    Weighted{PixelForm::Index8, 10},  Weighted{PixelForm::Bgr8, 10},
    Weighted{PixelForm::Bgra8, 6},    Weighted{PixelForm::Rgb8, 5},
    Weighted{PixelForm::Rgb565, 2},
};
// Added to the colour list only for colourless materials, which raises the total to 107.
constexpr std::array kGreyExtraForms = {
    Weighted{PixelForm::Gray8, 8},
    Weighted{PixelForm::Gray8Alt, 4},
};
// Offered for images with holes; weights total 90, with no grey, Bgr8, Rgb8, Rgb565 or Index8
// entries.
constexpr std::array kCutOutForms = {
    Weighted{PixelForm::Dxt1, 30},  Weighted{PixelForm::Dxt5, 20},    Weighted{PixelForm::Dxt3, 10},
    Weighted{PixelForm::Bgra8, 10}, Weighted{PixelForm::Index16, 20},
};

// These three materials also take the grey forms in choose_form.
bool is_colourless(Material material) {
  return material == Material::Stone || material == Material::Metal || material == Material::Snow;
}

}  // namespace

// A value outside the listed forms falls through the switch and maps to 0.
std::uint32_t format_code(PixelForm form) {
  switch (form) {
    case PixelForm::Bgr8:
      return fmt_code::kBgr8;
    case PixelForm::Bgra8:
      return fmt_code::kBgra8;
    case PixelForm::Rgb8:
      return fmt_code::kRgb8;
    case PixelForm::Gray8:
      return fmt_code::kGray8;
    case PixelForm::Gray8Alt:
      return fmt_code::kGray8Alt;
    case PixelForm::Index8:
      return fmt_code::kIndex8;
    case PixelForm::Index16:
      return fmt_code::kIndex16;
    case PixelForm::Dxt1:
      return fmt_code::kDxt1;
    case PixelForm::Dxt3:
      return fmt_code::kDxt3;
    case PixelForm::Dxt5:
      return fmt_code::kDxt5;
    case PixelForm::Rgb565:
      return fmt_code::kRgb565;
  }
  return 0;
}

bool is_paletted(PixelForm form) {
  return form == PixelForm::Index8 || form == PixelForm::Index16;
}

// With holes, only the cut-out list is offered, whatever the material; otherwise the colour list,
// plus the grey forms for stone, metal and snow.
PixelForm choose_form(const MaterialStyle& style, Prng& rng) {
  std::vector<Weighted> choices;
  if (style.with_holes) {
    choices.assign(kCutOutForms.begin(), kCutOutForms.end());
  } else {
    choices.assign(kColourForms.begin(), kColourForms.end());
    if (is_colourless(style.material)) {
      choices.insert(choices.end(), kGreyExtraForms.begin(), kGreyExtraForms.end());
    }
  }
  std::uint32_t total = 0;
  for (const Weighted& w : choices)
    total += w.weight;
  // The roll is walked down the list, losing each weight until it falls below one, so each form is
  // chosen in proportion to its weight.
  std::uint32_t roll = rng.below(total);
  for (const Weighted& w : choices) {
    if (roll < w.weight) return w.form;
    roll -= w.weight;
  }
  // Reached only if the roll was not below the total.
  return choices.back().form;
}

// image.levels must hold one level per pixel and image.rgba() four bytes per pixel, because both
// paths count pixels from the same size.
std::vector<std::uint8_t> store_pixels(const MaterialImage& image, PixelForm form) {
  const std::size_t n = image.levels.size();
  if (is_paletted(form)) {
    const std::size_t count = palette_size(form);
    std::vector<std::uint8_t> out;
    out.reserve(form == PixelForm::Index8 ? n : 2 * n);
    for (const std::uint16_t level : image.levels) {
      const std::uint32_t index = index_of(level, count);
      out.push_back(static_cast<std::uint8_t>(index));
      // Index16 stores the index low byte first.
      if (form == PixelForm::Index16) out.push_back(static_cast<std::uint8_t>(index >> 8));
    }
    return out;
  }
  const std::vector<std::uint8_t> rgba = image.rgba();
  switch (form) {
    case PixelForm::Dxt1:
      // Block forms go straight to the encoders with the image size, skipping the per-pixel loop
      // below.
      return dat_write::encode_dxt1(rgba, image.width, image.height);
    case PixelForm::Dxt3:
      return dat_write::encode_dxt3(rgba, image.width, image.height);
    case PixelForm::Dxt5:
      return dat_write::encode_dxt5(rgba, image.width, image.height);
    default:
      break;
  }
  std::vector<std::uint8_t> out;
  // Four bytes is the most any per-pixel form writes, so this one reservation covers every case.
  out.reserve(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t r = rgba[4 * i];
    const std::uint8_t g = rgba[4 * i + 1];
    const std::uint8_t b = rgba[4 * i + 2];
    const std::uint8_t a = rgba[4 * i + 3];
    switch (form) {
      case PixelForm::Bgr8:
        out.insert(out.end(), {b, g, r});
        break;
      case PixelForm::Bgra8:
        out.insert(out.end(), {b, g, r, a});
        break;
      case PixelForm::Rgb8:
        out.insert(out.end(), {r, g, b});
        break;
      case PixelForm::Gray8:
      case PixelForm::Gray8Alt:
        // Both grey forms use luma weights 0.299, 0.587 and 0.114 in thousandths, rounded: pure
        // red gives (76245 + 500) / 1000 = 76.
        out.push_back(static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500) / 1000));
        break;
      case PixelForm::Rgb565: {
        // Keeps the top 5, 6 and 5 bits of red, green and blue, then stores the 16-bit value low
        // byte first; white packs to 0xFFFF.
        const auto packed = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8)});
        break;
      }
      // Paletted and block forms returned earlier, so they never get here; an unlisted value adds
      // no bytes.
      default:
        break;
    }
  }
  return out;
}

// Entry i samples the gradient at i / (count − 1), so the first entry is position 0 and the last
// is 1. This spacing matches the rounding in index_of.
std::vector<std::uint32_t> palette_colours(const Gradient& gradient, PixelForm form) {
  const std::size_t count = palette_size(form);
  std::vector<std::uint32_t> colours(count);
  for (std::size_t i = 0; i < count; ++i)
    colours[i] = gradient.argb_at(static_cast<double>(i) / static_cast<double>(count - 1));
  return colours;
}

}  // namespace vellmar::worldgen
