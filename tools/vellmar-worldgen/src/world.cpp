/*
 * Generates a world and writes it to a directory as two archives, the portal one first and then
 * the cells one. The presets fill a WorldConfig. generate_world creates the directory, builds and
 * writes the portal archive, then hands the returned PortalCatalog to the cell builder, so the
 * portal must be built first. Entry counts and cell statistics go into a WorldSummary, and a
 * directory or write failure returns an error instead.
 */
#include "vellmar/worldgen/world.hpp"

#include <system_error>

#include "vellmar/dat_write/archive_builder.hpp"
#include "vellmar/worldgen/cell_content.hpp"
#include "vellmar/worldgen/portal_content.hpp"

namespace vellmar::worldgen {

WorldConfig demo_preset() {
  return WorldConfig{};
}

// Starts from the defaults, so fields not set here keep their demo values.
WorldConfig bench_preset() {
  WorldConfig c;
  c.surface_textures = 8000;
  c.surfaces = 12000;
  c.gfx_objs = 50000;
  c.setups = 14000;
  c.texture_min = 32;
  c.texture_max = 256;
  c.grid_x_first = 0x00;
  c.grid_x_last = 0xFE;
  c.grid_y_first = 0x00;
  c.grid_y_last = 0xFE;
  c.dungeons = 790;
  c.dungeon_cells_min = 100;
  c.dungeon_cells_max = 3000;
  c.home_dungeon_cells = 400;
  return c;
}

// Matching is exact; an unknown name returns false and leaves config unchanged.
bool preset_by_name(std::string_view name, WorldConfig& config) {
  if (name == "demo") {
    config = demo_preset();
    return true;
  }
  if (name == "bench") {
    config = bench_preset();
    return true;
  }
  return false;
}

dat::DatResult<WorldSummary> generate_world(const WorldConfig& config, std::uint64_t seed,
                                            const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return std::unexpected(dat::DatError::PathError{dir, dat::IoError::from_errno(ec.value())});

  WorldSummary summary;
  PortalCatalog catalog;
  {
    // One archive at a time: the portal's bytes are gone before the cells are made.
    dat_write::ArchiveBuilder portal(config.portal_block_size);
    catalog = build_portal(config, seed, portal);
    summary.portal_entries = static_cast<std::uint32_t>(portal.size());
    if (auto written = portal.write(dir / kPortalFileName); !written)
      return std::unexpected(written.error());
  }
  dat_write::ArchiveBuilder cells(config.cell_block_size);
  // Uses the same seed as the portal, together with its catalog.
  const CellSummary cell_summary = build_cells(config, seed, catalog, cells);
  summary.cell_entries = static_cast<std::uint32_t>(cells.size());
  if (auto written = cells.write(dir / kCellFileName); !written)
    return std::unexpected(written.error());
  summary.landblocks = cell_summary.landblocks;
  summary.interior_cells = cell_summary.interior_cells;
  summary.placements = cell_summary.placements;
  summary.densest_landblock = cell_summary.densest_landblock;
  summary.densest_cells = cell_summary.densest_cells;
  return summary;
}

}  // namespace vellmar::worldgen
