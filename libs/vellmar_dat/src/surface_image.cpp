/*
 * Resolves a portal id to RGBA pixels. A surface gives either a one-pixel solid colour or a
 * surface texture; a surface texture gives its last listed texture, which is decoded with palettes
 * fetched from the same portal. Each failure becomes an ImageError whose kind records the step
 * that failed. The internal overloads take an optional SurfaceSource and fill in each id and
 * format as they reach it: the public overloads pass null, and traced_surface_image passes its
 * own. entry_image picks the route from the id's kind unless the caller names one.
 */
#include "vellmar/dat/surface_image.hpp"

#include <fmt/format.h>

#include <utility>

#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/read_record.hpp"
#include "vellmar/dat/record_fields.hpp"

namespace vellmar::dat {
namespace {

using Kind = ImageError::Kind;

// A record on the way to pixels, or the step at which the way ended.
template <class Record>
std::expected<Record, ImageError> image_record(const DatDatabase& portal, std::uint32_t id) {
  // A fetch failure maps to Kind::Fetch and every other record failure to Kind::Read; the record
  // error's message and causes are carried over.
  auto record = read_record<Record>(portal, id);
  if (record) return std::move(*record);
  const RecordError& error = record.error();
  return std::unexpected(
      ImageError{.kind = error.step == RecordError::Step::Fetch ? Kind::Fetch : Kind::Read,
                 .id = id,
                 .message = error.message(),
                 .causes = error.causes()});
}

// Names the texture's size and pixel format as `show` names them, so that a format that is not
// decoded is recognised at once.
std::string decode_message(std::uint32_t texture_id, const Texture& texture) {
  const std::string_view format = fields::texture_format_name(texture.format_raw);
  // The "unknown" name is left out of the message, so that case reads as a texture of unknown
  // format.
  if (format == "unknown") {
    return fmt::format("cannot decode {}, a {} x {} texture of unknown format",
                       did_text(texture_id), texture.width, texture.height);
  }
  return fmt::format("cannot decode {}, a {} x {} {} texture", did_text(texture_id),
                     texture.width, texture.height, format);
}

// What a kind that shows no image is, in words.
std::string_view kind_in_words(std::uint32_t id) {
  // Kinds not listed give an empty view, which not_an_image takes as no known kind and then
  // reports the top byte instead.
  switch (top_byte(id)) {
    case static_cast<std::uint8_t>(PortalKind::GfxObj):
      return "a graphics object";
    case static_cast<std::uint8_t>(PortalKind::SetupModel):
      return "a setup";
    case static_cast<std::uint8_t>(PortalKind::Palette):
      return "a palette";
    default:
      return {};
  }
}

ImageError not_an_image(std::uint32_t id) {
  ImageError error{.kind = Kind::NotAnImage, .id = id, .message = {}, .causes = {}};
  const std::string_view kind = kind_in_words(id);
  if (kind.empty()) {
    error.message = fmt::format(
        "{} has top byte 0x{:02X}, which names no texture, surface texture or surface",
        did_text(id), top_byte(id));
  } else {
    error.message = fmt::format("{} is {}, not a texture or surface", did_text(id), kind);
  }
  return error;
}

// A texture's pixels; `source`, when given, learns the texture's pixel format once it is read.
std::expected<RgbaImage, ImageError> texture_image(const DatDatabase& portal,
                                                   std::uint32_t texture_id,
                                                   SurfaceSource* source) {
  const auto texture = image_record<Texture>(portal, texture_id);
  if (!texture) return std::unexpected(texture.error());
  // The format is recorded before decoding, so a trace shows it even when decoding fails.
  if (source != nullptr) source->texture_format = texture->format_raw;
  auto pixels = texture->to_rgba8(portal_palette_lookup(portal));
  if (!pixels) {
    return std::unexpected(ImageError{.kind = Kind::Decode,
                                      .id = texture_id,
                                      .message = decode_message(texture_id, *texture),
                                      .causes = {pixels.error().to_string()}});
  }
  // Width and height are narrowed to 32 bits for the image.
  return RgbaImage{.width = static_cast<std::uint32_t>(texture->width),
                   .height = static_cast<std::uint32_t>(texture->height),
                   .pixels = std::move(*pixels)};
}

// The last texture a surface texture lists; `source`, when given, learns each entry on the way.
std::expected<RgbaImage, ImageError> surface_texture_image(const DatDatabase& portal,
                                                           std::uint32_t surface_texture_id,
                                                           SurfaceSource* source) {
  // The id is recorded before the fetch, so a trace names the surface texture even when fetching
  // it fails.
  if (source != nullptr) source->surface_texture_id = surface_texture_id;
  const auto surface_texture = image_record<SurfaceTexture>(portal, surface_texture_id);
  if (!surface_texture) return std::unexpected(surface_texture.error());
  if (surface_texture->textures.empty()) {
    return std::unexpected(
        ImageError{.kind = Kind::NoTexture,
                   .id = surface_texture_id,
                   .message = did_text(surface_texture_id) + " lists no texture",
                   .causes = {}});
  }
  // The last entry of the list is the one decoded; an empty list was rejected above.
  if (source != nullptr) source->texture_id = surface_texture->textures.back();
  return texture_image(portal, surface_texture->textures.back(), source);
}

// The way from a decoded surface to its pixels; `source`, when given, learns each entry on it.
std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id, const Surface& surface,
                                                   SurfaceSource* source) {
  // A colour value takes precedence over texture references, and gives a 1 x 1 image.
  if (surface.color_value) {
    if (source != nullptr) source->colour = *surface.color_value;
    return solid_colour_image(*surface.color_value);
  }
  if (!surface.texture_refs) {
    return std::unexpected(
        ImageError{.kind = Kind::NoTexture,
                   .id = surface_id,
                   .message = did_text(surface_id) + " has neither colour nor texture",
                   .causes = {}});
  }
  // The surface's original texture id is the surface texture that is followed.
  return surface_texture_image(portal, surface.texture_refs->orig_texture_id, source);
}

}  // namespace

