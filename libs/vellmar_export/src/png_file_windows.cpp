// PNG files on Windows, where there is no libpng package to link: stb_image_write lays out the
// file and filters the rows, zlib deflates them. The pixels are those that libpng writes
// elsewhere; the compressed bytes differ.
#include "vellmar/export/png_file.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include <climits>
#include <cstdlib>
#include <limits>

namespace {

// stb_image_write hands its filtered rows here and frees the result with free().
unsigned char* deflate_with_zlib(unsigned char* data, int length, int* out_length, int quality) {
  uLongf room = ::compressBound(static_cast<uLong>(length));
  auto* const out = static_cast<unsigned char*>(std::malloc(room));
  if (out == nullptr) return nullptr;
  if (::compress2(out, &room, data, static_cast<uLong>(length), quality) != Z_OK ||
      room > static_cast<uLongf>(INT_MAX)) {
    std::free(out);
    return nullptr;
  }
  *out_length = static_cast<int>(room);
  return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS deflate_with_zlib
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vellmar::exports {
namespace {

void append_bytes(void* context, void* data, int size) {
  auto* const bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* const from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

// Every row is filtered the way that suits it best whatever the effort: stb_image_write has no
// lighter way, and its deflate level is the same for both.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const dat::RgbaImage& image,
                                                                 PngEffort) {
  if (image.width == 0 || image.height == 0) {
    return std::unexpected(fmt::format("a {} x {} image has no pixels", image.width, image.height));
  }
  const std::uint64_t row_bytes = std::uint64_t{image.width} * 4;
  if (row_bytes > std::numeric_limits<int>::max() || image.height > INT_MAX ||
      row_bytes * image.height != image.pixels.size()) {
    return std::unexpected(fmt::format("{} bytes do not make a {} x {} RGBA image",
                                       image.pixels.size(), image.width, image.height));
  }
  std::vector<std::uint8_t> bytes;
  const int ok = stbi_write_png_to_func(append_bytes, &bytes, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 4, image.pixels.data(),
                                        static_cast<int>(row_bytes));
  if (ok == 0)
    return std::unexpected(std::string("the PNG file could not be made (out of memory)"));
  return bytes;
}

}  // namespace vellmar::exports
