// A texture record followed by its decoding to RGBA pixels. The input holds the texture's bytes
// (with a 32-bit length in front) and then the bytes of the palette that the lookup returns.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "fuzz_input.hpp"
#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/surface_classify.hpp"
#include "vellmar/dat_write/material_records.hpp"

namespace {

namespace tf = vellmar::dat::texture_format;
using vellmar::dat::Palette;
using vellmar::dat::Texture;
using vellmar::fuzz::require;

// Block formats allocate the whole image whatever the data holds: above this many pixels the
// work is legitimate but too slow to be worth a fuzzer's time.
constexpr std::int64_t kMaxBlockPixels = std::int64_t{1} << 20;

bool is_block_format(std::uint32_t format) {
  return format == tf::kDxt1 || format == tf::kDxt3 || format == tf::kDxt5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellmar::fuzz::InputSplitter input(data, size);
  const auto texture_bytes = input.take_prefixed();
  const auto palette_bytes = input.rest();

  const auto texture = Texture::unpack(texture_bytes);
  if (!texture) return 0;
  require(texture->source_data.size() == static_cast<std::size_t>(texture->length));
  require(texture->default_palette_id.has_value() == tf::is_paletted(texture->format_raw));
  vellmar::fuzz::require_stable_encoding(*texture, vellmar::dat_write::encode_texture,
                                         Texture::unpack);

  const std::int64_t width = texture->width;
  const std::int64_t height = texture->height;
  if (width > 0 && height > 0 && is_block_format(texture->format_raw) &&
      width * height > kMaxBlockPixels) {
    return 0;
  }

  int lookups = 0;
  const vellmar::dat::PaletteLookup lookup =
      [&](std::uint32_t id) -> std::expected<Palette, std::string> {
    ++lookups;
    require(texture->default_palette_id == id);
    auto palette = Palette::unpack(palette_bytes);
    if (!palette) return std::unexpected(palette.error().to_string());
    return std::move(*palette);
  };
  const auto rgba = texture->to_rgba8(lookup);
  require(lookups <= 1);
  if (width < 0 || height < 0) {
    require(!rgba.has_value());
    return 0;
  }
  if (!rgba) return 0;
  require(rgba->size() == static_cast<std::size_t>(width * height * 4));
  // The pixels go on to the statistics, as the category lookup takes them.
  const auto stats = vellmar::dat::compute_stats(*rgba, static_cast<std::uint32_t>(width),
                                                 static_cast<std::uint32_t>(height));
  (void)vellmar::dat::classify(stats, texture->id);
  return 0;
}
