// A whole survey of one landblock over a portal and a cell archive: the landblock walk, the
// counting through setups and graphics objects, the ranking and the category of every kept
// surface, each checked against reading every placement again and against the surface's image.
// The input holds the landblock key, the portal image (with a 32-bit length in front)
// and the cell image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "memory_file.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat/file_type/texture.hpp"
#include "vellmar/dat/surface_classify.hpp"
#include "vellmar/dat/surface_image.hpp"
#include "vellmar/survey/report.hpp"
#include "vellmar/survey/run.hpp"

namespace {

using vellmar::dat::DatDatabase;
using vellmar::fuzz::require;

constexpr std::uint64_t kTop = 50;
// Block-compressed textures decode to their full size whatever data they hold; above this many
// pixels the work is legitimate but too slow to be worth a fuzzer's time.
constexpr std::int64_t kMaxBlockPixels = std::int64_t{1} << 20;
constexpr std::size_t kMaxEntriesScanned = 512;

bool is_block_format(std::uint32_t format) {
  namespace tf = vellmar::dat::texture_format;
  return format == tf::kDxt1 || format == tf::kDxt3 || format == tf::kDxt5;
}

// Whether the category lookup could meet a huge block-compressed texture in this archive, or the
// archive is too large to tell cheaply.
bool may_decode_huge_texture(const DatDatabase& portal) {
  if (portal.entries().size() > kMaxEntriesScanned) return true;
  for (const auto& [id, entry] : portal.entries()) {
    const auto bytes = portal.get_file(id);
    if (!bytes) continue;
    const auto texture = vellmar::dat::Texture::unpack(*bytes);
    if (!texture || !is_block_format(texture->format_raw)) continue;
    const std::int64_t pixels = std::int64_t{texture->width} * texture->height;
    if (texture->width > 0 && texture->height > 0 && pixels > kMaxBlockPixels) return true;
  }
  return false;
}

bool is_category_name(const std::string& name) {
  using vellmar::dat::SurfaceCategory;
  for (unsigned n = 0; n <= static_cast<unsigned>(SurfaceCategory::Generic); ++n) {
    if (vellmar::dat::category_name(static_cast<SurfaceCategory>(n)) == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellmar::fuzz::InputSplitter input(data, size);
  const auto key = input.take<std::uint16_t>();
  const vellmar::fuzz::MemoryFile portal_file(input.take_prefixed());
  const vellmar::fuzz::MemoryFile cell_file(input.rest());
  const auto portal = DatDatabase::open(portal_file.path());
  if (!portal) return 0;
  const auto cell = DatDatabase::open(cell_file.path());
  if (!cell || may_decode_huge_texture(*portal)) return 0;

  const auto counts = vellmar::survey::count_landblock(*portal, *cell, key);
  for (const auto& [surface, count] : counts)
    require(count > 0);
  // Objects are remembered within the count: reading every placement again counts the same.
  const auto every_time = vellmar::survey::count_landblock_with(
      *cell, key, vellmar::survey::interior_cell_ids(*cell, key),
      [&](std::uint32_t object_id, vellmar::survey::SurfaceTally& tally) {
        vellmar::survey::count_polygon_refs_in_setup_or_gfx(*portal, object_id, tally);
      });
  require(every_time == counts);
  const auto ranked = vellmar::survey::rank_counts(counts, kTop);
  require(ranked.size() == std::min<std::uint64_t>(counts.size(), kTop));
  const auto rows = vellmar::survey::build_rows(*portal, ranked, true);
  require(rows.size() == ranked.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    require(rows[i].rank == i + 1);
    if (i > 0) require(rows[i - 1].polygon_refs >= rows[i].polygon_refs);
    if (rows[i].category) require(is_category_name(*rows[i].category));
    // The category comes from the surface's image: one exists exactly when the other does.
    const auto image = vellmar::dat::surface_image(*portal, ranked[i].first);
    require(image.has_value() == rows[i].category.has_value());
  }
  require(!vellmar::survey::table_text(key, rows).empty());
  return 0;
}
