#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vellmar/dat/surface_image.hpp"

namespace vellmar::exports {

// How hard the compressor works: Small filters each row and compresses well; Fast leaves rows
// unfiltered and compresses lightly, for exports that embed thousands of images at once.
enum class PngEffort { Small, Fast };

// An RGBA image as the bytes of an 8-bit RGBA PNG file, to be written whole. The error is
// libpng's message (or why the image cannot be one: no pixels, fewer bytes than its size needs).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(
    const dat::RgbaImage& image, PngEffort effort = PngEffort::Small);

}  // namespace vellmar::exports
