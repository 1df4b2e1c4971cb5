#include "vellmar/survey/category.hpp"

#include "vellmar/dat/surface_classify.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::survey {

std::optional<std::string> classify_did(const dat::DatDatabase& portal, std::uint32_t surface_id) {
  // The surface is read once: its pixels come through it, and its type bits steer the rules.
  const auto surface = dat::fetch_surface(portal, surface_id);
  if (!surface) return std::nullopt;
  const auto image = dat::surface_image(portal, surface_id, *surface);
  if (!image) return std::nullopt;
  return category_of(*image, *surface);
}

std::string category_of(const dat::RgbaImage& image, const dat::Surface& surface) {
  const dat::SurfaceStats stats = dat::compute_stats(image.pixels, image.width, image.height);
  return std::string(dat::category_name(dat::classify(stats, surface.surface_type)));
}

}  // namespace vellmar::survey
