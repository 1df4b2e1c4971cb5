#pragma once

#include <cstdint>
#include <filesystem>

#include "vellmar/dat/error.hpp"
#include "vellmar/worldgen/world_config.hpp"

namespace vellmar::worldgen {

inline constexpr std::string_view kPortalFileName = "client_portal.dat";
inline constexpr std::string_view kCellFileName = "client_cell_1.dat";

struct WorldSummary {
  std::uint32_t portal_entries = 0;
  std::uint32_t cell_entries = 0;
  std::uint32_t landblocks = 0;
  std::uint32_t interior_cells = 0;
  std::uint32_t placements = 0;
  std::uint16_t densest_landblock = kHomeLandblock;
  std::uint32_t densest_cells = 0;
};

// Writes `dir`/client_portal.dat and `dir`/client_cell_1.dat (creating `dir` if need be). The
// same configuration and seed always give the same bytes.
dat::DatResult<WorldSummary> generate_world(const WorldConfig& config, std::uint64_t seed,
                                            const std::filesystem::path& dir);

}  // namespace vellmar::worldgen
