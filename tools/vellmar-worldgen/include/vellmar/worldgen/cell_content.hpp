#pragma once

#include <cstdint>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/worldgen/portal_content.hpp"
#include "vellmar/worldgen/world_config.hpp"

namespace vellmar::worldgen {

struct CellSummary {
  std::uint32_t landblocks = 0;
  std::uint32_t interior_cells = 0;
  std::uint32_t placements = 0;  // outdoor objects, buildings and static objects in cells
  std::uint16_t densest_landblock = kHomeLandblock;  // the one with the most interior cells
  std::uint32_t densest_cells = 0;
};

// Generates the cell archive: for every landblock of the grid its landblock info and terrain
// entry, the interiors of its buildings and, beneath some, a dungeon; every model and surface
// they name comes from `catalog`.
CellSummary build_cells(const WorldConfig& config, std::uint64_t seed, const PortalCatalog& catalog,
                        dat_write::ArchiveBuilder& archive);

}  // namespace vellmar::worldgen
