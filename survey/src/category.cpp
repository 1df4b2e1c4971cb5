#include "vellmar/survey/category.hpp"

#include <fmt/format.h>

#include <array>

#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/file_type/surface_texture.hpp"
#include "vellmar/dat/surface_classify.hpp"

namespace vellmar::survey {

namespace {

// A solid-colour surface is classified as a one-pixel image of its colour.
dat::SurfaceStats solid_colour_stats(std::uint32_t argb) {
  const std::array<std::uint8_t, 4> pixel = {
      static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
      static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  return dat::compute_stats(pixel, 1, 1);
}

// Statistics of the texture a surface texture names (the last of its list); nothing when any
// record on the way is missing or cannot be decoded.
std::optional<dat::SurfaceStats> texture_stats(const dat::DatDatabase& portal,
                                               std::uint32_t surface_texture_id) {
  const auto st_bytes = portal.get_file(surface_texture_id);
  if (!st_bytes) return std::nullopt;
  const auto surface_texture = dat::SurfaceTexture::unpack(*st_bytes);
  if (!surface_texture || surface_texture->textures.empty()) return std::nullopt;

  const auto texture_bytes = portal.get_file(surface_texture->textures.back());
  if (!texture_bytes) return std::nullopt;
  const auto texture = dat::Texture::unpack(*texture_bytes);
  if (!texture) return std::nullopt;
  const auto pixels = texture->to_rgba8(portal_palette_lookup(portal));
  if (!pixels) return std::nullopt;
  return dat::compute_stats(*pixels, static_cast<std::uint32_t>(texture->width),
                            static_cast<std::uint32_t>(texture->height));
}

}  // namespace

dat::PaletteLookup portal_palette_lookup(const dat::DatDatabase& portal) {
  return [&portal](std::uint32_t palette_id) -> std::expected<dat::Palette, std::string> {
    const auto bytes = portal.get_file(palette_id);
    if (!bytes) {
      return std::unexpected(fmt::format("0x{:08X}: {}", palette_id, bytes.error().to_string()));
    }
    auto palette = dat::Palette::unpack(*bytes);
    if (!palette) {
      return std::unexpected(
          fmt::format("Palette::unpack 0x{:08X}: {}", palette_id, palette.error().to_string()));
    }
    return std::move(*palette);
  };
}

std::optional<std::string> classify_did(const dat::DatDatabase& portal, std::uint32_t surface_id) {
  const auto bytes = portal.get_file(surface_id);
  if (!bytes) return std::nullopt;
  const auto surface = dat::Surface::unpack(*bytes);
  if (!surface) return std::nullopt;

  std::optional<dat::SurfaceStats> stats;
  if (surface->color_value) {
    stats = solid_colour_stats(*surface->color_value);
  } else if (surface->texture_refs) {
    stats = texture_stats(portal, surface->texture_refs->orig_texture_id);
  }
  if (!stats) return std::nullopt;
  return std::string(dat::category_name(dat::classify(*stats, surface->surface_type)));
}

}  // namespace vellmar::survey
