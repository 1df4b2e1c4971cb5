#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vellmar/worldgen/materials.hpp"
#include "vellmar/worldgen/prng.hpp"

namespace vellmar::worldgen {

// The stored pixel formats a generated texture may take, with the weights of a client whose art
// was made over many years: mostly paletted and block-compressed, some plain colour, a few
// greyscale maps and the odd 16-bit image that the survey cannot decode.
enum class PixelForm : std::uint8_t {
  Bgr8,
  Bgra8,
  Rgb8,
  Gray8,
  Gray8Alt,
  Index8,
  Index16,
  Dxt1,
  Dxt3,
  Dxt5,
  Rgb565,
};

// The `format_raw` code of a form.
std::uint32_t format_code(PixelForm form);
bool is_paletted(PixelForm form);

// Greyscale forms only for colourless materials; cut-out foliage always keeps its alpha.
PixelForm choose_form(const MaterialStyle& style, Prng& rng);

// The stored bytes of an image in a form (not the paletted ones' palette).
std::vector<std::uint8_t> store_pixels(const MaterialImage& image, PixelForm form);

// The palette that the paletted forms index: the image's gradient at evenly spaced levels, 256
// colours for 8-bit indices and 2048 for 16-bit ones.
std::vector<std::uint32_t> palette_colours(const Gradient& gradient, PixelForm form);

}  // namespace vellmar::worldgen
