#include "vellmar/export/png_file.hpp"

#include <png.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vellmar::exports {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const dat::RgbaImage& image,
                                                                 PngEffort effort) {
  if (image.width == 0 || image.height == 0) {
    return std::unexpected(fmt::format("a {} x {} image has no pixels", image.width, image.height));
  }
  const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
  if (row_bytes > std::numeric_limits<png_int_32>::max() ||
      row_bytes * image.height != image.pixels.size()) {
    return std::unexpected(fmt::format("{} bytes do not make a {} x {} RGBA image",
                                       image.pixels.size(), image.width, image.height));
  }
  // The simplified interface reports failures in the struct instead of jumping out of this
  // function, so nothing here is skipped on an error. A buffer of libpng's upper bound takes
  // any image in one pass; should the bound fall short, the call says how much is needed and a
  // second pass encodes into that.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  if (effort == PngEffort::Fast) png.flags = PNG_IMAGE_FLAG_FAST;
  const auto stride = static_cast<png_int_32>(row_bytes);
  std::vector<std::uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(png));
  png_alloc_size_t size = bytes.size();
  int ok =
      png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride, nullptr);
  if (ok == 0 && size > bytes.size()) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride,
                                   nullptr);
  }
  bytes.resize(std::min<png_alloc_size_t>(size, bytes.size()));
  const std::string message = png.message;
  png_image_free(&png);
  if (ok == 0) return std::unexpected(message.empty() ? std::string("libpng failed") : message);
  return bytes;
}

}  // namespace vellmar::exports
