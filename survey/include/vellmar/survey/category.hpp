#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/texture.hpp"

namespace vellmar::survey {

// The material category name of one surface, or nothing when any step of the lookup fails.
std::optional<std::string> classify_did(const dat::DatDatabase& portal, std::uint32_t surface_id);

// Fetches and decodes palettes from the portal archive for the pixel decoder. Its error texts
// name the palette as 0x + eight hex digits. Holds a reference to `portal` only.
dat::PaletteLookup portal_palette_lookup(const dat::DatDatabase& portal);

}  // namespace vellmar::survey
