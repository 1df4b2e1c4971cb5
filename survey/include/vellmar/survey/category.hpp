#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vellmar/dat/dat_database.hpp"

namespace vellmar::survey {

// The material category name of one surface, or nothing when any step of the lookup fails.
std::optional<std::string> classify_did(const dat::DatDatabase& portal, std::uint32_t surface_id);

}  // namespace vellmar::survey
