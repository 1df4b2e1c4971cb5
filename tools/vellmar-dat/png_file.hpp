#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "vellmar/dat/surface_image.hpp"

namespace vellmar::dat_tool {

// Writes an RGBA image as an 8-bit RGBA PNG file, replacing the file. The error is libpng's
// message (or why the image cannot be one: no pixels, fewer bytes than its size needs).
std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           const dat::RgbaImage& image);

}  // namespace vellmar::dat_tool
