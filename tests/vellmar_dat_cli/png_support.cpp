/*
 * Decodes a PNG file into 8-bit RGBA with libpng's simplified API and records whether the file
 * stored alpha.
 */
#include "png_support.hpp"

#include <png.h>

#include <cstring>

namespace vellmar::test {

std::optional<DecodedPng> read_png(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  DecodedPng out{.width = image.width,
                 .height = image.height,
                 .stored_with_alpha = image.format == PNG_FORMAT_RGBA,
                 .pixels = {}};
  // The stored format is recorded above first. Setting RGBA afterwards makes libpng convert
  // whatever layout was stored.
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace vellmar::test
