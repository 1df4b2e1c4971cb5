#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "vellmar/export/report_page.hpp"
#include "vellmar/dat/dat_database.hpp"

namespace vellmar::exports {

// Exports each tile's surface next to the page as "<identifier>.png" and notes on the tile what
// stands behind its picture, or why there is none. Rows that name the same surface share one
// export: a large texture is decoded, encoded and written once however many rows rank it.
// With `show_progress`, a progress line on standard error follows the rows. Returns how many
// surfaces were exported, one per distinct identifier.
std::size_t export_tiles(const dat::DatDatabase& portal, const std::filesystem::path& dir,
                         std::vector<ReportTile>& tiles, bool show_progress);

}  // namespace vellmar::exports
