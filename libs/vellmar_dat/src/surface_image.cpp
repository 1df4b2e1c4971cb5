#include "vellmar/dat/surface_image.hpp"

#include <fmt/format.h>

#include <utility>

#include "vellmar/dat/file_type/palette.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/record_fields.hpp"

namespace vellmar::dat {
namespace {

using Kind = ImageError::Kind;

ImageError error_of(Kind kind, std::uint32_t id, std::string message, const DatError& why) {
  ImageError error{.kind = kind, .id = id, .message = std::move(message), .causes = {}};
  error.causes.push_back(why.to_string());
  for (std::string& cause : why.causes())
    error.causes.push_back(std::move(cause));
  return error;
}

ImageError fetch_error(std::uint32_t id, const DatError& why) {
  return error_of(Kind::Fetch, id, fmt::format("cannot fetch 0x{:08X}", id), why);
}

ImageError read_error(std::uint32_t id, std::string_view record, const DatError& why) {
  return error_of(Kind::Read, id, fmt::format("cannot read 0x{:08X} as {}", id, record), why);
}

// Fetches `id` and reads it with `unpack`, which reports either error type of the library.
template <class Record, class Unpack>
std::expected<Record, ImageError> fetch_record(const DatDatabase& portal, std::uint32_t id,
                                               std::string_view record, Unpack unpack) {
  const auto bytes = portal.get_file(id);
  if (!bytes) return std::unexpected(fetch_error(id, bytes.error()));
  auto decoded = unpack(*bytes);
  if (!decoded) return std::unexpected(read_error(id, record, DatError(decoded.error())));
  return std::move(*decoded);
}

// Names the texture's size and pixel format as `show` names them, so that a format that is not
// decoded is recognised at once.
std::string decode_message(std::uint32_t texture_id, const Texture& texture) {
  const std::string_view format = fields::texture_format_name(texture.format_raw);
  if (format == "unknown") {
    return fmt::format("cannot decode 0x{:08X}, a {} x {} texture of unknown format", texture_id,
                       texture.width, texture.height);
  }
  return fmt::format("cannot decode 0x{:08X}, a {} x {} {} texture", texture_id, texture.width,
                     texture.height, format);
}

// What a kind that shows no image is, in words.
std::string_view kind_in_words(std::uint32_t id) {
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
        "0x{:08X} has top byte 0x{:02X}, which names no texture, surface texture or surface", id,
        top_byte(id));
  } else {
    error.message = fmt::format("0x{:08X} is {}, not a texture or surface", id, kind);
  }
  return error;
}

// A texture's pixels; `source`, when given, learns the texture's pixel format once it is read.
std::expected<RgbaImage, ImageError> texture_image(const DatDatabase& portal,
                                                   std::uint32_t texture_id,
                                                   SurfaceSource* source) {
  const auto texture = fetch_record<Texture>(
      portal, texture_id, "Texture", [](const auto& bytes) { return Texture::unpack(bytes); });
  if (!texture) return std::unexpected(texture.error());
  if (source != nullptr) source->texture_format = texture->format_raw;
  auto pixels = texture->to_rgba8(portal_palette_lookup(portal));
  if (!pixels) {
    return std::unexpected(ImageError{.kind = Kind::Decode,
                                      .id = texture_id,
                                      .message = decode_message(texture_id, *texture),
                                      .causes = {pixels.error().to_string()}});
  }
  return RgbaImage{.width = static_cast<std::uint32_t>(texture->width),
                   .height = static_cast<std::uint32_t>(texture->height),
                   .pixels = std::move(*pixels)};
}

// The last texture a surface texture lists; `source`, when given, learns each entry on the way.
std::expected<RgbaImage, ImageError> surface_texture_image(const DatDatabase& portal,
                                                           std::uint32_t surface_texture_id,
                                                           SurfaceSource* source) {
  if (source != nullptr) source->surface_texture_id = surface_texture_id;
  const auto surface_texture =
      fetch_record<SurfaceTexture>(portal, surface_texture_id, "SurfaceTexture",
                                   [](const auto& bytes) { return SurfaceTexture::unpack(bytes); });
  if (!surface_texture) return std::unexpected(surface_texture.error());
  if (surface_texture->textures.empty()) {
    return std::unexpected(
        ImageError{.kind = Kind::NoTexture,
                   .id = surface_texture_id,
                   .message = fmt::format("0x{:08X} lists no texture", surface_texture_id),
                   .causes = {}});
  }
  if (source != nullptr) source->texture_id = surface_texture->textures.back();
  return texture_image(portal, surface_texture->textures.back(), source);
}

// The way from a decoded surface to its pixels; `source`, when given, learns each entry on it.
std::expected<RgbaImage, ImageError> surface_image(const DatDatabase& portal,
                                                   std::uint32_t surface_id, const Surface& surface,
                                                   SurfaceSource* source) {
  if (surface.color_value) {
    if (source != nullptr) source->colour = *surface.color_value;
    return solid_colour_image(*surface.color_value);
  }
  if (!surface.texture_refs) {
    return std::unexpected(
        ImageError{.kind = Kind::NoTexture,
                   .id = surface_id,
                   .message = fmt::format("0x{:08X} has neither colour nor texture", surface_id),
                   .causes = {}});
  }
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
  return [&portal](std::uint32_t palette_id) -> std::expected<Palette, std::string> {
    const auto bytes = portal.get_file(palette_id);
    if (!bytes) {
      return std::unexpected(fmt::format("0x{:08X}: {}", palette_id, bytes.error().to_string()));
    }
    auto palette = Palette::unpack(*bytes);
    if (!palette) {
      return std::unexpected(
          fmt::format("Palette::unpack 0x{:08X}: {}", palette_id, palette.error().to_string()));
    }
    return std::move(*palette);
  };
}

RgbaImage solid_colour_image(std::uint32_t argb) {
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
  return fetch_record<Surface>(portal, surface_id, "Surface",
                               [](const auto& bytes) { return Surface::unpack(bytes); });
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

std::optional<ImageSource> image_source_of(std::uint32_t id) {
  const std::optional<PortalKind> kind = portal_kind(id);
  if (kind == PortalKind::Texture) return ImageSource::Texture;
  if (kind == PortalKind::SurfaceTexture) return ImageSource::SurfaceTexture;
  if (kind == PortalKind::Surface) return ImageSource::Surface;
  return std::nullopt;
}

std::expected<RgbaImage, ImageError> entry_image(const DatDatabase& portal, std::uint32_t id,
                                                 std::optional<ImageSource> source) {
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
  return std::unexpected(not_an_image(id));
}

}  // namespace vellmar::dat