std::string ImageError::to_string() const {
  std::string out = message;
  for (const std::string& cause : causes)
    out += ": " + cause;
  return out;
}

PaletteLookup portal_palette_lookup(const DatDatabase& portal) {
  // The lambda holds the portal by reference, so the lookup must not outlive it. A failed fetch or
  // unpack becomes a message prefixed with the palette id.
  return [&portal](std::uint32_t palette_id) -> std::expected<Palette, std::string> {
    const auto bytes = portal.get_file(palette_id);
    if (!bytes) {
      return std::unexpected(fmt::format("{}: {}", did_text(palette_id), bytes.error().to_string()));
    }
    auto palette = Palette::unpack(*bytes);
    if (!palette) {
      return std::unexpected(
          fmt::format("Palette::unpack {}: {}", did_text(palette_id), palette.error().to_string()));
    }
    return std::move(*palette);
  };
}

RgbaImage solid_colour_image(std::uint32_t argb) {
  // ARGB is reordered to RGBA bytes, e.g. 0x80FF0000 gives {0xFF, 0x00, 0x00, 0x80}.
  return RgbaImage{
      .width = 1,
      .height = 1,
      .pixels = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                 static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)}};
}

std::expected<RgbaImage, ImageError> texture_image(const DatDatabase& portal,
                                                   std::uint32_t texture_id) {
  return texture_image(portal, texture_id, nullptr);
}

std::expected<RgbaImage, ImageError> surface_texture_image(const DatDatabase& portal,
                                                           std::uint32_t surface_texture_id) {
  return surface_texture_image(portal, surface_texture_id, nullptr);
}

std::expected<Surface, ImageError> fetch_surface(const DatDatabase& portal,
                                                 std::uint32_t surface_id) {
  return image_record<Surface>(portal, surface_id);
}

std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id,
                                                   const Surface& surface) {
  return surface_image(portal, surface_id, surface, nullptr);
}

std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id) {
  const auto surface = fetch_surface(portal, surface_id);
  if (!surface) return std::unexpected(surface.error());
  return surface_image(portal, surface_id, *surface);
}

// When the surface itself cannot be fetched, the image holds that error and the source stays as
// default-constructed.
TracedSurfaceImage traced_surface_image(const DatDatabase& portal, std::uint32_t surface_id) {
  TracedSurfaceImage traced;
  const auto surface = fetch_surface(portal, surface_id);
  if (!surface) {
    traced.image = std::unexpected(surface.error());
    return traced;
  }
  traced.image = surface_image(portal, surface_id, *surface, &traced.source);
  return traced;
}

// Only these three kinds have a route to pixels; every other id, including one with no known kind,
// gives nullopt.
std::optional<ImageSource> image_source_of(std::uint32_t id) {
  const std::optional<PortalKind> kind = portal_kind(id);
  if (kind == PortalKind::Texture) return ImageSource::Texture;
  if (kind == PortalKind::SurfaceTexture) return ImageSource::SurfaceTexture;
  if (kind == PortalKind::Surface) return ImageSource::Surface;
  return std::nullopt;
}

std::expected<RgbaImage, ImageError> entry_image(const DatDatabase& portal, std::uint32_t id,
                                                 std::optional<ImageSource> source) {
  // A source given by the caller overrides the id's own kind; only without one is it derived from
  // the id.
  if (!source) source = image_source_of(id);
  if (!source) return std::unexpected(not_an_image(id));
  switch (*source) {
    case ImageSource::Texture:
      return texture_image(portal, id);
    case ImageSource::SurfaceTexture:
      return surface_texture_image(portal, id);
    case ImageSource::Surface:
      return surface_image(portal, id);
  }
  // Reached only for a source value outside the three enumerators handled above.
  return std::unexpected(not_an_image(id));
}

}  // namespace vellmar::dat
