#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/texture.hpp"

// The pixels a surface shows, followed from the surface through its surface texture to the
// texture and its palette. Classifying a surface, drawing it and exporting it all take the
// pixels from here.
namespace vellmar::dat {

// Four bytes a pixel (red, green, blue, alpha), rows in stored order.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  bool operator==(const RgbaImage&) const = default;
};

// Why a surface or texture gave no image, at the first step of the way that failed.
struct ImageError {
  enum class Kind {
    Fetch,       // an entry on the way is not in the archive or cannot be read
    Read,        // an entry's bytes do not read as the record expected there
    NoTexture,   // the surface has neither colour nor texture, or an empty texture list
    Decode,      // the pixel decoder refused the texture
    NotAnImage,  // the entry is of a kind that shows no image (a graphics object, a setup, ...)
  };

  Kind kind = Kind::Fetch;
  std::uint32_t id = 0;             // the entry at which the way ended
  std::string message;              // what failed, e.g. "cannot read 0x05000001 as SurfaceTexture"
  std::vector<std::string> causes;  // the library's reasons, outermost first

  // The message and its causes on one line, joined by ": ".
  std::string to_string() const;
};

// Fetches and decodes palettes from `portal` for the pixel decoder. Its error texts name the
// palette as 0x + eight hex digits. Holds a reference to `portal` only.
PaletteLookup portal_palette_lookup(const DatDatabase& portal);

// The one-pixel image of a solid colour 0xAARRGGBB.
RgbaImage solid_colour_image(std::uint32_t argb);

// A texture's pixels, paletted ones decoded with palettes from `portal`.
std::expected<RgbaImage, ImageError> texture_image(const DatDatabase& portal,
                                                   std::uint32_t texture_id);

// The pixels of a surface texture: its last texture, as a surface that uses it shows.
std::expected<RgbaImage, ImageError> surface_texture_image(const DatDatabase& portal,
                                                           std::uint32_t surface_texture_id);

// The surface record itself, the first step of the way.
std::expected<Surface, ImageError> fetch_surface(const DatDatabase& portal,
                                                 std::uint32_t surface_id);

// What the surface `surface_id`, already decoded, shows: a solid colour as one pixel; otherwise
// the last texture listed by the surface's surface texture (the others are never read).
std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id,
                                                   const Surface& surface);
// The same from the surface's identifier alone.
std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id);

// The entries behind a surface's pixels, as far as the way to them went: a solid colour, or the
// surface texture, the texture it leads to and that texture's pixel format once read.
struct SurfaceSource {
  std::optional<std::uint32_t> colour{};              // 0xAARRGGBB
  std::optional<std::uint32_t> surface_texture_id{};  // the surface's surface texture
  std::optional<std::uint32_t> texture_id{};          // the last texture that one lists
  std::optional<std::uint32_t> texture_format{};      // `Texture::format_raw`

  bool operator==(const SurfaceSource&) const = default;
};

// What `surface_image` gives, with the entries it went through; the source is filled as far as
// the way went, also when the image failed.
struct TracedSurfaceImage {
  SurfaceSource source{};
  std::expected<RgbaImage, ImageError> image{};
};
TracedSurfaceImage traced_surface_image(const DatDatabase& portal, std::uint32_t surface_id);

// The records on the way to pixels, any of which an image can start from.
enum class ImageSource { Texture, SurfaceTexture, Surface };

// The record that an identifier's top byte names, when it is one of the image sources.
std::optional<ImageSource> image_source_of(std::uint32_t id);

// The pixels of any entry: read as `source`, or by default as its top byte names it. An entry
// whose kind shows no image (a graphics object, a setup, a palette, an unknown top byte) fails
// with `NotAnImage` and a message that says what it is, before anything is fetched: read as a
// texture it would only fail with a puzzling format error.
std::expected<RgbaImage, ImageError> entry_image(const DatDatabase& portal, std::uint32_t id,
                                                 std::optional<ImageSource> source = {});

}  // namespace vellmar::dat
