/*
 * Unpacks texture records and converts their pixel data to 8-bit RGBA. Unpacking reads the header,
 * refuses a negative data length, and takes that many source bytes. A palette id follows only for
 * paletted formats. to_rgba8 dispatches on the raw format code to plain per-pixel conversion, to
 * palette indexing through a caller-supplied lookup, or to DXT decompression. Failures are
 * returned as TextureDecodeError values, built by small factories and rendered by to_string.
 */
#include "vellmar/dat/file_type/texture.hpp"

#include <fmt/format.h>

#include <cstring>

#include "vellmar/dat/file_type/dxt.hpp"

namespace vellmar::dat {

namespace fmt_code = texture_format;

DatResult<Texture> Texture::unpack(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  // Field reads go through the record reader; its ReadError is wrapped into a DatError once
  // reading ends.
  auto texture = cursor.record<Texture>("Texture", [](RecordReader& r) {
    Texture t;
    t.id = r.field("id", &ByteCursor::read_u32);
    t._unknown = r.field("_unknown", &ByteCursor::read_u32);
    t.width = r.field("width", &ByteCursor::read_i32);
    t.height = r.field("height", &ByteCursor::read_i32);
    t.format_raw = r.field("format_raw", &ByteCursor::read_u32);
    t.length = r.field("length", &ByteCursor::read_i32);
    if (!r.ok()) return t;
    // Checked before the size_t cast, where a negative length would become an enormous byte count.
    if (t.length < 0) {
      // A stored size that cannot be one: refused where it stands, before any reservation.
      r.fail(ReadError::assertion(r.cursor().position(),
                                  fmt::format("count {} is out of range for a size", t.length)));
      return t;
    }
    const auto size = static_cast<std::size_t>(t.length);
    // Takes exactly the declared number of bytes; a shorter remainder fails here.
    t.source_data = r.field("source_data", [size](ByteCursor& c) { return c.read_bytes(size); });
    // Present only for paletted format codes, so to_rgba8 can report a missing palette for indexed
    // formats.
    t.default_palette_id = r.optional_field(fmt_code::is_paletted(t.format_raw),
                                            "default_palette_id", &ByteCursor::read_u32);
    return t;
  });
  if (!texture) return std::unexpected(DatError(std::move(texture).error()));
  return std::move(*texture);
}

TextureDecodeError TextureDecodeError::of(Kind kind) {
  TextureDecodeError error;
  error.kind = kind;
  return error;
}

TextureDecodeError TextureDecodeError::unsupported_format(std::uint32_t format) {
  TextureDecodeError error = of(Kind::UnsupportedFormat);
  error.format = format;
  // Separates a recognised but undecodable code from an unknown one, which changes the message
  // to_string writes.
  error.known_format = texture_format::is_known_undecodable(format);
  return error;
}

TextureDecodeError TextureDecodeError::index_out_of_range(std::uint64_t index,
                                                          std::uint64_t palette_size) {
  TextureDecodeError error = of(Kind::PaletteIndexOutOfRange);
  error.index = index;
  error.palette_size = palette_size;
  return error;
}

TextureDecodeError TextureDecodeError::palette_lookup(std::string message) {
  TextureDecodeError error = of(Kind::PaletteLookup);
  error.message = std::move(message);
  return error;
}

std::string TextureDecodeError::to_string() const {
  switch (kind) {
    case Kind::SizeOverflow:
      return "texture size overflows";
    case Kind::UnsupportedFormat:
      return known_format ? fmt::format("unsupported texture format {}", format)
                          : fmt::format("unknown texture format 0x{:08X}", format);
    case Kind::DataTooShort:
      return "texture data too short";
    case Kind::MissingPalette:
      return "paletted texture has no palette";
    case Kind::PaletteIndexOutOfRange:
      return fmt::format("palette index {} out of range for {} colours", index, palette_size);
    case Kind::PaletteLookup:
      return fmt::format("palette lookup failed: {}", message);
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return "texture decode error";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TextureDecodeError::Kind;

TextureDecodeError error_of(Kind kind) {
  return TextureDecodeError::of(kind);
}

// A buffer of `size` bytes whose contents the caller overwrites in full.
Bytes output_buffer(std::uint64_t size) {
  return Bytes(static_cast<std::size_t>(size));
}

// 0xAARRGGBB to the four output bytes red, green, blue, alpha, as one native word.
std::uint32_t argb_to_rgba_word(std::uint32_t argb) {
  const std::uint32_t r = (argb >> 16) & 0xFF;
  const std::uint32_t g = (argb >> 8) & 0xFF;
  const std::uint32_t b = argb & 0xFF;
  const std::uint32_t a = argb >> 24;
  // For example 0x80112233 gives r 0x11, g 0x22, b 0x33, a 0x80, and the word 0x80332211.
  return r | (g << 8) | (b << 16) | (a << 24);
}

template <std::size_t Stride, class Convert>
TextureDecodeResult<Bytes> convert_pixels(std::span<const std::uint8_t> src, std::uint64_t n,
                                          Convert convert) {
  // Compared by division so that a huge pixel count cannot wrap the product.
  if (src.size() / Stride < n) return std::unexpected(error_of(Kind::DataTooShort));
  // Every output pixel is 4 bytes whatever the source stride.
  Bytes out = output_buffer(4 * n);
  const std::uint8_t* s = src.data();
  std::uint8_t* d = out.data();
  for (std::uint64_t i = 0; i < n; ++i, s += Stride, d += 4)
    convert(s, d);
  return out;
}

template <std::size_t IndexSize>
TextureDecodeResult<Bytes> convert_indexed(std::span<const std::uint8_t> src, std::uint64_t n,
                                           const Palette& palette) {
  if (src.size() / IndexSize < n) return std::unexpected(error_of(Kind::DataTooShort));
  // The palette is converted once up front, so each pixel is a single table copy.
  std::vector<std::uint32_t> words(palette.colors.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = argb_to_rgba_word(palette.colors[i]);
  Bytes out = output_buffer(4 * n);
  const std::uint8_t* s = src.data();
  std::uint8_t* d = out.data();
  for (std::uint64_t i = 0; i < n; ++i, s += IndexSize, d += 4) {
    std::size_t index = s[0];
    // Two-byte indices are little-endian: the bytes 2C 01 give index 300.
    if constexpr (IndexSize == 2) index |= std::size_t{s[1]} << 8;
    // With a 256-colour palette, index 300 stops the whole decode with that index and the palette
    // size.
    if (index >= words.size()) {
      return std::unexpected(TextureDecodeError::index_out_of_range(index, words.size()));
    }
    std::memcpy(d, &words[index], 4);
  }
  return out;
}

}  // namespace

TextureDecodeResult<Bytes> Texture::to_rgba8(const PaletteLookup& palette_lookup) const {
  // A negative dimension has no image; refusing it keeps the unsigned product meaningful.
  if (width < 0 || height < 0) return std::unexpected(error_of(Kind::SizeOverflow));
  // Both factors are below 2^31, so neither the pixel count nor its four bytes a pixel wrap.
  const std::uint64_t n = std::uint64_t(width) * std::uint64_t(height);
  const std::span<const std::uint8_t> src = source_data;

  switch (format_raw) {
    case fmt_code::kBgr8:
      return convert_pixels<3>(src, n, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      });
    case fmt_code::kBgra8:
      return convert_pixels<4>(src, n, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
      });
    case fmt_code::kGray8:
    case fmt_code::kGray8Alt:
      return convert_pixels<1>(src, n, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = s[0], d[1] = s[0], d[2] = s[0], d[3] = 255;
      });
    case fmt_code::kRgb8:
      return convert_pixels<3>(src, n, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      });
    case fmt_code::kIndex8:
    case fmt_code::kIndex16: {
      // An indexed format without a stored palette id cannot be decoded.
      if (!default_palette_id) return std::unexpected(error_of(Kind::MissingPalette));
      // The lookup's error message is carried into a PaletteLookup error.
      auto palette = palette_lookup(*default_palette_id);
      if (!palette) {
        return std::unexpected(TextureDecodeError::palette_lookup(std::move(palette).error()));
      }
      if (format_raw == fmt_code::kIndex8) return convert_indexed<1>(src, n, *palette);
      return convert_indexed<2>(src, n, *palette);
    }
    case fmt_code::kDxt1:
      // The DXT decoders get the dimensions rather than the pixel count; both are non-negative
      // after the check above.
      return decompress_dxt1(src, std::uint32_t(width), std::uint32_t(height));
    case fmt_code::kDxt3:
      return decompress_dxt3(src, std::uint32_t(width), std::uint32_t(height));
    case fmt_code::kDxt5:
      return decompress_dxt5(src, std::uint32_t(width), std::uint32_t(height));
    default:
      // Any other code, recognised or not, is reported as unsupported.
      return std::unexpected(TextureDecodeError::unsupported_format(format_raw));
  }
}

}  // namespace vellmar::dat
