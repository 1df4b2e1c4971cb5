#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {

// An RGBA image as the bytes of an 8-bit RGBA PNG file, to be written whole. The error is
// libpng's message (or why the image cannot be one: no pixels, fewer bytes than its size needs).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const dat::RgbaImage& image);

}  // namespace vellmar::dat_tool
