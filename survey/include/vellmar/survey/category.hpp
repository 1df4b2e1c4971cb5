#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/surface.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::survey {

// The material category name of one surface, or nothing when any step of the lookup fails.
std::optional<std::string> classify_did(const dat::DatDatabase& portal, std::uint32_t surface_id);

// The category name of a surface whose pixels are already decoded: its image's statistics, steered
// by the surface's type bits.
std::string category_of(const dat::RgbaImage& image, const dat::Surface& surface);

}  // namespace vellmar::survey
