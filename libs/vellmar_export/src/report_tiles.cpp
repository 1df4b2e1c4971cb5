#include "vellmar/export/report_tiles.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <unordered_map>

#include "vellmar/export/png_file.hpp"
#include "vellmar/common/numbers.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::exports {

using dat::did_text;
namespace {

// Exports one tile's surface next to the page and notes what stands behind its picture; a
// surface that gives no image keeps the reason.
void export_tile(const dat::DatDatabase& portal, const std::filesystem::path& dir, std::uint32_t id,
                 ReportTile& tile) {
  const dat::TracedSurfaceImage traced = dat::traced_surface_image(portal, id);
  tile.source = traced.source;
  if (!traced.image) {
    tile.failure = traced.image.error().to_string();
    return;
  }
  tile.image_size = ImageSize{.width = traced.image->width, .height = traced.image->height};
  const std::string file = did_text(id) + ".png";
  const auto png = encode_png(*traced.image);
  if (!png) {
    tile.failure = "write " + file + ": " + png.error();
    return;
  }
  if (auto written = write_file(dir / file, *png); !written) {
    tile.failure = "write " + file + ": " + written.error().reason();
    return;
  }
  tile.image_file = file;
}

// What an export noted on a tile, given to a later tile of the same surface.
void copy_export(const ReportTile& from, ReportTile& to) {
  to.source = from.source;
  to.image_size = from.image_size;
  to.image_file = from.image_file;
  to.failure = from.failure;
}

}  // namespace

std::size_t export_tiles(const dat::DatDatabase& portal, const std::filesystem::path& dir,
                         std::vector<ReportTile>& tiles, bool show_progress) {
  // The first tile of each surface, by index: the vector is not resized while this lives.
  std::unordered_map<std::uint32_t, std::size_t> exported;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    ReportTile& tile = tiles[i];
    if (show_progress) {
      std::cerr << fmt::format("\rExporting surfaces: {}/{} {}", i + 1, tiles.size(),
                               printable(tile.did))
                << std::flush;
    }
    const auto id = parse_hex(tile.did, 8);
    if (!id) {
      tile.failure = fmt::format("'{}' is not a surface identifier", tile.did);
      continue;
    }
    if (const auto first = exported.find(*id); first != exported.end()) {
      copy_export(tiles[first->second], tile);
      continue;
    }
    export_tile(portal, dir, *id, tile);
    exported.emplace(*id, i);
  }
  if (show_progress && !tiles.empty()) std::cerr << '\n';
  return exported.size();
}

}  // namespace vellmar::exports
