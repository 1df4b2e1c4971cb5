#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellmar/dat/error.hpp"
#include "vellmar/dat/file_type/palette.hpp"

namespace vellmar::dat {

// Pixel format codes of `Texture::format_raw`.
namespace texture_format {
inline constexpr std::uint32_t kBgr8 = 20;      // 3 bytes, blue first
inline constexpr std::uint32_t kBgra8 = 21;     // 4 bytes, blue first, alpha last
inline constexpr std::uint32_t kRgb565 = 23;    // known, not decodable
inline constexpr std::uint32_t kArgb4 = 26;     // known, not decodable
inline constexpr std::uint32_t kGray8 = 28;     // 1 byte
inline constexpr std::uint32_t kIndex8 = 41;    // 1-byte palette index
inline constexpr std::uint32_t kIndex16 = 101;  // 2-byte little-endian palette index
inline constexpr std::uint32_t kRgb8 = 243;     // 3 bytes, red first
inline constexpr std::uint32_t kGray8Alt = 244;
inline constexpr std::uint32_t kDxt1 = 0x31545844;  // "DXT1" in stored byte order
inline constexpr std::uint32_t kDxt3 = 0x33545844;
inline constexpr std::uint32_t kDxt5 = 0x35545844;

// Only the paletted formats store a default palette after the pixel data.
constexpr bool is_paletted(std::uint32_t format) {
  return format == kIndex8 || format == kIndex16;
}
// Codes this system knows but does not decode.
constexpr bool is_known_undecodable(std::uint32_t format) {
  return format == 0 || format == kRgb565 || format == kArgb4;
}
}  // namespace texture_format

// Why a texture could not be turned into RGBA pixels.
struct TextureDecodeError {
  enum class Kind {
    SizeOverflow,            // width x height (or its RGBA buffer) cannot be held
    UnsupportedFormat,       // `format` is not decodable
    DataTooShort,            // `source_data` is shorter than the format needs
    MissingPalette,          // a paletted texture without `default_palette_id`
    PaletteIndexOutOfRange,  // `index` is not below `palette_size`
    PaletteLookup,           // the palette lookup failed with `message`
  };

  Kind kind = Kind::SizeOverflow;
  std::uint32_t format = 0;   // UnsupportedFormat
  bool known_format = false;  // UnsupportedFormat: one of the codes 0, 23, 26
  std::uint64_t index = 0;    // PaletteIndexOutOfRange
  std::uint64_t palette_size = 0;
  std::string message;  // PaletteLookup: the lookup's text unchanged

  static TextureDecodeError of(Kind kind);
  static TextureDecodeError unsupported_format(std::uint32_t format);
  static TextureDecodeError index_out_of_range(std::uint64_t index, std::uint64_t palette_size);
  static TextureDecodeError palette_lookup(std::string message);

  std::string to_string() const;
  bool operator==(const TextureDecodeError&) const = default;
};

template <class T>
using TextureDecodeResult = std::expected<T, TextureDecodeError>;

// Supplies the palette of a paletted texture by its file identifier, or an error text.
using PaletteLookup = std::function<std::expected<Palette, std::string>(std::uint32_t)>;

// One render image: its size, pixel format and raw pixel bytes.
struct Texture {
  std::uint32_t id = 0;  // as stored; never checked against the identifier it was fetched by
  std::uint32_t _unknown = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t format_raw = 0;
  std::int32_t length = 0;
  std::vector<std::uint8_t> source_data{};
  std::optional<std::uint32_t> default_palette_id{};  // formats 41 and 101 only

  static constexpr std::string_view kRecordName = "Texture";
  static DatResult<Texture> unpack(std::span<const std::uint8_t> bytes);

  // The image as 8-bit red, green, blue, alpha, rows in stored order. `palette_lookup` is
  // called at most once, and only for the paletted formats.
  TextureDecodeResult<std::vector<std::uint8_t>> to_rgba8(
      const PaletteLookup& palette_lookup) const;

  bool operator==(const Texture&) const = default;
};

}  // namespace vellmar::dat
